#include "window/records_dialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "records/record_columns.h"
#include "records/records_file.h"

namespace q8 {

namespace {

constexpr int kWidth = 900;
constexpr int kHeight = 400;

void Fill(QTableWidget& table, const std::vector<UpdateRecord>& records) {
    const QStringList titles = RecordColumnTitles();
    table.setColumnCount(static_cast<int>(titles.size()));
    table.setHorizontalHeaderLabels(titles);
    table.setRowCount(static_cast<int>(records.size()));
    for (std::size_t row = 0; row < records.size(); ++row) {
        const QStringList texts = RecordRowTexts(records[row]);
        for (qsizetype column = 0; column < texts.size(); ++column) {
            table.setItem(static_cast<int>(row), static_cast<int>(column),
                          std::make_unique<QTableWidgetItem>(texts[column]).release());
        }
    }
    table.resizeColumnsToContents();
    table.scrollToBottom();
}

}  // namespace

RecordsDialog::RecordsDialog(const QString& recordsFile, QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmUpdateRecords"));
    setWindowTitle(QStringLiteral("Update Records"));
    resize(kWidth, kHeight);
    auto layout = std::make_unique<QVBoxLayout>();
    auto table = std::make_unique<QTableWidget>();
    table->setObjectName(QStringLiteral("tblRecords"));
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    auto skipped = std::make_unique<QLabel>();
    skipped->setObjectName(QStringLiteral("lblSkipped"));
    auto buttons = std::make_unique<QDialogButtonBox>(QDialogButtonBox::Close);
    connect(buttons.get(), &QDialogButtonBox::rejected, this, &QDialog::close);

    QStringList warnings;
    const std::vector<UpdateRecord> records =
        RecordsFile(recordsFile).ReadAll([&](const QString& warning) { warnings << warning; });
    Fill(*table, records);
    skipped->setText(QStringLiteral("%1 line(s) of %2 could not be read and are not shown.")
                         .arg(warnings.size())
                         .arg(recordsFile));
    skipped->setToolTip(warnings.join(QLatin1Char('\n')));
    skipped->setVisible(!warnings.isEmpty());

    tblRecords = table.get();
    lblSkipped = skipped.get();
    layout->addWidget(table.release());
    layout->addWidget(skipped.release());
    layout->addWidget(buttons.release());
    setLayout(layout.release());
}

}  // namespace q8
