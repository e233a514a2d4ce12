// The device panel of the window against simulated devices through the real libraries: what it
// shows of the device (every field, as the device holds it), the one read it adds and when, the
// angle dials and the trend following drifting angles, a failed reading as a gap in the trend,
// the journal row and its restore button, and File > Update from File... refusing another
// type's image before anything is erased, saying who signed an image and refusing one without a
// trusted signature under a key of the user's trust key folder.
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QSpinBox>
#include <cmath>

#include "W5Controls/polygon_dial.h"
#include "core/bound_device_library.h"
#include "core/persisted_settings.h"
#include "scripted_library.h"
#include "signing_keys.h"
#include "sim/firmware_image.h"
#include "sim_line.h"
#include "update/built_in_image.h"
#include "update_test_support.h"
#include "updater_test_support.h"

using namespace q8;
using namespace q8::test;

namespace {

constexpr std::uint8_t kGetMultiDropDelay = 0xB3;

// The library calls the panel's read makes, in order, beside the real library.
class RecordingLibrary final : public ForwardingLibrary {
  public:
    using ForwardingLibrary::ForwardingLibrary;
    QStringList calls;

    Q8StatusCode Q8_GetMultiDropDelay(std::uint8_t port, std::uint8_t address,
                                      std::uint8_t* delay) override {
        calls << QStringLiteral("GetMultiDropDelay");
        return next_.Q8_GetMultiDropDelay(port, address, delay);
    }
    Q8StatusCode Q8_SetTimeout(std::uint8_t port, std::uint32_t milliseconds) override {
        calls << QStringLiteral("SetTimeout %1").arg(milliseconds);
        return next_.Q8_SetTimeout(port, milliseconds);
    }
};

// A device with a value of its own in every field the panel shows.
q8sim::DeviceConfig PanelDevice(std::uint8_t address, int protocol, int baudCode, int parity) {
    q8sim::DeviceConfig device = CalibratedDevice(address, protocol, baudCode, parity);
    device.serialNumber = 52817;
    device.productId = "PNL-7A";
    device.calibrationStatus = 0x01A2;
    device.multiDropDelayMs = 37;
    device.angles = {12.5, -33.25, 71.125};
    device.temperature = 31.75;
    return device;
}

// A line of one device in a port folder of its own, its values drifting or not.
struct DeviceLine {
    q8test::PortDir dir;
    q8sim::Simulator sim;
    DeviceLine(const q8sim::DeviceConfig& device, bool live)
        : sim(Options(dir, live), std::vector<q8sim::DeviceConfig>{device}) {}
    static q8sim::SimulatorOptions Options(const q8test::PortDir& dir, bool live) {
        q8sim::SimulatorOptions o;
        o.portDir = dir.path();
        o.portNumber = 1;
        o.liveValues = live;
        return o;
    }
    std::size_t Taken(std::uint8_t command) const {
        std::size_t n = 0;
        for (const q8sim::TakenRequest& r : sim.takenRequests()) n += r.command == command;
        return n;
    }
};

// The window with the real libraries, its settings naming the device's link, connected and shown;
// the test runs the refresh tick itself.
struct PanelWindow {
    WindowFixture f;
    std::unique_ptr<BoundDeviceLibrary> real;
    std::unique_ptr<RecordingLibrary> library;

    QString JournalFolder() const { return f.folder.filePath(QStringLiteral("backups")); }

    UpdaterEnvironment Environment() {
        UpdaterEnvironment environment = f.RealLibrariesEnvironment();
        real = std::make_unique<BoundDeviceLibrary>(environment.libraries);
        library = std::make_unique<RecordingLibrary>(*real);
        environment.library = library.get();
        return environment;
    }

    void StoreLink(const q8sim::DeviceConfig& device, const QByteArray& extra = {}) {
        StoredSettings stored;
        stored.comport = 1;
        stored.Address = device.address;
        stored.BaudRateCode = device.baudCode;
        stored.ActiveProtocol = device.protocol;
        stored.Parity = device.parity;
        stored.LogPath = f.folder.path();
        f.Store(stored);
        if (!extra.isEmpty()) {
            QFile file(f.SettingsFile());
            QVERIFY(file.open(QIODevice::Append));
            file.write(extra);
        }
    }

    frmFirmwareUpdater& Open(const q8sim::DeviceConfig& device, const QByteArray& extra = {}) {
        StoreLink(device, extra);
        frmFirmwareUpdater& w = f.Create(Environment());
        w.Form_Load();
        w.Core().SetRefreshTimerEnabled(false);
        w.show();
        // The connection's address choice asks for one more connection test: the first tick's.
        w.Core().RefreshTimer_Timer();
        return w;
    }

    void Tick(int count = 1) {
        for (int i = 0; i < count; ++i) f.window->Core().RefreshTimer_Timer();
    }
};

QString Shown(const frmFirmwareUpdater& w, const char* key) {
    const QLabel* value = w.Panel()->Value(QString::fromLatin1(key));
    return value != nullptr ? value->text() : QStringLiteral("<no row %1>").arg(key);
}

}  // namespace

class TestUpdaterPanel : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // Every row as the device holds it; the multi-drop delay read once (and the port's resting
    // time-out set back after it) in the Standard framing, never asked for in Modbus; a later
    // tick reads nothing more.
    void panelShowsTheDeviceAsItHoldsIt_data() {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("baudCode");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("framing");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("parityText");
        QTest::addColumn<QString>("delay");
        QTest::newRow("standard") << 0 << 1 << 0 << 5 << "Standard"
                                  << "57600"
                                  << "none"
                                  << "37 ms";
        QTest::newRow("modbus") << 1 << 3 << 1 << 88 << "Modbus"
                                << "19200"
                                << "odd"
                                << "not readable in Modbus";
    }
    void panelShowsTheDeviceAsItHoldsIt() {
        QFETCH(int, protocol);
        QFETCH(int, baudCode);
        QFETCH(int, parity);
        QFETCH(int, address);
        QFETCH(QString, framing);
        QFETCH(QString, rate);
        QFETCH(QString, parityText);
        QFETCH(QString, delay);
        const q8sim::DeviceConfig device =
            PanelDevice(static_cast<std::uint8_t>(address), protocol, baudCode, parity);
        DeviceLine line(device, false);
        PanelWindow p;
        frmFirmwareUpdater& w = p.Open(device);
        QVERIFY2(w.Core().IsConnected(), qPrintable(LogLines(w.Core()).join('\n')));
        QCOMPARE(line.Taken(kGetMultiDropDelay), std::size_t{0});  // nothing while closed

        w.Controls().mnuViewDevicePanel->trigger();
        QVERIFY(w.Panel()->isVisible());
        p.library->calls.clear();
        p.Tick(5);

        const QString portName =
            QFileInfo(QString::fromStdString(line.sim.portPath().string())).canonicalFilePath();
        const std::pair<const char*, QString> expected[] = {
            {"SerialNo", "52817"},
            {"DeviceType", "4"},
            {"Version", "1.10"},
            {"Product", "PNL-7A"},
            {"CalibrationStatus", "0x1A2"},
            {"Port", "COM1"},
            {"PortName", portName},
            {"Framing", framing},
            {"BaudRate", rate},
            {"Parity", parityText},
            {"Address", QString::number(address)},
            {"Damping", "250"},
            {"OutputRange", "2"},
            {"OffsetX", "1.500\u00B0"},
            {"OffsetY", "-2.250\u00B0"},
            {"OffsetZ", "0.125\u00B0"},
            {"DirectionX", "1"},
            {"DirectionY", "0"},
            {"DirectionZ", "1"},
            {"MultiDropDelay", delay},
            {"Journal", "none"},
        };
        for (const auto& [key, text] : expected) QCOMPARE(Shown(w, key), text);

        const bool standard = protocol == 0;
        QCOMPARE(line.Taken(kGetMultiDropDelay), std::size_t{standard ? 1U : 0U});
        const QStringList read =
            standard ? QStringList{"GetMultiDropDelay", "SetTimeout 150"} : QStringList{};
        QCOMPARE(p.library->calls, read);
        QVERIFY(w.Core().IsConnected());
    }

    // A change made from the panel goes through the menu command, and the panel reads its
    // addition again once after it and shows the link as the change left it.
    void changeFromThePanelReadsAgainOnce() {
        const q8sim::DeviceConfig device = PanelDevice(5, 0, 4, 0);
        DeviceLine line(device, false);
        PanelWindow p;
        frmFirmwareUpdater& w = p.Open(device);
        QVERIFY(w.Core().IsConnected());
        w.Controls().mnuViewDevicePanel->trigger();
        p.Tick(3);
        QCOMPARE(line.Taken(kGetMultiDropDelay), std::size_t{1});

        auto* rate = w.Panel()->findChild<QComboBox*>(QStringLiteral("panelBaudRate"));
        QVERIFY(rate != nullptr);
        emit rate->activated(2);  // 38400, as the Baud Rate menu's entry does it
        p.Tick(4);
        QCOMPARE(line.sim.device(0).baudCode, 2);
        QCOMPARE(Shown(w, "BaudRate"), QStringLiteral("38400"));
        QCOMPARE(line.Taken(kGetMultiDropDelay), std::size_t{2});
        QCOMPARE(Shown(w, "MultiDropDelay"), QStringLiteral("37 ms"));
    }

    // A panel read that fails shows "not read" and leaves the device connected.
    void failedPanelReadShowsNotRead() {
        const q8sim::DeviceConfig device = PanelDevice(5, 0, 4, 0);
        DeviceLine line(device, false);
        line.sim.injectFault(0, {q8sim::FaultKind::NoReply, kGetMultiDropDelay});
        PanelWindow p;
        frmFirmwareUpdater& w = p.Open(device);
        QVERIFY(w.Core().IsConnected());
        w.Controls().mnuViewDevicePanel->trigger();
        p.Tick(3);
        QCOMPARE(p.library->calls.count(QStringLiteral("GetMultiDropDelay")), 1);
        QCOMPARE(Shown(w, "MultiDropDelay"), QStringLiteral("not read"));
        QVERIFY(w.Core().IsConnected());
        QCOMPARE(Shown(w, "Damping"), QStringLiteral("250"));
        for (const QString& l : LogLines(w.Core())) {
            QVERIFY2(!l.startsWith(QStringLiteral("Device not communicating")), qPrintable(l));
        }
    }

    // The dials and the trend take every reading of the tick: with the device's angles drifting,
    // each dial shows the angle the device gave last, and the trend's lines move.
    void dialsAndTrendFollowDriftingAngles() {
        const q8sim::DeviceConfig device = PanelDevice(5, 0, 0, 0);
        DeviceLine line(device, true);
        PanelWindow p;
        frmFirmwareUpdater& w = p.Open(device);
        QVERIFY(w.Core().IsConnected());
        w.Controls().mnuViewDevicePanel->trigger();
        DevicePanel& panel = *w.Panel();
        for (int axis = 0; axis < 3; ++axis) {
            const QString name = QStringList{"X", "Y", "Z"}.at(axis);
            QCOMPARE(panel.Dial(axis)->objectName(), name);
            QCOMPARE(panel.findChild<QGroupBox*>(QStringLiteral("dialBox") + name)->title(), name);
        }

        std::array<std::vector<double>, 3> dialAngles;
        for (int i = 0; i < 25; ++i) {
            p.Tick();
            const q8sim::DeviceConfig now = line.sim.device(0);
            for (std::size_t axis = 0; axis < 3; ++axis) {
                // The device moves on when a request arrives; the tick's reading is its last.
                QVERIFY(std::abs(panel.Dial(static_cast<int>(axis))->Angle() - now.angles[axis]) <
                        0.01);
                dialAngles[axis].push_back(panel.Dial(static_cast<int>(axis))->Angle());
            }
            QTest::qWait(105);
        }
        for (const auto& angles : dialAngles) {
            QVERIFY2(*std::max_element(angles.begin(), angles.end()) >
                         *std::min_element(angles.begin(), angles.end()),
                     "a dial stood still");
        }
        const q8sim::DeviceConfig last = line.sim.device(0);
        QCOMPARE(panel.findChild<QLabel*>(QStringLiteral("dialTextZ"))->text(),
                 QString::number(last.angles[2], 'f', 3) + QStringLiteral("\u00B0"));

        TrendChart& trend = panel.Trend();
        trend.Redraw();
        for (int q = 0; q < kTrendQuantities; ++q) {
            const std::vector<QLineSeries*> series = trend.SeriesOf(q);
            QCOMPARE(series.size(), std::size_t{1});
            QVERIFY2(series.front()->count() >= 20,
                     qPrintable(QString::number(series.front()->count())));
        }
        const QList<QPointF> z = trend.SeriesOf(2).front()->points();
        QVERIFY(std::abs(z.last().y() - last.angles[2]) < 0.01);
        QVERIFY(z.first().y() != z.last().y());
        QVERIFY(z.first().x() < z.last().x() && z.last().x() <= 0.0);
    }

    // A reading that fails leaves a gap: the lines split there, and no point stands for it.
    void failedReadingLeavesAGap() {
        const q8sim::DeviceConfig device = PanelDevice(5, 0, 0, 0);
        DeviceLine line(device, false);
        PanelWindow p;
        frmFirmwareUpdater& w = p.Open(device);
        QVERIFY(w.Core().IsConnected());
        w.Controls().mnuViewDevicePanel->trigger();
        const auto tickSlowly = [&](int count) {
            for (int i = 0; i < count; ++i) {
                p.Tick();
                QTest::qWait(105);
            }
        };
        tickSlowly(5);
        line.sim.injectFault(0, {q8sim::FaultKind::NoReply});
        tickSlowly(1);
        QVERIFY(!w.Core().IsConnected());
        line.sim.clearFaults();
        QVERIFY(TickUntil(w.Core(), [&] { return w.Core().IsConnected(); }));
        tickSlowly(5);

        TrendChart& trend = w.Panel()->Trend();
        trend.Redraw();
        for (int q = 0; q < kTrendQuantities; ++q) {
            const std::vector<QLineSeries*> runs = trend.SeriesOf(q);
            QCOMPARE(runs.size(), std::size_t{2});
            QVERIFY(runs[0]->points().last().x() < runs[1]->points().first().x());
            for (const QLineSeries* run : runs) {
                for (const QPointF& point : run->points()) {
                    QVERIFY(std::isfinite(point.y()) && point.y() != 0.0);
                }
            }
        }
        QCOMPARE(w.Panel()->findChild<QLabel*>(QStringLiteral("dialTextX"))->text(),
                 QStringLiteral("12.500\u00B0"));
    }

    // The journal of an unfinished update of this device shows, and its button asks the
    // restore question again after the operator declined it on connection.
    void journalRowOffersTheRestoreAgain() {
        const q8sim::DeviceConfig device = PanelDevice(5, 0, 4, 0);
        DeviceLine line(device, false);
        PanelWindow p;
        const QString journal = WriteJournal(p.JournalFolder(), JournalOfDevice(device));
        QVERIFY(!journal.isEmpty());
        p.f.prompts.yesAnswer = false;
        frmFirmwareUpdater& w = p.Open(device);
        QVERIFY(w.Core().IsConnected());
        QCOMPARE(p.f.prompts.questions.size(), std::size_t{1});  // asked on connection, declined

        w.Controls().mnuViewDevicePanel->trigger();
        QCOMPARE(Shown(w, "Journal"), journal);
        auto* restore = w.Panel()->findChild<QPushButton*>(QStringLiteral("panelRestore"));
        QVERIFY(restore != nullptr && restore->isEnabled());
        restore->click();
        QCOMPARE(p.f.prompts.questions.size(), std::size_t{1});  // the tick asks, not the click
        QVERIFY(TickUntil(
            w.Core(), [&] { return p.f.prompts.questions.size() == 2; }, 5));
        QCOMPARE(p.f.prompts.questions.back().text, p.f.prompts.questions.front().text);
    }

    // Open or not and the span are kept in the settings and come back with the next start.
    void panelAndSpanAreRemembered() {
        PanelWindow p;
        {
            frmFirmwareUpdater& w = p.f.Create();
            w.Form_Load();
            w.show();
            QVERIFY(!w.Panel()->isVisible());
            w.Controls().mnuViewDevicePanel->trigger();
            w.Panel()->findChild<QSpinBox*>(QStringLiteral("trendMinutes"))->setValue(7);
            w.close();
        }
        QFile file(p.f.SettingsFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        QVERIFY2(saved.contains("DEVICE_PANEL=True") && saved.contains("TREND_MINUTES=7"),
                 saved.constData());

        frmFirmwareUpdater& again = p.f.Create();
        again.Form_Load();
        again.show();
        QVERIFY(again.Controls().mnuViewDevicePanel->isChecked());
        QVERIFY(again.Panel()->isVisible());
        QCOMPARE(again.Panel()->Trend().Minutes(), 7);
        QCOMPARE(again.Panel()->Trend().Ring().SpanMs(), 7 * 60 * 1000);
    }

    // Update from File... asks for the file as Ctrl+click does, then checks the image before
    // anything changes: another type's image is refused and nothing is erased.
    void updateFromFileRefusesAnotherTypesImage() {
        const q8sim::DeviceConfig device = PanelDevice(5, 0, 0, 0);
        DeviceLine line(device, false);
        PanelWindow p;
        frmFirmwareUpdater& w = p.Open(device);
        QVERIFY(w.Core().IsConnected());
        QVERIFY(w.Controls().mnuFileUpdateFromFile->isEnabled());

        QByteArray image(reinterpret_cast<const char*>(BuiltInFirmwareImage().data()), 32768);
        q8sim::writeFirmwareHeader(
            std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(image.data()), 32768), 5,
            "1.12");
        const QString path = p.f.folder.filePath(QStringLiteral("type5.bin"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(image);
        }
        p.f.prompts.openAnswer = path;
        p.f.prompts.yesAnswer = true;
        w.Controls().mnuFileUpdateFromFile->trigger();
        QCOMPARE(p.f.prompts.openRequests.size(), std::size_t{1});
        const FileDialogRequest& asked = p.f.prompts.openRequests.front();
        QCOMPARE(asked.title, QStringLiteral("Select Q8 Firmware File To Download"));
        QCOMPARE(asked.filter, QStringLiteral("Q8 Firmware Files (*.bin)|*.bin"));
        QCOMPARE(asked.fileName, QStringLiteral("firmware.bin"));
        QVERIFY(StateOf(w.Core()).PendingFirmwareUpdate);
        QVERIFY(TickUntil(w.Core(), [&] { return !StateOf(w.Core()).PendingFirmwareUpdate; }));

        QCOMPARE(p.f.prompts.messages.size(), std::size_t{1});
        QCOMPARE(p.f.prompts.messages.front().text,
                 QStringLiteral("The image %1 is for device type 5; the device is of type 4."
                                "\r\n\r\nNothing was sent to the device.")
                     .arg(path));
        const q8sim::DeviceConfig after = line.sim.device(0);
        QVERIFY(!after.firmware.erased);
        QVERIFY(!after.firmware.flashCommandsEnabled);
        QCOMPARE(after.version, device.version);
        QVERIFY(w.Core().IsConnected());

        // Cancel starts nothing, as with Ctrl+click.
        p.f.prompts.openAnswer.reset();
        w.Controls().mnuFileUpdateFromFile->trigger();
        QVERIFY(!StateOf(w.Core()).PendingFirmwareUpdate);
        QCOMPARE(LogLines(w.Core()).last(),
                 QStringLiteral("Update Firmware(): Cancel was selected. Filename = DEFAULT"));
    }

    // Under a key in the user's trust key folder, Update from File... says who signed the image
    // it was given and refuses one no trusted key signed, shown and before anything is sent; the
    // same image signed by the plant's key goes past the check.
    void updateFromFileChecksTheSigner() {
        SigningKey plant;
        QVERIFY(plant.Valid());
        QTemporaryDir config;
        const QString keys = config.filePath(QStringLiteral("q8/trusted-keys"));
        QVERIFY(QDir().mkpath(keys));
        QVERIFY(WriteTestFile(keys + QStringLiteral("/plant.pem"), plant.PublicPem()));
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        const auto restore = qScopeGuard([&] {
            if (oldConfig.isEmpty()) {
                qunsetenv("XDG_CONFIG_HOME");
            } else {
                qputenv("XDG_CONFIG_HOME", oldConfig);
            }
        });

        const q8sim::DeviceConfig device = PanelDevice(5, 0, 0, 0);
        DeviceLine line(device, false);
        PanelWindow p;
        frmFirmwareUpdater& w = p.Open(device);
        QVERIFY(w.Core().IsConnected());
        QByteArray image(reinterpret_cast<const char*>(BuiltInFirmwareImage().data()), 32768);
        q8sim::writeFirmwareHeader(
            std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(image.data()), 32768), 4,
            "1.13");
        const QString path = p.f.folder.filePath(QStringLiteral("q8-1.13.bin"));
        QVERIFY(WriteTestFile(path, image));
        p.f.prompts.openAnswer = path;
        p.f.prompts.yesAnswer = true;

        w.Controls().mnuFileUpdateFromFile->trigger();
        QVERIFY(Logged(w.Core(),
                       QStringLiteral("Update Firmware(): The image %1 is unsigned.").arg(path)));
        QVERIFY(TickUntil(w.Core(), [&] { return !StateOf(w.Core()).PendingFirmwareUpdate; }));
        QCOMPARE(p.f.prompts.messages.size(), std::size_t{1});
        QCOMPARE(p.f.prompts.messages.front().text,
                 QStringLiteral("The image %1 is not signed.\r\n\r\nNothing was sent to the "
                                "device.")
                     .arg(path));
        QVERIFY(Logged(w.Core(), QStringLiteral("Update refused before the erase: the image %1 is "
                                                "not signed. Nothing was sent to the device.")
                                     .arg(path)));
        const q8sim::DeviceConfig after = line.sim.device(0);
        QVERIFY(!after.firmware.erased);
        QVERIFY(!after.firmware.flashCommandsEnabled);
        QVERIFY(w.Core().IsConnected());

        QVERIFY(WriteTestFile(path + QStringLiteral(".sig"), plant.SignatureFile(image)));
        w.Controls().mnuFileUpdateFromFile->trigger();
        QVERIFY(Logged(w.Core(), QStringLiteral("Update Firmware(): The image %1 is signed by "
                                                "trusted key %2.")
                                     .arg(path, plant.Id())));
        QVERIFY(TickUntil(
            w.Core(), [&] { return Logged(w.Core(), "Update completed successfully."); }, 400));
        QCOMPARE(line.sim.device(0).version, std::string("  1.13"));
        QCOMPARE(p.f.prompts.messages.size(), std::size_t{1});  // no refusal this time
    }
};

QTEST_MAIN(TestUpdaterPanel)
#include "tst_updater_panel.moc"
