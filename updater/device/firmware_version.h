// A device's firmware version as a number to compare: the version text (as the device reports it
// or an image's header names it) read as dotted integers once the blanks at both ends are
// trimmed, so that 1.9 comes before 1.12. A text that is not dotted integers ("", "1.", "v2",
// "1 .2") does not parse and counts as older than any that does.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace q8 {

// The version's parts ("1.12" -> "1", "12"), leading zeros dropped; nullopt when the text is not
// dotted integers.
std::optional<QStringList> ParseFirmwareVersion(const QString& text);

enum class VersionOrder { Older, Same, Newer };

// Where version stands against other: 1.9 is Older than 1.12, 1.12 the Same as 01.12 and 1.12.0.
// A version that does not parse is Older than one that does, and the Same only as an equal text;
// a parsed one is Newer than one that does not parse.
VersionOrder CompareFirmwareVersions(const QString& version, const QString& other);

}  // namespace q8
