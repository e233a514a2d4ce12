// How an operation reports an unexpected fault (a library that cannot be loaded, a function it
// lacks, anything else thrown inside it): one log line with the operation's fixed prefix and
// the fault's description. The fault never reaches the operation's caller.
#pragma once

#include <QString>
#include <exception>
#include <utility>

#include "core/activity_log.h"

namespace q8 {

// Runs work; true when it ran to its end, false after a fault was logged.
template <typename Work>
bool RunReportingFaults(ActivityLog& log, const QString& prefix, Work&& work) {
    try {
        std::forward<Work>(work)();
        return true;
    } catch (const std::exception& fault) {
        log.LogActivity(prefix + QString::fromUtf8(fault.what()));
    } catch (...) {
        log.LogActivity(prefix + QStringLiteral("unknown fault"));
    }
    return false;
}

}  // namespace q8
