// Reading the connected device's identity and then its configuration through the connection, as
// the window has always done it after a connection and an update does it after its writes: the
// identity shown, the line that says whether the firmware is current, then the configuration an
// update would lose. Both the window's ReadDeviceConfig and the update procedure run it, each
// with its own log and view.
#pragma once

#include <QString>
#include <functional>

#include "core/program_identity.h"
#include "device/connection.h"

namespace q8 {

struct DeviceReadingHooks {
    std::function<void(const QString& line)> log;
    // After the identity read: true, the connection holds the identity now; false, it could not
    // be read.
    std::function<void(bool identityRead)> show;
    // A read that failed, with its status and step.
    std::function<void(const DeviceResult& failed)> noteFailure;
};

// What a fault inside the reading is logged after.
QString DeviceReadingFaultPrefix();

// The identity read again and then the configuration, up to the first read that fails; the
// connection holds what was read (its ConfigurationRead() tells whether all of it was).
void ReadDeviceThrough(Connection& connection, const ProgramIdentity& program,
                       const DeviceReadingHooks& hooks);

}  // namespace q8
