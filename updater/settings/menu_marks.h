// Check marks of menu items. The marks show the program's state (framing, baud rate, whether
// the log is shown), so only the program sets them: choosing a marked item does not toggle
// its mark by itself.
#pragma once

#include <cstdint>

class QAction;

namespace q8 {

struct MainWindowControls;

// Makes the item able to carry a mark, sets it, and puts it back whenever the item is chosen
// (before any handler of the item runs).
void MarkUnderProgramControl(QAction* item, bool checked);

void SetMenuChecked(QAction* item, bool checked);
bool MenuChecked(const QAction* item);

// Modbus carries a mark exactly when the protocol is 1, Standard exactly when it is 0.
void ShowFramingMarks(const MainWindowControls& controls, std::int32_t protocol);

// Only the baud-rate entry of the code carries a mark.
void ShowBaudRateMark(const MainWindowControls& controls, std::int32_t code);

}  // namespace q8
