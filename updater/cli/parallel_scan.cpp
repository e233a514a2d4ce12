// q8ctl scan --all-ports: every port probed at once, each by a worker process of its own
// (`q8ctl scan --port N --json`), so the whole scan takes about as long as the slowest port.
#include <QJsonArray>
#include <cstdio>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/port_workers.h"

namespace q8::cli {

namespace {

void WriteErrorLine(const QString& line) {
    const QByteArray bytes = (line + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

struct PortScan {
    std::uint16_t port = 0;
    QStringList devices;  // the result line of each device found
    int exitCode = -1;    // from the worker's result line; -1: none came
};

// Found anything: done. Otherwise interrupted, link errors on every port, or nothing found.
int ScanExitCode(const std::vector<PortScan>& scans) {
    bool linkErrorsOnly = !scans.empty();
    for (const PortScan& scan : scans) {
        if (!scan.devices.isEmpty()) return kDone;
        linkErrorsOnly = linkErrorsOnly && scan.exitCode == kLinkError;
    }
    for (const PortScan& scan : scans) {
        if (scan.exitCode == kInterrupted) return kInterrupted;
    }
    return linkErrorsOnly ? kLinkError : kNoDevice;
}

}  // namespace

int RunParallelScan(const QStringList& arguments) {
    std::vector<PortScan> scans;
    for (const std::uint16_t port : PortsNamingDevices()) scans.push_back({port, {}, -1});
    if (scans.empty()) {
        PrintResult(QStringLiteral("no COM port names a device"));
        return kNoDevice;
    }
    HoldInterrupts(true);  // every Ctrl+C is passed on to the workers; none ends the runner
    PortWorkers workers(
        [&](std::size_t i, const QJsonObject& event) {
            const QString kind = event.value(QStringLiteral("event")).toString();
            if (kind == QLatin1String("device")) {
                scans[i].devices << event.value(QStringLiteral("text")).toString();
            } else if (kind == QLatin1String("result")) {
                scans[i].exitCode = event.value(QStringLiteral("exit_code")).toInt(kFailed);
            } else if (kind == QLatin1String("text")) {
                WriteErrorLine(event.value(QStringLiteral("text")).toString());
            }
        },
        [](std::size_t, const QString& line) { WriteErrorLine(line); });
    for (const PortScan& scan : scans) {
        workers.Start(WorkerArguments(arguments, QStringLiteral("COM%1").arg(scan.port)));
    }
    workers.WaitForAll();

    bool any = false;
    for (std::size_t i = 0; i < scans.size(); ++i) {
        PortScan& scan = scans[i];
        for (const QString& device : scan.devices) PrintResult(device);
        any = any || !scan.devices.isEmpty();
        if (scan.exitCode < 0) {
            const WorkerEnd& end = workers.End(i);
            WriteErrorLine(QStringLiteral("q8ctl: the scan of COM%1 ended without a result (%2)")
                               .arg(scan.port)
                               .arg(!end.error.isEmpty() ? end.error
                                    : end.crashed
                                        ? QStringLiteral("killed by signal %1").arg(end.exitCode)
                                        : QStringLiteral("exit code %1").arg(end.exitCode)));
            scan.exitCode = kFailed;
        }
    }
    if (!any) PrintResult(QStringLiteral("nothing found"));
    return ScanExitCode(scans);
}

}  // namespace q8::cli
