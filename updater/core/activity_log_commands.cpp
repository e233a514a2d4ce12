/*
 * Hands the log's text to the clipboard or to a file, with OperatorPrompts supplying the dialogs
 * and the clipboard. Saving asks for a name, confirms a replacement, encodes and writes; logPath
 * and the success line follow only once the write has succeeded. Nothing is kept here between
 * calls.
 */
#include "core/activity_log_commands.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/activity_log.h"
#include "core/busy_cursor.h"
#include "core/folder_of_path.h"
#include "core/operator_prompts.h"
#include "core/system_text_encoding.h"

namespace q8 {

namespace {

bool WriteWholeFile(const QString& fileName, const QByteArray& content) {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    // write() may take fewer bytes than asked or return -1, and buffered bytes may fail only at
    // flush(), so both count. Empty content gives 0 == 0 and is a success.
    const bool written = file.write(content) == content.size() && file.flush();
    file.close();
    // close() can fail as well, and can also reset an earlier error, so its outcome is combined
    // with written.
    return written && file.error() == QFileDevice::NoError;
}

}  // namespace

void CopyActivityLog(ActivityLog& log, OperatorPrompts& prompts) {
    std::optional<QString> failure;
    {
        // The inner block ends the life of busy before a failure is logged.
        const BusyCursor busy;
        failure = prompts.PutOnClipboard(log.SelectedLinesText());
    }
    if (failure)
        log.LogActivity(QStringLiteral("Error trying to copy status items.\r\n") + *failure);
}

void SaveActivityLog(ActivityLog& log, OperatorPrompts& prompts, QWidget* parent,
                     const QString& caption, QString& logPath) {
    // The file dialog may change the current directory; it is put back afterwards.
    const QString rememberedDirectory = QDir::currentPath();

    const FileDialogRequest request{
        QStringLiteral("Save Q8 activity log to file"), QStringLiteral("Activity.log"), logPath,
        QStringLiteral("All Files (*.*)|*.*|Text Files (*.log)|*.log|Q8 Log Files (*.log)|*.log"),
        3};
    const std::optional<QString> fileName = prompts.SaveFileName(parent, request);
    if (!fileName) {
        log.LogActivity(QStringLiteral("Activity log not saved to file."));
        return;
    }
    // An empty name ends the command silently, whereas no name at all is logged above.
    if (fileName->isEmpty()) return;
    // The question comes up only for an existing file; answering no leaves the file and logPath
    // untouched.
    if (QFileInfo::exists(*fileName) &&
        !prompts.AskYesNo(parent, caption, QStringLiteral("Overwrite existing file?"), true)) {
        return;
    }
    if (!WriteWholeFile(*fileName, EncodeText(log.FileText(), SystemCodeset()))) {
        log.LogActivity(QStringLiteral("Activity log not saved to file."));
        return;
    }
    logPath = FolderOfPath(*fileName);
    // A network path cannot be the current directory.
    if (!rememberedDirectory.contains(QStringLiteral("\\\\"))) {
        QDir::setCurrent(rememberedDirectory);
    }
    log.LogActivity(QStringLiteral("Saved activity log to file: ") + *fileName);
}

}  // namespace q8
