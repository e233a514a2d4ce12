// q8ctl backup, restore, update and resume as a script runs them: q8ctl a process of its own
// against a simulated device on a pty, judged by its exit code, its output and the device's own
// state afterwards.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "update/device_backup.h"
#include "update_test_support.h"

using namespace q8;
using namespace q8::test;

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// 115200 baud, Standard protocol, no parity, address 17: the quickest link an update allows.
const QStringList kLink{"--port", "1",        "--protocol", "standard",  "--baud",
                        "115200", "--parity", "none",       "--address", "17"};

q8sim::DeviceConfig QuickDevice() {
    q8sim::DeviceConfig device = CalibratedDevice(17, 0, 0, 0);
    // A device at 127 after its update answers the any-device roll call within its window.
    device.multiDropDelayMs = 2;
    return device;
}

std::size_t ImagePackets(const q8test::SimLine& line) {
    const auto frames = const_cast<q8test::SimLine&>(line)->receivedFrames();
    return static_cast<std::size_t>(std::count_if(
        frames.begin(), frames.end(),
        [](const q8sim::ReceivedFrame& f) { return f.bytes.size() == 8 && f.bytes[2] == 0xB0; }));
}

std::vector<QJsonObject> JsonLines(const QString& out) {
    std::vector<QJsonObject> events;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) return {};
        events.push_back(document.object());
    }
    return events;
}

// The requests of an update as the device took them, from the first table read on, without the
// angle reads (the window's refresh ticks read the live angles between the steps).
QStringList UpdateRequests(const q8test::SimLine& line) {
    constexpr std::uint8_t kGetAllAngles = 0x80;
    constexpr std::uint8_t kGetTable = 0xA1;
    QStringList requests;
    bool begun = false;
    for (const q8sim::TakenRequest& r : const_cast<q8test::SimLine&>(line)->takenRequests()) {
        begun = begun || r.command == kGetTable;
        if (!begun || r.command == kGetAllAngles) continue;
        requests << QStringLiteral("%1 0x%2 %3")
                        .arg(r.address)
                        .arg(r.command, 2, 16, QLatin1Char('0'))
                        .arg(r.isWrite ? QStringLiteral("write") : QStringLiteral("read"));
    }
    return requests;
}

class Q8ctlUpdateTest : public QObject {
    Q_OBJECT

    QTemporaryDir home_;

    QString JournalFolder() const {
        return home_.path() + QStringLiteral("/data/Q8FirmwareUpdater/backups");
    }

    void Prepare(QProcess& process, const q8test::SimLine& line) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("Q8_PORT_DIR"), QString::fromStdString(line.portDir()));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.path() + "/config");
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home_.path() + "/data");
        // No links remembered by other runs.
        environment.insert(QStringLiteral("XDG_STATE_HOME"), home_.path() + "/state");
        process.setProcessEnvironment(environment);
    }

    void Start(QProcess& process, const q8test::SimLine& line, const QStringList& arguments) {
        Prepare(process, line);
        process.start(qEnvironmentVariable("Q8_BIN_DIR") + QStringLiteral("/q8ctl"), arguments);
        process.closeWriteChannel();
        QVERIFY(process.waitForStarted());
    }

    static Run Finish(QProcess& process) {
        if (!process.waitForFinished(180000)) {
            process.kill();
            process.waitForFinished();
        }
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromLocal8Bit(process.readAllStandardOutput()),
                QString::fromLocal8Bit(process.readAllStandardError())};
    }

    Run Q8ctl(const q8test::SimLine& line, const QStringList& arguments) {
        QProcess process;
        Start(process, line, arguments);
        return Finish(process);
    }

    // Reads standard output until a JSON line names the step; false when none did.
    static bool WaitForStep(QProcess& process, const char* step, QByteArray& out) {
        const QByteArray marker = QByteArray("\"step\":\"") + step + '"';
        QElapsedTimer waited;
        waited.start();
        while (!out.contains(marker) && waited.elapsed() < 60000 &&
               process.state() == QProcess::Running) {
            process.waitForReadyRead(5);
            out += process.readAllStandardOutput();
        }
        return out.contains(marker);
    }

    // Kills q8ctl in the middle of its transfer, however quick the transfer is: the line stops
    // listening after 1000 image packets (set before the start) and, once q8ctl is dead, drops
    // what it had written meanwhile.
    static bool KillDuringTransfer(q8test::SimLine& line, QProcess& process) {
        if (!line->waitUntilHeld(std::chrono::seconds(60)) ||
            process.state() != QProcess::Running) {
            return false;
        }
        ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
        const bool ended = process.waitForFinished(10000);
        line->release(true);
        return ended && ImagePackets(line) > 0 && ImagePackets(line) < 8192;
    }

    void RemoveJournals() { QDir(JournalFolder()).removeRecursively(); }

    // An unfinished journal of the device, as an update cut off after its backup leaves it.
    QString WriteUnfinishedJournal(const q8sim::DeviceConfig& device) {
        UpdateJournal journal;
        journal.created = QDateTime::currentDateTime();
        journal.record.identity.deviceType = device.deviceType;
        journal.record.identity.serialNumber = static_cast<std::int32_t>(device.serialNumber);
        journal.record.link.address = device.address;
        journal.record.link.baudRate = BaudRateOfCode(device.baudCode).value();
        journal.record.configuration.angleOutputRange = device.outputRange;
        journal.record.configuration.damping = static_cast<std::int16_t>(device.damping);
        journal.record.complete = true;
        journal.image = QStringLiteral("DEFAULT");
        QDir().mkpath(JournalFolder());
        QFile file(JournalFolder() + '/' +
                   JournalFileName(journal.record.identity.serialNumber, journal.created));
        if (!file.open(QIODevice::WriteOnly)) return {};
        file.write(JournalText(journal));
        return file.fileName();
    }

    // Sends the signals one by one while q8ctl is held (SIGSTOP) inside the erase window, each
    // after the update said it goes on; returns the run. A signal that ends the update ends the
    // sending.
    Run SignalsInTheEraseWindow(const q8test::SimLine& line, std::initializer_list<int> numbers) {
        QProcess update;
        Start(update, line, QStringList{"update", "--json"} + kLink);
        QByteArray out;
        if (!WaitForStep(update, "erase", out)) return {};
        const auto pid = static_cast<pid_t>(update.processId());
        ::kill(pid, SIGSTOP);
        bool inWindow = true;
        QByteArray err;
        bool first = true;
        for (const int number : numbers) {
            inWindow = inWindow && ImagePackets(line) < 8192;
            ::kill(pid, number);
            ::kill(pid, SIGCONT);
            // The first is answered with "not stopping now"; a later one ends the update or
            // changes nothing that shows.
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < (first ? 30000 : 1000) &&
                   !(first && err.contains("not stopping now")) &&
                   update.state() == QProcess::Running) {
                update.waitForReadyRead(2);
                err += update.readAllStandardError();
                out += update.readAllStandardOutput();
            }
            first = false;
            if (update.state() != QProcess::Running) break;
            ::kill(pid, SIGSTOP);
        }
        ::kill(pid, SIGCONT);
        Run run = Finish(update);
        run.out.prepend(QString::fromUtf8(out));
        run.err.prepend(QString::fromUtf8(err));
        if (!inWindow) run.exitCode = -2;  // the image was whole before the first signal
        return run;
    }

  private slots:
    void init() { RemoveJournals(); }

    void backupAndRestoreRoundTrip() {
        const q8sim::DeviceConfig before = QuickDevice();
        q8test::SimLine line(before);
        const QString file = home_.path() + QStringLiteral("/backups/device.json");

        const Run backup = Q8ctl(line, QStringList{"backup", "--out", file} + kLink);
        QVERIFY2(backup.exitCode == 0, qPrintable(backup.err));
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QString error;
        const auto parsed = ParseBackup(saved.readAll(), error);
        QVERIFY2(parsed, qPrintable(error));
        QCOMPARE(parsed->record.identity.serialNumber, 4711);
        QCOMPARE(parsed->record.identity.deviceType, 4);
        QCOMPARE(parsed->record.configuration.damping, 250);
        QCOMPARE(parsed->record.configuration.directions, before.directions);
        QCOMPARE(Code(parsed->record.link.framing), before.protocol);
        QCOMPARE(parsed->record.identity.version, QStringLiteral("1.10"));
        QVERIFY(SameTables(parsed->record.tables, before));

        // The device loses its tables and configuration; the restore gives them back.
        q8sim::DeviceConfig changed = line->device(0);
        for (auto& table : changed.factory.calibrationTables) table.fill(5);
        changed.damping = 10;
        changed.outputRange = 0;
        line->setDevice(0, changed);
        const Run restore = Q8ctl(line, QStringList{"restore", file} + kLink);
        QVERIFY2(restore.exitCode == 0, qPrintable(restore.err + restore.out));
        QVERIFY(restore.err.contains("Verified configuration and 9 calibration tables."));
        const q8sim::DeviceConfig after = line->device(0);
        QCOMPARE(after.factory.calibrationTables, before.factory.calibrationTables);
        QCOMPARE(after.damping, 250);
        QCOMPARE(after.outputRange, 2);
        QCOMPARE(after.serialNumber, 4711U);
        QCOMPARE(after.address, 17);
        QCOMPARE(after.baudCode, 0);

        // A device that drops one table write: the read-back finds it.
        line->injectFault(0, {q8sim::FaultKind::DroppedWrite, 0xA2, 0, {}, 1});
        changed = line->device(0);
        changed.factory.calibrationTables[0].fill(9);  // the first table written
        line->setDevice(0, changed);
        const Run dropped = Q8ctl(line, QStringList{"restore", file} + kLink);
        QCOMPARE(dropped.exitCode, 6);
        QVERIFY2(dropped.out.contains("mismatch") && dropped.out.contains("calibration table"),
                 qPrintable(dropped.out));
        line->clearFaults();
    }

    // A Modbus device above address 100 (where the window's list ends), odd parity: backed up,
    // restored and updated at its own address, in JSON, every value the device's own, and left
    // at its own link settings.
    void backupRestoreAndUpdateAboveAddress100() {
        const struct {
            int address;
            bool update;  // one update case is enough: the address is what is tested
        } cases[] = {{200, true}, {247, false}};
        for (const auto& c : cases) {
            RemoveJournals();
            q8sim::DeviceConfig before = CalibratedDevice(static_cast<std::uint8_t>(c.address), 1,
                                                          0, 1);  // Modbus, 115200, odd
            before.multiDropDelayMs = 2;
            q8test::SimLine line(before);
            const QStringList link{
                "--port", "1",        "--protocol", "modbus",    "--baud",
                "115200", "--parity", "odd",        "--address", QString::number(c.address)};
            const QString file = home_.path() + QStringLiteral("/backups/high.json");
            const auto linkKept = [&](const char* after) {
                const q8sim::DeviceConfig now = line->device(0);
                QVERIFY2(now.address == c.address && now.protocol == 1 && now.baudCode == 0 &&
                             now.parity == 1,
                         after);
            };

            const Run backup = Q8ctl(line, QStringList{"backup", "--json", "--out", file} + link);
            QVERIFY2(backup.exitCode == 0, qPrintable(backup.err));
            std::vector<QJsonObject> events = JsonLines(backup.out);
            QVERIFY2(!events.empty(), qPrintable(backup.out));
            const QJsonObject saved = events.back();
            QCOMPARE(saved.value("event").toString(), QStringLiteral("result"));
            QCOMPARE(saved.value("exit_code").toInt(), 0);
            QCOMPARE(saved.value("serial").toInt(), 4711);
            QCOMPARE(saved.value("file").toString(), file);
            QCOMPARE(saved.value("text").toString(),
                     QStringLiteral("saved serial number 4711 to ") + file);
            linkKept("after the backup");
            QFile savedFile(file);
            QVERIFY(savedFile.open(QIODevice::ReadOnly));
            QString error;
            const auto parsed = ParseBackup(savedFile.readAll(), error);
            QVERIFY2(parsed, qPrintable(error));
            QCOMPARE(parsed->record.link.address, c.address);
            QCOMPARE(parsed->record.link.parity, Parity::Odd);
            QCOMPARE(parsed->record.link.framing, Framing::Modbus);
            QCOMPARE(parsed->record.configuration.damping, 250);
            QVERIFY(SameTables(parsed->record.tables, before));

            q8sim::DeviceConfig changed = line->device(0);
            for (auto& table : changed.factory.calibrationTables) table.fill(5);
            changed.damping = 10;
            changed.directions = {0, 1, 0};
            line->setDevice(0, changed);
            const Run restore = Q8ctl(line, QStringList{"restore", file, "--json"} + link);
            QVERIFY2(restore.exitCode == 0, qPrintable(restore.err + restore.out));
            events = JsonLines(restore.out);
            QVERIFY2(!events.empty(), qPrintable(restore.out));
            QStringList steps;
            for (const QJsonObject& event : events) {
                if (event.value("event") == QStringLiteral("step"))
                    steps << event.value("step").toString();
            }
            QVERIFY2(steps.contains("restore") && steps.contains("verify"),
                     qPrintable(steps.join(',')));
            QCOMPARE(events.back().value("exit_code").toInt(), 0);
            QCOMPARE(events.back().value("serial").toInt(), 4711);
            QCOMPARE(events.back().value("file").toString(), file);
            QCOMPARE(events.back().value("text").toString(),
                     QStringLiteral("Verified configuration and 9 calibration tables."));
            q8sim::DeviceConfig after = line->device(0);
            QCOMPARE(after.factory.calibrationTables, before.factory.calibrationTables);
            QCOMPARE(after.damping, 250);
            QCOMPARE(after.directions, before.directions);
            linkKept("after the restore");

            if (!c.update) continue;
            const Run update = Q8ctl(line, QStringList{"-q", "update"} + link);
            QVERIFY2(update.exitCode == 0, qPrintable(update.err + update.out));
            after = line->device(0);
            QCOMPARE(after.version, std::string("  1.12"));
            QCOMPARE(after.serialNumber, 4711U);
            QCOMPARE(after.factory.calibrationTables, before.factory.calibrationTables);
            QCOMPARE(after.offsets, before.offsets);
            QCOMPARE(after.outputRange, before.outputRange);
            linkKept("after the update");
            const Run info = Q8ctl(line, QStringList{"-q", "info"} + link);
            QVERIFY2(info.out.contains(QStringLiteral("address: %1\n").arg(c.address)) &&
                         info.out.contains("version: 1.12\n"),
                     qPrintable(info.out));
        }
    }

    // An update of a Modbus device at 200 killed once the flash erase began leaves it in the
    // Standard protocol at 200, which answers the any-device roll call after slot 127: resume
    // with the update's own options finds it there and restores it.
    void resumeAboveAddress100AfterAKill() {
        const q8sim::DeviceConfig before = CalibratedDevice(200, 1, 0, 1);  // Modbus, 115200, odd
        q8test::SimLine line(before);
        const QStringList link{"--port", "1",        "--protocol", "modbus",    "--baud",
                               "115200", "--parity", "odd",        "--address", "200"};
        QProcess update;
        Start(update, line, QStringList{"update", "--json"} + link);
        QByteArray out;
        QVERIFY2(WaitForStep(update, "erase", out), out.constData());
        ::kill(static_cast<pid_t>(update.processId()), SIGKILL);
        QVERIFY(update.waitForFinished(10000));
        QCOMPARE(line->device(0).protocol, 0);
        QCOMPARE(line->device(0).address, 200);
        // The device still answers the killed program's last request (the erase takes it
        // 150 ms): a resume started within that time can take the answer for one of its own
        // and find nothing. A person's next command comes later.
        QTest::qWait(500);

        const Run resume = Q8ctl(line, QStringList{"-q", "resume"} + link);
        QVERIFY2(resume.exitCode == 0, qPrintable(resume.err + resume.out));
        const q8sim::DeviceConfig after = line->device(0);
        QCOMPARE(after.version, std::string("  1.12"));
        QCOMPARE(after.factory.calibrationTables, before.factory.calibrationTables);
        QCOMPARE(after.address, 200);
        QCOMPARE(after.protocol, 1);
        QCOMPARE(after.parity, 1);
        QCOMPARE(after.baudCode, 0);
        QVERIFY(UnfinishedJournals(JournalFolder()).empty());
    }

    // One table reply sent two or three times (q8sim --fault kind=repeat,copies=N,command=0xA1,
    // times=1): a table reply names no table, so its copies answer the requests after it. The
    // update ends with the device holding every table and value it had, and its "Verified"
    // stands over the record the device held before.
    void repeatedTableReplyIsNotWrittenBack() {
        for (const int copies : {2, 3}) {
            RemoveJournals();
            const q8sim::DeviceConfig before = QuickDevice();
            q8test::SimLine line(before);
            q8sim::Fault repeat{q8sim::FaultKind::RepeatedReply, 0xA1};
            repeat.copies = copies;
            repeat.times = 1;
            line->injectFault(0, repeat);
            const Run update = Q8ctl(line, QStringList{"update", "--json"} + kLink);
            const QString what = QStringLiteral("copies=%1: %2").arg(copies).arg(update.err);
            QVERIFY2(update.exitCode == 0, qPrintable(what));
            QVERIFY2(update.out.contains("Verified configuration and 9 calibration tables."),
                     qPrintable(update.out));
            const q8sim::DeviceConfig after = line->device(0);
            QCOMPARE(after.version, std::string("  1.12"));
            QVERIFY2(after.factory.calibrationTables == before.factory.calibrationTables,
                     qPrintable(what));
            QCOMPARE(after.serialNumber, before.serialNumber);
            QCOMPARE(after.address, before.address);
            QCOMPARE(after.damping, before.damping);
            QCOMPARE(after.outputRange, before.outputRange);
            QCOMPARE(after.directions, before.directions);
            for (std::size_t axis = 0; axis < 3; ++axis) {
                QVERIFY(std::abs(after.offsets[axis] - before.offsets[axis]) < 0.0015);
            }
            const auto journals = JournalsIn(JournalFolder());
            QCOMPARE(journals.size(), std::size_t{1});
            QCOMPARE(journals.front().journal.stage, UpdateJournal::Stage::Finished);
            QVERIFY(SameTables(journals.front().journal.record.tables, before));
        }
    }

    // A device whose tables answer differently at every read (changed here while the line holds
    // the host after each nine table reads): update and backup stop before anything is erased
    // or saved, with exit 5 and the device's link put back, its journal closed.
    void readsThatNeverAgreeStopBeforeTheErase() {
        const QStringList link{"--port", "1",        "--protocol", "modbus",    "--baud",
                               "115200", "--parity", "odd",        "--address", "17"};
        const QString file = home_.path() + QStringLiteral("/backups/never.json");
        const QStringList commands[] = {{"update"}, {"backup", "--out", file}};
        for (const QStringList& command : commands) {
            RemoveJournals();
            q8sim::DeviceConfig before = CalibratedDevice(17, 1, 0, 1);  // Modbus, 115200, odd
            before.multiDropDelayMs = 2;
            q8test::SimLine line(before);
            line->holdAfter(0xA1, 9);
            QProcess process;
            Start(process, line, command + link);
            QElapsedTimer guard;
            guard.start();
            int reads = 0;
            while (!process.waitForFinished(5) && guard.elapsed() < 120000) {
                if (!line->waitUntilHeld(std::chrono::milliseconds(0))) continue;
                ++reads;
                q8sim::DeviceConfig moved = line->device(0);
                for (auto& table : moved.factory.calibrationTables) ++table[0];
                line->setDevice(0, moved);
                line->release(false);
                line->holdAfter(0xA1, 9);
            }
            const Run run = Finish(process);
            const QString what = command.first() + QStringLiteral(": ") + run.err;
            QVERIFY2(run.exitCode == 5, qPrintable(what));
            QVERIFY2(run.err.contains("q8ctl: no two reads of the device's configuration and "
                                      "calibration tables agreed; nothing was"),
                     qPrintable(what));
            QVERIFY2(reads >= 2, qPrintable(what));
            const q8sim::DeviceConfig after = line->device(0);
            QCOMPARE(after.version, before.version);
            QVERIFY(!after.firmware.flashCommandsEnabled && !after.firmware.erased);
            const std::vector<q8sim::TakenRequest> taken = line->takenRequests();
            QVERIFY(std::none_of(taken.begin(), taken.end(), [](const q8sim::TakenRequest& r) {
                return r.command == 0xAE || r.command == 0xAF;  // enable, erase
            }));
            QVERIFY2(after.protocol == 1 && after.parity == 1 && after.baudCode == 0 &&
                         after.address == 17,
                     qPrintable(what));
            QCOMPARE(after.damping, before.damping);
            QCOMPARE(after.serialNumber, before.serialNumber);
            QVERIFY(UnfinishedJournals(JournalFolder()).empty());
            QVERIFY(!QFile::exists(file));
        }
    }

    // A backup journals the device's link before it changes it: one that ends puts the link
    // back and closes the journal; one killed after the change leaves the device in the
    // Standard protocol and a journal that resume finishes by putting the link back.
    void killedBackupIsPutBackByResume() {
        q8sim::DeviceConfig before = CalibratedDevice(17, 1, 0, 1);  // Modbus, 115200, odd
        before.multiDropDelayMs = 2;
        q8test::SimLine line(before);
        const QStringList link{"--port", "1",        "--protocol", "modbus",    "--baud",
                               "115200", "--parity", "odd",        "--address", "17"};
        const QString file = home_.path() + QStringLiteral("/backups/killed.json");
        const auto linkIsBack = [&](const char* after) {
            const q8sim::DeviceConfig now = line->device(0);
            QVERIFY2(now.protocol == 1 && now.parity == 1 && now.baudCode == 0 && now.address == 17,
                     after);
        };

        const Run whole = Q8ctl(line, QStringList{"-q", "backup", "--out", file} + link);
        QVERIFY2(whole.exitCode == 0, qPrintable(whole.err));
        linkIsBack("after a backup");
        QVERIFY(UnfinishedJournals(JournalFolder()).empty());
        auto journals = JournalsIn(JournalFolder());
        QCOMPARE(journals.size(), std::size_t{1});
        QCOMPARE(journals.front().journal.stage, UpdateJournal::Stage::Abandoned);
        QVERIFY(QFile::remove(file));
        RemoveJournals();

        QProcess backup;
        Start(backup, line, QStringList{"backup", "--json", "--out", file} + link);
        QByteArray out;
        QVERIFY2(WaitForStep(backup, "backup", out), out.constData());
        ::kill(static_cast<pid_t>(backup.processId()), SIGKILL);
        QVERIFY(backup.waitForFinished(10000));
        QCOMPARE(line->device(0).protocol, 0);
        QCOMPARE(line->device(0).parity, 0);
        QVERIFY(!QFile::exists(file));
        const auto unfinished = UnfinishedJournals(JournalFolder());
        QCOMPARE(unfinished.size(), std::size_t{1});
        QCOMPARE(unfinished.front().journal.stage, UpdateJournal::Stage::LinkChanged);
        QCOMPARE(unfinished.front().journal.record.link.framing, Framing::Modbus);
        QCOMPARE(unfinished.front().journal.record.link.parity, Parity::Odd);
        // The killed program's last request may still be answered: a person's next command
        // comes later.
        QTest::qWait(500);
        // A new backup, which finds the device at the link it was left at, waits for the resume.
        const Run refused = Q8ctl(line, QStringList{"-q", "backup", "--out", file} + kLink);
        QCOMPARE(refused.exitCode, 7);
        QVERIFY2(refused.err.contains("Run 'q8ctl resume " + unfinished.front().path + "' first"),
                 qPrintable(refused.err));
        QVERIFY(!QFile::exists(file));

        const Run resume = Q8ctl(line, QStringList{"-q", "resume"} + link);
        QVERIFY2(resume.exitCode == 0, qPrintable(resume.err + resume.out));
        linkIsBack("after the resume");
        QVERIFY(UnfinishedJournals(JournalFolder()).empty());
        const q8sim::DeviceConfig after = line->device(0);
        QCOMPARE(after.version, before.version);  // nothing but the link was touched
        QCOMPARE(after.damping, before.damping);
        QCOMPARE(after.factory.calibrationTables, before.factory.calibrationTables);
    }

    // A port another program holds: update, resume, backup and restore say why, held by whom,
    // also with -q, and the result line carries it.
    void quietKeepsWhyThePortCannotBeUsed() {
        q8test::SimLine line(QuickDevice());
        const QString file = home_.path() + QStringLiteral("/backups/busy.json");
        QCOMPARE(Q8ctl(line, QStringList{"-q", "backup", "--out", file} + kLink).exitCode, 0);
        const QString journal = WriteUnfinishedJournal(line->device(0));
        const int fd = ::open(line.portPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        const QString heldBy = QStringLiteral("held by %1 (").arg(::getpid());
        const QStringList commands[] = {
            {"-q", "update"},
            {"-q", "resume", journal},
            {"-q", "backup", "--out", home_.path() + "/backups/other.json"},
            {"-q", "restore", file},
            {"-q", "update", "--json"},
        };
        std::vector<Run> runs;
        for (const QStringList& command : commands) runs.push_back(Q8ctl(line, command + kLink));
        ::close(fd);
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const Run& run = runs[i];
            const QString what = commands[i].join(' ') + QStringLiteral(": ") + run.err;
            QVERIFY2(run.exitCode == 5, qPrintable(what));
            QVERIFY2(run.err.contains("COM1: busy: ") && run.err.contains(heldBy),
                     qPrintable(what));
            QVERIFY2(!run.err.contains("Testing address"), qPrintable(what));  // -q: no log
            QVERIFY2(run.out.contains(heldBy), qPrintable(run.out));           // the result too
        }
        QCOMPARE(line->device(0).version, std::string("  1.10"));
        QCOMPARE(ImagePackets(line), std::size_t{0});
    }

    void unusableFilesAreFileErrors() {
        q8test::SimLine line(QuickDevice());
        const QString folder = home_.path() + QStringLiteral("/bad");
        QVERIFY(QDir().mkpath(folder));
        const auto write = [&](const char* name, const QByteArray& content) {
            QFile file(folder + '/' + name);
            if (file.open(QIODevice::WriteOnly)) file.write(content);
            return file.fileName();
        };
        const QString good = folder + "/good.json";
        QCOMPARE(Q8ctl(line, QStringList{"-q", "backup", "--out", good} + kLink).exitCode, 0);
        QFile goodFile(good);
        QVERIFY(goodFile.open(QIODevice::ReadOnly));
        const QByteArray goodText = goodFile.readAll();
        QByteArray otherSerial = goodText;
        otherSerial.replace("\"serialNumber\": 4711", "\"serialNumber\": 4712");
        QByteArray wideEntry = goodText;
        wideEntry.replace("1000,", "40000,");
        QByteArray journalKind = goodText;
        journalKind.replace("q8-device-backup", "q8-journal");
        QByteArray noParity = goodText;
        noParity.replace("\"parity\":", "\"parityCode\":");
        // A pipe with no writer held a blocking open for ever; an endless device filled memory.
        const QString pipe = folder + "/pipe.json";
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

        const struct {
            QStringList command;
            QString file;
            const char* says;
            int exitCode = 7;
        } cases[] = {
            {{"restore"}, folder + "/missing.json", "cannot read"},
            {{"restore"}, write("cut.json", goodText.left(goodText.size() / 2)), "not JSON"},
            {{"restore"}, write("kind.json", journalKind), "not a device backup"},
            {{"restore"}, write("wide.json", wideEntry), "not a 16-bit number"},
            {{"restore"}, write("other.json", otherSerial), "serial number 4712"},
            // An image of another size is no image: refused, not a file error.
            {{"update", "--image"},
             write("short.bin", QByteArray(100, 'x')),
             "is 100 bytes long",
             8},
            {{"update", "--image"}, folder + "/none.bin", "does not exist"},
            {{"update", "--image"},
             write("long.bin", QByteArray(32769, 'x')),
             "is 32769 bytes long",
             8},
            {{"update", "--image"}, pipe, "not a plain file"},
            {{"restore"}, pipe, "is a pipe (FIFO), not a plain file"},
            {{"restore"}, "/dev/zero", "is a device, not a plain file"},
            {{"restore"}, write("noparity.json", noParity), "savedLink.parity is missing"},
            {{"resume"}, pipe, "is a pipe (FIFO), not a plain file"},
            {{"resume"}, good, "not a usable update journal"},
        };
        for (const auto& c : cases) {
            const Run run = Q8ctl(line, c.command + QStringList{c.file} + kLink);
            QCOMPARE(run.exitCode, c.exitCode);
            QVERIFY2(run.err.contains(c.file) && run.err.contains(QLatin1String(c.says)),
                     qPrintable(run.err));
        }
        // Nothing was written, nothing erased.
        QCOMPARE(line->device(0).serialNumber, 4711U);
        QCOMPARE(line->device(0).version, std::string("  1.10"));
        QCOMPARE(ImagePackets(line), std::size_t{0});
    }

    // The update in JSON: every line an event, steps in order, the device updated and holding
    // its own tables, and a result line last.
    void updateJsonVerifiesTheRestore() {
        const q8sim::DeviceConfig before = QuickDevice();
        q8test::SimLine line(before);
        const Run run = Q8ctl(line, QStringList{"update", "--json"} + kLink);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const std::vector<QJsonObject> events = JsonLines(run.out);
        QVERIFY2(!events.empty(), qPrintable(run.out));
        QStringList steps;
        double lastPercent = -1;
        int logs = 0;
        for (const QJsonObject& event : events) {
            const QString kind = event.value("event").toString();
            if (kind == "step") steps << event.value("step").toString();
            if (kind == "progress") {
                QVERIFY(event.value("percent").toDouble() >= lastPercent);
                lastPercent = event.value("percent").toDouble();
                QCOMPARE(event.value("total").toInt(), 32768);
            }
            if (kind == "log") {
                ++logs;
                QVERIFY2(QDateTime::fromString(event.value("time").toString(), Qt::ISODateWithMs)
                             .isValid(),
                         qPrintable(event.value("time").toString()));
            }
        }
        QCOMPARE(steps, (QStringList{"backup", "enable", "erase", "download", "reset", "reconnect",
                                     "restore", "reload", "verify", "comm"}));
        QCOMPARE(lastPercent, 100.0);
        QVERIFY(logs > 20);
        const QJsonObject result = events.back();
        QCOMPARE(result.value("event").toString(), QStringLiteral("result"));
        QCOMPARE(result.value("exit_code").toInt(), 0);
        QCOMPARE(result.value("result").toString(), QStringLiteral("done"));
        QCOMPARE(result.value("port").toString(), QStringLiteral("1"));
        QCOMPARE(result.value("serial").toInt(), 4711);
        QCOMPARE(result.value("old_version").toString(), QStringLiteral("1.10"));
        QCOMPARE(result.value("new_version").toString(), QStringLiteral("1.12"));
        QVERIFY(QFileInfo::exists(result.value("journal").toString()));
        QVERIFY(result.value("seconds").toDouble() > 0);
        // The log still goes to standard error.
        QVERIFY(run.err.contains("Verified configuration and 9 calibration tables."));

        const q8sim::DeviceConfig after = line->device(0);
        QCOMPARE(after.version, std::string("  1.12"));
        QCOMPARE(after.factory.calibrationTables, before.factory.calibrationTables);
        QCOMPARE(after.address, 17);
        QCOMPARE(after.serialNumber, 4711U);
        QCOMPARE(after.baudCode, 0);
        QVERIFY(UnfinishedJournals(JournalFolder()).empty());
    }

    // A table write the device acknowledges and drops: once, the read-back finds it and the
    // second pass writes it (done); every time, the update ends with the differences (6), claims
    // no success and keeps the journal, which a resume on a calm line then finishes.
    void droppedTableWritesAreWrittenAgain() {
        const q8sim::DeviceConfig before = QuickDevice();
        q8test::SimLine line(before);
        line->injectFault(0, {q8sim::FaultKind::DroppedWrite, 0xA2, 0, {}, 1});
        const Run once = Q8ctl(line, QStringList{"update"} + kLink);
        QVERIFY2(once.exitCode == 0, qPrintable(once.err));
        QVERIFY(once.err.contains("Writing the configuration and calibration tables again."));
        QVERIFY(UnfinishedJournals(JournalFolder()).empty());

        line->injectFault(0, {q8sim::FaultKind::DroppedWrite, 0xA2, 0, {}, -1});
        // The device runs 1.12 now: flashed again only when asked to.
        const Run always = Q8ctl(line, QStringList{"update", "--force"} + kLink);
        QCOMPARE(always.exitCode, 6);
        QVERIFY2(always.out.startsWith("1: mismatch: Verification found differences: calibration "
                                       "table (0,0)"),
                 qPrintable(always.out));
        QVERIFY(!always.err.contains("Update completed successfully."));
        QCOMPARE(UnfinishedJournals(JournalFolder()).size(), std::size_t{1});

        line->clearFaults();
        const Run resume = Q8ctl(line, QStringList{"resume"} + kLink);
        QVERIFY2(resume.exitCode == 0, qPrintable(resume.err));
        const q8sim::DeviceConfig after = line->device(0);
        QCOMPARE(after.factory.calibrationTables, before.factory.calibrationTables);
        QCOMPARE(after.serialNumber, 4711U);
        QCOMPARE(after.address, before.address);
        QCOMPARE(after.baudCode, before.baudCode);
        QCOMPARE(after.damping, before.damping);
        QVERIFY(UnfinishedJournals(JournalFolder()).empty());
    }

    // A device that lost its serial number (fresh, at 127) could belong to either of two cut-off
    // updates: resume refuses to guess and asks for the journal; named, that one is restored.
    void resumeOfAFreshDeviceWithTwoJournalsAsksForOne() {
        const q8sim::DeviceConfig before = QuickDevice();
        q8sim::DeviceConfig fresh = before;
        fresh.address = 127;
        fresh.serialNumber = 1;
        fresh.version = "  1.12";
        fresh.damping = 10;
        for (auto& table : fresh.factory.calibrationTables) table.fill(0);
        q8test::SimLine line(fresh);
        QVERIFY(QDir().mkpath(JournalFolder()));
        QStringList paths;
        for (const std::int32_t serial : {4711, 4712}) {
            UpdateJournal journal;
            journal.created = QDateTime(QDate(2026, 12, 1), QTime(10, 0, serial % 10));
            DeviceRecord& r = journal.record;
            r.identity = {serial, 4, {}, {}, 0};
            r.link = {17, Framing::Standard, BaudRate::B115200, Parity::None};
            r.configuration = {2, {1.5, -2.25, 0.125}, 250, {1, 0, 1}};
            for (std::size_t t = 0; t < r.tables.size(); ++t) {
                for (std::size_t i = 0; i < r.tables[t].size(); ++i) {
                    r.tables[t][i] = before.factory.calibrationTables[t][i];
                }
            }
            journal.image = QStringLiteral("DEFAULT");
            paths << JournalFolder() + '/' + JournalFileName(serial, journal.created);
            QVERIFY(WriteFileAtomically(paths.last(), JournalText(journal), FileKind::Journal)
                        .isEmpty());
        }
        const Run refused = Q8ctl(line, QStringList{"resume"} + kLink);
        QCOMPARE(refused.exitCode, 7);
        QVERIFY2(refused.err.contains("name the one to resume") && refused.err.contains(paths[0]) &&
                     refused.err.contains(paths[1]),
                 qPrintable(refused.err));
        QCOMPARE(line->device(0).serialNumber, 1U);

        const Run named = Q8ctl(line, QStringList{"resume", paths[0]} + kLink);
        QVERIFY2(named.exitCode == 0, qPrintable(named.err));
        const q8sim::DeviceConfig after = line->device(0);
        QCOMPARE(after.serialNumber, 4711U);
        QCOMPARE(after.address, 17);
        QCOMPARE(after.damping, 250);
        QCOMPARE(after.factory.calibrationTables, before.factory.calibrationTables);
        QCOMPARE(UnfinishedJournals(JournalFolder()).size(), std::size_t{1});
    }

    // A device that stays silent after its restart: the update gives up after --restart-wait
    // (the default is a minute), says why, and keeps the journal for a resume.
    void restartWaitBoundsTheLookForARestartedDevice() {
        q8sim::DeviceConfig device = QuickDevice();
        device.firmwareFaults.silentAfterReset = true;
        q8test::SimLine line(device);
        QElapsedTimer took;
        took.start();
        const Run update = Q8ctl(line, QStringList{"update", "--restart-wait", "3"} + kLink);
        QVERIFY2(took.elapsed() < 45000, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(update.exitCode, 5);
        QVERIFY2(update.err.contains("q8ctl: the device did not answer after its restart"),
                 qPrintable(update.err));
        const auto unfinished = UnfinishedJournals(JournalFolder());
        QCOMPARE(unfinished.size(), std::size_t{1});
        QVERIFY(SameTables(unfinished.front().journal.record.tables, device));
    }

    // Killed in the middle of the transfer: resume writes the firmware again and restores.
    void resumeAfterAKilledUpdate() {
        const q8sim::DeviceConfig before = QuickDevice();
        q8test::SimLine line(before);
        QProcess update;
        line->holdAfter(0xB0, 1000);
        Start(update, line, QStringList{"update", "--json"} + kLink);
        QVERIFY(KillDuringTransfer(line, update));
        QVERIFY(line->device(0).firmware.erased &&
                line->device(0).firmware.received.size() < 32768);
        QCOMPARE(UnfinishedJournals(JournalFolder()).size(), std::size_t{1});

        // A new update refuses while the journal waits.
        const Run refused = Q8ctl(line, QStringList{"update"} + kLink);
        QCOMPARE(refused.exitCode, 7);
        QVERIFY2(refused.err.contains("q8ctl resume"), qPrintable(refused.err));

        const Run resume = Q8ctl(line, QStringList{"resume"} + kLink);
        QVERIFY2(resume.exitCode == 0, qPrintable(resume.err));
        QVERIFY(resume.err.contains("its firmware is written again"));
        const q8sim::DeviceConfig after = line->device(0);
        QCOMPARE(after.version, std::string("  1.12"));
        QCOMPARE(after.factory.calibrationTables, before.factory.calibrationTables);
        QCOMPARE(after.address, 17);
        QCOMPARE(after.serialNumber, 4711U);
        QCOMPARE(after.damping, 250);
        QVERIFY(UnfinishedJournals(JournalFolder()).empty());

        const Run nothing = Q8ctl(line, QStringList{"resume"} + kLink);
        QCOMPARE(nothing.exitCode, 7);
        QVERIFY2(nothing.err.contains("no unfinished update journal"), qPrintable(nothing.err));
    }

    // Commands that only read never offer or take the journal of an unfinished update, even
    // with --yes; set refuses and names the resume command.
    void readOnlyCommandsLeaveAJournalAloneAndSetRefuses() {
        const q8sim::DeviceConfig before = QuickDevice();
        q8test::SimLine line(before);
        const QString journal = WriteUnfinishedJournal(before);
        QVERIFY(!journal.isEmpty());
        QCOMPARE(UnfinishedJournals(JournalFolder()).size(), std::size_t{1});
        const QStringList commands[] = {
            {"-y", "info"}, {"-y", "scan"}, {"-y", "watch", "--count", "1"}, {"-y", "diagnose"}};
        for (const QStringList& command : commands) {
            const Run run = Q8ctl(line, command + kLink);
            QVERIFY2(run.exitCode == 0, qPrintable(command.join(' ') + ": " + run.err));
            QVERIFY2(!run.err.contains("unfinished update") && !run.err.contains("Restore"),
                     qPrintable(run.err));
        }
        const Run set = Q8ctl(line, QStringList{"-y", "set", "baud", "9600"} + kLink);
        QCOMPARE(set.exitCode, 7);
        QVERIFY2(set.err.contains(QStringLiteral("Run 'q8ctl resume %1' first").arg(journal)),
                 qPrintable(set.err));

        // The device is as it was: nothing restored, nothing changed; the journal still waits.
        const q8sim::DeviceConfig after = line->device(0);
        QCOMPARE(after.baudCode, before.baudCode);
        QCOMPARE(after.damping, before.damping);
        QCOMPARE(after.outputRange, before.outputRange);
        QCOMPARE(after.factory.calibrationTables, before.factory.calibrationTables);
        QCOMPARE(UnfinishedJournals(JournalFolder()).size(), std::size_t{1});
    }

    // A reader that goes away (| head) does not stop the update: it runs to its end, writes its
    // journal and leaves the device updated.
    void closedOutputDoesNotStopTheUpdate() {
        const q8sim::DeviceConfig before = QuickDevice();
        q8test::SimLine line(before);
        QProcess shell;
        Prepare(shell, line);
        const QString q8ctl = qEnvironmentVariable("Q8_BIN_DIR") + QStringLiteral("/q8ctl");
        shell.start(QStringLiteral("bash"),
                    {"-c", QStringLiteral("'%1' -y update --json %2 | head -n 3 >/dev/null; "
                                          "echo \"exit ${PIPESTATUS[0]}\"")
                               .arg(q8ctl, kLink.join(' '))});
        shell.closeWriteChannel();
        QVERIFY(shell.waitForFinished(180000));
        const QString out = QString::fromLocal8Bit(shell.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(shell.readAllStandardError());
        QVERIFY2(out == "exit 0\n", qPrintable(out + err));
        QVERIFY(err.contains("Verified configuration and 9 calibration tables."));
        const q8sim::DeviceConfig after = line->device(0);
        QCOMPARE(after.version, std::string("  1.12"));
        QCOMPARE(after.factory.calibrationTables, before.factory.calibrationTables);
        QCOMPARE(after.damping, before.damping);
        QVERIFY(UnfinishedJournals(JournalFolder()).empty());
    }

    // With the flash erased: a hangup is a first Ctrl+C however often it comes (the update goes
    // on and ends done); only a second SIGINT or SIGTERM stops it, with 130 and the journal.
    void signalsWithTheFlashErased() {
        const struct {
            std::initializer_list<int> sent;
            int exitCode;
        } cases[] = {
            {{SIGHUP, SIGHUP}, 0},
            {{SIGTERM, SIGTERM}, 130},
            {{SIGHUP, SIGTERM}, 130},
        };
        for (const auto& c : cases) {
            RemoveJournals();
            const q8sim::DeviceConfig before = QuickDevice();
            q8test::SimLine line(before);
            const Run run = SignalsInTheEraseWindow(line, c.sent);
            QVERIFY2(run.exitCode != -2, "the image was written before the first signal");
            QVERIFY2(run.exitCode == c.exitCode, qPrintable(run.err));
            QVERIFY2(run.err.contains("not stopping now"), qPrintable(run.err));
            const std::vector<QJsonObject> events = JsonLines(run.out);
            QVERIFY2(!events.empty(), qPrintable(run.out));
            QCOMPARE(events.back().value("exit_code").toInt(), c.exitCode);
            const q8sim::DeviceConfig after = line->device(0);
            if (c.exitCode == 0) {
                QCOMPARE(after.version, std::string("  1.12"));
                QCOMPARE(after.factory.calibrationTables, before.factory.calibrationTables);
                QVERIFY(UnfinishedJournals(JournalFolder()).empty());
            } else {
                QCOMPARE(UnfinishedJournals(JournalFolder()).size(), std::size_t{1});
                QCOMPARE(events.back().value("journal").toString(),
                         UnfinishedJournals(JournalFolder()).front().path);
            }
        }
    }

    // Ctrl+C with the flash erased: the first says why the update goes on, the second stops it
    // with 130 and the journal kept. The first is sent while q8ctl is stopped (SIGSTOP) inside
    // the erase window, so that it meets the window however quick the transfer is.
    void ctrlCWithTheFlashErasedNeedsASecond() {
        q8test::SimLine line(QuickDevice());
        QProcess update;
        Start(update, line, QStringList{"update", "--json"} + kLink);
        QByteArray out;
        QVERIFY2(WaitForStep(update, "erase", out), out.constData());
        const auto pid = static_cast<pid_t>(update.processId());
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        QVERIFY(ImagePackets(line) < 8192);  // stopped before the image was whole
        ::kill(pid, SIGINT);
        ::kill(pid, SIGCONT);

        QByteArray err;
        QElapsedTimer waited;
        waited.start();
        while (!err.contains("not stopping now") && waited.elapsed() < 30000 &&
               update.state() == QProcess::Running) {
            update.waitForReadyRead(20);
            err += update.readAllStandardError();
        }
        QVERIFY2(err.contains("not stopping now") && err.contains("q8ctl resume"), err.constData());
        QVERIFY(update.state() == QProcess::Running);
        ::kill(pid, SIGINT);
        Run run = Finish(update);
        run.out.prepend(QString::fromUtf8(out));
        QCOMPARE(run.exitCode, 130);
        const std::vector<QJsonObject> events = JsonLines(run.out);
        QVERIFY2(!events.empty(), qPrintable(run.out));
        QCOMPARE(events.back().value("result").toString(), QStringLiteral("interrupted"));
        QCOMPARE(events.back().value("exit_code").toInt(), 130);
        const auto unfinished = UnfinishedJournals(JournalFolder());
        QCOMPARE(unfinished.size(), std::size_t{1});
        QCOMPARE(events.back().value("journal").toString(), unfinished.front().path);
    }

    // The window's update and q8ctl's are one procedure: on two like devices they send the same
    // requests in the same order, from the backup to the link put back.
    void windowAndQ8ctlSendTheSameUpdate() {
        q8test::SimLine byQ8ctl(QuickDevice());
        const Run run = Q8ctl(byQ8ctl, QStringList{"-y", "update"} + kLink);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));

        q8test::SimLine byWindow(QuickDevice());
        LiveCoreFixture f;
        UpdaterCore& w =
            f.CreateLive({static_cast<std::uint8_t>(byWindow.portNumber()), 17, 0, 0, 0});
        RunFirstHalf(w);
        QVERIFY(TickUntil(w, [&] { return !StateOf(w).PendingRestoreAfterUpdate; }));
        QVERIFY2(test::LastUpdateOf(w).journalFinished, qPrintable(LogLines(w).join('\n')));

        const QStringList window = UpdateRequests(byWindow);
        // Backup, enable, erase, 8192 packets, reset, write-back and read-back at the least.
        QVERIFY2(window.size() > 8192 + 9 + 9, qPrintable(QString::number(window.size())));
        QCOMPARE(window, UpdateRequests(byQ8ctl));
    }
};

}  // namespace

QTEST_GUILESS_MAIN(Q8ctlUpdateTest)
#include "tst_q8ctl_update.moc"
