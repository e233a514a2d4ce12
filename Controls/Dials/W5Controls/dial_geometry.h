#pragma once

#include <QPolygon>
#include <QString>
#include <optional>

#include "W5Controls/w5ctrl.h"

// The dial's arithmetic: the built-in outline, scaling to the control's size, the rotation for an
// angle, and the outline as text. Single-precision steps are kept where the drawing relies on them.
namespace W5Controls::DialGeometry {

// The single-precision value of 3.14159 the angle conversion uses (not the full pi).
inline constexpr float kPi = 3.14159012F;
// Design units per radius: the larger side of the outline sits about this far inside the control.
inline constexpr double kRadiusDivisor = 3.2;

// The 24-point pointer outline, design units, y growing downwards.
QPolygon BuiltInOutline();

// The design size: the larger of the largest X and the largest Y (both maxima start from 0).
int DesignExtent(const QPolygon& points);

// Nearest integer, halves to even, whatever the floating-point environment says.
double RoundHalfEven(double value);

// `value` rounded halves to even when the result fits a 32-bit integer; empty otherwise.
std::optional<int> RoundToInt32(double value);

// The radius for a client area whose smaller side is `side` pixels: side / 3.2, halves to even.
int ScaleRadius(int side);

// Scale factor radius / extent, kept in single precision.
float ScaleFactor(int radius, int extent);

// Every design point times `scale`, each coordinate rounded halves to even; values beyond the
// 32-bit range stop at its ends.
QPolygon ScaleOutline(const QPolygon& design, float scale);

// The world transform that turns the outline for an angle: degrees d = offset + angle when `invert`
// is set and -(offset + angle) otherwise, radians rounded to single precision, and
// (cos, sin, -sin, cos, 0, 0) each rounded to single precision.
W5Ctrl::Transform RotationFor(float angle, int offset, bool invert);

// "X<tab>Y<CR><LF>" for each point in order.
QString PointsText(const QPolygon& points);

}  // namespace W5Controls::DialGeometry
