// The host's UART, modeled for the transfer benchmark. A pty has no transmit rate: the kernel takes
// tens of kilobytes from a writer at once, so a host streaming into it runs seconds ahead of any
// wire. While a model is on, a write to the modeled port (the pty slave, whoever opened it)
// returns only when its bytes fit the UART's transmit queue, which drains at the port's baud rate
// (10 bits a byte, 11 with parity): the behaviour of a serial write on the system the library
// comes from, and of a real port with a small driver queue. Writes to any other descriptor pass
// straight through.
#ifndef Q8_BENCH_MODELED_UART_H
#define Q8_BENCH_MODELED_UART_H

#include <chrono>
#include <cstddef>
#include <filesystem>

namespace q8bench {

// Bytes the transmit queue holds: the 100-byte output queue the library asks for when it opens a
// port, and a 16-byte UART FIFO.
inline constexpr std::size_t kTransmitQueueBytes = 116;

// Models writes to `device` (a pty slave path) from now on; an empty path switches the model off.
// A path ending in '/' models every port below that folder (one queue for all of them: for a
// process that drives one port). Preloaded as libq8_modeled_uart.so into another program, the
// model takes its path from the environment variable Q8_MODELED_UART.
void modelUart(const std::filesystem::path& device);

// How long writers waited for room in the queue, in all, since the model was switched on.
double uartWaitSeconds();
// When the last byte written to the modeled port has left the wire.
std::chrono::steady_clock::time_point uartWireFree();

}  // namespace q8bench

#endif
