// The core as the update procedure sees it: the log, and the view's part of the update and of the
// connection the core holds (the procedure works on that connection itself). The window's
// handlers of the update are thin adapters of the procedure (updater_core.h); the refresh timer
// runs its halves.
#include "core/updater_core.h"
#include "device/device_identity.h"

namespace q8 {

class UpdaterCore::ProcedureHost final : public UpdateHost {
  public:
    explicit ProcedureHost(UpdaterCore& core) : core_(core) {}

    void Log(const QString& line) override { core_.LogActivity(line); }
    void Wait(int milliseconds) override { core_.Wait(milliseconds); }

    void ShowBusy(bool busy) override { core_.view_.ShowBusy(busy); }
    bool BeginStep(UpdateStep step) override { return core_.view_.BeginUpdateStep(step); }
    void ShowTransferProgress(double fraction, double secondsLeft,
                              const QString& statusText) override {
        if (!statusText.isEmpty()) core_.Show(ValueLabel::StatusPanel1, statusText);
        core_.view_.ShowTransferProgress(fraction, secondsLeft);
        if (fraction < 1.0) core_.view_.RepaintNow();
    }
    void ShowSerialNumber(std::int32_t serialNumber) override {
        core_.Show(ValueLabel::SerialNo, QString::number(serialNumber));
    }
    void OfferUpdateCommand(bool anyDevice) override {
        core_.Enable(Command::UpdateFirmware,
                     anyDevice || core_.connection_.Identity().deviceType ==
                                      SupportedDeviceType(core_.identity_));
    }

    void ShowLinkSettings() override {
        core_.ShowBaudRateMark(Code(core_.connection_.Link().baudRate));
        core_.ShowPortStatus();
    }
    void ShowLinkStep(const LinkStep& step) override { core_.ShowLinkStep(step); }
    void ShowAddress() override {
        const AppState& s = core_.state_;
        const qsizetype entry =
            s.AddressListEntries.indexOf(QString::number(core_.connection_.Address()));
        if (entry >= 0 && s.AddressListText != s.AddressListEntries.at(entry)) {
            core_.SelectAddressEntry(static_cast<int>(entry));
        }
    }
    void ShowDevice(bool identityRead) override { core_.ShowDeviceIdentity(identityRead); }

    bool ConfirmImage(const QString& question) override {
        return core_.view_.AskYesNo(core_.identity_.fileDescription, question, true);
    }
    void ShowImageRefused(const QString& text) override {
        core_.view_.ShowMessage(core_.identity_.fileDescription, text, MessageIcon::Exclamation);
    }
    void OfferRestore(const QString& journalPath) override {
        core_.NameWayBack(journalPath);
        core_.declinedJournals_.removeAll(journalPath);
        core_.OfferJournalResume();
    }

    bool SecondHalfPending() const override { return core_.state_.PendingRestoreAfterUpdate; }
    void SetSecondHalfPending(bool pending) override {
        core_.state_.PendingRestoreAfterUpdate = pending;
    }

  private:
    UpdaterCore& core_;
};

std::unique_ptr<UpdateHost> UpdaterCore::MakeProcedureHost() {
    return std::make_unique<ProcedureHost>(*this);
}

void UpdaterCore::PerformFirmwareUpdate() {
    Enable(Command::UpdateFirmware, false);
    procedure_.RunFirstHalf(state_.FirmwareFileName);
}

}  // namespace q8
