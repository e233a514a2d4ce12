// Q8FirmwareUpdater: finds a Q8 device on a serial port, shows it, changes its communication
// settings and updates its firmware.
#include <QApplication>
#include <QCommandLineParser>

#include "core/program_identity.h"
#include "window/main_window.h"

namespace {

// Once the application exists: --help and --version print and end before any window opens (the
// manual page is written from --help); any other argument is left to Qt and the window, as it
// always was.
void AnswerHelpOrVersion() {
    const q8::ProgramIdentity identity = q8::ThisProgram();
    QApplication::setApplicationVersion(
        QString::number(identity.major) + QLatin1Char('.') +
        QStringLiteral("%1").arg(identity.minor, 2, 10, QLatin1Char('0')));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Finds a Q8 inclination sensor on a serial port, shows its identity and live angles, "
        "changes its communication settings (baud rate, parity, protocol, address) and updates "
        "its firmware without losing its configuration and calibration, in a window. The "
        "standard Qt options (-platform, -style, ...) apply; q8ctl does the same on a terminal."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.parse(QApplication::arguments());
    if (parser.isSet(help)) parser.showHelp(0);
    if (parser.isSet(version)) parser.showVersion();
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    AnswerHelpOrVersion();
    q8::frmFirmwareUpdater window(q8::UpdaterEnvironment::ForThisProgram());
    window.Form_Load();  // runs before the window is first shown
    window.show();
    return QApplication::exec();
}
