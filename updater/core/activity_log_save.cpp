// The activity log's commands that need no window: clearing it and saving it to a text file.
#include <QDir>
#include <QFileInfo>

#include "core/durable_file.h"
#include "core/folder_of_path.h"
#include "core/system_text_encoding.h"
#include "core/updater_core.h"

namespace q8 {

void UpdaterCore::mnuFileClearActivityLog_Click() {
    log_.Clear();
}

void UpdaterCore::mnuFileSaveActivityLog_Click() {
    // The file dialog may change the current directory; it is put back afterwards.
    const QString rememberedDirectory = QDir::currentPath();

    const FileDialogRequest request{
        QStringLiteral("Save Q8 activity log to file"), QStringLiteral("Activity.log"),
        state_.LogPath,
        QStringLiteral("All Files (*.*)|*.*|Text Files (*.log)|*.log|Q8 Log Files (*.log)|*.log"),
        3};
    const std::optional<QString> fileName = view_.SaveFileName(request);
    if (!fileName) {
        LogActivity(QStringLiteral("Activity log not saved to file."));
        return;
    }
    if (fileName->isEmpty()) return;
    if (QFileInfo::exists(*fileName) &&
        !view_.AskYesNo(identity_.fileDescription, QStringLiteral("Overwrite existing file?"),
                        true)) {
        return;
    }
    // Through a temporary file: a full disk leaves the old file as it was, not half written.
    const QString error = ReplaceFileAtomically(
        *fileName, EncodeText(log_.FileText(), SystemCodeset()), FileKind::ActivityLog, files_);
    if (!error.isEmpty()) {
        LogActivity(QStringLiteral("Cannot save the activity log to %1 (%2); any file of that "
                                   "name is left as it was, and the log is still here to save "
                                   "elsewhere.")
                        .arg(*fileName, error));
        LogActivity(QStringLiteral("Activity log not saved to file."));
        return;
    }
    state_.LogPath = FolderOfPath(*fileName);
    // A network path cannot be the current directory.
    if (!rememberedDirectory.contains(QStringLiteral("\\\\"))) {
        QDir::setCurrent(rememberedDirectory);
    }
    LogActivity(QStringLiteral("Saved activity log to file: ") + *fileName);
}

}  // namespace q8
