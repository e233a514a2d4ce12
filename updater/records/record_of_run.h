// The record of an update, a resume or a restore, from what was known when it began (the
// connection then) and how it ended (the procedure's report, the device's version now). Both
// front ends make their records here; they differ only in how they decide the outcome.
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

#include "device/connection.h"
#include "records/update_record.h"
#include "update/update_report.h"

namespace q8 {

struct RunStart {
    RecordCommand command = RecordCommand::Update;
    QDateTime time;    // UTC
    QString port;      // as the front end names it
    QString portName;  // the stable name (PortDisplayName)
    std::optional<std::int64_t> serial;
    std::optional<int> deviceType;
    QString versionBefore;
};

// The connection as it is when the command begins; port: as the front end names it.
RunStart StartOfRun(RecordCommand command, const Connection& connection, const QString& port);

struct RunEnd {
    RecordOutcome outcome = RecordOutcome::Failed;
    const UpdateReport* report = nullptr;  // null: it ended before the procedure began
    QString versionNow;                    // the version the device answered with last
    QString journal;
    double seconds = 0.0;
    std::optional<std::int64_t> serial;  // the device's own, when the start did not know it
    std::optional<int> exitCode;
    QString text;
};

UpdateRecord RecordOfRun(const RunStart& start, const RunEnd& end);

// How a run that ended went by its report alone (the window; q8ctl has its exit code): done
// when the device holds its record at its own link (or nothing had to be done), else failed.
RecordOutcome OutcomeOfReport(const UpdateReport& report);

}  // namespace q8
