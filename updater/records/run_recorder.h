// The window's update records: a run (an update or a resume) from the moment the core starts it
// to the moment no second half is pending any more, then its record appended. The window's
// update runs in pieces (the first half, the second half once the device answers again), so the
// run stays open between them; a run begun while another is open ends the other first (a failed
// second half that offers its journal's resume at once), and one still open when the program
// ends is recorded as interrupted.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <optional>

#include "device/connection.h"
#include "records/record_of_run.h"
#include "records/records_file.h"
#include "update/update_report.h"

namespace q8 {

class RunRecorder {
  public:
    explicit RunRecorder(QString file) : file_(std::move(file)) {}

    // serial: the device's own when the connection does not give it (a resume of a device that
    // answers as freshly updated). Returns what Append said of a run this ended.
    QString Begin(RecordCommand command, const Connection& connection, const UpdateReport& report,
                  std::optional<std::int64_t> serial = std::nullopt);
    // The open run ends when no second half is pending. Empty, or what went wrong appending it.
    QString EndIfOver(bool secondHalfPending, const UpdateReport& report,
                      const Connection& connection);
    QString EndInterrupted(const UpdateReport& report, const Connection& connection);

    bool Open() const { return start_.has_value(); }
    const QString& File() const { return file_.Path(); }

  private:
    QString End(RecordOutcome outcome, const UpdateReport& report, const Connection& connection);

    RecordsFile file_;
    std::optional<RunStart> start_;
    QElapsedTimer clock_;
};

}  // namespace q8
