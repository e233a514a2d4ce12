// The address prompt's number reader: any answer the operator types must read without a crash,
// and an address it accepts must be one the framing allows (Standard 1..100 and 127, Modbus
// 1..247). Byte 0 picks the framing and the text's encoding; the rest is the answer.
#include <QString>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "device/address_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::int32_t protocol = data[0] & 1;
    const auto* text = reinterpret_cast<const char*>(data + 1);
    const auto length = static_cast<qsizetype>(size - 1);
    const QString answer =
        (data[0] & 2) != 0 ? QString::fromLatin1(text, length) : QString::fromUtf8(text, length);

    const double number = q8::LeadingNumber(answer);
    if (std::isnan(number)) std::abort();  // a number or an infinity, never "not a number"
    if (const auto address = q8::ReadNewAddress(answer, protocol)) {
        const bool allowed = protocol == 0 ? (*address >= 1 && *address <= 100) || *address == 127
                                           : *address >= 1 && *address <= 247;
        if (!allowed) std::abort();
    }
    return 0;
}
