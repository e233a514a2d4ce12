// The activity log: the one place every step, result and failure of the updater is reported.
// One line per message in the list lvStatus (time stamp, serial number, description, repeat
// count); an immediately repeated message only updates its line's time and count.
#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace q8 {

class ActivityLog {
  public:
    static constexpr int kCapacity = 2000;  // lines kept; the oldest go first

    enum Column { TimeStamp = 0, SerialNo = 1, Description = 2, Repeated = 3 };

    // list: the four-column report list; statusPanel: status-bar panel 1, which shows the last
    // new message; serialText: the serial number label's current text.
    ActivityLog(QTreeWidget* list, QLabel* statusPanel, std::function<QString()> serialText);

    void LogActivity(const QString& message);

    void Clear();  // every line, and the memory of the last message
    void SelectAll();
    int SelectedCount() const;
    int LineCount() const;

    // Selected lines in list order, each a tab and the text of every set column after the time
    // stamp; joined by CR LF.
    QString SelectedLinesText() const;

    // Every line, oldest first: the four columns separated by tabs, each line ended by CR LF.
    QString FileText() const;

    // The time source of the time stamps (tests fix it).
    void SetClock(std::function<QDateTime()> now);

    QTreeWidget* List() const { return list_; }

  private:
    void AddLine(const QString& message);
    void CountRepeat();

    QTreeWidget* list_;
    QLabel* statusPanel_;
    std::function<QString()> serialText_;
    std::function<QDateTime()> now_;
    QString lastLogMessage_;
    QTreeWidgetItem* lastLogItem_ = nullptr;  // owned by list_
};

}  // namespace q8
