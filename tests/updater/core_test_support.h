// Shared by the tests of the updater's operations: the core on temporary settings, shown
// through a recording view, and the means to put its state into the situation a test needs.
#pragma once

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "core/updater_core.h"
#include "recording_view.h"

namespace q8 {

// Tests set the state directly where no operation leads to the situation they need.
class UpdaterCoreTestPeer {
  public:
    static AppState& State(UpdaterCore& core) { return core.state_; }
    static Connection& DeviceConnection(UpdaterCore& core) { return core.connection_; }
    static void Show(UpdaterCore& core, ValueLabel label, const QString& text) {
        core.Show(label, text);
    }
    static void Enable(UpdaterCore& core, Command command, bool enabled) {
        core.Enable(command, enabled);
    }
    static UpdateProcedure& Procedure(UpdaterCore& core) { return core.procedure_; }
    static DeviceLibraryApi& Library(UpdaterCore& core) { return core.library_; }
    static const std::vector<PortFinding>& PortFindings(const UpdaterCore& core) {
        return core.portFindings_;
    }
    static QString JournalFolder(const UpdaterCore& core) { return core.JournalFolder(); }
    // How a port the probes could not open is checked (a refusal root never gets).
    static void SetDeviceOpenCheck(UpdaterCore& core, DeviceOpenCheck check) {
        core.openCheck_ = std::move(check);
    }
    static void OfferJournalResume(UpdaterCore& core) { core.OfferJournalResume(); }
    static void MarkJournal(UpdaterCore& core, UpdateJournal::Stage stage, const QString& outcome) {
        core.procedure_.MarkJournal(stage, outcome, QString());
    }
};

namespace test {

inline UpdateProcedure& ProcedureOf(UpdaterCore& core) {
    return UpdaterCoreTestPeer::Procedure(core);
}

// What the last update did (the procedure's report).
inline const UpdateReport& LastUpdateOf(UpdaterCore& core) {
    return ProcedureOf(core).Report();
}
// Why the last connection step found nothing, one finding per port it probed.
inline const std::vector<PortFinding>& PortFindingsOf(const UpdaterCore& core) {
    return UpdaterCoreTestPeer::PortFindings(core);
}
inline DeviceLibraryApi& LibraryOf(UpdaterCore& core) {
    return UpdaterCoreTestPeer::Library(core);
}
// Where the core's update keeps its journals.
inline QString JournalFolderOf(const UpdaterCore& core) {
    return UpdaterCoreTestPeer::JournalFolder(core);
}

inline AppState& StateOf(UpdaterCore& core) {
    return UpdaterCoreTestPeer::State(core);
}

// The core's connection: the link, whether the device answered, what was read from it.
inline Connection& ConnectionOf(UpdaterCore& core) {
    return UpdaterCoreTestPeer::DeviceConnection(core);
}

// The link's settings by the library's codes (as the settings file holds them).
inline std::int32_t BaudRateCodeOf(UpdaterCore& core) {
    return Code(ConnectionOf(core).Link().baudRate);
}
inline std::int32_t ParityCodeOf(UpdaterCore& core) {
    return Code(ConnectionOf(core).Link().parity);
}
// One setting of the link given by its code (also one that names no setting), the rest kept.
inline void SetBaudRateCode(UpdaterCore& core, std::int32_t code) {
    LinkSettings link = ConnectionOf(core).Link();
    link.baudRate = static_cast<BaudRate>(code);
    ConnectionOf(core).SetLink(link);
}
inline void SetParityCode(UpdaterCore& core, std::int32_t code) {
    LinkSettings link = ConnectionOf(core).Link();
    link.parity = static_cast<Parity>(code);
    ConnectionOf(core).SetLink(link);
}
inline void SetProtocolCode(UpdaterCore& core, std::int32_t code) {
    LinkSettings link = ConnectionOf(core).Link();
    link.framing = static_cast<Framing>(code);
    ConnectionOf(core).SetLink(link);
}

// A record read whole from a device as an update has it before its journal is written: serial
// 4711 at address 17, damping 250, type 4 (the rest as given).
inline DeviceRecord RecordReadWhole(std::array<std::uint8_t, 3> directions = {1, 0, 1}) {
    DeviceRecord record;
    record.identity.serialNumber = 4711;
    record.identity.deviceType = 4;
    record.link.address = 17;
    record.configuration.damping = 250;
    record.configuration.directions = directions;
    record.complete = true;
    return record;
}

inline QStringList LogLines(const UpdaterCore& core) {
    QStringList lines;
    for (int i = 0; i < core.Log().LineCount(); ++i) lines << core.Log().LineAt(i).description;
    return lines;
}

// A core whose settings live in a temporary folder and whose device libraries do not exist.
struct CoreFixture {
    QTemporaryDir folder;
    RecordingView view;
    int endCalls = 0;
    JournalWriter writeJournal;  // empty: the real atomic write
    std::unique_ptr<UpdaterCore> core;

    QString JournalFolder() const { return folder.filePath(QStringLiteral("backups")); }

    QString SettingsFile() const {
        return folder.filePath(QStringLiteral("Q8FirmwareUpdater.ini"));
    }

    QString RecordsFile() const { return folder.filePath(QStringLiteral("state/records.jsonl")); }

    UpdaterEnvironment Environment() {
        UpdaterEnvironment environment;
        environment.settingsFile = SettingsFile();
        environment.programFolder = folder.path();
        environment.libraries.folders << folder.filePath(QStringLiteral("no-libraries"));
        environment.libraries.userFile = QStringLiteral("libQ8User-absent.so");
        environment.libraries.factoryFile = QStringLiteral("libQ8Factory-absent.so");
        environment.endProgram = [this] { ++endCalls; };
        environment.journalFolder = JournalFolder();
        environment.writeJournal = writeJournal;
        environment.recordsFile = RecordsFile();
        return environment;
    }

    UpdaterCore& Create() { return Create(Environment()); }
    UpdaterCore& Create(UpdaterEnvironment environment) {
        core = std::make_unique<UpdaterCore>(std::move(environment), view);
        return *core;
    }

    void WriteSettings(const QByteArray& content) const {
        QFile file(SettingsFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
};

}  // namespace test
}  // namespace q8
