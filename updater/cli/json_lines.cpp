#include "cli/json_lines.h"

#include <QJsonDocument>
#include <cstdio>

#include "cli/exit_codes.h"

namespace q8::cli {

void PrintJsonLine(const QJsonObject& object) {
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fflush(stdout);
}

QString ResultWord(int exitCode) {
    switch (exitCode) {
        case kDone:
            return QStringLiteral("done");
        case kRefused:
            return QStringLiteral("refused");
        case kLinkError:
            return QStringLiteral("link error");
        case kMismatch:
            return QStringLiteral("mismatch");
        case kFileError:
            return QStringLiteral("file error");
        case kInterrupted:
            return QStringLiteral("interrupted");
        case kNoDevice:
            return QStringLiteral("no device");
        default:
            return QStringLiteral("failed");
    }
}

}  // namespace q8::cli
