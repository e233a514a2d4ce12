// q8ctl scan --all-ports: every port probed at once, each by a worker process of its own
// (`q8ctl scan --port N --json`), so the whole scan takes about as long as the slowest port.
#include <QElapsedTimer>
#include <QJsonArray>
#include <cstdio>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/json_lines.h"
#include "cli/port_workers.h"

namespace q8::cli {

namespace {

// Notes go to standard error so that standard output carries only results. The text and its
// newline are written in one call and flushed.
void WriteErrorLine(const QString& line) {
    const QByteArray bytes = (line + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

struct PortScan {
    std::uint16_t port = 0;
    QStringList devices;                  // the result line of each device found
    std::vector<QJsonObject> events;      // its "device" event
    std::vector<QJsonObject> unfinished;  // its "unfinished_update" events
    int exitCode = -1;                    // from the worker's result line; -1: none came
};

// Interrupted: 130, whatever was found. Found anything: done. Otherwise link errors on every
// port, or nothing found.
int ScanExitCode(const std::vector<PortScan>& scans) {
    // Looks at the runner's own interrupt first, then at workers that reported one, before
    // anything found can count as success.
    if (Interrupted()) return kInterrupted;
    // Starts true only if there are ports, and one port with another outcome clears it: two link
    // errors give kLinkError, a link error beside kNoDevice gives kNoDevice.
    bool linkErrorsOnly = !scans.empty();
    for (const PortScan& scan : scans) {
        if (scan.exitCode == kInterrupted) return kInterrupted;
    }
    for (const PortScan& scan : scans) {
        if (!scan.events.empty()) return kDone;
        linkErrorsOnly = linkErrorsOnly && scan.exitCode == kLinkError;
    }
    return linkErrorsOnly ? kLinkError : kNoDevice;
}

}  // namespace

QStringList GlobalArguments(TerminalView::Options view) {
    QStringList arguments;
    if (view.quiet) arguments << QStringLiteral("--quiet");
    if (view.yes) arguments << QStringLiteral("--yes");
    return arguments;
}

int RunParallelScan(const LinkOptions& link, TerminalView::Options view, bool json, int jobs) {
    std::vector<PortScan> scans;
    for (const std::uint16_t port : PortsNamingDevices()) scans.push_back({port, {}, {}, {}, -1});
    if (scans.empty()) {
        if (json) {
            PrintResultLine(kNoDevice, link, {{QStringLiteral("found"), 0}});
        } else {
            PrintResult(QStringLiteral("no COM port names a device"));
        }
        return kNoDevice;
    }
    QElapsedTimer clock;
    clock.start();
    HoldInterrupts(true);  // every Ctrl+C is passed on to the workers; none ends the runner
    PortWorkers workers(
        [&](std::size_t i, const QJsonObject& event) {
            const QString kind = event.value(QStringLiteral("event")).toString();
            if (kind == QLatin1String("device")) {
                scans[i].devices << event.value(QStringLiteral("text")).toString();
                scans[i].events.push_back(event);
            } else if (kind == QLatin1String("unfinished_update")) {
                // Said by the worker on standard error too.
                scans[i].unfinished.push_back(event);
            } else if (kind == QLatin1String("result")) {
                scans[i].exitCode = event.value(QStringLiteral("exit_code")).toInt(kFailed);
            } else if (kind == QLatin1String("text")) {
                WriteErrorLine(event.value(QStringLiteral("text")).toString());
            }
        },
        [](std::size_t, const QString& line) { WriteErrorLine(line); });
    workers.SetLimit(jobs > 0 ? jobs : static_cast<int>(scans.size()));
    // A reader that went away ends the runner at once (it only reads), and its workers with it.
    workers.EndWorkersWithRunner();
    const QStringList global = GlobalArguments(view);
    const QStringList options = LinkArguments(link);
    for (const PortScan& scan : scans) {
        workers.Start(WorkerArguments(global, QStringLiteral("scan"), options,
                                      QStringLiteral("COM%1").arg(scan.port)));
    }
    workers.WaitForAll(EndIfOutputClosed);

    int found = 0;
    for (std::size_t i = 0; i < scans.size(); ++i) {
        PortScan& scan = scans[i];
        for (std::size_t d = 0; d < scan.events.size(); ++d) {
            if (json) {
                PrintJsonLine(scan.events[d]);
            } else {
                PrintResult(scan.devices[static_cast<qsizetype>(d)]);
            }
        }
        if (json) {
            for (const QJsonObject& event : scan.unfinished) PrintJsonLine(event);
        }
        found += static_cast<int>(scan.events.size());
        if (scan.exitCode < 0) {
            const WorkerEnd& end = workers.End(i);
            if (!workers.Started(i)) {
                scan.exitCode = kInterrupted;  // not started after a Ctrl+C
                continue;
            }
            WriteErrorLine(QStringLiteral("q8ctl: the scan of COM%1 ended without a result (%2)")
                               .arg(scan.port)
                               .arg(!end.error.isEmpty() ? end.error
                                    : end.crashed
                                        ? QStringLiteral("killed by signal %1").arg(end.exitCode)
                                        : QStringLiteral("exit code %1").arg(end.exitCode)));
            scan.exitCode = kFailed;
        }
    }
    const int code = ScanExitCode(scans);
    if (json) {
        PrintResultLine(
            code, link,
            {{QStringLiteral("found"), found},
             {QStringLiteral("seconds"), static_cast<double>(clock.elapsed()) / 1000.0}});
    } else if (found == 0 && code != kInterrupted) {
        PrintResult(QStringLiteral("nothing found"));
    }
    return code;
}

}  // namespace q8::cli
