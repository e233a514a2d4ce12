// Everything through which the window asks the operator something or hands text to another
// program: file dialogs, message boxes, the text prompt and the clipboard. The program uses
// the Qt implementation; tests answer through their own.
#pragma once

#include <QString>
#include <optional>

#include "core/updater_view.h"

class QWidget;

namespace q8 {

class OperatorPrompts {
  public:
    virtual ~OperatorPrompts() = default;

    // The chosen file name; nullopt when the operator cancelled.
    virtual std::optional<QString> SaveFileName(QWidget* parent,
                                                const FileDialogRequest& request) = 0;
    virtual std::optional<QString> OpenFileName(QWidget* parent,
                                                const FileDialogRequest& request) = 0;

    // Yes and No buttons with a question icon; true for Yes.
    virtual bool AskYesNo(QWidget* parent, const QString& caption, const QString& text,
                          bool noIsDefault) = 0;

    // A message with an OK button only. Line breaks in the text may be CR LF.
    virtual void ShowMessage(QWidget* parent, const QString& caption, const QString& text,
                             MessageIcon icon) = 0;

    // The answer typed; nullopt when cancelled.
    virtual std::optional<QString> InputText(QWidget* parent, const QString& title,
                                             const QString& prompt, const QString& preset) = 0;

    // Replaces the clipboard's content with plain text; the reason when that failed.
    virtual std::optional<QString> PutOnClipboard(const QString& text) = 0;
};

// Real dialogs, message boxes and the system clipboard.
class QtOperatorPrompts final : public OperatorPrompts {
  public:
    std::optional<QString> SaveFileName(QWidget* parent, const FileDialogRequest& request) override;
    std::optional<QString> OpenFileName(QWidget* parent, const FileDialogRequest& request) override;
    bool AskYesNo(QWidget* parent, const QString& caption, const QString& text,
                  bool noIsDefault) override;
    void ShowMessage(QWidget* parent, const QString& caption, const QString& text,
                     MessageIcon icon) override;
    std::optional<QString> InputText(QWidget* parent, const QString& title, const QString& prompt,
                                     const QString& preset) override;
    std::optional<QString> PutOnClipboard(const QString& text) override;
};

// "All Files (*.*)|*.*|Logs|*.log" -> {"All Files (*.*)", "Logs (*.log)"}
QStringList QtNameFilters(const QString& filter);

}  // namespace q8
