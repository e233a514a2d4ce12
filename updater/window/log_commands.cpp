// The window's commands on the activity list: showing or hiding it, its pop-up menu, selecting
// and copying lines.
#include <QItemSelectionModel>
#include <QMenu>
#include <QTreeView>
#include <algorithm>

#include "window/busy_cursor.h"
#include "window/main_window.h"
#include "window/menu_marks.h"

namespace q8 {

namespace {

// Window heights (outer, in twips) with the activity list shown and hidden.
constexpr int kHeightWithLogTwips = 10080;
constexpr int kHeightWithoutLogTwips = 2940;

}  // namespace

std::vector<int> frmFirmwareUpdater::SelectedLogRows() const {
    std::vector<int> rows;
    if (const QItemSelectionModel* selection = ui_.lvStatus->selectionModel()) {
        for (const QModelIndex& index : selection->selectedRows()) rows.push_back(index.row());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

void frmFirmwareUpdater::mnuListViewPopupSelectAll_Click() {
    ui_.lvStatus->selectAll();
}

void frmFirmwareUpdater::mnuListViewCopy_Click() {
    std::optional<QString> failure;
    {
        const BusyCursor busy;
        failure = prompts_.PutOnClipboard(core_.Log().CopyText(SelectedLogRows()));
    }
    if (failure) {
        core_.LogActivity(QStringLiteral("Error trying to copy status items.\r\n") + *failure);
    }
}

void frmFirmwareUpdater::mnuViewActivityLog_Click() {
    const bool shown = !MenuChecked(ui_.mnuViewActivityLog);
    SetMenuChecked(ui_.mnuViewActivityLog, shown);
    SetOuterHeight(scale_.Y(shown ? kHeightWithLogTwips : kHeightWithoutLogTwips));
}

void frmFirmwareUpdater::lvStatus_ContextMenu(const QPoint& pos) {
    ui_.mnuListViewPopupClear->setEnabled(!SelectedLogRows().empty());
    ui_.mnuListViewPopup->popup(ui_.lvStatus->viewport()->mapToGlobal(pos));
}

}  // namespace q8
