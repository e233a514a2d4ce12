// What the runner of a parallel update knows about one port: folded from the JSON event lines
// of its worker (`q8ctl update --port X --json`), shown as a progress line while the update
// runs and as a row of the summary table at the end.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace q8::cli {

struct PortSummary {
    QString port;  // as given
    std::optional<qint64> serial;
    QString oldVersion;
    QString newVersion;
    QString result;      // empty until the result line came
    int exitCode = -1;   // the worker's, from its result line or its end
    double seconds = 0;  // from the result line, else as measured by the runner
    QString journal;
    QString recovery;  // the command that recovers the device, from the result line
    QString step;      // the step under way and what it does
    QString stepText;
    double percent = -1;  // of the download; -1 before it starts
    double secondsLeft = -1;
    QString lastLog;  // the last activity-log line
    QString note;     // how a worker ended that wrote no result line
};

// Takes one event line into the summary; unknown events and members are ignored.
void FoldUpdateEvent(PortSummary& summary, const QJsonObject& event);

// A worker that ended without a result line: "failed", with its exit code or the signal that
// ended it (crashed). exitCode is then the worker's exit status, or 1 (or 130 for SIGINT)
// when a signal ended it.
void FinishWithoutResult(PortSummary& summary, bool crashed, int exitCodeOrSignal,
                         const QString& error, double seconds);

// "COM3   download 45%, 12 s left" or "COM3   erase: Erasing the flash" or "COM4   done".
QString ProgressLine(const PortSummary& summary, int portWidth);

// Header and one aligned row per port: port, serial, old version, new version, result, time.
QStringList SummaryTable(const std::vector<PortSummary>& summaries);

// 0 when every port is done, else the exit code of the first port (in the order given) that
// is not.
int UpdateExitCode(const std::vector<PortSummary>& summaries);

}  // namespace q8::cli
