// Q8FirmwareUpdater: finds a Q8 device on a serial port, shows it, changes its communication
// settings and updates its firmware.
#include <QApplication>
#include <cstring>
#include <iostream>

#include "core/version_report.h"
#include "window/main_window.h"

namespace {

bool AskedForVersion(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) return true;
    }
    return false;
}

// Answered without a window, so without a display too.
int PrintVersion(int argc, char* argv[]) {
    const QCoreApplication app(argc, argv);
    for (const QString& line : q8::ThisProgramVersionLines(QStringLiteral("Q8FirmwareUpdater"))) {
        std::cout << line.toStdString() << '\n';
    }
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (AskedForVersion(argc, argv)) return PrintVersion(argc, argv);
    QApplication app(argc, argv);
    q8::frmFirmwareUpdater window(q8::UpdaterEnvironment::ForThisProgram());
    window.Form_Load();  // runs before the window is first shown
    window.show();
    return QApplication::exec();
}
