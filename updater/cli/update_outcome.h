// What the update, resume and restore commands share: the port as given, the exit code of an
// outcome, and the way back after one that is not done.
#pragma once

#include <QString>
#include <chrono>
#include <string>

#include "cli/device_session.h"
#include "cli/link_options.h"
#include "cli/update_monitor.h"
#include "cli/update_run.h"

namespace q8::cli {

// "5", "COM5", "/dev/ttyUSB0" as given, or COM<n> of the port the session looks at.
QString PortAsGiven(const LinkOptions& link, const DeviceSession& session);

// The exit code of the step that failed: refused (status 1-127), link error (128 and up), or
// failed when no device step failed.
int FailureCodeOf(const UpdateReport& report);

// The exit code and a summary line for how the last update or restore went, from its report.
int OutcomeCode(const UpdateRun& run, QString& summary);

// How an update or resume names its way back when it ends other than done: the journal's
// recovery command while the journal records an unfinished update. ofPort (a resume, which
// finishes whatever is unfinished there): with no journal of its own, the one unfinished journal
// of its port, if there is one.
UpdateMonitor::RecoveryFinder RecoveryFinderFor(const LinkOptions& link,
                                                std::chrono::seconds restartWait, bool ofPort);

}  // namespace q8::cli
