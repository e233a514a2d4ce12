// What the update, resume and restore commands share: the connection that finds the device, the
// refresh ticks that run the restore once the device answers, and the exit code of an outcome.
#pragma once

#include <QString>
#include <string>

#include "cli/link_options.h"
#include "cli/update_monitor.h"

namespace q8::cli {

// "5", "COM5", "/dev/ttyUSB0" as given, or COM<n> of the settings file.
QString PortAsGiven(const LinkOptions& link, const UpdaterCore& core);

// The exit code of a connection step that found nothing.
int NothingFoundCode(const UpdaterCore& core);

// True when the log holds a line that starts with prefix.
bool LogHas(const UpdaterCore& core, const QString& prefix);

// Runs refresh ticks until the restore has run (the device answered again), Ctrl+C, or the
// device stays away for about a minute.
void RunRestoreTicks(UpdaterCore& core);

// The exit code and a summary line for how the last update or restore went.
int OutcomeCode(const UpdaterCore& core, const UpdateMonitor& monitor, QString& summary);

}  // namespace q8::cli
