// Backing up the nine calibration tables before an update: (0,0), (0,1) ... (2,2); one failed
// table restarts the whole read once.
#include "core/code_texts.h"
#include "update/update_procedure.h"

namespace q8 {

namespace {

// Reads the device's calibration tables into the saved record, from which the reload later writes
// them back. Both ok and tablesRead_ end true only when a single pass got every table; a thrown
// fault ends the read without another pass.
constexpr int kBackupIndexCount = 3;
constexpr int kBackupAttempts = 2;

}  // namespace

void UpdateProcedure::ReadCalibrationTables(bool& ok) {
    ok = false;
    tablesRead_ = false;
    try {
        Q8Device device = Device();
        for (int attempt = 0; attempt < kBackupAttempts; ++attempt) {
            // A failure at (1,2) ends both loops through their conditions, and the next pass
            // starts again at (0,0).
            ok = true;
            for (int i1 = 0; i1 < kBackupIndexCount && ok; ++i1) {
                for (int i2 = 0; i2 < kBackupIndexCount && ok; ++i2) {
                    // Table (1,2) goes to slot 5; ReloadCalibrationTables uses the same formula,
                    // so change both together.
                    auto& backup = saved_.tables[static_cast<std::size_t>(i1 * 3 + i2)];
                    backup.fill(0);
                    const DeviceResult result = device.ReadTable(i1, i2, backup);
                    const QString table = QStringLiteral("(%1,%2)").arg(i1).arg(i2);
                    if (result.ok()) {
                        Log(QStringLiteral("Read calibration table") + table);
                    } else {
                        NoteFailure(result);
                        Log(QStringLiteral("Failed to read calibration table") + table +
                            QStringLiteral(" = ") + StatusText(result.status));
                        ok = false;
                    }
                }
            }
            if (ok) {
                tablesRead_ = true;
                return;
            }
        }
    } catch (const std::exception& fault) {
        // The pass had set this to true before the fault.
        ok = false;
        Log(QStringLiteral("Failed to read calibration tables. ") +
            QString::fromUtf8(fault.what()));
    }
}

}  // namespace q8
