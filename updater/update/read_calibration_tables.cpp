// Backing up the nine calibration tables before an update: (0,0), (0,1) ... (2,2); one failed
// table restarts the whole read once.
#include "core/code_texts.h"
#include "core/updater_core.h"
#include "device/q8_device.h"

namespace q8 {

namespace {

constexpr int kIndexCount = 3;
constexpr int kAttempts = 2;

}  // namespace

void UpdaterCore::ReadCalibrationTables(bool& ok) {
    ok = false;
    try {
        Q8Device device(library_, state_.comport, state_.Address);
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            ok = true;
            for (int i1 = 0; i1 < kIndexCount && ok; ++i1) {
                for (int i2 = 0; i2 < kIndexCount && ok; ++i2) {
                    auto& backup = state_.CalibrationTables[static_cast<std::size_t>(i1 * 3 + i2)];
                    backup.fill(0);
                    const DeviceResult result = device.ReadTable(i1, i2, backup);
                    const Q8StatusCode status = result.status;
                    const QString table = QStringLiteral("(%1,%2)").arg(i1).arg(i2);
                    if (result.ok()) {
                        LogActivity(QStringLiteral("Read calibration table") + table);
                    } else {
                        NoteFailure(status, DeviceStep::ReadTable, i1 * 3 + i2);
                        LogActivity(QStringLiteral("Failed to read calibration table") + table +
                                    QStringLiteral(" = ") + StatusText(status));
                        ok = false;
                    }
                }
            }
            if (ok) return;
        }
    } catch (const std::exception& fault) {
        ok = false;
        LogActivity(QStringLiteral("Failed to read calibration tables. ") +
                    QString::fromUtf8(fault.what()));
    }
}

}  // namespace q8
