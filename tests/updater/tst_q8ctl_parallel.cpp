// q8ctl's parallel commands as a script runs them: several simulated devices, each on a port of
// its own, updated or scanned at once by one worker process per port.
#include <signal.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "update_test_support.h"

using namespace q8::test;

namespace {

// The exit code stays at -1 when the process crashed or was killed at the time limit. The tests
// here expect 0 or 3, so such a run cannot pass for a result.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Address 17 matches the --address 17 the tests pass. Without further changes the device talks
// Standard at 115200 without parity, as the scan test's COM5 line shows.
q8sim::DeviceConfig QuickDevice(std::uint32_t serial) {
    q8sim::DeviceConfig device = CalibratedDevice(17, 0, 0, 0);
    device.serialNumber = serial;
    // Ties the table to the serial number: 4711 fills it with 711, 4712 with 712. If two workers
    // mixed up the tables of their devices, the comparison after the update would fail. The
    // remainder is at most 999 and so fits an int16.
    device.factory.calibrationTables[4].fill(static_cast<std::int16_t>(serial % 1000));
    device.multiDropDelayMs = 2;  // answers the any-device roll call after its restart at once
    return device;
}

class Q8ctlParallelTest : public QObject {
    Q_OBJECT

    QTemporaryDir home_;

    void Prepare(QProcess& process, const q8sim::PortDir& dir) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("Q8_PORT_DIR"), QString::fromStdString(dir.path()));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.path() + "/config");
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home_.path() + "/data");
        // No links remembered by other runs.
        environment.insert(QStringLiteral("XDG_STATE_HOME"), home_.path() + "/state");
        process.setProcessEnvironment(environment);
    }

    // Blocks until q8ctl has ended and returns both output streams whole. The hangup test cannot
    // use this, since it has to act while the program still runs.
    Run Q8ctl(const q8sim::PortDir& dir, const QStringList& arguments) {
        QProcess process;
        Prepare(process, dir);
        process.start(qEnvironmentVariable("Q8_BIN_DIR") + QStringLiteral("/q8ctl"), arguments);
        // With its input closed, a program that tries to read sees the end of input instead of
        // waiting for an answer.
        process.closeWriteChannel();
        // After four minutes the process is killed. The second wait lets it really end, so that
        // the exit status and the buffered output read below are final.
        if (!process.waitForFinished(240000)) {
            process.kill();
            process.waitForFinished();
        }
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromLocal8Bit(process.readAllStandardOutput()),
                QString::fromLocal8Bit(process.readAllStandardError())};
    }

  private slots:
    // Two devices updated at once, a third port without a device: both devices hold the new
    // version and their own tables, the table names each port's outcome, and the exit code is
    // that of the port that failed.
    void updateOfSeveralPortsAtOnce() {
        // Declared before the lines that are built on it, and therefore destroyed after them.
        q8sim::PortDir dir;
        const q8sim::DeviceConfig first = QuickDevice(4711);
        const q8sim::DeviceConfig second = QuickDevice(4712);
        q8test::SimLine a(dir, {first}, 1);
        q8test::SimLine b(dir, {second}, 2);
        // Ports are given both as a number and as a name. The table is expected to repeat each one
        // as it was typed, hence 1|COM2 in the pattern below.
        const Run run = Q8ctl(
            dir, {"-q", "update", "--port", "1", "--port", "COM2", "--port", "3", "--protocol",
                  "standard", "--baud", "115200", "--parity", "none", "--address", "17"});
        // Two successful ports must not hide the third: 3 is also what a run gets when none of its
        // ports has a device.
        QVERIFY2(run.exitCode == 3, qPrintable(run.out + run.err));

        const QStringList table = run.out.split('\n', Qt::SkipEmptyParts);
        // One header and three rows. A failed QCOMPARE leaves the function, so this also guards
        // the indexing below.
        QCOMPARE(table.size(), 4);
        static const QRegularExpression header(
            QStringLiteral("^port +serial +old version +new version +result +time$"));
        QVERIFY2(header.match(table[0]).hasMatch(), qPrintable(table[0]));
        static const QRegularExpression done(
            QStringLiteral("^(1|COM2) +(4711|4712) +1\\.10 +1\\.12 +done +\\d+\\.\\d s$"));
        QVERIFY2(done.match(table[1]).hasMatch(), qPrintable(run.out));
        QVERIFY2(done.match(table[2]).hasMatch(), qPrintable(run.out));
        // The pattern accepts either serial in either row. This pins the rows to the order of the
        // command line, whichever worker finishes first.
        QVERIFY(table[1].contains("4711") && table[2].contains("4712"));
        static const QRegularExpression none(
            QStringLiteral("^3 +- +- +- +no device +\\d+\\.\\d s$"));
        QVERIFY2(none.match(table[3]).hasMatch(), qPrintable(run.out));

        for (const auto& [line, before] : {std::pair{&a, &first}, std::pair{&b, &second}}) {
            const q8sim::DeviceConfig after = (*line)->device(0);
            // The device holds its version padded with two leading spaces, while the table shows
            // it as 1.12.
            QCOMPARE(after.version, std::string("  1.12"));
            QCOMPARE(after.serialNumber, before->serialNumber);
            QCOMPARE(after.factory.calibrationTables, before->factory.calibrationTables);
        }
    }

    // A hangup of the runner in the middle of the flashes: it goes on, and so do its workers;
    // every device ends updated with its own tables or untouched, never erased.
    void hangupOfTheRunnerDoesNotCutTheFlashes() {
        q8sim::PortDir dir;
        const q8sim::DeviceConfig first = QuickDevice(4711);
        const q8sim::DeviceConfig second = QuickDevice(4712);
        q8test::SimLine a(dir, {first}, 1);
        q8test::SimLine b(dir, {second}, 2);
        QProcess runner;
        Prepare(runner, dir);
        runner.start(qEnvironmentVariable("Q8_BIN_DIR") + QStringLiteral("/q8ctl"),
                     {"-q", "update", "--json", "--port", "1", "--port", "2", "--protocol",
                      "standard", "--baud", "115200", "--parity", "none", "--address", "17"});
        runner.closeWriteChannel();
        QVERIFY(runner.waitForStarted());
        // Collects everything read so far, so an event that arrives split over two reads is still
        // counted.
        QByteArray out;
        QElapsedTimer waited;
        waited.start();
        // Waits until both workers have reported the erase, the point from which a cut would cost
        // a device its program. The loop also ends after two minutes or when the runner exits, and
        // the check after it then fails.
        while (out.count("\"step\":\"erase\"") < 2 && waited.elapsed() < 120000 &&
               runner.state() == QProcess::Running) {
            // The short wait keeps the time between the second erase event and the signal small.
            runner.waitForReadyRead(5);
            out += runner.readAllStandardOutput();
        }
        QVERIFY2(out.count("\"step\":\"erase\"") == 2, out.constData());
        ::kill(static_cast<pid_t>(runner.processId()), SIGHUP);
        QVERIFY(runner.waitForFinished(180000));
        out += runner.readAllStandardOutput();
        const QString err = QString::fromLocal8Bit(runner.readAllStandardError());
        // The signal goes to the runner's process alone. Had it taken the default action of
        // SIGHUP, it would have ended by a signal and not count as a normal exit.
        QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
        QVERIFY2(runner.exitCode() == 0, qPrintable(QString::fromUtf8(out) + err));
        for (const auto& [line, before] : {std::pair{&a, &first}, std::pair{&b, &second}}) {
            const q8sim::DeviceConfig after = (*line)->device(0);
            // An erased device is acceptable only if the full image of 32768 bytes followed.
            QVERIFY(!after.firmware.erased || after.firmware.received.size() == 32768);
            QCOMPARE(after.version, std::string("  1.12"));
            QCOMPARE(after.factory.calibrationTables, before->factory.calibrationTables);
        }
    }

    // Workers come from the options as parsed: combined short options start one worker per
    // port, and no more.
    void combinedShortOptionsStartOneWorkerPerPort() {
        q8sim::PortDir dir;
        // -qp 98 is -q and -p 98 in one argument. No simulated line exists in this directory, so
        // both ports end without a device.
        const Run run = Q8ctl(dir, {"update", "-qp", "98", "-p", "99", "--protocol", "standard",
                                    "--baud", "9600", "--parity", "none"});
        QCOMPARE(run.exitCode, 3);
        const QStringList table = run.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(table.size(), 3);
        // The space after the number makes the whole port name match, not just its beginning.
        QVERIFY2(table[1].startsWith("98 ") && table[2].startsWith("99 "), qPrintable(run.out));
        QVERIFY2(!run.err.contains("Testing address"), qPrintable(run.err));  // -q reached them
    }

    // --fast reaches every worker: both images cross at 115200 although the devices sit at
    // 38400, and each device ends at its own rate.
    void fastTransferReachesEveryWorker() {
        q8sim::PortDir dir;
        q8sim::DeviceConfig first = QuickDevice(4711);
        q8sim::DeviceConfig second = QuickDevice(4712);
        // Code 2 is the 38400 given on the command line, and code 0, counted below, is 115200. It
        // has to be set before the lines take the configurations.
        first.baudCode = second.baudCode = 2;
        q8test::SimLine a(dir, {first}, 1);
        q8test::SimLine b(dir, {second}, 2);
        const Run run =
            Q8ctl(dir, {"-q", "update", "--fast", "--port", "1", "--port", "2", "--protocol",
                        "standard", "--baud", "38400", "--parity", "none", "--address", "17"});
        // The table, then the end of the progress, where a worker says why it failed (a long
        // message is cut).
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err.right(600)));
        for (const auto& [line, before] : {std::pair{&a, &first}, std::pair{&b, &second}}) {
            const auto frames = line->sim().receivedFrames();
            // Counts just the packets that arrived at code 0. A worker that had not been given
            // --fast would send them at code 2 and leave the count at 0.
            const auto fastPackets =
                std::count_if(frames.begin(), frames.end(), [](const q8sim::ReceivedFrame& f) {
                    return f.bytes.size() == 8 && f.bytes[2] == 0xB0 && f.baudCode == 0;
                });
            // 8192 packets for an image of 32768 bytes makes 4 bytes each. The exact count also
            // fails if a packet is missing or sent twice at this rate.
            QCOMPARE(static_cast<int>(fastPackets), 8192);
            const q8sim::DeviceConfig after = (*line)->device(0);
            QCOMPARE(after.version, std::string("  1.12"));
            // The faster rate is for the transfer alone, so the device must be back at 38400.
            QCOMPARE(after.baudCode, 2);
            QCOMPARE(after.factory.calibrationTables, before->factory.calibrationTables);
        }
    }

    // Every port probed at once; the devices found printed in port order.
    void scanOfEveryPortAtOnce() {
        q8sim::PortDir dir;
        // This device matches the second value of each list passed to the scan (modbus, 9600,
        // even), the one on port 5 the first of each. Port 5 may thus be found earlier and must
        // still be printed second.
        q8sim::DeviceConfig modbus = QuickDevice(22);
        modbus.protocol = 1;
        modbus.baudCode = 4;
        modbus.parity = 2;
        q8test::SimLine slow(dir, {modbus}, 2);
        q8test::SimLine quick(dir, {QuickDevice(11)}, 5);
        q8test::SimLine silent(dir, {QuickDevice(33)}, 7);
        // Port 7 exists but its device stays mute, so it is probed without adding a line to the
        // result.
        silent->injectFault(0, {q8sim::FaultKind::NoReply});
        const Run run =
            Q8ctl(dir, {"-q", "scan", "--all-ports", "--protocol", "standard,modbus", "--baud",
                        "115200,9600", "--parity", "none,even", "--address", "17"});
        // Unlike in an update, a port without an answer does not make the scan fail.
        QCOMPARE(run.exitCode, 0);
        const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith("COM2, address 17, 9600, even, 8, 1, Modbus: serial 22"),
                 qPrintable(run.out));
        QVERIFY2(lines[1].startsWith("COM5, ") &&
                     lines[1].contains(", 115200, none, 8, 1, Standard: serial 11,"),
                 qPrintable(run.out));

        // The same in JSON, one port at a time: every device, each port's work after the one
        // before it has ended.
        const Run json = Q8ctl(
            dir, {"scan", "--all-ports", "--json", "--jobs", "1", "--protocol", "standard,modbus",
                  "--baud", "115200,9600", "--parity", "none,even", "--address", "17"});
        QCOMPARE(json.exitCode, 0);
        const QStringList events = json.out.split('\n', Qt::SkipEmptyParts);
        // One event for each of the two devices found, then the closing result.
        QCOMPARE(events.size(), 3);
        // Text that is not valid JSON gives an empty object, whose values read as an empty string
        // or 0, so the comparisons below would fail.
        const QJsonObject com2 = QJsonDocument::fromJson(events[0].toUtf8()).object();
        const QJsonObject com5 = QJsonDocument::fromJson(events[1].toUtf8()).object();
        const QJsonObject result = QJsonDocument::fromJson(events[2].toUtf8()).object();
        QCOMPARE(com2.value("port").toString(), QStringLiteral("COM2"));
        QCOMPARE(com2.value("serial").toInt(), 22);
        QCOMPARE(com2.value("address").toInt(), 17);
        QCOMPARE(com2.value("baud").toInt(), 9600);
        QCOMPARE(com2.value("parity").toString(), QStringLiteral("even"));
        QCOMPARE(com2.value("protocol").toString(), QStringLiteral("Modbus"));
        QCOMPARE(com5.value("port").toString(), QStringLiteral("COM5"));
        QCOMPARE(com5.value("serial").toInt(), 11);
        QCOMPARE(com5.value("version").toString(), QStringLiteral("1.10"));
        QCOMPARE(com5.value("protocol").toString(), QStringLiteral("Standard"));
        QCOMPARE(result.value("event").toString(), QStringLiteral("result"));
        QCOMPARE(result.value("found").toInt(), 2);
        // Without -q the progress on stderr names the port being tried, which shows the order of
        // work. A missing text gives -1: the first condition rules that out for COM2, and the two
        // comparisons then rule it out for COM5 and COM7.
        const qsizetype lastOnCom2 = json.err.lastIndexOf("on COM2, ");
        const qsizetype firstOnCom5 = json.err.indexOf("on COM5, ");
        const qsizetype firstOnCom7 = json.err.indexOf("on COM7, ");
        QVERIFY2(lastOnCom2 >= 0 && lastOnCom2 < firstOnCom5 &&
                     json.err.lastIndexOf("on COM5, ") < firstOnCom7,
                 qPrintable(json.err));
    }
};

}  // namespace

// Supplies a main() with a QCoreApplication, so the test needs no display. The moc file is
// included because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(Q8ctlParallelTest)
#include "tst_q8ctl_parallel.moc"
