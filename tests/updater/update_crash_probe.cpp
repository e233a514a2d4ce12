// The updater's core in a process of its own, for the test that ends it hard in the middle of a
// firmware transfer: connects with the settings file it is given, clicks Update Firmware and
// runs refresh ticks until the update has ended (or the process is killed).
//
//     update_crash_probe SETTINGS_FILE JOURNAL_FOLDER
#include <QCoreApplication>
#include <cstdio>

#include "core/updater_core.h"
#include "recording_view.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: update_crash_probe SETTINGS_FILE JOURNAL_FOLDER\n", stderr);
        return 2;
    }
    q8::test::RecordingView view;
    q8::UpdaterEnvironment environment;
    environment.settingsFile = QString::fromLocal8Bit(argv[1]);
    environment.programFolder = QCoreApplication::applicationDirPath();
    environment.libraries.folders << qEnvironmentVariable("Q8_BIN_DIR");
    environment.journalFolder = QString::fromLocal8Bit(argv[2]);
    environment.endProgram = [] {};
    q8::UpdaterCore core(std::move(environment), view);
    core.LoadSettings();
    core.SetRefreshTimerEnabled(false);
    core.ScanForDevice();
    if (!core.IsConnected()) return 3;
    core.cmdUpdateFirmware_Click();
    for (int tick = 0; tick < 40 && (core.State().PendingFirmwareUpdate ||
                                     core.State().PendingRestoreAfterUpdate);
         ++tick) {
        core.RefreshTimer_Timer();
    }
    for (int i = 0; i < core.Log().LineCount(); ++i) {
        std::printf("%s\n", qPrintable(core.Log().LineAt(i).description));
    }
    return 0;
}
