// A long line that does not carry the faster rates: a device's reply to a request it took at such
// a rate is garbled or lost on the way back, or a change to such a rate is refused.
#ifndef Q8SIM_LONG_LINE_H
#define Q8SIM_LONG_LINE_H

#include "sim/device_model.h"
#include "sim/simulator.h"

namespace q8sim {

// Whether the line carries a rate (a rate outside the code table is left alone).
bool carries(const LongLine& line, int baudCode);

// The device has just answered a request (reply) and had the rate rateBefore before it. Applies
// what the line does; false when the reply does not reach the host.
bool crossLongLine(const LongLine& line, DeviceModel& device, int rateBefore, DeviceReply& reply);

}  // namespace q8sim

#endif
