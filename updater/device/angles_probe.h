// The all-angles request of a probe sent as a frame of its own through Q8_Send, so that the
// probe learns how many bytes came back even when they never made a valid reply (a reply cut
// short, from another address or with another command echo): the difference between a silent
// port and one that answers with something the link cannot use.
#pragma once

#include <cstdint>

#include "core/device_library_api.h"

namespace q8 {

struct AnglesProbeResult {
    Q8StatusCode status = 0;
    std::uint32_t bytesReceived = 0;  // by the transaction's last read
};

AnglesProbeResult SendAnglesProbe(DeviceLibraryApi& library, std::uint8_t port,
                                  std::uint8_t address, std::int32_t protocol);

}  // namespace q8
