// Shared by the update tests: a calibrated, configured simulated device, the refresh timer
// ticked by hand, and the journals an update leaves behind.
#pragma once

#include <QDir>
#include <QFile>
#include <functional>
#include <optional>

#include "calibrated_device.h"
#include "live_core_support.h"
#include "update/update_journal.h"

namespace q8::test {

// Runs refresh ticks until done() holds; false when it never did.
inline bool TickUntil(UpdaterCore& w, const std::function<bool()>& done, int limit = 40) {
    for (int i = 0; i < limit && !done(); ++i) w.RefreshTimer_Timer();
    return done();
}

inline bool Logged(const UpdaterCore& w, const QString& line) {
    return LogLines(w).contains(line);
}

// The first of expected that is not found after the one before it in the log; empty when all
// are there in this order.
inline QString MissingInOrder(const QStringList& log, const QStringList& expected) {
    qsizetype from = 0;
    for (const QString& line : expected) {
        const qsizetype at = log.indexOf(line, from);
        if (at < 0) return line;
        from = at + 1;
    }
    return {};
}

inline std::vector<StoredJournal> JournalsIn(const QString& folder) {
    std::vector<StoredJournal> journals;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("Q8-*.json")}, QDir::Files)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        QString error;
        if (auto journal = ParseJournal(file.readAll(), error)) {
            journals.push_back({dir.filePath(name), *journal});
        }
    }
    return journals;
}

inline bool SameTables(const CalibrationTableSet& saved, const q8sim::DeviceConfig& device) {
    for (std::size_t t = 0; t < saved.size(); ++t) {
        for (std::size_t i = 0; i < saved[t].size(); ++i) {
            if (saved[t][i] != device.factory.calibrationTables[t][i]) return false;
        }
    }
    return true;
}

// Connects, clicks Update Firmware and runs ticks until the first half has run.
inline void RunFirstHalf(UpdaterCore& w) {
    w.SetRefreshTimerEnabled(false);
    w.ScanForDevice();
    QVERIFY(w.IsConnected());
    w.cmdUpdateFirmware_Click();
    QVERIFY(StateOf(w).PendingFirmwareUpdate);
    QVERIFY(TickUntil(w, [&] { return !StateOf(w).PendingFirmwareUpdate; }));
}

}  // namespace q8::test
