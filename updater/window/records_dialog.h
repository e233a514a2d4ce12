// Help > Update Records: the update records (records/records_file.h) in a table, one row a
// record, oldest first and the newest in view; the lines of the file that are not records are
// counted below it. Read once when it opens.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QTableWidget;

namespace q8 {

class RecordsDialog : public QDialog {
    Q_OBJECT

  public:
    RecordsDialog(const QString& recordsFile, QWidget* owner);

    QTableWidget* tblRecords = nullptr;
    QLabel* lblSkipped = nullptr;  // hidden when every line was a record
};

}  // namespace q8
