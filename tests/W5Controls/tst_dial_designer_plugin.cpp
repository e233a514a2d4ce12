// The dial as a form element: the Designer plugin found by QUiLoader, a .ui file with a dial and
// its properties loaded at run time.
#include <QFile>
#include <QUiLoader>
#include <QtTest>
#include <memory>

#include "W5Controls/polygon_dial.h"

using W5Controls::PolygonDial;

class DialDesignerPlugin : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void initTestCase();
    void loaderOffersTheDial();
    void formLoadsTheDialWithItsProperties();

  private:
    // A loader that looks only at the plugins built with the dial, not at the system's.
    static std::unique_ptr<QUiLoader> MakeLoader();
};

void DialDesignerPlugin::initTestCase() {
    QVERIFY2(!qEnvironmentVariableIsEmpty("Q8_BIN_DIR"), "Q8_BIN_DIR names the build's bin folder");
    QVERIFY2(QFile::exists(qEnvironmentVariable("Q8_BIN_DIR") + "/designer"),
             "the plugin is built into bin/designer");
}

std::unique_ptr<QUiLoader> DialDesignerPlugin::MakeLoader() {
    auto loader = std::make_unique<QUiLoader>();
    loader->clearPluginPaths();
    loader->addPluginPath(qEnvironmentVariable("Q8_BIN_DIR") + "/designer");
    return loader;
}

void DialDesignerPlugin::loaderOffersTheDial() {
    auto loader = MakeLoader();
    QVERIFY2(loader->availableWidgets().contains("W5Controls::PolygonDial"),
             qPrintable(loader->availableWidgets().filter("W5").join(',')));
    QWidget parent;
    QWidget* widget = loader->createWidget(QStringLiteral("W5Controls::PolygonDial"), &parent);
    QVERIFY(qobject_cast<PolygonDial*>(widget) != nullptr);
    QCOMPARE(widget->parent(), &parent);
}

void DialDesignerPlugin::formLoadsTheDialWithItsProperties() {
    auto loader = MakeLoader();
    QFile file(qEnvironmentVariable("Q8_SOURCE_DIR") + "/tests/W5Controls/dial_form.ui");
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    std::unique_ptr<QWidget> form(loader->load(&file));
    QVERIFY2(form != nullptr, qPrintable(loader->errorString()));

    auto* dial = form->findChild<PolygonDial*>(QStringLiteral("dial"));
    QVERIFY(dial != nullptr);
    QCOMPARE(dial->Offset(), 15);
    QCOMPARE(dial->Invert(), true);
    QCOMPARE(dial->Angle(), 30.5F);
    QCOMPARE(dial->FillColor(), QColor(255, 0, 0));
    QCOMPARE(dial->FillColorValue(), 0x000000FFU);
    QCOMPARE(dial->BackColor(), QColor(16, 32, 48));
    // A colour the form leaves alone keeps its system colour.
    QCOMPARE(dial->ForeColorValue(), W5Controls::kButtonTextColor);
    QCOMPARE(dial->size(), QSize(200, 100));

    // The loaded dial draws like any other: 31 / 46 scale, turned by 15 + 30.5 degrees clockwise.
    QImage image(dial->size(), QImage::Format_RGB32);
    dial->render(&image);
    QCOMPARE(dial->ScaledPoints().at(0), QPoint(31, -1));
    QCOMPARE(dial->RotationTransform().m12,
             static_cast<float>(std::sin(45.5 / 180.0 * 3.14159012)));
}

QTEST_MAIN(DialDesignerPlugin)
#include "tst_dial_designer_plugin.moc"
