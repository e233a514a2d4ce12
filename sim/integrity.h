// The simulator's own integrity checks, written independently of the link library so that a fault
// in one cannot hide behind the same fault in the other.
//   Checksum: one byte that makes the 8-bit sum of the whole frame zero.
//   CRC-16/MODBUS: reflected polynomial 0xA001, start 0xFFFF, no final XOR, sent low byte first.
#ifndef Q8SIM_INTEGRITY_H
#define Q8SIM_INTEGRITY_H

#include <cstdint>
#include <span>
#include <vector>

namespace q8sim {

uint8_t checksumOf(std::span<const uint8_t> bytes);              // the byte to append
bool checksumValid(std::span<const uint8_t> frameWithChecksum);  // whole frame sums to zero
uint16_t crc16Modbus(std::span<const uint8_t> bytes);
bool crcValid(std::span<const uint8_t> frameWithCrc);  // last two bytes, low byte first

void appendChecksum(std::vector<uint8_t>& frame);
void appendCrc(std::vector<uint8_t>& frame);

}  // namespace q8sim

#endif
