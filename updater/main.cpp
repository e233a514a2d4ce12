// Q8FirmwareUpdater: finds a Q8 device on a serial port, shows it, changes its communication
// settings and updates its firmware.
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstring>
#include <iostream>

#include "update/version_report.h"
#include "window/main_window.h"

namespace {

bool Asked(int argc, char* argv[], const char* option) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], option) == 0) return true;
    }
    return false;
}

// --version and --help are answered without a window, so without a display too (the manual
// page is written from --help). Any other argument is left to Qt and the window, as it always
// was.
int PrintVersion(int argc, char* argv[]) {
    const QCoreApplication app(argc, argv);
    for (const QString& line : q8::ThisProgramVersionLines(QStringLiteral("Q8FirmwareUpdater"))) {
        std::cout << line.toStdString() << '\n';
    }
    return 0;
}

int PrintHelp(int argc, char* argv[]) {
    const QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Finds a Q8 inclination sensor on a serial port, shows its identity and live angles, "
        "changes its communication settings (baud rate, parity, protocol, address) and updates "
        "its firmware without losing its configuration and calibration, in a window. The "
        "standard Qt options (-platform, -style, ...) apply; q8ctl does the same on a terminal."));
    parser.addHelpOption();
    parser.addOption(QCommandLineOption(QStringLiteral("version"),
                                        QStringLiteral("Displays version information.")));
    parser.showHelp(0);  // ends the program
}

}  // namespace

int main(int argc, char* argv[]) {
    if (Asked(argc, argv, "--version")) return PrintVersion(argc, argv);
    if (Asked(argc, argv, "--help") || Asked(argc, argv, "-h")) return PrintHelp(argc, argv);
    QApplication app(argc, argv);
    q8::frmFirmwareUpdater window(q8::UpdaterEnvironment::ForThisProgram());
    window.Form_Load();  // runs before the window is first shown
    window.show();
    return QApplication::exec();
}
