/*
 * Builds and takes apart the byte frames of both framings. The length byte ties the functions
 * together: builders write it, parseRequest demands that it match the frame size exactly, and
 * frameLengthAt uses it to cut a stream before anything is parsed. Check bytes come from the
 * integrity helpers and are appended last, because they cover all bytes before them.
 */
#include "sim/frames.h"

#include "sim/integrity.h"

namespace q8sim {
namespace {

// The longest request of the command set is the calibration table write (80 bytes); anything
// announcing much more is line noise.
constexpr std::size_t kMaxCount = 0x80;

}  // namespace

std::optional<ParsedRequest> parseRequest(std::span<const uint8_t> frame, Framing framing) {
    if (framing == Framing::Standard) {
        // The count excludes the address and itself: a read with one parameter has count 2 and
        // size 4. The checksum is not verified here, as a read carries none.
        if (frame.size() < 3 || std::size_t{frame[1]} + 2 != frame.size()) return std::nullopt;
        return ParsedRequest{frame[0], frame[2], {frame.begin() + 3, frame.end()}};
    }
    // Six is the shortest frame: address, function, count, command and two CRC bytes, with count
    // 3.
    if (frame.size() < 6 || frame[1] != kModbusFunction ||
        std::size_t{frame[2]} + 3 != frame.size() || !crcValid(frame)) {
        return std::nullopt;
    }
    return ParsedRequest{frame[0], frame[3], {frame.begin() + 4, frame.end() - 2}};
}

std::vector<uint8_t> buildReply(Framing framing, uint8_t address, uint8_t command,
                                std::span<const uint8_t> data) {
    std::vector<uint8_t> reply{address};
    if (framing == Framing::Standard) {
        // The 2 stands for command and checksum, so 4 data bytes give count 6 in an 8-byte frame.
        // More than 253 data bytes would overflow the count.
        reply.push_back(static_cast<uint8_t>(data.size() + 2));
        reply.push_back(command);
        reply.insert(reply.end(), data.begin(), data.end());
        appendChecksum(reply);
    } else {
        reply.push_back(kModbusFunction);
        reply.push_back(static_cast<uint8_t>(data.size() + 3));
        reply.push_back(command);
        reply.insert(reply.end(), data.begin(), data.end());
        appendCrc(reply);
    }
    return reply;
}

std::size_t echoPosition(Framing framing) {
    return framing == Framing::Standard ? 2 : 3;
}

void resealReply(std::vector<uint8_t>& reply, Framing framing) {
    if (framing == Framing::Standard) {
        if (reply.empty()) return;
        // The old check byte has to go first, or the new one would cover it.
        reply.pop_back();
        appendChecksum(reply);
    } else {
        if (reply.size() < 2) return;
        reply.resize(reply.size() - 2);
        appendCrc(reply);
    }
}

std::vector<uint8_t> standardReadRequest(uint8_t address, uint8_t command,
                                         const std::vector<uint8_t>& params) {
    // One less than in a write, because no checksum follows.
    std::vector<uint8_t> frame{address, static_cast<uint8_t>(params.size() + 1), command};
    frame.insert(frame.end(), params.begin(), params.end());
    return frame;
}

std::vector<uint8_t> standardWriteRequest(uint8_t address, uint8_t command,
                                          const std::vector<uint8_t>& params) {
    std::vector<uint8_t> frame{address, static_cast<uint8_t>(params.size() + 2), command};
    frame.insert(frame.end(), params.begin(), params.end());
    appendChecksum(frame);
    return frame;
}

std::vector<uint8_t> modbusRequest(uint8_t address, uint8_t command,
                                   const std::vector<uint8_t>& params) {
    std::vector<uint8_t> frame{address, kModbusFunction, static_cast<uint8_t>(params.size() + 3),
                               command};
    frame.insert(frame.end(), params.begin(), params.end());
    appendCrc(frame);
    return frame;
}

std::optional<std::size_t> frameLengthAt(std::span<const uint8_t> buffered) {
    if (buffered.size() < 2) return std::size_t{0};
    if (buffered[1] == kModbusFunction) {
        // No Standard frame is 0x6E bytes long, so this is the Modbus function code.
        if (buffered.size() < 3) return std::size_t{0};
        const std::size_t count = buffered[2];
        // A count below 3 has no room for the command and the CRC.
        if (count < 3 || count > kMaxCount) return std::nullopt;
        return count + 3;
    }
    const std::size_t count = buffered[1];
    // Count 1 is a bare read of 3 bytes; the limit 0x80 allows a frame of 130.
    if (count < 1 || count > kMaxCount) return std::nullopt;
    return count + 2;
}

}  // namespace q8sim
