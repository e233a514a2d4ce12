// The connection against a simulated device over a pty, through the real device libraries: a
// probe takes the link only when the device answers; what is read lands in the record; every
// link change moves the device first and the connection follows it, step by step, and a saved
// link is returned to.
#include <QtTest>
#include <vector>

#include "calibrated_device.h"
#include "core/bound_device_library.h"
#include "device/connection.h"
#include "sim_line.h"

using namespace q8;

namespace {

constexpr std::uint8_t kAddress = 23;
constexpr int kSetBaudRate = 0x8F;
constexpr int kSetParity = 0x93;
constexpr LinkSettings kDeviceLink{kAddress, Framing::Standard, BaudRate::B19200, Parity::Odd};

q8sim::DeviceConfig DeviceAtItsLink() {
    return test::CalibratedDevice(kAddress, Code(kDeviceLink.framing), Code(kDeviceLink.baudRate),
                                  Code(kDeviceLink.parity));
}

struct Steps {
    std::vector<LinkStep> taken;
    int changes = 0;  // Begin and End steps seen, in pairs
    LinkStepSink Sink() {
        return [this](const LinkStep& step) {
            if (step.IsCommand()) {
                taken.push_back(step);
            } else {
                ++changes;
            }
        };
    }
    QStringList Lines() const {
        QStringList lines;
        for (const LinkStep& step : taken) lines << LinkStepLine(step);
        return lines;
    }
};

// The link the simulated device is at now.
LinkSettings LinkOf(const q8sim::DeviceConfig& device) {
    return {device.address, *FramingOfCode(device.protocol), *BaudRateOfCode(device.baudCode),
            *ParityOfCode(device.parity)};
}

}  // namespace

class TestConnection : public QObject {
    Q_OBJECT

    BoundDeviceLibrary library_{LibraryLocations{{qEnvironmentVariable("Q8_BIN_DIR")}}};
    std::vector<int> waits_;

    Connection Make(const q8test::SimLine& line) {
        Connection connection(library_, [this](int ms) { waits_.push_back(ms); });
        connection.SetPort(static_cast<std::uint8_t>(line.portNumber()));
        return connection;
    }

  private slots:
    void init() { waits_.clear(); }

    void probeTakesTheLinkOnlyWhenTheDeviceAnswers() {
        q8test::SimLine line(DeviceAtItsLink());
        Connection c = Make(line);
        const auto port = static_cast<std::uint8_t>(line.portNumber());
        const LinkSettings before = c.Link();

        LinkSettings wrongRate = kDeviceLink;
        wrongRate.baudRate = BaudRate::B9600;
        const ProbeOutcome missed = c.Probe(port, wrongRate);
        QVERIFY(missed.opened());
        QVERIFY(!missed.answered());
        QVERIFY(!c.Connected());
        QCOMPARE(c.Link(), before);

        const ProbeOutcome closedPort = c.Probe(static_cast<std::uint8_t>(port + 7), kDeviceLink);
        QVERIFY(!closedPort.opened());
        QVERIFY(!c.Connected());

        const ProbeOutcome found = c.Probe(port, kDeviceLink);
        QVERIFY(found.answered());
        QVERIFY(c.Connected());
        QCOMPARE(c.Link(), kDeviceLink);
        QCOMPARE(c.Port(), port);
        QCOMPARE(c.PortName(), QStringLiteral("COM%1").arg(line.portNumber()));
    }

    void readsFillTheRecordCompleteOnlyWithItsType() {
        q8test::SimLine line(DeviceAtItsLink());
        Connection c = Make(line);
        QVERIFY(c.Probe(static_cast<std::uint8_t>(line.portNumber()), kDeviceLink).answered());
        QVERIFY(c.ReadIdentity().ok());
        QVERIFY(c.ReadConfiguration().ok());
        const q8sim::DeviceConfig d = line->device(0);
        QCOMPARE(c.Identity().serialNumber, static_cast<std::int32_t>(d.serialNumber));
        QCOMPARE(c.Identity().version, QStringLiteral("1.10"));
        QCOMPARE(c.Identity().calibrationStatus, d.calibrationStatus);
        QCOMPARE(c.Configuration().angleOutputRange, static_cast<std::int32_t>(d.outputRange));
        QCOMPARE(c.Configuration().damping, static_cast<std::int16_t>(d.damping));
        for (std::size_t axis = 0; axis < 3; ++axis) {
            QCOMPARE(c.Configuration().directions[axis], d.directions[axis]);
            QVERIFY(std::abs(c.Configuration().angleOffsets[axis] - d.offsets[axis]) < 0.0015);
        }
        QVERIFY(!c.Record().complete);  // the type comes from the roll call
        c.SetDeviceType(d.deviceType);
        QVERIFY(c.Record().complete);
        QCOMPARE(c.Record().link, kDeviceLink);

        c.ForgetDevice();
        QVERIFY(!c.Connected());
        QVERIFY(!c.Record().complete);
    }

    // To Modbus (framing, even parity, a new rate), a new address there, back to Standard, and
    // back to the saved rate and parity: after each change the device is where the connection
    // says, and the device answers there.
    void linkChangesFollowTheDevice() {
        q8test::SimLine line(DeviceAtItsLink());
        Connection c = Make(line);
        QVERIFY(c.Probe(static_cast<std::uint8_t>(line.portNumber()), kDeviceLink).answered());
        QVERIFY(c.ReadIdentity().ok());
        c.SetDeviceType(line->device(0).deviceType);

        Steps toModbus;
        c.SwitchToModbus(BaudRate::B57600, toModbus.Sink());
        QCOMPARE(toModbus.Lines(),
                 (QStringList{QStringLiteral("Changed from standard to modbus protocol."),
                              QStringLiteral("Changed to even parity."),
                              QStringLiteral("Changed baud rate to 57600.")}));
        QCOMPARE(toModbus.changes, 2);  // one change: its Begin and its End
        const LinkSettings modbus{kAddress, Framing::Modbus, BaudRate::B57600, Parity::Even};
        QCOMPARE(c.Link(), modbus);
        QCOMPARE(LinkOf(line->device(0)), modbus);
        QCOMPARE(waits_, (std::vector<int>{200, 200, 500}));
        QVERIFY(c.Probe().answered());

        Steps address;
        c.ChangeAddress(201, address.Sink());  // above 100: Modbus only
        QCOMPARE(address.Lines(), QStringList{QStringLiteral("Changed address from 23 to 201.")});
        QCOMPARE(c.Address(), 201);
        QCOMPARE(line->device(0).address, 201);
        QVERIFY(c.Probe().answered());

        Steps toStandard;
        c.SwitchToStandard(toStandard.Sink());
        QCOMPARE(toStandard.Lines(),
                 (QStringList{QStringLiteral("Changed from modbus to standard protocol."),
                              QStringLiteral("Changed to parity to none.")}));
        QCOMPARE(LinkOf(line->device(0)), c.Link());

        Steps back;
        LinkSettings saved = kDeviceLink;
        saved.address = 201;
        c.ReturnTo(saved, back.Sink());
        QCOMPARE(back.Lines(), (QStringList{QStringLiteral("Changed baud rate to 19200"),
                                            QStringLiteral("Changed to odd parity.")}));
        QCOMPARE(c.Link(), saved);
        QCOMPARE(LinkOf(line->device(0)), saved);
        QVERIFY(c.Probe().answered());
    }

    // A refused parity command stops the parity commands of the connection; a refused rate
    // leaves the link where the device still is.
    void refusedChangesLeaveTheLinkWhereTheDeviceIs() {
        q8test::SimLine line(DeviceAtItsLink());
        Connection c = Make(line);
        QVERIFY(c.Probe(static_cast<std::uint8_t>(line.portNumber()), kDeviceLink).answered());

        line->injectFault(0, {q8sim::FaultKind::StatusByte, kSetBaudRate, 5, {}, 1});
        Steps rate;
        c.ChangeBaudRate(BaudRate::B115200, rate.Sink());
        QCOMPARE(rate.taken.size(), std::size_t{1});
        QVERIFY(!rate.taken.front().ok());
        QCOMPARE(c.Link(), kDeviceLink);
        QCOMPARE(LinkOf(line->device(0)), kDeviceLink);

        line->injectFault(0, {q8sim::FaultKind::StatusByte, kSetParity, 5, {}, 1});
        Steps parity;
        c.ChangeParity(Parity::Even, parity.Sink());
        QCOMPARE(parity.Lines(), QStringList{QStringLiteral("Failed to change to even parity.")});
        QVERIFY(c.ParityCommandsStopped());
        const auto requestsBefore = line->takenRequests().size();
        c.ChangeParity(Parity::Even, parity.Sink());
        QCOMPARE(parity.taken.size(), std::size_t{1});
        QCOMPARE(line->takenRequests().size(), requestsBefore);
        QCOMPARE(c.Link(), kDeviceLink);
        QVERIFY(c.Probe().answered());
    }
};

QTEST_GUILESS_MAIN(TestConnection)
#include "tst_connection.moc"
