// The core as the update procedure sees it: the log, the view's part of the update, and the
// connection the core holds. The window's handlers of the update are thin adapters of the
// procedure (updater_core.h); the refresh timer runs its halves.
#include "core/code_texts.h"
#include "core/state_link.h"
#include "core/updater_core.h"
#include "device/device_identity.h"

namespace q8 {

// Nested in UpdaterCore, so it may use the core's private members. It keeps a reference and no
// state of its own: answers are read from the core at each call and setters change the core at
// once, so a getter sees what a setter before it stored.
class UpdaterCore::ProcedureHost final : public UpdateHost {
  public:
    explicit ProcedureHost(UpdaterCore& core) : core_(core) {}

    void Log(const QString& line) override { core_.LogActivity(line); }
    void Wait(int milliseconds) override { core_.Wait(milliseconds); }

    void ShowBusy(bool busy) override { core_.view_.ShowBusy(busy); }
    bool BeginStep(UpdateStep step) override { return core_.view_.BeginUpdateStep(step); }
    // An empty status text leaves the panel's line as it was. A repaint is forced only below 1.0:
    // a fraction of 0.5 asks for one, while 1.0 is handed to the view without that push.
    void ShowTransferProgress(double fraction, double secondsLeft,
                              const QString& statusText) override {
        if (!statusText.isEmpty()) core_.Show(ValueLabel::StatusPanel1, statusText);
        core_.view_.ShowTransferProgress(fraction, secondsLeft);
        if (fraction < 1.0) core_.view_.RepaintNow();
    }
    void ShowSerialNumber(std::int32_t serialNumber) override {
        core_.Show(ValueLabel::SerialNo, QString::number(serialNumber));
    }
    bool ConfirmImage(const QString& question) override {
        return core_.view_.AskYesNo(core_.identity_.fileDescription, question, true);
    }
    void ShowImageRefused(const QString& text) override {
        core_.view_.ShowMessage(core_.identity_.fileDescription, text, MessageIcon::Exclamation);
    }
    // With anyDevice the command is enabled whatever the state says of the device; otherwise the
    // device type in the state must equal the one this program's identity supports.
    void OfferUpdateCommand(bool anyDevice) override {
        core_.Enable(Command::UpdateFirmware,
                     anyDevice || core_.state_.DeviceType == SupportedDeviceType(core_.identity_));
    }

    ConnectedLink Link() const override {
        const AppState& s = core_.state_;
        // Only the low byte of the port number is passed on: 5 stays 5, and 261 (0x105) would
        // become 5 too.
        return {static_cast<std::uint8_t>(s.comport & 0xFFU), LinkOfState(s), s.IsConnected,
                s.SerialNumber, s.DeviceType};
    }
    void SetLinkSettings(Framing framing, BaudRate baudRate, Parity parity) override {
        core_.state_.ActiveProtocol = Code(framing);
        core_.state_.BaudRateCode = Code(baudRate);
        core_.state_.Parity = Code(parity);
    }
    void ShowLinkSettings() override {
        core_.ShowBaudRateMark(core_.state_.BaudRateCode);
        core_.ShowPortStatus();
    }
    void SetAddress(std::uint8_t address, bool selectInList) override {
        AppState& s = core_.state_;
        s.Address = address;
        if (!selectInList) return;
        // The entry is found by its decimal text, 17 as "17". An address the list lacks gives -1
        // and the selection stays, with the new address already stored; an entry already shown is
        // not selected again.
        const qsizetype entry = s.AddressListEntries.indexOf(QString::number(address));
        if (entry >= 0 && s.AddressListText != s.AddressListEntries.at(entry)) {
            core_.SelectAddressEntry(static_cast<int>(entry));
        }
    }
    void SetSerialNumber(std::int32_t serialNumber) override {
        core_.state_.SerialNumber = serialNumber;
    }
    void SetConnected(bool connected) override { core_.state_.IsConnected = connected; }
    std::optional<std::int32_t> FastestTransferRate() const override {
        if (!core_.state_.FastTransfer) return std::nullopt;
        return core_.state_.FastestTransferBaudCode;
    }

    DeviceRecord ConnectedDevice() const override { return core_.ConnectedDevice(); }
    void ReadDeviceConfig() override { core_.ReadDeviceConfig(); }
    bool Probe(const LinkSettings& link) override {
        bool keepScanning = false;  // not looked at here
        // Baud rate and parity come before framing here, while LinkSettings holds framing ahead of
        // both. The port is the state's, not part of the link.
        return core_.TestConnection(core_.state_.comport, link.address, Code(link.baudRate),
                                    Code(link.parity), Code(link.framing), keepScanning);
    }
    void SwitchToStandardProtocol() override { core_.SwitchToStandardProtocol(); }
    void ReturnLinkTo(const LinkSettings& saved) override { core_.RestoreCommSettings(saved); }

    bool SecondHalfPending() const override { return core_.state_.PendingRestoreAfterUpdate; }
    void SetSecondHalfPending(bool pending) override {
        core_.state_.PendingRestoreAfterUpdate = pending;
    }
    void OfferRestore(const QString& journalPath) override {
        core_.NameWayBack(journalPath);
        // The path leaves the declined list before the offer, so that an earlier refusal is no
        // longer on record when OfferJournalResume runs.
        core_.declinedJournals_.removeAll(journalPath);
        core_.OfferJournalResume();
    }

  private:
    UpdaterCore& core_;
};

// The host refers back to this core, so its owner must not use it beyond the core's life.
std::unique_ptr<UpdateHost> UpdaterCore::MakeProcedureHost() {
    return std::make_unique<ProcedureHost>(*this);
}

// Built from the state and the shown labels, without asking the device. Version, product and
// calibration status are taken from label text, so a changed label changes the record.
DeviceRecord UpdaterCore::ConnectedDevice() const {
    DeviceRecord record;
    record.identity.serialNumber = state_.SerialNumber;
    record.identity.deviceType = state_.DeviceType;
    record.identity.version = Shown(ValueLabel::Version);
    record.identity.product = Shown(ValueLabel::ProductID);
    record.identity.calibrationStatus =
        CalibrationStatusFromText(Shown(ValueLabel::CalibrationStatus));
    record.link = LinkOfState(state_);
    record.configuration = {state_.AngleOutputRange, state_.AngleOffsets, state_.Damping,
                            state_.Directions};
    // Complete with the identity and the whole configuration read on this connection and a
    // type that says what the device is; the tables are the update's to read.
    record.complete = state_.ConfigurationRead && state_.DeviceType != 0;
    return record;
}

void UpdaterCore::PerformFirmwareUpdate() {
    // Disabled before the first half starts; the host's OfferUpdateCommand can enable it again.
    Enable(Command::UpdateFirmware, false);
    procedure_.RunFirstHalf(state_.FirmwareFileName);
}

}  // namespace q8
