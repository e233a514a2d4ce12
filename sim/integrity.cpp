/*
 * Computes, verifies and appends the check bytes of both framings; the append functions calculate
 * over the frame as it stands, so they must be called once its content is complete.
 */
#include "sim/integrity.h"

namespace q8sim {

uint8_t checksumOf(std::span<const uint8_t> bytes) {
    unsigned sum = 0;
    for (uint8_t b : bytes) sum += b;
    // Bytes 1, 2 and 3 sum to 6, giving 0xFA. A sum of 0 gives 0x100, which the cast turns into 0.
    return static_cast<uint8_t>(0x100U - (sum & 0xFFU));
}

bool checksumValid(std::span<const uint8_t> frameWithChecksum) {
    unsigned sum = 0;
    for (uint8_t b : frameWithChecksum) sum += b;
    return (sum & 0xFFU) == 0;
}

// Bit by bit on purpose: the link library works from byte tables, the device side does not.
uint16_t crc16Modbus(std::span<const uint8_t> bytes) {
    uint16_t crc = 0xFFFF;
    for (uint8_t b : bytes) {
        crc = static_cast<uint16_t>(crc ^ b);
        for (int bit = 0; bit < 8; ++bit) {
            // The low bit has to be read before the shift discards it.
            const bool carry = (crc & 1U) != 0;
            crc = static_cast<uint16_t>(crc >> 1);
            if (carry) crc = static_cast<uint16_t>(crc ^ 0xA001U);
        }
    }
    return crc;
}

bool crcValid(std::span<const uint8_t> frameWithCrc) {
    if (frameWithCrc.size() < 2) return false;
    // The CRC covers everything except its own two bytes.
    const std::size_t n = frameWithCrc.size() - 2;
    const uint16_t crc = crc16Modbus(frameWithCrc.first(n));
    return frameWithCrc[n] == (crc & 0xFFU) && frameWithCrc[n + 1] == (crc >> 8);
}

void appendChecksum(std::vector<uint8_t>& frame) {
    frame.push_back(checksumOf(frame));
}

void appendCrc(std::vector<uint8_t>& frame) {
    const uint16_t crc = crc16Modbus(frame);
    frame.push_back(static_cast<uint8_t>(crc & 0xFFU));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
}

}  // namespace q8sim
