// A connection's port and link in one line, "COM5, address 17, 9600, even, 8, 1, Modbus": what
// q8ctl prints after a change and what the set records keep as the link before and after it.
#pragma once

#include <QString>

#include "device/connection.h"

namespace q8 {

QString PortLinkText(const Connection& connection);

}  // namespace q8
