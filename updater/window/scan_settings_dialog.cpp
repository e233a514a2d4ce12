#include "window/scan_settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <exception>
#include <utility>

#include "core/code_texts.h"
#include "device/link_settings.h"
#include "device/port_display_name.h"

namespace q8 {

namespace {

constexpr int kClientWidthTwips = 5310;
constexpr int kClientHeightTwips = 3825;
constexpr int kLeftOfOwnerTwips = 840;  // the dialog's place, from the owner's top left corner
constexpr int kBelowOwnerTwips = 1680;
constexpr int kLastListedAddress = kLastStandardAddress;
constexpr std::uint8_t kAddressWithoutChoice = kRestartAddress;

struct Place {
    int left, top, width, height;  // twips, in the container
};

// The position is the parity code. The framing rules rely on it: they use chkParity[0] as None and
// chkParity[2] as Even.
const char* const kParityCaptions[kScanOptionCount] = {"None", "Odd", "Even", "Mark", "Space"};

constexpr char kPlaceProperty[] = "q8PlaceTwips";

// Names a control and notes its designed place (twips, in its container); LayOut places it.
template <typename Widget>
Widget* Put(Widget* widget, const char* name, const TwipScale&, Place place) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setProperty(kPlaceProperty, QRect(place.left, place.top, place.width, place.height));
    return widget;
}

// Gives a null rectangle for a widget that never went through Put, such as the inner parts of a
// combo box; LayOut uses that to leave them alone.
QRect PlaceOf(const QWidget* widget) {
    return widget->property(kPlaceProperty).toRect();
}

// How much the design must grow so that every caption of a check box or option button fits
// its box in the font in use (never less than 1).
double CaptionGrowth(const QWidget& dialog, const TwipScale& scale) {
    double growth = 1.0;
    for (const QAbstractButton* box : dialog.findChildren<QAbstractButton*>()) {
        // Push buttons do not take part in the measurement; only check boxes and option buttons
        // can make the design grow.
        if (qobject_cast<const QPushButton*>(box) != nullptr) continue;
        const int designed = scale.X(PlaceOf(box).width());
        // Skips boxes without a noted place and keeps the division below from dividing by zero. A
        // box designed 80 pixels wide that asks for 100 gives 1.25, and the largest ratio wins.
        if (designed > 0) {
            growth = std::max(growth, static_cast<double>(box->sizeHint().width()) / designed);
        }
    }
    return growth;
}

// An option button set the way a property says: true selects it (and clears the other of its
// group), false clears it.
void SetOption(QRadioButton* option, bool selected) {
    // Selecting needs no special care, and clearing an option that is already clear changes
    // nothing.
    if (selected || !option->isChecked()) {
        option->setChecked(selected);
        return;
    }
    // Qt refuses to uncheck the checked button of an exclusive group, so exclusivity is lifted for
    // the moment of clearing. This lets the whole group end up with nothing selected.
    option->setAutoExclusive(false);
    option->setChecked(false);
    option->setAutoExclusive(true);
}

// The number an entry shows; entries are decimal numbers.
int NumberOf(const QString& entry) {
    // Text that is not a decimal number gives 0.
    return entry.toInt();
}

// Runs one load step; a step that fails is skipped.
template <typename Step>
void Skipping(Step&& step) {
    // Each load step gets its own call, so a failure loses only the rest of that step and the
    // later controls are still filled. Exceptions not derived from std::exception pass through.
    try {
        std::forward<Step>(step)();
    } catch (const std::exception&) {
    }
}

}  // namespace

// The order matters: SetTabOrder and LayOut both work on the controls that BuildControls creates.
// Both scales start equal; LayOut replaces scale_ only.
frmScanSettings::frmScanSettings(UpdaterCore& main, const TwipScale& scale, QWidget* owner)
    : QDialog(owner), main_(main), ownerScale_(scale), scale_(scale) {
    setObjectName(QStringLiteral("frmScanSettings"));
    setWindowTitle(QStringLiteral("Scan Settings"));
    BuildControls();
    SetTabOrder();
    LayOut();
}

void frmScanSettings::LayOut() {
    // The design's proportions, grown as a whole where the font's captions need more room.
    const double growth = CaptionGrowth(*this, ownerScale_);
    // Built from the owner's scale rather than from scale_, so a repeated layout would not add
    // growth to growth. Both axes use the same factor: growth 1.25 turns 96 DPI into 120.
    scale_ = TwipScale(ownerScale_.DpiX() * growth, ownerScale_.DpiY() * growth);
    // The search also reaches controls inside the frames. Their places are relative to their
    // frame, which is what setGeometry expects.
    for (QWidget* control : findChildren<QWidget*>()) {
        const QRect place = PlaceOf(control);
        if (place.isNull()) continue;
        QRect rect = scale_.Rect(place.left(), place.top(), place.width(), place.height());
        // A control may become taller than designed when the font needs it, but the rows below do
        // not move down.
        rect.setHeight(std::max(rect.height(), control->sizeHint().height()));
        control->setGeometry(rect);
    }
    setFixedSize(scale_.X(kClientWidthTwips), scale_.Y(kClientHeightTwips));
}

void frmScanSettings::BuildControls() {
    const TwipScale& s = scale_;
    chkAutoScan = Put(new QCheckBox(QStringLiteral("Auto Scan"), this), "chkAutoScan", s,
                      {180, 240, 1215, 255});

    Frame5 =
        Put(new QGroupBox(QStringLiteral("COM Port"), this), "Frame5", s, {180, 600, 2415, 1095});
    optScanAllCOMPorts = Put(new QRadioButton(QStringLiteral("All  (1 - 255) "), Frame5),
                             "optScanAllCOMPorts", s, {180, 300, 2055, 255});
    optSpecificCOMPort = Put(new QRadioButton(QStringLiteral("Specific"), Frame5),
                             "optSpecificCOMPort", s, {180, 660, 975, 255});
    cbCOMPort = Put(new QComboBox(Frame5), "cbCOMPort", s, {1200, 600, 1065, 315});

    Frame2 = Put(new QGroupBox(QStringLiteral("Communications Protocol"), this), "Frame2", s,
                 {180, 1740, 2415, 735});
    chkScanStandardProtocol = Put(new QCheckBox(QStringLiteral("Standard"), Frame2),
                                  "chkScanStandardProtocol", s, {180, 360, 975, 195});
    chkScanModbusProtocol = Put(new QCheckBox(QStringLiteral("Modbus"), Frame2),
                                "chkScanModbusProtocol", s, {1260, 360, 1035, 195});

    Frame1 =
        Put(new QGroupBox(QStringLiteral("Address"), this), "Frame1", s, {180, 2520, 2415, 1095});
    optScanAllAdresses = Put(new QRadioButton(QStringLiteral("All (1 - 100, 127) "), Frame1),
                             "optScanAllAdresses", s, {180, 300, 1935, 255});
    optScanSpecificAddress = Put(new QRadioButton(QStringLiteral("Specific"), Frame1),
                                 "optScanSpecificAddress", s, {180, 660, 1035, 255});
    cbAddress = Put(new QComboBox(Frame1), "cbAddress", s, {1260, 600, 1005, 315});
    for (int address = 1; address <= kLastListedAddress; ++address) {
        cbAddress->addItem(QString::number(address));
    }
    cbAddress->addItem(QString::number(kRestartAddress));

    Frame3 = Put(new QGroupBox(QStringLiteral("Baud Rates"), this), "Frame3", s,
                 {2700, 600, 1155, 2475});
    Frame4 =
        Put(new QGroupBox(QStringLiteral("Parity"), this), "Frame4", s, {3960, 600, 1155, 2475});
    for (int i = 0; i < kScanOptionCount; ++i) {
        const int top = 360 + 360 * i;
        const auto index = static_cast<std::size_t>(i);
        const QByteArray baudName = "chkBaudRate(" + QByteArray::number(i) + ")";
        chkBaudRate[index] = Put(new QCheckBox(BaudRateCaption(i), Frame3), baudName.constData(), s,
                                 {180, top, 855, 195});
        const QByteArray parityName = "chkParity(" + QByteArray::number(i) + ")";
        chkParity[index] = Put(new QCheckBox(QString::fromLatin1(kParityCaptions[i]), Frame4),
                               parityName.constData(), s, {180, top, 855, 195});
    }

    OKButton =
        Put(new QPushButton(QStringLiteral("OK"), this), "OKButton", s, {2700, 3240, 1155, 375});
    OKButton->setDefault(true);  // Enter
    CancelButton = Put(new QPushButton(QStringLiteral("Cancel"), this), "CancelButton", s,
                       {3960, 3240, 1155, 375});
    // Esc closes a dialog as Cancel does (reject).

    connect(OKButton, &QPushButton::clicked, this, [this] { OKButton_Click(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButton_Click(); });
    // The framing rules run whenever a box changes, by the operator or by the load.
    connect(chkScanStandardProtocol, &QCheckBox::toggled, this,
            [this] { chkScanStandardProtocol_Click(); });
    connect(chkScanModbusProtocol, &QCheckBox::toggled, this,
            [this] { chkScanModbusProtocol_Click(); });
}

void frmScanSettings::SetTabOrder() {
    // In the order of the design's tab indices; the frames take no focus.
    const std::array<QWidget*, 21> order{OKButton,
                                         CancelButton,
                                         chkAutoScan,
                                         optScanAllAdresses,
                                         optScanSpecificAddress,
                                         cbAddress,
                                         chkScanStandardProtocol,
                                         chkScanModbusProtocol,
                                         chkBaudRate[1],
                                         chkBaudRate[0],
                                         chkBaudRate[3],
                                         chkBaudRate[2],
                                         chkBaudRate[4],
                                         chkParity[4],
                                         chkParity[2],
                                         chkParity[3],
                                         chkParity[0],
                                         chkParity[1],
                                         cbCOMPort,
                                         optSpecificCOMPort,
                                         optScanAllCOMPorts};
    // Each call links one neighbouring pair, so the pairs must be made in sequence to form a
    // single chain.
    for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

// Fills the controls from the core, then pauses it. The order of the steps counts: the port list
// is filled before an entry is selected, and the protocols are set before the baud rates and
// parities.
void frmScanSettings::Form_Load() {
    Skipping([&] { chkAutoScan->setChecked(main_.AutoScan()); });
    Skipping([&] {
        // Port 0 stands for all ports, matching what OKButton_Click stores for that option.
        if (main_.comport() == 0) SetOption(optScanAllCOMPorts, true);
        if (main_.comport() > 0) SetOption(optSpecificCOMPort, true);
    });
    Skipping([&] { FillCOMPortList(cbCOMPort); });
    Skipping([&] {
        QStringList entries;
        for (int i = 0; i < cbCOMPort->count(); ++i) entries << cbCOMPort->itemText(i);
        if (entries.isEmpty()) return;  // nothing to select
        cbCOMPort->setCurrentIndex(UpdaterCore::FindListBoxItemIndex(
            entries, QString::number(static_cast<int>(main_.comport()))));
    });
    // Setting a box that changes its state emits toggled and so runs its framing rule at once. A
    // flag equal to the box's present state emits nothing.
    Skipping([&] {
        chkScanStandardProtocol->setChecked(main_.ScanProtocol(0));
        chkScanModbusProtocol->setChecked(main_.ScanProtocol(1));
    });
    Skipping([&] {
        SetOption(optScanAllAdresses, main_.ScanAllAddress());
        SetOption(optScanSpecificAddress, main_.ScanSpecificAddress());
    });
    Skipping([&] {
        QStringList entries;
        for (int i = 0; i < cbAddress->count(); ++i) entries << cbAddress->itemText(i);
        cbAddress->setCurrentIndex(UpdaterCore::FindListBoxItemIndex(
            entries, QString::number(static_cast<int>(main_.Address()))));
    });
    // After the framing rules: a box a rule checked is cleared again when its flag is False.
    for (int i = 0; i < kScanOptionCount; ++i) {
        const auto index = static_cast<std::size_t>(i);
        Skipping([&] { chkBaudRate[index]->setChecked(main_.ScanBaudRate(i)); });
        Skipping([&] { chkParity[index]->setChecked(main_.ScanParity(i)); });
    }
    // The offset uses the owner's scale, not the grown one: at 96 DPI it is 56 pixels right and
    // 112 down. Without an owner the dialog is not moved.
    Skipping([&] {
        if (const QWidget* owner = parentWidget()) {
            move(owner->pos() +
                 QPoint(ownerScale_.X(kLeftOfOwnerTwips), ownerScale_.Y(kBelowOwnerTwips)));
        }
    });
    // Form_Unload undoes this when the dialog closes.
    main_.SetPaused(true);
    OKButton->setFocus();  // the first in the tab order
}

void frmScanSettings::FillCOMPortList(QComboBox* combo) {
    combo->clear();
    combo->addItems(main_.FillCOMPortList());
    // Beside each number, what it names (a network port's URL, a device's stable name or path)
    // and whether it can be opened: the list holds only the ports that opened just now, and the
    // connected device's, which this program holds.
    const Connection& connected = main_.DeviceConnection();
    for (int i = 0; i < combo->count(); ++i) {
        const auto number = static_cast<std::uint16_t>(combo->itemText(i).toUInt());
        const bool held = connected.Connected() && connected.Port() == number;
        combo->setItemData(i,
                           PortDisplayName(number) + QLatin1Char('\n') +
                               (held ? QStringLiteral("in use: the connected device")
                                     : QStringLiteral("free: it opened just now")),
                           Qt::ToolTipRole);
    }
}

// Checking Standard ticks its two baud rates and no parity, and locks them so the operator cannot
// clear them. Unchecking leaves the ticks as they are; the None box is freed at once because the
// Modbus rule does not use it.
void frmScanSettings::chkScanStandardProtocol_Click() {
    QCheckBox* baud9600 = chkBaudRate[4];
    QCheckBox* baud115200 = chkBaudRate[0];
    QCheckBox* none = chkParity[0];
    if (chkScanStandardProtocol->isChecked()) {
        for (QCheckBox* box : {baud9600, baud115200, none}) {
            box->setChecked(true);
            box->setEnabled(false);
        }
    } else {
        if (!chkScanModbusProtocol->isChecked()) {
            baud9600->setEnabled(true);
            baud115200->setEnabled(true);
        }
        none->setEnabled(true);
    }
}

// The 9600 box is shared with the Standard rule, so it is unlocked only when both protocols are
// off. Even parity belongs to this rule alone and is freed immediately.
void frmScanSettings::chkScanModbusProtocol_Click() {
    QCheckBox* baud9600 = chkBaudRate[4];
    QCheckBox* even = chkParity[2];
    if (chkScanModbusProtocol->isChecked()) {
        for (QCheckBox* box : {baud9600, even}) {
            box->setChecked(true);
            box->setEnabled(false);
        }
    } else {
        if (!chkScanStandardProtocol->isChecked()) baud9600->setEnabled(true);
        even->setEnabled(true);
    }
}

// Stores all settings before accept, because accept leads through done to Form_Unload, which lets
// the core run again; by then it has the complete new set.
void frmScanSettings::OKButton_Click() {
    main_.SetAutoScan(chkAutoScan->isChecked());
    std::uint8_t port = 0;
    // The port stays 0, meaning all ports, when that option is selected or when the list has no
    // current entry, for example because no port was found.
    if (!optScanAllCOMPorts->isChecked() && cbCOMPort->currentIndex() >= 0) {
        port = static_cast<std::uint8_t>(NumberOf(cbCOMPort->currentText()));
    }
    main_.SetComport(port);  // also asks for a new search
    main_.SetScanProtocol(0, chkScanStandardProtocol->isChecked());
    main_.SetScanProtocol(1, chkScanModbusProtocol->isChecked());
    main_.SetScanAllAddress(optScanAllAdresses->isChecked());
    main_.SetScanSpecificAddress(optScanSpecificAddress->isChecked());
    main_.SetAddress(cbAddress->currentIndex() < 0
                         ? kAddressWithoutChoice
                         : static_cast<std::uint8_t>(NumberOf(cbAddress->currentText())));
    for (int i = 0; i < kScanOptionCount; ++i) {
        const auto index = static_cast<std::size_t>(i);
        main_.SetScanBaudRate(i, chkBaudRate[index]->isChecked());
        main_.SetScanParity(i, chkParity[index]->isChecked());
    }
    main_.SetOkToScan(true);
    accept();
}

void frmScanSettings::CancelButton_Click() {
    reject();
}

// accept, reject and Esc all end here. The core is resumed before QDialog::done hides the dialog
// and reports the result.
void frmScanSettings::done(int result) {
    Form_Unload();
    QDialog::done(result);
}

void frmScanSettings::Form_Unload() {
    // A repeated done touches the core only once. The flag is never reset, so each Form_Load needs
    // a newly created dialog.
    if (unloaded_) return;
    unloaded_ = true;
    main_.SetPaused(false);
    main_.SetRefreshTimerEnabled(true);
}

}  // namespace q8
