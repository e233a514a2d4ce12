/*
 * Builds the message for a journal whose last write failed. A common first sentence names the
 * file, the stage that was wanted, the error and the stage still on disk; the wanted stage then
 * selects what is said about the device and the way to close the backup. The text depends only on
 * the values passed in: neither the file nor the device is looked at again.
 */
#include "update/journal_behind.h"

namespace q8 {

QString JournalBehindText(const UpdateReport::JournalBehind& behind) {
    using Stage = UpdateJournal::Stage;
    const QString& path = behind.path;
    // For example, wanted Finished gives "could not be marked finished", while LinkChanged and
    // Unfinished both give "could not be written". The arguments go in together, so a percent sign
    // in the path or error is not replaced by a later one.
    const QString state =
        QStringLiteral(
            "The calibration backup %1 could not be %2 (%3) and still "
            "reads as %4.")
            .arg(path,
                 behind.wanted == Stage::Finished    ? QStringLiteral("marked finished")
                 : behind.wanted == Stage::Abandoned ? QStringLiteral("marked abandoned")
                                                     : QStringLiteral("written"),
                 behind.error, StageText(behind.onDisk));
    switch (behind.wanted) {
        case Stage::Finished:
            // arg() binds to this literal before the +, so the path already inside state is not
            // searched for placeholders again.
            return state + QStringLiteral(
                               " The device itself is fine: it runs its new firmware and holds "
                               "its configuration and calibration tables at its own link "
                               "settings, read back and verified. Once the folder can be "
                               "written again, 'q8ctl resume %1' finds the device whole and "
                               "closes the backup without flashing it again.")
                               .arg(path);
        case Stage::Abandoned:
            // What the file still says decides the advice: one left at LinkChanged can be closed
            // by a resume, while one at another stage is to be deleted by hand.
            if (behind.onDisk == Stage::LinkChanged) {
                return state + QStringLiteral(
                                   " The device itself is fine: nothing was erased, and it holds "
                                   "its firmware, configuration and calibration tables at its own "
                                   "link settings. Once the folder can be written again, 'q8ctl "
                                   "resume %1' finds the link back and closes the backup.")
                                   .arg(path);
            }
            return state + QStringLiteral(
                               " The device itself is fine: nothing was erased, and it holds "
                               "its firmware, configuration and calibration tables as before. "
                               "While the backup reads as unfinished a new update of this "
                               "device is refused; the device does not need it: once the "
                               "folder can be written again, delete %1.")
                               .arg(path);
        case Stage::LinkChanged:
            return state + QStringLiteral(" Nothing was erased.");
        // Nothing is promised about the device at this stage, so the first sentence stands alone.
        case Stage::Unfinished:
            break;
    }
    return state;
}

}  // namespace q8
