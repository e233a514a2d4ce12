// The folder part of a file name, as remembered for the next save dialog.
#pragma once

#include <QString>

namespace q8 {

// Scans from the end: at the last separator ("/" or "\") returns the text before it (the root
// "/" for a file directly in it); at a drive designator ("C:") returns the text up to and
// including the colon; with neither returns empty text.
QString FolderOfPath(const QString& path);

}  // namespace q8
