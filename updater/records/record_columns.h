// The update records as a table, the same in q8ctl records and the window's list: the column
// titles and one row of texts a record.
#pragma once

#include <QStringList>

#include "records/update_record.h"

namespace q8 {

QStringList RecordColumnTitles();
QStringList RecordRowTexts(const UpdateRecord& record);

}  // namespace q8
