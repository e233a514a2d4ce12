// The update records on disk: one file per user, ${XDG_STATE_HOME:-~/.local/state}/q8/
// records.jsonl (beside q8ctl's remembered links), one record a line (records/record_json.h).
//
// A record is appended with one write() to the file opened O_APPEND, then fsync, while the
// folder's lock file (.records.lock, flock) is held: q8ctl's parallel update workers and the
// window append at the same time, and a line is never split or rewritten. When the file would
// grow past its limit it is renamed to records.1.jsonl (the one before to records.2.jsonl, the
// oldest dropped) under the same lock. Reading takes the old files first, oldest first.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

#include "records/update_record.h"

namespace q8 {

// ${XDG_STATE_HOME}/q8/records.jsonl, or ~/.local/state/q8/records.jsonl without it.
QString DefaultRecordsFile();

inline constexpr std::int64_t kRecordsFileLimit = 4 * 1024 * 1024;
inline constexpr int kOldRecordsFiles = 2;

// A line of a records file that is not a record: where, and the warning that says so.
using RecordWarning = std::function<void(const QString& warning)>;

class RecordsFile {
  public:
    explicit RecordsFile(QString path, std::int64_t limit = kRecordsFileLimit)
        : path_(std::move(path)), limit_(limit) {}

    // Appends the record; an empty text on success, else what went wrong (the record is then
    // not in the file).
    QString Append(const UpdateRecord& record) const;
    // Every record of the file and its old ones, oldest first; a line that is not a record, and
    // a file that cannot be read, is warned of and skipped.
    std::vector<UpdateRecord> ReadAll(const RecordWarning& warn) const;

    const QString& Path() const { return path_; }
    // records.<n>.jsonl beside the file (n from 1).
    QString OldFile(int n) const;

  private:
    QString Rotate() const;

    QString path_;
    std::int64_t limit_;
};

}  // namespace q8
