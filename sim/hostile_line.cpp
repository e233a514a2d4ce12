/*
 * Replaces a device's reply with a randomly damaged answer and keeps a tally of what it did.
 * answer() has choose() draw an act, counts it, then shapes bytes, delay or the vanish flag
 * accordingly; faults() and summary() read the tally. One generator supplies both the acts and
 * their random details, so an added or removed draw shifts the sequence that follows for a given
 * seed.
 */
#include "sim/hostile_line.h"

#include <algorithm>

namespace q8sim {

namespace {

using std::chrono::milliseconds;

// Indexed by the enum value, so the order must follow HostileAct.
constexpr std::array<const char*, static_cast<std::size_t>(HostileAct::Count)> kNames{
    "pass",  "garbage",     "truncated",  "over-long", "wrong-address",
    "burst", "delay-under", "delay-over", "silence",   "vanish"};

}  // namespace

const char* hostileActName(HostileAct act) {
    return kNames[static_cast<std::size_t>(act)];
}

Hostility::Hostility(HostileOptions options) : options_(options), random_(options.seed) {}

HostileAct Hostility::choose() {
    std::uniform_int_distribution<int> percent(0, 99);
    // The draw is 0 to 99, so 0 percent passes every reply and 100 tampers with each one.
    if (percent(random_) >= options_.percent) return HostileAct::Pass;
    if (options_.only) return *options_.only;
    // A vanishing line is rarer than the rest: it costs the host a re-open every time.
    std::uniform_int_distribution<int> pick(0, 8 * 4);
    // Of the 33 values, 0 alone means Vanish; the other 32 fall four each on acts 1 to 8, so 1 and
    // 9 both give Garbage.
    const int n = pick(random_);
    if (n == 0) return HostileAct::Vanish;
    return static_cast<HostileAct>(1 + (n - 1) % 8);
}

std::vector<uint8_t> Hostility::noise(std::size_t length) {
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> bytes(length);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(byte(random_));
    return bytes;
}

HostileAnswer Hostility::answer(std::vector<uint8_t> reply, Framing framing) {
    const HostileAct act = choose();
    ++counts_[static_cast<std::size_t>(act)];
    HostileAnswer out;
    const milliseconds timeout = options_.timeout;
    switch (act) {
        case HostileAct::Pass:
            out.bytes = std::move(reply);
            break;
        case HostileAct::Garbage:
            out.bytes = noise(std::uniform_int_distribution<std::size_t>(1, 64)(random_));
            break;
        case HostileAct::Truncated:
            out.bytes = std::move(reply);
            // The result is strictly shorter: 8 bytes become 0 to 7. The test for empty keeps
            // size() - 1 from wrapping around.
            out.bytes.resize(std::uniform_int_distribution<std::size_t>(
                0, out.bytes.empty() ? 0 : out.bytes.size() - 1)(random_));
            break;
        case HostileAct::OverLong: {
            out.bytes = std::move(reply);
            const std::vector<uint8_t> tail =
                noise(std::uniform_int_distribution<std::size_t>(1, 32)(random_));
            out.bytes.insert(out.bytes.end(), tail.begin(), tail.end());
            break;
        }
        case HostileAct::WrongAddress:
            out.bytes = std::move(reply);
            if (!out.bytes.empty()) {
                // The shift is 1 to 120, less than 256, so the address differs even when it wraps.
                out.bytes[0] = static_cast<uint8_t>(out.bytes[0] + 1 + random_() % 120);
                // With valid check bytes, only the address gives the frame away.
                resealReply(out.bytes, framing);
            }
            break;
        case HostileAct::Burst: {
            out.bytes = std::move(reply);
            const std::vector<uint8_t> flood =
                noise(std::uniform_int_distribution<std::size_t>(1024, 8192)(random_));
            out.bytes.insert(out.bytes.end(), flood.begin(), flood.end());
            break;
        }
        case HostileAct::DelayUnder:
            out.bytes = std::move(reply);
            // A time-out of 150 ms gives a delay of 130 ms; one below 20 ms is held at 0.
            out.extraDelay = std::max(milliseconds(0), timeout - milliseconds(20));
            break;
        case HostileAct::DelayOver:
            out.bytes = std::move(reply);
            // The delay runs from one to five time-outs: 150 to 750 ms for 150 ms.
            out.extraDelay = timeout + milliseconds(random_() % (4 * timeout.count() + 1));
            break;
        case HostileAct::Silence:
            break;
        case HostileAct::Vanish:
            out.vanish = true;
            break;
        case HostileAct::Count:
            break;
    }
    return out;
}

int Hostility::faults() const {
    int total = 0;
    // Index 0 is Pass, which is no fault.
    for (std::size_t i = 1; i < counts_.size(); ++i) total += counts_[i];
    return total;
}

std::string Hostility::summary() const {
    int replies = 0;
    for (const int n : counts_) replies += n;
    std::string text = "hostile: " + std::to_string(faults()) + " faults in " +
                       std::to_string(replies) + " replies (";
    for (std::size_t i = 1; i < counts_.size(); ++i) {
        if (i > 1) text += ", ";
        text += std::string(kNames[i]) + ' ' + std::to_string(counts_[i]);
    }
    return text + ")";
}

}  // namespace q8sim
