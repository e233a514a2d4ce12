// Where the activity list goes when the window changes size: it keeps its left and top
// position, and its left position doubles as the margin on the right and above the status bar.
#pragma once

#include <QRect>
#include <optional>

namespace q8 {

// nullopt when the window is too small for a list (the list then keeps its size).
std::optional<QRect> ActivityListGeometry(const QRect& current, int clientWidth, int statusBarTop);

}  // namespace q8
