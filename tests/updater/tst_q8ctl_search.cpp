// q8ctl finding a device it is told nothing about: the search over every setting
// (--all-settings), and the link it remembers for each port, against simulated devices on a pty.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <algorithm>

#include "q8ctl_process.h"

namespace {

using q8::test::JsonLines;
using q8::test::Q8ctlHome;
using q8::test::Q8ctlRun;

const char* const kProtocolWords[] = {"Standard", "Modbus"};
const char* const kBaudWords[] = {"115200", "57600", "38400", "19200", "9600"};
const char* const kParityWords[] = {"none", "odd", "even", "mark", "space"};
const char* const kLinkWords[][5] = {{"standard", "modbus"},
                                     {"115200", "57600", "38400", "19200", "9600"},
                                     {"none", "odd", "even", "mark", "space"}};

// A device whose every field differs from a fresh one's, at the link given.
q8sim::DeviceConfig Device(std::uint8_t address, int protocol, int baudCode, int parity,
                           std::uint32_t serial = 4711) {
    q8sim::DeviceConfig device = q8::test::CalibratedDevice(address, protocol, baudCode, parity);
    device.serialNumber = serial;
    device.productId = "Q8SRCH";
    device.calibrationStatus = 0x1234;
    device.deviceType = 5;
    return device;
}

QString LinksFile(const Q8ctlHome& home) {
    return home.Path() + QStringLiteral("/state/q8/links");
}

QString PortKey(const q8test::SimLine& line) {
    return QFileInfo(QString::fromStdString((line.portDir() / "COM1").string()))
        .canonicalFilePath();
}

// The line the links file holds for the line's port.
QString RememberedLine(const Q8ctlHome& home, const q8test::SimLine& line) {
    QFile file(LinksFile(home));
    if (!file.open(QIODevice::ReadOnly)) return {};
    for (const QString& text : QString::fromUtf8(file.readAll()).split('\n')) {
        if (text.startsWith(PortKey(line) + '\t')) return text;
    }
    return {};
}

QString LinkLine(const q8test::SimLine& line, const q8sim::DeviceConfig& device) {
    return PortKey(line) + QStringLiteral("\t%1\t%2\t%3\t%4")
                               .arg(device.address)
                               .arg(QLatin1String(kLinkWords[0][device.protocol]),
                                    QLatin1String(kLinkWords[1][device.baudCode]),
                                    QLatin1String(kLinkWords[2][device.parity]));
}

// The "device" event of a scan --json, checked against the device.
void CompareDevice(const Q8ctlRun& run, const q8sim::DeviceConfig& device) {
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const auto events = JsonLines(run.out);
    QCOMPARE(events.size(), std::size_t{2});
    const QJsonObject& found = events[0];
    QCOMPARE(found.value("event").toString(), QStringLiteral("device"));
    QCOMPARE(found.value("address").toInt(), static_cast<int>(device.address));
    QCOMPARE(found.value("protocol").toString(), QLatin1String(kProtocolWords[device.protocol]));
    QCOMPARE(found.value("baud").toInt(), QString(kBaudWords[device.baudCode]).toInt());
    QCOMPARE(found.value("parity").toString(), QLatin1String(kParityWords[device.parity]));
    QCOMPARE(found.value("serial").toInt(), static_cast<int>(device.serialNumber));
    QCOMPARE(found.value("version").toString(), QString::fromStdString(device.version).trimmed());
    QCOMPARE(found.value("product").toString(), QString::fromStdString(device.productId));
    QCOMPARE(found.value("device_type").toInt(), static_cast<int>(device.deviceType));
}

std::size_t AnyDeviceRequests(const q8test::SimLine& line, std::uint8_t command) {
    const auto requests = const_cast<q8test::SimLine&>(line)->takenRequests();
    return static_cast<std::size_t>(std::count_if(
        requests.begin(), requests.end(),
        [&](const q8sim::TakenRequest& r) { return r.address == 0x7E && r.command == command; }));
}

constexpr std::uint8_t kIdentity = 0x8E;
constexpr std::uint8_t kPing = 0x90;

}  // namespace

class Q8ctlSearchTest : public QObject {
    Q_OBJECT

  private slots:
    // Found with nothing but --all-settings, at any framing, rate, parity and address, and
    // remembered for its port.
    void theSearchFindsTheDeviceAtAnySetting_data() {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("parity");
        QTest::newRow("modbus, odd, 9600, address 200") << 200 << 1 << 4 << 1;
        QTest::newRow("standard, even, 19200, address 42") << 42 << 0 << 3 << 2;
        QTest::newRow("modbus, space, 57600, address 101") << 101 << 1 << 1 << 4;
    }
    void theSearchFindsTheDeviceAtAnySetting() {
        QFETCH(int, address);
        QFETCH(int, protocol);
        QFETCH(int, baud);
        QFETCH(int, parity);
        const q8sim::DeviceConfig device =
            Device(static_cast<std::uint8_t>(address), protocol, baud, parity);
        q8test::SimLine line(device);
        Q8ctlHome home;
        const Q8ctlRun run = home.Run(line, {"scan", "--port", "1", "--all-settings", "--json"});
        CompareDevice(run, device);
        // One device: the search takes no roll call; the device's type comes from at most the
        // one roll call of the connection.
        QVERIFY(AnyDeviceRequests(line, kPing) <= std::size_t{1});
        QCOMPARE(RememberedLine(home, line), LinkLine(line, device));
    }

    // A command at a port seen before goes to the remembered link at once: no search, no
    // request to the any-device address.
    void aRememberedLinkIsTriedFirst() {
        const q8sim::DeviceConfig device = Device(200, 1, 4, 1);
        q8test::SimLine line(device);
        Q8ctlHome home;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(home.Run(line, {"scan", "--port", "1", "--all-settings"}).exitCode, 0);
        const qint64 searched = clock.restart();
        // The device takes only the probe at its own setting.
        const std::size_t searchProbes = AnyDeviceRequests(line, kIdentity);
        QCOMPARE(searchProbes, std::size_t{1});

        const Q8ctlRun info = home.Run(line, {"info", "--port", "1", "--json"});
        const qint64 remembered = clock.elapsed();
        QVERIFY2(info.exitCode == 0, qPrintable(info.err));
        const auto events = JsonLines(info.out);
        QVERIFY(!events.empty());
        QCOMPARE(events[0].value("address").toInt(), 200);
        QCOMPARE(events[0].value("serial").toInt(), 4711);
        QCOMPARE(events[0].value("damping").toInt(), 250);
        QCOMPARE(AnyDeviceRequests(line, kIdentity), searchProbes);
        QVERIFY2(
            remembered * 4 < searched,
            qPrintable(QStringLiteral("%1 ms after a %2 ms search").arg(remembered).arg(searched)));
        QCOMPARE(RememberedLine(home, line), LinkLine(line, device));
    }

    // The device moved: the remembered link no longer answers, and the command finds it again
    // without an error, and remembers where.
    void aStaleRememberedLinkIsSearchedAgain() {
        const q8sim::DeviceConfig device = Device(150, 1, 3, 2);
        q8test::SimLine line(device);
        Q8ctlHome home;
        QVERIFY(QDir().mkpath(home.Path() + QStringLiteral("/state/q8")));
        QFile file(LinksFile(home));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(("q8ctl links 1\n" + PortKey(line) + "\t5\tstandard\t115200\tnone\n").toUtf8());
        file.close();

        const Q8ctlRun run = home.Run(line, {"scan", "--port", "1", "--json"});
        CompareDevice(run, device);
        QVERIFY2(!run.err.contains("q8ctl:"), qPrintable(run.err));
        QCOMPARE(RememberedLine(home, line), LinkLine(line, device));
    }

    // A links file that is not one (damaged, foreign) is noted once and replaced; the command
    // goes on as without it.
    void aDamagedLinksFileIsIgnored_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("foreign") << QByteArray("[General]\nport=5\n");
        QTest::newRow("bad address")
            << QByteArray("q8ctl links 1\n/dev/x\t300\tmodbus\t9600\todd\n");
        QTest::newRow("cut short") << QByteArray("q8ctl links 1\n/dev/x\t17\tmod");
        QTest::newRow("binary") << QByteArray("q8ctl links 1\n\0\xff\x01\t\t\t\t\n", 22);
        QTest::newRow("too large") << QByteArray("q8ctl links 1\n") + QByteArray(70000, '#');
    }
    void aDamagedLinksFileIsIgnored() {
        QFETCH(QByteArray, content);
        const q8sim::DeviceConfig device = Device(33, 0, 0, 0);  // found at the first setting
        q8test::SimLine line(device);
        Q8ctlHome home;
        QVERIFY(QDir().mkpath(home.Path() + QStringLiteral("/state/q8")));
        QFile file(LinksFile(home));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        const Q8ctlRun run = home.Run(line, {"scan", "--port", "1", "--all-settings", "--json"});
        CompareDevice(run, device);
        QCOMPARE(run.err.count("is not a links file of q8ctl's"), 1);
        QCOMPARE(RememberedLine(home, line), LinkLine(line, device));
    }

    // Two devices answer the any-device read at once: the roll call names both, the first is
    // used and said.
    void twoDevicesOnOneLineLeadToTheRollCall() {
        const q8sim::DeviceConfig first = Device(3, 0, 1, 0, 3003);
        const q8sim::DeviceConfig second = Device(7, 0, 1, 0, 7007);
        q8test::SimLine line(std::vector<q8sim::DeviceConfig>{first, second});
        Q8ctlHome home;
        const Q8ctlRun run = home.Run(line, {"scan", "--port", "1", "--all-settings", "--json"});
        CompareDevice(run, first);
        QVERIFY2(run.err.contains("q8ctl: several devices answer on COM1 at 57600, none, "
                                  "standard: addresses 3, 7; address 3 is used"),
                 qPrintable(run.err));
        QVERIFY(AnyDeviceRequests(line, kPing) >= 1);
    }

    // A command with no link options at a port never seen: one probe at the stored link (the
    // settings file's, here its defaults: Standard, 115200, no parity), then the search, not
    // the scan options' combinations.
    void theStoredLinkIsOneProbeBeforeTheSearch() {
        const q8sim::DeviceConfig device = Device(150, 1, 3, 2);
        q8test::SimLine line(device);
        Q8ctlHome home;
        const Q8ctlRun run = home.Run(line, {"scan", "--port", "1", "--json"});
        CompareDevice(run, device);
        QCOMPARE(run.err.count("Testing address"), 2);
        const qsizetype stored =
            run.err.indexOf("Testing address 126 on COM1, 115200, none, 8, 1, Standard.");
        const qsizetype found =
            run.err.indexOf("Testing address 150 on COM1, 19200, even, 8, 1, Modbus.");
        QVERIFY2(stored >= 0 && found > stored, qPrintable(run.err));
        QCOMPARE(RememberedLine(home, line), LinkLine(line, device));
    }

    // Nothing answers a command without link options: what it tried, in its order.
    void nothingFoundWithoutOptionsSaysWhatWasTried() {
        q8test::SimLine line(Device(150, 1, 4, 1));
        line->injectFault(0, {q8sim::FaultKind::NoReply, kIdentity});  // silent to the search
        Q8ctlHome home;
        QVERIFY(QDir().mkpath(home.Path() + QStringLiteral("/state/q8")));
        QFile file(LinksFile(home));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(("q8ctl links 1\n" + PortKey(line) + "\t5\tmodbus\t38400\tmark\n").toUtf8());
        file.close();

        const Q8ctlRun run = home.Run(line, {"-q", "info", "--port", "1"});
        QCOMPARE(run.exitCode, 3);
        for (const char* expected :
             {"q8ctl: no device answered. Tried on COM1: the remembered link (address 5, 38400, "
              "mark, 8, 1, Modbus), the stored settings (address 126, 115200, none, 8, 1, "
              "Standard), then the search over every setting.",
              "q8ctl: the search over every setting found no device on COM1: 50 settings tried"}) {
            QVERIFY2(run.err.contains(QLatin1String(expected)),
                     qPrintable(QLatin1String(expected) + QStringLiteral(" in:\n") + run.err));
        }
        QVERIFY2(!run.err.contains("To widen the search"), qPrintable(run.err));
    }

    // set and update leave the links file naming where the device answers at their end: the new
    // rate, and the device's own link again after the restart link of its update.
    void setAndUpdateRememberTheLinkTheyLeave() {
        q8test::SimLine line(q8::test::QuickCalibratedDevice());
        Q8ctlHome home;
        const Q8ctlRun set = home.Run(line, {"set", "baud", "57600", "--port", "1"});
        QVERIFY2(set.exitCode == 0, qPrintable(set.err));
        q8sim::DeviceConfig after = line->device(0);
        QCOMPARE(after.baudCode, 1);
        QCOMPARE(RememberedLine(home, line), LinkLine(line, after));

        const Q8ctlRun update = home.Run(line, {"update", "--port", "1"});
        QVERIFY2(update.exitCode == 0, qPrintable(update.err));
        after = line->device(0);
        QCOMPARE(after.version, std::string("  1.12"));
        QCOMPARE(after.address, 17);
        QCOMPARE(after.baudCode, 1);
        QCOMPARE(after.protocol, 0);
        QCOMPARE(RememberedLine(home, line), LinkLine(line, after));
    }

    // restore puts the backup's link back, and the links file follows it.
    void restoreRemembersTheBackupsLink() {
        const q8sim::DeviceConfig before = q8::test::QuickCalibratedDevice();
        q8test::SimLine line(before);
        Q8ctlHome home;
        const QString backupFile = home.Path() + QStringLiteral("/device-backup.json");
        const Q8ctlRun backup = home.Run(line, {"backup", "--out", backupFile, "--port", "1"});
        QVERIFY2(backup.exitCode == 0, qPrintable(backup.err));
        const Q8ctlRun set = home.Run(line, {"set", "protocol", "modbus", "--port", "1"});
        QVERIFY2(set.exitCode == 0, qPrintable(set.err));
        QCOMPARE(line->device(0).protocol, 1);
        QCOMPARE(RememberedLine(home, line), LinkLine(line, line->device(0)));

        const Q8ctlRun restore = home.Run(line, {"restore", backupFile, "--port", "1"});
        QVERIFY2(restore.exitCode == 0, qPrintable(restore.err + restore.out));
        const q8sim::DeviceConfig after = line->device(0);
        QCOMPARE(after.protocol, before.protocol);
        QCOMPARE(after.baudCode, before.baudCode);
        QCOMPARE(after.parity, before.parity);
        QCOMPARE(after.address, before.address);
        QCOMPARE(RememberedLine(home, line), LinkLine(line, after));
    }

    // Nothing on the line: every setting tried, and said.
    void nothingAnswersEverySettingIsSaid() {
        q8test::SimLine line(Device(9, 0, 0, 0));  // Standard: not among the settings tried
        Q8ctlHome home;
        const Q8ctlRun run = home.Run(line, {"scan", "--port", "1", "--all-settings", "--protocol",
                                             "modbus", "--baud", "9600,19200"});
        QCOMPARE(run.exitCode, 3);
        QVERIFY2(run.err.contains("no device answered: the search over every setting found no "
                                  "device on COM1: 10 settings tried (framing modbus; baud 9600, "
                                  "19200; parity none, even, odd, mark, space)"),
                 qPrintable(run.err));
        QCOMPARE(AnyDeviceRequests(line, kIdentity), std::size_t{0});
        QVERIFY(!QFileInfo::exists(LinksFile(home)));
    }
};

QTEST_GUILESS_MAIN(Q8ctlSearchTest)
#include "tst_q8ctl_search.moc"
