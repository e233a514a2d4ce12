/*
 * Stores the log lines in a deque and serves them as a flat table model. LogActivity compares each
 * message with the previous one and either appends a line through AddLine or updates the newest
 * through CountRepeat, then tells the listener. lastLogMessage_ and hasLastLogItem_ must describe
 * the last element of the deque, so adding and clearing update them together. Changes to the lines
 * are wrapped in or followed by the model signals that attached views depend on.
 */
#include "core/activity_log.h"

#include <QStringList>
#include <array>
#include <climits>

#include "core/date_time_text.h"

namespace q8 {

namespace {

// In the order of the Column enum, since headerData uses the section number as the index.
const std::array<QString, ActivityLog::kColumnCount> kHeaders{
    QStringLiteral("Time Stamp"), QStringLiteral("Serial No."), QStringLiteral("Description"),
    QStringLiteral("Repeated")};

}  // namespace

// Both functions are called without a check when a line is added, so they must not be empty.
ActivityLog::ActivityLog(std::function<QString()> serialText)
    : serialText_(std::move(serialText)), now_([] { return QDateTime::currentDateTime(); }) {}

void ActivityLog::SetClock(std::function<QDateTime()> now) {
    now_ = std::move(now);
}

void ActivityLog::SetOnLogged(std::function<void(int, bool, const QString&)> onLogged) {
    onLogged_ = std::move(onLogged);
}

void ActivityLog::LogActivity(const QString& message) {
    // The flag matters for an empty message: after Clear the remembered text is empty too, and
    // without the flag CountRepeat would take back() of an empty deque.
    const bool repeat = hasLastLogItem_ && message == lastLogMessage_;
    if (repeat) {
        CountRepeat();
    } else {
        AddLine(message);
    }
    // The row is taken after trimming. In a full log each new message goes to row 1999, so only
    // the added argument tells it from a repeat.
    if (onLogged_) onLogged_(LineCount() - 1, !repeat, message);
}

void ActivityLog::AddLine(const QString& message) {
    const int row = LineCount();
    beginInsertRows(QModelIndex(), row, row);
    lines_.push_back(Line{GeneralDateTimeText(now_()), serialText_(), message, QString()});
    endInsertRows();
    // Trimming follows the insertion as a change of its own, so the log briefly holds 2001 lines
    // and views see row numbers that match the deque at each signal.
    while (LineCount() > kCapacity) {
        beginRemoveRows(QModelIndex(), 0, 0);
        lines_.pop_front();
        endRemoveRows();
    }
    hasLastLogItem_ = true;
    lastLogMessage_ = message;
}

void ActivityLog::CountRepeat() {
    Line& line = lines_.back();
    line.timeStamp = GeneralDateTimeText(now_());
    const int row = LineCount() - 1;
    // Counts the repeats, not the messages: one logged three times shows "2". The text may have
    // been edited through setData, so it is parsed again each time: "5" goes on to "6", blanks
    // start at "1" and "abc" stays, while the time is updated regardless.
    const QString shown = line.repeated.trimmed();
    int count = 0;
    bool counted = true;
    if (!shown.isEmpty()) {
        bool ok = false;
        count = shown.toInt(&ok);
        // A count that cannot be read or no longer grows is left as it is.
        counted = ok && count != INT_MAX;
    }
    if (counted) line.repeated = QString::number(count + 1);
    emit dataChanged(index(row, TimeStamp), index(row, Repeated));
}

void ActivityLog::Clear() {
    beginResetModel();
    lines_.clear();
    endResetModel();
    hasLastLogItem_ = false;
    lastLogMessage_.clear();
}

QString ActivityLog::CopyText(const std::vector<int>& rows) const {
    QStringList texts;
    for (const int row : rows) {
        // Rows that no longer exist are skipped, as LineAt would throw on them.
        if (row < 0 || row >= LineCount()) continue;
        const Line& line = LineAt(row);
        QString text = QLatin1Char('\t') + line.serialNo + QLatin1Char('\t') + line.description;
        // The repeat count only once the line has repeated.
        if (!line.repeated.isEmpty()) text += QLatin1Char('\t') + line.repeated;
        texts << text;
    }
    return texts.join(QStringLiteral("\r\n"));
}

QString ActivityLog::FileText() const {
    QString text;
    for (const Line& line : lines_) {
        // Unlike CopyText, this writes the repeat column even when it is empty, so each line has
        // three tabs.
        text += line.timeStamp + QLatin1Char('\t') + line.serialNo + QLatin1Char('\t') +
                line.description + QLatin1Char('\t') + line.repeated + QStringLiteral("\r\n");
    }
    return text;
}

QString& ActivityLog::Cell(Line& line, int column) {
    switch (column) {
        case TimeStamp:
            return line.timeStamp;
        case SerialNo:
            return line.serialNo;
        case Description:
            return line.description;
        // Stands for Repeated, but also catches an unknown column, so callers check the range
        // first.
        default:
            return line.repeated;
    }
}

const QString& ActivityLog::Cell(const Line& line, int column) {
    // The cast only lets both overloads share one switch; nothing is written, and the reference
    // goes back out as const.
    return Cell(const_cast<Line&>(line), column);
}

int ActivityLog::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells in a flat table have no children.
    return parent.isValid() ? 0 : LineCount();
}

int ActivityLog::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant ActivityLog::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= LineCount() || index.column() >= kColumnCount) {
        return {};
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    return Cell(LineAt(index.row()), index.column());
}

QVariant ActivityLog::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section < 0 || section >= kColumnCount) return {};
    return kHeaders[static_cast<std::size_t>(section)];
}

bool ActivityLog::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || index.row() >= LineCount() ||
        index.column() >= kColumnCount) {
        return false;
    }
    // Changes the stored text only. lastLogMessage_ stays, so a repeat is still recognised after
    // the description was edited.
    Cell(lines_[static_cast<std::size_t>(index.row())], index.column()) = value.toString();
    emit dataChanged(index, index);
    return true;
}

}  // namespace q8
