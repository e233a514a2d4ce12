// The device's flash commands around the transfer: enabling them, erasing the flash, and the
// reset that starts the new firmware. Each logs one line and reports ok; a fault goes to the
// update that called it.
#include "core/code_texts.h"
#include "update/update_procedure.h"

namespace q8 {

namespace {

// The device restarts after the reset command; it takes this long before it listens again.
constexpr int kResetWaitMs = 1000;

}  // namespace

void UpdateProcedure::EnableFlashCommands(bool& ok) {
    const DeviceResult result = Device().EnableFlashCommands();
    ok = result.ok();
    if (!ok) NoteFailure(result);
    Log(ok ? QStringLiteral("Enabled FLASH commands.")
           : QStringLiteral("Failed to enabled FLASH commands. ") + StatusText(result.status));
}

void UpdateProcedure::EraseFlashMemory(bool& ok) {
    // Whatever the answer, the flash may be gone from here on.
    flashErased_ = true;
    const DeviceResult result = Device().EraseFlash();
    ok = result.ok();
    if (!ok) NoteFailure(result);
    Log(ok ? QStringLiteral("FLASH memory erased.")
           : QStringLiteral("Failed to erase FLASH memory. ") + StatusText(result.status));
}

void UpdateProcedure::ReinitializeDevice(bool& ok) {
    const DeviceResult result = Device().Reset();
    ok = result.ok();
    if (ok) {
        Log(QStringLiteral("Device re-initialized successully."));
        Log(QStringLiteral("Resetting device..."));
    } else {
        NoteFailure(result);
        Log(QStringLiteral("Failed to re-initialized device. ") + StatusText(result.status));
    }
    host_.Wait(kResetWaitMs);
}

}  // namespace q8
