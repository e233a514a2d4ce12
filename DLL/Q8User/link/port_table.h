// The port table: opening, closing and configuring numbered COM ports, time-outs, purging and
// waiting for input.
#pragma once

#include <cstdint>
#include <optional>

#include "link/library_state.h"
#include "link/status.h"

namespace q8user::link {

inline constexpr uint32_t kRestingTimeoutMs = 150;  // set at every open, restored after commands
inline constexpr uint8_t kAllPorts = 255;           // close: every port

// Baud-rate code 0..4 = 115200, 57600, 38400, 19200, 9600 bit/s; nothing for other codes.
std::optional<uint32_t> BaudRateOfCode(int32_t code);
// The reverse; a rate outside the table gives code 0.
int32_t BaudCodeOfRate(uint32_t bitsPerSecond);

StatusCode CheckPort(const LibraryState& lib, uint8_t port);
bool IsModbus(const LibraryState& lib, uint8_t port);
int32_t GetProtocol(const LibraryState& lib, uint8_t port);

// Opens (or re-opens) COM<port> with the framing, rate and parity; 8 data bits, one stop bit.
StatusCode OpenPort(LibraryState& lib, uint8_t port, int32_t protocol, int32_t baudCode,
                    uint8_t parity);
StatusCode ClosePort(LibraryState& lib, uint8_t port);
void CloseAllPorts(LibraryState& lib);
StatusCode SetTimeout(LibraryState& lib, uint8_t port, uint32_t milliseconds);
// Writes the shared CommState record to an open port.
StatusCode ApplyCommState(LibraryState& lib, uint8_t port);
StatusCode Purge(LibraryState& lib, uint8_t port);
// Reads away whatever still arrives until the line has been quiet for quietMs, alreadyQuietMs of
// which the caller has witnessed already (nothing to wait when that covers it). A chattering line
// holds it for at most a few such spans; a port that fails or a device that has gone ends it at
// once. The bytes are thrown away, not kept in the reply buffer; the port's time-outs are left as
// they were.
void DrainUntilQuiet(LibraryState& lib, uint8_t port, uint32_t quietMs, uint32_t alreadyQuietMs);
StatusCode WaitOnCom(LibraryState& lib, uint8_t port, uint32_t count, uint32_t timeoutMs);

}  // namespace q8user::link
