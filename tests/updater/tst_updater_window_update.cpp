// The window during the first half of a firmware update, against a simulated device that paces
// the line at 115200 bit/s: the transfer runs on a worker thread while the window repaints with
// the transfer's progress in its status bar, and the window refuses to close while the device's
// flash is erased and not yet rewritten. The host's UART is modeled (a pty has no transmit rate).
#include <QLabel>
#include <QRegularExpression>
#include <algorithm>
#include <optional>

#include "core/bound_device_library.h"
#include "core/persisted_settings.h"
#include "modeled_uart.h"
#include "scripted_library.h"
#include "sim_line.h"
#include "update_test_support.h"
#include "updater_test_support.h"

using namespace q8;
using namespace q8::test;

namespace {

const QString kCannotEnd = QStringLiteral(
    "The program cannot end now: the device's flash is erased and the new firmware is being "
    "written. Close the window when the update has ended.");

// Runs a callback on every paint of one widget.
class PaintWatch : public QObject {
  public:
    explicit PaintWatch(std::function<void()> onPaint) : onPaint_(std::move(onPaint)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) onPaint_();
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> onPaint_;
};

// The operator closes the window right after the flash was erased (the erase runs on the
// window's thread, so this is where a close request would be handled).
class CloseAfterErase final : public ForwardingLibrary {
  public:
    using ForwardingLibrary::ForwardingLibrary;
    frmFirmwareUpdater* window = nullptr;
    std::optional<bool> closed;

    Q8StatusCode Q8_EraseFlash(std::uint8_t port, std::uint8_t address) override {
        const Q8StatusCode status = next_.Q8_EraseFlash(port, address);
        if (window != nullptr) closed = window->close();
        return status;
    }
};

struct Progress {
    int percent = 0;
    int secondsLeft = 0;
    bool transferDone = false;  // "Firmware updated." was logged when it was painted
};

}  // namespace

class TestUpdaterWindowUpdate : public QObject {
    Q_OBJECT

  private slots:
    void transferShowsProgressAndKeepsTheWindowOpen() {
        q8test::SimLine line(CalibratedDevice(5, 0, 0, 0), 1, /*pace=*/true);
        WindowFixture f;
        StoredSettings stored;
        stored.comport = 1;
        stored.Address = 5;
        stored.BaudRateCode = 0;
        stored.LogPath = f.folder.path();
        f.Store(stored);
        UpdaterEnvironment environment = f.RealLibrariesEnvironment();
        BoundDeviceLibrary real(environment.libraries);
        CloseAfterErase library(real);
        environment.library = &library;

        q8bench::modelUart(line->slavePath());
        frmFirmwareUpdater& w = f.Create(environment);
        library.window = &w;
        UpdaterCore& core = w.Core();
        w.Form_Load();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        core.SetRefreshTimerEnabled(false);  // the test runs the tick itself
        QVERIFY2(core.IsConnected(), qPrintable(LogLines(core).join('\n')));
        QCOMPARE(core.Address(), 5);

        // What the status bar's first panel shows each time it is painted.
        const QRegularExpression progressText(
            QStringLiteral("^Updating firmware: (\\d+) %, about (\\d+) s left$"));
        std::vector<Progress> painted;
        PaintWatch watch([&] {
            const QRegularExpressionMatch m = progressText.match(w.Controls().statusPanel1->text());
            if (!m.hasMatch()) return;
            painted.push_back({m.captured(1).toInt(), m.captured(2).toInt(),
                               LogLines(core).contains(QStringLiteral("Firmware updated."))});
        });
        w.Controls().statusPanel1->installEventFilter(&watch);

        StateOf(core).OkToScan = false;
        core.cmdUpdateFirmware_Click();
        core.RefreshTimer_Timer();  // the first half, with the transfer of about 5.7 s
        w.Controls().statusPanel1->removeEventFilter(&watch);
        q8bench::modelUart({});

        const QStringList log = LogLines(core);
        QVERIFY2(log.contains(QStringLiteral("Firmware updated.")), qPrintable(log.join('\n')));
        QVERIFY(StateOf(core).PendingRestoreAfterUpdate);

        // The window was repainted while the library call ran, with a progress that moves on.
        QVERIFY2(painted.size() >= 5, qPrintable(QString::number(painted.size())));
        QVERIFY(std::none_of(painted.begin(), painted.end(),
                             [](const Progress& p) { return p.transferDone; }));
        for (std::size_t i = 1; i < painted.size(); ++i) {
            QVERIFY(painted[i].percent >= painted[i - 1].percent);
            QVERIFY(painted[i].secondsLeft <= painted[i - 1].secondsLeft);
        }
        QVERIFY(painted.front().percent < 50);
        QVERIFY(painted.back().percent > 50);
        // From the image size and the wire rate: 8192 frames of 8 bytes, 10 bits a byte.
        QVERIFY(painted.front().secondsLeft >= 4 && painted.front().secondsLeft <= 6);
        QVERIFY(painted.back().secondsLeft <= 2);

        // Closing between the erase and the rewrite was refused, and said why.
        QCOMPARE(library.closed, std::optional<bool>(false));
        QCOMPARE(log.count(kCannotEnd), 1);
        QVERIFY(log.indexOf(kCannotEnd) < log.indexOf(QStringLiteral("Firmware updated.")));

        // The flash holds the new firmware again: the window may close.
        QVERIFY(w.close());
        QCOMPARE(LogLines(core).count(kCannotEnd), 1);
    }
};

QTEST_MAIN(TestUpdaterWindowUpdate)
#include "tst_updater_window_update.moc"
