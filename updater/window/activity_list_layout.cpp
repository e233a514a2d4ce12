/*
 * Computes the list's rectangle by plain arithmetic, without touching a widget.
 */
#include "window/activity_list_layout.h"

namespace q8 {

std::optional<QRect> ActivityListGeometry(const QRect& current, int clientWidth, int statusBarTop) {
    const int left = current.left();
    const int top = current.top();
    // A left of -4 in a client area 800 wide gives 808, so the list overhangs both sides by 4.
    const int width = clientWidth - 2 * left;
    const int height = statusBarTop - top - left;
    if (width < 0 || height < 0) return std::nullopt;
    return QRect(left, top, width, height);
}

}  // namespace q8
