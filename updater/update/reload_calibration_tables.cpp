// Writing the backed-up calibration tables back after an update. A failed table skips the rest
// of its row (same first index); there is no retry.
#include "core/code_texts.h"
#include "core/updater_core.h"
#include "device/q8_device.h"

namespace q8 {

namespace {

constexpr int kTableIndexCount = 3;

}  // namespace

void UpdaterCore::ReloadCalibrationTables(bool& ok) {
    ok = true;
    try {
        LogActivity(QStringLiteral("Reloading calibration tables..."));
        Q8Device device(library_, state_.comport, state_.Address);
        for (int i1 = 0; i1 < kTableIndexCount; ++i1) {
            for (int i2 = 0; i2 < kTableIndexCount; ++i2) {
                const DeviceResult result = device.WriteTable(
                    i1, i2, state_.CalibrationTables[static_cast<std::size_t>(i1 * 3 + i2)]);
                const Q8StatusCode status = result.status;
                const QString table = QStringLiteral(" (%1,%2)").arg(i1).arg(i2);
                if (result.ok()) {
                    LogActivity(QStringLiteral("Reloaded calibration table") + table +
                                QStringLiteral("."));
                } else {
                    NoteFailure(status, DeviceStep::WriteTable, i1 * 3 + i2);
                    LogActivity(QStringLiteral("Failed to reload calibration table") + table +
                                QStringLiteral(" = ") + StatusText(status));
                    ok = false;
                    break;  // on with the next row
                }
            }
        }
    } catch (const std::exception& fault) {
        LogActivity(QStringLiteral("Failed to reload calibration tables. ") +
                    QString::fromUtf8(fault.what()));
    }
}

}  // namespace q8
