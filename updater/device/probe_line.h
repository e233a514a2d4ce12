// The activity log's words for one probe of a port, logged by the connection step's probes and by
// the update's reconnect after the reset alike.
#pragma once

#include <QString>
#include <cstdint>

#include "device/link_settings.h"

namespace q8 {

// "Testing address 17 on COM5, 19200, even, 8, 1, modbus."
QString ProbeLine(std::uint16_t port, const LinkSettings& link);

// What a fault inside a probe is logged after: "Failed to open port 5: ".
QString ProbeFaultPrefix(std::uint16_t port);

}  // namespace q8
