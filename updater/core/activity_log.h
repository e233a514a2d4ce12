// The activity log: the one place every step, result and failure of the updater is reported.
// One line per message (time stamp, serial number, description, repeat count); an immediately
// repeated message only updates its line's time and count. At most 2000 lines, the oldest go
// first. The log is a table model, so a window can show it as it is.
#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QString>
#include <deque>
#include <functional>
#include <vector>

namespace q8 {

class ActivityLog final : public QAbstractTableModel {
  public:
    static constexpr int kCapacity = 2000;  // lines kept; the oldest go first

    enum Column { TimeStamp = 0, SerialNo = 1, Description = 2, Repeated = 3 };
    static constexpr int kColumnCount = 4;

    struct Line {
        QString timeStamp;
        QString serialNo;
        QString description;
        QString repeated;  // empty until the message repeats
    };

    // serialText: the serial number shown when a line is added.
    explicit ActivityLog(std::function<QString()> serialText);

    void LogActivity(const QString& message);

    // Every line, and the memory of the last message.
    void Clear();

    int LineCount() const { return static_cast<int>(lines_.size()); }
    const Line& LineAt(int row) const { return lines_.at(static_cast<std::size_t>(row)); }

    // The copy text of the given lines (rows in list order): each a tab and the text of every
    // set column after the time stamp; joined by CR LF.
    QString CopyText(const std::vector<int>& rows) const;

    // Every line, oldest first: the four columns separated by tabs, each line ended by CR LF.
    QString FileText() const;

    // The time source of the time stamps (tests fix it).
    void SetClock(std::function<QDateTime()> now);

    // Told after every message: the row it went to and whether that row is new.
    void SetOnLogged(std::function<void(int row, bool added, const QString& message)> onLogged);

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Edits a column's text (as a list's owner may); the repeat count then goes on from it.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  private:
    void AddLine(const QString& message);
    void CountRepeat();
    static QString& Cell(Line& line, int column);
    static const QString& Cell(const Line& line, int column);

    std::deque<Line> lines_;
    std::function<QString()> serialText_;
    std::function<QDateTime()> now_;
    std::function<void(int, bool, const QString&)> onLogged_;
    QString lastLogMessage_;
    bool hasLastLogItem_ = false;  // the last message's line (always the newest) still exists
};

}  // namespace q8
