// A q8ctl command that reports through an UpdateMonitor (update, resume, backup, restore): its
// session's log, steps and result go to the monitor, and every way out ends with the monitor's
// result line.
#pragma once

#include <exception>
#include <stdexcept>

#include "cli/commands.h"
#include "cli/device_session.h"
#include "cli/link_options.h"
#include "cli/update_monitor.h"
#include "cli/update_outcome.h"

namespace q8::cli {

// Says text on standard error and ends the command with code.
inline int Fail(UpdateMonitor& monitor, int code, const QString& text) {
    TerminalView::Error(QStringLiteral("q8ctl: ") + text);
    return monitor.Finish(code, text);
}

// After a connection step that found nothing: why (the ports that could not be used, or what
// was tried), said as an error that --quiet keeps and carried by the result.
inline int FailNothingFound(UpdateMonitor& monitor, const DeviceSession& session) {
    const int code = NothingFoundCode(session);
    if (code == kInterrupted) return Fail(monitor, code, QStringLiteral("nothing found"));
    return Fail(monitor, code,
                QStringLiteral("nothing found: ") +
                    NothingFoundReasons(session).join(QStringLiteral("; ")));
}

// Runs command(session) with a session whose log goes to monitor. q8ctl offers no journal: the
// command decides what to restore. A bad option value is a usage error, any other exception a
// failure.
template <typename Command>
int WithMonitoredSession(const LinkOptions& link, TerminalView::Options view,
                         UpdateMonitor& monitor, Command&& command) {
    try {
        DeviceSession session(link, view);
        session.View().Watch(&monitor);
        const int code = command(session);
        session.View().Watch(nullptr);
        return code;
    } catch (const std::invalid_argument& bad) {
        return Fail(monitor, kUsage, QString::fromUtf8(bad.what()));
    } catch (const std::exception& fault) {
        return Fail(monitor, kFailed, QString::fromUtf8(fault.what()));
    }
}

}  // namespace q8::cli
