// The q8ctl commands. Each returns its exit code; results go to standard output, log lines and
// errors to standard error.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "cli/link_options.h"
#include "cli/terminal_view.h"

namespace q8 {
class Connection;
}

namespace q8::cli {

struct WatchOptions {
    double rate = 10.0;  // readings per second
    int count = 0;       // 0: until Ctrl+C
    bool csv = false;
    bool json = false;  // one "reading" line per reading, then a "result" line
};

// json: one "port" line per port, then a "result" line.
int RunPorts(bool json);
// json: one "device" line per device found and a final "result" line (the worker's output of
// a parallel scan).
int RunScan(const LinkOptions& link, TerminalView::Options view, bool json);
// scan --all-ports: one worker process per port that names a device (at most jobs at once, 0:
// all), the results in port order; json: their "device" lines and one "result" line.
int RunParallelScan(const LinkOptions& link, TerminalView::Options view, bool json, int jobs);
// The global options of this run as arguments (for a worker).
QStringList GlobalArguments(TerminalView::Options view);
int RunInfo(const LinkOptions& link, TerminalView::Options view, bool json);
int RunWatch(const LinkOptions& link, TerminalView::Options view, const WatchOptions& watch);
// set baud|parity|protocol|address VALUE; json: a "set" line with the link the device answers
// at, then a "result" line.
int RunSet(const LinkOptions& link, TerminalView::Options view, const std::string& setting,
           const std::string& value, bool json);
// json: one "port" line per port with its verdict, then a "result" line.
int RunDiagnose(const LinkOptions& link, TerminalView::Options view, bool json);

// How long an update or resume looks for the device after its restart, unless told otherwise.
inline constexpr std::chrono::seconds kDefaultRestartWait{60};

struct UpdateOptions {
    std::string image;  // empty: the built-in image
    // An image without a checked header (none, or format 1) is flashed, after a warning.
    bool raw = false;
    // An image older than the device's firmware, or of the version it runs, is flashed.
    bool force = false;
    // Public keys trusted to sign images, besides those of the trust key folders.
    std::vector<std::string> trustKeys;
    // An image without a trusted signature is flashed under a configured key, after a warning.
    bool allowUnsigned = false;
    bool json = false;  // one JSON event per line on standard output
    // The fast transfer: the update at the fastest rate the line carries, from this baud-rate
    // code down (0 = 115200); nullopt: at the device's own rate.
    std::optional<int> fastestTransferBaudCode;
    // How long the restore looks for the device after its restart before giving up.
    std::chrono::seconds restartWait{kDefaultRestartWait};
};
// update: both halves of the firmware update with the journal, then the read-back.
int RunUpdate(const LinkOptions& link, TerminalView::Options view, const UpdateOptions& update);
struct ResumeOptions {
    std::string journal;  // empty: the unfinished journal of the device found
    std::string image;    // empty: the journal's image
    bool json = false;
    bool raw = false;                    // as for update
    bool force = false;                  // an older image is flashed (the same version always is)
    std::vector<std::string> trustKeys;  // as for update
    bool allowUnsigned = false;
    std::chrono::seconds restartWait{kDefaultRestartWait};
};
// resume [JOURNAL]: finishes an update from its unfinished journal (the newest one of the device
// found when none is named).
int RunResume(const LinkOptions& link, TerminalView::Options view, const ResumeOptions& resume);
// backup --out FILE / restore FILE [--force]; json: the events and result line of an update,
// the result with the "file".
int RunBackup(const LinkOptions& link, TerminalView::Options view, const std::string& out,
              bool json);
int RunRestore(const LinkOptions& link, TerminalView::Options view, const std::string& file,
               bool force, bool json);

// image info FILE: the image's header, checksums and signature against the trusted keys; 0 for
// an image update would take on its own (nothing to do with a device), 8 for one that is not an
// image, is damaged or has no checked header, 9 for one without a trusted signature while a key
// is configured, 7 for a file (or a key) that cannot be read. json: one "image" line, then a
// "result" line.
int RunImageInfo(const std::string& file, const std::vector<std::string>& trustKeys, bool json);

// update with several --port: one worker process per port (at most jobs at once, 0: all),
// progress on standard error, a summary table on standard output; 0 when every port is done,
// else the exit code of the first port (in the order given) that is not. json: the workers' event
// lines (each with its "port") in place of the progress and the table.
int RunParallelUpdate(const LinkOptions& link, TerminalView::Options view,
                      const UpdateOptions& update, int jobs);

struct RecordsOptions {
    std::optional<std::int64_t> serial;  // only the records of this serial number
    std::string since;                   // ISO 8601 date or time; empty: all
    bool json = false;
};
// records: the update records, oldest first; a --since that is no date is a usage error.
int RunRecords(const RecordsOptions& options);
// A --since text as a UTC time: a date is the start of its day; nullopt when it is neither.
std::optional<QDateTime> SinceOfText(const QString& text);

// The COM numbers whose device exists, in order.
std::vector<std::uint16_t> PortsNamingDevices();

class DeviceSession;

// After a connection step that found nothing: the exit code (interrupted, link error, no device)
// with the reason on standard error: the ports that could not be used, or what was tried and
// which option widens the search.
int NothingFound(DeviceSession& session);
// Why a connection step found nothing, one line each: the ports that could not be used and why
// (busy and held by whom, no permission and what to do), or what was tried and which option
// widens the search.
QStringList NothingFoundReasons(const DeviceSession& session);
// The exit code of a connection step that found nothing: interrupted, link error (only ports
// that could not be used), or no device.
int NothingFoundCode(const DeviceSession& session);
// A device answered but gave no identity: said on standard error; the exit code.
int IdentityMissing(const DeviceSession& session);

// The JSON members that name the link the device is connected at: port, device node, address,
// baud rate, parity and protocol.
QJsonObject LinkMembers(const Connection& device);

// The "result" line of a command's JSON output: exit code, result word, the ports given, and
// extra members.
void PrintResultLine(int code, const LinkOptions& link, const QJsonObject& extra);

// Writes text and a line end to standard output.
void PrintResult(const QString& text);

}  // namespace q8::cli
