#include "discovery/readout_text.h"

namespace q8 {

namespace {

// Digits and the minus sign as ASCII, whatever the locale writes; only the decimal separator
// is the locale's.
QString Fixed(double value, int decimals, const QLocale& locale) {
    QString text = QString::number(value, 'f', decimals);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point >= 0) text.replace(point, 1, locale.decimalPoint());
    return text;
}

}  // namespace

QString AngleText(double degrees, const QLocale& locale) {
    return Fixed(degrees, 3, locale);
}

QString TemperatureText(double celsius, const QLocale& locale) {
    const double fahrenheit = celsius * 9 / 5 + 32;
    return Fixed(celsius, 2, locale) + QStringLiteral("\u00B0C     ") +
           Fixed(fahrenheit, 2, locale) + QStringLiteral("\u00B0F");
}

}  // namespace q8
