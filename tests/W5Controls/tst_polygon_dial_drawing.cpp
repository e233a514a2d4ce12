// What the dial draws: rotation sense, scaling, axes, colours and clearing, read from an off-screen
// rendering.
#include <QPixmap>
#include <QtTest>

#include "W5Controls/polygon_dial.h"
#include "dial_test_support.h"

using W5Controls::PolygonDial;
using W5Controls::XYPoint;

class PolygonDialDrawing : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void outlineBounds_data();
    void outlineBounds();
    void radiusRoundsHalvesToEven_data();
    void radiusRoundsHalvesToEven();
    void scalesInSinglePrecision();
    void axesStayUnrotatedAndDotted();
    void newOutlineKeepsBuiltInExtent();
    void clsLeavesOnlyTheSurface();
};

// Pixel bounds of the drawn polygon for sizes and turns. With y growing downwards, the tip (design
// x = 46) ends 46 * k from the centre and the tail (design x = -73) 73 * k.
void PolygonDialDrawing::outlineBounds_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<float>("angle");
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("invert");
    QTest::addColumn<QRect>("expected");

    // 200 x 200: centre (100, 100), r = 62, tip at +62, tail at -98, y from -31 to +9.
    QTest::newRow("unturned") << QSize(200, 200) << 0.0F << 0 << false
                              << QRect(QPoint(2, 69), QPoint(162, 109));
    QTest::newRow("offset 90 points up")
        << QSize(200, 200) << 0.0F << 90 << false << QRect(QPoint(69, 38), QPoint(109, 198));
    QTest::newRow("offset 90 inverted points down")
        << QSize(200, 200) << 0.0F << 90 << true << QRect(QPoint(91, 2), QPoint(131, 162));
    QTest::newRow("angle and offset add")
        << QSize(200, 200) << 60.0F << 30 << false << QRect(QPoint(69, 38), QPoint(109, 198));
    QTest::newRow("angle 180 points left")
        << QSize(200, 200) << 180.0F << 0 << false << QRect(QPoint(38, 91), QPoint(198, 131));
    // 200 x 100: centre (100, 50), r = 31: tip at +31, tail at -49, y from -16 to +5.
    QTest::newRow("200 x 100") << QSize(200, 100) << 0.0F << 0 << false
                               << QRect(QPoint(51, 34), QPoint(131, 55));
}

void PolygonDialDrawing::outlineBounds() {
    QFETCH(QSize, size);
    QFETCH(float, angle);
    QFETCH(int, offset);
    QFETCH(bool, invert);
    QFETCH(QRect, expected);

    PolygonDial dial;
    DialTest::UsePlainColours(dial);
    dial.resize(size);
    dial.setOffset(offset);
    dial.setInvert(invert);
    dial.setAngle(angle);
    const QImage image = DialTest::Render(dial);
    const QRect bounds = DialTest::OutlineBounds(image);

    // One pixel of play for the rasteriser's treatment of edges under a turn.
    QVERIFY2(std::abs(bounds.left() - expected.left()) <= 1 &&
                 std::abs(bounds.right() - expected.right()) <= 1 &&
                 std::abs(bounds.top() - expected.top()) <= 1 &&
                 std::abs(bounds.bottom() - expected.bottom()) <= 1,
             qPrintable(QStringLiteral("drawn %1,%2 to %3,%4")
                            .arg(bounds.left())
                            .arg(bounds.top())
                            .arg(bounds.right())
                            .arg(bounds.bottom())));
}

// The tip point (46, -1) lands at the radius r = smaller side / 3.2, halves to even.
void PolygonDialDrawing::radiusRoundsHalvesToEven_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("radius");
    QTest::newRow("200 square: 62.5 -> 62") << QSize(200, 200) << 62;
    QTest::newRow("216 square: 67.5 -> 68") << QSize(216, 300) << 68;
    QTest::newRow("24 high: 7.5 -> 8") << QSize(50, 24) << 8;
    QTest::newRow("8 wide: 2.5 -> 2") << QSize(8, 40) << 2;
    QTest::newRow("100 high: 31.25 -> 31") << QSize(200, 100) << 31;
    QTest::newRow("1 wide: 0.3125 -> 0") << QSize(1, 50) << 0;
}

void PolygonDialDrawing::radiusRoundsHalvesToEven() {
    QFETCH(QSize, size);
    QFETCH(int, radius);
    PolygonDial dial;
    dial.resize(size);
    DialTest::Render(dial);
    QCOMPARE(dial.ScaledPoints().at(0).x(), radius);
}

// 200 x 100 scales by 31 / 46 held as a single: -23 * k is -15.5000004, which rounds to -16 (the
// exact ratio would give -15). Expected points worked out from the outline table.
void PolygonDialDrawing::scalesInSinglePrecision() {
    PolygonDial dial;
    dial.resize(200, 100);
    DialTest::Render(dial);
    const QPolygon expected({{31, -1},   {30, 0},   {30, 0},   {30, 1},   {28, 1},   {28, 2},
                             {24, 5},    {-18, 5},  {-48, -1}, {-48, -2}, {-47, -3}, {-49, -16},
                             {-42, -16}, {-34, -6}, {-7, -11}, {5, -11},  {5, -10},  {7, -10},
                             {14, -6},   {28, -3},  {28, -2},  {30, -2},  {30, -1},  {31, -1}});
    QCOMPARE(dial.ScaledPoints(), expected);

    // The tip (31, -1) is drawn one pixel above the horizontal axis, 31 right of the centre.
    DialTest::UsePlainColours(dial);
    const QImage image = DialTest::Render(dial);
    QVERIFY(DialTest::IsOutlinePixel(image, 100 + 31, 50 - 1));
    QVERIFY(!DialTest::IsOutlinePixel(image, 100 + 33, 50 - 1));
}

// The axes cross at the centre in the button-shadow colour, dotted, one pixel wide, and do not turn
// with the outline.
void PolygonDialDrawing::axesStayUnrotatedAndDotted() {
    PolygonDial dial;
    DialTest::UsePlainColours(dial);
    dial.resize(200, 200);
    dial.setAngle(45.0F);
    const QImage image = DialTest::Render(dial);

    const auto countShadow = [&image](QPoint from, QPoint step, int n) {
        int shadow = 0;
        for (int i = 0; i < n; ++i) {
            const QPoint p = from + i * step;
            if (QColor(image.pixel(p)) == DialTest::kShadow) ++shadow;
        }
        return shadow;
    };
    // Left end of the horizontal axis and top end of the vertical one, away from the outline.
    const int onRow = countShadow({0, 100}, {1, 0}, 40);
    const int onColumn = countShadow({100, 0}, {0, 1}, 40);
    QVERIFY2(onRow >= 8 && onRow <= 32, qPrintable(QString::number(onRow)));  // dotted, not solid
    QVERIFY2(onColumn >= 8 && onColumn <= 32, qPrintable(QString::number(onColumn)));
    QCOMPARE(countShadow({0, 99}, {1, 0}, 40), 0);  // one pixel wide
    QCOMPARE(countShadow({0, 101}, {1, 0}, 40), 0);
    // The 45-degree turn shows in the outline: the tip goes up and to the right.
    QVERIFY(DialTest::IsOutlinePixel(image, 100 + 28, 100 - 28));
    QVERIFY(!DialTest::IsOutlinePixel(image, 100 + 28, 100 + 28));
}

// A triangle (0,0), (10,0), (0,10) is still scaled by the built-in design size 46.
void PolygonDialDrawing::newOutlineKeepsBuiltInExtent() {
    PolygonDial dial;
    DialTest::UsePlainColours(dial);
    dial.resize(200, 200);
    QVERIFY(dial.setDataPoints({XYPoint{0, 0}, XYPoint{10, 0}, XYPoint{0, 10}}));
    QCOMPARE(dial.Extent(), 46);
    QCOMPARE(dial.ScaledPoints(), QPolygon({{0, 0}, {13, 0}, {0, 13}}));

    const QImage image = DialTest::Render(dial);
    QCOMPARE(DialTest::OutlineBounds(image), QRect(QPoint(100, 100), QPoint(113, 113)));
    QVERIFY(DialTest::IsOutlinePixel(image, 103, 103));   // inside
    QVERIFY(!DialTest::IsOutlinePixel(image, 111, 111));  // beyond the long side
}

void PolygonDialDrawing::clsLeavesOnlyTheSurface() {
    PolygonDial dial;
    DialTest::UsePlainColours(dial);
    dial.resize(120, 120);
    QPixmap picture(10, 10);
    picture.fill(Qt::yellow);
    dial.setPicture(picture);
    DialTest::Render(dial);  // the dial has its size and has been drawn

    dial.Cls();
    QImage image = DialTest::Render(dial);
    QCOMPARE(QColor(image.pixel(5, 5)), QColor(Qt::yellow));
    QCOMPARE(QColor(image.pixel(60, 5)), QColor(Qt::white));
    QVERIFY(DialTest::OutlineBounds(image).isNull());
    QCOMPARE(QColor(image.pixel(0, 60)), QColor(Qt::white));  // no axes either

    // The next paint, an uncovered window say, draws the dial again.
    image = DialTest::Render(dial);
    QVERIFY(!DialTest::OutlineBounds(image).isNull());
    QCOMPARE(QColor(image.pixel(5, 5)), QColor(Qt::yellow));
}

QTEST_MAIN(PolygonDialDrawing)
#include "tst_polygon_dial_drawing.moc"
