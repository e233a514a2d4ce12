#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include "W5Controls/polygon_dial.h"

// Rendering a dial off screen and finding what it drew.
namespace DialTest {

// Plain colours, far apart, for a dial whose pixels a test inspects.
inline constexpr W5Controls::OleColor kWhite = 0x00FFFFFFU;
inline constexpr W5Controls::OleColor kRed = 0x000000FFU;
inline constexpr W5Controls::OleColor kBlue = 0x00FF0000U;
inline const QColor kShadow(0, 160, 0);  // the palette's button-shadow colour in these tests

inline void UsePlainColours(W5Controls::PolygonDial& dial) {
    QPalette palette = dial.palette();
    palette.setColor(QPalette::Dark, kShadow);
    dial.setPalette(palette);
    dial.setBackColorValue(kWhite);
    dial.setFillColorValue(kRed);
    dial.setForeColorValue(kBlue);
}

inline QImage Render(W5Controls::PolygonDial& dial) {
    QImage image(dial.size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    dial.render(&image);
    return image;
}

inline bool IsOutlinePixel(const QImage& image, int x, int y) {
    const QRgb pixel = image.pixel(x, y) & 0xFFFFFFU;
    return pixel == (QColor(Qt::red).rgb() & 0xFFFFFFU) ||
           pixel == (QColor(Qt::blue).rgb() & 0xFFFFFFU);
}

// The smallest rectangle holding every pixel of the filled or outlined polygon.
inline QRect OutlineBounds(const QImage& image) {
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (IsOutlinePixel(image, x, y)) bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

}  // namespace DialTest
