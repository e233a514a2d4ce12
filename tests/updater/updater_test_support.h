// Shared by the window tests: an operator whose answers the test sets, and a window built on
// temporary settings with no device library.
#pragma once

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

#include "core/persisted_settings.h"
#include "core/settings_store.h"
#include "core_test_support.h"
#include "window/main_window.h"
#include "window/operator_prompts.h"

namespace q8::test {

class ScriptedPrompts : public OperatorPrompts {
  public:
    struct Message {
        QString caption;
        QString text;
        MessageIcon icon;
    };
    struct Question {
        QString caption;
        QString text;
        bool noIsDefault;
    };

    // Answers.
    std::optional<QString> saveAnswer;  // nullopt: the operator cancels
    bool yesAnswer = false;
    std::optional<QString> clipboardFailure;  // set: the clipboard refuses the text
    std::optional<QString> inputAnswer;       // nullopt: the operator cancels
    std::optional<QString> openAnswer;        // nullopt: the operator cancels

    // What was asked.
    std::vector<FileDialogRequest> saveRequests;
    std::vector<FileDialogRequest> openRequests;
    std::vector<Question> questions;
    std::vector<Message> messages;

    std::optional<QString> SaveFileName(QWidget*, const FileDialogRequest& request) override {
        saveRequests.push_back(request);
        return saveAnswer;
    }
    std::optional<QString> OpenFileName(QWidget*, const FileDialogRequest& request) override {
        openRequests.push_back(request);
        return openAnswer;
    }
    bool AskYesNo(QWidget*, const QString& caption, const QString& text,
                  bool noIsDefault) override {
        questions.push_back({caption, text, noIsDefault});
        return yesAnswer;
    }
    void ShowMessage(QWidget*, const QString& caption, const QString& text,
                     MessageIcon icon) override {
        messages.push_back({caption, text, icon});
    }
    std::optional<QString> InputText(QWidget*, const QString&, const QString&,
                                     const QString&) override {
        return inputAnswer;
    }
    std::optional<QString> PutOnClipboard(const QString& text) override {
        if (clipboardFailure) return clipboardFailure;
        return real_.PutOnClipboard(text);
    }

  private:
    QtOperatorPrompts real_;
};

// A window whose settings live in a temporary folder and whose device libraries do not exist.
struct WindowFixture {
    // Members are destroyed in reverse order: the window goes first, while the prompts, the
    // counter and the folder it was given still exist. Keep window declared last.
    QTemporaryDir folder;
    ScriptedPrompts prompts;
    int endCalls = 0;
    std::unique_ptr<frmFirmwareUpdater> window;

    QString SettingsFile() const {
        return folder.filePath(QStringLiteral("Q8FirmwareUpdater.ini"));
    }

    UpdaterEnvironment Environment() {
        UpdaterEnvironment environment;
        environment.settingsFile = SettingsFile();
        environment.programFolder = folder.path();
        environment.libraries.folders << folder.filePath(QStringLiteral("no-libraries"));
        environment.libraries.userFile = QStringLiteral("libQ8User-absent.so");
        environment.libraries.factoryFile = QStringLiteral("libQ8Factory-absent.so");
        // Captures the fixture's address, so the fixture must stay in place for as long as the
        // callback can run.
        environment.endProgram = [this] { ++endCalls; };
        return environment;
    }

    // With this build's device libraries (Q8_BIN_DIR) and a journal folder of the fixture's own.
    UpdaterEnvironment RealLibrariesEnvironment() {
        UpdaterEnvironment environment = Environment();
        environment.libraries = LibraryLocations{};
        environment.libraries.folders << qEnvironmentVariable("Q8_BIN_DIR");
        environment.journalFolder = folder.filePath(QStringLiteral("backups"));
        return environment;
    }

    // The settings file as the program would write these settings.
    void Store(const StoredSettings& stored) const {
        SettingsStore store(SettingsFile());
        q8::WriteSettings(stored, store);
        QVERIFY(!store.Save());
    }

    frmFirmwareUpdater& Create() { return Create(Environment()); }
    // On a second call the new window is built before the old one is destroyed, so both exist
    // briefly; references returned earlier then dangle.
    frmFirmwareUpdater& Create(UpdaterEnvironment environment) {
        window = std::make_unique<frmFirmwareUpdater>(std::move(environment), &prompts);
        return *window;
    }

    // Replaces any earlier content. The file is closed on return, so a window created afterwards
    // finds the text complete.
    void WriteSettings(const QByteArray& content) const {
        QFile file(SettingsFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
};

}  // namespace q8::test
