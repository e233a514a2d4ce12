// Saving and loading a dial through the container's property bag.
#include <QBuffer>
#include <QSignalSpy>
#include <QtTest>

#include "W5Controls/polygon_dial.h"
#include "W5Controls/property_bag.h"

using W5Controls::PolygonDial;
using W5Controls::PropertyBag;
namespace W5Ctrl = W5Controls::W5Ctrl;

// Each slot builds its own bags and dials, so the tests can run alone or in a different order.
class DialPropertyBag : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void keysIgnoreCase();
    void saveThenLoadRestores();
    void emptyBagLoadsDefaults();
    void loadingDoesNotTurnTheDrawing();
    void signedSystemColoursLoad();
    void unusableValuesLoadAsDefaults();
    void bagSurvivesAStream();
};

void DialPropertyBag::keysIgnoreCase() {
    PropertyBag bag;
    bag.WriteProperty(QStringLiteral("Offset"), 15);
    QCOMPARE(bag.ReadProperty(QStringLiteral("OffSet")).toInt(), 15);
    QCOMPARE(bag.ReadProperty(QStringLiteral("OFFSET")).toInt(), 15);
    // The key differs only in case, so this replaces the entry instead of adding a second one; the
    // spelling first written, "Offset", is the one Keys() goes on reporting.
    bag.WriteProperty(QStringLiteral("offset"), 16);
    QCOMPARE(bag.Count(), 1);
    QCOMPARE(bag.ReadProperty(QStringLiteral("Offset")).toInt(), 16);
    QCOMPARE(bag.Keys(), QStringList{"Offset"});
    // A missing key gives back the caller's default, here 7, and the read does not add an entry
    // for it.
    QCOMPARE(bag.ReadProperty(QStringLiteral("Angle"), 7), QVariant(7));
    QVERIFY(!bag.Contains(QStringLiteral("Angle")));
}

void DialPropertyBag::saveThenLoadRestores() {
    PolygonDial saved;
    saved.setOffset(15);
    saved.setInvert(true);
    saved.setAngle(-32.25F);
    // The stored value holds red in its low byte and blue in its third, so the order is the
    // reverse of the QColor arguments.
    saved.setBackColor(QColor(0x30, 0x20, 0x10));  // stored as the plain value 0x00102030
    saved.setFillColorValue(0x8000000DU);
    saved.setForeColorValue(0x00ABCDEFU);
    QPixmap picture(3, 2);
    picture.fill(Qt::cyan);
    saved.setPicture(picture);
    saved.setCurrentX(4.5F);
    saved.setCurrentY(-1.5F);

    PropertyBag bag;
    saved.WriteProperties(bag);
    // Colours go into the bag in their stored form, system colours with the high bit.
    QCOMPARE(bag.ReadProperty(QStringLiteral("BackColor")).toUInt(), 0x00102030U);
    QCOMPARE(bag.ReadProperty(QStringLiteral("FillColor")).toUInt(), 0x8000000DU);
    // Sorted so that the comparison does not rest on the order in which the bag lists its keys.
    QStringList keys = bag.Keys();
    keys.sort();
    // The list is compared whole, so it also shows what is left out: the outline points are not
    // saved.
    QCOMPARE(keys, (QStringList{"Angle", "BackColor", "CurrentX", "CurrentY", "FillColor",
                                "ForeColor", "Invert", "Offset", "Picture"}));

    // A fresh dial has other values for all of these properties, so a match can only come from the
    // bag.
    PolygonDial loaded;
    loaded.ReadProperties(bag);
    QCOMPARE(loaded.Offset(), 15);
    QCOMPARE(loaded.Invert(), true);
    QCOMPARE(loaded.Angle(), -32.25F);
    QCOMPARE(loaded.BackColorValue(), 0x00102030U);
    QCOMPARE(loaded.FillColorValue(), 0x8000000DU);
    QCOMPARE(loaded.ForeColorValue(), 0x00ABCDEFU);
    QCOMPARE(loaded.Picture().toImage(), picture.toImage());
    QCOMPARE(loaded.CurrentX(), 4.5F);
    QCOMPARE(loaded.CurrentY(), -1.5F);
}

// Everything the bag can hold is first moved off its default. A load that skipped missing keys
// would leave these values standing and fail below.
void DialPropertyBag::emptyBagLoadsDefaults() {
    PolygonDial dial;
    dial.setOffset(5);
    dial.setInvert(true);
    dial.setAngle(5.0F);
    dial.setBackColorValue(0x00FFFFFFU);
    dial.setFillColorValue(0x00FFFFFFU);
    dial.setForeColorValue(0x00FFFFFFU);
    dial.setCurrentX(1.0F);
    dial.setCurrentY(1.0F);
    QPixmap picture(2, 2);
    picture.fill(Qt::red);
    dial.setPicture(picture);

    dial.ReadProperties(PropertyBag{});
    QCOMPARE(dial.Offset(), 0);
    QCOMPARE(dial.Invert(), false);
    QCOMPARE(dial.Angle(), 0.0F);
    QCOMPARE(dial.BackColorValue(), 0x8000000FU);
    QCOMPARE(dial.FillColorValue(), 0U);
    QCOMPARE(dial.ForeColorValue(), 0x80000012U);
    QCOMPARE(dial.CurrentX(), 0.0F);
    QCOMPARE(dial.CurrentY(), 0.0F);
    QVERIFY(dial.Picture().isNull());
}

// Loading sets the angle, offset and direction but keeps the drawing's turn until the next
// assignment of one of them; it reports no change.
void DialPropertyBag::loadingDoesNotTurnTheDrawing() {
    PropertyBag bag;
    bag.WriteProperty(QStringLiteral("Angle"), 90.0F);
    bag.WriteProperty(QStringLiteral("Offset"), 0);

    PolygonDial dial;
    QSignalSpy spy(&dial, &PolygonDial::PropertyChanged);
    dial.ReadProperties(bag);
    QCOMPARE(dial.Angle(), 90.0F);
    // Transform{} is the unturned state of a new dial, so the angle of 90 is stored but not yet
    // applied.
    QCOMPARE(dial.RotationTransform(), W5Ctrl::Transform{});
    QCOMPARE(spy.count(), 0);

    // Assigning the value already held must still recompute the turn; a shortcut for unchanged
    // values would leave the loaded angle unapplied. The sum 0 + 90 gives a sine of 1, which m12
    // holds negated.
    dial.setOffset(dial.Offset());
    QCOMPARE(dial.RotationTransform().m12, -1.0F);
}

void DialPropertyBag::signedSystemColoursLoad() {
    PropertyBag bag;
    // The same 32 bits read as a signed number, -2147483643, for a container that has only signed
    // integers.
    bag.WriteProperty(QStringLiteral("BackColor"), static_cast<int>(0x80000005U - 0x100000000LL));
    bag.WriteProperty(QStringLiteral("ForeColor"), qlonglong{0x00123456});
    PolygonDial dial;
    dial.ReadProperties(bag);
    QCOMPARE(dial.BackColorValue(), 0x80000005U);
    QCOMPARE(dial.ForeColorValue(), 0x00123456U);
    // Loaded system colours show as the palette's, plain ones as themselves.
    QCOMPARE(dial.BackColor(), dial.palette().color(QPalette::Active, QPalette::Base));
    QCOMPARE(dial.ForeColor(), QColor(0x56, 0x34, 0x12));
}

// Each value fails in its own way: text that is no number, a plain colour with a top byte, a
// system index without a colour, an integer above 2147483647, text for a picture, an infinity, and
// a point for a truth value.
void DialPropertyBag::unusableValuesLoadAsDefaults() {
    PropertyBag bag;
    bag.WriteProperty(QStringLiteral("Angle"), QStringLiteral("north"));
    bag.WriteProperty(QStringLiteral("BackColor"), 0x7F000000U);
    bag.WriteProperty(QStringLiteral("FillColor"), 0x80000019U);
    bag.WriteProperty(QStringLiteral("Offset"), qlonglong{5000000000});
    bag.WriteProperty(QStringLiteral("Picture"), QStringLiteral("logo.png"));
    bag.WriteProperty(QStringLiteral("CurrentX"), std::numeric_limits<double>::infinity());
    bag.WriteProperty(QStringLiteral("Invert"), QVariant::fromValue(QPoint(1, 1)));
    for (const char* key :
         {"Angle", "BackColor", "FillColor", "OffSet", "Picture", "CurrentX", "Invert"}) {
        // Must be registered before the load, and the test fails if one of these warnings does not
        // come. The pattern respects case, so the offset is listed as "OffSet", the spelling the
        // warning uses, and not as written above.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("property \"%1\"").arg(key)));
    }

    PolygonDial dial;
    // Only the offset starts away from its default, so its 0 below shows that an unusable value
    // resets the property and does not keep the old one.
    dial.setOffset(3);
    dial.ReadProperties(bag);
    QCOMPARE(dial.Angle(), 0.0F);
    QCOMPARE(dial.BackColorValue(), 0x8000000FU);
    QCOMPARE(dial.FillColorValue(), 0U);
    QCOMPARE(dial.Offset(), 0);
    QVERIFY(dial.Picture().isNull());
    QCOMPARE(dial.CurrentX(), 0.0F);
    QCOMPARE(dial.Invert(), false);
}

void DialPropertyBag::bagSurvivesAStream() {
    PolygonDial saved;
    saved.setOffset(15);
    saved.setAngle(12.0F);
    PropertyBag bag;
    saved.WriteProperties(bag);

    QByteArray bytes;
    {
        // The inner scope ends the writing stream before the bytes are read.
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << bag;
    }
    PropertyBag restored;
    {
        QDataStream in(bytes);
        in >> restored;
        QCOMPARE(in.status(), QDataStream::Ok);
    }
    PolygonDial loaded;
    loaded.ReadProperties(restored);
    QCOMPARE(loaded.Offset(), 15);
    QCOMPARE(loaded.Angle(), 12.0F);
    QCOMPARE(loaded.ForeColorValue(), 0x80000012U);

    // A cut-off or foreign stream leaves the bag as it was.
    for (const QByteArray& broken :
         {bytes.left(bytes.size() / 2), QByteArray("not a bag at all")}) {
        // The bag still holds the entries from the good read, so a failed read that cleared or
        // half filled it would show.
        QDataStream in(broken);
        in >> restored;
        // The cut-off stream also reports corrupt data, not merely a read past the end.
        QCOMPARE(in.status(), QDataStream::ReadCorruptData);
        // Nine although only two properties were set: saving writes the defaults too.
        QCOMPARE(restored.Count(), 9);
    }
}

// In a build with Qt Widgets this macro creates the QApplication that widgets and pixmaps need.
QTEST_MAIN(DialPropertyBag)
#include "tst_dial_property_bag.moc"
