#include "discovery/readout_text.h"

namespace q8 {

namespace {

QString Fixed(double value, int decimals, QLocale locale) {
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', decimals);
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
