/*
 * Lays out request bytes in the caller's buffer and returns how many to send. Both builders hand
 * Modbus requests to one helper, because that framing is the same for reads and writes; Standard
 * frames differ by kind. The buffer needs room for the parameters plus up to six bytes.
 */
#include "link/frames.h"

#include <algorithm>

#include "link/integrity.h"

namespace q8user::link {

namespace {

uint32_t BuildModbusRequest(uint8_t* buffer, uint8_t address, uint8_t code,
                            std::span<const uint8_t> parameters) {
    const auto n = static_cast<uint32_t>(parameters.size());
    buffer[0] = address;
    buffer[1] = kModbusFunction;
    // Counts the code, the parameters and both CRC bytes: two parameters give 5, the CRC lands at
    // bytes 6 and 7, and 8 is returned.
    buffer[2] = static_cast<uint8_t>(n + 3);
    buffer[3] = code;
    std::copy(parameters.begin(), parameters.end(), buffer + 4);
    UpdateCRC(buffer, n + 4);
    return n + 6;
}

}  // namespace

uint32_t BuildReadRequest(uint8_t* buffer, bool modbus, uint8_t address, uint8_t code,
                          std::span<const uint8_t> parameters) {
    if (modbus) return BuildModbusRequest(buffer, address, code, parameters);
    const auto n = static_cast<uint32_t>(parameters.size());
    buffer[0] = address;
    buffer[1] = static_cast<uint8_t>(n + 1);
    buffer[2] = code;
    std::copy(parameters.begin(), parameters.end(), buffer + 3);
    return n + 3;
}

uint32_t BuildWriteRequest(uint8_t* buffer, bool modbus, uint8_t address, uint8_t code,
                           std::span<const uint8_t> parameters) {
    if (modbus) return BuildModbusRequest(buffer, address, code, parameters);
    const auto n = static_cast<uint32_t>(parameters.size());
    buffer[0] = address;
    // One more than in a read, because the checksum byte is counted too.
    buffer[1] = static_cast<uint8_t>(n + 2);
    buffer[2] = code;
    std::copy(parameters.begin(), parameters.end(), buffer + 3);
    UpdateCheckSum(buffer, n + 3);
    return n + 4;
}

}  // namespace q8user::link
