/*
 * Builds, chains and converts six-float transforms, leaving the matrix product to QTransform and
 * narrowing its result back to float.
 */
#include "W5Controls/w5ctrl.h"

namespace W5Controls::W5Ctrl {

Transform Translation(float dx, float dy) {
    return Transform{1.0F, 0.0F, 0.0F, 1.0F, dx, dy};
}

Transform Combine(const Transform& first, const Transform& second) {
    // QTransform multiplies row vectors: p * first * second applies `first` first.
    return FromQTransform(ToQTransform(first) * ToQTransform(second));
}

Transform AboutPoint(const Transform& transform, float x, float y) {
    // The order matters: the point moves to the origin, is transformed there and moves back.
    // Scaling by 2 about (10, 0) takes x = 12 to 2, then 4, then 14, while x = 10 stays put.
    return Combine(Combine(Translation(-x, -y), transform), Translation(x, y));
}

QTransform ToQTransform(const Transform& t) {
    return QTransform(t.m11, t.m12, t.m21, t.m22, t.dx, t.dy);
}

Transform FromQTransform(const QTransform& t) {
    return Transform{static_cast<float>(t.m11()), static_cast<float>(t.m12()),
                     static_cast<float>(t.m21()), static_cast<float>(t.m22()),
                     static_cast<float>(t.dx()),  static_cast<float>(t.dy())};
}

}  // namespace W5Controls::W5Ctrl
