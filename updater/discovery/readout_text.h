// How the live readout shows an angle and a temperature.
#pragma once

#include <QLocale>
#include <QString>

namespace q8 {

// Three decimals, at least one digit before the separator, the locale's decimal separator and
// no grouping: 45 -> "45.000", -0.5 -> "-0.500" ("-0,500" in a German locale). The sign and the
// digits are ASCII in every locale.
QString AngleText(double degrees, const QLocale& locale);

// Celsius, the degree sign, "C", five blanks, then Fahrenheit: 21.5 -> "21.50°C     70.70°F".
QString TemperatureText(double celsius, const QLocale& locale);

}  // namespace q8
