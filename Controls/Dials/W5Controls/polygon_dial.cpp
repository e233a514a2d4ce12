/*
 * Keeps the pointer outline twice, in design units and in pixels, and draws the pixel copy through
 * a separate rotation. Changing the angle, offset or direction rebuilds only the rotation; a
 * resize or a new outline rebuilds only the pixel copy. Setters do not draw: they change state and
 * schedule a paint, and paintEvent later combines the results. Cls and Repaint share one flag that
 * decides whether that paint shows the dial or just the bare surface, so the last of them to run
 * wins.
 */
#include "W5Controls/polygon_dial.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <limits>

#include "dial_geometry.h"

namespace W5Controls {
namespace {

// Outlines are indexed by 16-bit numbers in the host's collections.
constexpr qsizetype kMaxDataPoints = 32767;

constexpr short kLeftButton = 1;
constexpr short kRightButton = 2;
constexpr short kMiddleButton = 4;
constexpr short kShiftMask = 1;
constexpr short kCtrlMask = 2;
constexpr short kAltMask = 4;

// Each button has its own bit, so left and middle held together give 1 + 4 = 5; buttons without a
// code add nothing.
short ButtonCode(Qt::MouseButtons buttons) {
    int code = 0;
    if (buttons.testFlag(Qt::LeftButton)) code |= kLeftButton;
    if (buttons.testFlag(Qt::RightButton)) code |= kRightButton;
    if (buttons.testFlag(Qt::MiddleButton)) code |= kMiddleButton;
    return static_cast<short>(code);
}

short ShiftCode(Qt::KeyboardModifiers modifiers) {
    int code = 0;
    if (modifiers.testFlag(Qt::ShiftModifier)) code |= kShiftMask;
    if (modifiers.testFlag(Qt::ControlModifier)) code |= kCtrlMask;
    if (modifiers.testFlag(Qt::AltModifier)) code |= kAltMask;
    return static_cast<short>(code);
}

// The centre of the client area, integer halves, is the origin of all drawing.
QTransform CentreOrigin(const QWidget& widget) {
    // The division is done on integers, so the origin falls on a whole pixel: a width of 121 gives
    // 60, not 60.5.
    return QTransform::fromTranslate(widget.width() / 2, widget.height() / 2);
}

QPen OnePixelPen(const QColor& color, Qt::PenStyle style) {
    QPen pen(color, 1, style);
    // A cosmetic pen stays one device pixel wide whatever transform the painter has.
    pen.setCosmetic(true);
    return pen;
}

// Values read back from a property bag; anything unusable gives the default and a warning.
float ReadSingle(const PropertyBag& bag, const QString& key, float fallback) {
    const QVariant value = bag.ReadProperty(key, fallback);
    bool ok = false;
    const float result = value.toFloat(&ok);
    // A conversion can succeed and still give infinity or NaN, and such an angle would fill the
    // rotation with NaN, so finiteness is tested as well.
    if (ok && std::isfinite(result)) return result;
    qWarning("PolygonDial: property \"%s\" is not a number; using its default", qPrintable(key));
    return fallback;
}

int ReadLong(const PropertyBag& bag, const QString& key, int fallback) {
    const QVariant value = bag.ReadProperty(key, fallback);
    bool ok = false;
    // Reading 64 bits first lets 2147483648 be seen and refused; a direct 32-bit read could not
    // tell it from a wrapped value.
    const qlonglong result = value.toLongLong(&ok);
    if (ok && result >= std::numeric_limits<int>::min() &&
        result <= std::numeric_limits<int>::max()) {
        return static_cast<int>(result);
    }
    qWarning("PolygonDial: property \"%s\" is not a 32-bit integer; using its default",
             qPrintable(key));
    return fallback;
}

bool ReadBoolean(const PropertyBag& bag, const QString& key, bool fallback) {
    const QVariant value = bag.ReadProperty(key, fallback);
    // canConvert looks at the type and not the content, so text passes too; toBool then takes it
    // as true unless it is empty, "0" or "false".
    if (value.canConvert<bool>()) return value.toBool();
    qWarning("PolygonDial: property \"%s\" is not a Boolean; using its default", qPrintable(key));
    return fallback;
}

OleColor ReadColor(const PropertyBag& bag, const QString& key, OleColor fallback) {
    const QVariant value = bag.ReadProperty(key, fallback);
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    // Hosts that keep colours as signed 32-bit numbers store system colours as negative values.
    if (ok && number >= std::numeric_limits<int>::min() &&
        number <= std::numeric_limits<quint32>::max()) {
        // The cast wraps modulo 2^32, so a stored -2147483633 becomes 0x8000000F, the button face.
        const auto color = static_cast<OleColor>(number);
        // A number in range may still name no colour, such as 0x80000019 with the unused index 25;
        // it falls through to the default.
        if (IsValidOleColor(color)) return color;
    }
    qWarning("PolygonDial: property \"%s\" is not a colour value; using its default",
             qPrintable(key));
    return fallback;
}

QPixmap ReadPicture(const PropertyBag& bag, const QString& key) {
    const QVariant value = bag.ReadProperty(key);
    // Having no picture is a normal state, so it gives a null pixmap without a warning.
    if (!value.isValid() || value.isNull()) return {};
    if (value.metaType() == QMetaType::fromType<QPixmap>()) return value.value<QPixmap>();
    if (value.metaType() == QMetaType::fromType<QImage>()) {
        return QPixmap::fromImage(value.value<QImage>());
    }
    qWarning("PolygonDial: property \"%s\" is not a picture; using none", qPrintable(key));
    return {};
}

}  // namespace

PolygonDial::PolygonDial(QWidget* parent) : QWidget(parent) {
    // Tells Qt not to erase the background first. This obliges paintEvent to cover the whole
    // widget, which its opening fillRect does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);  // MouseMove is reported with or without a button held
    designPoints_ = QPolygon(24);
    // These points all lie at the origin until the first resize event replaces them with the
    // scaled outline.
    scaledPoints_ = QPolygon(24);
    // Gives the rotation its value for angle 0. It needs no outline, and nothing can be connected
    // yet to hear the signal it emits.
    ApplyAngle();
    designPoints_ = DialGeometry::BuiltInOutline();
    // For the built-in outline this is 46, the divisor of later scale factors.
    extent_ = DialGeometry::DesignExtent(designPoints_);
}

PolygonDial::~PolygonDial() = default;

QSize PolygonDial::sizeHint() const {
    // A side of 120 matches the size that the Designer plugin gives a new dial.
    return {120, 120};
}

void PolygonDial::setOffset(int offset) {
    offset_ = offset;
    ApplyAngle();
}

void PolygonDial::setInvert(bool invert) {
    invert_ = invert;
    ApplyAngle();
}

// Angles are not reduced to one turn: with offset 20, an angle of 350 is kept as it is and the sum
// of 370 degrees draws like 10.
void PolygonDial::setAngle(float angle) {
    if (!std::isfinite(angle)) {
        qWarning("PolygonDial: Angle must be a finite number; the assignment is ignored");
        return;
    }
    angle_ = angle;
    ApplyAngle();
}

// Common end of the angle, offset and direction setters. The pixel outline is left alone because
// the rotation is applied only while painting. Repaint has to follow Cls: in the reverse order the
// cleared flag would stay set and the next paint would leave the dial out.
void PolygonDial::ApplyAngle() {
    rotation_ = DialGeometry::RotationFor(angle_, offset_, invert_);
    Cls();
    Repaint();
    Q_EMIT PropertyChanged(QStringLiteral("Angle"));
}

XYPointList PolygonDial::DataPoints() const {
    XYPointList points;
    points.reserve(designPoints_.size());
    for (const QPoint& p : designPoints_) {
        // A float holds whole numbers exactly only up to 2^24, so a design coordinate of 16777217
        // reads back as 16777216.
        points.append(XYPoint{static_cast<float>(p.x()), static_cast<float>(p.y())});
    }
    return points;
}

bool PolygonDial::setDataPoints(const XYPointList& points) {
    if (points.isEmpty()) return true;
    if (points.size() > kMaxDataPoints) {
        qWarning("PolygonDial: an outline holds at most %d points, not %lld; it is not replaced",
                 static_cast<int>(kMaxDataPoints), static_cast<long long>(points.size()));
        return false;
    }
    // The new outline is built in a local polygon, so a refusal halfway through the list leaves
    // the current one intact.
    QPolygon design(points.size());
    for (qsizetype i = 0; i < points.size(); ++i) {
        // A point (2.5, -3.5) is stored as (2, -4). NaN and infinity give an empty result here,
        // just as values beyond the range do.
        const auto x = DialGeometry::RoundToInt32(points[i].X);
        const auto y = DialGeometry::RoundToInt32(points[i].Y);
        if (!x || !y) {
            qWarning(
                "PolygonDial: point %lld of the outline is outside the 32-bit range; the "
                "outline is not replaced",
                static_cast<long long>(i));
            return false;
        }
        design[i] = QPoint(*x, *y);
    }
    designPoints_ = design;
    scaledPoints_ = QPolygon(design.size());
    // Clearing comes first because RescaleOutline ends in Repaint, which makes the next paint show
    // the new outline.
    Cls();
    RescaleOutline();
    return true;
}

bool PolygonDial::setDataPointsFrom(const QVariantList& items) {
    // A single unusable item empties the whole result, so no partial outline reaches
    // setDataPoints, where the size and range checks follow.
    const auto points = ToXYPoints(items);
    if (!points) {
        qWarning("PolygonDial: every item of an outline needs numeric X and Y; it is not replaced");
        return false;
    }
    return setDataPoints(*points);
}

QString PolygonDial::DataPointToString() const {
    // The text holds design units and so does not change with the control's size; the built-in
    // outline starts with 46, a tab and -1.
    return DialGeometry::PointsText(designPoints_);
}

// The colour setters end here. The member refers to a field of surface_, and the name serves both
// the warning and the signal. The field is assigned before the signal goes out, so a slot that
// reads the property sees the new colour. Assigning the colour already held still emits and
// repaints.
bool PolygonDial::SetSurfaceColor(OleColor& member, OleColor color, const char* name) {
    if (!IsValidOleColor(color)) {
        qWarning("PolygonDial: 0x%08X is not a colour value; %s is unchanged", color, name);
        return false;
    }
    member = color;
    Q_EMIT PropertyChanged(QString::fromLatin1(name));
    Repaint();
    return true;
}

bool PolygonDial::SetSurfaceColor(OleColor& member, const QColor& color, const char* name) {
    // This has to be caught before the conversion: ToOleColor leaves the top byte clear, so its
    // result would pass the validity check of the other overload.
    if (!color.isValid()) {
        qWarning("PolygonDial: an invalid QColor is not a colour; %s is unchanged", name);
        return false;
    }
    // QColor(255, 128, 0) is stored as 0x000080FF, with red in the lowest byte.
    return SetSurfaceColor(member, ToOleColor(color), name);
}

bool PolygonDial::setBackColorValue(OleColor color) {
    return SetSurfaceColor(surface_.backColor, color, "BackColor");
}

void PolygonDial::setBackColor(const QColor& color) {
    SetSurfaceColor(surface_.backColor, color, "BackColor");
}

void PolygonDial::resetBackColor() {
    // Passing the 32-bit constant picks the overload that stores it unchanged, so the colour
    // follows the palette again; a QColor would freeze the shade of the moment.
    SetSurfaceColor(surface_.backColor, kButtonFaceColor, "BackColor");
}

bool PolygonDial::setFillColorValue(OleColor color) {
    return SetSurfaceColor(surface_.fillColor, color, "FillColor");
}

void PolygonDial::setFillColor(const QColor& color) {
    SetSurfaceColor(surface_.fillColor, color, "FillColor");
}

void PolygonDial::resetFillColor() {
    SetSurfaceColor(surface_.fillColor, kDefaultFillColor, "FillColor");
}

bool PolygonDial::setForeColorValue(OleColor color) {
    return SetSurfaceColor(surface_.foreColor, color, "ForeColor");
}

void PolygonDial::setForeColor(const QColor& color) {
    SetSurfaceColor(surface_.foreColor, color, "ForeColor");
}

void PolygonDial::resetForeColor() {
    SetSurfaceColor(surface_.foreColor, kButtonTextColor, "ForeColor");
}

void PolygonDial::setPicture(const QPixmap& picture) {
    surface_.picture = picture;
    Q_EMIT PropertyChanged(QStringLiteral("Picture"));
    update();  // the surface shows its new picture; the dial itself is not redrawn
}

void PolygonDial::setCurrentX(float x) {
    // No repaint is scheduled, because painting does not read the current position.
    surface_.currentX = x;
    Q_EMIT PropertyChanged(QStringLiteral("CurrentX"));
}

void PolygonDial::setCurrentY(float y) {
    surface_.currentY = y;
    Q_EMIT PropertyChanged(QStringLiteral("CurrentY"));
}

void PolygonDial::Cls() {
    // Lasts for one paint only, and a Repaint before that paint cancels it.
    surface_.cleared = true;
    update();
}

void PolygonDial::Repaint() {
    // Differs from a bare update() in dropping a pending clear, so the dial is certain to be part
    // of the next paint.
    surface_.cleared = false;
    update();
}

void PolygonDial::WriteProperties(PropertyBag& bag) const {
    bag.WriteProperty(QStringLiteral("Angle"), angle_);
    // Colours are saved in their stored form, not as shown, so a system colour still follows the
    // palette after loading. The outline is not saved.
    bag.WriteProperty(QStringLiteral("BackColor"), surface_.backColor);
    bag.WriteProperty(QStringLiteral("FillColor"), surface_.fillColor);
    bag.WriteProperty(QStringLiteral("ForeColor"), surface_.foreColor);
    bag.WriteProperty(QStringLiteral("Picture"), surface_.picture);
    bag.WriteProperty(QStringLiteral("CurrentX"), surface_.currentX);
    bag.WriteProperty(QStringLiteral("CurrentY"), surface_.currentY);
    bag.WriteProperty(QStringLiteral("Invert"), invert_);
    bag.WriteProperty(QStringLiteral("Offset"), offset_);
}

void PolygonDial::ReadProperties(const PropertyBag& bag) {
    // Fields are assigned directly instead of through the setters, so loading emits no
    // PropertyChanged and leaves rotation_ as it was.
    angle_ = ReadSingle(bag, QStringLiteral("Angle"), 0.0F);
    surface_.backColor = ReadColor(bag, QStringLiteral("BackColor"), kButtonFaceColor);
    surface_.fillColor = ReadColor(bag, QStringLiteral("FillColor"), kDefaultFillColor);
    surface_.foreColor = ReadColor(bag, QStringLiteral("ForeColor"), kButtonTextColor);
    surface_.picture = ReadPicture(bag, QStringLiteral("Picture"));
    surface_.currentX = ReadSingle(bag, QStringLiteral("CurrentX"), 0.0F);
    surface_.currentY = ReadSingle(bag, QStringLiteral("CurrentY"), 0.0F);
    invert_ = ReadBoolean(bag, QStringLiteral("Invert"), false);
    offset_ = ReadLong(bag, QStringLiteral("OffSet"), 0);
    update();  // new colours and picture show at once; the turn waits for the next assignment
}

QColor PolygonDial::ShownColor(OleColor color) const {
    // The palette is consulted at each call, so a theme change shows at the next paint without
    // touching the stored value. Black stands in for a value that does not resolve.
    return ResolveOleColor(color, palette()).value_or(QColor(Qt::black));
}

void PolygonDial::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    // Layers go from back to front: back colour, picture, axes, outline. The first two are drawn
    // even when the surface has been cleared.
    painter.fillRect(rect(), ShownColor(surface_.backColor));
    if (!surface_.picture.isNull()) painter.drawPixmap(0, 0, surface_.picture);
    if (surface_.cleared) {
        // A cleared surface shows once; the paint after that draws the dial again.
        surface_.cleared = false;
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing, false);
    DrawAxes(painter);
    DrawOutline(painter);
}

void PolygonDial::DrawAxes(QPainter& painter) const {
    const QTransform origin = CentreOrigin(*this);
    // Mapping the client corners back through the origin gives the ends of the axes: a width of
    // 120 runs from -60 to 60, and 121 from -60 to 61.
    const QTransform toLogical = origin.inverted();
    const QPoint topLeft = toLogical.map(QPoint(0, 0));
    const QPoint bottomRight = toLogical.map(QPoint(width(), height()));
    painter.setTransform(origin);
    painter.setPen(OnePixelPen(ShownColor(kButtonShadowColor), Qt::DotLine));
    painter.drawLine(QPoint(topLeft.x(), 0), QPoint(bottomRight.x(), 0));
    painter.drawLine(QPoint(0, topLeft.y()), QPoint(0, bottomRight.y()));
}

void PolygonDial::DrawOutline(QPainter& painter) const {
    const W5Ctrl::Transform world = W5Ctrl::AboutPoint(rotation_, 0.0F, 0.0F);
    // QTransform applies the left factor first: the outline turns about its own origin and is then
    // moved to the centre. Swapped, it would swing about the top left corner.
    painter.setTransform(W5Ctrl::ToQTransform(world) * CentreOrigin(*this));
    painter.setPen(OnePixelPen(ShownColor(surface_.foreColor), Qt::SolidLine));
    painter.setBrush(ShownColor(surface_.fillColor));
    // drawPolygon joins the last point to the first, so an outline need not repeat its starting
    // point.
    painter.drawPolygon(scaledPoints_);
}

void PolygonDial::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    RescaleOutline();
}

// Scaling starts from the design points each time, so rounding errors do not build up over many
// resizes. With the built-in outline, a 300 by 200 control has side 200, radius 62 (from 62.5) and
// scale 62/46, which takes (46, -1) to (62, -1) and (-73, -23) to (-98, -31).
void PolygonDial::RescaleOutline() {
    const int side = std::min(width(), height());
    const float scale = DialGeometry::ScaleFactor(DialGeometry::ScaleRadius(side), extent_);
    scaledPoints_ = DialGeometry::ScaleOutline(designPoints_, scale);
    Repaint();
}

// The base handler is not called, since it would ignore the event and pass the press on to the
// parent widget.
void PolygonDial::mousePressEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    Q_EMIT MouseDown(ButtonCode(event->button()), ShiftCode(event->modifiers()),
                     static_cast<float>(at.x()), static_cast<float>(at.y()));
}

void PolygonDial::mouseMoveEvent(QMouseEvent* event) {
    // While a button is held Qt keeps sending moves from outside the widget, so coordinates can be
    // negative or exceed its size.
    const QPointF at = event->position();
    Q_EMIT MouseMove(ButtonCode(event->buttons()), ShiftCode(event->modifiers()),
                     static_cast<float>(at.x()), static_cast<float>(at.y()));
}

void PolygonDial::mouseReleaseEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    // Uses button() because the released button is no longer among buttons().
    Q_EMIT MouseUp(ButtonCode(event->button()), ShiftCode(event->modifiers()),
                   static_cast<float>(at.x()), static_cast<float>(at.y()));
}

}  // namespace W5Controls
