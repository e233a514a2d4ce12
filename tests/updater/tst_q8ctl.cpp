// q8ctl as a script sees it: the program run against simulated devices on ptys, with its exit
// codes, its results on standard output and its time-stamped log on standard error.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "sim_line.h"

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

class Q8ctlTest : public QObject {
    Q_OBJECT

    QTemporaryDir config_;

    Run Q8ctl(const q8test::SimLine& line, const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("Q8_PORT_DIR"), QString::fromStdString(line.portDir()));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());  // no settings file
        process.setProcessEnvironment(environment);
        process.start(qEnvironmentVariable("Q8_BIN_DIR") + QStringLiteral("/q8ctl"), arguments);
        process.closeWriteChannel();
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
        }
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromLocal8Bit(process.readAllStandardOutput()),
                QString::fromLocal8Bit(process.readAllStandardError())};
    }

    static q8sim::DeviceConfig ModbusDevice() {
        q8sim::DeviceConfig device;
        device.address = 17;
        device.protocol = 1;
        device.baudCode = 3;  // 19200
        device.parity = 2;    // even
        device.serialNumber = 4711;
        return device;
    }

    // The scan options that reach ModbusDevice() after a few misses.
    static QStringList AroundModbusDevice() {
        return {"--port",      "1",        "--protocol", "modbus",    "--baud",
                "38400,19200", "--parity", "none,even",  "--address", "17"};
    }

  private slots:
    void infoFindsADeviceAtUnknownSettings() {
        q8test::SimLine line(ModbusDevice());
        const Run run = Q8ctl(line, QStringList{"info"} + AroundModbusDevice());
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains("serial number: 4711\n"), qPrintable(run.out));
        QVERIFY(run.out.contains("baud: 19200\n"));
        QVERIFY(run.out.contains("parity: even\n"));
        QVERIFY(run.out.contains("protocol: Modbus\n"));
        // The log is on standard error, each line time-stamped, results never there.
        static const QRegularExpression stamped(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} Testing address 17 "
                           "on COM1, 38400, none, 8, 1, Modbus\\.$"),
            QRegularExpression::MultilineOption);
        QVERIFY2(stamped.match(run.err).hasMatch(), qPrintable(run.err));
        QVERIFY(!run.err.contains("serial number: 4711"));
    }

    void scanByDevicePathAndSetBaudRate() {
        q8test::SimLine line(ModbusDevice());
        QStringList options = AroundModbusDevice();
        options[1] = QString::fromStdString(line.portPath());  // the pty itself, not COM1
        const Run scan = Q8ctl(line, QStringList{"scan"} + options);
        QCOMPARE(scan.exitCode, 0);
        QVERIFY2(scan.out.startsWith("COM1, address 17, 19200, even, 8, 1, Modbus: serial 4711"),
                 qPrintable(scan.out));

        const Run set = Q8ctl(line, QStringList{"set", "baud", "9600"} + AroundModbusDevice());
        QCOMPARE(set.exitCode, 0);
        QVERIFY(set.err.contains("Changed baud rate to 9600"));
        QCOMPARE(set.out, QStringLiteral("COM1, address 17, 9600, even, 8, 1, Modbus\n"));
        QCOMPARE(line->device(0).baudCode, 4);

        const Run address =
            Q8ctl(line, {"-q", "set", "address", "20", "--port", "1", "--protocol", "modbus",
                         "--baud", "9600", "--parity", "even", "--address", "17"});
        QCOMPARE(address.exitCode, 0);
        QCOMPARE(line->device(0).address, 20);
        QVERIFY(address.err.isEmpty());  // --quiet
    }

    void diagnoseSaysWhyNothingAnswers() {
        q8test::SimLine line(ModbusDevice());
        const QStringList atNine600 = {"--protocol", "standard", "--baud",
                                       "9600",       "--parity", "none"};

        const Run missing = Q8ctl(line, QStringList{"diagnose", "--port", "9"} + atNine600);
        QCOMPARE(missing.exitCode, 3);
        QVERIFY2(missing.out.startsWith("COM9: no such device"), qPrintable(missing.out));

        const Run silent = Q8ctl(line, QStringList{"diagnose", "--port", "1"} + atNine600);
        QCOMPARE(silent.exitCode, 3);
        QVERIFY2(silent.out.contains("COM1: opened ") &&
                     silent.out.contains("not a byte came back at any setting tried"),
                 qPrintable(silent.out));

        line->injectFault(0, {q8sim::FaultKind::WrongCheck});
        const Run garbled = Q8ctl(line, QStringList{"diagnose"} + AroundModbusDevice());
        QVERIFY2(garbled.out.contains("COM1: bytes came back but no valid frame (at address 17, "),
                 qPrintable(garbled.out));
        line->clearFaults();

        const Run answers = Q8ctl(line, QStringList{"diagnose"} + AroundModbusDevice());
        QCOMPARE(answers.exitCode, 0);
        QVERIFY2(answers.out.startsWith(
                     "COM1: a device answers at address 17, 19200, even, 8, 1, Modbus"),
                 qPrintable(answers.out));

        // Busy: this test holds the port the way the libraries do.
        const int fd = ::open(line.portPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        const Run busy = Q8ctl(line, QStringList{"diagnose", "--port", "1"} + atNine600);
        const Run scan = Q8ctl(line, QStringList{"scan", "--port", "1"} + atNine600);
        ::close(fd);
        QCOMPARE(busy.exitCode, 3);
        QVERIFY2(busy.out.contains(QStringLiteral("COM1: busy: %1 is held by %2 (")
                                       .arg(QString::fromStdString(line.portPath()))
                                       .arg(::getpid())),
                 qPrintable(busy.out));
        QCOMPARE(scan.exitCode, 5);  // the port cannot be opened: a link error
    }

    // The COM map of a private port folder, and the verdicts for a port named by its path.
    void portsMapAndDiagnoseByPath() {
        q8test::SimLine line(ModbusDevice());
        const QString link = QString::fromStdString(line.portPath());  // COM1 in the port folder
        const QString pty = QFileInfo(link).canonicalFilePath();       // the pty it names
        const QStringList atNine600 = {"--protocol", "standard", "--baud",
                                       "9600",       "--parity", "none"};

        const Run free = Q8ctl(line, {"ports"});
        QCOMPARE(free.exitCode, 0);
        QCOMPARE(free.out, QStringLiteral("COM1\t%1\t-\tfree\n").arg(pty));

        const Run silent = Q8ctl(line, QStringList{"diagnose", "--port", pty} + atNine600);
        QCOMPARE(silent.exitCode, 3);
        QVERIFY2(silent.out.startsWith("COM1: opened ") &&
                     silent.out.contains("not a byte came back at any setting tried"),
                 qPrintable(silent.out));

        const Run missing = Q8ctl(line, {"diagnose", "--port", "/dev/q8-nothing-here"});
        QCOMPARE(missing.exitCode, 3);
        QCOMPARE(missing.out,
                 QStringLiteral("/dev/q8-nothing-here: no such device (it does not exist).\n"));

        const int fd = ::open(line.portPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        const Run busyMap = Q8ctl(line, {"ports"});
        const Run busy = Q8ctl(line, QStringList{"diagnose", "--port", pty} + atNine600);
        ::close(fd);
        const QString heldBy = QStringLiteral("held by %1 (").arg(::getpid());
        QVERIFY2(busyMap.out.startsWith(QStringLiteral("COM1\t%1\t-\tbusy, ").arg(pty) + heldBy),
                 qPrintable(busyMap.out));
        QCOMPARE(busy.exitCode, 3);
        QVERIFY2(busy.out.startsWith(QStringLiteral("COM1: busy: %1 is ").arg(link) + heldBy),
                 qPrintable(busy.out));
    }

    void usageErrorsAreTold() {
        q8test::SimLine line;
        const struct {
            QStringList arguments;
            const char* says;
        } cases[] = {
            {{"frob"}, "unknown command 'frob'"},
            {{"scan", "--frob"}, "--frob"},
            {{"scan", "--baud", "1234"}, "bad value for --baud: '1234'"},
            {{"scan", "--port", "/dev/q8-nothing-here"}, "no such device"},
            {{"set", "parity", "purple"}, "bad value for set parity"},
            {{"watch", "--rate", "0"}, "--rate"},
        };
        for (const auto& c : cases) {
            const Run run = Q8ctl(line, c.arguments);
            QCOMPARE(run.exitCode, 2);
            QVERIFY2(run.err.contains(QLatin1String(c.says)), qPrintable(run.err));
        }
        const Run help = Q8ctl(line, {"--help"});
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.contains("Exit codes:"));
    }

    void watchPrintsCsvReadings() {
        q8test::SimLine line;
        const Run run =
            Q8ctl(line, {"watch", "--port", "1", "--protocol", "standard", "--baud", "9600",
                         "--parity", "none", "--rate", "20", "--count", "3", "--csv"});
        QCOMPARE(run.exitCode, 0);
        const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QStringLiteral("seconds,angle_x,angle_y,angle_z,temperature"));
        QVERIFY2(lines[1].endsWith(",1.234,-2.500,45.000,23.45"), qPrintable(lines[1]));
    }

    // A device that vanishes and comes back: watch logs the failure, finds it again and goes on
    // reading. One that stays away ends watch with the link error once no reading has come
    // for 10 s.
    void watchSurvivesALostDeviceAndGivesUpOnAGoneOne() {
        q8test::SimLine line;
        QProcess watch;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("Q8_PORT_DIR"), QString::fromStdString(line.portDir()));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
        watch.setProcessEnvironment(environment);
        watch.start(qEnvironmentVariable("Q8_BIN_DIR") + QStringLiteral("/q8ctl"),
                    {"watch", "--port", "1", "--protocol", "standard", "--baud", "9600", "--parity",
                     "none", "--rate", "20", "--csv"});
        QVERIFY(watch.waitForStarted());
        QString out;
        const auto readingsWithin = [&](int wanted, int ms) {
            QElapsedTimer waited;
            waited.start();
            const qsizetype start = out.count('\n');
            while (out.count('\n') - start < wanted && waited.elapsed() < ms &&
                   watch.state() == QProcess::Running) {
                watch.waitForReadyRead(100);
                out += QString::fromLocal8Bit(watch.readAllStandardOutput());
            }
            return out.count('\n') - start >= wanted;
        };
        QVERIFY(readingsWithin(3, 30000));

        line->disconnect();
        QThread::msleep(1500);
        line->reconnect();
        QVERIFY(readingsWithin(3, 30000));
        const QString afterReturn = QString::fromLocal8Bit(watch.readAllStandardError());
        QVERIFY2(afterReturn.contains("Device not communicating... "), qPrintable(afterReturn));

        line->disconnect();
        QElapsedTimer gone;
        gone.start();
        QVERIFY(watch.waitForFinished(60000));
        QCOMPARE(watch.exitCode(), 5);
        QVERIFY2(gone.elapsed() >= 9000, "gave up before 10 s without a reading");
        const QString end = QString::fromLocal8Bit(watch.readAllStandardError());
        QVERIFY2(end.contains("No reading for 10 s: the device is lost."), qPrintable(end));
        // The connection step tried once a second says so each time, with the repeat count.
        QVERIFY2(end.contains(QRegularExpression(R"(Testing address .* \(repeated [2-9]\))")),
                 qPrintable(end));
    }
};

}  // namespace

QTEST_GUILESS_MAIN(Q8ctlTest)
#include "tst_q8ctl.moc"
