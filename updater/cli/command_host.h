// The update procedure's host in q8ctl: its lines go to the command's activity log (and from there
// to standard error and the monitor), its steps and transfer progress to the UpdateMonitor, its
// image question through q8ctl's question rules (--yes, no terminal: no). q8ctl has no window to
// show the device or the link in and offers no restore of its own: the result line names the way
// back. The second half waits for the command (cli/update_run.h).
#pragma once

#include <QString>

#include "cli/device_session.h"
#include "cli/update_monitor.h"
#include "update/update_host.h"

namespace q8::cli {

class CommandHost final : public UpdateHost {
  public:
    CommandHost(DeviceSession& session, UpdateMonitor& monitor);

    void Log(const QString& line) override { session_.LogActivity(line); }
    void Wait(int milliseconds) override;

    void ShowBusy(bool) override {}
    bool BeginStep(UpdateStep step) override { return monitor_.StepBegins(step); }
    void ShowTransferProgress(double fraction, double secondsLeft, const QString&) override;
    void ShowSerialNumber(std::int32_t) override {}
    void OfferUpdateCommand(bool) override {}

    void ShowLinkSettings() override {}
    void ShowLinkStep(const LinkStep&) override {}
    void ShowAddress() override {}
    void ShowDevice(bool identityRead) override;

    bool ConfirmImage(const QString& question) override;
    void ShowImageRefused(const QString& text) override;
    void OfferRestore(const QString&) override {}

    bool SecondHalfPending() const override { return secondHalfPending_; }
    void SetSecondHalfPending(bool pending) override { secondHalfPending_ = pending; }

    // The firmware version as the window would show it now: the device's after its identity was
    // read, "NA" when it could not be, "-" while no device is connected.
    const QString& VersionShown() const { return versionShown_; }
    // After a connection step of the command's own.
    void ShowConnection();

  private:
    DeviceSession& session_;
    UpdateMonitor& monitor_;
    QString caption_;  // the program's name, the caption of its questions and messages
    QString versionShown_ = QStringLiteral("-");
    bool secondHalfPending_ = false;
};

}  // namespace q8::cli
