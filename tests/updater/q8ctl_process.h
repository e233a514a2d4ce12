// q8ctl as a process of its own against a simulated line, for the tests that judge it by its exit
// code, its output and the device afterwards: a private home (settings and journals), the line's
// port folder, and the helpers that read its JSON events and what the device took.
#pragma once

#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <vector>

#include "calibrated_device.h"
#include "sim_line.h"
#include "update/update_journal.h"
#include "update_test_support.h"

namespace q8::test {

struct Q8ctlRun {
    int exitCode = -1;  // -1: ended by a signal (signal says which), or never ended
    int signal = 0;
    QString out;
    QString err;
};

// 115200 baud, Standard protocol, no parity, address 17: the quickest link an update allows.
inline const QStringList kQuickLink{"--port", "1",        "--protocol", "standard",  "--baud",
                                    "115200", "--parity", "none",       "--address", "17"};

// A calibrated device at the quickest link, on firmware 1.10 so that an update flashes it.
inline q8sim::DeviceConfig QuickCalibratedDevice() {
    q8sim::DeviceConfig device = CalibratedDevice(17, 0, 0, 0);
    // A device at 127 after its update answers the any-device roll call within its window.
    device.multiDropDelayMs = 2;
    return device;
}

class Q8ctlHome {
  public:
    QString Path() const { return home_.path(); }
    QString JournalFolder() const {
        return home_.path() + QStringLiteral("/data/Q8FirmwareUpdater/backups");
    }
    void RemoveJournals() const { QDir(JournalFolder()).removeRecursively(); }

    QProcessEnvironment Environment(const q8test::SimLine& line) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("Q8_PORT_DIR"), QString::fromStdString(line.portDir()));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.path() + "/config");
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home_.path() + "/data");
        // No links remembered by other runs.
        environment.insert(QStringLiteral("XDG_STATE_HOME"), home_.path() + "/state");
        return environment;
    }

    void Start(QProcess& process, const q8test::SimLine& line, const QStringList& arguments,
               const QProcessEnvironment& extra = {}) const {
        QProcessEnvironment environment = Environment(line);
        for (const QString& key : extra.keys()) environment.insert(key, extra.value(key));
        process.setProcessEnvironment(environment);
        process.start(qEnvironmentVariable("Q8_BIN_DIR") + QStringLiteral("/q8ctl"), arguments);
        process.closeWriteChannel();
        process.waitForStarted();
    }

    Q8ctlRun Run(const q8test::SimLine& line, const QStringList& arguments,
                 const QProcessEnvironment& extra = {}) const {
        QProcess process;
        Start(process, line, arguments, extra);
        return Finish(process);
    }

    // Waits for the end (a hang guard, not a speed bound) and takes what is left of the output.
    static Q8ctlRun Finish(QProcess& process, int guardMs = 180000) {
        if (!process.waitForFinished(guardMs)) {
            process.kill();
            process.waitForFinished();
            return {-1, 0, QString::fromLocal8Bit(process.readAllStandardOutput()),
                    QStringLiteral("(did not end) ") +
                        QString::fromLocal8Bit(process.readAllStandardError())};
        }
        const bool normal = process.exitStatus() == QProcess::NormalExit;
        return {normal ? process.exitCode() : -1, normal ? 0 : process.exitCode(),
                QString::fromLocal8Bit(process.readAllStandardOutput()),
                QString::fromLocal8Bit(process.readAllStandardError())};
    }

  private:
    QTemporaryDir home_;
};

inline std::vector<QJsonObject> JsonLines(const QString& out) {
    std::vector<QJsonObject> events;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) return {};
        events.push_back(document.object());
    }
    return events;
}

// Reads standard output until it holds marker (or the process ended, or a minute went by).
inline bool WaitForOutput(QProcess& process, const QByteArray& marker, QByteArray& out) {
    QElapsedTimer waited;
    waited.start();
    while (!out.contains(marker) && waited.elapsed() < 60000 &&
           process.state() == QProcess::Running) {
        process.waitForReadyRead(5);
        out += process.readAllStandardOutput();
    }
    out += process.readAllStandardOutput();
    return out.contains(marker);
}

inline bool WaitForStep(QProcess& process, const char* step, QByteArray& out) {
    return WaitForOutput(process, QByteArray("\"step\":\"") + step + '"', out);
}

// How many requests with this command the line's devices took (from the first on: see
// clearFaults/takenRequests for a run's own).
inline std::size_t Taken(const q8test::SimLine& line, std::uint8_t command) {
    const auto requests = const_cast<q8test::SimLine&>(line)->takenRequests();
    return static_cast<std::size_t>(
        std::count_if(requests.begin(), requests.end(),
                      [&](const q8sim::TakenRequest& r) { return r.command == command; }));
}

inline constexpr std::uint8_t kEraseCommand = 0xAF;
inline constexpr std::uint8_t kImagePacketCommand = 0xB0;
inline constexpr std::uint8_t kEnableCommand = 0xAE;

// What an update must carry across, as the device holds it.
inline bool SameRecord(const q8sim::DeviceConfig& a, const q8sim::DeviceConfig& b) {
    return a.address == b.address && a.protocol == b.protocol && a.baudCode == b.baudCode &&
           a.parity == b.parity && a.serialNumber == b.serialNumber && a.offsets == b.offsets &&
           a.directions == b.directions && a.damping == b.damping &&
           a.outputRange == b.outputRange &&
           a.factory.calibrationTables == b.factory.calibrationTables;
}

}  // namespace q8::test
