// Runs the main window and closes it in one of three situations, to show that the program
// ends at once: "main" (from the main event loop), "nested" (while an operation is processing
// messages) and "dialog" (while a modal dialog is open). Prints what ran after the close.
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>

#include "window/main_window.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QStringLiteral("main");
    q8::frmFirmwareUpdater window(q8::UpdaterEnvironment::ForThisProgram());
    window.Form_Load();
    window.Core().SetComport(9);  // shows in the settings written at the end
    window.show();

    auto closeSoon = [&window] {
        QTimer::singleShot(100, &window, [&window] { window.Controls().mnuFileExit->trigger(); });
    };
    if (mode == QLatin1String("main")) {
        closeSoon();
    } else if (mode == QLatin1String("nested")) {
        QTimer::singleShot(0, &window, [&] {
            closeSoon();
            QElapsedTimer running;
            running.start();
            while (running.elapsed() < 3000) window.Core().ProcessPendingMessages();
            std::puts("operation resumed");
            std::fflush(stdout);
            std::exit(3);
        });
    } else if (mode == QLatin1String("dialog")) {
        QTimer::singleShot(0, &window, [&] {
            closeSoon();
            QMessageBox box(QMessageBox::Information, "probe", "waiting", QMessageBox::Ok, &window);
            box.exec();
            std::puts("dialog returned");
            std::fflush(stdout);
        });
    }
    const int result = QApplication::exec();
    std::puts("main loop returned");
    std::fflush(stdout);
    return result;
}
