#pragma once

#include <QList>
#include <QMetaType>
#include <QVariant>
#include <optional>

#include "W5Controls/w5controls_export.h"

namespace W5Controls {

// One point of a dial outline as the host sees it: two single-precision coordinates, both 0 when
// created. A gadget, so that hosts reading properties by name find X and Y.
struct W5CONTROLS_EXPORT XYPoint {
    Q_GADGET
    Q_PROPERTY(float X MEMBER X)
    Q_PROPERTY(float Y MEMBER Y)

  public:
    float X = 0.0F;
    float Y = 0.0F;

    friend bool operator==(const XYPoint&, const XYPoint&) = default;
};

using XYPointList = QList<XYPoint>;

// Reads X and Y from anything that carries them: an XYPoint, a QPoint or QPointF, a map with the
// keys "X" and "Y", or a QObject or gadget with the properties X and Y. Empty when the item has no
// numeric X and Y.
W5CONTROLS_EXPORT std::optional<XYPoint> ToXYPoint(const QVariant& item);

// All items of a collection as points; empty when any item is not a point.
W5CONTROLS_EXPORT std::optional<XYPointList> ToXYPoints(const QVariantList& items);

}  // namespace W5Controls

Q_DECLARE_METATYPE(W5Controls::XYPoint)
