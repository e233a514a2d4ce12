// The Update Firmware button: it only chooses the image and asks the refresh timer for the
// update. With Ctrl held, the operator picks an image file first.
#include <QFileInfo>

#include "core/updater_core.h"
#include "update/built_in_image.h"

namespace q8 {

namespace {

const QString kDefaultImage = QStringLiteral("DEFAULT");

}  // namespace

void UpdaterCore::cmdUpdateFirmware_Click() {
    state_.FirmwareFileName = kDefaultImage;
    if (!state_.CtrlKeyDown) {
        state_.PendingFirmwareUpdate = true;
        return;
    }
    state_.CtrlKeyDown = false;

    QString error;
    const FileDialogRequest request{QStringLiteral("Select Q8 Firmware File To Download"),
                                    QStringLiteral("firmware.bin"), QString(),
                                    QStringLiteral("Q8 Firmware Files (*.bin)|*.bin"), 1};
    const std::optional<QString> chosen = view_.OpenFileName(request);
    if (!chosen) {
        error = QStringLiteral("Cancel was selected");
    } else {
        state_.FirmwareFileName = QFileInfo(*chosen).absoluteFilePath();
        const QFileInfo file(state_.FirmwareFileName);
        if (!file.exists() || !file.isFile()) {
            error = QStringLiteral("File not found");
        } else if (file.size() != static_cast<qint64>(kBuiltInFirmwareImageSize)) {
            // The transfer always sends a whole image: a short file would be padded with
            // whatever lies behind it, and a longer one is not an image of this device.
            error = QStringLiteral("The file is %1 bytes long; a firmware image is %2 bytes")
                        .arg(file.size())
                        .arg(kBuiltInFirmwareImageSize);
        }
    }
    if (!error.isEmpty()) {
        LogActivity(QStringLiteral("Update Firmware(): ") + error +
                    QStringLiteral(". Filename = ") + state_.FirmwareFileName);
        return;
    }
    state_.PendingFirmwareUpdate = true;
}

}  // namespace q8
