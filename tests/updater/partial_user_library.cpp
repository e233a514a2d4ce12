// A device link library with only some of its functions: enough to bind and call, with
// Q8_PingAddress missing on purpose.
#include "Q8User.h"

namespace {
int lastClosedPort = -1;
}  // namespace

extern "C" {

Q8USER_API Q8StatusCode Q8_CloseComm(uint8_t port) {
    lastClosedPort = port;
    return Q8_STATUS_OK;
}

// Answers with values built from its arguments, so a test sees they arrived.
Q8USER_API Q8StatusCode Q8_GetAllAngles(uint8_t port, uint8_t address, double* angle0,
                                        double* angle1, double* angle2, double* temperature) {
    *angle0 = port;
    *angle1 = address;
    *angle2 = -12.5;
    *temperature = 21.5;
    return Q8_STATUS_OK;
}

// Not part of the library's interface: the port of the last Q8_CloseComm, -1 before any.
Q8USER_API int PartialUser_LastClosedPort(void) {
    return lastClosedPort;
}
}
