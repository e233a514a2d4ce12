// How an update (or a restore from a journal or a backup) went, as a value: what it reached, how
// the read-back compared, and the device step that ended it with its status. Front ends decide
// their result from it, never from the log.
#pragma once

#include <QString>
#include <optional>

#include "core/updater_view.h"
#include "device/q8_device.h"
#include "update/image_gate.h"
#include "update/image_identity.h"
#include "update/update_journal.h"

namespace q8 {

struct UpdateReport {
    enum class Verification { NotRun, Verified, Differences, Unreadable };
    // The image checked against the device before anything was sent (image_gate.h).
    enum class ImageCheck {
        NotRun,
        Passed,       // flashed (or to be)
        Refused,      // not flashed: nothing was sent, nothing changed
        Declined,     // the operator said no to a question about it: nothing changed either
        NothingToDo,  // the device runs the image's version already: nothing changed
    };
    // The journal file is behind the update: its last write failed (a full or read-only folder),
    // so it still holds what it held before (onDisk), not the stage the update reached (wanted).
    // A later write that succeeds clears it.
    struct JournalBehind {
        QString path;
        QString error;
        UpdateJournal::Stage wanted = UpdateJournal::Stage::Unfinished;
        UpdateJournal::Stage onDisk = UpdateJournal::Stage::Unfinished;
    };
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
    ImageCheck imageCheck = ImageCheck::NotRun;
    ImageFinding imageFinding = ImageFinding::Passes;
    QString imageCheckText;  // Refused, Declined, NothingToDo: what to say (a phrase)
    // A resume found the device whole and current (its own link, its record, the image's
    // version): nothing was written, and the journal was closed.
    bool alreadyWhole = false;
    std::optional<JournalBehind> journalBehind;
    Verification verification = Verification::NotRun;
    QString verificationText;
    DeviceResult failedStep;  // the device step that ended the update or the read-back, if one
    std::optional<UpdateStep> lastStep;  // the last step begun
    std::optional<ImageIdentity> image;  // the image read for the update, once it was read
};

}  // namespace q8
