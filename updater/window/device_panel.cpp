/*
 * Builds the dock panel that shows the connected device and offers a few commands for it. The
 * constructor lays out the rows, dials, buttons and trend chart once, with placeholder values.
 * After that ShowDevice refreshes the rows from the core, and TakeReading feeds the dials, the
 * temperature and the chart. Both skip the visible labels while the panel is hidden, and showEvent
 * catches up on the rows. Commands go through the main window's menu actions or the core, so the
 * panel does no device work of its own.
 */
#include "window/device_panel.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "W5Controls/polygon_dial.h"
#include "core/code_texts.h"
#include "discovery/readout_text.h"
#include "window/main_window_controls.h"

namespace q8 {

namespace {

// In the order of dials_ and of a reading's angles, which are indexed with the same axis number.
// The names also become part of the widgets' object names.
const std::array<QString, 3> kAxisNames{QStringLiteral("X"), QStringLiteral("Y"),
                                        QStringLiteral("Z")};

QGroupBox* Group(const QString& title, QWidget* parent) {
    auto* group = new QGroupBox(title, parent);
    return group;
}

}  // namespace

DevicePanel::DevicePanel(UpdaterCore& core, const MainWindowControls& menus,
                         TrendChart::Prompts prompts, QWidget* parent)
    : QDockWidget(QStringLiteral("Device Panel"), parent), core_(core) {
    setObjectName(QStringLiteral("devicePanel"));
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                QDockWidget::DockWidgetFloatable);
    setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);

    // Scrolled, so that the panel never asks the window for more height than the form has.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("panelScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    auto* layout = new QVBoxLayout(body);
    auto* top = new QHBoxLayout;
    layout->addLayout(top);
    // Stretch 0 against 1 for the right column: extra width goes to the dials and the chart, not
    // to the device rows.
    top->addWidget(BuildDevicePage(), 0);
    auto* right = new QVBoxLayout;
    top->addLayout(right, 1);
    right->addWidget(BuildDials());
    right->addWidget(BuildCommands(menus));

    trend_ = new TrendChart(std::move(prompts), body);
    // Set before the signal is connected, so that loading the stored span does not write it
    // straight back to the core.
    trend_->SetMinutes(core_.TrendMinutes());
    connect(trend_, &TrendChart::minutesChanged, this,
            [this](int minutes) { core_.SetTrendMinutes(minutes); });
    right->addWidget(trend_, 1);
    scroll->setWidget(body);
    // The scroll area could otherwise be made narrower than its content; the minimum follows the
    // body's size hint, so it has to come after the body is filled.
    scroll->setMinimumWidth(body->sizeHint().width() + 20);
    setWidget(scroll);
}

DevicePanel::~DevicePanel() = default;

QWidget* DevicePanel::BuildDevicePage() {
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    // Empty facts give the rows their keys, captions and first texts before any device is known.
    // ShowDevice later builds the same rows from real facts and matches them by key.
    const PanelFacts none;
    const QLocale locale = QLocale::system();
    const auto section = [&](const QString& title, const std::vector<PanelRow>& rows) {
        QGroupBox* group = Group(title, page);
        auto* form = new QFormLayout(group);
        AddRows(form, rows);
        column->addWidget(group);
        return form;
    };
    section(QStringLiteral("Device"), IdentityRows(none));
    section(QStringLiteral("Link"), LinkRows(none));
    section(QStringLiteral("Configuration"), ConfigurationRows(none, locale));
    QFormLayout* journal = section(QStringLiteral("Update journal"), {JournalRow(none)});
    restore_ = new QPushButton(QStringLiteral("Offer Restore..."), page);
    restore_->setObjectName(QStringLiteral("panelRestore"));
    // Stays disabled until ShowDevice finds an unfinished journal for the connected device.
    restore_->setEnabled(false);
    journal->addRow(QString(), restore_);
    connect(restore_, &QAbstractButton::clicked, this, [this] { core_.RequestRestoreOffer(); });
    column->addStretch(1);
    return page;
}

QWidget* DevicePanel::BuildDials() {
    auto* box = Group(QStringLiteral("Angles"), this);
    auto* row = new QHBoxLayout(box);
    // Makes one box per axis, with the dial above its text. Both pointers are kept by axis number
    // so that TakeReading can update them without a lookup.
    for (std::size_t axis = 0; axis < dials_.size(); ++axis) {
        auto* group = Group(kAxisNames[axis], box);
        group->setObjectName(QStringLiteral("dialBox") + kAxisNames[axis]);
        auto* column = new QVBoxLayout(group);
        auto* dial = new W5Controls::PolygonDial(group);
        dial->setObjectName(kAxisNames[axis]);
        dial->setMinimumSize(110, 110);
        column->addWidget(dial, 1);
        auto* text = new QLabel(QStringLiteral("NA"), group);
        text->setObjectName(QStringLiteral("dialText") + kAxisNames[axis]);
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text);
        row->addWidget(group);
        dials_[axis] = dial;
        dialTexts_[axis] = text;
    }
    auto* temperatureBox = Group(QStringLiteral("Temperature"), box);
    auto* column = new QVBoxLayout(temperatureBox);
    temperature_ = new QLabel(QStringLiteral("NA"), temperatureBox);
    temperature_->setObjectName(QStringLiteral("panelTemperature"));
    column->addWidget(temperature_);
    row->addWidget(temperatureBox);
    return box;
}

QWidget* DevicePanel::BuildCommands(const MainWindowControls& menus) {
    auto* box = Group(QStringLiteral("Change"), this);
    auto* row = new QHBoxLayout(box);
    const auto button = [&](const char* name, const QString& caption, QAction* command) {
        auto* b = new QPushButton(caption, box);
        b->setObjectName(QString::fromLatin1(name));
        // Triggers the menu's own action, so button and menu entry run the same command.
        connect(b, &QAbstractButton::clicked, command, &QAction::trigger);
        row->addWidget(b);
    };
    button("panelModbus", QStringLiteral("Modbus"), menus.mnuSettingsCommunicationsModeModbus);
    button("panelStandard", QStringLiteral("Standard"),
           menus.mnuSettingsCommunicationsModeStandard);
    auto* rate = new QComboBox(box);
    rate->setObjectName(QStringLiteral("panelBaudRate"));
    // Items are added in code order from 0, so an item's index is its baud rate code; the handler
    // below relies on this.
    for (std::int32_t code = 0; code < kBaudRateCodeCount; ++code) {
        rate->addItem(BaudRateMenuCaption(code));
    }
    // Adding the first item makes it current, so the selection is cleared after filling to let the
    // placeholder show. The box is a list of commands and does not display the device's present
    // rate.
    rate->setCurrentIndex(-1);
    rate->setPlaceholderText(QStringLiteral("Baud rate"));
    // Holds menus by reference, so the controls must outlive this box. The selection is cleared
    // again after each choice, which brings the placeholder back whether or not the rate was
    // changed.
    connect(rate, &QComboBox::activated, this, [rate, &menus](int code) {
        menus.mnuSettingsBaudRateSelect.at(static_cast<std::size_t>(code))->trigger();
        rate->setCurrentIndex(-1);
    });
    row->addWidget(rate);
    button("panelAddress", QStringLiteral("Set Address..."), menus.mnuSettingsSetAddress);
    return box;
}

// Creates a label per row and files it in values_ under the row's key. All sections share that one
// map, so a key must be unique across them: a second row with the same key would take over the
// entry and the first label would no longer be updated.
void DevicePanel::AddRows(QFormLayout* form, const std::vector<PanelRow>& rows) {
    for (const PanelRow& r : rows) {
        auto* value = new QLabel(r.text, form->parentWidget());
        value->setObjectName(QStringLiteral("panel") + r.key);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(r.caption, value);
        values_.insert(r.key, value);
    }
}

void DevicePanel::ShowRows(const std::vector<PanelRow>& rows) {
    for (const PanelRow& r : rows) {
        // A row whose key has no label is passed over.
        if (QLabel* value = values_.value(r.key, nullptr)) value->setText(r.text);
    }
}

void DevicePanel::ShowDevice() {
    // Spares the work while nobody can see the rows; showEvent calls this again when the panel
    // appears.
    if (!isVisible()) return;
    const Connection& connection = core_.DeviceConnection();
    PanelFacts facts;
    facts.connection = &connection;
    // Without a connection the port name and journal keep their empty defaults, which also
    // disables the restore button below.
    if (connection.Connected()) {
        facts.portName = core_.ConnectedPortName();
        facts.journal = core_.UnfinishedJournalOfDevice();
    }
    const QLocale locale = QLocale::system();
    ShowRows(IdentityRows(facts));
    ShowRows(LinkRows(facts));
    ShowRows(ConfigurationRows(facts, locale));
    ShowRows({JournalRow(facts)});
    restore_->setEnabled(facts.journal.has_value());
}

void DevicePanel::TakeReading(const LiveReading& reading) {
    // Comes before the visibility test, so the chart goes on collecting readings while the panel
    // is hidden and has no gap when it is shown.
    trend_->TakeReading(reading);
    if (!isVisible()) return;
    const QLocale locale = QLocale::system();
    for (std::size_t axis = 0; axis < dials_.size(); ++axis) {
        // After a failed reading the dial keeps its last angle, while its text is still renewed
        // from the reading and the temperature turns to "NA".
        if (reading.ok) dials_[axis]->setAngle(static_cast<float>(reading.angles[axis]));
        const QString text = DialText(reading, static_cast<int>(axis), locale);
        dialTexts_[axis]->setText(text);
    }
    const QString temperature =
        reading.ok ? TemperatureText(reading.temperature, locale) : QStringLiteral("NA");
    temperature_->setText(temperature);
}

void DevicePanel::closeEvent(QCloseEvent* event) {
    QDockWidget::closeEvent(event);
    // The base class handles the event first, and the signal is sent only if the close was
    // accepted. A plain hide() sends no close event and so no signal.
    if (event->isAccepted()) emit closedByOperator();
}

void DevicePanel::showEvent(QShowEvent* event) {
    QDockWidget::showEvent(event);
    // Brings the rows up to date after a hidden spell. The dials and temperature wait for the next
    // reading.
    ShowDevice();
}

}  // namespace q8
