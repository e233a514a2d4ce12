/*
 * Builds a window with three polygon dials and one set of controls that moves them together. The
 * constructor makes each dial through its local helper place, which also puts it in dials_, and
 * the slider, spin box and check box handlers loop over that list, so a dial added through place
 * follows the controls with no further wiring. Mouse signals go the other way, from a dial through
 * ShowMouse into mouseLabel_.
 */
#include "gallery_window.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include "W5Controls/polygon_dial.h"

using W5Controls::PolygonDial;
using W5Controls::XYPoint;

GalleryWindow::GalleryWindow(QWidget* parent) : QWidget(parent) {
    setWindowTitle(tr("Dial gallery"));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    layout->addLayout(row, 1);

    auto* dialBox = new QWidget(this);
    auto* dialRow = new QHBoxLayout(dialBox);
    row->addWidget(dialBox, 1);
    dialRow->setContentsMargins(0, 0, 0, 0);
    // Capturing by reference is fine here because place runs only inside this constructor. The
    // lambdas it connects live longer, so they capture nothing but this.
    const auto place = [&](const QString& caption) {
        auto* group = new QGroupBox(caption, dialBox);
        auto* groupLayout = new QVBoxLayout(group);
        auto* dial = new PolygonDial(group);
        dial->setMinimumSize(120, 120);
        groupLayout->addWidget(dial);
        dialRow->addWidget(group);
        dials_.append(dial);
        // The handler reads mouseLabel_ when a signal arrives, not when it is connected, so the
        // label may be created further down.
        connect(dial, &PolygonDial::MouseDown, this,
                [this](short b, short s, float x, float y) { ShowMouse(tr("down"), b, s, x, y); });
        connect(dial, &PolygonDial::MouseUp, this,
                [this](short b, short s, float x, float y) { ShowMouse(tr("up"), b, s, x, y); });
        return dial;
    };

    place(tr("Built-in pointer"));

    PolygonDial* coloured = place(tr("Own colours"));
    coloured->setBackColor(QColor(20, 30, 60));
    coloured->setFillColor(QColor(250, 180, 40));
    coloured->setForeColor(QColor(255, 255, 255));

    PolygonDial* triangle = place(tr("Triangle outline"));
    triangle->setFillColor(QColor(40, 140, 60));
    triangle->setDataPoints({XYPoint{46, 0}, XYPoint{-20, -15}, XYPoint{-20, 15}});

    auto* controls = new QFormLayout;
    layout->addLayout(controls);

    auto* angle = new QSlider(Qt::Horizontal, this);
    // The range holds 0, where a new slider starts, so the first text "0" is right although
    // valueChanged has not fired yet.
    angle->setRange(-360, 360);
    auto* angleValue = new QLabel(QStringLiteral("0"), this);
    auto* angleRow = new QHBoxLayout;
    angleRow->addWidget(angle, 1);
    angleRow->addWidget(angleValue);
    controls->addRow(tr("Angle"), angleRow);
    // angleValue is a local pointer and must be captured by value; a reference to it would dangle
    // once the constructor returns.
    connect(angle, &QSlider::valueChanged, this, [this, angleValue](int value) {
        angleValue->setText(QString::number(value));
        for (PolygonDial* dial : dials_) dial->setAngle(static_cast<float>(value));
    });

    auto* offset = new QSpinBox(this);
    offset->setRange(-360, 360);
    controls->addRow(tr("Offset"), offset);
    connect(offset, &QSpinBox::valueChanged, this, [this](int value) {
        for (PolygonDial* dial : dials_) dial->setOffset(value);
    });

    auto* invert = new QCheckBox(tr("Invert (turn clockwise)"), this);
    controls->addRow(QString(), invert);
    connect(invert, &QCheckBox::toggled, this, [this](bool on) {
        for (PolygonDial* dial : dials_) dial->setInvert(on);
    });

    mouseLabel_ = new QLabel(tr("Click a dial to see its mouse events."), this);
    layout->addWidget(mouseLabel_);
    resize(560, 320);
}

void GalleryWindow::ShowMouse(const QString& what, short button, short shift, float x, float y) {
    // Each arg call fills the lowest-numbered marker left, so the calls must stay in the order of
    // %1 to %5.
    mouseLabel_->setText(tr("Mouse %1: button %2, shift %3, at %4, %5")
                             .arg(what)
                             .arg(button)
                             .arg(shift)
                             .arg(static_cast<double>(x))
                             .arg(static_cast<double>(y)));
}
