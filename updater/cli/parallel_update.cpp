// q8ctl update with several ports: one worker process per port (`q8ctl update --port X
// --json`), their progress on standard error (one line per port, redrawn on a terminal), and a
// summary table on standard output at the end.
#include <unistd.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <cmath>
#include <cstdio>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/json_lines.h"
#include "cli/link_options.h"
#include "cli/port_workers.h"
#include "cli/recovery_command.h"
#include "cli/update_summary.h"

namespace q8::cli {

namespace {

void WriteError(const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

// The progress of every port on standard error: on a terminal one line per port, redrawn in
// place; otherwise a plain line whenever a port's step changes or its download passes another
// tenth.
class ProgressBoard {
  public:
    ProgressBoard(const std::vector<PortSummary>& rows, bool terminal)
        : rows_(rows), terminal_(terminal), shown_(rows.size()) {
        for (const PortSummary& row : rows) {
            portWidth_ = std::max(portWidth_, static_cast<int>(row.port.size()));
        }
    }

    // A line of a worker's own (an error, a log line): above the board.
    void Message(const PortSummary& row, const QString& line) {
        Clear();
        WriteError(row.port + QStringLiteral(": ") + line + QLatin1Char('\n'));
        if (terminal_) Draw();
    }

    void Changed(std::size_t index) {
        if (terminal_) return;  // redrawn on the next tick
        const PortSummary& row = rows_[index];
        const QString key = row.result.isEmpty()
                                ? row.step + QString::number(std::floor(row.percent / 10.0))
                                : row.result;
        if (key == shown_[index]) return;
        shown_[index] = key;
        WriteError(ProgressLine(row, portWidth_) + QLatin1Char('\n'));
    }

    void Tick() {
        if (!terminal_ || BoardText() == drawnText_) return;  // nothing new: no redraw
        Clear();
        Draw();
    }

  private:
    void Clear() {
        if (!terminal_ || drawn_ == 0) return;
        WriteError(QStringLiteral("\x1b[%1F\x1b[J").arg(drawn_));
        drawn_ = 0;
    }
    QString BoardText() const {
        QString board;
        for (const PortSummary& row : rows_) board += ProgressLine(row, portWidth_) + '\n';
        return board;
    }
    void Draw() {
        drawnText_ = BoardText();
        WriteError(drawnText_);
        drawn_ = static_cast<int>(rows_.size());
    }

    const std::vector<PortSummary>& rows_;
    bool terminal_;
    std::vector<QString> shown_;
    int portWidth_ = 0;
    int drawn_ = 0;
    QString drawnText_;
};

}  // namespace

int RunParallelUpdate(const LinkOptions& link, TerminalView::Options view,
                      const UpdateOptions& update, int jobs) {
    const std::vector<std::string>& ports = link.ports;
    const bool json = update.json;
    std::vector<PortSummary> rows(ports.size());
    QStringList devices;
    try {
        for (std::size_t i = 0; i < ports.size(); ++i) {
            rows[i].port = QString::fromStdString(ports[i]).trimmed();
            devices << PortIdentity(ports[i]);
            for (std::size_t j = 0; j < i; ++j) {
                // Two workers on one device would fight over it: "17" and "COM17" are one port.
                if (devices[static_cast<qsizetype>(j)] != devices.back()) continue;
                TerminalView::Error(QStringLiteral("q8ctl: --port %1 and --port %2 name the same "
                                                   "port (%3)")
                                        .arg(rows[j].port, rows[i].port, devices.back()));
                return kUsage;
            }
        }
    } catch (const std::invalid_argument& bad) {
        TerminalView::Error(QStringLiteral("q8ctl: ") + QString::fromUtf8(bad.what()));
        return kUsage;
    }
    HoldInterrupts(true);  // every Ctrl+C is passed on to the workers; none ends the runner
    ProgressBoard board(rows, !json && ::isatty(STDERR_FILENO) == 1);
    QElapsedTimer clock;
    clock.start();

    PortWorkers workers(
        [&](std::size_t i, const QJsonObject& event) {
            if (event.value(QStringLiteral("event")).toString() == QLatin1String("text")) {
                board.Message(rows[i], event.value(QStringLiteral("text")).toString());
                return;
            }
            FoldUpdateEvent(rows[i], event);
            if (json) {
                QJsonObject line = event;
                if (!line.contains(QStringLiteral("port"))) {
                    line.insert(QStringLiteral("port"), rows[i].port);
                }
                PrintJsonLine(line);
            } else {
                board.Changed(i);
            }
        },
        [&](std::size_t i, const QString& line) { board.Message(rows[i], line); });
    workers.SetLimit(jobs > 0 ? jobs : static_cast<int>(rows.size()));
    QStringList options;
    if (!update.image.empty())
        options << QStringLiteral("--image") << QString::fromStdString(update.image);
    if (update.raw) options << QStringLiteral("--raw");
    if (update.force) options << QStringLiteral("--force");
    for (const std::string& key : update.trustKeys) {
        options << QStringLiteral("--trust-key")
                << QFileInfo(QString::fromStdString(key)).absoluteFilePath();
    }
    if (update.allowUnsigned) options << QStringLiteral("--allow-unsigned");
    // The fast transfer as a code: each worker tries the same rates as a single update would.
    if (update.fastestTransferBaudCode) {
        options << QStringLiteral("--transfer-baud")
                << QString::number(*update.fastestTransferBaudCode);
    }
    if (update.restartWait != kDefaultRestartWait) {
        options << QStringLiteral("--restart-wait") << QString::number(update.restartWait.count());
    }
    options += LinkArguments(link);
    const QStringList global = GlobalArguments(view);
    for (const PortSummary& row : rows) {
        workers.Start(WorkerArguments(global, QStringLiteral("update"), options, row.port));
    }
    workers.WaitForAll([&] {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // A worker that ended without its result line: failed, with how it ended.
            if (!rows[i].result.isEmpty() || !workers.Ended(i)) continue;
            const WorkerEnd& end = workers.End(i);
            FinishWithoutResult(rows[i], end.crashed, end.exitCode, end.error,
                                static_cast<double>(clock.elapsed()) / 1000.0);
            if (json) {
                PrintJsonLine({{QStringLiteral("event"), QStringLiteral("result")},
                               {QStringLiteral("exit_code"), rows[i].exitCode},
                               {QStringLiteral("result"), rows[i].result},
                               {QStringLiteral("port"), rows[i].port},
                               {QStringLiteral("serial"), QJsonValue()},
                               {QStringLiteral("old_version"), QJsonValue()},
                               {QStringLiteral("new_version"), QJsonValue()},
                               {QStringLiteral("journal"), QJsonValue()},
                               {QStringLiteral("seconds"), rows[i].seconds},
                               {QStringLiteral("note"), rows[i].note}});
            } else {
                board.Changed(i);
            }
        }
        board.Tick();
    });

    if (!json) {
        for (const QString& line : SummaryTable(rows)) PrintResult(line);
        // Each port's way back once more below the table, as a single update gives it.
        for (const PortSummary& row : rows) {
            if (!row.recovery.isEmpty()) PrintRecovery(row.recovery);
        }
    }
    return UpdateExitCode(rows);
}

}  // namespace q8::cli
