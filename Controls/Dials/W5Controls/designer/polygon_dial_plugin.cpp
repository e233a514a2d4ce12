/*
 * Describes the dial to Qt Designer and QUiLoader and builds instances for them. The host calls
 * initialize, reads the descriptive texts and the default form fragment, and then asks
 * createWidget for dials. Only the initialised flag is kept between calls.
 */
#include "polygon_dial_plugin.h"

#include <QIcon>

#include "W5Controls/polygon_dial.h"

namespace W5Controls {

PolygonDialPlugin::PolygonDialPlugin(QObject* parent) : QObject(parent) {}

QString PolygonDialPlugin::name() const {
    // Must equal the class attribute in domXml, because the form loader looks the widget up by
    // this text.
    return QStringLiteral("W5Controls::PolygonDial");
}

QString PolygonDialPlugin::group() const {
    return QStringLiteral("W5Controls");
}

QString PolygonDialPlugin::toolTip() const {
    return QStringLiteral("Polygon dial");
}

QString PolygonDialPlugin::whatsThis() const {
    return QStringLiteral("Shows an angle as a pointer outline turned about the centre.");
}

QString PolygonDialPlugin::includeFile() const {
    return QStringLiteral("W5Controls/polygon_dial.h");
}

QIcon PolygonDialPlugin::icon() const {
    return {};
}

bool PolygonDialPlugin::isContainer() const {
    return false;
}

QWidget* PolygonDialPlugin::createWidget(QWidget* parent) {
    // A non-null parent owns the new dial; without one, the caller does.
    return new PolygonDial(parent);
}

bool PolygonDialPlugin::isInitialized() const {
    return initialized_;
}

void PolygonDialPlugin::initialize(QDesignerFormEditorInterface* /*core*/) {
    initialized_ = true;
}

QString PolygonDialPlugin::domXml() const {
    return QStringLiteral(
        "<ui language=\"c++\">\n"
        " <widget class=\"W5Controls::PolygonDial\" name=\"polygonDial\">\n"
        "  <property name=\"geometry\">\n"
        "   <rect><x>0</x><y>0</y><width>120</width><height>120</height></rect>\n"
        "  </property>\n"
        " </widget>\n"
        "</ui>\n");
}

}  // namespace W5Controls
