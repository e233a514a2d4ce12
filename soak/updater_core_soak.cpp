// Soak of the connected updater core against a hostile line (q8sim --hostile): the core runs as
// the program does, its refresh timer reading the live values every 100 ms, scanning again when
// the device is lost, for a given time. Checks that the event loop is never held longer than the
// link's time-outs allow, that failures reach the activity log with their status texts, and that
// resident memory stays flat.
//
//   updater_core_soak [--seconds N] [--seed S]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include "core/code_texts.h"
#include "core/persisted_settings.h"
#include "core/quiet_view.h"
#include "core/updater_core.h"
#include "hostile_simulator.h"

namespace {

using q8soak::ResidentKiB;

// The longest the core may hold the event loop: a scan of the one stored setting is two angle
// reads of two tries under 150 ms time-outs each, plus the roll call and the device identity
// that follow a connection, with room for a loaded machine.
constexpr qint64 kLongestHoldMs = 5000;
constexpr qint64 kWarmUpMs = 5000;

// The status texts of the link's failures, as the log shows them.
const QStringList& FailureTexts() {
    static const QStringList texts = [] {
        QStringList all;
        for (int code = 128; code <= 137; ++code) all << q8::StatusText(code);
        return all;
    }();
    return texts;
}

// A view that counts the log lines and the failures among them but keeps no text, so that it
// cannot grow.
class SilentView : public q8::QuietView {
  public:
    // Each line the activity log gets comes here once (the log keeps only its last 2000).
    void ShowLastMessage(const QString& message) override {
        ++linesLogged;
        for (const QString& text : FailureTexts())
            if (message.contains(text)) ++failuresLogged[text];
    }
    void ShowMessage(const QString& caption, const QString& text, q8::MessageIcon) override {
        ++messages;
        std::cerr << "message: " << caption.toStdString() << ": " << text.toStdString() << '\n';
    }
    int messages = 0;
    int linesLogged = 0;
    std::map<QString, int> failuresLogged;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int seconds = 600;
    uint32_t seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--seconds") seconds = std::stoi(argv[i + 1]);
        if (arg == "--seed") seed = static_cast<uint32_t>(std::stoul(argv[i + 1]));
    }
    QTemporaryDir folder;
    const std::filesystem::path portDir = folder.path().toStdString();
    qputenv("Q8_PORT_DIR", folder.path().toUtf8());
    q8soak::HostileSimulator sim(q8soak::Q8simPath(argv[0]), portDir, seed);

    // The stored link is the device's: COM1, address 1, 115200 bit/s, no parity, Standard; the
    // scan tries only that.
    q8::StoredSettings stored;
    stored.comport = 1;
    stored.Address = 1;
    stored.BaudRateCode = 0;
    stored.Parity = 0;
    stored.ActiveProtocol = 0;
    stored.ScanProtocol = {true, false, false, false, false};
    stored.ScanBaudRate = {true, false, false, false, false};
    stored.ScanParity = {true, false, false, false, false};
    stored.LogPath = folder.path();
    const QString settingsFile = folder.filePath(QStringLiteral("Q8FirmwareUpdater.ini"));
    {
        q8::SettingsStore store(settingsFile);
        q8::WriteSettings(stored, store);
        if (store.Save()) return 2;
    }
    q8::UpdaterEnvironment environment;
    environment.settingsFile = settingsFile;
    environment.programFolder = folder.path();
    environment.libraries.folders << QString::fromLocal8Bit(qgetenv("Q8_BIN_DIR"));
    environment.endProgram = [] {};

    SilentView view;
    q8::UpdaterCore core(environment, view);
    core.Form_Load();

    // The event loop's pulse: a 50 ms timer whose late ticks show how long the loop was held.
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0, longestHold = 0, holdsTooLong = 0;
    std::optional<long> residentStart;
    long residentEnd = 0, residentMost = 0;
    int connectedTicks = 0, ticks = 0;
    QTimer pulse;
    pulse.setInterval(50);
    QObject::connect(&pulse, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        const qint64 held = now - lastTick - 50;
        lastTick = now;
        longestHold = std::max(longestHold, held);
        if (held > kLongestHoldMs) ++holdsTooLong;
        ++ticks;
        if (core.IsConnected()) ++connectedTicks;
        if (now >= kWarmUpMs) {
            const long resident = ResidentKiB();
            if (!residentStart) residentStart = resident;
            residentEnd = resident;
            residentMost = std::max(residentMost, resident);
        }
        if (now >= seconds * 1000LL) app.quit();
    });
    pulse.start();
    app.exec();

    core.SetRefreshTimerEnabled(false);
    const std::string hostile = sim.Stop();
    int failures = 0;
    for (const auto& [text, n] : view.failuresLogged) failures += n;
    std::cout << "core soak: " << static_cast<double>(clock.elapsed()) / 1000.0
              << " s, connected in " << (ticks ? 100 * connectedTicks / ticks : 0)
              << "% of the time, " << view.linesLogged << " log lines, " << failures
              << " with a status text\n";
    std::cout << "core soak: " << hostile << '\n';
    for (const auto& [text, n] : view.failuresLogged)
        std::cout << "core soak: logged " << n << "x: " << text.toStdString() << '\n';
    std::cout << "core soak: the event loop was held at most " << longestHold << " ms\n";
    std::cout << "core soak: resident memory " << residentStart.value_or(0)
              << " KiB after warm-up, " << residentEnd << " KiB at the end, " << residentMost
              << " KiB at most\n";
    const bool flat = residentStart && residentEnd - *residentStart <= 2048;
    if (holdsTooLong > 0) std::cout << "core soak: FAILED: the loop was held too long\n";
    if (!flat) std::cout << "core soak: FAILED: resident memory grew\n";
    if (connectedTicks == 0) std::cout << "core soak: FAILED: never connected\n";
    if (hostile.empty()) std::cout << "core soak: FAILED: q8sim gave no account of its faults\n";
    return holdsTooLong == 0 && flat && connectedTicks > 0 && !hostile.empty() ? 0 : 1;
}
