// The simulator's request side: the frame splitter cuts a host's byte stream into frames, and the
// device model parses and answers each. Byte 0 picks the line settings and how the stream is cut
// into reads, byte 1 the device's framing and address; the rest is the host's stream.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "sim/device_model.h"
#include "sim/frame_splitter.h"

namespace {

using namespace std::chrono_literals;

void Answer(q8sim::DeviceModel& device, const q8sim::LineFrame& frame) {
    if (!frame.complete) return;
    if (const auto reply = device.handle(frame.bytes, frame.settings)) {
        // A reply of over a kilobyte to one request is no device's.
        if (reply->bytes.size() > 1024) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const q8sim::LineSettings settings{data[0] % 5, (data[0] >> 3) % 5};
    const size_t piece = (data[0] >> 6) == 0 ? size : 1u + (data[0] >> 6) * 3u;
    q8sim::DeviceConfig config;
    config.protocol = data[1] & 1;
    config.address = static_cast<uint8_t>(data[1] >> 1);
    config.baudCode = settings.baudCode;
    config.parity = settings.parity;
    q8sim::DeviceModel device(config);

    q8sim::FrameSplitter splitter;
    auto now = q8sim::Clock::time_point{} + 1h;
    const std::span<const uint8_t> stream(data + 2, size - 2);
    for (size_t at = 0; at < stream.size(); at += piece) {
        const auto part = stream.subspan(at, std::min(piece, stream.size() - at));
        for (const q8sim::LineFrame& frame : splitter.feed(part, settings, now))
            Answer(device, frame);
        now += 1ms;
    }
    if (const auto rest = splitter.expire(now + 1s)) Answer(device, *rest);
    return 0;
}
