// Line settings and time-outs of a serial port, in the terms the link library works with.
#pragma once

#include <cstdint>

namespace q8user::platform {

// Parity codes as the devices and callers use them.
enum ParityCode : uint8_t {
    kParityNone = 0,
    kParityOdd = 1,
    kParityEven = 2,
    kParityMark = 3,
    kParitySpace = 4
};

// Stop-bit codes: one, one and a half, two.
enum StopBitsCode : uint8_t { kOneStopBit = 0, kOneAndHalfStopBits = 1, kTwoStopBits = 2 };

// The serial settings record. It is read from a port, changed field by field and written back.
struct CommState {
    uint32_t baudRate = 0;      // bits per second; 0 when the port runs at a rate we do not know
    uint8_t byteSize = 0;       // data bits, 5 to 8
    uint8_t parity = 0;         // ParityCode; other values are refused when written
    uint8_t stopBits = 0;       // StopBitsCode
    bool abortOnError = false;  // kept for the record; a POSIX port never aborts on error
};

// Read: the interval limits the gap between two received bytes (counted from the first byte);
// the total limit is multiplier * bytes + constant. Write: total limit likewise. Milliseconds.
struct CommTimeouts {
    uint32_t readInterval = 0;
    uint32_t readTotalMultiplier = 0;
    uint32_t readTotalConstant = 0;
    uint32_t writeTotalMultiplier = 0;
    uint32_t writeTotalConstant = 0;
};

}  // namespace q8user::platform
