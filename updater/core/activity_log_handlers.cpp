// The main window's commands on the activity log.
#include <QMenu>
#include <QTreeWidget>

#include "core/activity_log_commands.h"
#include "settings/main_window.h"
#include "settings/menu_marks.h"

namespace q8 {

namespace {

// Window heights (outer, in twips) with the activity list shown and hidden.
constexpr int kHeightWithLogTwips = 10080;
// A twip is 1/1440 inch, so 10080 is 7 inches and 2940 a little over 2; at 96 dpi that makes 672
// and 196 pixels.
constexpr int kHeightWithoutLogTwips = 2940;

}  // namespace

void frmFirmwareUpdater::mnuFileClearActivityLog_Click() {
    log_.Clear();
}

void frmFirmwareUpdater::mnuListViewPopupClear_Click() {
    log_.Clear();
}

void frmFirmwareUpdater::mnuListViewPopupSelectAll_Click() {
    log_.SelectAll();
}

void frmFirmwareUpdater::mnuListViewCopy_Click() {
    CopyActivityLog(log_, prompts_);
}

// LogPath goes in by reference: it is the folder offered now and receives the chosen folder after
// a successful save.
void frmFirmwareUpdater::mnuFileSaveActivityLog_Click() {
    SaveActivityLog(log_, prompts_, this, identity_.fileDescription, state_.LogPath);
}

// The menu mark holds the state: its opposite becomes the new value, and mark and height are both
// set from that one value so that they agree.
void frmFirmwareUpdater::mnuViewActivityLog_Click() {
    const bool shown = !MenuChecked(ui_.mnuViewActivityLog);
    SetMenuChecked(ui_.mnuViewActivityLog, shown);
    SetOuterHeight(scale_.Y(shown ? kHeightWithLogTwips : kHeightWithoutLogTwips));
}

// The selection is counted each time the menu opens. popup() needs screen coordinates, hence the
// mapping from the list's viewport.
void frmFirmwareUpdater::lvStatus_ContextMenu(const QPoint& pos) {
    ui_.mnuListViewPopupClear->setEnabled(log_.SelectedCount() > 0);
    ui_.mnuListViewPopup->popup(ui_.lvStatus->viewport()->mapToGlobal(pos));
}

}  // namespace q8
