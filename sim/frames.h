// Frames of both framings, as the device parses requests and builds replies.
//
// Standard   request: address, count of bytes that follow, command, parameters[, checksum]
//                     (reads carry no checksum, writes and actions do)
//            reply:   address, count, command echo, data, checksum
// Modbus     request: address, 0x6E, count, command, parameters, CRC low, CRC high
//            reply:   address, 0x6E, count, command echo, data, CRC low, CRC high
#ifndef Q8SIM_FRAMES_H
#define Q8SIM_FRAMES_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace q8sim {

enum class Framing { Standard = 0, Modbus = 1 };

inline constexpr uint8_t kModbusFunction = 0x6E;
inline constexpr uint8_t kAnyDeviceAddress = 0x7E;
inline constexpr uint8_t kBroadcastAddress = 0;

struct ParsedRequest {
    uint8_t address = 0;
    uint8_t command = 0;
    // Standard: every byte after the command (parameters and, for writes, the checksum): which
    // form a frame has follows from its command. Modbus: the parameters (CRC already checked).
    std::vector<uint8_t> body;
};

// nullopt when the bytes are no well-formed request of that framing (length byte inconsistent,
// Modbus function code or CRC wrong).
std::optional<ParsedRequest> parseRequest(std::span<const uint8_t> frame, Framing framing);

std::vector<uint8_t> buildReply(Framing framing, uint8_t address, uint8_t command,
                                std::span<const uint8_t> data);
std::size_t echoPosition(Framing framing);                       // 2 Standard, 3 Modbus
void resealReply(std::vector<uint8_t>& reply, Framing framing);  // recompute the check bytes

// Requests as a host builds them.
std::vector<uint8_t> standardReadRequest(uint8_t address, uint8_t command,
                                         const std::vector<uint8_t>& params = {});
std::vector<uint8_t> standardWriteRequest(uint8_t address, uint8_t command,
                                          const std::vector<uint8_t>& params = {});
std::vector<uint8_t> modbusRequest(uint8_t address, uint8_t command,
                                   const std::vector<uint8_t>& params = {});

// Delimiting a byte stream: the length of the frame the buffer starts with, judged from its first
// bytes. 0 = not enough bytes yet to tell; nullopt = the bytes cannot start a frame.
std::optional<std::size_t> frameLengthAt(std::span<const uint8_t> buffered);

}  // namespace q8sim

#endif
