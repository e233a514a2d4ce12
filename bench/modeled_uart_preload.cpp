// The modeled UART for programs the benchmarks start (LD_PRELOAD=libq8_modeled_uart.so): the
// port or folder of ports to model comes from Q8_MODELED_UART.
#include <cstdlib>

#include "modeled_uart.h"

namespace {

__attribute__((constructor)) void ModelFromEnvironment() {
    if (const char* device = std::getenv("Q8_MODELED_UART"); device != nullptr && *device != 0) {
        q8bench::modelUart(device);
    }
}

}  // namespace
