#include "core/date_time_text.h"

#include <QRegularExpression>

namespace q8 {

namespace {

// The long time format of most locales ends in a time-zone field ("t"); the log shows local
// wall-clock time only, so the field and the blank before it are dropped.
QString LongTimeFormatWithoutZone(const QLocale& locale) {
    QString format = locale.timeFormat(QLocale::LongFormat);
    static const QRegularExpression zoneField(QStringLiteral("\\s*\\(?\\bt+\\b\\)?"));
    format.remove(zoneField);
    return format.trimmed();
}

}  // namespace

QString GeneralDateTimeText(const QDateTime& when, const QLocale& locale) {
    return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(when.time(), LongTimeFormatWithoutZone(locale));
}

}  // namespace q8
