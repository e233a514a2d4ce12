// Machine-readable output of q8ctl: one JSON object per line on standard output, each with an
// "event" member; readers ignore members they do not know. The last line is the "result".
#pragma once

#include <QJsonObject>
#include <QString>

namespace q8::cli {

// Writes the object as one line on standard output, flushed.
void PrintJsonLine(const QJsonObject& object);

}  // namespace q8::cli
