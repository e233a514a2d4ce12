// The updater's view on a terminal: activity-log lines with time stamps on standard error,
// messages there too, prompts answered from --yes, asked on a terminal, or refused plainly when
// standard input is not one. Results are the commands' business and go to standard output.
#pragma once

#include "cli/interrupts.h"
#include "core/updater_view.h"

namespace q8 {
class ActivityLog;
}  // namespace q8

namespace q8::cli {

// What an update shows besides its log lines: a command that runs one watches through this.
class UpdateEvents {
  public:
    virtual ~UpdateEvents() = default;
    virtual void Logged(const QString& message) = 0;
    // A step begins; false stops the update before it (while nothing is erased).
    virtual bool StepBegins(UpdateStep step) = 0;
    virtual void TransferProgress(double fraction, double secondsLeft) = 0;
    // Called between the pieces of a long step (about every 200 ms during the transfer).
    virtual void Poll() = 0;
};

class TerminalView : public UpdaterView {
  public:
    struct Options {
        bool quiet = false;  // no log lines, only results and errors
        bool yes = false;    // answer every yes/no question with yes
    };
    explicit TerminalView(Options options) : options_(options) {}

    // The answer the next text prompt gets (a command's value given as an argument).
    void AnswerNextInput(const QString& answer) { inputAnswer_ = answer; }
    // The file the next file dialog chooses (a file given as an argument).
    void AnswerNextFile(const QString& path) { fileAnswer_ = path; }

    // The log whose repeated lines are written again with their count.
    void AttachLog(const ActivityLog* log) { log_ = log; }
    // An update's steps, progress and log go to events as well (null: no more).
    void Watch(UpdateEvents* events) { events_ = events; }

    void ShowText(ValueLabel, const QString&) override {}
    void ShowLastMessage(const QString& message) override;
    void ShowLogLine(int row, bool added) override;
    void ShowAddressList(const QStringList&) override {}
    void ShowAddressEntry(int) override {}
    void ShowAddressText(const QString&) override {}
    void ShowCheckMark(MenuMark, bool) override {}
    void EnableCommand(Command, bool) override {}
    void ShowBusy(bool) override {}
    void RepaintNow() override;
    void ProcessPendingMessages() override;
    void ShowMessage(const QString& caption, const QString& text, MessageIcon icon) override;
    bool AskYesNo(const QString& caption, const QString& text, bool noIsDefault) override;
    std::optional<QString> SaveFileName(const FileDialogRequest& request) override;
    std::optional<QString> OpenFileName(const FileDialogRequest& request) override;
    std::optional<QString> InputText(const QString& title, const QString& prompt,
                                     const QString& preset) override;
    bool BeginUpdateStep(UpdateStep step) override;
    void ShowTransferProgress(double fraction, double secondsLeft) override;

    // A line on standard error with the time stamp, whatever --quiet says (errors).
    static void Error(const QString& text);

  private:
    void Note(const QString& text) const;

    Options options_;
    const ActivityLog* log_ = nullptr;
    UpdateEvents* events_ = nullptr;
    std::optional<QString> inputAnswer_;
    std::optional<QString> fileAnswer_;
};

}  // namespace q8::cli
