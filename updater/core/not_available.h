// The log line of an operation this program does not offer yet.
#pragma once

#include <QString>

namespace q8 {

// "Not available yet: <operation>."
inline QString NotAvailable(const QString& operation) {
    return QStringLiteral("Not available yet: ") + operation + QStringLiteral(".");
}

}  // namespace q8
