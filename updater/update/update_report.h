// How an update (or a restore from a journal or a backup) went, as a value: what it reached, how
// the read-back compared, and the device step that ended it with its status. Front ends decide
// their result from it, never from the log.
#pragma once

#include <QString>

#include "device/q8_device.h"

namespace q8 {

struct UpdateReport {
    enum class Verification { NotRun, Verified, Differences, Unreadable };
    QString journalPath;             // the journal written or taken; empty when none
    bool flashTouched = false;       // the flash commands were enabled
    bool erased = false;             // the erase was sent: the device may hold nothing of its own
    bool journalUnwritable = false;  // the journal could not be saved: nothing was touched
    bool imageUnreadable = false;    // the image file could not be read: nothing was sent
    bool backupDisagreed = false;    // no two reads of the device agreed: nothing was saved
    bool deviceReset = false;        // the device was restarted on its new image
    bool finished = false;           // the restore ran (its second half)
    bool restored = false;           // address, serial number and configuration written back
    bool reloaded = false;           // the nine tables written back
    bool linkRestored = false;       // the device answers at the saved framing, rate and parity
    bool journalFinished = false;    // read back equal to the record: the journal is finished
    bool linkOnly = false;  // a resume of an update that had changed only the device's link
    Verification verification = Verification::NotRun;
    QString verificationText;
    DeviceResult failedStep;  // the device step that ended the update or the read-back, if one
};

}  // namespace q8
