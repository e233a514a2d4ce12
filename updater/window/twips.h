// Window positions and sizes are designed in twips (1/1440 inch); the screen's logical dots
// per inch turn them into pixels.
#pragma once

#include <QRect>

class QWidget;

namespace q8 {

inline constexpr double kTwipsPerInch = 1440.0;

class TwipScale {
  public:
    TwipScale(double dpiX, double dpiY) : dpiX_(dpiX), dpiY_(dpiY) {}
    // The logical DPI of the screen the widget is on.
    static TwipScale Of(const QWidget& widget);

    int X(int twips) const;  // horizontal
    int Y(int twips) const;  // vertical
    QRect Rect(int left, int top, int width, int height) const;

    double DpiX() const { return dpiX_; }
    double DpiY() const { return dpiY_; }

  private:
    double dpiX_;
    double dpiY_;
};

}  // namespace q8
