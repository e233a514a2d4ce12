// The device panel in the real window on a real X server (run by panel_screen_test.sh under
// Xvfb): the window connected to a simulated device whose angles drift, its refresh timer
// running as in the program, the panel opened from the View menu and checked through its widget
// tree (values as the device holds them, three dials that moved, a chart with points), then a
// picture of the screen saved where Q8_PANEL_SCREENSHOT names.
#include <QGuiApplication>
#include <QLabel>
#include <QLineSeries>
#include <QScreen>

#include "W5Controls/polygon_dial.h"
#include "core/bound_device_library.h"
#include "core/persisted_settings.h"
#include "sim/port_dir.h"
#include "sim/simulator.h"
#include "update_test_support.h"
#include "updater_test_support.h"

using namespace q8;
using namespace q8::test;

class TestUpdaterPanelScreen : public QObject {
    Q_OBJECT

  private slots:
    void panelOnARealDisplay() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        q8sim::PortDir dir;
        q8sim::SimulatorOptions options;
        options.portDir = dir.path();
        options.liveValues = true;
        q8sim::DeviceConfig device = CalibratedDevice(5, 0, 0, 0);
        device.serialNumber = 31337;
        device.multiDropDelayMs = 25;
        q8sim::Simulator line(options, {device});

        WindowFixture f;
        StoredSettings stored;
        stored.comport = 1;
        stored.Address = 5;
        stored.LogPath = f.folder.path();
        f.Store(stored);
        UpdaterEnvironment environment = f.RealLibrariesEnvironment();
        frmFirmwareUpdater& w = f.Create(environment);
        w.Form_Load();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY2(w.Core().IsConnected(), qPrintable(LogLines(w.Core()).join('\n')));
        const QSize form = w.Controls().clientArea->size();

        w.Controls().mnuViewDevicePanel->trigger();
        DevicePanel* panel = w.Panel();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QCOMPARE(w.Controls().clientArea->size(), form);  // the window grew, the form did not

        const float z0 = panel->findChild<W5Controls::PolygonDial*>(QStringLiteral("Z"))->Angle();
        QVERIFY(QTest::qWaitFor(
            [&] {
                return panel->Value(QStringLiteral("MultiDropDelay"))->text() ==
                           QStringLiteral("25 ms") &&
                       panel->Trend().Ring().Size() >= 40;
            },
            20000));
        QTest::qWait(600);  // the chart's next redraws, the window manager's resize

        QCOMPARE(panel->Value(QStringLiteral("SerialNo"))->text(), QStringLiteral("31337"));
        QCOMPARE(panel->Value(QStringLiteral("Address"))->text(), QStringLiteral("5"));
        QCOMPARE(panel->Value(QStringLiteral("BaudRate"))->text(), QStringLiteral("115200"));
        QCOMPARE(panel->Value(QStringLiteral("Damping"))->text(), QStringLiteral("250"));
        const auto dials = panel->findChildren<W5Controls::PolygonDial*>();
        QCOMPARE(dials.size(), 3);
        for (const W5Controls::PolygonDial* dial : dials) QVERIFY(dial->isVisible());
        const q8sim::DeviceConfig now = line.device(0);
        const float z = panel->findChild<W5Controls::PolygonDial*>(QStringLiteral("Z"))->Angle();
        QVERIFY(z != z0);
        QVERIFY(std::abs(z - now.angles[2]) < 0.5);
        for (int q = 0; q < kTrendQuantities; ++q) {
            const std::vector<QLineSeries*> series = panel->Trend().SeriesOf(q);
            QVERIFY(!series.empty());
            QVERIFY(series.front()->count() >= 30);
        }

        const QString path = qEnvironmentVariable("Q8_PANEL_SCREENSHOT");
        if (!path.isEmpty()) {
            const QPixmap shot = w.screen()->grabWindow(w.winId());
            QVERIFY(!shot.isNull());
            QVERIFY(shot.save(path));
        }
        w.close();
    }
};

QTEST_MAIN(TestUpdaterPanelScreen)
#include "tst_updater_panel_screen.moc"
