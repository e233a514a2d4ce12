#include "link/integrity.h"

#include <array>

namespace q8user::link {

namespace {

// The Modbus serial-line tables, derived from the reflected polynomial 0xA001: for index i,
// kHighOrder[i] is the low byte and kLowOrder[i] the high byte of the CRC register obtained
// by shifting i through eight steps.
struct CrcTables {
    std::array<uint8_t, 256> highOrder{};
    std::array<uint8_t, 256> lowOrder{};
};

constexpr CrcTables MakeCrcTables() {
    CrcTables tables;
    for (unsigned index = 0; index < 256; ++index) {
        unsigned crc = index;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1U) != 0 ? (crc >> 1) ^ 0xA001U : crc >> 1;
        tables.highOrder[index] = static_cast<uint8_t>(crc & 0xFFU);
        tables.lowOrder[index] = static_cast<uint8_t>(crc >> 8);
    }
    return tables;
}

constexpr CrcTables kCrcTables = MakeCrcTables();
static_assert(kCrcTables.highOrder[1] == 0xC1 && kCrcTables.lowOrder[1] == 0xC0);
static_assert(kCrcTables.highOrder[255] == 0x40 && kCrcTables.lowOrder[255] == 0x40);

uint8_t SumOf(const uint8_t* buffer, uint32_t length) noexcept {
    unsigned sum = 0;
    for (uint32_t i = 0; i < length; ++i) sum += buffer[i];
    return static_cast<uint8_t>(sum & 0xFFU);
}

}  // namespace

void UpdateCheckSum(uint8_t* buffer, uint32_t length) noexcept {
    buffer[length] = static_cast<uint8_t>((0x100U - SumOf(buffer, length)) & 0xFFU);
}

bool IsCheckSumValid(const uint8_t* buffer, uint32_t index) noexcept {
    return static_cast<uint8_t>(SumOf(buffer, index) + buffer[index]) == 0;
}

uint16_t Crc16Modbus(const uint8_t* buffer, uint32_t length) noexcept {
    uint8_t first = 0xFF;   // sent first (the CRC's low byte)
    uint8_t second = 0xFF;  // sent second (the CRC's high byte)
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t index = first ^ buffer[i];
        first = second ^ kCrcTables.highOrder[index];
        second = kCrcTables.lowOrder[index];
    }
    return static_cast<uint16_t>(second << 8 | first);
}

void UpdateCRC(uint8_t* buffer, uint32_t length) noexcept {
    const uint16_t crc = Crc16Modbus(buffer, length);
    buffer[length] = static_cast<uint8_t>(crc & 0xFFU);
    buffer[length + 1] = static_cast<uint8_t>(crc >> 8);
}

bool IsCRCValid(const uint8_t* buffer, uint32_t length) noexcept {
    const uint16_t crc = Crc16Modbus(buffer, length);
    return buffer[length] == (crc & 0xFFU) && buffer[length + 1] == (crc >> 8);
}

}  // namespace q8user::link
