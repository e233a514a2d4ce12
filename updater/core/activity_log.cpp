#include "core/activity_log.h"

#include <QLabel>
#include <QStringList>
#include <QTreeWidget>
#include <climits>
#include <memory>

#include "core/date_time_text.h"

namespace q8 {

ActivityLog::ActivityLog(QTreeWidget* list, QLabel* statusPanel,
                         std::function<QString()> serialText)
    : list_(list),
      statusPanel_(statusPanel),
      serialText_(std::move(serialText)),
      now_([] { return QDateTime::currentDateTime(); }) {}

void ActivityLog::SetClock(std::function<QDateTime()> now) {
    now_ = std::move(now);
}

void ActivityLog::LogActivity(const QString& message) {
    if (lastLogItem_ != nullptr && message == lastLogMessage_) {
        CountRepeat();
    } else {
        AddLine(message);
    }
    // Long operations do not let the window paint; this keeps the log current while they run.
    list_->viewport()->repaint();
}

void ActivityLog::AddLine(const QString& message) {
    auto* item = new QTreeWidgetItem(
        QStringList{GeneralDateTimeText(now_()), serialText_(), message, QString()});
    list_->addTopLevelItem(item);  // the list owns the item from here on
    lastLogItem_ = item;
    while (list_->topLevelItemCount() > kCapacity) {
        std::unique_ptr<QTreeWidgetItem> oldest(list_->takeTopLevelItem(0));
    }
    list_->scrollToItem(item);
    statusPanel_->setText(message);
    statusPanel_->setToolTip(message);
    lastLogMessage_ = message;
}

void ActivityLog::CountRepeat() {
    lastLogItem_->setText(TimeStamp, GeneralDateTimeText(now_()));
    const QString shown = lastLogItem_->text(Repeated).trimmed();
    int count = 0;
    if (!shown.isEmpty()) {
        bool ok = false;
        count = shown.toInt(&ok);
        // A count that cannot be read or no longer grows is left as it is.
        if (!ok || count == INT_MAX) return;
    }
    lastLogItem_->setText(Repeated, QString::number(count + 1));
}

void ActivityLog::Clear() {
    list_->clear();
    lastLogItem_ = nullptr;
    lastLogMessage_.clear();
}

void ActivityLog::SelectAll() {
    list_->selectAll();
}

int ActivityLog::SelectedCount() const {
    int count = 0;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        if (list_->topLevelItem(i)->isSelected()) ++count;
    }
    return count;
}

int ActivityLog::LineCount() const {
    return list_->topLevelItemCount();
}

QString ActivityLog::SelectedLinesText() const {
    QStringList lines;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list_->topLevelItem(i);
        if (!item->isSelected()) continue;
        QString line =
            QLatin1Char('\t') + item->text(SerialNo) + QLatin1Char('\t') + item->text(Description);
        if (!item->text(Repeated).isEmpty()) line += QLatin1Char('\t') + item->text(Repeated);
        lines << line;
    }
    return lines.join(QStringLiteral("\r\n"));
}

QString ActivityLog::FileText() const {
    QString text;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list_->topLevelItem(i);
        text += item->text(TimeStamp) + QLatin1Char('\t') + item->text(SerialNo) +
                QLatin1Char('\t') + item->text(Description) + QLatin1Char('\t') +
                item->text(Repeated) + QStringLiteral("\r\n");
    }
    return text;
}

}  // namespace q8
