/*
 * Puts the program's questions and messages before the operator in modal Qt dialogs, and hands
 * text to the clipboard. Both file dialogs go through RunFileDialog, which turns the request's
 * filter string into Qt's form with QtNameFilters; both message boxes pass their text through
 * PlainLineBreaks. No state is kept between calls: a dialog lives only as long as the call that
 * opens it.
 */
#include "window/operator_prompts.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QStringList>

namespace q8 {

namespace {

QString PlainLineBreaks(QString text) {
    return text.replace(QStringLiteral("\r\n"), "\n");
}

std::optional<QString> RunFileDialog(QWidget* parent, const FileDialogRequest& request,
                                     QFileDialog::AcceptMode mode) {
    QFileDialog dialog(parent, request.title, request.folder);
    dialog.setAcceptMode(mode);
    // Saving accepts a name that does not exist yet; opening accepts only an existing file.
    dialog.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile
                                                       : QFileDialog::ExistingFile);
    // The caller asks its own overwrite question.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const QStringList filters = QtNameFilters(request.filter);
    dialog.setNameFilters(filters);
    // selectedFilter counts from 1, so 2 picks filters.at(1). Zero, or a number past the end of
    // the list, leaves the dialog's own initial filter in place.
    if (request.selectedFilter >= 1 && request.selectedFilter <= filters.size()) {
        dialog.selectNameFilter(filters.at(request.selectedFilter - 1));
    }
    dialog.selectFile(request.fileName);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.selectedFiles().value(0);
}

}  // namespace

// Takes the parts two at a time, description then pattern. A last description without a pattern is
// dropped: "Logs|*.log|Rest" splits into three parts, i = 0 gives "Logs (*.log)", and i = 2 ends
// the loop because 3 < 3 is false.
QStringList QtNameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList result;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts.at(i);
        const QString& pattern = parts.at(i + 1);
        // Descriptions that already name their pattern are shown as they are.
        if (description.contains(QLatin1Char('(') + pattern + QLatin1Char(')'))) {
            result << description;
        } else {
            result << description + QStringLiteral(" (") + pattern + QLatin1Char(')');
        }
    }
    return result;
}

std::optional<QString> QtOperatorPrompts::SaveFileName(QWidget* parent,
                                                       const FileDialogRequest& request) {
    return RunFileDialog(parent, request, QFileDialog::AcceptSave);
}

std::optional<QString> QtOperatorPrompts::OpenFileName(QWidget* parent,
                                                       const FileDialogRequest& request) {
    return RunFileDialog(parent, request, QFileDialog::AcceptOpen);
}

bool QtOperatorPrompts::AskYesNo(QWidget* parent, const QString& caption, const QString& text,
                                 bool noIsDefault) {
    QMessageBox box(QMessageBox::Question, caption, PlainLineBreaks(text),
                    QMessageBox::Yes | QMessageBox::No, parent);
    // Without this Qt guesses the format, and text that looks like markup would be rendered
    // instead of shown literally.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(noIsDefault ? QMessageBox::No : QMessageBox::Yes);
    // Any result other than Yes counts as No.
    return box.exec() == QMessageBox::Yes;
}

void QtOperatorPrompts::ShowMessage(QWidget* parent, const QString& caption, const QString& text,
                                    MessageIcon icon) {
    QMessageBox::Icon qtIcon = QMessageBox::NoIcon;
    switch (icon) {
        case MessageIcon::None:
            qtIcon = QMessageBox::NoIcon;
            break;
        case MessageIcon::Information:
            qtIcon = QMessageBox::Information;
            break;
        case MessageIcon::Exclamation:
            qtIcon = QMessageBox::Warning;
            break;
        case MessageIcon::Question:
            qtIcon = QMessageBox::Question;
            break;
    }
    QMessageBox box(qtIcon, caption, PlainLineBreaks(text), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

std::optional<QString> QtOperatorPrompts::InputText(QWidget* parent, const QString& title,
                                                    const QString& prompt, const QString& preset) {
    bool ok = false;
    QString answer = QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, preset, &ok);
    // The flag, not the text, tells Cancel from OK: an empty answer confirmed with OK is returned
    // as an empty string, not as nullopt.
    if (!ok) return std::nullopt;
    return answer;
}

// Here nullopt means success and a string is the reason for failure, the reverse of the methods
// above, where nullopt means cancelled.
std::optional<QString> QtOperatorPrompts::PutOnClipboard(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) return QStringLiteral("The clipboard is not available.");
    clipboard->clear();
    clipboard->setText(text);
    // The platform gives no result; reading the text back shows whether it took it.
    if (clipboard->text() != text) return QStringLiteral("The clipboard did not accept the text.");
    return std::nullopt;
}

}  // namespace q8
