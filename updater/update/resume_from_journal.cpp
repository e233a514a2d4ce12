// A resume from an unfinished journal: the journal taken (locked) and its record made the one the
// second half writes back; a device cut off before its restart gets its firmware written again
// first, with nothing taken from it (its tables may be gone already), unless it reads back whole
// and current (its update ended, but the journal could not be closed). Until the erase an
// operator's stop (BeginStep false) leaves the device as it is and the journal unfinished. A
// journal of an update that had changed only the link puts the link back.
#include "update/firmware_image_file.h"
#include "update/update_procedure.h"

namespace q8 {

void UpdateProcedure::ResumeFromJournal(const StoredJournal& stored, bool rewriteFirmware,
                                        const ResumeImage& image) {
    // Nothing but the link was changed: nothing is written, whatever the device answers as.
    if (stored.journal.stage == UpdateJournal::Stage::LinkChanged) {
        PutLinkBackFromJournal(stored);
        return;
    }
    if (!TakeJournal(stored)) return;
    if (!rewriteFirmware) {
        // Restarted on its new firmware: only the restore is missing, and nothing is flashed.
        if (!image.name.isEmpty()) {
            Log(QStringLiteral("The device runs its new firmware already: only the restore is "
                               "missing, and %1 is not written.")
                    .arg(ImageSubject(image.name)));
        }
        return;
    }
    // An image given for the resume replaces the journal's (which may be gone or damaged); the
    // journal names it from now on.
    if (!image.name.isEmpty()) {
        imageName_ = image.name;
        journal_->image = image.name;
    }
    // The restore waits for the new firmware.
    host_.SetSecondHalfPending(false);
    host_.ShowBusy(true);
    Guard(QStringLiteral("Failed to perform download: "), [&] {
        if (CloseJournalOfWholeDevice()) return;
        Log(
            QStringLiteral("The update was cut off before the device restarted: its "
                           "firmware is written again before the restore."));
        // Checked before the link changes; a device that may be half written gets an image of
        // the version it runs too.
        if (!ImagePassesGate(image.policy)) return;
        if (!ToStandardProtocol()) return;
        // Nothing is taken from the device: its tables may be gone already.
        const auto stopped = [&] {
            Log(
                QStringLiteral("Resume stopped before the flash was erased; the calibration "
                               "backup is kept for a resume."));
        };
        if (!BeginStep(UpdateStep::Enable)) return stopped();
        report_.flashTouched = true;
        bool ok = false;
        EnableFlashCommands(ok);
        if (!ok) return;
        if (!BeginStep(UpdateStep::Erase)) return stopped();
        RewriteFlash();
    });
    flashErased_ = false;
    host_.ShowBusy(false);
    // The rewrite failed: the journal stays as it was, for another try.
    if (!host_.SecondHalfPending()) ReleaseJournal();
}

}  // namespace q8
