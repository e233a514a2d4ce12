// The update procedure of one q8ctl command (update, resume, backup, restore) on the command's
// DeviceSession: the procedure works on the session's connection and reaches q8ctl through its
// CommandHost. q8ctl has no refresh timer: the command runs the connection steps around the
// halves itself, as the window's timer does.
#pragma once

#include <QString>
#include <chrono>
#include <functional>

#include "cli/command_host.h"
#include "cli/device_session.h"
#include "cli/update_monitor.h"
#include "update/update_procedure.h"

namespace q8::cli {

class UpdateRun {
  public:
    // Once the session found its device. The settings file's fast transfer applies to the runs.
    UpdateRun(DeviceSession& session, UpdateMonitor& monitor);
    ~UpdateRun();
    UpdateRun(const UpdateRun&) = delete;
    UpdateRun& operator=(const UpdateRun&) = delete;

    UpdateProcedure& Procedure() { return procedure_; }
    const UpdateReport& Report() const { return procedure_.Report(); }
    // The fast transfer from the baud-rate code down (update --fast).
    void SetFastTransfer(std::int32_t fastestBaudCode) {
        procedure_.SetFastTransfer(fastestBaudCode);
    }

    // Connection steps until the device is connected and no rescan is asked for, each from where
    // the connection says the device is (at most ten); keepGoing() false stops waiting. A read
    // of a step that fails belongs to the update's report, as the window's reads do.
    bool ConnectForUpdate(const std::function<bool()>& keepGoing);
    // The second half once the device answers again; gives up on Ctrl+C or when the device stays
    // away for restartWait.
    void CompleteUpdate(std::chrono::seconds restartWait);

    // The first half (or a resume's start) left the second half to run once the device answers.
    bool SecondHalfPending() const { return host_.SecondHalfPending(); }
    bool Connected() const { return session_.Device().Connected(); }
    const QString& VersionShown() const { return host_.VersionShown(); }
    // The last line of the activity log.
    QString LastLogged() const { return session_.LastLogged(); }

  private:
    DeviceSession& session_;
    UpdateMonitor& monitor_;
    CommandHost host_;
    UpdateProcedure procedure_;
};

}  // namespace q8::cli
