// q8ctl records: the update records (records/records_file.h) as a table, or as JSON lines (one
// "record" line a record, then a "result" line), the oldest first; --serial and --since choose
// which. A line of the file that is not a record is skipped with a warning on standard error.
#include <QDateTime>
#include <QTimeZone>
#include <algorithm>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/json_lines.h"
#include "records/record_columns.h"
#include "records/record_json.h"
#include "records/records_file.h"

namespace q8::cli {

namespace {

bool Chosen(const UpdateRecord& record, const RecordsOptions& options, const QDateTime& since) {
    if (options.serial && record.serial != options.serial) return false;
    return !since.isValid() || record.time >= since;
}

// Each column as wide as its widest text, two blanks between.
void PrintTable(const std::vector<QStringList>& rows) {
    const QStringList titles = RecordColumnTitles();
    std::vector<qsizetype> widths;
    for (const QString& title : titles) widths.push_back(title.size());
    for (const QStringList& row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            widths[static_cast<std::size_t>(i)] =
                std::max(widths[static_cast<std::size_t>(i)], row[i].size());
        }
    }
    const auto line = [&](const QStringList& texts) {
        QString text;
        for (qsizetype i = 0; i < texts.size(); ++i) {
            text += i + 1 < texts.size()
                        ? texts[i].leftJustified(widths[static_cast<std::size_t>(i)] + 2)
                        : texts[i];
        }
        PrintResult(text);
    };
    line(titles);
    for (const QStringList& row : rows) line(row);
}

}  // namespace

std::optional<QDateTime> SinceOfText(const QString& text) {
    // A date alone is the start of that day, UTC; a time without an offset is UTC too.
    // (QDate reads the date at the front of a longer text too.)
    constexpr qsizetype kDateLength = 10;  // 2026-03-01
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (text.size() == kDateLength && date.isValid())
        return QDateTime(date, QTime(0, 0), QTimeZone::utc());
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) return std::nullopt;
    if (time.timeSpec() == Qt::LocalTime) time.setTimeZone(QTimeZone::utc());
    return time.toUTC();
}

int RunRecords(const RecordsOptions& options) {
    QDateTime since;
    if (!options.since.empty()) {
        const std::optional<QDateTime> given = SinceOfText(QString::fromStdString(options.since));
        if (!given) {
            TerminalView::Error(QStringLiteral("q8ctl records: --since: '%1' is not an ISO 8601 "
                                               "date or time (2026-03-01, 2026-03-01T08:00:00Z)")
                                    .arg(QString::fromStdString(options.since)));
            return kUsage;
        }
        since = *given;
    }
    const RecordsFile file(DefaultRecordsFile());
    const std::vector<UpdateRecord> all = file.ReadAll(
        [](const QString& warning) { TerminalView::Error(QStringLiteral("q8ctl: ") + warning); });
    std::vector<QStringList> rows;
    int shown = 0;
    for (const UpdateRecord& record : all) {
        if (!Chosen(record, options, since)) continue;
        ++shown;
        if (options.json) {
            QJsonObject line = RecordJson(record);
            line.insert(QStringLiteral("event"), QStringLiteral("record"));
            PrintJsonLine(line);
        } else {
            rows.push_back(RecordRowTexts(record));
        }
    }
    if (options.json) {
        PrintResultLine(kDone, {}, {{QStringLiteral("records"), shown}});
    } else if (rows.empty()) {
        PrintResult(QStringLiteral("no update records in %1").arg(file.Path()));
    } else {
        PrintTable(rows);
    }
    return kDone;
}

}  // namespace q8::cli
