// The way back from an update that did not finish, as q8ctl names it: a line cut in the middle
// of the transfer ends with the command that recovers the device, and that very command, run by a
// shell on a calm line, brings the device back whole; info and scan name the journal and the
// command wherever the device answers now (its own link, the link a fast transfer left it at,
// its restart link) and when it answers nowhere. q8ctl runs as a process of its own against
// simulated devices on ptys.
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "update_test_support.h"

using namespace q8;
using namespace q8::test;

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

const QString kHeading = QStringLiteral("q8ctl: to recover the device, run:");

// Modbus, 19200, even, address 17: a device whose update must change its link.
const QStringList kOwnLink{"--port", "1",        "--protocol", "modbus",    "--baud",
                           "19200",  "--parity", "even",       "--address", "17"};

q8sim::DeviceConfig Calibrated() {
    q8sim::DeviceConfig device = CalibratedDevice(17, 1, 3, 2);
    device.multiDropDelayMs = 2;  // a restarted device at 127 answers the roll call soon
    return device;
}

// Switched off and on: what a fresh q8sim over the device's state file serves (the state file
// keeps no transfer in progress).
q8sim::DeviceConfig PowerCycled(q8sim::DeviceConfig device) {
    device.firmware = {};
    return device;
}

// The commands that follow the heading line, one per heading.
QStringList RecoveryCommands(const QString& err) {
    QStringList commands;
    const QStringList lines = err.split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] == kHeading) commands << lines[i + 1];
    }
    return commands;
}

std::vector<QJsonObject> JsonLines(const QString& out) {
    std::vector<QJsonObject> events;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        events.push_back(QJsonDocument::fromJson(line.toUtf8()).object());
    }
    return events;
}

QJsonObject EventNamed(const std::vector<QJsonObject>& events, const char* name) {
    for (const QJsonObject& event : events) {
        if (event.value(QStringLiteral("event")).toString() == QLatin1String(name)) return event;
    }
    return {};
}

class Q8ctlWayBackTest : public QObject {
    Q_OBJECT

    QTemporaryDir home_;

    QString JournalFolder() const {
        return home_.path() + QStringLiteral("/data/Q8FirmwareUpdater/backups");
    }

    // Each run as on a machine that has not seen the device yet: q8ctl tries the settings file's
    // stored link first, and would find a device there that the options given leave out.
    QProcessEnvironment Environment(const q8test::SimLine& line) const {
        QFile::remove(home_.path() + QStringLiteral("/config/Q8FirmwareUpdater.ini"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("Q8_PORT_DIR"), QString::fromStdString(line.portDir()));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.path() + "/config");
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home_.path() + "/data");
        // No links remembered by other runs.
        environment.insert(QStringLiteral("XDG_STATE_HOME"), home_.path() + "/state");
        return environment;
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

    // onPath: the folder of this q8ctl first on PATH.
    Run Q8ctl(const q8test::SimLine& line, const QStringList& arguments, bool onPath = false) {
        QProcess process;
        QProcessEnvironment environment = Environment(line);
        if (onPath) {
            environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("Q8_BIN_DIR") + ':' +
                                                           environment.value("PATH"));
        }
        process.setProcessEnvironment(environment);
        process.start(qEnvironmentVariable("Q8_BIN_DIR") + QStringLiteral("/q8ctl"), arguments);
        process.closeWriteChannel();
        return Finish(process);
    }

    // A command line as printed, run by the shell as a technician would paste it.
    Run Shell(const q8test::SimLine& line, const QString& command) {
        QProcess process;
        process.setProcessEnvironment(Environment(line));
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        process.closeWriteChannel();
        return Finish(process);
    }

    // An unfinished journal of before on COM1, as an update cut off after its backup leaves it.
    QString WriteJournal(const q8sim::DeviceConfig& before,
                         std::optional<std::int32_t> transferBaudRateCode = std::nullopt) {
        UpdateJournal journal = JournalOfDevice(before);
        journal.port = QStringLiteral("COM1");
        journal.transferBaudRateCode = transferBaudRateCode;
        return q8::test::WriteJournal(JournalFolder(), journal);
    }

  private slots:
    void init() { QDir(JournalFolder()).removeRecursively(); }

    // The line is cut in the middle of the transfer (after 1000 of the 8192 image packets the
    // line stops listening and then vanishes) and q8ctl is left to fail on its own. It names the
    // way back: on standard error the heading and the command, in the JSON result the same command.
    // Switched off and on, the device answers where the update left it; info names the same journal
    // and command, and the command, run by the shell, brings the device back whole.
    void cutInTheTransferNamesTheWayBack_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("leftAtBaud");
        QTest::newRow("at its own rate") << QStringList{} << 3;
        QTest::newRow("fast transfer") << QStringList{"--fast"} << 0;
    }
    void cutInTheTransferNamesTheWayBack() {
        QFETCH(QStringList, options);
        QFETCH(int, leftAtBaud);
        const q8sim::DeviceConfig before = Calibrated();
        q8sim::DeviceConfig cut;
        Run update;
        {
            q8test::SimLine line(before);
            line->holdAfter(0xB0, 1000);
            QProcess process;
            process.setProcessEnvironment(Environment(line));
            process.start(qEnvironmentVariable("Q8_BIN_DIR") + QStringLiteral("/q8ctl"),
                          QStringList{"update", "--json"} + options + kOwnLink);
            process.closeWriteChannel();
            QVERIFY(line->waitUntilHeld(std::chrono::seconds(60)));
            // The cable is pulled: the port is gone under q8ctl's feet.
            line->disconnect();
            update = Finish(process);
            cut = line->device(0);
        }
        QVERIFY2(update.exitCode != 0, qPrintable(update.err));
        QVERIFY2(cut.firmware.erased && cut.firmware.received.size() < 32768,
                 qPrintable(update.err));
        const QStringList printed = RecoveryCommands(update.err);
        QVERIFY2(printed.size() == 1, qPrintable(update.err));
        const QString command = printed.front();
        const QJsonObject result = JsonLines(update.out).back();
        QCOMPARE(result.value("event").toString(), QStringLiteral("result"));
        QCOMPARE(result.value("recovery").toString(), command);
        const auto unfinished = UnfinishedJournals(JournalFolder());
        QCOMPARE(unfinished.size(), std::size_t{1});
        const StoredJournal& journal = unfinished.front();
        QCOMPARE(journal.journal.port, QStringLiteral("COM1"));
        QVERIFY2(command.contains(QStringLiteral(" resume --port 1 ")) &&
                     command.endsWith(QLatin1Char(' ') + journal.path),
                 qPrintable(command));
        // Where the update left it: the Standard protocol without parity, at its rate.
        QCOMPARE(cut.protocol, 0);
        QCOMPARE(cut.parity, 0);
        QCOMPARE(cut.baudCode, leftAtBaud);

        q8test::SimLine calm(PowerCycled(cut));
        const Run info = Q8ctl(calm, {"info", "--port", "1"});
        QVERIFY2(info.exitCode == 0, qPrintable(info.err));
        QVERIFY2(info.err.contains(journal.path), qPrintable(info.err));
        QCOMPARE(RecoveryCommands(info.err), QStringList{command});

        const Run resume = Shell(calm, command);
        QVERIFY2(resume.exitCode == 0, qPrintable(command + '\n' + resume.err));
        QCOMPARE(RecoveryCommands(resume.err), QStringList{});
        const QString lost = LostInUpdate(before, calm->device(0));
        QVERIFY2(lost.isEmpty(), qPrintable(lost));
        QVERIFY(UnfinishedJournals(JournalFolder()).empty());
    }

    // info and scan on the port of an unfinished update name its journal and the way back
    // wherever the device answers now, and also when it answers nowhere (the journal says
    // which port). A wide search finds the device; one at its own link only finds it only there,
    // and still names the journal. The command, run by the shell, finds the device in each place
    // and brings it back whole.
    void infoAndScanNameTheWayBack_data() {
        QTest::addColumn<QString>("place");
        QTest::newRow("own link") << QStringLiteral("own");
        QTest::newRow("fast-transfer link") << QStringLiteral("fast");
        QTest::newRow("restart link") << QStringLiteral("restart");
        QTest::newRow("nowhere") << QStringLiteral("nowhere");
    }
    void infoAndScanNameTheWayBack() {
        QFETCH(QString, place);
        const q8sim::DeviceConfig before = Calibrated();
        q8sim::DeviceConfig now = before;
        std::optional<std::int32_t> transfer;
        if (place == QLatin1String("own")) {
            // A restore cut off after some tables: at its own link, one table still wrong.
            now.factory.calibrationTables[8] = {};
        } else if (place == QLatin1String("fast")) {
            Erase(now);
            now.protocol = 0;
            now.baudCode = 0;
            now.parity = 0;
            transfer = 0;
        } else if (place == QLatin1String("restart")) {
            Erase(now);
            now.address = 127;
            now.serialNumber = 1;
            now.protocol = 0;
            now.baudCode = 4;
            now.parity = 0;
            now.version = "  1.12";
        }
        const bool answers = place != QLatin1String("nowhere");
        q8test::SimLine line(answers ? std::vector<q8sim::DeviceConfig>{now}
                                     : std::vector<q8sim::DeviceConfig>{});
        const QString path = WriteJournal(before, transfer);
        QVERIFY(!path.isEmpty());

        // A wide search: the device is found where it is.
        const Run info = Q8ctl(line, {"info", "--port", "1", "--baud", "19200,115200,9600",
                                      "--parity", "even,none", "--address", "17"});
        QCOMPARE(info.exitCode, answers ? 0 : 3);
        if (answers) {
            QVERIFY2(info.out.contains(QStringLiteral("serial number: %1").arg(now.serialNumber)),
                     qPrintable(info.out));
        }
        QVERIFY2(info.err.contains(path), qPrintable(info.err));
        const QStringList printed = RecoveryCommands(info.err);
        QCOMPARE(printed.size(), 1);
        const QString command = printed.front();
        QVERIFY2(command.contains(QStringLiteral(" resume --port 1 ")) &&
                     command.endsWith(QLatin1Char(' ') + path),
                 qPrintable(command));

        // At its own link only: a device elsewhere is not found, and its journal is named all
        // the same, from the port it records. (The stored link of a new settings file, Standard
        // at 115200, is tried first: there the fast transfer's device is found.)
        const Run narrow = Q8ctl(line, QStringList{"info", "--json"} + kOwnLink);
        const bool atOwnLink = place == QLatin1String("own") || place == QLatin1String("fast");
        QCOMPARE(narrow.exitCode, atOwnLink ? 0 : 3);
        const std::vector<QJsonObject> events = JsonLines(narrow.out);
        const QJsonObject notice = EventNamed(events, "unfinished_update");
        QCOMPARE(notice.value("journal").toString(), path);
        QCOMPARE(notice.value("serial").toInt(), 4711);
        QCOMPARE(notice.value("stage").toString(), QStringLiteral("unfinished"));
        QCOMPARE(notice.value("recovery").toString(), command);
        QCOMPARE(events.back().value("recovery").toString(), command);
        QCOMPARE(RecoveryCommands(narrow.err), QStringList{command});

        // scan, and scan of every port through its workers.
        const Run scan = Q8ctl(line, QStringList{"scan"} + kOwnLink);
        QCOMPARE(scan.exitCode, atOwnLink ? 0 : 3);
        QCOMPARE(RecoveryCommands(scan.err), QStringList{command});
        QStringList everyPort = kOwnLink.mid(2);
        everyPort.prepend("--all-ports");
        const Run all = Q8ctl(line, QStringList{"scan", "--json"} + everyPort);
        const QJsonObject forwarded = EventNamed(JsonLines(all.out), "unfinished_update");
        QCOMPARE(forwarded.value("journal").toString(), path);
        const QStringList workerCommands = RecoveryCommands(all.err);
        QCOMPARE(workerCommands.size(), 1);
        QCOMPARE(forwarded.value("recovery").toString(), workerCommands.front());
        QVERIFY2(workerCommands.front().contains(" resume --port COM1 "),
                 qPrintable(workerCommands.front()));

        if (!answers) {
            // The port named by its device path: the journal's COM1 leads there.
            const QString device = QString::fromStdString(line.portPath().string());
            const Run byPath = Q8ctl(line, QStringList{"info", "--port", device} + kOwnLink.mid(2));
            QCOMPARE(byPath.exitCode, 3);
            const QStringList named = RecoveryCommands(byPath.err);
            QCOMPARE(named.size(), 1);
            QVERIFY2(named.front().contains(QStringLiteral(" resume --port ") + device + ' '),
                     qPrintable(named.front()));
        }

        const Run resume = Shell(line, command);
        if (!answers) {
            // Nothing to find: the resume fails and names the way back again.
            QCOMPARE(resume.exitCode, 3);
            QCOMPARE(RecoveryCommands(resume.err), QStringList{command});
            return;
        }
        QVERIFY2(resume.exitCode == 0, qPrintable(command + '\n' + resume.err));
        const QString lost = LostInUpdate(before, line->device(0));
        QVERIFY2(lost.isEmpty(), qPrintable(lost));
        QVERIFY(UnfinishedJournals(JournalFolder()).empty());

        // Finished: nothing more to name.
        const Run after = Q8ctl(line, QStringList{"info"} + kOwnLink);
        QCOMPARE(after.exitCode, 0);
        QVERIFY2(RecoveryCommands(after.err).isEmpty() && !after.err.contains(path),
                 qPrintable(after.err));
    }

    // resume takes the port and the journal together; a second port is still a usage error.
    // An update refused for the unfinished journal names the way back too; a journal path that a
    // shell would split is quoted in it, and the program is named q8ctl when that is this one on
    // PATH.
    void resumeTakesAPortAndAJournal() {
        const q8sim::DeviceConfig before = Calibrated();
        q8sim::DeviceConfig now = before;
        now.damping = 11;  // a restore that did not reach the configuration
        q8test::SimLine line(now);
        const QString written = WriteJournal(before);
        const QString path = JournalFolder() + QStringLiteral("/Q8-4711 it's mine.json");
        QVERIFY(QFile::rename(written, path));

        const Run twoPorts = Q8ctl(line, {"resume", "--port", "1", "--port", "2", path});
        QCOMPARE(twoPorts.exitCode, 2);

        // This q8ctl on PATH: the command names it by its name.
        const Run refused = Q8ctl(line, QStringList{"update"} + kOwnLink, true);
        QCOMPARE(refused.exitCode, 7);
        const QStringList printed = RecoveryCommands(refused.err);
        QCOMPARE(printed.size(), 1);
        QVERIFY2(printed.front().startsWith(QStringLiteral("q8ctl resume --port 1 ")),
                 qPrintable(printed.front()));
        QVERIFY2(printed.front().endsWith(
                     QStringLiteral(" '") +
                     QString(path).replace(QStringLiteral("'"), QStringLiteral("'\\''")) +
                     QLatin1Char('\'')),
                 qPrintable(printed.front()));

        const Run resume =
            Q8ctl(line, QStringList{"resume", "--port", "1", path} + kOwnLink.mid(2));
        QVERIFY2(resume.exitCode == 0, qPrintable(resume.err));
        QCOMPARE(line->device(0).damping, before.damping);
        QVERIFY(UnfinishedJournals(JournalFolder()).empty());
    }

    // The quoted journal path of the printed command reaches q8ctl whole through the shell.
    void quotedCommandRunsAsPrinted() {
        const q8sim::DeviceConfig before = Calibrated();
        q8sim::DeviceConfig now = before;
        now.outputRange = 0;  // a restore that did not reach the configuration
        q8test::SimLine line(now);
        const QString path = JournalFolder() + QStringLiteral("/Q8-4711 \"$(it's)\" mine.json");
        QVERIFY(QFile::rename(WriteJournal(before), path));
        const Run info = Q8ctl(line, QStringList{"info"} + kOwnLink);
        const QStringList printed = RecoveryCommands(info.err);
        QCOMPARE(printed.size(), 1);
        const Run resume = Shell(line, printed.front());
        QVERIFY2(resume.exitCode == 0, qPrintable(printed.front() + '\n' + resume.err));
        QCOMPARE(line->device(0).outputRange, before.outputRange);
        QVERIFY(UnfinishedJournals(JournalFolder()).empty());
    }
};

}  // namespace

QTEST_GUILESS_MAIN(Q8ctlWayBackTest)
#include "tst_q8ctl_way_back.moc"
