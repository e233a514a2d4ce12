// The transaction engine: one request, one validated reply, one retry.
#pragma once

#include <cstdint>

#include "link/library_state.h"
#include "link/status.h"

namespace q8user::link {

// Sends the request and reads exactly replyLength bytes into reply (replyLength 0: write only).
// replyLength comes back as the number of bytes the last read obtained. A request that expects a
// reply first discards what is queued (without waiting); when an attempt failed, the call returns
// only once the line has been quiet for the reply's window, so that no reply of this request can
// become the answer to the next one. Write-only requests touch neither.
StatusCode Send(LibraryState& lib, uint8_t port, uint32_t requestLength, const uint8_t* request,
                uint32_t& replyLength, uint8_t* reply);
// Reads what arrives without a request of its own: waits up to 800 ms for count bytes.
StatusCode Read(LibraryState& lib, uint8_t port, uint32_t& count, uint8_t* buffer);

// Checks a complete reply of length bytes in the port's framing and records its status byte.
bool ValidateReply(LibraryState& lib, bool modbus, const uint8_t* reply, uint32_t length);

void StartTransactionTimer(LibraryState& lib);
void StopTransactionTimer(LibraryState& lib);

}  // namespace q8user::link
