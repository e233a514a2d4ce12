#pragma once

#include <QTransform>

#include "W5Controls/w5controls_export.h"

// Six-value world transforms of the dial's drawing. A point (x, y) maps to
// (x * m11 + y * m21 + dx, x * m12 + y * m22 + dy), the layout QTransform uses as well.
namespace W5Controls::W5Ctrl {

struct Transform {
    float m11 = 1.0F;
    float m12 = 0.0F;
    float m21 = 0.0F;
    float m22 = 1.0F;
    float dx = 0.0F;
    float dy = 0.0F;

    friend bool operator==(const Transform&, const Transform&) = default;
};

// A pure translation by (dx, dy).
W5CONTROLS_EXPORT Transform Translation(float dx, float dy);

// The transform that applies `first` and then `second`.
W5CONTROLS_EXPORT Transform Combine(const Transform& first, const Transform& second);

// `transform` applied about the point (x, y): translate by (-x, -y), apply, translate back.
W5CONTROLS_EXPORT Transform AboutPoint(const Transform& transform, float x, float y);

W5CONTROLS_EXPORT QTransform ToQTransform(const Transform& transform);
W5CONTROLS_EXPORT Transform FromQTransform(const QTransform& transform);

}  // namespace W5Controls::W5Ctrl
