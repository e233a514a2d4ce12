// One entry of the update records, the audit trail of what the toolkit did to devices: an update,
// a resume or a restore of a backup (from q8ctl or the window), or a change of a device's link
// settings by q8ctl set. Every value is taken from the procedure's report and the connection,
// never from a log line. Members that were not known when the record was made stay empty.
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

#include "update/image_identity.h"

namespace q8 {

enum class RecordCommand { Update, Resume, Restore, Set };
enum class RecordOutcome { Done, Failed, Interrupted };

using RecordedImage = ImageIdentity;

// set: which setting, and the link before and after ("Modbus, 19200, even, address 17").
struct RecordedChange {
    QString setting;  // baud, parity, protocol, address
    QString value;    // as asked for
    QString before;
    QString after;
};

struct UpdateRecord {
    QDateTime time;  // when the command began, UTC
    QString host;
    QString user;
    QString toolkitVersion;
    RecordCommand command = RecordCommand::Update;
    QString port;      // as the front end named it: "5", "COM5", "/dev/ttyUSB0", a URL
    QString portName;  // the stable name: /dev/serial/by-id/..., the URL, else the device path
    std::optional<std::int64_t> serial;
    std::optional<int> deviceType;
    QString versionBefore;
    QString versionAfter;  // empty when not known (an erased device that was not restored)
    std::optional<RecordedImage> image;
    RecordOutcome outcome = RecordOutcome::Failed;
    // Failed: the step of the update it ended in ("erase", "download", "image check", ...), the
    // device command that failed there and its status (0 when no device command failed).
    QString failedStep;
    QString failedCommand;
    int status = 0;
    std::optional<int> exitCode;  // q8ctl's exit code
    // The calibration and configuration read back equal to the saved record.
    bool calibrationVerified = false;
    double seconds = 0.0;
    QString journal;
    std::optional<RecordedChange> change;
    QString text;  // the summary the front end gave, when it gave one
};

const char* CommandWord(RecordCommand command);
std::optional<RecordCommand> CommandOfWord(const QString& word);
const char* OutcomeWord(RecordOutcome outcome);
std::optional<RecordOutcome> OutcomeOfWord(const QString& word);

}  // namespace q8
