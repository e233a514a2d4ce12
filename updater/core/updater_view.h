// What the updater's operations show and ask, in the updater's own terms. The window shows it
// with widgets, the tests record it, a terminal front end prints it. The operations keep their
// own copy of everything they show (UpdaterCore), so a view only mirrors and never decides.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "device/live_reading.h"

namespace q8 {

// The labels that show values, and the two status-bar panels.
enum class ValueLabel {
    COMPort,             // lblCOMPort
    SerialNo,            // lblSerialNo
    Version,             // lblVersion
    ProductID,           // lblProductID
    DeviceType,          // lblDeviceType
    CalibrationStatus,   // lblCalibrationStatus
    CommunicationsMode,  // lblCommunicationsMode
    Angle,               // lblAngle(2)
    Temperature,         // lblTemperature
    StatusPanel1,        // the last message, or "Ready"
    StatusPanel2,        // the connection state
};
inline constexpr int kValueLabelCount = 11;

// Menu items whose check mark shows the program's state.
enum class MenuMark {
    CommunicationsModeModbus,
    CommunicationsModeStandard,
    BaudRate0,  // BaudRate0 + code: the entry of a baud-rate code 0..4
    BaudRate1,
    BaudRate2,
    BaudRate3,
    BaudRate4,
};

constexpr MenuMark BaudRateMark(int code) {
    return static_cast<MenuMark>(static_cast<int>(MenuMark::BaudRate0) + code);
}

// Commands the operations enable and disable.
enum class Command {
    UpdateFirmware,   // cmdUpdateFirmware
    ConfigureDevice,  // the Settings > Configure Device menu
    SaveActivityLog,  // File > Save Activity Log To File...
};

enum class MessageIcon { None, Information, Exclamation, Question };

// The steps of a firmware update and of a restore, as they begin.
enum class UpdateStep {
    Backup,     // the link settings, identity, configuration and the nine tables saved
    Enable,     // the flash commands enabled
    Erase,      // the flash erased: from here until the image is written the device has none
    Download,   // the image sent
    Reset,      // the device restarted on its new firmware
    Reconnect,  // the link reopened at the settings of a freshly updated device
    Restore,    // address, serial number and configuration written back
    Reload,     // the nine calibration tables written back
    Verify,     // everything read back and compared with the backup
    Comm,       // the link returned to the saved framing, baud rate and parity
};

struct FileDialogRequest {
    QString title;
    QString fileName;        // proposed file name
    QString folder;          // initial folder; empty for the current directory
    QString filter;          // "Description|pattern|Description|pattern..."
    int selectedFilter = 1;  // 1-based index of the pair shown first
};

class UpdaterView {
  public:
    virtual ~UpdaterView() = default;

    virtual void ShowText(ValueLabel label, const QString& text) = 0;
    // A new activity-log message: status-bar panel 1 shows it, text and tool tip.
    virtual void ShowLastMessage(const QString& message) = 0;
    // A log line was added (added) or updated: the line is brought into sight when added, and
    // the log is shown at once (long operations let no paint through).
    virtual void ShowLogLine(int row, bool added) = 0;

    // The address list: its entries, the selected entry, or a text of its own. Showing a
    // selection runs nothing: the operations run the choice themselves.
    virtual void ShowAddressList(const QStringList& entries) = 0;
    virtual void ShowAddressEntry(int index) = 0;
    virtual void ShowAddressText(const QString& text) = 0;

    virtual void ShowCheckMark(MenuMark mark, bool checked) = 0;
    virtual void EnableCommand(Command command, bool enabled) = 0;

    // The busy (wait) pointer while a long operation runs.
    virtual void ShowBusy(bool busy) = 0;
    // Paints everything shown now, without letting any other message through.
    virtual void RepaintNow() = 0;
    // Lets the messages waiting now through (timer ticks, commands, closing) in the middle of a
    // long operation.
    virtual void ProcessPendingMessages() = 0;

    // Prompts. A message with an OK button only; line breaks in the text may be CR LF.
    virtual void ShowMessage(const QString& caption, const QString& text, MessageIcon icon) = 0;
    // Yes and No with a question icon; true for Yes.
    virtual bool AskYesNo(const QString& caption, const QString& text, bool noIsDefault) = 0;
    // The chosen file name; nullopt when the operator cancelled.
    virtual std::optional<QString> SaveFileName(const FileDialogRequest& request) = 0;
    virtual std::optional<QString> OpenFileName(const FileDialogRequest& request) = 0;
    // The answer typed; nullopt when cancelled.
    virtual std::optional<QString> InputText(const QString& title, const QString& prompt,
                                             const QString& preset) = 0;

    // A step of an update begins. False asks the update to stop before it; that is honoured
    // only while nothing is erased (before the backup, the enable and the erase).
    virtual bool BeginUpdateStep(UpdateStep) { return true; }
    // The image transfer: the share sent and the seconds left, estimated from the wire time.
    virtual void ShowTransferProgress(double /*fraction*/, double /*secondsLeft*/) {}

    // Every reading of the live values the refresh tick makes, also one that failed.
    virtual void ShowReading(const LiveReading& /*reading*/) {}
    // What the connection holds of the device changed: a connection, a read of its identity and
    // configuration or of its details, a change of its link.
    virtual void ShowDeviceDetails() {}
};

}  // namespace q8
