// q8ctl as a script sees it: the program run against simulated devices on ptys, with its exit
// codes, its results on standard output and its time-stamped log on standard error.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>

#include "sim_line.h"

namespace {

// What one finished q8ctl run left behind. The members are filled by position in Q8ctl(), so their
// order here matters.
struct Run {
    // Stays outside the 0 to 255 range a program can exit with, so a run killed by a signal or by
    // the timeout can never pass for one of q8ctl's own codes.
    int exitCode = -1;
    QString out;
    QString err;
};

// Drives the real q8ctl binary, not its classes. Each test builds its own simulated line, while
// config_ is one folder for the whole object: what a run stores under it is there for the later
// runs, of this test and of the tests after it, and it goes away with the object.
class Q8ctlTest : public QObject {
    Q_OBJECT

    QTemporaryDir config_;

    // Runs q8ctl to its end and collects both output streams apart. It blocks the test meanwhile,
    // so a test that must act on a running q8ctl uses Start() or sets up its own process.
    Run Q8ctl(const q8test::SimLine& line, const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Points q8ctl at the simulator's port folder, so that COM1 there is the simulated line
        // and the machine's real ports stay out of the test.
        environment.insert(QStringLiteral("Q8_PORT_DIR"), QString::fromStdString(line.portDir()));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());  // no settings file
        // No journals of the user's own (set refuses beside an unfinished one).
        environment.insert(QStringLiteral("XDG_DATA_HOME"), config_.path() + "/data");
        // No links remembered by other runs.
        environment.insert(QStringLiteral("XDG_STATE_HOME"), config_.path() + "/state");
        process.setProcessEnvironment(environment);
        process.start(qEnvironmentVariable("Q8_BIN_DIR") + QStringLiteral("/q8ctl"), arguments);
        // Gives the program end of file on standard input, so it can never sit waiting for input
        // until the timeout.
        process.closeWriteChannel();
        // Two minutes bound a hung run. After kill() the second wait collects the process, so that
        // the exit status and the output read below are final; the kill shows up as a crash exit
        // and thus as -1.
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
        }
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromLocal8Bit(process.readAllStandardOutput()),
                QString::fromLocal8Bit(process.readAllStandardError())};
    }

    // Same surroundings as Q8ctl(), but returns as soon as the program has started. The caller
    // owns the process, reads its output and waits for its end; by then processId() can be used to
    // send it signals.
    void Start(QProcess& process, const q8test::SimLine& line, const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("Q8_PORT_DIR"), QString::fromStdString(line.portDir()));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
        // No journals of the user's own (set refuses beside an unfinished one).
        environment.insert(QStringLiteral("XDG_DATA_HOME"), config_.path() + "/data");
        // No links remembered by other runs.
        environment.insert(QStringLiteral("XDG_STATE_HOME"), config_.path() + "/state");
        process.setProcessEnvironment(environment);
        process.start(qEnvironmentVariable("Q8_BIN_DIR") + QStringLiteral("/q8ctl"), arguments);
        process.closeWriteChannel();
        process.waitForStarted();
    }

    // A device whose every field differs from a fresh one's, at an address the window's list
    // does not hold: Modbus, address 200, 19200 baud, odd parity.
    static q8sim::DeviceConfig UnusualDevice() {
        // Several tests compare against these values as literals (4711, 250, 0x1234), so a change
        // here has to be carried into their expected texts.
        q8sim::DeviceConfig device;
        device.address = 200;
        device.protocol = 1;
        // Codes are positions in the tables of CompareLink(): baud code 3 is 19200 in 115200,
        // 57600, 38400, 19200, 9600, and parity code 1 is odd.
        device.baudCode = 3;
        device.parity = 1;
        device.serialNumber = 4711;
        // The leading blanks are deliberate: the tests expect \"1.10\", which shows that q8ctl
        // trims the padding.
        device.version = "  1.10";
        device.productId = "Q8TEST";
        device.calibrationStatus = 0x1234;
        // Sums of powers of two, exact in binary and in three decimals, so neither the text nor
        // the JSON comparison is blurred by rounding. One is negative to cover the sign.
        device.offsets = {1.5, -2.25, 0.125};
        device.directions = {1, 0, 1};
        device.damping = 250;
        device.outputRange = 2;
        return device;
    }

    // Names exactly one link setting, that of UnusualDevice(), with only the address free. With
    // any other address, or once the device's baud rate or parity has been changed, these options
    // no longer match it.
    static QStringList At(int address) {
        return {"--port", "1",        "--protocol", "modbus",    "--baud",
                "19200",  "--parity", "odd",        "--address", QString::number(address)};
    }

    static q8sim::DeviceConfig ModbusDevice() {
        // Differs from UnusualDevice() in address and parity and leaves the fields not set here at
        // the simulator's defaults.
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
        // Two baud rates times two parities make four combinations. The device's 19200 and even
        // stand last in their lists, so it is the fourth one whichever list is stepped through
        // first. The port value has to stay at index 1, where scanByDevicePathAndSetBaudRate()
        // replaces it.
        return {"--port",      "1",        "--protocol", "modbus",    "--baud",
                "38400,19200", "--parity", "none,even",  "--address", "17"};
    }

  private slots:
    // The device is at the last combination offered, so a pass shows that the search goes on after
    // misses and that info prints the settings found, not the first ones asked for.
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
        // The pattern is the first miss: 38400 and none lead their lists. With the multiline
        // option ^ and $ match at line ends, so one such line anywhere in the log is enough.
        QVERIFY2(stamped.match(run.err).hasMatch(), qPrintable(run.err));
        QVERIFY(!run.err.contains("serial number: 4711"));
    }

    // Every value info prints, in text and in JSON, is the device's own; a device at an address
    // above 100 is found, reported and changed there.
    void infoShowsTheDevicesOwnValuesAtAnyAddress() {
        const q8sim::DeviceConfig device = UnusualDevice();
        q8test::SimLine line(device);

        const Run text = Q8ctl(line, QStringList{"info"} + At(200));
        QCOMPARE(text.exitCode, 0);
        // Each expected piece but the first ends in a newline, so a value with extra characters
        // after it fails: \"damping: 250\\n\" does not match 2500.
        for (const char* expected :
             {"port: COM1 (", "address: 200\n", "protocol: Modbus\n", "baud: 19200\n",
              "parity: odd\n", "serial number: 4711\n", "version: 1.10\n", "product: Q8TEST\n",
              "device type: 4\n", "calibration status: 0x1234\n", "output range: 2\n",
              "angle offsets: 1.500 -2.250 0.125\n", "directions: 1 0 1\n", "damping: 250\n"}) {
            QVERIFY2(text.out.contains(QLatin1String(expected)),
                     qPrintable(QLatin1String(expected) + QStringLiteral(" in:\n") + text.out));
        }

        const Run json = Q8ctl(line, QStringList{"info", "--json"} + At(200));
        QCOMPARE(json.exitCode, 0);
        const QStringList lines = json.out.split('\n', Qt::SkipEmptyParts);
        // One info object and the closing result object. The empty piece after the last newline is
        // skipped by the split, so it does not count.
        QCOMPARE(lines.size(), 2);
        const QJsonObject info = QJsonDocument::fromJson(lines[0].toUtf8()).object();
        QCOMPARE(info.value("event").toString(), QStringLiteral("info"));
        QCOMPARE(info.value("address").toInt(), 200);
        QCOMPARE(info.value("protocol").toString(), QStringLiteral("Modbus"));
        QCOMPARE(info.value("baud").toInt(), 19200);
        QCOMPARE(info.value("parity").toString(), QStringLiteral("odd"));
        QCOMPARE(info.value("serial").toInt(), 4711);
        QCOMPARE(info.value("version").toString(), QStringLiteral("1.10"));
        QCOMPARE(info.value("product").toString(), QStringLiteral("Q8TEST"));
        QCOMPARE(info.value("device_type").toInt(), 4);
        // Stays a string in JSON, in the same hexadecimal form as in the text output.
        QCOMPARE(info.value("calibration_status").toString(), QStringLiteral("0x1234"));
        QCOMPARE(info.value("output_range").toInt(), 2);
        QCOMPARE(info.value("angle_offsets").toArray(), (QJsonArray{1.5, -2.25, 0.125}));
        QCOMPARE(info.value("directions").toArray(), (QJsonArray{1, 0, 1}));
        QCOMPARE(info.value("damping").toInt(), 250);
        const QJsonObject result = QJsonDocument::fromJson(lines[1].toUtf8()).object();
        QCOMPARE(result.value("event").toString(), QStringLiteral("result"));
        QCOMPARE(result.value("exit_code").toInt(), 0);

        const Run scan = Q8ctl(line, QStringList{"scan"} + At(200));
        QCOMPARE(scan.exitCode, 0);
        QVERIFY2(scan.out.startsWith("COM1, address 200, 19200, odd, 8, 1, Modbus: serial 4711, "
                                     "version 1.10, product Q8TEST, type 4"),
                 qPrintable(scan.out));

        // The address changes build on each other: 200 to 17 here, then 17 to 201. The second call
        // must therefore look for the device at 17.
        const Run down = Q8ctl(line, QStringList{"set", "address", "17"} + At(200));
        QCOMPARE(down.exitCode, 0);
        QCOMPARE(line->device(0).address, 17);
        // The warning belongs to the new address, not the old one: leaving 200 for 17 gives none.
        QVERIFY(!down.err.contains("above 100"));

        const Run up = Q8ctl(line, QStringList{"set", "address", "201"} + At(17));
        QVERIFY2(up.exitCode == 0, qPrintable(up.err));
        QCOMPARE(line->device(0).address, 201);
        // Standard output holds just the link as it is after the change, so a script can take the
        // new address from it.
        QCOMPARE(up.out, QStringLiteral("COM1, address 201, 19200, odd, 8, 1, Modbus\n"));
        // Counted rather than searched for, so that a warning given twice fails too.
        QCOMPARE(up.err.count(QStringLiteral("above 100")), 1);
        QVERIFY2(up.err.contains("will not find the device. Reach it with --address 201"),
                 qPrintable(up.err));
        // Nothing else of the device changed on the way.
        const q8sim::DeviceConfig after = line->device(0);
        QCOMPARE(after.serialNumber, device.serialNumber);
        QCOMPARE(after.damping, device.damping);
        QCOMPARE(after.directions, device.directions);
        QCOMPARE(after.offsets, device.offsets);
        QCOMPARE(after.outputRange, device.outputRange);
        QCOMPARE(after.baudCode, device.baudCode);
        QCOMPARE(after.parity, device.parity);
    }

    // A device at an address above 127 left in Standard framing (an update cut off after its
    // first step) answers the roll call in its own late slot. Found by the search rather than
    // the first try (whose rate misses here), it was lost: the search had connected at the
    // any-device address, and the roll call listened only up to slot 127.
    void standardDeviceAbove127IsFoundByTheSearch() {
        // Starts from UnusualDevice() for its address of 200 and odd parity, then changes only
        // framing and speed.
        q8sim::DeviceConfig device = UnusualDevice();
        device.protocol = 0;
        device.baudCode = 1;  // 57600
        q8test::SimLine line(device);
        // Both framings are offered while baud, parity and address have one value each, so the
        // framing is all that is left for the search to settle.
        const Run run = Q8ctl(line, {"info", "--port", "1", "--protocol", "standard,modbus",
                                     "--baud", "57600", "--parity", "odd", "--address", "200"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        for (const char* expected : {"address: 200\n", "protocol: Standard\n", "baud: 57600\n",
                                     "parity: odd\n", "serial number: 4711\n", "damping: 250\n"}) {
            QVERIFY2(run.out.contains(QLatin1String(expected)),
                     qPrintable(QLatin1String(expected) + QStringLiteral(" in:\n") + run.out));
        }
        // info only reads: a device found in Standard framing has to be left in it, at its own
        // address.
        QCOMPARE(line->device(0).address, 200);
        QCOMPARE(line->device(0).protocol, 0);
    }

    // Parses output that must be JSON throughout. It sits among the private slots, but Qt Test
    // runs only slots without parameters, so neither this nor CompareLink() is taken for a test.
    static std::vector<QJsonObject> JsonLines(const QString& out) {
        std::vector<QJsonObject> objects;
        for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
            const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8());
            // One line that is not an object empties the whole result: an object followed by a
            // text line gives 0 objects, not 1. The size checks of the callers thereby also prove
            // that no stray text got in, and they must come before any indexing.
            if (!document.isObject()) return {};
            objects.push_back(document.object());
        }
        return objects;
    }

    // The device's own link settings in the JSON members q8ctl uses.
    static void CompareLink(const QJsonObject& event, const q8sim::DeviceConfig& device) {
        // The device's parity code is the index here, as its baud code is below: parity 1 and baud
        // code 3 give \"odd\" and 19200. A code beyond the tables must not be passed in.
        static const char* const kParities[] = {"none", "odd", "even", "mark", "space"};
        static const int kBauds[] = {115200, 57600, 38400, 19200, 9600};
        // A failed QCOMPARE marks the test as failed but returns only from this helper; the
        // calling test goes on with its next line.
        QCOMPARE(event.value("address").toInt(), device.address);
        QCOMPARE(event.value("baud").toInt(), kBauds[device.baudCode]);
        QCOMPARE(event.value("parity").toString(), QLatin1String(kParities[device.parity]));
        QCOMPARE(event.value("protocol").toString(),
                 device.protocol == 1 ? QStringLiteral("Modbus") : QStringLiteral("Standard"));
    }

    // watch, diagnose, ports and set in JSON: the same data as their text, every value the
    // device's own, one object per line and a result line last.
    void jsonOfWatchDiagnosePortsAndSet() {
        q8sim::DeviceConfig device = UnusualDevice();
        // Again exact in binary and in few decimals, so that the readings come back as the very
        // numbers set here.
        device.angles = {3.5, -7.25, 12.125};
        device.temperature = 31.5;
        q8test::SimLine line(device);
        // COM1 in the port folder is a link. ports reports the device behind it, so the link is
        // resolved here for the comparison.
        const QString pty = QFileInfo(QString::fromStdString(line.portPath())).canonicalFilePath();

        const Run watch = Q8ctl(line, QStringList{"watch", "--json", "--count", "2"} + At(200));
        QCOMPARE(watch.exitCode, 0);
        std::vector<QJsonObject> events = JsonLines(watch.out);
        // Two readings asked for with --count, plus the result line.
        QCOMPARE(events.size(), std::size_t{3});
        for (std::size_t i = 0; i < 2; ++i) {
            QCOMPARE(events[i].value("event").toString(), QStringLiteral("reading"));
            QCOMPARE(events[i].value("angle_x").toDouble(), device.angles[0]);
            QCOMPARE(events[i].value("angle_y").toDouble(), device.angles[1]);
            QCOMPARE(events[i].value("angle_z").toDouble(), device.angles[2]);
            QCOMPARE(events[i].value("temperature").toDouble(), device.temperature);
            // The time depends on the run, so only its being a number is checked.
            QVERIFY(events[i].value("seconds").isDouble());
        }
        QCOMPARE(events[2].value("event").toString(), QStringLiteral("result"));
        QCOMPARE(events[2].value("exit_code").toInt(), 0);
        QCOMPARE(events[2].value("readings").toInt(), 2);

        // Run as text first, to compare with the JSON below: the text member plus a newline has to
        // equal the whole text output.
        const Run diagnoseText = Q8ctl(line, QStringList{"diagnose"} + At(200));
        const Run diagnose = Q8ctl(line, QStringList{"diagnose", "--json"} + At(200));
        QCOMPARE(diagnose.exitCode, 0);
        events = JsonLines(diagnose.out);
        QCOMPARE(events.size(), std::size_t{2});
        QCOMPARE(events[0].value("event").toString(), QStringLiteral("port"));
        QCOMPARE(events[0].value("port").toString(), QStringLiteral("COM1"));
        QCOMPARE(events[0].value("verdict").toString(), QStringLiteral("answers"));
        QCOMPARE(events[0].value("text").toString() + '\n', diagnoseText.out);
        CompareLink(events[0], device);
        QCOMPARE(events[0].value("serial").toInt(), 4711);
        QCOMPARE(events[0].value("version").toString(), QStringLiteral("1.10"));
        QCOMPARE(events[0].value("product").toString(), QStringLiteral("Q8TEST"));
        QCOMPARE(events[0].value("device_type").toInt(), 4);
        QCOMPARE(events[1].value("event").toString(), QStringLiteral("result"));
        QCOMPARE(events[1].value("exit_code").toInt(), 0);

        const Run ports = Q8ctl(line, {"ports", "--json"});
        QCOMPARE(ports.exitCode, 0);
        events = JsonLines(ports.out);
        QCOMPARE(events.size(), std::size_t{2});
        QCOMPARE(events[0].value("port").toString(), QStringLiteral("COM1"));
        QCOMPARE(events[0].value("device").toString(), pty);
        // A simulated port has no stable name. JSON says so with null, where the text map prints
        // \"-\".
        QVERIFY(events[0].value("stable_name").isNull());
        QCOMPARE(events[0].value("access").toString(), QStringLiteral("free"));
        QCOMPARE(events[1].value("ports").toInt(), 1);

        // Held by this test: busy, and by whom, in both.
        const int fd = ::open(line.portPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        // An exclusive lock taken without waiting. It belongs to this open descriptor and lasts
        // until it is closed, so both q8ctl runs below have to finish first.
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        const Run busyPorts = Q8ctl(line, {"ports", "--json"});
        const Run busyDiagnose = Q8ctl(line, QStringList{"-q", "diagnose", "--json"} + At(200));
        ::close(fd);
        // The outputs are judged only after the port is released, since a failing check returns
        // from the test at once and would otherwise leave the port locked.
        events = JsonLines(busyPorts.out);
        QCOMPARE(events.size(), std::size_t{2});
        QCOMPARE(events[0].value("access").toString(), QStringLiteral("busy"));
        // The blank and bracket after the process number end it: 123 does not match a holder 1234.
        const QString me = QStringLiteral("%1 (").arg(::getpid());
        const QJsonArray holders = events[0].value("holders").toArray();
        // This process may stand anywhere in the list of holders.
        QVERIFY2(std::any_of(holders.begin(), holders.end(),
                             [&](const QJsonValue& h) { return h.toString().startsWith(me); }),
                 qPrintable(busyPorts.out));
        events = JsonLines(busyDiagnose.out);
        QCOMPARE(events.size(), std::size_t{2});
        QCOMPARE(events[0].value("verdict").toString(), QStringLiteral("busy"));
        QVERIFY2(events[0].value("text").toString().contains("held by " + me),
                 qPrintable(busyDiagnose.out));
        // For diagnose a busy port is a finding, with the same code 3 as nothing answering. scan
        // on a held port ends with 5, see diagnoseSaysWhyNothingAnswers().
        QCOMPARE(events[1].value("exit_code").toInt(), 3);

        // The options name the old parity, odd, by which the device is found; the event has to
        // show the new one.
        const Run set = Q8ctl(line, QStringList{"set", "parity", "even", "--json"} + At(200));
        QCOMPARE(set.exitCode, 0);
        events = JsonLines(set.out);
        QCOMPARE(events.size(), std::size_t{2});
        QCOMPARE(events[0].value("event").toString(), QStringLiteral("set"));
        QCOMPARE(events[0].value("setting").toString(), QStringLiteral("parity"));
        // Read back from the simulator, so the event is compared with what the device really holds
        // and not with what was asked for.
        const q8sim::DeviceConfig after = line->device(0);
        QCOMPARE(after.parity, 2);
        CompareLink(events[0], after);
        QCOMPARE(events[0].value("text").toString(),
                 QStringLiteral("COM1, address 200, 19200, even, 8, 1, Modbus"));
        QCOMPARE(events[1].value("exit_code").toInt(), 0);

        // Nothing found: no text line among the JSON, the reason on standard error.
        const Run nothing = Q8ctl(line, QStringList{"set", "baud", "9600", "--json"} + At(17));
        // The device is at address 200 with even parity by now, so address 17 with odd parity
        // misses it on both counts.
        QCOMPARE(nothing.exitCode, 3);
        events = JsonLines(nothing.out);
        // Only the result line: no set event, because nothing was set. The unchanged baud code
        // below confirms it from the device's side.
        QCOMPARE(events.size(), std::size_t{1});
        QCOMPARE(events[0].value("result").toString(), QStringLiteral("no device"));
        QVERIFY(nothing.err.contains("no device answered"));
        QCOMPARE(line->device(0).baudCode, device.baudCode);
    }

    // A device that pings but gives no identity is not reported as found.
    void aDeviceWithoutIdentityIsNotFound() {
        q8test::SimLine line(UnusualDevice());
        // Only this one request goes unanswered, so the device still responds to the others and is
        // noticed before its identity fails.
        line->injectFault(0, {q8sim::FaultKind::NoReply, 0x8E});  // the identity request
        for (const QString& command : {QStringLiteral("scan"), QStringLiteral("info")}) {
            const Run run = Q8ctl(line, QStringList{command} + At(200));
            // A link error, not the 3 of an empty search: something did answer, but could not be
            // read.
            QCOMPARE(run.exitCode, 5);
            // Standard output must not carry a half-filled result, neither a link line nor a
            // placeholder for the missing values.
            QVERIFY2(!run.out.contains("address") && !run.out.contains("NA"), qPrintable(run.out));
            QVERIFY2(run.err.contains("did not give its identity"), qPrintable(run.err));
        }
    }

    // Nothing answers: what was tried and how to widen the search, also with --quiet.
    void nothingFoundSaysWhatWasTriedAndHowToWiden() {
        q8test::SimLine line(UnusualDevice());
        // Address 17 and the parities none and even all miss a device at address 200 with odd
        // parity.
        const Run run = Q8ctl(line, {"-q", "scan", "--port", "1", "--protocol", "modbus", "--baud",
                                     "19200", "--parity", "none,even", "--address", "17"});
        QCOMPARE(run.exitCode, 3);
        // The verdict alone goes to standard output; the explanation and the hints go to standard
        // error, where --quiet does not suppress them.
        QCOMPARE(run.out, QStringLiteral("nothing found\n"));
        // The hints are worked out from the options given: with baud 19200 tried, the other four
        // rates are listed as not tried, and with none and even tried, odd, mark and space remain.
        for (const char* expected :
             {"no device answered. Tried on COM1: the stored settings (address ",
              "), then framing Modbus; baud 19200; parity none, even; address 17 (Modbus).",
              "--protocol standard,modbus",
              "--address N (a Modbus device at another address, 1 to "
              "247)",
              "--all-addresses (Modbus 127 and 1 to 100)",
              "--baud 19200,115200,57600,38400,9600 (not tried: 115200, 57600, 38400, 9600)",
              "--parity none,even,odd,mark,space (not tried: odd, mark, space)"}) {
            QVERIFY2(run.err.contains(QLatin1String(expected)),
                     qPrintable(QLatin1String(expected) + QStringLiteral(" in:\n") + run.err));
        }
    }

    // Ctrl+C during a scan ends it with 130 and no verdict; during an info that found its
    // device, with 130 and no values.
    void ctrlCEndsWith130() {
        q8test::SimLine line(UnusualDevice());
        // The first case can never succeed, as it leaves out 19200, odd parity and address 200;
        // its 2 x 4 x 4 = 32 combinations keep the scan busy. The second reaches the device at the
        // only setting it names.
        const struct {
            QStringList arguments;
        } cases[] = {
            {{"scan", "--port", "1", "--protocol", "standard,modbus", "--baud",
              "115200,57600,38400,9600", "--parity", "none,even,mark,space", "--address", "17"}},
            {QStringList{"info"} + At(200)},
        };
        for (const auto& c : cases) {
            QProcess process;
            Start(process, line, c.arguments);
            QByteArray err;
            QElapsedTimer waited;
            waited.start();
            // The first \"Testing address\" line shows that the command is past its start and at
            // work on the port. The loop also ends when the process does or after 30 s, and the
            // check after it tells these apart.
            while (!err.contains("Testing address") && waited.elapsed() < 30000 &&
                   process.state() == QProcess::Running) {
                // Waits on standard output, the default read channel, so text on standard error
                // does not end the wait. The 5 ms therefore set the pace of the polling, and keep
                // the signal close behind the log line.
                process.waitForReadyRead(5);
                err += process.readAllStandardError();
            }
            QVERIFY2(err.contains("Testing address"), err.constData());
            // Held while the Ctrl+C is sent: it meets the command at work, however quick it is.
            const auto pid = static_cast<pid_t>(process.processId());
            ::kill(pid, SIGSTOP);
            ::kill(pid, SIGINT);
            ::kill(pid, SIGCONT);
            QVERIFY(process.waitForFinished(30000));
            // Adds to what the loop has read already: each read empties the buffer, and the checks
            // below need the whole log.
            err += process.readAllStandardError();
            const QByteArray out = process.readAllStandardOutput();
            // q8ctl has to handle the signal and exit by itself. Dying from SIGINT would be a
            // crash exit here, even though a shell would show 130 for both.
            QCOMPARE(process.exitStatus(), QProcess::NormalExit);
            QCOMPARE(process.exitCode(), 130);
            QVERIFY2(out.isEmpty(), out.constData());
            // A search cut short has not shown that nothing is there, so the advice for an empty
            // search must not appear.
            QVERIFY2(!err.contains("check the power") && !err.contains("no device answered"),
                     err.constData());
        }
    }

    void scanByDevicePathAndSetBaudRate() {
        q8test::SimLine line(ModbusDevice());
        // Index 1 is the value that follows \"--port\".
        QStringList options = AroundModbusDevice();
        options[1] = QString::fromStdString(line.portPath());  // the pty itself, not COM1
        const Run scan = Q8ctl(line, QStringList{"scan"} + options);
        QCOMPARE(scan.exitCode, 0);
        // Named by its path, the port is still reported under its COM name.
        QVERIFY2(scan.out.startsWith("COM1, address 17, 19200, even, 8, 1, Modbus: serial 4711"),
                 qPrintable(scan.out));

        // The search goes by the settings before the change; 19200 is still in the list.
        const Run set = Q8ctl(line, QStringList{"set", "baud", "9600"} + AroundModbusDevice());
        QCOMPARE(set.exitCode, 0);
        QVERIFY(set.err.contains("Changed baud rate to 9600"));
        QCOMPARE(set.out, QStringLiteral("COM1, address 17, 9600, even, 8, 1, Modbus\n"));
        // Code 4 is 9600, the last entry of the baud table.
        QCOMPARE(line->device(0).baudCode, 4);

        // From here on the device is at 9600, which AroundModbusDevice() does not offer, so the
        // options are spelled out.
        const Run address =
            Q8ctl(line, {"-q", "set", "address", "20", "--port", "1", "--protocol", "modbus",
                         "--baud", "9600", "--parity", "even", "--address", "17"});
        QCOMPARE(address.exitCode, 0);
        QCOMPARE(line->device(0).address, 20);
        QVERIFY(address.err.isEmpty());  // --quiet
    }

    void diagnoseSaysWhyNothingAnswers() {
        q8test::SimLine line(ModbusDevice());
        // Differs from the device in framing, speed and parity, so the port opens but the device
        // stays mute.
        const QStringList atNine600 = {"--protocol", "standard", "--baud",
                                       "9600",       "--parity", "none"};

        // The simulated port folder holds COM1 only.
        const Run missing = Q8ctl(line, QStringList{"diagnose", "--port", "9"} + atNine600);
        QCOMPARE(missing.exitCode, 3);
        QVERIFY2(missing.out.startsWith("COM9: no such device"), qPrintable(missing.out));

        const Run silent = Q8ctl(line, QStringList{"diagnose", "--port", "1"} + atNine600);
        QCOMPARE(silent.exitCode, 3);
        QVERIFY2(silent.out.contains("COM1: opened ") &&
                     silent.out.contains("not a byte came back at any setting tried"),
                 qPrintable(silent.out));

        // Without a request code the fault is not tied to one request. The device answers with a
        // wrong check, which has to be told apart from silence; this takes the device's true
        // settings, as at others nothing would come back at all.
        line->injectFault(0, {q8sim::FaultKind::WrongCheck});
        const Run garbled = Q8ctl(line, QStringList{"diagnose"} + AroundModbusDevice());
        QVERIFY2(garbled.out.contains("COM1: bytes came back but no valid frame (at address 17, "),
                 qPrintable(garbled.out));
        // The fault stays on the simulated device until cleared, and the next run expects valid
        // answers.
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
        const Run scan = Q8ctl(line, QStringList{"-q", "scan", "--port", "1"} + atNine600);
        ::close(fd);
        // Both runs are over and the lock is released before the first check that could leave the
        // test.
        QCOMPARE(busy.exitCode, 3);
        QVERIFY2(busy.out.contains(QStringLiteral("COM1: busy: %1 is held by %2 (")
                                       .arg(QString::fromStdString(line.portPath()))
                                       .arg(::getpid())),
                 qPrintable(busy.out));
        QCOMPARE(scan.exitCode, 5);  // the port cannot be opened: a link error
        // --quiet keeps the error and why.
        QVERIFY2(scan.err.contains(QStringLiteral("COM1: busy: ")) &&
                     scan.err.contains(QStringLiteral("held by %1 (").arg(::getpid())),
                 qPrintable(scan.err));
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
        // Tab-separated columns: COM name, device, stable name and access. The dash keeps the
        // empty column in place for scripts that split the line.
        QCOMPARE(free.out, QStringLiteral("COM1\t%1\t-\tfree\n").arg(pty));

        // Given the pty, q8ctl finds the COM name that links to it and reports under that name.
        const Run silent = Q8ctl(line, QStringList{"diagnose", "--port", pty} + atNine600);
        QCOMPARE(silent.exitCode, 3);
        QVERIFY2(silent.out.startsWith("COM1: opened ") &&
                     silent.out.contains("not a byte came back at any setting tried"),
                 qPrintable(silent.out));

        // A path that matches no COM name is reported as it was typed.
        const Run missing = Q8ctl(line, {"diagnose", "--port", "/dev/q8-nothing-here"});
        QCOMPARE(missing.exitCode, 3);
        QCOMPARE(missing.out,
                 QStringLiteral("/dev/q8-nothing-here: no such device (it does not exist).\n"));

        // Held as in the tests above: the lock has to outlast both runs that follow.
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
        // The message names the COM1 link even though the pty was given on the command line.
        QVERIFY2(busy.out.startsWith(QStringLiteral("COM1: busy: %1 is ").arg(link) + heldBy),
                 qPrintable(busy.out));
    }

    void usageErrorsAreTold() {
        // A working line is there throughout, so a command that wrongly got past its arguments
        // would have a port to open and would show up in the log.
        q8test::SimLine line;
        const struct {
            QStringList arguments;
            // A piece of the message that names the offending word or option, not the whole text.
            const char* says;
        } cases[] = {
            {{"frob"}, "unknown command 'frob'"},
            {{"scan", "--frob"}, "--frob"},
            {{"scan", "--baud", "1234"}, "bad value for --baud: '1234'"},
            {{"scan", "--port", "/dev/q8-nothing-here"}, "no such device"},
            {{"set", "parity", "purple"}, "bad value for set parity"},
            {{"watch", "--rate", "0"}, "--rate"},
            {{"watch", "--json", "--csv"}, "--csv excludes --json"},
            // A missing option or value is named with its command, --quiet or not.
            {{"backup", "--port", "1"}, "q8ctl backup: --out is required"},
            {{"-q", "backup", "--port", "1"}, "q8ctl backup: --out is required"},
            {{"restore", "--port", "1"}, "q8ctl restore: FILE is required"},
            {{"set", "baud"}, "q8ctl set: VALUE is required"},
            {{"-q", "set", "baud"}, "q8ctl set: VALUE is required"},
            // Values are refused before any port is opened.
            {{"set", "baud", "abc", "--port", "1"}, "bad value for set baud: 'abc'"},
            {{"set", "address", "abc", "--port", "1"}, "bad value for set address: 'abc'"},
            {{"set", "address", "248", "--port", "1"}, "bad value for set address: '248'"},
            {{"scan", "--address", "248"}, "--address"},
            {{"info", "--address", "0"}, "--address"},
            {{"update", "--port", "1", "--port", "COM1"},
             "--port 1 and --port COM1 name the same port"},
        };
        for (const auto& c : cases) {
            const Run run = Q8ctl(line, c.arguments);
            // Code 2 is kept for usage errors, apart from 3 for nothing found and 5 for a link
            // error.
            QCOMPARE(run.exitCode, 2);
            QVERIFY2(run.err.contains(QLatin1String(c.says)), qPrintable(run.err));
            // The log of connection attempts must be absent: a refused command does not begin to
            // search.
            QVERIFY2(!run.err.contains("Testing address"), qPrintable(run.err));
        }
        // Help that was asked for is a result: it goes to standard output and ends with 0.
        const Run help = Q8ctl(line, {"--help"});
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.contains("Exit codes:"));
    }

    void watchPrintsCsvReadings() {
        // A default device, reached with Standard framing, 9600 baud and no parity.
        q8test::SimLine line;
        const Run run =
            Q8ctl(line, {"watch", "--port", "1", "--protocol", "standard", "--baud", "9600",
                         "--parity", "none", "--rate", "20", "--count", "3", "--csv"});
        QCOMPARE(run.exitCode, 0);
        const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
        // The header and the three readings of --count.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QStringLiteral("seconds,angle_x,angle_y,angle_z,temperature"));
        // The seconds in front vary from run to run, so only the rest is compared: angles with
        // three decimals, temperature with two.
        QVERIFY2(lines[1].endsWith(",1.234,-2.500,45.000,23.45"), qPrintable(lines[1]));
    }

    // A device that vanishes and comes back: watch logs the failure, finds it again and goes on
    // reading. One that stays away ends watch with the link error once no reading has come
    // for 10 s.
    void watchSurvivesALostDeviceAndGivesUpOnAGoneOne() {
        q8test::SimLine line;
        // Set up by hand and left running, as the test cuts and restores the line under it.
        // Without --count, watch has no end of its own.
        QProcess watch;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("Q8_PORT_DIR"), QString::fromStdString(line.portDir()));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
        // No journals of the user's own (set refuses beside an unfinished one).
        environment.insert(QStringLiteral("XDG_DATA_HOME"), config_.path() + "/data");
        // No links remembered by other runs.
        environment.insert(QStringLiteral("XDG_STATE_HOME"), config_.path() + "/state");
        watch.setProcessEnvironment(environment);
        watch.start(qEnvironmentVariable("Q8_BIN_DIR") + QStringLiteral("/q8ctl"),
                    {"watch", "--port", "1", "--protocol", "standard", "--baud", "9600", "--parity",
                     "none", "--rate", "20", "--csv"});
        QVERIFY(watch.waitForStarted());
        QString out;
        // Tells whether this many new lines arrive within the time. Each call counts from what out
        // holds at that moment, so earlier lines do not help a later call. The CSV header is a
        // line too: the first call's 3 are the header and two readings.
        const auto readingsWithin = [&](int wanted, int ms) {
            QElapsedTimer waited;
            waited.start();
            const qsizetype start = out.count('\n');
            // Also stops when watch ends, so an early exit fails at once instead of using up the
            // time.
            while (out.count('\n') - start < wanted && waited.elapsed() < ms &&
                   watch.state() == QProcess::Running) {
                watch.waitForReadyRead(100);
                out += QString::fromLocal8Bit(watch.readAllStandardOutput());
            }
            return out.count('\n') - start >= wanted;
        };
        QVERIFY(readingsWithin(3, 30000));

        line->disconnect();
        // At 20 readings a second this spans about 30 of them, enough for watch to notice the
        // loss, and well below the 10 s after which it gives up.
        QThread::msleep(1500);
        line->reconnect();
        // New readings after the reconnect show that watch found the device again within the same
        // run.
        QVERIFY(readingsWithin(3, 30000));
        // This empties the error buffer, so the text read at the end covers only what was logged
        // after this point.
        const QString afterReturn = QString::fromLocal8Bit(watch.readAllStandardError());
        QVERIFY2(afterReturn.contains("Device not communicating... "), qPrintable(afterReturn));

        line->disconnect();
        QElapsedTimer gone;
        gone.start();
        // Far above the 10 s without a reading, to leave room for connection attempts still under
        // way.
        QVERIFY(watch.waitForFinished(60000));
        QCOMPARE(watch.exitCode(), 5);
        // The 10 s run from the last reading, which came a little before this timer was started,
        // so a second of slack is allowed.
        QVERIFY2(gone.elapsed() >= 9000, "gave up before 10 s without a reading");
        const QString end = QString::fromLocal8Bit(watch.readAllStandardError());
        QVERIFY2(end.contains("No reading for 10 s: the device is lost."), qPrintable(end));
        // The connection step tried once a second says so each time, with the repeat count.
        QVERIFY2(end.contains(QRegularExpression(R"(Testing address .* \(repeated [2-9]\))")),
                 qPrintable(end));
    }
};

}  // namespace

// Runs the test slots under a QCoreApplication, so no display is needed. The moc file included
// below is required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(Q8ctlTest)
#include "tst_q8ctl.moc"
