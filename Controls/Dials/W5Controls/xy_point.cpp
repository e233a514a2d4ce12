/*
 * Turns a loosely typed QVariant into a point by testing its metatype, from the exact point types
 * through maps to objects and gadgets whose X and Y are looked up by name. The map and property
 * branches meet in FromPair, which demands both coordinates; XYPoint, QPoint and QPointF convert
 * directly. ToXYPoints applies this to a list and gives up at the first item that fails.
 */
#include "W5Controls/xy_point.h"

#include <QMetaProperty>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QVariantMap>

namespace W5Controls {
namespace {

std::optional<float> Coordinate(const QVariant& value) {
    // A missing map key or property arrives here as an invalid variant and must end as an absent
    // coordinate, not as 0.
    if (!value.isValid()) return std::nullopt;
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (!ok) return std::nullopt;
    return static_cast<float>(v);
}

std::optional<XYPoint> FromPair(const QVariant& x, const QVariant& y) {
    const auto px = Coordinate(x);
    const auto py = Coordinate(y);
    if (!px || !py) return std::nullopt;
    return XYPoint{*px, *py};
}

QVariant ReadProperty(const QMetaObject* meta, const void* gadget, const QObject* object,
                      const char* name) {
    const int index = meta->indexOfProperty(name);
    if (index < 0) return {};
    const QMetaProperty property = meta->property(index);
    // A QObject is read through its instance; a gadget has none, so its property is read from the
    // memory that the variant holds.
    return object != nullptr ? property.read(object) : property.readOnGadget(gadget);
}

}  // namespace

std::optional<XYPoint> ToXYPoint(const QVariant& item) {
    const QMetaType type = item.metaType();
    if (type == QMetaType::fromType<XYPoint>()) return item.value<XYPoint>();
    if (type == QMetaType::fromType<QPointF>() || type == QMetaType::fromType<QPoint>()) {
        const QPointF p = item.toPointF();
        return XYPoint{static_cast<float>(p.x()), static_cast<float>(p.y())};
    }
    if (type == QMetaType::fromType<QVariantMap>() || type == QMetaType::fromType<QVariantHash>()) {
        const QVariantMap map = item.toMap();
        // Map keys are case-sensitive: a map with "x" and "y" yields no point.
        return FromPair(map.value(QStringLiteral("X")), map.value(QStringLiteral("Y")));
    }
    if (type.flags().testFlag(QMetaType::PointerToQObject)) {
        const QObject* object = item.value<QObject*>();
        if (object == nullptr) return std::nullopt;
        const QMetaObject* meta = object->metaObject();
        return FromPair(ReadProperty(meta, nullptr, object, "X"),
                        ReadProperty(meta, nullptr, object, "Y"));
    }
    if (type.flags().testFlag(QMetaType::IsGadget) && type.metaObject() != nullptr) {
        const QMetaObject* meta = type.metaObject();
        return FromPair(ReadProperty(meta, item.constData(), nullptr, "X"),
                        ReadProperty(meta, item.constData(), nullptr, "Y"));
    }
    return std::nullopt;
}

std::optional<XYPointList> ToXYPoints(const QVariantList& items) {
    XYPointList points;
    points.reserve(items.size());
    for (const QVariant& item : items) {
        const auto point = ToXYPoint(item);
        if (!point) return std::nullopt;
        points.append(*point);
    }
    // An empty list gives an empty but present result, which callers can tell from the nullopt of
    // a bad item.
    return points;
}

}  // namespace W5Controls
