// An update record as one line of JSON (no line break inside), and back. The line carries
// "record": 1 (its format); a line without it, or whose time, command or outcome cannot be read,
// is not a record.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <optional>

#include "records/update_record.h"

namespace q8 {

inline constexpr int kRecordFormat = 1;

QJsonObject RecordJson(const UpdateRecord& record);
// The line, ending in '\n'.
QByteArray RecordLine(const UpdateRecord& record);
std::optional<UpdateRecord> ParseRecordLine(const QByteArray& line);

}  // namespace q8
