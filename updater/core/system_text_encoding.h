// Text in the encoding of the system's locale, for files other programs on this machine read.
#pragma once

#include <QByteArray>
#include <QString>

namespace q8 {

// The character set of the current locale (nl_langinfo(CODESET)), e.g. "UTF-8".
QByteArray SystemCodeset();

// Encodes text in the given character set; a character the set cannot hold becomes "?".
// An unknown character set falls back to UTF-8.
QByteArray EncodeText(const QString& text, const QByteArray& codeset);

}  // namespace q8
