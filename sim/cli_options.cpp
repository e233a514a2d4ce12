/*
 * Turns the arguments of q8sim into one CommandLine, or throws at the first thing wrong.
 * parseCommandLine walks the arguments and hands the list values to parseDeviceList and
 * parseFaultList, which split them with keyValues and read each value through the small number,
 * name and triple parsers. A single value is checked where it is read; checks between options wait
 * until the walk is over, because options may come in any order. The help text and the request log
 * format share no state with the parsing.
 */
#include "sim/cli_options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <utility>

#include "sim/line_settings.h"
#include "sim/port_link.h"

namespace q8sim {
namespace {

// Callers rely on this not returning: sixCharacters, for one, subtracts from 6 right after its
// length check. The exception also keeps a half-read CommandLine from reaching the caller.
[[noreturn]] void bad(const std::string& message) {
    throw std::invalid_argument(message);
}

// Decimal, or hexadecimal with 0x.
long long parseInteger(std::string_view text, long long min, long long max, std::string_view what) {
    int base = 10;
    std::string_view digits = text;
    // A leading zero alone does not mean octal: "010" is 10, "0x10" is 16. A bare "0x" is too
    // short for the prefix and stays decimal, where the conversion stops at the x and the text is
    // refused.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    long long value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // The conversion must use up the whole text: "12ms" stops at the m and is refused. A number
    // too large for long long also sets error, so it is reported as not a number instead of out of
    // range.
    if (error != std::errc{} || end != digits.data() + digits.size() || digits.empty()) {
        bad(std::string(what) + ": '" + std::string(text) + "' is not a number");
    }
    // The bounds are inclusive, and callers cast the result to narrower types on the strength of
    // them: with max 255 a uint8_t cast loses nothing. Widen a range only together with the field
    // it goes into.
    if (value < min || value > max) {
        bad(std::string(what) + ": " + std::string(text) + " is outside " + std::to_string(min) +
            ".." + std::to_string(max));
    }
    return value;
}

double parseDouble(std::string_view text, std::string_view what) {
    double value = 0;
    // from_chars ignores the locale, so the decimal mark is a point everywhere; a comma could not
    // work, since keyValues cuts the list there.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) {
        bad(std::string(what) + ": '" + std::string(text) + "' is not a number");
    }
    return value;
}

// Splits "a=1,b=2" into key/value pairs.
std::vector<std::pair<std::string_view, std::string_view>> keyValues(std::string_view text,
                                                                     std::string_view what) {
    // The pairs are views into text, so the caller's string must outlive them. Empty text gives no
    // pairs; duplicate keys are kept in order and left to the caller.
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        const std::size_t equals = item.find('=');
        // This also catches a doubled comma: "a=1,,b=2" yields an empty item. A comma at the very
        // end passes, because nothing is left and the loop ends.
        if (equals == std::string_view::npos || equals == 0) {
            bad(std::string(what) + ": expected key=value, got '" + std::string(item) + "'");
        }
        pairs.emplace_back(item.substr(0, equals), item.substr(equals + 1));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return pairs;
}

// A name (in any case) or its code; a value that is neither names every choice.
int codeOf(std::string_view value, std::span<const std::string_view> names, std::string_view what) {
    // Only the value is lowered, so the entries of names must be written in lower case to be
    // found.
    std::string lower(value);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string choices;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (lower == names[i]) return static_cast<int>(i);
        choices += (i == 0 ? "" : ", ") + std::string(names[i]);
    }
    // Digits alone count as a code here, so "0x1" and "-1" get the list of names. With five names,
    // "7" goes on to parseInteger and is refused as outside 0..4.
    const bool numeric = !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
    if (!numeric) {
        bad(std::string(what) + ": '" + std::string(value) + "' is none of " + choices +
            " (or the codes 0.." + std::to_string(names.size() - 1) + ")");
    }
    return static_cast<int>(parseInteger(value, 0, static_cast<long long>(names.size()) - 1, what));
}

std::string sixCharacters(std::string_view text, bool alignRight, std::string_view what) {
    // Checked before the padding is sized: 6 - size is unsigned and would wrap to a huge count for
    // a longer text.
    if (text.size() > 6) bad(std::string(what) + ": '" + std::string(text) + "' is longer than 6");
    const std::string padding(6 - text.size(), ' ');
    // "1.12" aligned right becomes "  1.12"; "Q8" aligned left gets four spaces after it.
    return alignRight ? padding + std::string(text) : std::string(text) + padding;
}

// "a/b/c": three numbers, each read by `parse`.
template <typename Parse>
void parseTriple(std::string_view text, const std::string& name, Parse parse) {
    std::string_view rest = text;
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const std::size_t slash = rest.find('/');
        // The first two axes need a slash after them and the third must have none, so equal sides
        // mean a wrong count: "1/2" fails at axis 1 and "1/2/3/4" at axis 2.
        if ((axis < 2) == (slash == std::string_view::npos)) {
            bad(name + ": expected three values as a/b/c");
        }
        // Earlier axes are already stored when a later one is refused; that leaves no trace,
        // because the exception drops the device being built. An empty item, as in "1//3", is left
        // for parse to refuse.
        parse(axis, rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    }
}

// Every entry of the nine tables distinct and non-zero, signs alternating, so that a table read
// back from the wrong slot, shifted by an entry or zeroed shows: entry i of table t is
// +-(seed + 37 t + i).
constexpr long long kLargestTableEntry = 32767;
// The last entry has the largest magnitude, seed + 9 * entries - 1. With 37 entries that is seed +
// 332, so the seed may go up to 32767 - 332 = 32435 and the entry still fits int16_t.
constexpr long long kLargestTableSeed =
    kLargestTableEntry - static_cast<long long>(9 * kCalibrationTableEntries - 1);

// Expects a seed from 1 to kLargestTableSeed, which the caller enforces: 0 would make the first
// entry zero, and a larger one would not fit the cast.
void fillTables(FactorySettings& factory, long long seed) {
    for (std::size_t t = 0; t < factory.calibrationTables.size(); ++t) {
        for (std::size_t i = 0; i < kCalibrationTableEntries; ++i) {
            // Seed 101 gives table 0 the entries 101, -102, 103 and starts table 1 at 101 + 37 =
            // 138. The sign follows i and not the running count, so each table begins with a
            // positive entry.
            const long long magnitude =
                seed + static_cast<long long>(t * kCalibrationTableEntries + i);
            factory.calibrationTables[t][i] =
                static_cast<int16_t>(i % 2 == 0 ? magnitude : -magnitude);
        }
    }
}

// codeOf returns the position, so the order here fixes the codes: modbus is 1 and even is 2, in
// the same numbering that setProtocol and setParity store in the device.
constexpr std::array<std::string_view, 2> kProtocolNames{"standard", "modbus"};
constexpr std::array<std::string_view, 5> kParityNames{"none", "odd", "even", "mark", "space"};

// "19200" or "19200,silent": the fastest rate the line carries and what it does to faster ones.
LongLine parseLongLine(std::string_view text) {
    LongLine longLine;
    const std::size_t comma = text.find(',');
    const std::string_view rate = text.substr(0, comma);
    const long long number = parseInteger(rate, 0, 115200, "--long-line");
    // Codes and rates share one number without clashing, since 0..4 are no line rates: "3" and
    // "19200" both end as code 3. A number such as 12345 is within the range but matches none of
    // the five rates and is refused.
    if (number <= 4) {
        longLine.fastestBaudCode = static_cast<int>(number);
    } else if (auto code = baudCodeOfRate(static_cast<int>(number))) {
        longLine.fastestBaudCode = *code;
    } else {
        bad("--long-line: use a code 0..4 or one of 115200, 57600, 38400, 19200, 9600");
    }
    if (comma == std::string_view::npos) return longLine;
    constexpr std::array<std::string_view, 3> kEffects{"refuse", "garble", "silent"};
    // The position found is cast straight to LongLineEffect, so kEffects must keep the order of
    // that enum. A comma with nothing after it is refused, as an empty name matches no entry.
    longLine.effect =
        static_cast<LongLineEffect>(codeOf(text.substr(comma + 1), kEffects, "--long-line effect"));
    return longLine;
}

}  // namespace

// Starts from the defaults of DeviceConfig and lets each pair overwrite its setting, so the last
// of two equal keys wins, except for flash. Values go into the fields without passing the command
// handlers, and limits such as damping 2..5000 are written out in both places; change them
// together.
DeviceConfig parseDeviceList(std::string_view text) {
    DeviceConfig device;
    for (const auto& [key, value] : keyValues(text, "--device")) {
        const std::string name = "--device " + std::string(key);
        if (key == "address") {
            // setAddress stops at 247 while this list goes up to 255, so a device can start at an
            // address that command would refuse.
            device.address = static_cast<uint8_t>(parseInteger(value, 1, 255, name));
            if (device.address == 0x7E) bad(name + ": 126 is the any-device address");
        } else if (key == "protocol") {
            device.protocol = codeOf(value, kProtocolNames, name);
        } else if (key == "baud") {
            const long long number = parseInteger(value, 0, 115200, name);
            if (number <= 4) {
                device.baudCode = static_cast<int>(number);
            } else if (auto code = baudCodeOfRate(static_cast<int>(number))) {
                device.baudCode = *code;
            } else {
                bad(name + ": use a code 0..4 or one of 115200, 57600, 38400, 19200, 9600");
            }
        } else if (key == "parity") {
            device.parity = codeOf(value, kParityNames, name);
        } else if (key == "serial") {
            device.serialNumber = static_cast<uint32_t>(parseInteger(value, 0, 0xFFFFFFFF, name));
        } else if (key == "type") {
            device.deviceType = static_cast<uint8_t>(parseInteger(value, 0, 255, name));
        } else if (key == "version") {
            device.version = sixCharacters(value, true, name);
        } else if (key == "product") {
            device.productId = sixCharacters(value, false, name);
        } else if (key == "calibration") {
            device.calibrationStatus = static_cast<uint16_t>(parseInteger(value, 0, 0xFFFF, name));
        } else if (key == "damping") {
            device.damping = static_cast<uint16_t>(parseInteger(value, 2, 5000, name));
        } else if (key == "range") {
            device.outputRange = static_cast<uint8_t>(parseInteger(value, 0, 2, name));
        } else if (key == "delay") {
            device.multiDropDelayMs = static_cast<uint16_t>(parseInteger(value, 0, 255, name));
        } else if (key == "temperature") {
            device.temperature = parseDouble(value, name);
        } else if (key == "flash") {
            // Each name sets its own flag and clears none, so repeated flash keys add up:
            // flash=erase-refused,flash=wrong-sum sets both.
            if (value == "erase-refused") {
                device.firmwareFaults.eraseRefused = true;
            } else if (value == "programming-fails") {
                device.firmwareFaults.programmingFails = true;
            } else if (value == "wrong-sum") {
                device.firmwareFaults.wrongSum = true;
            } else if (value == "silent-after-reset") {
                device.firmwareFaults.silentAfterReset = true;
            } else {
                bad(name + ": '" + std::string(value) +
                    "' is none of erase-refused, programming-fails, wrong-sum, "
                    "silent-after-reset");
            }
        } else if (key == "angles") {
            // Angles and offsets are stored independently, where setAngle would move the offset
            // too. With angles=10/0/0 and offsets=2/0/0 the raw reading of axis 0, angle less
            // offset, is 8, whichever key comes first.
            parseTriple(value, name, [&](std::size_t axis, std::string_view item) {
                device.angles[axis] = parseDouble(item, name);
            });
        } else if (key == "offsets") {
            parseTriple(value, name, [&](std::size_t axis, std::string_view item) {
                const double offset = parseDouble(item, name);
                if (offset < -360 || offset > 360) bad(name + ": offsets are -360..360 degrees");
                device.offsets[axis] = offset;
            });
        } else if (key == "directions") {
            parseTriple(value, name, [&](std::size_t axis, std::string_view item) {
                device.directions[axis] = static_cast<uint8_t>(parseInteger(item, 0, 1, name));
            });
        } else if (key == "tables") {
            // The prefix is the five characters that substr(5) skips; "seed:" alone leaves empty
            // text for parseInteger to refuse.
            if (!value.starts_with("seed:")) bad(name + ": expected seed:N");
            fillTables(device.factory, parseInteger(value.substr(5), 1, kLargestTableSeed, name));
        } else {
            bad("--device: unknown key '" + std::string(key) + "'");
        }
    }
    return device;
}

// Keys may come in any order, so rules that join several of them are checked after the loop.
// Whether the device exists cannot be told here; parseCommandLine checks that once the devices are
// counted.
DeviceFault parseFaultList(std::string_view text) {
    // Names are matched exactly, in lower case only, unlike those codeOf reads. A new kind needs a
    // row here, a higher array size and its name in the message below.
    constexpr std::array<std::pair<std::string_view, FaultKind>, 10> kKinds{{
        {"no-reply", FaultKind::NoReply},
        {"truncated", FaultKind::TruncatedReply},
        {"wrong-check", FaultKind::WrongCheck},
        {"wrong-address", FaultKind::WrongAddress},
        {"wrong-echo", FaultKind::WrongEcho},
        {"status", FaultKind::StatusByte},
        {"second-try", FaultKind::AnswerSecondTry},
        {"delay", FaultKind::DelayedReply},
        {"repeat", FaultKind::RepeatedReply},
        {"drop-write", FaultKind::DroppedWrite},
    }};
    DeviceFault result;
    bool tiedToDevice = false;  // device=, command= or times= given
    for (const auto& [key, value] : keyValues(text, "--fault")) {
        const std::string name = "--fault " + std::string(key);
        // Remembers that a key was given, which the stored values cannot tell: device=0 looks the
        // same as no device key.
        tiedToDevice = tiedToDevice || key == "device" || key == "command" || key == "times";
        if (key == "at") {
            // Starts at 1 because an atRequest of 0 means the fault is not tied to a request.
            result.atRequest = static_cast<std::size_t>(parseInteger(value, 1, 1LL << 40, name));
        } else if (key == "device") {
            result.device = static_cast<std::size_t>(parseInteger(value, 0, 255, name));
        } else if (key == "kind") {
            bool known = false;
            for (const auto& [kindName, kind] : kKinds) {
                if (value == kindName) {
                    result.fault.kind = kind;
                    known = true;
                }
            }
            if (!known) {
                bad(name + ": '" + std::string(value) +
                    "' is none of no-reply, truncated, wrong-check, wrong-address, wrong-echo, "
                    "status, second-try, delay, repeat, drop-write");
            }
        } else if (key == "command") {
            result.fault.command = static_cast<int>(parseInteger(value, 0, 255, name));
        } else if (key == "times") {
            result.fault.times = static_cast<int>(parseInteger(value, -1, 1'000'000, name));
        } else if (key == "status") {
            result.fault.status = static_cast<uint8_t>(parseInteger(value, 0, 255, name));
        } else if (key == "delay") {
            result.fault.delay = std::chrono::milliseconds(parseInteger(value, 0, 60'000, name));
        } else if (key == "copies") {
            result.fault.copies = static_cast<int>(parseInteger(value, 1, 1000, name));
        } else {
            bad("--fault: unknown key '" + std::string(key) + "'");
        }
    }
    // None is what remains when the kind key never appeared, as no name in kKinds maps to it.
    if (result.fault.kind == FaultKind::None) bad("--fault: kind= is required");
    if (result.atRequest != 0 && tiedToDevice) {
        bad("--fault at=: strikes one request of the whole line; device=, command= and times= "
            "do not go with it");
    }
    return result;
}

// help and version are only recorded, so "--help --port 0" still throws; acting on them is up to
// the caller. A plain option given twice keeps its last value, while device and fault lists add
// up.
CommandLine parseCommandLine(std::span<const std::string> args) {
    CommandLine line;
    line.options.liveValues = true;
    bool portDirGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // --option=value is the same as --option value.
        std::string arg = args[i];
        std::optional<std::string> attached;
        // Only the first equals sign splits, and only behind "--": "--device=address=17" becomes
        // --device with the value "address=17". In "--device address=17" the list is fetched by
        // value() and never looked at here.
        if (const auto equals = arg.find('=');
            arg.starts_with("--") && equals != std::string::npos) {
            attached = arg.substr(equals + 1);
            arg.resize(equals);
        }
        // Takes the attached value if there is one, else moves i on to the next argument, whatever
        // it looks like: "--state --pace" names a file called --pace. Call it once per option,
        // since a second call would swallow another argument. Emptying attached marks the value as
        // used for the check at the loop's end.
        auto value = [&]() -> std::string {
            if (attached) return *std::exchange(attached, std::nullopt);
            if (i + 1 >= args.size()) bad(arg + " needs a value");
            return args[++i];
        };
        if (arg == "-h" || arg == "--help") {
            line.help = true;
        } else if (arg == "--version") {
            line.version = true;
        } else if (arg == "--port-dir") {
            line.options.portDir = value();
            portDirGiven = true;
        } else if (arg == "--port") {
            // COM<N> names the same port as N.
            std::string port = value();
            // A bare "COM" is too short, is left whole and fails as a number. Mixed case such as
            // "Com7" is not recognised; "COM7" and "com7" both give port 7.
            if (port.size() > 3 && (port.starts_with("COM") || port.starts_with("com"))) {
                port.erase(0, 3);
            }
            line.options.portNumber = static_cast<int>(parseInteger(port, 1, 255, "--port"));
        } else if (arg == "--device") {
            line.devices.push_back(parseDeviceList(value()));
        } else if (arg == "--fault") {
            line.faults.push_back(parseFaultList(value()));
        } else if (arg == "--state") {
            line.stateFile = value();
        } else if (arg == "--request-log") {
            line.requestLog = value();
        } else if (arg == "--pace") {
            line.options.pace = true;
        } else if (arg == "--live") {
            line.options.liveValues = true;
        } else if (arg == "--no-live") {
            line.options.liveValues = false;
        } else if (arg == "--long-line") {
            line.options.longLine = parseLongLine(value());
        } else if (arg == "--hostile") {
            HostileOptions hostile;
            hostile.seed = static_cast<uint32_t>(parseInteger(value(), 0, 0xFFFFFFFF, "--hostile"));
            line.options.hostile = hostile;
        } else {
            bad("unknown option '" + arg + "'");
        }
        // A value still here was not fetched, so the option takes none: "--pace=1" is refused. A
        // new option that needs a value has to call value(), or its --option=value form ends here.
        if (attached) bad(arg + " takes no value");
    }
    // Comes before the checks below, so there is at least one device and a fault without device=
    // has one to refer to.
    if (line.devices.empty()) line.devices.emplace_back();
    // Two devices with one address on one line would answer every request at once.
    for (std::size_t i = 0; i < line.devices.size(); ++i) {
        // Each pair is compared once, the earlier device named first. Two lists that leave the
        // address out clash too, since both carry the default.
        for (std::size_t j = 0; j < i; ++j) {
            if (line.devices[i].address == line.devices[j].address) {
                bad("--device: devices " + std::to_string(j) + " and " + std::to_string(i) +
                    " both have address " + std::to_string(line.devices[i].address) +
                    "; a line needs one address per device");
            }
        }
    }
    if (!line.stateFile.empty()) {
        // A bare file name has an empty parent path and means the current folder, so it passes.
        // The file itself need not exist yet; a missing folder is reported now instead of at the
        // first save.
        const std::filesystem::path folder = line.stateFile.parent_path();
        if (!folder.empty() && !std::filesystem::is_directory(folder)) {
            bad("--state: the folder " + folder.string() + " does not exist");
        }
    }
    for (const DeviceFault& fault : line.faults) {
        // Waits until after the loop because --fault may come before the --device it refers to.
        // Faults with at= are left out, as they strike the line and not one device. Indexes start
        // at 0, so with two devices device=2 is refused.
        if (fault.atRequest == 0 && fault.device >= line.devices.size()) {
            bad("--fault device=" + std::to_string(fault.device) + ": there are only " +
                std::to_string(line.devices.size()) + " devices");
        }
    }
    // The flag decides and not an empty path, so defaultPortDir is asked only when --port-dir was
    // absent.
    if (!portDirGiven) line.options.portDir = defaultPortDir();
    return line;
}

// The limits in this text are written by hand and not taken from the parsers: 1..32435 for the
// seed repeats kLargestTableSeed, for example. Change both together. The raw string ends at the
// first closing parenthesis directly followed by a double quote, so the text must not contain that
// pair.
std::string usageText() {
    return R"(Usage: q8sim [options]

Simulates Q8 inclination sensors on one serial line. The line is a pseudo-terminal published as
<port dir>/COM<n>; q8sim prints "q8sim: ready COM<n> <pty path>" once it serves, and runs until
SIGINT or SIGTERM (then it removes the COM link, prints how many requests its devices took,
"q8sim: stopping (...); N requests taken", and exits with 0).

Options (--option=value works as well as --option value):
  --port-dir DIR   folder for the COM link (default: $Q8_PORT_DIR, else
                   ${XDG_CONFIG_HOME:-$HOME/.config}/q8/ports)
  --port N         publish as COM<N>, 1..255 (default 1); COM<N> is accepted too
  --device LIST    add a device (repeat for a multi-drop line; default: one default device)
  --fault LIST     inject a link fault into a device's replies (repeatable)
  --request-log FILE  at exit, write one line per request the devices took, numbered as at=
                   counts them: "57 address=17 command=0xA2 write" (" struck" added when an at=
                   fault touched it)
  --state FILE     keep the devices in FILE between runs: loaded at start when it exists (it then
                   takes the place of --device), saved when a device changes and at exit
  --pace           send replies at the wire rate of the baud rate (10 bits a byte, 11 with parity),
                   each once its request has crossed the wire after the bytes before it. A host
                   is taken to be at most a serial port's transmit queue (116 bytes) ahead of
                   the wire: a pty lets a writer go on at once, so a streamed image arrives
                   faster than the wire carries it, and the device keeps up. For a transfer in
                   wire time, hold the host's writes to the wire rate (bench/: the modeled UART)
  --live           let angles and temperature drift slowly (default)
  --no-live        keep all values where they are put
  --hostile SEED   a hostile line: half the answers come as garbage, cut short, over-long, from
                   the wrong address, followed by kilobytes of noise, just before or just after
                   a 150 ms time-out, or not at all, and now and then the line vanishes (the pty
                   closes) for 0.8 s and comes back; the same SEED gives the same misdeeds. At
                   exit q8sim prints what it did: q8sim: hostile: N faults in M replies
  --long-line RATE[,refuse|garble|silent]
                   a long line that carries RATE at most (a code 0..4 or a rate): a change to a
                   faster rate is refused with status 3 (refuse); or taken, and the devices'
                   replies at the faster rate arrive with a bit flipped (garble, the default)
                   or not at all (silent); requests always arrive
  --version        print the version and the git revision q8sim was built from
  -h, --help       show this text

Device LIST: comma-separated key=value, every key optional:
  address=1..255 (not 126)  default 1
  protocol=standard|modbus  default standard (also 0|1; names in any case)
  baud=0..4 or a rate       codes 0..4 = 115200, 57600, 38400, 19200, 9600; default 4 (9600)
  parity=none|odd|even|mark|space or 0..4   default none
  serial=N                  default 1000
  type=N                    default 4
  version=TEXT              up to 6 characters, right-aligned (default "  1.12")
  product=TEXT              up to 6 characters (default "Q8INCL")
  calibration=N             calibration status, default 0x00FF
  damping=2..5000           default 10
  range=0..2                angle output range, default 0
  delay=MS                  multi-drop reply delay per address unit, default 10
  angles=A/B/C              degrees, default 1.234/-2.5/45
  offsets=A/B/C             angle offsets in degrees, -360..360, default 0/0/0
  directions=A/B/C          per axis 0 (as mounted) or 1 (reversed), default 0/0/0
  tables=seed:N             fill the nine calibration tables: entry i of table t is
                            +-(N + 37 t + i), signs alternating, N = 1..32435: every entry
                            distinct and non-zero (default: all zero)
  temperature=T             degrees Celsius, default 23.45
  flash=FAULT               a flash update goes wrong: erase-refused (status 7),
                            programming-fails (status 8 to the enable), wrong-sum,
                            silent-after-reset (never answers again after a reset);
                            packets lost on the line: --fault kind=no-reply,command=0xB0,times=N
  e.g. --device address=17,protocol=modbus,baud=3,parity=2,serial=4711,type=4,version=1.12
  a calibrated device:
       --device address=17,protocol=modbus,baud=19200,parity=even,serial=4711,version=1.10,
                offsets=0.5/-1.25/2,directions=1/0/1,damping=250,range=2,tables=seed:101

Fault LIST: comma-separated key=value:
  kind=no-reply|truncated|wrong-check|wrong-address|wrong-echo|status|second-try|delay|repeat|
       drop-write (required)
  device=I        index of the device in --device order (default 0)
  command=CODE    only requests with this command code, e.g. 0x80 (default: every command)
  times=N         how many matching requests it affects (default: all)
  at=N            strike only the N-th request the line's devices take in this run (1-based,
                  every device, command and image packet counted; requests no device takes,
                  e.g. at other settings, are not); not with device=, command= or times=.
                  A status or drop-write fault at a read does nothing. The count at exit and
                  --request-log give the range of N.
  status=S        kind=status: the status byte write replies carry
  delay=MS        kind=delay: how much later the reply leaves
  copies=N        kind=repeat: the reply goes out N times back to back, 1..1000 (a chattering
                  line: a roll call sees N replies from one device)
  e.g. --fault device=0,kind=no-reply,command=0x80,times=1
       --fault kind=status,status=1,at=57   (the 57th request is refused with status 1)
  kind=drop-write: a write is acknowledged as accepted but changes nothing (reads are not
                  counted); one lost calibration table write:
                  --fault kind=drop-write,command=0xA2,times=1

Devices understand only requests sent at their own baud rate, parity and framing; a change of
baud rate, parity or framing is answered in the old settings and applies from the next request.
)";
}

std::string formatRequestLog(std::span<const TakenRequest> requests) {
    std::string text;
    char command[8];
    for (const TakenRequest& r : requests) {
        // At least two digits, padded with zero, so command 5 shows as 0x05; snprintf keeps within
        // the eight bytes and ends the text itself.
        std::snprintf(command, sizeof command, "0x%02X", r.command);
        // Both outcomes of the last choice carry the newline, so the final line is closed as well.
        // Request 3 to address 17, a read with command 0x8A that was not struck, gives "3
        // address=17 command=0x8A read".
        text += std::to_string(r.index) + " address=" + std::to_string(r.address) +
                " command=" + command + (r.isWrite ? " write" : " read") +
                (r.struck ? " struck\n" : "\n");
    }
    return text;
}

}  // namespace q8sim
