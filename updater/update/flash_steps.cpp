// The device's flash commands around the transfer: enabling them, erasing the flash, and the
// reset that starts the new firmware. Each logs one line and reports ok; a fault goes to the
// update that called it.
#include "core/code_texts.h"
#include "core/updater_core.h"
#include "device/q8_device.h"

namespace q8 {

namespace {

// The device restarts after the reset command; it takes this long before it listens again.
constexpr int kResetWaitMs = 1000;

}  // namespace

void UpdaterCore::EnableFlashCommands(bool& ok) {
    const Q8StatusCode status =
        Q8Device(library_, state_.comport, state_.Address).EnableFlashCommands().status;
    ok = status == 0;
    if (!ok) NoteFailure(status, DeviceStep::EnableFlash);
    LogActivity(ok ? QStringLiteral("Enabled FLASH commands.")
                   : QStringLiteral("Failed to enabled FLASH commands. ") + StatusText(status));
}

void UpdaterCore::EraseFlashMemory(bool& ok) {
    // Whatever the answer, the flash may be gone from here on.
    state_.FlashErased = true;
    const Q8StatusCode status =
        Q8Device(library_, state_.comport, state_.Address).EraseFlash().status;
    ok = status == 0;
    if (!ok) NoteFailure(status, DeviceStep::EraseFlash);
    LogActivity(ok ? QStringLiteral("FLASH memory erased.")
                   : QStringLiteral("Failed to erase FLASH memory. ") + StatusText(status));
}

void UpdaterCore::ReinitializeDevice(bool& ok) {
    const Q8StatusCode status = Q8Device(library_, state_.comport, state_.Address).Reset().status;
    ok = status == 0;
    if (ok) {
        LogActivity(QStringLiteral("Device re-initialized successully."));
        LogActivity(QStringLiteral("Resetting device..."));
    } else {
        NoteFailure(status, DeviceStep::Reset);
        LogActivity(QStringLiteral("Failed to re-initialized device. ") + StatusText(status));
    }
    Wait(kResetWaitMs);
}

}  // namespace q8
