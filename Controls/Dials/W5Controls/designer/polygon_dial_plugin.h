/*
 * Declares an object that is a QObject for the plugin loader and a widget factory for the form
 * tools; Q_INTERFACES lets qobject_cast reach the factory side.
 */
#pragma once

#include <QObject>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>

namespace W5Controls {

// Offers PolygonDial to Qt Designer and to QUiLoader, which create it by its class name.
class PolygonDialPlugin : public QObject, public QDesignerCustomWidgetInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QDesignerCustomWidgetInterface")
    Q_INTERFACES(QDesignerCustomWidgetInterface)

  public:
    explicit PolygonDialPlugin(QObject* parent = nullptr);

    QString name() const override;
    QString group() const override;
    QString toolTip() const override;
    QString whatsThis() const override;
    QString includeFile() const override;
    QIcon icon() const override;
    bool isContainer() const override;
    QWidget* createWidget(QWidget* parent) override;
    bool isInitialized() const override;
    void initialize(QDesignerFormEditorInterface* core) override;
    QString domXml() const override;

  private:
    // Set by initialize and reported by isInitialized, so that a host can tell whether set-up has
    // run.
    bool initialized_ = false;
};

}  // namespace W5Controls
