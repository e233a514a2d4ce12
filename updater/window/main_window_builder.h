// Creates the main window's controls, status bar and menus with their captions, tool
// tips, colours and places.
#pragma once

#include "window/main_window_controls.h"
#include "window/twips.h"

class QAbstractItemModel;
class QMainWindow;

namespace q8 {

// Design size of the window's client area (status bar included), in twips.
inline constexpr int kClientWidthTwips = 11610;
inline constexpr int kClientHeightTwips = 9195;
inline constexpr int kStatusBarHeightTwips = 420;

// Every object is created with the window (or one of its children) as its parent. The
// activity list shows activityLog (four columns).
MainWindowControls BuildMainWindowControls(QMainWindow& window, const TwipScale& scale,
                                           QAbstractItemModel& activityLog);

}  // namespace q8
