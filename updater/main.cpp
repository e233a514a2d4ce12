// Q8FirmwareUpdater: finds a Q8 device on a serial port, shows it, changes its communication
// settings and updates its firmware.
#include <QApplication>

#include "window/main_window.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    q8::frmFirmwareUpdater window(q8::UpdaterEnvironment::ForThisProgram());
    window.Form_Load();  // runs before the window is first shown
    window.show();
    return QApplication::exec();
}
