#include "core/activity_log_save.h"

#include <QDir>
#include <QFileInfo>

#include "core/durable_file.h"
#include "core/folder_of_path.h"
#include "core/system_text_encoding.h"

namespace q8 {

std::optional<QString> SaveActivityLog(ActivityLog& log, UpdaterView& view, FileCalls& files,
                                       const QString& caption, const QString& offeredFolder) {
    // The file dialog may change the current directory; it is put back afterwards.
    const QString rememberedDirectory = QDir::currentPath();

    const FileDialogRequest request{
        QStringLiteral("Save Q8 activity log to file"), QStringLiteral("Activity.log"),
        offeredFolder,
        QStringLiteral("All Files (*.*)|*.*|Text Files (*.log)|*.log|Q8 Log Files (*.log)|*.log"),
        3};
    const std::optional<QString> fileName = view.SaveFileName(request);
    if (!fileName) {
        log.LogActivity(QStringLiteral("Activity log not saved to file."));
        return std::nullopt;
    }
    if (fileName->isEmpty()) return std::nullopt;
    if (QFileInfo::exists(*fileName) &&
        !view.AskYesNo(caption, QStringLiteral("Overwrite existing file?"), true)) {
        return std::nullopt;
    }
    // Through a temporary file: a full disk leaves the old file as it was, not half written.
    const QString error = ReplaceFileAtomically(
        *fileName, EncodeText(log.FileText(), SystemCodeset()), FileKind::ActivityLog, files);
    if (!error.isEmpty()) {
        log.LogActivity(QStringLiteral("Cannot save the activity log to %1 (%2); any file of "
                                       "that name is left as it was, and the log is still here "
                                       "to save elsewhere.")
                            .arg(*fileName, error));
        log.LogActivity(QStringLiteral("Activity log not saved to file."));
        return std::nullopt;
    }
    // A network path cannot be the current directory.
    if (!rememberedDirectory.contains(QStringLiteral("\\\\"))) {
        QDir::setCurrent(rememberedDirectory);
    }
    log.LogActivity(QStringLiteral("Saved activity log to file: ") + *fileName);
    return FolderOfPath(*fileName);
}

}  // namespace q8
