// The image transfer: the built-in image or the chosen file, sent whole in one library call that
// also checks the device's sum of it.
#include <algorithm>
#include <array>

#include "core/code_texts.h"
#include "update/built_in_image.h"
#include "update/update_procedure.h"

namespace q8 {

namespace {

constexpr int kPacketFrameBytes = 8;  // address, length, command, 4 image bytes, checksum
constexpr int kPackets = static_cast<int>(kBuiltInFirmwareImageSize) / 4;

// The time the image's packets take on the wire: 10 bits a byte, 11 with a parity bit.
double TransferSeconds(const LinkSettings& link) {
    const std::int32_t slowest = Code(kBaudRates.back());
    const int rate = BitsPerSecond(kBaudRates.at(static_cast<std::size_t>(
        std::clamp(Code(link.baudRate), Code(kBaudRates.front()), slowest))));
    const int bitsPerByte = link.parity == Parity::None ? 10 : 11;
    return static_cast<double>(kPackets) * kPacketFrameBytes * bitsPerByte / rate;
}

QString ProgressText(double elapsedSeconds, double wireSeconds) {
    const int percent = std::min(99, static_cast<int>(100.0 * elapsedSeconds / wireSeconds));
    const int left = std::max(0, static_cast<int>(wireSeconds - elapsedSeconds + 0.999));
    return QStringLiteral("Updating firmware: %1 %, about %2 s left").arg(percent).arg(left);
}

}  // namespace

void UpdateProcedure::DownloadFirmware(bool& ok) {
    ok = false;
    Log(QStringLiteral("Updating firmware... Note: the application will appear unresponsive."));
    Log(QStringLiteral(
        "This process takes a little over a minute to complete when baud rate set to 9600."));
    Log(QStringLiteral("Please do not unplug device while firmware is being updated."));
    if (imageName_ != QLatin1String("DEFAULT")) {
        Log(QStringLiteral("Downloading ") + imageName_);
    }
    // The image was read before the flash was touched (RunFirstHalf); a file that
    // changed or vanished since makes no difference now.
    if (image_.size() < kBuiltInFirmwareImageSize) {
        Log(QStringLiteral("Failed to update firmware: no firmware image was loaded"));
        return;
    }
    // The transfer runs on a worker thread; this thread only repaints the window with the
    // progress meanwhile: no tick, command or input gets through, and no other library call.
    const double wireSeconds = TransferSeconds(connection_.Link());
    const DeviceResult result =
        Device().Flash(image_, wireSeconds, [&](double fraction, double secondsLeft) {
            host_.ShowTransferProgress(
                fraction, secondsLeft,
                fraction < 1.0 ? ProgressText(wireSeconds - secondsLeft, wireSeconds) : QString());
        });
    ok = result.ok();
    if (!ok) NoteFailure(result);
    Log(ok ? QStringLiteral("Firmware updated.")
           : QStringLiteral("Failed to update firmware. ") + StatusText(result.status));
}

}  // namespace q8
