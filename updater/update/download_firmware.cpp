// The image transfer: the built-in image or the chosen file, sent whole in one library call that
// also checks the device's sum of it.
#include <algorithm>
#include <array>

#include "core/code_texts.h"
#include "core/durable_file.h"
#include "core/updater_core.h"
#include "device/q8_device.h"
#include "update/built_in_image.h"

namespace q8 {

namespace {

constexpr std::array<int, 5> kBitsPerSecond{115200, 57600, 38400, 19200, 9600};
constexpr int kPacketFrameBytes = 8;  // address, length, command, 4 image bytes, checksum
constexpr int kPackets = static_cast<int>(kBuiltInFirmwareImageSize) / 4;

// The time the image's packets take on the wire: 10 bits a byte, 11 with a parity bit.
double TransferSeconds(std::int32_t baudCode, std::int32_t parity) {
    const int rate = kBitsPerSecond.at(static_cast<std::size_t>(std::clamp(baudCode, 0, 4)));
    const int bitsPerByte = parity == 0 ? 10 : 11;
    return static_cast<double>(kPackets) * kPacketFrameBytes * bitsPerByte / rate;
}

QString ProgressText(double elapsedSeconds, double wireSeconds) {
    const int percent = std::min(99, static_cast<int>(100.0 * elapsedSeconds / wireSeconds));
    const int left = std::max(0, static_cast<int>(wireSeconds - elapsedSeconds + 0.999));
    return QStringLiteral("Updating firmware: %1 %, about %2 s left").arg(percent).arg(left);
}

}  // namespace

bool UpdaterCore::LoadFirmwareImage(QString& error) {
    image_.clear();
    if (state_.FirmwareFileName == QLatin1String("DEFAULT")) {
        const auto builtIn = BuiltInFirmwareImage();
        image_.assign(builtIn.begin(), builtIn.end());
        return true;
    }
    // Exactly one image's worth, read without blocking: the library sends 32768 bytes
    // whatever it is given, and a pipe or a device must not hold the window.
    const FileReading reading = ReadWholeFile(state_.FirmwareFileName, FileKind::Image, files_);
    if (reading.outcome != FileReading::Outcome::Read) {
        error = reading.error;
        return false;
    }
    const QByteArray& content = reading.content;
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
    // The transfer runs on a worker thread; this thread only repaints the window with the
    // progress meanwhile: no tick, command or input gets through, and no other library call.
    Q8Device device(library_, state_.comport, state_.Address);
    const DeviceResult result = device.Flash(
        image_, TransferSeconds(state_.BaudRateCode, state_.Parity),
        [&](double fraction, double secondsLeft) {
            if (fraction < 1.0) {
                const double wireSeconds = TransferSeconds(state_.BaudRateCode, state_.Parity);
                Show(ValueLabel::StatusPanel1,
                     ProgressText(wireSeconds - secondsLeft, wireSeconds));
            }
            view_.ShowTransferProgress(fraction, secondsLeft);
            if (fraction < 1.0) view_.RepaintNow();
        });
    ok = result.ok();
    if (!ok) NoteFailure(result.status, result.step);
    LogActivity(ok ? QStringLiteral("Firmware updated.")
                   : QStringLiteral("Failed to update firmware. ") + StatusText(result.status));
}

}  // namespace q8
