// Runs the program's main window against a silent line (no device answers, so every connection
// step walks through all its combinations) and closes the window from inside a scan: prints
// whether a scan was running at the close and anything that ran after it.
#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "sim/simulator.h"
#include "window/main_window.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    q8sim::SimulatorOptions options;  // COM1 in $Q8_PORT_DIR
    q8sim::Simulator line(options, {});

    q8::frmFirmwareUpdater window(q8::UpdaterEnvironment::ForThisProgram());
    window.Form_Load();
    window.Core().SetComport(1);
    window.show();

    // The first ticks start a full connection step; close the window in the middle of it.
    QTimer::singleShot(2500, &window, [&window] {
        std::puts(window.Core().State().ScanInProgress ? "closing inside a scan"
                                                       : "closing outside a scan");
        std::fflush(stdout);
        window.Controls().mnuFileExit->trigger();
        std::puts("close returned");
        std::fflush(stdout);
    });
    const int result = QApplication::exec();
    std::puts("main loop returned");
    std::fflush(stdout);
    return result;
}
