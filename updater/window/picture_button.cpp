/*
 * Paints a tool button in two passes: the style draws the bare frame, then the icon and the
 * word-wrapped caption are painted over it in two areas, one below the other.
 */
#include "window/picture_button.h"

#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace q8 {

void PictureButton::paintEvent(QPaintEvent* /*event*/) {
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // The frame and the picture come from the style; the caption is drawn below, wrapped.
    const QString caption = option.text;
    // Only this copy of the option is emptied, so the style draws no text or icon of its own;
    // icon() still returns the button's picture.
    option.text.clear();
    option.icon = QIcon();
    option.toolButtonStyle = Qt::ToolButtonTextOnly;
    const int margin = 4;
    const QSize picture = iconSize();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);

    const QRect inner = rect().adjusted(margin, margin, -margin, -margin);
    const QRect pictureArea(inner.left(), inner.top(), inner.width(), picture.height());
    // With an 80 x 70 button and a 32 pixel icon, the picture fills rows 4 to 35 and the caption
    // starts at 39 with a height of 65 - 35 - 4 = 26.
    const QRect captionArea(inner.left(), pictureArea.bottom() + margin, inner.width(),
                            inner.bottom() - pictureArea.bottom() - margin);
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    icon().paint(&painter, pictureArea, Qt::AlignCenter, mode);
    painter.drawItemText(captionArea,
                         Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap | Qt::TextShowMnemonic,
                         palette(), isEnabled(), caption, QPalette::ButtonText);
}

}  // namespace q8
