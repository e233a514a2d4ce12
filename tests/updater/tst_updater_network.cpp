// The window's connection step through a real ser2net, with the real device libraries: COM1 is a
// URL entry naming the server in front of a calibrated device. The step finds the device where
// it is (over RFC 2217 the server's line follows each rate the scan tries; a raw server's line
// stays where the server set it), the identity shown is the device's, the live readout runs
// through the server, and a server that went away is found again once it is back.
#include <QLocale>

#include "discovery/readout_text.h"
#include "served_line.h"
#include "update_test_support.h"

using namespace q8;
using namespace q8::test;

Q_DECLARE_METATYPE(q8test::Ser2netOptions)

namespace {

q8test::Ser2netOptions RawServer(const char* line) {
    q8test::Ser2netOptions options;
    options.accepter = q8test::Ser2netOptions::Accepter::Raw;
    options.line = line;
    return options;
}

}  // namespace

class TestUpdaterNetwork : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        if (!q8test::Ser2net::Available()) QSKIP("ser2net is not installed");
    }

    void connectionStepFindsTheDeviceBehindTheServer_data() {
        QTest::addColumn<q8test::Ser2netOptions>("server");
        QTest::addColumn<int>("deviceBaudCode");
        QTest::addColumn<int>("storedBaudCode");
        QTest::addColumn<QString>("opened");
        // Stored at 9600: the scan goes on to 115200, 57600 and finds the device at 38400.
        QTest::newRow("rfc2217, device at 38400")
            << q8test::Ser2netOptions{} << 2 << 4
            << QStringLiteral("Opened COM1, 38400, none, 8, 1, Standard.");
        // The line a raw port opens with is taken as the server's: stored at the server's rate.
        QTest::newRow("raw server at 9600")
            << RawServer("9600n81") << 4 << 4
            << QStringLiteral("Opened COM1, 9600, none, 8, 1, Standard.");
    }
    void connectionStepFindsTheDeviceBehindTheServer() {
        QFETCH(q8test::Ser2netOptions, server);
        QFETCH(int, deviceBaudCode);
        QFETCH(int, storedBaudCode);
        QFETCH(QString, opened);
        q8sim::DeviceConfig device = CalibratedDevice(17, 0, deviceBaudCode, 0);
        device.productId = "Q8NETW";
        device.calibrationStatus = 0x1234;
        q8test::ServedLine served(device, server);
        LiveCoreFixture f;
        ScanChoice scan;
        scan.protocols = Only({0});
        scan.parities = Only({0});
        UpdaterCore& w = f.CreateLive({1, 17, storedBaudCode, 0, 0}, scan);
        w.ScanForDevice();

        QVERIFY2(w.IsConnected(), qPrintable(LogLines(w).join('\n')));
        QCOMPARE(w.comport(), 1);
        QCOMPARE(w.Address(), 17);
        QCOMPARE(BaudRateCodeOf(w), deviceBaudCode);
        QCOMPARE(ParityCodeOf(w), 0);
        QCOMPARE(w.ActiveProtocol(), 0);
        QCOMPARE(w.Shown(ValueLabel::StatusPanel2), opened);
        QCOMPARE(w.Shown(ValueLabel::COMPort), QStringLiteral("COM1"));
        QCOMPARE(w.Shown(ValueLabel::CommunicationsMode), QStringLiteral("Standard"));
        QCOMPARE(w.Shown(ValueLabel::SerialNo), QStringLiteral("4711"));
        QCOMPARE(w.Shown(ValueLabel::Version), QStringLiteral("1.10"));
        QCOMPARE(w.Shown(ValueLabel::ProductID), QStringLiteral("Q8NETW"));
        QCOMPARE(w.Shown(ValueLabel::DeviceType), QStringLiteral("4"));
        QCOMPARE(w.Shown(ValueLabel::CalibrationStatus), QStringLiteral("0x1234"));
        QVERIFY(w.CommandEnabled(Command::UpdateFirmware));
        const DeviceConfiguration& read = ConnectionOf(w).Configuration();
        QCOMPARE(read.angleOutputRange, static_cast<std::int32_t>(device.outputRange));
        QCOMPARE(read.damping, static_cast<std::int16_t>(device.damping));
        for (std::size_t axis = 0; axis < 3; ++axis) {
            QCOMPARE(read.directions[axis], device.directions[axis]);
            QVERIFY(std::abs(read.angleOffsets[axis] - device.offsets[axis]) < 0.0015);
        }

        // The live readout through the server.
        QVERIFY(TickUntil(w, [&] { return w.Shown(ValueLabel::Angle) != QStringLiteral("-"); }));
        QCOMPARE(w.Shown(ValueLabel::Angle), AngleText(45.0, QLocale::system()));
        QCOMPARE(w.Shown(ValueLabel::Temperature), QStringLiteral("23.45\u00B0C     74.21\u00B0F"));
        QVERIFY(w.IsConnected());
    }

    // The server is down at one connection step and back at the next, on another port named in
    // the entry: the first finds nothing, the next finds the device through the new server.
    void serverBackOnAnotherPortIsFoundAtTheNextStep() {
        q8test::ServedLine served(CalibratedDevice(17, 0, 4, 0));
        LiveCoreFixture f;
        ScanChoice scan;
        scan.protocols = Only({0});
        scan.baudRates = Only({4});
        scan.parities = Only({0});
        UpdaterCore& w = f.CreateLive({1, 17, 4, 0, 0}, scan);
        served.KillServer();
        w.ScanForDevice();
        QVERIFY(!w.IsConnected());
        QCOMPARE(w.Shown(ValueLabel::SerialNo), QStringLiteral("-"));

        served.StartServer();
        w.ScanForDevice();
        QVERIFY2(w.IsConnected(), qPrintable(LogLines(w).join('\n')));
        QCOMPARE(w.Shown(ValueLabel::SerialNo), QStringLiteral("4711"));
        QCOMPARE(w.Shown(ValueLabel::StatusPanel2),
                 QStringLiteral("Opened COM1, 9600, none, 8, 1, Standard."));
    }
};

QTEST_GUILESS_MAIN(TestUpdaterNetwork)
#include "tst_updater_network.moc"
