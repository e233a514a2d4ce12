// After a connection step that found nothing, the activity log says why, one line per port, once
// per verdict: through the real device libraries against simulated devices on ptys.
#include <QFile>
#include <cerrno>
#include <map>

#include "live_core_support.h"
#include "network_test_server.h"

using namespace q8;
using namespace q8::test;

namespace {

// Standard framing at 9600 without parity only.
ScanChoice OneSetting() {
    ScanChoice scan;
    scan.protocols = Only({0});
    scan.baudRates = Only({4});
    scan.parities = Only({0});
    return scan;
}

}  // namespace

class TestPortVerdicts : public QObject {
    Q_OBJECT

    static QStringList VerdictLines(const UpdaterCore& w) {
        QStringList lines = LogLines(w);
        lines.removeIf([](const QString& line) { return !line.startsWith("COM"); });
        return lines;
    }

  private slots:
    // A device on COM1 that listens at odd parity only, probed at none: silent, said once
    // however often the step runs; the verdict changes when the device starts to garble.
    void silentPortIsToldOnceAndAgainWhenTheVerdictChanges() {
        q8sim::DeviceConfig device;
        device.baudCode = 4;
        device.parity = 1;
        q8test::SimLine line(device, 1);
        LiveCoreFixture f;
        ScanChoice scan;
        scan.protocols = Only({0});
        scan.baudRates = Only({4});
        scan.parities = Only({0});
        UpdaterCore& w = f.CreateLive({1, 127, 4, 0, 0}, scan);
        w.ScanForDevice();
        w.ScanForDevice();
        const QString silent =
            QStringLiteral(
                "COM1: opened %1, but not a byte came back at any setting tried: check "
                "the power, the wiring and the address.")
                .arg(QString::fromStdString(line.portDir() / "COM1"));
        QCOMPARE(VerdictLines(w), QStringList{silent});
        QCOMPARE(test::PortFindingsOf(w).size(), std::size_t{1});
        QCOMPARE(test::PortFindingsOf(w).front().verdict, PortVerdict::Silent);

        // Now bytes come back at the right settings, but never a valid frame.
        device.parity = 0;
        line->setDevice(0, device);
        line->injectFault(0, {q8sim::FaultKind::WrongCheck});
        w.ScanForDevice();
        w.ScanForDevice();
        QCOMPARE(VerdictLines(w),
                 (QStringList{silent,
                              "COM1: bytes came back but no valid frame (at address 126, "
                              "9600, none, 8, 1, Standard): likely a framing or parity "
                              "mismatch."}));

        // A connection clears the record: a later loss is news again.
        line->clearFaults();
        w.ScanForDevice();
        QVERIFY(w.IsConnected());
        QVERIFY(test::PortFindingsOf(w).empty());
    }

    // A COM entry holding a URL whose server is down is neither missing nor a device that
    // opens: the log says why the server cannot be reached, with the port's URL.
    void networkPortWithoutItsServer() {
        q8test::SimLine line(std::vector<q8sim::DeviceConfig>{}, 1);
        const std::uint16_t nobody = FreeLoopbackPort();
        const QString url = QStringLiteral("tcp://127.0.0.1:%1").arg(nobody);
        WritePortEntry(line.portDir(), 5, url + QStringLiteral("?latency=1"));
        LiveCoreFixture f;
        UpdaterCore& w = f.CreateLive({5, 127, 4, 0, 0}, OneSetting());
        w.ScanForDevice();
        QCOMPARE(VerdictLines(w),
                 QStringList{QStringLiteral("COM5 (%1): cannot connect to 127.0.0.1:%2: the "
                                            "connection was refused (is the serial server "
                                            "running, and listening on that port?).")
                                 .arg(url)
                                 .arg(nobody)});
        QCOMPARE(test::PortFindingsOf(w).front().verdict, PortVerdict::Unreachable);
    }

    // A server that accepts and never answers holds the updater's own check for the check's
    // whole time-out: the window keeps working meanwhile (its messages are processed while the
    // server holds the check's connection, the last one it takes), and the verdict is logged
    // once the check gives up.
    void silentServerLeavesTheWindowWorking() {
        ScriptedServer server(ScriptedServer::Script::Silent);
        q8test::PortDir dir;
        WritePortEntry(dir.path(), 5, server.Url());
        LiveCoreFixture f;
        UpdaterCore& w = f.CreateLive({5, 127, 4, 0, 0}, OneSetting());
        std::map<int, int> roundsWhileHeld;  // by the number of connections taken so far
        f.view.onMessageRound = [&] {
            if (server.Holding()) ++roundsWhileHeld[server.Accepted()];
        };
        w.ScanForDevice();

        QVERIFY(!w.IsConnected());
        QVERIFY2(roundsWhileHeld[server.Accepted()] >= 10,
                 qPrintable(QStringLiteral("%1 rounds during the check's connection")
                                .arg(roundsWhileHeld[server.Accepted()])));
        const QStringList verdicts = VerdictLines(w);
        QCOMPARE(verdicts.size(), 1);
        QVERIFY2(verdicts.front().startsWith(QStringLiteral("COM5 (%1): ").arg(server.Url())),
                 qPrintable(verdicts.front()));
        QCOMPARE(test::PortFindingsOf(w).front().verdict, PortVerdict::Unreachable);
    }

    // Replies that arrive but never make a valid frame (cut short, from another device, with
    // another command echo) are bytes without a frame, not silence, with the settings that
    // brought them.
    void repliesThatMakeNoFrameAreNotSilence() {
        const struct {
            q8sim::FaultKind fault;
            int protocol;
            const char* settings;
        } cases[] = {
            {q8sim::FaultKind::TruncatedReply, 0, "address 126, 9600, none, 8, 1, Standard"},
            {q8sim::FaultKind::TruncatedReply, 1, "address 17, 9600, none, 8, 1, Modbus"},
            {q8sim::FaultKind::WrongEcho, 1, "address 17, 9600, none, 8, 1, Modbus"},
        };
        for (const auto& c : cases) {
            q8sim::DeviceConfig device;
            device.address = 17;
            device.protocol = c.protocol;
            q8test::SimLine line(device, 1);
            line->injectFault(0, {c.fault});
            LiveCoreFixture f;
            ScanChoice scan;
            scan.protocols = Only({c.protocol});
            scan.baudRates = Only({4});
            scan.parities = Only({0});
            UpdaterCore& w = f.CreateLive({1, 17, 4, 0, c.protocol}, scan);
            w.ScanForDevice();
            QVERIFY(!w.IsConnected());
            QCOMPARE(test::PortFindingsOf(w).size(), std::size_t{1});
            QCOMPARE(test::PortFindingsOf(w).front().verdict, PortVerdict::NoValidFrame);
            QCOMPARE(VerdictLines(w),
                     QStringList{QStringLiteral("COM1: bytes came back but no valid frame (at ") +
                                 c.settings +
                                 QStringLiteral("): likely a framing or parity mismatch.")});
        }
    }

    // The probes cannot open the port; the access check says why. Root is never refused, so the
    // refusal comes through the seam.
    void portTheProbesCannotOpen() {
        q8test::PortDir dir;
        QFile plain(QString::fromStdString(dir.path() / "plain-file"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        QVERIFY(QFile::link(plain.fileName(), QString::fromStdString(dir.path() / "COM2")));
        LiveCoreFixture f;
        ScanChoice scan;
        scan.protocols = Only({0});
        scan.baudRates = Only({4});
        scan.parities = Only({0});
        UpdaterCore& w = f.CreateLive({2, 127, 4, 0, 0}, scan);

        w.ScanForDevice();  // not a serial device: the library refuses it, the system does not
        const QString com2 = QString::fromStdString(dir.path() / "COM2");
        QVERIFY2(VerdictLines(w).value(0).startsWith("COM2: " + com2 +
                                                     " opens, but not as a serial port ("),
                 qPrintable(VerdictLines(w).join('\n')));

        // We are root: the refusal comes from the seam, the node's owner, group and mode are
        // its own. The group is named only when it may read and write the node.
        UpdaterCoreTestPeer::SetDeviceOpenCheck(w, [](const QString&) { return EACCES; });
        QVERIFY(QFile::setPermissions(plain.fileName(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        w.ScanForDevice();
        QVERIFY2(VerdictLines(w).value(1) ==
                     "COM2: no permission to open " + com2 +
                         ": it is owned by root:root with mode 0600, so joining its group would "
                         "not help; have its group given read and write access (e.g. a udev rule "
                         "with GROUP=\"dialout\", MODE=\"0660\", then join that group) or run as "
                         "root.",
                 qPrintable(VerdictLines(w).join('\n')));
        QVERIFY(QFile::setPermissions(plain.fileName(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ReadGroup | QFileDevice::WriteGroup));
        w.SetOkToScan(false);
        w.ScanForDevice();
        QVERIFY2(VerdictLines(w).value(2) == "COM2: no permission to open " + com2 +
                                                 ": join the group root (sudo usermod -aG root "
                                                 "$USER, then log in again).",
                 qPrintable(VerdictLines(w).join('\n')));

        UpdaterCoreTestPeer::SetDeviceOpenCheck(w, OpenAndLockDevice);
        w.SetComport(0);  // every port: only ports with a device get a line
        w.SetOkToScan(false);
        QFile::remove(plain.fileName());
        w.ScanForDevice();
        QCOMPARE(VerdictLines(w).size(), 3);  // no line for COM2 now that nothing is there
        QCOMPARE(LogLines(w).last(), QStringLiteral("No COM port has a device."));
    }
};

QTEST_GUILESS_MAIN(TestPortVerdicts)
#include "tst_updater_port_verdicts.moc"
