// A command button with a picture above its caption; the caption wraps onto a second line
// when the button is too narrow for it.
#pragma once

#include <QToolButton>

namespace q8 {

class PictureButton : public QToolButton {
  public:
    using QToolButton::QToolButton;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace q8
