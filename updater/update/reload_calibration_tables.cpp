// Writing the backed-up calibration tables back after an update. A failed table skips the rest
// of its row (same first index); the pass is retried as a whole by the second half.
#include "core/code_texts.h"
#include "update/update_procedure.h"

namespace q8 {

namespace {

constexpr int kReloadIndexCount = 3;

}  // namespace

void UpdateProcedure::ReloadCalibrationTables(bool& ok) {
    ok = true;
    try {
        Log(QStringLiteral("Reloading calibration tables..."));
        Q8Device device = Device();
        for (int i1 = 0; i1 < kReloadIndexCount; ++i1) {
            for (int i2 = 0; i2 < kReloadIndexCount; ++i2) {
                const DeviceResult result =
                    device.WriteTable(i1, i2, saved_.tables[static_cast<std::size_t>(i1 * 3 + i2)]);
                const QString table = QStringLiteral(" (%1,%2)").arg(i1).arg(i2);
                if (result.ok()) {
                    Log(QStringLiteral("Reloaded calibration table") + table + QStringLiteral("."));
                } else {
                    NoteFailure(result);
                    Log(QStringLiteral("Failed to reload calibration table") + table +
                        QStringLiteral(" = ") + StatusText(result.status));
                    ok = false;
                    break;  // on with the next row
                }
            }
        }
    } catch (const std::exception& fault) {
        Log(QStringLiteral("Failed to reload calibration tables. ") +
            QString::fromUtf8(fault.what()));
    }
}

}  // namespace q8
