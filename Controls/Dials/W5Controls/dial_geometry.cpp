/*
 * Turns design-unit outlines into pixel outlines and angles into rotation matrices, keeping no
 * state. A caller takes an outline's extent, derives a radius from the control's size, divides the
 * two into a scale and applies it to the points. The rotation is computed separately and is never
 * baked into the points.
 */
#include "dial_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace W5Controls::DialGeometry {
namespace {
constexpr double kInt32Min = static_cast<double>(std::numeric_limits<int>::min());
constexpr double kInt32Max = static_cast<double>(std::numeric_limits<int>::max());
}  // namespace

QPolygon BuiltInOutline() {
    return QPolygon({{46, -1},   {45, 0},   {44, 0},    {44, 1},   {41, 1},   {41, 3},
                     {35, 7},    {-26, 7},  {-71, -2},  {-71, -3}, {-70, -4}, {-73, -23},
                     {-63, -23}, {-50, -9}, {-11, -16}, {7, -16},  {8, -15},  {10, -15},
                     {21, -9},   {41, -4},  {41, -3},   {44, -3},  {45, -2},  {46, -2}});
}

int DesignExtent(const QPolygon& points) {
    // Negative coordinates do not count: the built-in outline reaches -73 on the left, yet its
    // extent is 46, from the point (46, -1).
    int maxX = 0;
    int maxY = 0;
    for (const QPoint& p : points) {
        maxX = std::max(maxX, p.x());
        maxY = std::max(maxY, p.y());
    }
    return std::max(maxX, maxY);
}

double RoundHalfEven(double value) {
    const double below = std::floor(value);
    const double fraction = value - below;
    if (fraction > 0.5) return below + 1.0;
    if (fraction < 0.5) return below;
    // Only an exact half gets here: 2.5 gives 2 and 3.5 gives 4, while -2.5 has the odd floor -3
    // and so gives -2.
    return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

std::optional<int> RoundToInt32(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double rounded = RoundHalfEven(value);
    if (rounded < kInt32Min || rounded > kInt32Max) return std::nullopt;
    return static_cast<int>(rounded);
}

int ScaleRadius(int side) {
    return static_cast<int>(RoundHalfEven(static_cast<double>(side) / kRadiusDivisor));
}

float ScaleFactor(int radius, int extent) {
    // An outline without a positive coordinate has extent 0; a zero scale then puts its points on
    // the centre and avoids the division.
    if (extent == 0) return 0.0F;
    return static_cast<float>(static_cast<double>(radius) / static_cast<double>(extent));
}

QPolygon ScaleOutline(const QPolygon& design, float scale) {
    const auto scaled = [scale](int v) {
        const double product = RoundHalfEven(static_cast<double>(scale) * v);
        // The clamp must precede the cast, since converting an out-of-range double to int is
        // undefined.
        return static_cast<int>(std::clamp(product, kInt32Min, kInt32Max));
    };
    QPolygon result(design.size());
    for (qsizetype i = 0; i < design.size(); ++i) {
        result[i] = QPoint(scaled(design[i].x()), scaled(design[i].y()));
    }
    return result;
}

W5Ctrl::Transform RotationFor(float angle, int offset, bool invert) {
    const double sum = static_cast<double>(offset) + static_cast<double>(angle);
    const double degrees = invert ? sum : -sum;
    const auto theta = static_cast<float>(degrees / 180.0 * static_cast<double>(kPi));
    const auto cosine = static_cast<float>(std::cos(static_cast<double>(theta)));
    const auto sine = static_cast<float>(std::sin(static_cast<double>(theta)));
    // With offset 0, angle 90 and invert off, the sine is about -1 and the matrix close to (0, -1,
    // 1, 0).
    return W5Ctrl::Transform{cosine, sine, -sine, cosine, 0.0F, 0.0F};
}

QString PointsText(const QPolygon& points) {
    QString text;
    for (const QPoint& p : points) {
        text += QString::number(p.x());
        text += QLatin1Char('\t');
        text += QString::number(p.y());
        text += QLatin1String("\r\n");
    }
    return text;
}

}  // namespace W5Controls::DialGeometry
