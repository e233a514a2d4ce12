// Changing the connected device's baud rate, parity, framing and address, against a simulated
// device on a pty through the real device libraries: what each operation sends and waits, logs,
// shows in the menu marks and keeps in the state, also when the device refuses a step; the menu
// commands that queue them and the Set Address prompt.
#include <QThread>

#include "core/bound_device_library.h"
#include "core/code_texts.h"
#include "live_core_support.h"
#include "scripted_library.h"

using namespace q8;
using namespace q8::test;

namespace {

// Refuse hands one of these command codes to the simulated device, which then turns down that
// request while the others still go through.
constexpr int kSetBaudRate = 0x8F;
constexpr int kSetAddress = 0x91;
constexpr int kSetParity = 0x93;
constexpr int kSetProtocol = 0x95;
// Stands in the data rows for "no command is refused"; the tests compare against it before they
// call Refuse.
constexpr int kNone = -1;
constexpr std::uint8_t kRefused = 1;  // the device's status byte for a request it does not take

// Notes the settings commands and the re-opening of the link, in order, in one list with the
// core's waits.
class RecordingLibrary final : public ForwardingLibrary {
  public:
    // Keeps a reference to the caller's list rather than a list of its own, so that library calls
    // and waits land in one sequence. The list must outlive this object.
    RecordingLibrary(DeviceLibraryApi& next, QStringList& calls)
        : ForwardingLibrary(next), calls_(calls) {}

    Q8StatusCode Q8_SetBaudRate(std::uint8_t port, std::uint8_t address,
                                std::int32_t baudCode) override {
        // Noted before the call is passed on, so a command the device refuses appears in the list
        // as well. The expected lists therefore count attempts, not successes.
        calls_ << QStringLiteral("Q8_SetBaudRate %1").arg(baudCode);
        return next_.Q8_SetBaudRate(port, address, baudCode);
    }
    Q8StatusCode Q8_SetParity(std::uint8_t port, std::uint8_t address,
                              std::int32_t parity) override {
        calls_ << QStringLiteral("Q8_SetParity %1").arg(parity);
        return next_.Q8_SetParity(port, address, parity);
    }
    Q8StatusCode Q8_SetProtocol(std::uint8_t port, std::uint8_t address,
                                std::int32_t protocol) override {
        calls_ << QStringLiteral("Q8_SetProtocol %1").arg(protocol);
        return next_.Q8_SetProtocol(port, address, protocol);
    }
    Q8StatusCode Q8_SetAddress(std::uint8_t port, std::uint8_t address, std::uint8_t deviceType,
                               std::uint32_t serialNumber, std::uint8_t newAddress) override {
        // Both the old and the new address are noted, with the identity of the device between
        // them: "Q8_SetAddress 1 4 1000 5" moves the device of type 4 and serial number 1000 from
        // address 1 to 5.
        calls_ << QStringLiteral("Q8_SetAddress %1 %2 %3 %4")
                      .arg(address)
                      .arg(deviceType)
                      .arg(serialNumber)
                      .arg(newAddress);
        return next_.Q8_SetAddress(port, address, deviceType, serialNumber, newAddress);
    }
    Q8StatusCode Q8_InitCommSettingProtocolAndParity(std::uint8_t port, std::int32_t protocol,
                                                     std::int32_t baudCode,
                                                     std::uint8_t parity) override {
        // The order is framing, baud code, parity, so "0 1 2" re-opens the link as Standard,
        // 57600, even.
        calls_ << QStringLiteral("Q8_InitCommSettingProtocolAndParity %1 %2 %3")
                      .arg(protocol)
                      .arg(baudCode)
                      .arg(parity);
        return next_.Q8_InitCommSettingProtocolAndParity(port, protocol, baudCode, parity);
    }

  private:
    QStringList& calls_;
};

// Address, serial number and device type are fixed because other places repeat them: Connected
// writes 4 and 1000 into the state, and applyNewAddress expects address 1, type 4 and serial
// number 1000 in the noted call.
q8sim::DeviceConfig Device(int protocol, int baudCode, int parity) {
    q8sim::DeviceConfig device;
    device.address = 1;
    device.protocol = protocol;
    device.baudCode = baudCode;
    device.parity = parity;
    device.serialNumber = 1000;
    device.deviceType = 4;
    return device;
}

// A core connected to one simulated device on COM1 at the device's own settings (or, with
// connect false, not connected), with its calls and waits noted from then on.
struct Connected {
    // Members are built in the order they are declared, and the order matters here: real takes its
    // locations from f, and library takes references to real and calls.
    QStringList calls;
    q8test::SimLine line;
    LiveCoreFixture f;
    BoundDeviceLibrary real{f.LiveEnvironment().libraries};
    RecordingLibrary library{real, calls};
    UpdaterCore* w = nullptr;
    // The number of log lines once the set-up is over; NewLogLines skips that many, so tests see
    // only what their own operation logged.
    int firstLine = 0;

    explicit Connected(const q8sim::DeviceConfig& device, bool connect = true) : line(device) {
        f.wait = [this](int ms) {
            calls << QStringLiteral("wait %1").arg(ms);
            QThread::msleep(10);  // the library has already let the device settle
        };
        w = &f.CreateLive({1, device.address, device.baudCode, device.parity, device.protocol}, {},
                          &library);
        w->SetRefreshTimerEnabled(false);  // the test runs the ticks
        if (connect) {
            w->Reconnect();
            if (!w->IsConnected()) qFatal("the simulated device did not answer");
            ConnectionOf(*w).SetDeviceType(4);
            ConnectionOf(*w).SetSerialNumber(1000);
        }
        calls.clear();
        f.view.events.clear();
        firstLine = w->Log().LineCount();
    }

    QStringList NewLogLines() const { return LogLines(*w).mid(firstLine); }

    // Host and device agree: a reading gets through.
    bool ReadingWorks() {
        bool ok = false;
        w->UpdateReadout(ok);
        return ok;
    }

    std::vector<bool> BaudMarks() const {
        std::vector<bool> marks;
        // at() throws for a mark the view has not been given, so a baud mark that was not set at
        // all fails the test instead of counting as off.
        for (int code = 0; code < 5; ++code) marks.push_back(f.view.marks.at(BaudRateMark(code)));
        return marks;
    }
    // Unlike BaudMarks, a mark the view has not heard of counts as not set.
    bool Marked(MenuMark mark) const {
        const auto found = f.view.marks.find(mark);
        return found != f.view.marks.end() && found->second;
    }
    // The fault is placed on device 0, the only one these tests look at. A positive count limits
    // the refusals: with 1, the first request is refused and a second attempt gets through, as the
    // "refused once" row needs.
    void Refuse(int command, int times = -1) {
        line->injectFault(0, {q8sim::FaultKind::StatusByte, command, kRefused, {}, times});
    }
};

// The expected set of baud marks when exactly one is on: code 1 gives false, true, false, false,
// false. A code outside 0 to 4 makes at() throw.
std::vector<bool> OnlyMark(int code) {
    std::vector<bool> marks(5, false);
    marks.at(static_cast<std::size_t>(code)) = true;
    return marks;
}

}  // namespace

class TestUpdaterCommSettings : public QObject {
    Q_OBJECT

  private slots:
    // The Baud Rate menu runs at once: without a device it only notes the rate; a device that
    // refuses leaves the old rate, its mark and the link as they were.
    void baudRateMenu_data() {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<int>("parity");
        QTest::addColumn<bool>("refuses");
        QTest::addColumn<QStringList>("expectedCalls");
        QTest::addColumn<int>("expectedCode");
        QTest::addColumn<QStringList>("expectedLog");
        QTest::addColumn<QString>("portStatus");
        QTest::newRow("no device")
            << false << 0 << false << QStringList{} << 1 << QStringList{} << "COM1 closed.";
        QTest::newRow("device takes it") << true << 0 << false << QStringList{"Q8_SetBaudRate 1"}
                                         << 1 << QStringList{"Changed baud rate to 57600"}
                                         << "Opened COM1, 57600, none, 8, 1, Standard.";
        // The library's rate change drops the parity: the link is re-opened with it.
        QTest::newRow("device with even parity takes it")
            << true << 2 << false
            << QStringList{"Q8_SetBaudRate 1", "Q8_InitCommSettingProtocolAndParity 0 1 2"} << 1
            << QStringList{"Changed baud rate to 57600"}
            << "Opened COM1, 57600, even, 8, 1, Standard.";
        QTest::newRow("device refuses") << true << 0 << true << QStringList{"Q8_SetBaudRate 1"} << 4
                                        << QStringList{"Failed to change baud rate to 57600"}
                                        << "Opened COM1, 9600, none, 8, 1, Standard.";
    }
    void baudRateMenu() {
        QFETCH(bool, connected);
        QFETCH(int, parity);
        QFETCH(bool, refuses);
        QFETCH(QStringList, expectedCalls);
        QFETCH(int, expectedCode);
        QFETCH(QStringList, expectedLog);
        QFETCH(QString, portStatus);
        Connected c(Device(0, 4, parity), connected);
        if (refuses) c.Refuse(kSetBaudRate);

        c.w->mnuSettingsBaudRateSelect_Click(1);

        QCOMPARE(c.NewLogLines(), expectedLog);
        QCOMPARE(c.calls, expectedCalls);
        QCOMPARE(BaudRateCodeOf(*c.w), expectedCode);
        QCOMPARE(c.BaudMarks(), OnlyMark(expectedCode));
        QCOMPARE(StateOf(*c.w).BaudRateChecked[static_cast<std::size_t>(expectedCode)], true);
        QCOMPARE(c.w->Shown(ValueLabel::StatusPanel2), portStatus);
        if (connected) {
            QCOMPARE(c.line->device(0).baudCode, expectedCode);
            QVERIFY(c.ReadingWorks());
        }
    }

    // The switch to Modbus: framing, even parity, then the rate when another is asked for, with
    // the waits between them; a refused step leaves host and device agreeing.
    void switchToModbus_data() {
        QTest::addColumn<int>("refused");  // command code the device refuses, or kNone
        QTest::addColumn<int>("baud");
        QTest::addColumn<QStringList>("expectedCalls");
        QTest::addColumn<QStringList>("expectedLog");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("baudCode");
        QTest::addColumn<bool>("standardMark");

        const QStringList framingAndParity{"Q8_SetProtocol 1", "wait 200", "Q8_SetParity 2",
                                           "wait 200"};
        const QStringList switched{"Changed from standard to modbus protocol.",
                                   "Changed to even parity."};
        QTest::newRow("same rate")
            << kNone << 4 << framingAndParity << switched << 1 << 2 << 4 << false;
        QTest::newRow("to 115200")
            << kNone << 0
            << framingAndParity + QStringList{"Q8_SetBaudRate 0",
                                              "Q8_InitCommSettingProtocolAndParity 1 0 2",
                                              "wait 500"}
            << switched + QStringList{"Changed baud rate to 115200."} << 1 << 2 << 0 << false;
        QTest::newRow("rate refused")
            << kSetBaudRate << 0 << framingAndParity + QStringList{"Q8_SetBaudRate 0"}
            << switched + QStringList{"Failed to change baud rate to 115200."} << 1 << 2 << 4
            << false;
        QTest::newRow("parity refused") << kSetParity << 4 << framingAndParity
                                        << QStringList{"Changed from standard to modbus protocol.",
                                                       "Failed to change to even parity."}
                                        << 1 << 0 << 4 << true;
        // The rate still changes; the link is re-opened in the framing the device kept.
        QTest::newRow("framing refused, then 115200")
            << kSetProtocol << 0
            << QStringList{"Q8_SetProtocol 1", "wait 200", "Q8_SetBaudRate 0",
                           "Q8_InitCommSettingProtocolAndParity 0 0 0", "wait 500"}
            << QStringList{"Failed to change from standard to modbus protocol.",
                           "Changed baud rate to 115200."}
            << 0 << 0 << 0 << true;
    }
    void switchToModbus() {
        QFETCH(int, refused);
        QFETCH(int, baud);
        QFETCH(QStringList, expectedCalls);
        QFETCH(QStringList, expectedLog);
        QFETCH(int, protocol);
        QFETCH(int, parity);
        QFETCH(int, baudCode);
        QFETCH(bool, standardMark);
        Connected c(Device(0, 4, 0));
        if (refused != kNone) c.Refuse(refused);

        c.w->SwitchToModbusProtocol(baud);

        QCOMPARE(c.calls, expectedCalls);
        QCOMPARE(c.NewLogLines(), expectedLog);
        QCOMPARE(c.w->ActiveProtocol(), protocol);
        QCOMPARE(ParityCodeOf(*c.w), parity);
        QCOMPARE(BaudRateCodeOf(*c.w), baudCode);
        QCOMPARE(c.Marked(MenuMark::CommunicationsModeStandard), standardMark);
        QCOMPARE(c.Marked(MenuMark::CommunicationsModeModbus), !standardMark);
        if (baudCode != 4) QCOMPARE(c.BaudMarks(), OnlyMark(baudCode));
        // The address list was rebuilt and the status shows the result.
        QVERIFY(c.f.view.events.contains(QStringLiteral("address list of 102")));
        QCOMPARE(c.w->Shown(ValueLabel::CommunicationsMode),
                 ProtocolText(static_cast<std::int16_t>(protocol)));

        const q8sim::DeviceConfig device = c.line->device(0);
        QCOMPARE(device.protocol, protocol);
        QCOMPARE(device.parity, parity);
        QCOMPARE(device.baudCode, baudCode);
        QVERIFY(c.ReadingWorks());
    }

    void switchToStandard_data() {
        QTest::addColumn<int>("refused");
        QTest::addColumn<QStringList>("expectedCalls");
        QTest::addColumn<QStringList>("expectedLog");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("parity");
        QTest::addColumn<bool>("standardMark");
        const QStringList all{"Q8_SetProtocol 0", "wait 200", "Q8_SetParity 0", "wait 500"};
        QTest::newRow("accepted") << kNone << all
                                  << QStringList{"Changed from modbus to standard protocol.",
                                                 "Changed to parity to none."}
                                  << 0 << 0 << true;
        QTest::newRow("framing refused")
            << kSetProtocol << QStringList{"Q8_SetProtocol 0", "wait 200"}
            << QStringList{"Failed to change from modbus to standard protocol."} << 1 << 2 << false;
        QTest::newRow("parity refused") << kSetParity << all
                                        << QStringList{"Changed from modbus to standard protocol.",
                                                       "Failed to change to no parity."}
                                        << 0 << 2 << true;
    }
    void switchToStandard() {
        QFETCH(int, refused);
        QFETCH(QStringList, expectedCalls);
        QFETCH(QStringList, expectedLog);
        QFETCH(int, protocol);
        QFETCH(int, parity);
        QFETCH(bool, standardMark);
        Connected c(Device(1, 4, 2));
        if (refused != kNone) c.Refuse(refused);

        c.w->SwitchToStandardProtocol();

        QCOMPARE(c.calls, expectedCalls);
        QCOMPARE(c.NewLogLines(), expectedLog);
        QCOMPARE(c.w->ActiveProtocol(), protocol);
        QCOMPARE(ParityCodeOf(*c.w), parity);
        QCOMPARE(c.Marked(MenuMark::CommunicationsModeStandard), standardMark);
        QCOMPARE(c.Marked(MenuMark::CommunicationsModeModbus), !standardMark);
        QCOMPARE(c.line->device(0).protocol, protocol);
        QCOMPARE(c.line->device(0).parity, parity);
        QVERIFY(c.ReadingWorks());
    }

    // The framing commands only queue: the tick carries them out, Modbus first; a paused
    // window keeps them waiting, and two Modbus commands give one switch.
    void framingMenusQueueForTheTick() {
        Connected c(Device(0, 4, 0));
        c.w->mnuSettingsCommunicationsModeModbus_Click();
        c.w->mnuSettingsCommunicationsModeModbus_Click();
        // Both requests are now pending at once. Carrying out Modbus first and Standard second
        // decides that the device ends up in Standard framing.
        c.w->mnuSettingsCommunicationsModeStandard_Click();
        QVERIFY(c.calls.isEmpty());

        c.w->SetPaused(true);
        c.w->RefreshTimer_Timer();
        QVERIFY(c.calls.isEmpty());
        // The paused tick must leave the request in place, or the switch would be lost instead of
        // delayed.
        QVERIFY(StateOf(*c.w).PendingModbusSwitch);

        c.w->SetPaused(false);
        c.w->RefreshTimer_Timer();
        // Two lines for each switch; had the second Modbus command been queued separately, its
        // lines would appear here as well.
        QCOMPARE(c.NewLogLines(),
                 (QStringList{
                     "Changed from standard to modbus protocol.", "Changed to even parity.",
                     "Changed from modbus to standard protocol.", "Changed to parity to none."}));
        QVERIFY(!StateOf(*c.w).PendingModbusSwitch);
        QVERIFY(!StateOf(*c.w).PendingStandardSwitch);
        QVERIFY(c.w->IsConnected());  // the tick's reading got through at the new settings
        // The device ends where it began, so this line alone would also pass if nothing had
        // happened; the log above shows that both switches ran.
        QCOMPARE(c.line->device(0).protocol, 0);
        QCOMPARE(c.line->device(0).parity, 0);

        // The next tick sends no settings command (it tests the connection the rebuilt address
        // list asked for).
        c.calls.clear();
        c.w->RefreshTimer_Timer();
        // Looks only for the settings commands, so a wait or a re-opening of the link noted by the
        // connection test does not fail the check.
        QVERIFY2(!c.calls.join(' ').contains("Q8_Set"), qPrintable(c.calls.join(", ")));
    }

    // Once a parity command failed, ChangeParity sends nothing more.
    void changeParity() {
        Connected c(Device(0, 4, 0));
        c.w->ChangeParity(2);
        QCOMPARE(c.calls, (QStringList{"Q8_SetParity 2", "wait 200"}));
        QCOMPARE(c.NewLogLines(), QStringList{"Changed to even parity."});
        QCOMPARE(ParityCodeOf(*c.w), 2);
        QCOMPARE(c.w->Shown(ValueLabel::StatusPanel2),
                 QStringLiteral("Opened COM1, 9600, even, 8, 1, Standard."));
        QVERIFY(c.ReadingWorks());

        c.Refuse(kSetParity);
        c.w->ChangeParity(0);
        QCOMPARE(c.NewLogLines().mid(1), QStringList{"Failed to change to none parity."});
        QCOMPARE(ParityCodeOf(*c.w), 2);
        QVERIFY(c.ReadingWorks());

        c.line->clearFaults();
        c.calls.clear();
        c.w->ChangeParity(0);
        QVERIFY(c.calls.isEmpty());
        QCOMPARE(c.NewLogLines().size(), 2);
        QCOMPARE(ParityCodeOf(*c.w), 2);
    }

    // The address command is tried twice; the new address is chosen in the address list,
    // which asks for a connection test.
    void applyNewAddress_data() {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<int>("refusals");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<QStringList>("expectedLog");
        QTest::addColumn<int>("address");
        QTest::newRow("taken") << true << 0 << 1 << QStringList{"Changed address from 1 to 5."}
                               << 5;
        // One refusal is made good by the second attempt and leaves no trace in the log, which
        // shows only the change.
        QTest::newRow("refused once")
            << true << 1 << 2 << QStringList{"Changed address from 1 to 5."} << 5;
        QTest::newRow("refused twice")
            << true << 2 << 2
            << QStringList{"Failed to restore device's address: " + StatusText(kRefused)} << 1;
        // Without a link no command is sent and nothing is logged, yet the core takes address 5
        // for its own.
        QTest::newRow("no device") << false << 0 << 0 << QStringList{} << 5;
    }
    void applyNewAddress() {
        QFETCH(bool, connected);
        QFETCH(int, refusals);
        QFETCH(int, attempts);
        QFETCH(QStringList, expectedLog);
        QFETCH(int, address);
        Connected c(Device(0, 4, 0), connected);
        if (refusals > 0) c.Refuse(kSetAddress, refusals);
        // Switched off first, so that finding it on at the end proves that choosing the new
        // address asked for the connection test.
        c.w->SetOkToScan(false);
        StateOf(*c.w).NewAddress = 5;

        c.w->ApplyNewAddress();

        QStringList expectedCalls;
        for (int i = 0; i < attempts; ++i) expectedCalls << "Q8_SetAddress 1 4 1000 5";
        QCOMPARE(c.calls, expectedCalls);
        QCOMPARE(c.NewLogLines(), expectedLog);
        QCOMPARE(c.w->Address(), address);
        // The remaining checks need a live link: the device was told nothing, and a reading could
        // not get through.
        if (!connected) return;
        QCOMPARE(c.line->device(0).address, address);
        const bool changed = address == 5;
        QCOMPARE(StateOf(*c.w).AddressListText, QString::number(address));
        // Entries count from 0, so address 5 is entry 4.
        QCOMPARE(c.f.view.events.contains(QStringLiteral("address entry 4")), changed);
        QCOMPARE(StateOf(*c.w).OkToScan, changed);
        QVERIFY(c.ReadingWorks());
    }

    // The Set Address prompt: its texts for the framing, and which answers queue a change.
    void setAddressPrompt_data() {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<int>("accepted");  // 0: refused
        QTest::newRow("standard 1") << 0 << "1" << false << 1;
        QTest::newRow("standard 100") << 0 << "100" << false << 100;
        QTest::newRow("standard 127") << 0 << "127" << false << 127;
        QTest::newRow("standard 101") << 0 << "101" << false << 0;
        QTest::newRow("standard 126") << 0 << "126" << false << 0;
        QTest::newRow("standard 0") << 0 << "0" << false << 0;
        QTest::newRow("standard letters") << 0 << "abc" << false << 0;
        QTest::newRow("standard blanks around") << 0 << "  12 " << false << 12;
        QTest::newRow("standard 13.5") << 0 << "13.5" << false << 14;
        QTest::newRow("standard cancelled") << 0 << "55" << true << 0;
        QTest::newRow("modbus 247") << 1 << "247" << false << 247;
        QTest::newRow("modbus 248") << 1 << "248" << false << 0;
        QTest::newRow("modbus 300") << 1 << "300" << false << 0;
    }
    void setAddressPrompt() {
        QFETCH(int, protocol);
        QFETCH(QString, answer);
        QFETCH(bool, cancelled);
        QFETCH(int, accepted);
        CoreFixture f;
        UpdaterCore& w = f.Create();
        w.SetRefreshTimerEnabled(false);
        SetProtocolCode(w, protocol);
        ConnectionOf(w).SetAddress(55);
        if (!cancelled) f.view.inputAnswer = answer;

        w.mnuSettingsSetAddress_Click();

        QCOMPARE(f.view.inputRequests.size(), std::size_t{1});
        const RecordingView::InputRequest& asked = f.view.inputRequests.front();
        QCOMPARE(asked.title, QStringLiteral("Update Device Address"));
        QCOMPARE(asked.prompt, protocol == 0
                                   ? QStringLiteral("Enter a new address: 1 to 100 or 127 for "
                                                    "Standard protocol.")
                                   : QStringLiteral("Enter a new address: 1 to 100 or 127 for "
                                                    "Modbus protocol."));
        QCOMPARE(asked.preset, QStringLiteral("55"));
        QCOMPARE(StateOf(w).PendingAddressChange, accepted != 0);
        QCOMPARE(static_cast<int>(StateOf(w).NewAddress), accepted);
        QCOMPARE(w.Address(), 55);
        QCOMPARE(w.Log().LineCount(), 0);
        QVERIFY(f.view.messages.empty());
    }

    // A library that cannot be loaded: each operation logs the fault under its own prefix;
    // the address change also gives up the connection.
    void unexpectedFaults() {
        CoreFixture f;
        UpdaterCore& w = f.Create();
        w.SetRefreshTimerEnabled(false);
        ConnectionOf(w).SetConnected(true);
        SetBaudRateCode(w, 4);
        StateOf(w).NewAddress = 5;

        w.SwitchToStandardProtocol();
        w.SwitchToModbusProtocol(4);
        w.ChangeBaudRate(1);
        w.ChangeParity(2);
        QVERIFY(w.IsConnected());
        w.ApplyNewAddress();

        const QStringList lines = LogLines(w);
        const QStringList prefixes{
            "Error changing to standard communication mode: ",
            "Error changing to modbus communication mode: ", "Error changing baud rate: ",
            "Error changing parity: ", "Failed to Set New Address: "};
        QCOMPARE(lines.size(), prefixes.size());
        for (int i = 0; i < prefixes.size(); ++i) {
            QVERIFY2(lines.at(i).startsWith(prefixes.at(i)) &&
                         lines.at(i).size() > prefixes.at(i).size(),
                     qPrintable(lines.at(i)));
        }
        QVERIFY(!w.IsConnected());
        QCOMPARE(w.Address(), 127);
        QCOMPARE(BaudRateCodeOf(w), 4);
        QCOMPARE(f.view.marks.at(BaudRateMark(4)), true);
        QCOMPARE(f.view.marks.at(BaudRateMark(1)), false);
        QCOMPARE(f.endCalls, 0);
    }
};

QTEST_GUILESS_MAIN(TestUpdaterCommSettings)
#include "tst_updater_comm_settings.moc"
