// The record of a change of a device's link (a set): begun with the link the device answers at
// before it, noting the change's steps as they happen, and ended with the link it answers at
// after it and how the change went. q8ctl set and the window's Configure Device commands make
// their set records here.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <optional>

#include "device/connection.h"
#include "records/record_of_run.h"
#include "records/update_record.h"

namespace q8 {

class SetRun {
  public:
    // setting: "baud", "parity", "protocol" or "address"; value: as chosen. port: as the front
    // end names it (empty: the connection's own name).
    SetRun(const Connection& connection, const QString& port, const QString& setting,
           const QString& value);

    // A step of the change: whether a command went to the device, and the first that failed.
    void Note(const LinkStep& step);
    bool SentCommand() const { return sentCommand_; }
    bool CommandFailed() const { return !firstFailure_.ok(); }

    // The record of the change, the device at the connection's link now; none when it ended
    // done and left the link as it was (it moved nothing). exitCode: q8ctl's.
    std::optional<UpdateRecord> End(const Connection& connection, RecordOutcome outcome,
                                    std::optional<int> exitCode = std::nullopt) const;

  private:
    RunStart start_;
    RecordedChange change_;
    DeviceResult firstFailure_;
    bool sentCommand_ = false;
    QElapsedTimer clock_;
};

}  // namespace q8
