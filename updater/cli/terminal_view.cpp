/*
 * Turns the view calls of an update into time-stamped lines on standard error, and answers its
 * prompts from prepared answers, from --yes or from standard input. A log message goes first to
 * the attached event watcher, if there is one, and then to the terminal unless quiet is set;
 * errors and questions that wait for an answer are written even then. Prompts look for a Ctrl+C
 * before and after the read, so that a read cut short is not taken for an answer. A prepared
 * answer serves one prompt and is then gone.
 */
#include "cli/terminal_view.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <cstdio>
#include <iostream>
#include <string>
#include <utility>

#include "core/activity_log.h"

namespace q8::cli {

namespace {

void WriteStampedLine(const QString& text) {
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // The size is taken after the conversion: in the locale's encoding a character may need more
    // than one byte.
    const QByteArray line = (stamp + QLatin1Char(' ') + text + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    std::fflush(stderr);
}

QString OneLine(QString text) {
    // The pair goes first: replacing only the newline would leave the carriage return in the text,
    // and the terminal would jump back to the line start. "a\r\nb" becomes "a b".
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

bool StandardInputIsTerminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

std::optional<QString> ReadAnswer() {
    std::string answer;
    // nullopt means that nothing could be read; an empty line is an answer and comes back as an
    // empty string. A last line without a newline still counts.
    if (!std::getline(std::cin, answer)) return std::nullopt;
    return QString::fromLocal8Bit(answer.c_str()).trimmed();
}

}  // namespace

void TerminalView::Error(const QString& text) {
    WriteStampedLine(OneLine(text));
}

void TerminalView::Note(const QString& text) const {
    if (!options_.quiet) WriteStampedLine(OneLine(text));
}

void TerminalView::ShowLastMessage(const QString& message) {
    // The watcher gets the message under --quiet too, and with its line breaks.
    if (events_ != nullptr) events_->Logged(message);
    Note(message);
}

void TerminalView::ShowLogLine(int row, bool added) {
    // The window folds a repeated message into its line; a terminal is a stream, so the
    // repetition is written again with its count: a retry loop must not look like a hang.
    if (added || log_ == nullptr || row < 0 || row >= log_->LineCount()) return;
    // The checks above leave only a row within the log. The repetition goes to the terminal alone,
    // not to the watcher.
    const ActivityLog::Line& line = log_->LineAt(row);
    Note(line.description + QStringLiteral(" (repeated %1)").arg(line.repeated));
}

void TerminalView::RepaintNow() {
    if (events_ != nullptr) events_->Poll();
}

bool TerminalView::BeginUpdateStep(UpdateStep step) {
    // A watcher decides alone, so it can let a step begin in spite of a Ctrl+C; without one, a
    // Ctrl+C stops the update before whichever step comes next.
    return events_ != nullptr ? events_->StepBegins(step) : !Interrupted();
}

void TerminalView::ShowTransferProgress(double fraction, double secondsLeft) {
    if (events_ != nullptr) events_->TransferProgress(fraction, secondsLeft);
}

void TerminalView::ProcessPendingMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TerminalView::ShowMessage(const QString& caption, const QString& text, MessageIcon) {
    Error(caption + QStringLiteral(": ") + text);
}

bool TerminalView::AskYesNo(const QString& caption, const QString& text, bool noIsDefault) {
    const QString question = caption + QStringLiteral(": ") + OneLine(text);
    // Comes before the terminal check, so --yes also works with redirected input, and it overrides
    // a default of no.
    if (options_.yes) {
        Note(question + QStringLiteral(" yes (--yes)"));
        return true;
    }
    if (!StandardInputIsTerminal()) {
        Error(question + QStringLiteral(" no: standard input is not a terminal; "
                                        "run with --yes to answer yes"));
        return false;
    }
    // Ctrl+C at a prompt means no, and the command then ends as interrupted; the read it cut
    // short (EINTR) is no empty answer.
    if (Interrupted()) {
        Error(question + QStringLiteral(" no (interrupted)"));
        return false;
    }
    Error(question + (noIsDefault ? QStringLiteral(" [y/N]") : QStringLiteral(" [Y/n]")));
    const auto answer = ReadAnswer();
    // Looked at before the answer: even a typed "y" counts for nothing once Ctrl+C was pressed.
    if (Interrupted()) {
        Error(QStringLiteral("Interrupted: taken as no."));
        return false;
    }
    if (!answer) return false;  // end of input: nobody said yes
    if (answer->isEmpty()) return !noIsDefault;
    // Only the first letter counts: "Yes" is yes, while "ok" is no even where the default is yes.
    return answer->startsWith(QLatin1Char('y'), Qt::CaseInsensitive);
}

std::optional<QString> TerminalView::SaveFileName(const FileDialogRequest& request) {
    Error(request.title + QStringLiteral(": no file chosen (q8ctl asks for no file names; "
                                         "give them as options)"));
    return std::nullopt;
}

std::optional<QString> TerminalView::OpenFileName(const FileDialogRequest& request) {
    // The exchange empties the prepared answer, so a second dialog is refused like any other.
    if (fileAnswer_) return std::exchange(fileAnswer_, std::nullopt);
    return SaveFileName(request);
}

std::optional<QString> TerminalView::InputText(const QString& title, const QString& prompt,
                                               const QString& preset) {
    // Tests whether an answer was prepared, not whether it has text: an empty one is returned as
    // it is, without falling back to preset.
    if (inputAnswer_) {
        Note(title + QStringLiteral(": ") + OneLine(prompt) + QLatin1Char(' ') + *inputAnswer_);
        return std::exchange(inputAnswer_, std::nullopt);
    }
    if (!StandardInputIsTerminal()) {
        Error(title + QStringLiteral(": ") + OneLine(prompt) +
              QStringLiteral(" cancelled: standard input is not a terminal"));
        return std::nullopt;
    }
    Error(title + QStringLiteral(": ") + OneLine(prompt) + QStringLiteral(" [") + preset +
          QStringLiteral("]"));
    if (Interrupted()) return std::nullopt;
    auto answer = ReadAnswer();
    if (Interrupted()) return std::nullopt;  // cancelled, not an empty answer
    // Enter alone accepts the preset shown in brackets; the end of input stays nullopt and so
    // cancels.
    if (answer && answer->isEmpty()) return preset;
    return answer;
}

}  // namespace q8::cli
