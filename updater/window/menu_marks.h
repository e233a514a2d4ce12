// Check marks of menu items. The marks show the program's state (framing, baud rate, whether
// the log is shown), so only the program sets them: choosing a marked item does not toggle
// its mark by itself.
#pragma once

class QAction;

namespace q8 {

// Makes the item able to carry a mark, sets it, and puts it back whenever the item is chosen
// (before any handler of the item runs).
void MarkUnderProgramControl(QAction* item, bool checked);

void SetMenuChecked(QAction* item, bool checked);
bool MenuChecked(const QAction* item);

}  // namespace q8
