#pragma once

#include <QList>
#include <QWidget>

class QLabel;
namespace W5Controls {
class PolygonDial;
}

// Three dials side by side (the built-in pointer, an inverted one in other colours, a triangle
// outline) driven together by an angle slider, an offset spin box and an invert check box.
class GalleryWindow : public QWidget {
    Q_OBJECT

  public:
    explicit GalleryWindow(QWidget* parent = nullptr);

  private:
    void ShowMouse(const QString& what, short button, short shift, float x, float y);

    QList<W5Controls::PolygonDial*> dials_;
    QLabel* mouseLabel_ = nullptr;
};
