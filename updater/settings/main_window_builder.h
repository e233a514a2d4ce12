// Creates the main window's controls, status bar, timer and menus with their captions, tool
// tips, colours and places.
#pragma once

#include "settings/main_window_controls.h"
#include "settings/twips.h"

class QMainWindow;

namespace q8 {

// Design size of the window's client area (status bar included), in twips.
inline constexpr int kClientWidthTwips = 11610;
inline constexpr int kClientHeightTwips = 9195;
inline constexpr int kStatusBarHeightTwips = 420;

// Every object is created with the window (or one of its children) as its parent.
MainWindowControls BuildMainWindowControls(QMainWindow& window, const TwipScale& scale);

}  // namespace q8
