// The image transfer: the built-in image or the chosen file, sent whole in one library call that
// also checks the device's sum of it.
#include <QFile>
#include <algorithm>

#include "core/code_texts.h"
#include "core/updater_core.h"
#include "update/built_in_image.h"

namespace q8 {

bool UpdaterCore::LoadFirmwareImage(QString& error) {
    image_.clear();
    if (state_.FirmwareFileName == QLatin1String("DEFAULT")) {
        const auto builtIn = BuiltInFirmwareImage();
        image_.assign(builtIn.begin(), builtIn.end());
        return true;
    }
    QFile file(state_.FirmwareFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString() + QStringLiteral(" (") + state_.FirmwareFileName +
                QStringLiteral(")");
        return false;
    }
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error = file.errorString() + QStringLiteral(" (") + state_.FirmwareFileName +
                QStringLiteral(")");
        return false;
    }
    // The library sends exactly one image's worth: a shorter file must never reach it.
    if (content.size() < static_cast<qsizetype>(kBuiltInFirmwareImageSize)) {
        error = QStringLiteral("the file %1 is %2 bytes long; a firmware image is %3 bytes")
                    .arg(state_.FirmwareFileName)
                    .arg(content.size())
                    .arg(kBuiltInFirmwareImageSize);
        return false;
    }
    image_.assign(content.begin(), content.end());
    return true;
}

void UpdaterCore::DownloadFirmware(bool& ok) {
    ok = false;
    LogActivity(
        QStringLiteral("Updating firmware... Note: the application will appear unresponsive."));
    LogActivity(QStringLiteral(
        "This process takes a little over a minute to complete when baud rate set to 9600."));
    LogActivity(QStringLiteral("Please do not unplug device while firmware is being updated."));
    if (state_.FirmwareFileName != QLatin1String("DEFAULT")) {
        LogActivity(QStringLiteral("Downloading ") + state_.FirmwareFileName);
    }
    // The image was read before the flash was touched (PerformFirmwareUpdate); a file that
    // changed or vanished since makes no difference now.
    if (image_.size() < kBuiltInFirmwareImageSize) {
        LogActivity(QStringLiteral("Failed to update firmware: no firmware image was loaded"));
        return;
    }
    const Q8StatusCode status =
        library_.Q8_UpdateFirmware(state_.comport, state_.Address, image_.data());
    ok = status == 0;
    LogActivity(ok ? QStringLiteral("Firmware updated.")
                   : QStringLiteral("Failed to update firmware. ") + StatusText(status));
}

}  // namespace q8
