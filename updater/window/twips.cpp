/*
 * Converts twips to whole pixels, rounding to nearest, with a separate DPI per axis.
 */
#include "window/twips.h"

#include <QWidget>
#include <cmath>

namespace q8 {

TwipScale TwipScale::Of(const QWidget& widget) {
    return TwipScale(widget.logicalDpiX(), widget.logicalDpiY());
}

int TwipScale::X(int twips) const {
    return static_cast<int>(std::lround(twips * dpiX_ / kTwipsPerInch));
}

int TwipScale::Y(int twips) const {
    return static_cast<int>(std::lround(twips * dpiY_ / kTwipsPerInch));
}

QRect TwipScale::Rect(int left, int top, int width, int height) const {
    // Edges can shift a pixel because each value rounds alone: at 96 DPI, X(8) + X(8) is 2 but
    // X(16) is 1.
    return QRect(X(left), Y(top), X(width), Y(height));
}

}  // namespace q8
