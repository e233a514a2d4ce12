// The dial's interface as a host sees it: property names and types, change notification, mouse
// events, the outline through DataPoints and DataPointToString, the turn, the transform helpers and
// the colour values.
#include <QMetaProperty>
#include <QSignalSpy>
#include <QtTest>
#include <cmath>
#include <limits>

#include "W5Controls/ole_color.h"
#include "W5Controls/polygon_dial.h"
#include "W5Controls/w5ctrl.h"

using W5Controls::OleColor;
using W5Controls::PolygonDial;
using W5Controls::XYPoint;
using W5Controls::XYPointList;
namespace W5Ctrl = W5Controls::W5Ctrl;

// A host's own point object: anything with X and Y properties serves as an outline point.
class HostPoint : public QObject {
    Q_OBJECT
    Q_PROPERTY(double X MEMBER x)
    Q_PROPERTY(double Y MEMBER y)
  public:
    // Takes no parent, so the test can keep the object on its stack.
    HostPoint(double px, double py) : x(px), y(py) {}
    double x;
    double y;
};

// The same as a value type.
struct HostGadget {
    // Gives a copyable struct a meta-object, so X and Y can be found by name inside a QVariant.
    // The macro ends with private access, which is why the struct says public again below.
    Q_GADGET
    Q_PROPERTY(int X MEMBER x)
    Q_PROPERTY(int Y MEMBER y)
  public:
    int x = 0;
    int y = 0;
};

// The tests reach the dial both by property name through the meta-object, as a host does, and
// through the C++ setters. Each slot makes its own dial, but colourValues_data() replaces the
// application palette, which stays in force for dials made after it.
class PolygonDialInterface : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void propertiesCarryTheirNames();
    void assignmentsNotify_data();
    void assignmentsNotify();
    void hostValuesRoundToSingle();
    void refusesUnusableValues();
    void mouseEventsCarryButtonShiftAndPosition();
    void turnUsesTheShortPi();
    void dataPointsRoundHalvesToEven();
    void dataPointsEmptyOrUnusableLeaveTheOutline();
    void dataPointsFromHostObjects();
    void dataPointToStringText();
    void transformHelpers();
    void colourValues_data();
    void colourValues();
    void colourPropertiesShowTheStoredColour();
};

void PolygonDialInterface::propertiesCarryTheirNames() {
    const QMetaObject& meta = PolygonDial::staticMetaObject;
    // Angle, CurrentX and CurrentY appear as double here although their C++ getters return float;
    // hostValuesRoundToSingle() covers the conversion between the two.
    const QList<QPair<const char*, QMetaType>> expected = {
        {"Offset", QMetaType::fromType<int>()},
        {"Invert", QMetaType::fromType<bool>()},
        {"DataPoints", QMetaType::fromType<QList<XYPoint>>()},
        {"DataPointToString", QMetaType::fromType<QString>()},
        {"Angle", QMetaType::fromType<double>()},
        {"BackColor", QMetaType::fromType<QColor>()},
        {"FillColor", QMetaType::fromType<QColor>()},
        {"ForeColor", QMetaType::fromType<QColor>()},
        {"Picture", QMetaType::fromType<QPixmap>()},
        {"CurrentX", QMetaType::fromType<double>()},
        {"CurrentY", QMetaType::fromType<double>()},
    };
    for (const auto& [name, type] : expected) {
        const int index = meta.indexOfProperty(name);
        // indexOfProperty() returns -1 for an unknown name, so this has to pass before the index
        // is used.
        QVERIFY2(index >= 0, name);
        QCOMPARE(meta.property(index).metaType(), type);
    }
    QVERIFY(!meta.property(meta.indexOfProperty("DataPointToString")).isWritable());
    // The lookup compares normalised signatures: no spaces and no parameter names. Changing a
    // parameter type in the signal, say short to int, breaks the match.
    QVERIFY(meta.indexOfSignal("PropertyChanged(QString)") >= 0);
    for (const char* signal :
         {"MouseDown(short,short,float,float)", "MouseMove(short,short,float,float)",
          "MouseUp(short,short,float,float)"}) {
        QVERIFY2(meta.indexOfSignal(signal) >= 0, signal);
    }
    // Found only if Cls is known to the meta-object as a slot or invokable method; a plain member
    // function would not be.
    QVERIFY(meta.indexOfMethod("Cls()") >= 0);

    // The defaults of a new dial.
    PolygonDial dial;
    QCOMPARE(dial.property("Angle").toDouble(), 0.0);
    QCOMPARE(dial.property("Offset").toInt(), 0);
    QCOMPARE(dial.property("Invert").toBool(), false);
    // The colours show as the palette's button face and button text, and black.
    QCOMPARE(dial.property("BackColor").value<QColor>(), dial.palette().color(QPalette::Button));
    QCOMPARE(dial.property("FillColor").value<QColor>(), QColor(Qt::black));
    QCOMPARE(dial.property("ForeColor").value<QColor>(),
             dial.palette().color(QPalette::ButtonText));
    QCOMPARE(dial.BackColorValue(), 0x8000000FU);
    QCOMPARE(dial.FillColorValue(), 0U);
    QCOMPARE(dial.ForeColorValue(), 0x80000012U);
    // Designer edits them with its colour editor and can reset them.
    for (const char* name : {"BackColor", "FillColor", "ForeColor"}) {
        const QMetaProperty property = meta.property(meta.indexOfProperty(name));
        QVERIFY2(property.isWritable() && property.isResettable() && property.isDesignable(), name);
    }
    QVERIFY(dial.property("Picture").value<QPixmap>().isNull());
    QCOMPARE(dial.Extent(), 46);
    // A new dial is unturned, which is what a default Transform stands for.
    QCOMPARE(dial.RotationTransform(), W5Ctrl::Transform{});
}

// Which name each assignment reports. Offset and Invert re-apply the angle and so report "Angle".
void PolygonDialInterface::assignmentsNotify_data() {
    QTest::addColumn<QString>("property");
    // A QVariant column lets one table hold numbers, flags, colours, a pixmap and a point list.
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QStringList>("notified");
    const QStringList angle{QStringLiteral("Angle")};
    // 12.5, like the 3.5 and -2.0 further down, is exact in single precision, so the value read
    // back equals the one assigned.
    QTest::newRow("Angle") << "Angle" << QVariant(12.5) << angle;
    QTest::newRow("Offset") << "Offset" << QVariant(15) << angle;
    QTest::newRow("Invert") << "Invert" << QVariant(true) << angle;
    QTest::newRow("BackColor") << "BackColor" << QVariant(QColor(128, 128, 128))
                               << QStringList{"BackColor"};
    QTest::newRow("FillColor") << "FillColor" << QVariant(QColor(Qt::green))
                               << QStringList{"FillColor"};
    QTest::newRow("ForeColor") << "ForeColor" << QVariant(QColor(Qt::red))
                               << QStringList{"ForeColor"};
    QPixmap picture(4, 4);
    picture.fill(Qt::green);
    QTest::newRow("Picture") << "Picture" << QVariant(picture) << QStringList{"Picture"};
    QTest::newRow("CurrentX") << "CurrentX" << QVariant(3.5) << QStringList{"CurrentX"};
    QTest::newRow("CurrentY") << "CurrentY" << QVariant(-2.0) << QStringList{"CurrentY"};
    // The empty list means that a new outline sends no PropertyChanged at all. The coordinates are
    // whole numbers, so rounding leaves them as they are and the read-back matches.
    QTest::newRow("DataPoints") << "DataPoints"
                                << QVariant::fromValue(XYPointList{{1, 2}, {3, 4}, {5, 6}})
                                << QStringList{};
}

void PolygonDialInterface::assignmentsNotify() {
    QFETCH(QString, property);
    QFETCH(QVariant, value);
    QFETCH(QStringList, notified);

    PolygonDial dial;
    QSignalSpy spy(&dial, &PolygonDial::PropertyChanged);
    QVERIFY(dial.setProperty(qPrintable(property), value));
    QStringList names;
    // Each spy entry is the argument list of one emission, and its first argument is the property
    // name.
    for (const QList<QVariant>& call : spy) names.append(call.at(0).toString());
    // Comparing whole lists catches a second or missing notification as well as a wrong name.
    QCOMPARE(names, notified);
    // A QVariant does not compare pixmaps by their pixels, so pictures are compared as images.
    if (property == QLatin1String("Picture")) {
        QCOMPARE(dial.Picture().toImage(), value.value<QPixmap>().toImage());
    } else {
        QCOMPARE(dial.property(qPrintable(property)), value);
    }
}

// Hosts assign doubles; the dial keeps singles.
void PolygonDialInterface::hostValuesRoundToSingle() {
    PolygonDial dial;
    QVERIFY(dial.setProperty("Angle", 0.1));
    QCOMPARE(dial.Angle(), 0.1F);
    // The nearest single to 0.1 is about 0.10000000149, and that is what the host reads back, not
    // the 0.1 it assigned.
    QCOMPARE(dial.property("Angle").toDouble(), static_cast<double>(0.1F));
    QVERIFY(dial.setProperty("CurrentY", 1.0 / 3.0));
    QCOMPARE(dial.property("CurrentY").toDouble(), static_cast<double>(1.0F / 3.0F));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Angle must be a finite number"));
    // The largest finite single is about 3.4e38. setProperty() still returns true, because the
    // value was handed to the setter; the refusal shows only in the warning and in the angle,
    // which keeps the earlier 0.1F.
    QVERIFY(dial.setProperty("Angle", 1e300));  // beyond single precision
    QCOMPARE(dial.Angle(), 0.1F);
}

void PolygonDialInterface::refusesUnusableValues() {
    PolygonDial dial;
    dial.setAngle(20.0F);
    // Created after the first setAngle(), so that its notification is not counted and the final
    // zero speaks for the refusals alone.
    QSignalSpy spy(&dial, &PolygonDial::PropertyChanged);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Angle must be a finite number"));
    dial.setAngle(std::numeric_limits<float>::quiet_NaN());
    QCOMPARE(dial.Angle(), 20.0F);

    // A plain colour has a zero top byte; a system colour needs a known index (25 has none).
    for (const OleColor bad : {0x01000000U, 0x80000019U, 0x8000001FU, 0x80010005U}) {
        // 0x01000000 has a top byte without the system bit, 0x80000019 and 0x8000001F have the
        // indexes 25 and 31, and 0x80010005 has a stray bit above the index 5: such bits are
        // refused, not masked off.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is not a colour value"));
        QVERIFY(!dial.setBackColorValue(bad));
    }
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("invalid QColor"));
    dial.setBackColor(QColor());
    // Neither the bad values nor the invalid QColor moved the colour from its default.
    QCOMPARE(dial.BackColorValue(), 0x8000000FU);
    QCOMPARE(spy.count(), 0);
}

void PolygonDialInterface::mouseEventsCarryButtonShiftAndPosition() {
    PolygonDial dial;
    dial.resize(100, 100);
    QSignalSpy down(&dial, &PolygonDial::MouseDown);
    QSignalSpy move(&dial, &PolygonDial::MouseMove);
    QSignalSpy up(&dial, &PolygonDial::MouseUp);

    // A mouse event carries both the button that changed and the buttons held, and the dial's
    // signals draw on one or the other. sendEvent() delivers before it returns and does not take
    // the event over, so it can live on the stack.
    const auto send = [&dial](QEvent::Type type, QPointF at, Qt::MouseButton button,
                              Qt::MouseButtons held, Qt::KeyboardModifiers modifiers) {
        QMouseEvent event(type, at, dial.mapToGlobal(at), button, held, modifiers);
        QCoreApplication::sendEvent(&dial, &event);
    };
    send(QEvent::MouseButtonPress, {10.5, 20}, Qt::RightButton, Qt::RightButton,
         Qt::ShiftModifier | Qt::ControlModifier);
    send(QEvent::MouseMove, {11, 21}, Qt::NoButton, Qt::RightButton | Qt::MiddleButton,
         Qt::AltModifier);
    // Qt hands a widget moves without a held button only when it has mouse tracking, so this event
    // also checks that the dial has it switched on.
    send(QEvent::MouseMove, {12, 22}, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    send(QEvent::MouseButtonRelease, {13, 23}, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);

    const auto args = [](short button, short shift, float x, float y) {
        // fromValue() keeps button and shift as short, the signal's own types; the plain QVariant
        // constructor would make them int.
        return QList<QVariant>{QVariant::fromValue(button), QVariant::fromValue(shift), x, y};
    };
    QCOMPARE(down.count(), 1);
    // The right button is 2, and Shift with Control makes 3. The half pixel in 10.5 survives, so
    // the position is not cut to whole pixels.
    QCOMPARE(down.at(0), args(2, 3, 10.5F, 20.0F));
    QCOMPARE(move.count(), 2);
    // A move reports the buttons held as a sum: right 2 plus middle 4 is 6. Alt alone gives 4.
    QCOMPARE(move.at(0), args(6, 4, 11.0F, 21.0F));
    QCOMPARE(move.at(1), args(0, 0, 12.0F, 22.0F));  // no button held
    QCOMPARE(up.count(), 1);
    // No button is held any more at this point, so the 1 comes from the button that was released.
    QCOMPARE(up.at(0), args(1, 0, 13.0F, 23.0F));
}

// Radians use 3.14159012, not pi: at offset 90 the cosine is about 1.27e-6 instead of nearly 0,
// and m22 repeats m11 exactly.
void PolygonDialInterface::turnUsesTheShortPi() {
    PolygonDial dial;
    dial.setOffset(90);
    W5Ctrl::Transform t = dial.RotationTransform();
    // Compared by difference because the expected number is rounded to five digits. With a fuller
    // pi the cosine would be almost 0 and miss by more than 1e-6, a thousand times the tolerance.
    QVERIFY2(std::abs(t.m11 - 1.2676e-6F) < 0.001e-6F, qPrintable(QString::number(t.m11, 'g', 9)));
    // A point maps to (x * m11 + y * m21, x * m12 + y * m22), so (46, 0) goes to about (0, -46).
    // That is up, since y grows downwards.
    QCOMPARE(t.m12, -1.0F);
    QCOMPARE(t.m21, 1.0F);
    QCOMPARE(t.m22, t.m11);
    // The matrix turns about the origin and holds no shift to the dial's centre.
    QCOMPARE(t.dx, 0.0F);
    QCOMPARE(t.dy, 0.0F);

    // Inverting alone re-applies the turn. It changes the sign of the two sine terms, so the same
    // 90 degrees now turn the other way.
    dial.setInvert(true);
    t = dial.RotationTransform();
    QCOMPARE(t.m12, 1.0F);
    QCOMPARE(t.m21, -1.0F);

    dial.setOffset(0);
    dial.setInvert(false);
    // Each assignment computes the turn afresh from the current values, so nothing of the earlier
    // 90 degrees is left over.
    QCOMPARE(dial.RotationTransform(), W5Ctrl::Transform{});
}

void PolygonDialInterface::dataPointsRoundHalvesToEven() {
    PolygonDial dial;
    QVERIFY(dial.setDataPoints(
        {XYPoint{2.5F, 3.5F}, XYPoint{-2.5F, -3.5F}, XYPoint{0.49F, -0.51F}, XYPoint{7.0F, 1e9F}}));
    // The halves 2.5 and 3.5 go to 2 and 4, and the negative ones mirror them; 0.49 and -0.51 go
    // to the nearest integers, 0 and -1. A single holds 1e9 exactly.
    QCOMPARE(dial.DesignPoints(), QPolygon({{2, 4}, {-2, -4}, {0, -1}, {7, 1000000000}}));
    // Read back as new points holding the stored integers.
    const XYPointList read = dial.DataPoints();
    QCOMPARE(read, (XYPointList{{2, 4}, {-2, -4}, {0, -1}, {7, 1e9F}}));
    QCOMPARE(dial.property("DataPoints").value<XYPointList>(), read);
    // Scaled points match the design points one for one, even before the dial has been drawn.
    QCOMPARE(dial.ScaledPoints().size(), 4);
}

void PolygonDialInterface::dataPointsEmptyOrUnusableLeaveTheOutline() {
    PolygonDial dial;
    // A copy to compare with after each refused assignment.
    const QPolygon builtIn = dial.DesignPoints();
    QCOMPARE(builtIn.size(), 24);

    QVERIFY(dial.setDataPoints({}));  // nothing to take: nothing changes
    QCOMPARE(dial.DesignPoints(), builtIn);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Both coordinates are tried, with values that are not finite and with 3e9, which is above the
    // largest 32-bit integer, 2147483647.
    for (const XYPoint bad :
         {XYPoint{nan, 0}, XYPoint{0, inf}, XYPoint{3e9F, 0}, XYPoint{0, -3e9F}}) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("outside the 32-bit range"));
        // The good point comes first, so a setter that stored points while still checking them
        // would change the outline before it met the bad one.
        QVERIFY(!dial.setDataPoints({XYPoint{1, 1}, bad}));
        QCOMPARE(dial.DesignPoints(), builtIn);
    }

    // One point over the limit; removing the last one below gives exactly 32767, which is
    // accepted.
    XYPointList many(32768, XYPoint{1, 1});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("at most 32767 points"));
    QVERIFY(!dial.setDataPoints(many));
    QCOMPARE(dial.DesignPoints(), builtIn);
    many.removeLast();
    QVERIFY(dial.setDataPoints(many));
    QCOMPARE(dial.DesignPoints().size(), 32767);
}

void PolygonDialInterface::dataPointsFromHostObjects() {
    PolygonDial dial;
    // The list holds only a pointer to this object, so it has to live until the call is over.
    HostPoint hostPoint(-4.5, 5.5);
    const QVariantList items{
        QVariant::fromValue(XYPoint{1, 2}),
        QVariant(QPointF(3.5, -1.25)),
        QVariant(QVariantMap{{"X", 7}, {"Y", "8"}}),
        QVariant::fromValue(static_cast<QObject*>(&hostPoint)),
        QVariant::fromValue(HostGadget{9, -9}),
    };
    QVERIFY(dial.setDataPointsFrom(items));
    // The same rounding applies to each kind of item: 3.5 becomes 4, -1.25 becomes -1, -4.5
    // becomes -4 and 5.5 becomes 6. The text "8" counts as a number.
    QCOMPARE(dial.DesignPoints(), QPolygon({{1, 2}, {4, -1}, {7, 8}, {-4, 6}, {9, -9}}));

    const QPolygon before = dial.DesignPoints();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("needs numeric X and Y"));
    // The map lacks Y. The usable point after it is not taken either: a list goes in whole or not
    // at all.
    QVERIFY(!dial.setDataPointsFrom({QVariant(QVariantMap{{"X", 1}}), QVariant(QPointF(1, 1))}));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("needs numeric X and Y"));
    // Text is not parsed into a pair of coordinates.
    QVERIFY(!dial.setDataPointsFrom({QVariant(QStringLiteral("1,2"))}));
    QCOMPARE(dial.DesignPoints(), before);
}

void PolygonDialInterface::dataPointToStringText() {
    PolygonDial dial;
    // One line for each design point, x and y parted by a tab, and a line end after the last point
    // too. The numbers are the unscaled ones.
    QCOMPARE(dial.DataPointToString(),
             QStringLiteral("46\t-1\r\n45\t0\r\n44\t0\r\n44\t1\r\n41\t1\r\n41\t3\r\n35\t7\r\n"
                            "-26\t7\r\n-71\t-2\r\n-71\t-3\r\n-70\t-4\r\n-73\t-23\r\n-63\t-23\r\n"
                            "-50\t-9\r\n-11\t-16\r\n7\t-16\r\n8\t-15\r\n10\t-15\r\n21\t-9\r\n"
                            "41\t-4\r\n41\t-3\r\n44\t-3\r\n45\t-2\r\n46\t-2\r\n"));

    QVERIFY(dial.setDataPoints({XYPoint{0, 0}, XYPoint{10, 0}, XYPoint{0, 10}}));
    QCOMPARE(dial.property("DataPointToString").toString(),
             QStringLiteral("0\t0\r\n10\t0\r\n0\t10\r\n"));
}

void PolygonDialInterface::transformHelpers() {
    const W5Ctrl::Transform quarter{0, 1, -1, 0, 0, 0};  // (x, y) -> (-y, x)
    // Mapping goes through ToQTransform(), so these checks also cover the placing of the matrix
    // fields in a QTransform.
    const auto map = [](const W5Ctrl::Transform& t, QPointF p) {
        return W5Ctrl::ToQTransform(t).map(p);
    };
    QCOMPARE(map(W5Ctrl::Translation(3, -2), {1, 1}), QPointF(4, -1));
    // The first transform applies first.
    QCOMPARE(map(W5Ctrl::Combine(W5Ctrl::Translation(10, 0), quarter), {0, 0}), QPointF(0, 10));
    // The turn leaves the origin where it is and the shift then moves it to (10, 0). In the order
    // above, the shift comes first and the turn carries (10, 0) to (0, 10).
    QCOMPARE(map(W5Ctrl::Combine(quarter, W5Ctrl::Translation(10, 0)), {0, 0}), QPointF(10, 0));
    // About a point: that point stays put; about the origin the transform is unchanged.
    const W5Ctrl::Transform aboutPoint = W5Ctrl::AboutPoint(quarter, 10, 5);
    QCOMPARE(map(aboutPoint, {10, 5}), QPointF(10, 5));
    // One unit to the right of the fixed point becomes one unit below it: (1, 0) turns to (0, 1),
    // giving (10, 6).
    QCOMPARE(map(aboutPoint, {11, 5}), QPointF(10, 6));
    QCOMPARE(W5Ctrl::AboutPoint(quarter, 0, 0), quarter);
}

void PolygonDialInterface::colourValues_data() {
    QTest::addColumn<uint>("value");
    QTest::addColumn<QColor>("expected");  // invalid: the value names no colour
    QPalette palette;
    palette.setColor(QPalette::Button, QColor(1, 2, 3));
    palette.setColor(QPalette::Dark, QColor(4, 5, 6));
    palette.setColor(QPalette::ButtonText, QColor(7, 8, 9));
    // Only the disabled group gets this text colour, so the grey-text row passes only if the value
    // resolves to that group.
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(10, 11, 12));
    // Set here because the data function runs before the test function, whose dials then start
    // with these colours.
    QApplication::setPalette(palette);

    QTest::newRow("red") << 0x000000FFU << QColor(255, 0, 0);
    // Red is the low byte, 0x00, green 0x80 and blue 0xFF.
    QTest::newRow("blue-green") << 0x00FF8000U << QColor(0, 128, 255);
    QTest::newRow("button face") << 0x8000000FU << QColor(1, 2, 3);
    QTest::newRow("button shadow") << 0x80000010U << QColor(4, 5, 6);
    QTest::newRow("button text") << 0x80000012U << QColor(7, 8, 9);
    QTest::newRow("grey text") << 0x80000011U << QColor(10, 11, 12);
    QTest::newRow("index 25") << 0x80000019U << QColor();
    QTest::newRow("index 31") << 0x8000001FU << QColor();
    QTest::newRow("top byte") << 0x02000000U << QColor();
}

void PolygonDialInterface::colourValues() {
    QFETCH(uint, value);
    QFETCH(QColor, expected);
    const PolygonDial dial;  // takes the application palette
    const auto resolved = W5Controls::ResolveOleColor(value, dial.palette());
    QCOMPARE(resolved.has_value(), expected.isValid());
    // The optional may be read here because the check above leaves the function when the two
    // disagree.
    if (expected.isValid()) QCOMPARE(*resolved, expected);
    // Only plain colours make the way back. A system colour resolves to a palette entry, and that
    // colour no longer tells which index it came from.
    if (value < 0x01000000U) QCOMPARE(W5Controls::ToOleColor(expected), value);
}

// A system colour shows as the palette's colour and keeps following it; a QColor set through the
// property is stored as a plain colour; reset returns to the default system colour.
void PolygonDialInterface::colourPropertiesShowTheStoredColour() {
    PolygonDial dial;
    // This is a copy, so a change reaches the dial only through setPalette().
    QPalette palette = dial.palette();
    palette.setColor(QPalette::Button, QColor(1, 2, 3));
    dial.setPalette(palette);
    QCOMPARE(dial.property("BackColor").value<QColor>(), QColor(1, 2, 3));
    // The dial stores the system value itself, not the colour it resolved to, and can therefore
    // follow the palette.
    QCOMPARE(dial.BackColorValue(), W5Controls::kButtonFaceColor);

    QVERIFY(dial.setProperty("BackColor", QColor(0x10, 0x20, 0x30, 0x40)));  // alpha is dropped
    QCOMPARE(dial.BackColorValue(), 0x00302010U);
    QCOMPARE(dial.BackColor(), QColor(0x10, 0x20, 0x30));
    palette.setColor(QPalette::Button, QColor(4, 5, 6));
    dial.setPalette(palette);
    // The stored value is now a plain colour, so the new button colour has no effect on it.
    QCOMPARE(dial.BackColor(), QColor(0x10, 0x20, 0x30));

    // Resets through the meta-object, the route open to a form editor.
    QVERIFY(
        dial.metaObject()->property(dial.metaObject()->indexOfProperty("BackColor")).reset(&dial));
    QCOMPARE(dial.BackColorValue(), W5Controls::kButtonFaceColor);
    // The reset colour resolves against the palette of the moment, not the one in force when the
    // dial last used it.
    QCOMPARE(dial.BackColor(), QColor(4, 5, 6));

    QVERIFY(dial.setFillColorValue(0x8000000DU));  // the highlight colour
    QCOMPARE(dial.FillColor(), dial.palette().color(QPalette::Active, QPalette::Highlight));
    dial.resetFillColor();
    QCOMPARE(dial.FillColorValue(), 0U);
    dial.setForeColor(Qt::white);
    dial.resetForeColor();
    QCOMPARE(dial.ForeColorValue(), W5Controls::kButtonTextColor);
}

// Also needed for QApplication::setPalette() in colourValues_data(): the application object exists
// before the slots run.
QTEST_MAIN(PolygonDialInterface)
#include "tst_polygon_dial_interface.moc"
