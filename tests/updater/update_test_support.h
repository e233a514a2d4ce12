// Shared by the update tests: a calibrated, configured simulated device, the refresh timer
// ticked by hand, and the journals an update leaves behind.
#pragma once

#include <QDir>
#include <QFile>
#include <functional>
#include <optional>

#include "live_core_support.h"
#include "update/update_journal.h"

namespace q8::test {

// A device with something to lose in every field an update must carry across.
inline q8sim::DeviceConfig CalibratedDevice(std::uint8_t address, int protocol, int baudCode,
                                            int parity) {
    q8sim::DeviceConfig device;
    device.address = address;
    device.protocol = protocol;
    device.baudCode = baudCode;
    device.parity = parity;
    device.serialNumber = 4711;
    device.version = "  1.10";
    device.offsets = {1.5, -2.25, 0.125};
    device.directions = {1, 0, 1};
    device.damping = 250;
    device.outputRange = 2;
    for (std::size_t t = 0; t < device.factory.calibrationTables.size(); ++t) {
        for (std::size_t i = 0; i < q8sim::kCalibrationTableEntries; ++i) {
            device.factory.calibrationTables[t][i] = static_cast<std::int16_t>(
                static_cast<int>(t + 1) * 1000 - static_cast<int>(i) * 77);
        }
    }
    return device;
}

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
