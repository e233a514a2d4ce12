// q8ctl against a device behind a real ser2net, named by a URL entry in the port folder: a whole
// update over RFC 2217 (the line follows the rate changes), one over a raw server whose line
// cannot follow the device's restart, a server that dies at points of the update and the way
// back run on a new one, and a rate change the server's line follows. The device's pty is reachable
// only through the server.
#include <signal.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <functional>

#include "q8ctl_process.h"
#include "served_line.h"
#include "test_ca.h"

using namespace q8;
using namespace q8::test;

namespace {

const QString kRecoveryHeading = QStringLiteral("q8ctl: to recover the device, run:");

// Standard protocol, no parity, address 17, at the given rate.
QStringList LinkAt(const char* baud) {
    return {"--port", "1",        "--protocol", "standard",  "--baud",
            baud,     "--parity", "none",       "--address", "17"};
}

// A calibrated device on firmware 1.10 at the given rate, Standard, no parity, address 17.
q8sim::DeviceConfig Calibrated(int baudCode) {
    q8sim::DeviceConfig device = CalibratedDevice(17, 0, baudCode, 0);
    device.productId = "Q8NETW";
    device.calibrationStatus = 0x1234;
    device.multiDropDelayMs = 2;  // a restarted device at 127 answers the roll call soon
    return device;
}

q8test::Ser2netOptions Rfc2217Server() {
    return {};
}

q8test::Ser2netOptions RawServer(const char* line) {
    q8test::Ser2netOptions options;
    options.accepter = q8test::Ser2netOptions::Accepter::Raw;
    options.line = line;
    return options;
}

// The image packets as the device read them: how many, the time from the first to the last, and
// whether the server's line was at 115200 for every one.
struct ImageArrival {
    std::size_t packets = 0;
    double seconds = 0;
    bool allAt115200 = true;
};

ImageArrival ImageArrivalOf(q8test::SimLine& line) {
    ImageArrival arrival;
    std::chrono::steady_clock::time_point first{};
    for (const q8sim::ReceivedFrame& frame : line->receivedFrames()) {
        if (frame.bytes.size() != 8 || frame.bytes[2] != kImagePacketCommand) continue;
        if (arrival.packets++ == 0) first = frame.at;
        arrival.seconds = std::chrono::duration<double>(frame.at - first).count();
        arrival.allAt115200 = arrival.allAt115200 && frame.baudCode == 0;
    }
    return arrival;
}

// The 8192 packets of 8 bytes, 10 bits a byte, at 115200: what the remote line takes to send
// them. Writes paced to the line reach the device over at least nearly this time; unpaced, the
// server takes them at once and hands them on at once.
constexpr double kImageWireSeconds = 8192.0 * 8 * 10 / 115200;

// The commands that follow the recovery heading, one per heading.
QStringList RecoveryCommands(const QString& err) {
    QStringList commands;
    const QStringList lines = err.split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] == kRecoveryHeading) commands << lines[i + 1];
    }
    return commands;
}

QJsonObject EventNamed(const std::vector<QJsonObject>& events, const char* name) {
    for (const QJsonObject& event : events) {
        if (event.value(QStringLiteral("event")).toString() == QLatin1String(name)) return event;
    }
    return {};
}

// Polls until done() holds while the process runs (a hang guard of a minute); done()'s value.
bool WaitWhileRunning(const QProcess& process, const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 60000 && process.state() == QProcess::Running) {
        QThread::msleep(2);
    }
    return done();
}

// Reads standard output until a progress line of the transfer says at least percent (the lines
// come every fifth of a second, so a given figure may be skipped); false when none did.
bool WaitForProgress(QProcess& process, int percent, QByteArray& out) {
    const auto reached = [&] {
        for (const QByteArray& line : out.split('\n')) {
            const QJsonObject event = QJsonDocument::fromJson(line).object();
            if (event.value("event").toString() == QLatin1String("progress") &&
                event.value("percent").toInt() >= percent) {
                return true;
            }
        }
        return false;
    };
    QElapsedTimer waited;
    waited.start();
    while (!reached() && waited.elapsed() < 60000 && process.state() == QProcess::Running) {
        process.waitForReadyRead(2);
        out += process.readAllStandardOutput();
    }
    return reached();
}

class Q8ctlNetworkUpdateTest : public QObject {
    Q_OBJECT

    Q8ctlHome home_;

    // q8ctl's environment: its private home, and the folder whose entry names the server.
    QProcessEnvironment Environment(const q8test::ServedLine& served) const {
        QProcessEnvironment environment = home_.Environment(served.line());
        environment.insert(QStringLiteral("Q8_PORT_DIR"),
                           QString::fromStdString(served.portDir().string()));
        return environment;
    }

    void Start(QProcess& process, const q8test::ServedLine& served, const QStringList& arguments) {
        process.setProcessEnvironment(Environment(served));
        process.start(qEnvironmentVariable("Q8_BIN_DIR") + QStringLiteral("/q8ctl"), arguments);
        process.closeWriteChannel();
        process.waitForStarted();
    }

    Q8ctlRun Q8ctl(const q8test::ServedLine& served, const QStringList& arguments) {
        QProcess process;
        Start(process, served, arguments);
        return Q8ctlHome::Finish(process);
    }

    // A command line as printed, run by the shell as a technician would paste it.
    Q8ctlRun Shell(const q8test::ServedLine& served, const QString& command) {
        QProcess process;
        process.setProcessEnvironment(Environment(served));
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        process.closeWriteChannel();
        return Q8ctlHome::Finish(process);
    }

  private slots:
    void initTestCase() {
        if (!q8test::Ser2net::Available()) QSKIP("ser2net is not installed");
    }
    void init() { home_.RemoveJournals(); }

    // A whole fast-transfer update at 9600 through RFC 2217 of a device whose replies take their
    // wire time: the server's line follows the device to 115200 and back. It ends done, the
    // device runs the new firmware and holds its link, serial number, configuration and tables.
    // The image's writes are paced to the remote line's rate: they reach the device over its
    // wire time (a real line would otherwise hold them back in the server, and the check that
    // follows the last packet would wait past its reply window).
    void wholeUpdateThroughTheServer() {
        const q8sim::DeviceConfig before = Calibrated(4);
        q8test::ServedLine served(before, Rfc2217Server(), true);

        const Q8ctlRun update =
            Q8ctl(served, QStringList{"-y", "update", "--json", "--fast"} + LinkAt("9600"));
        QVERIFY2(update.exitCode == 0, qPrintable(update.err));
        QVERIFY2(update.err.contains("Verified configuration and 9 calibration tables."),
                 qPrintable(update.err));
        const std::vector<QJsonObject> events = JsonLines(update.out);
        QVERIFY2(!events.empty(), qPrintable(update.out));
        QCOMPARE(events.back().value("result").toString(), QStringLiteral("done"));
        QVERIFY(!events.back().contains("recovery"));
        const QString lost = LostInUpdate(before, served.line()->device(0));
        QVERIFY2(lost.isEmpty(), qPrintable(lost + '\n' + update.err));
        QVERIFY(UnfinishedJournals(home_.JournalFolder()).empty());
        const ImageArrival image = ImageArrivalOf(served.line());
        QCOMPARE(image.packets, std::size_t{8192});
        QVERIFY(image.allAt115200);
        QVERIFY2(image.seconds >= 0.9 * kImageWireSeconds,
                 qPrintable(QString::number(image.seconds)));
    }

    // The same whole update inside TLS: the server's certificate checked against the CA the
    // port's entry names, the calibration kept.
    void wholeUpdateOverTls() {
        const q8test::TestCa ca;
        q8test::Ser2netOptions tls = Rfc2217Server();
        tls.keyFile = ca.server().key;
        tls.certFile = ca.server().cert;
        const q8sim::DeviceConfig before = Calibrated(0);
        q8test::ServedLine served(before, tls, true);
        {
            std::ofstream entry(served.entryPath(), std::ios::trunc);
            entry << served.server().url() << "?ca=" << ca.caFile() << "\n";
        }
        QVERIFY(served.server().url().rfind("rfc2217+tls://", 0) == 0);

        const Q8ctlRun update =
            Q8ctl(served, QStringList{"-y", "update", "--json"} + LinkAt("115200"));
        QVERIFY2(update.exitCode == 0, qPrintable(update.err));
        const std::vector<QJsonObject> events = JsonLines(update.out);
        QVERIFY2(!events.empty(), qPrintable(update.out));
        QCOMPARE(events.back().value("result").toString(), QStringLiteral("done"));
        const QString lost = LostInUpdate(before, served.line()->device(0));
        QVERIFY2(lost.isEmpty(), qPrintable(lost + '\n' + update.err));
        QCOMPARE(ImageArrivalOf(served.line()).packets, std::size_t{8192});
    }

    // Two devices behind two servers, named by URL, updated at once by one worker each: both
    // end done in the table under their URLs, with the new firmware and everything else their
    // own.
    void parallelUpdateOfTwoServers() {
        q8sim::DeviceConfig first = Calibrated(0);
        q8sim::DeviceConfig second = Calibrated(0);
        second.serialNumber = 4712;
        second.factory.calibrationTables[4].fill(712);
        q8test::ServedLine a(first);
        q8test::ServedLine b(second, Rfc2217Server(), false, 2);
        const QString urlA = QString::fromStdString(a.server().url());
        const QString urlB = QString::fromStdString(b.server().url());

        const Q8ctlRun update =
            Q8ctl(a, {"-q", "-y", "update", "--port", urlA, "--port", urlB, "--protocol",
                      "standard", "--baud", "115200", "--parity", "none", "--address", "17"});
        QVERIFY2(update.exitCode == 0, qPrintable(update.out + update.err));
        const QStringList table = update.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(table.size(), 3);
        for (const auto& [url, serial] : {std::pair{urlA, 4711}, std::pair{urlB, 4712}}) {
            const QRegularExpression done(QStringLiteral("^%1 +%2 +1\\.10 +1\\.12 +done ")
                                              .arg(QRegularExpression::escape(url))
                                              .arg(serial));
            QVERIFY2(!table.filter(done).isEmpty(), qPrintable(update.out));
        }
        for (const auto& [served, before] : {std::pair{&a, &first}, std::pair{&b, &second}}) {
            const QString lost = LostInUpdate(*before, served->line()->device(0));
            QVERIFY2(lost.isEmpty(), qPrintable(lost + '\n' + update.err));
        }
        QVERIFY(UnfinishedJournals(home_.JournalFolder()).empty());
    }

    // A raw server's line stays where the server set it, 115200 here: the backup, the erase and
    // the transfer, paced to that line, pass (the device takes the whole image and starts it), but
    // the device restarts at 9600, which that line cannot carry. The update ends there with a link
    // error and the way back, never with a success, the journal kept. With the COM port option on
    // the server (an RFC 2217 server in its place, named in the entry), the printed command run by
    // the shell brings the device back whole at its own 115200.
    void rawServerUpdateEndsAtTheRestartWithTheWayBack() {
        const q8sim::DeviceConfig before = Calibrated(0);
        q8test::ServedLine served(before, RawServer("115200n81"), true);

        const Q8ctlRun update =
            Q8ctl(served,
                  QStringList{"-y", "update", "--json", "--restart-wait", "3"} + LinkAt("115200"));
        QCOMPARE(update.exitCode, 5);
        QVERIFY2(update.err.contains("q8ctl: the device did not answer after its restart"),
                 qPrintable(update.err));
        QVERIFY(!update.err.contains("Update completed successfully."));
        const q8sim::DeviceConfig restarted = served.line()->device(0);
        QCOMPARE(restarted.version, std::string("  1.12"));
        QCOMPARE(restarted.baudCode, 4);
        QCOMPARE(restarted.serialNumber, 1U);
        const ImageArrival image = ImageArrivalOf(served.line());
        QVERIFY2(image.seconds >= 0.9 * kImageWireSeconds,
                 qPrintable(QString::number(image.seconds)));
        const QStringList printed = RecoveryCommands(update.err);
        QVERIFY2(printed.size() == 1, qPrintable(update.err));
        const std::vector<QJsonObject> events = JsonLines(update.out);
        QVERIFY2(!events.empty(), qPrintable(update.out));
        QCOMPARE(events.back().value("result").toString(), QStringLiteral("link error"));
        QCOMPARE(events.back().value("recovery").toString(), printed.front());
        QCOMPARE(UnfinishedJournals(home_.JournalFolder()).size(), std::size_t{1});

        served.StartServer(Rfc2217Server());
        const Q8ctlRun resume = Shell(served, printed.front());
        QVERIFY2(resume.exitCode == 0, qPrintable(printed.front() + '\n' + resume.err));
        const QString lost = LostInUpdate(before, served.line()->device(0));
        QVERIFY2(lost.isEmpty(), qPrintable(lost + '\n' + resume.err));
        QVERIFY(UnfinishedJournals(home_.JournalFolder()).empty());
    }

    // The server dies (SIGKILL) at a point of a fast-transfer update at 9600: once the device
    // took the erase, half-way through the image, near its end. q8ctl is held (SIGSTOP) from the
    // progress line until the server is dead, so that the point is where the line says. q8ctl
    // ends with a link error and the way back, never with a success; the device holds only
    // part of the image. On a new server at another port, named in the entry, the printed
    // command run by the shell brings the device back whole on the new firmware.
    void serverDropsDuringTheUpdate_data() {
        QTest::addColumn<int>("percent");  // of the transfer; 0: once the device took the erase
        QTest::newRow("after the erase") << 0;
        QTest::newRow("half-way") << 50;
        QTest::newRow("near the end") << 90;
    }
    void serverDropsDuringTheUpdate() {
        QFETCH(int, percent);
        const q8sim::DeviceConfig before = Calibrated(4);
        q8test::ServedLine served(before, Rfc2217Server(), true);

        QProcess update;
        Start(update, served, QStringList{"-y", "update", "--json", "--fast"} + LinkAt("9600"));
        QByteArray out;
        const auto pid = static_cast<pid_t>(update.processId());
        if (percent == 0) {
            QVERIFY2(WaitForStep(update, "erase", out), out.constData());
            QVERIFY(
                WaitWhileRunning(update, [&] { return Taken(served.line(), kEraseCommand) > 0; }));
            served.KillServer();
        } else {
            QVERIFY2(WaitForProgress(update, percent, out), out.constData());
            QCOMPARE(::kill(pid, SIGSTOP), 0);
            served.KillServer();
            ::kill(pid, SIGCONT);
        }
        Q8ctlRun run = Q8ctlHome::Finish(update);
        run.out.prepend(QString::fromUtf8(out));

        QVERIFY2(run.exitCode == 5, qPrintable(run.err));
        QVERIFY(!run.err.contains("Update completed successfully."));
        const q8sim::DeviceConfig cut = served.line()->device(0);
        QVERIFY2(cut.firmware.erased && cut.firmware.received.size() < 32768 &&
                     (percent == 0 || !cut.firmware.received.empty()),
                 qPrintable(QString::number(cut.firmware.received.size())));
        const QStringList printed = RecoveryCommands(run.err);
        QVERIFY2(printed.size() == 1, qPrintable(run.err));
        const std::vector<QJsonObject> events = JsonLines(run.out);
        QVERIFY2(!events.empty(), qPrintable(run.out));
        QCOMPARE(events.back().value("result").toString(), QStringLiteral("link error"));
        QCOMPARE(events.back().value("recovery").toString(), printed.front());
        const auto unfinished = UnfinishedJournals(home_.JournalFolder());
        QCOMPARE(unfinished.size(), std::size_t{1});
        QVERIFY2(printed.front().contains(QStringLiteral(" resume --port 1 ")) &&
                     printed.front().endsWith(QLatin1Char(' ') + unfinished.front().path),
                 qPrintable(printed.front()));

        served.StartServer();
        const Q8ctlRun resume = Shell(served, printed.front());
        QVERIFY2(resume.exitCode == 0, qPrintable(printed.front() + '\n' + resume.err));
        QCOMPARE(RecoveryCommands(resume.err), QStringList{});
        const QString lost = LostInUpdate(before, served.line()->device(0));
        QVERIFY2(lost.isEmpty(), qPrintable(lost + '\n' + resume.err));
        QVERIFY(UnfinishedJournals(home_.JournalFolder()).empty());
    }

    // set moves the device and the server's line to another rate, twice; each time info at the
    // new rate alone reads the device, every value as the device holds it.
    void rateChangeThroughTheServer() {
        const q8sim::DeviceConfig before = Calibrated(4);
        q8test::ServedLine served(before);
        const struct {
            const char* from;
            const char* to;
            int toCode;
        } changes[] = {{"9600", "38400", 2}, {"38400", "115200", 0}};
        for (const auto& change : changes) {
            const Q8ctlRun set =
                Q8ctl(served, QStringList{"-y", "set", "baud", change.to} + LinkAt(change.from));
            QVERIFY2(set.exitCode == 0, qPrintable(set.err));
            QCOMPARE(served.line()->device(0).baudCode, change.toCode);

            const Q8ctlRun info = Q8ctl(served, QStringList{"info", "--json"} + LinkAt(change.to));
            QVERIFY2(info.exitCode == 0, qPrintable(info.err));
            const QJsonObject read = EventNamed(JsonLines(info.out), "info");
            QCOMPARE(read.value("baud").toInt(), QString::fromLatin1(change.to).toInt());
            QCOMPARE(read.value("address").toInt(), 17);
            QCOMPARE(read.value("protocol").toString(), QStringLiteral("Standard"));
            QCOMPARE(read.value("parity").toString(), QStringLiteral("none"));
            QCOMPARE(read.value("serial").toInt(), 4711);
            QCOMPARE(read.value("version").toString(), QStringLiteral("1.10"));
            QCOMPARE(read.value("product").toString(), QStringLiteral("Q8NETW"));
            QCOMPARE(read.value("device_type").toInt(), 4);
            QCOMPARE(read.value("calibration_status").toString(), QStringLiteral("0x1234"));
            QCOMPARE(read.value("output_range").toInt(), before.outputRange);
            QCOMPARE(read.value("angle_offsets").toArray(), (QJsonArray{1.5, -2.25, 0.125}));
            QCOMPARE(read.value("directions").toArray(), (QJsonArray{1, 0, 1}));
            QCOMPARE(read.value("damping").toInt(), before.damping);
        }
        const q8sim::DeviceConfig after = served.line()->device(0);
        QVERIFY(after.factory.calibrationTables == before.factory.calibrationTables);
        QCOMPARE(after.serialNumber, before.serialNumber);
    }
};

}  // namespace

QTEST_GUILESS_MAIN(Q8ctlNetworkUpdateTest)
#include "tst_q8ctl_network_update.moc"
