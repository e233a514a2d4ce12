#pragma once

#include <QPixmap>
#include <QPolygon>
#include <QString>
#include <QWidget>

#include "W5Controls/ole_color.h"
#include "W5Controls/property_bag.h"
#include "W5Controls/w5controls_export.h"
#include "W5Controls/w5ctrl.h"
#include "W5Controls/xy_point.h"

class QPainter;

namespace W5Controls {

// A dial that shows an angle as a filled pointer outline turned about the centre of the control
// over a dotted cross of axes. The outline can be replaced through DataPoints.
//
// Angle, CurrentX and CurrentY are single-precision values; hosts see them as double properties
// (the type Designer and .ui files edit and store) and every assignment is rounded to single.
//
// BackColor, FillColor, ForeColor, Picture, CurrentX and CurrentY belong to the drawing surface
// and pass straight through to it. The surface keeps each colour as a 32-bit colour value (see
// ole_color.h), which may name a system colour that follows the palette; hosts and Designer see
// the colours as QColor (the colour shown), and setting one stores that plain colour. The Value
// accessors read and write the stored form, which the property bag persists; Reset returns a
// colour to its default, a system colour for BackColor and ForeColor.
class W5CONTROLS_EXPORT PolygonDial : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Offset READ Offset WRITE setOffset)
    Q_PROPERTY(bool Invert READ Invert WRITE setInvert)
    Q_PROPERTY(QList<W5Controls::XYPoint> DataPoints READ DataPoints WRITE setDataPoints
                   DESIGNABLE false STORED false)
    Q_PROPERTY(QString DataPointToString READ DataPointToString DESIGNABLE false STORED false)
    Q_PROPERTY(double Angle READ HostAngle WRITE setHostAngle)
    Q_PROPERTY(QColor BackColor READ BackColor WRITE setBackColor RESET resetBackColor)
    Q_PROPERTY(QColor FillColor READ FillColor WRITE setFillColor RESET resetFillColor)
    Q_PROPERTY(QColor ForeColor READ ForeColor WRITE setForeColor RESET resetForeColor)
    Q_PROPERTY(QPixmap Picture READ Picture WRITE setPicture)
    Q_PROPERTY(double CurrentX READ HostCurrentX WRITE setHostCurrentX)
    Q_PROPERTY(double CurrentY READ HostCurrentY WRITE setHostCurrentY)

  public:
    explicit PolygonDial(QWidget* parent = nullptr);
    ~PolygonDial() override;

    int Offset() const { return offset_; }
    void setOffset(int offset);
    bool Invert() const { return invert_; }
    void setInvert(bool invert);

    // A new list with one point per design point, in order.
    XYPointList DataPoints() const;
    // Replaces the outline; each coordinate is rounded halves to even. An empty list changes
    // nothing. A list that cannot be stored (more than 32767 points, a coordinate outside the
    // 32-bit range or not a number) is refused whole: returns false and the outline stays as it
    // was.
    bool setDataPoints(const XYPointList& points);
    // The same for any collection whose items carry X and Y (see ToXYPoint).
    Q_INVOKABLE bool setDataPointsFrom(const QVariantList& items);

    QString DataPointToString() const;

    float Angle() const { return angle_; }
    // Stores the angle, turns the outline and repaints; a value that is not finite is refused.
    void setAngle(float angle);

    QColor BackColor() const { return ShownColor(surface_.backColor); }
    void setBackColor(const QColor& color);
    void resetBackColor();
    OleColor BackColorValue() const { return surface_.backColor; }
    // False (and nothing changes) for a value that names no colour.
    bool setBackColorValue(OleColor color);
    QColor FillColor() const { return ShownColor(surface_.fillColor); }
    void setFillColor(const QColor& color);
    void resetFillColor();
    OleColor FillColorValue() const { return surface_.fillColor; }
    // False (and nothing changes) for a value that names no colour.
    bool setFillColorValue(OleColor color);
    QColor ForeColor() const { return ShownColor(surface_.foreColor); }
    void setForeColor(const QColor& color);
    void resetForeColor();
    OleColor ForeColorValue() const { return surface_.foreColor; }
    // False (and nothing changes) for a value that names no colour.
    bool setForeColorValue(OleColor color);
    QPixmap Picture() const { return surface_.picture; }
    void setPicture(const QPixmap& picture);
    float CurrentX() const { return surface_.currentX; }
    void setCurrentX(float x);
    float CurrentY() const { return surface_.currentY; }
    void setCurrentY(float y);

    // Clears the drawing surface to its back colour and picture. The dial shows again when the
    // surface is next painted (an assignment, a resize, a colour change, the window uncovered).
    Q_INVOKABLE void Cls();

    // Persisting through the container's property bag. Loading sets the angle, offset and direction
    // without turning the drawing: it shows the loaded angle from the next assignment of Angle,
    // Offset or Invert on. A missing or unusable value loads as its default.
    void WriteProperties(PropertyBag& bag) const;
    void ReadProperties(const PropertyBag& bag);

    // The outline in design units and in pixels, the design size and the current world transform.
    QPolygon DesignPoints() const { return designPoints_; }
    QPolygon ScaledPoints() const { return scaledPoints_; }
    int Extent() const { return extent_; }
    W5Ctrl::Transform RotationTransform() const { return rotation_; }

    QSize sizeHint() const override;

  Q_SIGNALS:
    // The name of a property whose value changed, for the container to note that it must save.
    void PropertyChanged(const QString& PropertyName);
    // Button: 1 left, 2 right, 4 middle (MouseMove: all buttons held). Shift: 1 Shift, 2 Ctrl, 4
    // Alt. X and Y in pixels from the control's top left corner.
    void MouseDown(short Button, short Shift, float X, float Y);
    void MouseMove(short Button, short Shift, float X, float Y);
    void MouseUp(short Button, short Shift, float X, float Y);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    double HostAngle() const { return angle_; }
    void setHostAngle(double angle) { setAngle(static_cast<float>(angle)); }
    double HostCurrentX() const { return surface_.currentX; }
    void setHostCurrentX(double x) { setCurrentX(static_cast<float>(x)); }
    double HostCurrentY() const { return surface_.currentY; }
    void setHostCurrentY(double y) { setCurrentY(static_cast<float>(y)); }

    // What the control's own drawing surface holds.
    struct Surface {
        OleColor backColor = kButtonFaceColor;
        OleColor fillColor = kDefaultFillColor;
        OleColor foreColor = kButtonTextColor;
        QPixmap picture;
        float currentX = 0.0F;
        float currentY = 0.0F;
        bool cleared = false;  // Cls ran and the surface has not been painted since
    };

    void ApplyAngle();
    void RescaleOutline();
    void Repaint();
    bool SetSurfaceColor(OleColor& member, OleColor color, const char* name);
    bool SetSurfaceColor(OleColor& member, const QColor& color, const char* name);
    QColor ShownColor(OleColor color) const;
    void DrawAxes(QPainter& painter) const;
    void DrawOutline(QPainter& painter) const;

    float angle_ = 0.0F;
    int offset_ = 0;
    bool invert_ = false;
    QPolygon designPoints_;
    QPolygon scaledPoints_;
    int extent_ = 0;
    W5Ctrl::Transform rotation_;
    Surface surface_;
};

}  // namespace W5Controls
