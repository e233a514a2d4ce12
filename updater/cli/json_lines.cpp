/*
 * Serialises an object without inner line breaks and flushes at once, so a piped reader gets each
 * event promptly.
 */
#include "cli/json_lines.h"

#include <QJsonDocument>
#include <cstdio>

namespace q8::cli {

void PrintJsonLine(const QJsonObject& object) {
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fflush(stdout);
}

}  // namespace q8::cli
