// A program that links only the updater's core: it runs the start-up and one connection step
// with no settings file and no device libraries, shown through a view that prints each label,
// so that every part of the core is pulled into the link.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

#include "core/quiet_view.h"
#include "core/updater_core.h"

namespace {

class PrintingView final : public q8::QuietView {
  public:
    void ShowText(q8::ValueLabel label, const QString& text) override {
        std::printf("label %d: %s\n", static_cast<int>(label), qPrintable(text));
    }
    void ShowLastMessage(const QString& message) override {
        std::printf("log: %s\n", qPrintable(message));
    }
    void ShowMessage(const QString&, const QString& text, q8::MessageIcon) override {
        std::printf("message: %s\n", qPrintable(text));
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    q8::UpdaterEnvironment environment;
    environment.settingsFile = folder.filePath(QStringLiteral("probe.ini"));
    environment.programFolder = folder.path();
    environment.libraries.folders << folder.path();
    environment.libraries.userFile = QStringLiteral("libQ8User-absent.so");
    environment.endProgram = [] {};
    PrintingView view;
    q8::UpdaterCore core(environment, view);
    core.Form_Load();
    core.Form_Unload();
    return core.IsConnected() ? 1 : 0;
}
