// A resume of an update whose device is already whole and current: the update had ended (the
// device answers at its own link settings, runs the image's version and holds the journal's
// configuration and nine tables) but its journal could not be closed, e.g. on a full disk. Such
// a device is not flashed again; its journal is marked finished.
#include <optional>

#include "update/firmware_image_file.h"
#include "update/firmware_image_header.h"
#include "update/update_procedure.h"

namespace q8 {

namespace {

// The version the image's header names; none for an image without a readable header (then
// nothing says the device runs it).
std::optional<QString> ImageVersion(const QString& imageName, FileCalls& files) {
    const FirmwareImageFile file = ReadFirmwareImage(imageName, files);
    if (file.outcome != FirmwareImageFile::Outcome::Read) return std::nullopt;
    const ImageHeaderReading reading = ReadImageHeader(file.bytes);
    if (reading.kind != ImageHeaderReading::Kind::Checked &&
        reading.kind != ImageHeaderReading::Kind::Unchecked) {
        return std::nullopt;
    }
    return reading.header.version;
}

}  // namespace

bool UpdateProcedure::DeviceIsWholeAndCurrent() {
    // Where its own master looks for it, not at the restart link or the one an update left.
    if (!connection_.Connected() || connection_.Address() != saved_.link.address || !LinkIsBack()) {
        return false;
    }
    const std::optional<QString> version = ImageVersion(imageName_, Files());
    if (!version || connection_.Identity().version.trimmed() != *version) return false;
    Log(QStringLiteral("The device answers at its own link settings and runs firmware %1: it is "
                       "read back to see whether it holds the calibration backup already.")
            .arg(*version));
    // The tables are read with the factory commands, in the Standard protocol.
    if (!ToStandardProtocol()) return false;
    DeviceResult failed;
    const std::optional<DeviceRecord> read = ReadBackRecord(failed);
    return read && read->identity.version.trimmed() == *version &&
           RecordDifferences(saved_, *read).isEmpty();
}

bool UpdateProcedure::CloseJournalOfWholeDevice() {
    if (!DeviceIsWholeAndCurrent()) return false;
    // The read may have moved it to the Standard protocol: back to its own settings.
    if (!PutLinkBack() || !DeviceAnswersOnItsLink()) return false;
    report_.alreadyWhole = true;
    report_.finished = true;
    report_.restored = true;
    report_.reloaded = true;
    report_.linkRestored = true;
    report_.verification = UpdateReport::Verification::Verified;
    report_.verificationText = QStringLiteral("Verified configuration and 9 calibration tables.");
    Log(
        QStringLiteral("The device already runs the new firmware and holds the configuration and "
                       "calibration tables of the backup: nothing is written again."));
    Log(report_.verificationText);
    report_.journalFinished =
        MarkJournal(UpdateJournal::Stage::Finished,
                    QStringLiteral("The device was found whole and current; nothing was written."),
                    report_.verificationText);
    return true;
}

}  // namespace q8
