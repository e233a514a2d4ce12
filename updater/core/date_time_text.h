// Local date and time as the activity log shows it.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace q8 {

// The locale's general date-time text: short date, a blank, long time (without the time zone).
QString GeneralDateTimeText(const QDateTime& when, const QLocale& locale = QLocale::system());

}  // namespace q8
