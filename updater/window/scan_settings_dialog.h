// The scan settings dialog frmScanSettings: what the device search tries (which port, framings,
// baud rates, parities and addresses) and whether it runs on its own. It keeps no state beyond
// its controls; it reads and writes the main window's public properties (through the core) when
// it loads and on OK, and pauses the main window while it is open. It is a child of the main
// window and outlives the core by a moment: only closing it touches the core, destroying it
// does not.
#pragma once

#include <QDialog>
#include <array>

#include "core/updater_core.h"
#include "window/twips.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class QRadioButton;

namespace q8 {

class frmScanSettings : public QDialog {
    Q_OBJECT

  public:
    // owner: the main window; the dialog is placed relative to it.
    frmScanSettings(UpdaterCore& main, const TwipScale& scale, QWidget* owner);

    // The load steps: the controls from the main window's properties, the port probe, the
    // place next to the owner, and the main window paused.
    void Form_Load();
    void OKButton_Click();
    void CancelButton_Click();
    // Fills the list with the ports that can be opened.
    void FillCOMPortList(QComboBox* combo);
    // Twips to pixels for the dialog's own controls (the owner's scale, grown as a whole where
    // the font's captions need more room than designed).
    const TwipScale& Scale() const { return scale_; }

    // Controls, by their names.
    QCheckBox* chkAutoScan = nullptr;
    QGroupBox* Frame5 = nullptr;
    QRadioButton* optScanAllCOMPorts = nullptr;
    QRadioButton* optSpecificCOMPort = nullptr;
    QComboBox* cbCOMPort = nullptr;
    QGroupBox* Frame2 = nullptr;
    QCheckBox* chkScanStandardProtocol = nullptr;
    QCheckBox* chkScanModbusProtocol = nullptr;
    QGroupBox* Frame1 = nullptr;
    QRadioButton* optScanAllAdresses = nullptr;
    QRadioButton* optScanSpecificAddress = nullptr;
    QComboBox* cbAddress = nullptr;
    QGroupBox* Frame3 = nullptr;
    std::array<QCheckBox*, 5> chkBaudRate{};  // index = baud-rate code
    QGroupBox* Frame4 = nullptr;
    std::array<QCheckBox*, 5> chkParity{};  // index = parity code
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

  public slots:
    // However the dialog closes (OK, Cancel, Esc, the close box): the main window runs again.
    void done(int result) override;

  private:
    void BuildControls();
    void LayOut();
    void SetTabOrder();
    void chkScanStandardProtocol_Click();
    void chkScanModbusProtocol_Click();
    void Form_Unload();

    UpdaterCore& main_;
    TwipScale ownerScale_;
    TwipScale scale_;  // the owner's, grown where the captions need it
    bool unloaded_ = false;
};

}  // namespace q8
