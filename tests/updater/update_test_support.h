// Shared by the update tests: a calibrated, configured simulated device, the refresh timer
// ticked by hand, and the journals an update leaves behind.
#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>
#include <cmath>
#include <functional>
#include <optional>

#include "calibrated_device.h"
#include "core/durable_file.h"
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

// The journal an update of the device would have written once its backup was saved: its whole
// record, unfinished.
inline UpdateJournal JournalOfDevice(const q8sim::DeviceConfig& device) {
    UpdateJournal journal;
    journal.created = QDateTime::currentDateTime();
    DeviceRecord& r = journal.record;
    r.identity.deviceType = device.deviceType;
    r.identity.serialNumber = static_cast<std::int32_t>(device.serialNumber);
    r.identity.version = QString::fromStdString(device.version).trimmed();
    r.identity.product = QString::fromStdString(device.productId).trimmed();
    r.identity.calibrationStatus = device.calibrationStatus;
    r.link = {device.address, FramingOfCode(device.protocol).value(),
              BaudRateOfCode(device.baudCode).value(), ParityOfCode(device.parity).value()};
    r.configuration.angleOutputRange = device.outputRange;
    r.configuration.angleOffsets = device.offsets;
    r.configuration.damping = static_cast<std::int16_t>(device.damping);
    r.configuration.directions = device.directions;
    for (std::size_t t = 0; t < r.tables.size(); ++t) {
        for (std::size_t i = 0; i < r.tables[t].size(); ++i) {
            r.tables[t][i] = device.factory.calibrationTables[t][i];
        }
    }
    r.complete = true;
    journal.image = QStringLiteral("DEFAULT");
    return journal;
}

// Written into the folder as a cut-off update leaves it; returns its path (empty on failure).
inline QString WriteJournal(const QString& folder, const UpdateJournal& journal) {
    QDir().mkpath(folder);
    const QString path =
        folder + '/' + JournalFileName(journal.record.identity.serialNumber, journal.created);
    return WriteFileAtomically(path, JournalText(journal), FileKind::Journal).isEmpty() ? path
                                                                                        : QString();
}

// What the erase takes from a device: its configuration and tables (the link stays where the
// update put it).
inline void Erase(q8sim::DeviceConfig& device) {
    const q8sim::DeviceConfig defaults;
    device.offsets = defaults.offsets;
    device.directions = defaults.directions;
    device.damping = defaults.damping;
    device.outputRange = defaults.outputRange;
    device.factory.calibrationTables = {};
}

// What a device updated to the built-in firmware lost of what it had before, by name; empty when
// it holds everything at its own link. Offsets may differ by offsetTolerance (a window's restore
// writes them as its spin boxes show them).
inline QString LostInUpdate(const q8sim::DeviceConfig& before, const q8sim::DeviceConfig& after,
                            double offsetTolerance = 0) {
    QStringList lost;
    if (after.version != "  1.12") lost << QString::fromStdString("version " + after.version);
    if (after.address != before.address) lost << "address";
    if (after.protocol != before.protocol) lost << "protocol";
    if (after.baudCode != before.baudCode) lost << "baud";
    if (after.parity != before.parity) lost << "parity";
    if (after.serialNumber != before.serialNumber) lost << "serial";
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (std::abs(after.offsets[axis] - before.offsets[axis]) > offsetTolerance) {
            lost << "offsets";
            break;
        }
    }
    if (after.directions != before.directions) lost << "directions";
    if (after.damping != before.damping) lost << "damping";
    if (after.outputRange != before.outputRange) lost << "range";
    if (after.factory.calibrationTables != before.factory.calibrationTables) lost << "tables";
    return lost.join(' ');
}

}  // namespace q8::test
