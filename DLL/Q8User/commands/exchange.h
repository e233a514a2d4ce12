// What the device commands share: the axis check and the request/reply step of the reads.
#pragma once

#include <cstdint>

#include "link/library_state.h"
#include "link/status.h"

namespace q8user::commands {

// Axes are numbered 0, 1 and 2.
inline bool IsValidAxis(int32_t axis) {
    return axis >= 0 && axis <= 2;
}

// Sends the parameterless read request for code in the port's framing and reads the reply of
// the given Standard length (two more under Modbus) into the reply buffer. data points at the
// first data byte of the reply; it is meaningful only when the result is 0.
StatusCode ReadTransaction(link::LibraryState& lib, uint8_t port, uint8_t address, uint8_t code,
                           uint32_t standardReplyLength, const uint8_t*& data);

}  // namespace q8user::commands
