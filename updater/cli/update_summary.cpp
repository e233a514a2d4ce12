/*
 * Turns a worker's JSON events into one PortSummary and renders it as text. Events are folded in
 * as they arrive; a worker that ends without a result event is closed by FinishWithoutResult
 * instead. An empty result means the port is still running, and both closing paths fill it. The
 * progress line, the table and the overall exit code then read the same summary.
 */
#include "cli/update_summary.h"

#include <signal.h>

#include <QJsonValue>
#include <algorithm>
#include <array>

#include "cli/exit_codes.h"

namespace q8::cli {

namespace {

// Anything but a JSON string, null and absent included, becomes a null QString, which Dash later
// shows as "-".
QString TextOrNull(const QJsonValue& value) {
    return value.isString() ? value.toString() : QString();
}

QString Dash(const QString& text) {
    return text.isEmpty() ? QStringLiteral("-") : text;
}

QString Seconds(double seconds) {
    return QString::number(seconds, 'f', 1) + QStringLiteral(" s");
}

}  // namespace

void FoldUpdateEvent(PortSummary& summary, const QJsonObject& event) {
    const QString kind = event.value(QStringLiteral("event")).toString();
    if (kind == QLatin1String("step")) {
        summary.step = event.value(QStringLiteral("step")).toString();
        summary.stepText = event.value(QStringLiteral("text")).toString();
    } else if (kind == QLatin1String("progress")) {
        // The current value is passed as the default, so a progress event lacking a member keeps
        // what was last known.
        summary.step = event.value(QStringLiteral("step")).toString(summary.step);
        summary.percent = event.value(QStringLiteral("percent")).toDouble(summary.percent);
        summary.secondsLeft =
            event.value(QStringLiteral("seconds_left")).toDouble(summary.secondsLeft);
    } else if (kind == QLatin1String("log")) {
        summary.lastLog = event.value(QStringLiteral("text")).toString();
    } else if (kind == QLatin1String("result")) {
        summary.exitCode = event.value(QStringLiteral("exit_code")).toInt(kFailed);
        summary.result = event.value(QStringLiteral("result")).toString();
        // ProgressLine takes an empty result for a running port, so a result event without the
        // word still has to end it.
        if (summary.result.isEmpty()) summary.result = QStringLiteral("failed");
        const QJsonValue serial = event.value(QStringLiteral("serial"));
        // Without a number the optional stays unset, and the table shows "-" rather than 0.
        if (serial.isDouble()) summary.serial = static_cast<qint64>(serial.toDouble());
        summary.oldVersion = TextOrNull(event.value(QStringLiteral("old_version")));
        summary.newVersion = TextOrNull(event.value(QStringLiteral("new_version")));
        summary.journal = TextOrNull(event.value(QStringLiteral("journal")));
        summary.recovery = event.value(QStringLiteral("recovery")).toString();
        summary.seconds = event.value(QStringLiteral("seconds")).toDouble(summary.seconds);
    }
}

void FinishWithoutResult(PortSummary& summary, bool crashed, int exitCodeOrSignal,
                         const QString& error, double seconds) {
    summary.result = QStringLiteral("failed");
    summary.seconds = seconds;
    // An error text outranks the other two cases; the exit code or signal is then not used.
    if (!error.isEmpty()) {
        summary.exitCode = kFailed;
        summary.note = error;
    } else if (crashed) {
        summary.exitCode = exitCodeOrSignal == SIGINT ? kInterrupted : kFailed;
        summary.note = QStringLiteral("killed by signal %1").arg(exitCodeOrSignal);
    } else {
        // Exit code 0 without a result line does not prove the update done, so it becomes kFailed;
        // other codes are kept, and the note shows the original number.
        summary.exitCode = exitCodeOrSignal == kDone ? kFailed : exitCodeOrSignal;
        summary.note = QStringLiteral("exit code %1, no result").arg(exitCodeOrSignal);
    }
}

QString ProgressLine(const PortSummary& summary, int portWidth) {
    QString line = summary.port.leftJustified(portWidth) + QStringLiteral("  ");
    if (!summary.result.isEmpty()) {
        line += summary.result;
        if (!summary.note.isEmpty()) line += QStringLiteral(" (") + summary.note + QLatin1Char(')');
        return line + QStringLiteral(", ") + Seconds(summary.seconds);
    }
    if (summary.step.isEmpty()) return line + QStringLiteral("starting");
    line += summary.step;
    // While percent is still -1, a download falls through to the step text like the other steps.
    // With 45.2 and 12.3 the line reads "download 45%, 12 s left".
    if (summary.step == QLatin1String("download") && summary.percent >= 0) {
        line += QStringLiteral(" %1%").arg(QString::number(summary.percent, 'f', 0));
        if (summary.secondsLeft >= 0) {
            line += QStringLiteral(", %1 s left").arg(QString::number(summary.secondsLeft, 'f', 0));
        }
    } else if (!summary.stepText.isEmpty()) {
        line += QStringLiteral(": ") + summary.stepText;
    }
    return line;
}

QStringList SummaryTable(const std::vector<PortSummary>& summaries) {
    using Row = std::array<QString, 6>;
    std::vector<Row> rows;
    rows.push_back({QStringLiteral("port"), QStringLiteral("serial"), QStringLiteral("old version"),
                    QStringLiteral("new version"), QStringLiteral("result"),
                    QStringLiteral("time")});
    for (const PortSummary& s : summaries) {
        QString result = Dash(s.result);
        if (!s.note.isEmpty()) result += QStringLiteral(" (") + s.note + QLatin1Char(')');
        rows.push_back({s.port, s.serial ? QString::number(*s.serial) : QStringLiteral("-"),
                        Dash(s.oldVersion), Dash(s.newVersion), result, Seconds(s.seconds)});
    }
    // Widths start at 0 and grow to the longest cell, header included. If "COM12" is the longest
    // port, that column is 5 wide and padded to 7.
    std::array<qsizetype, 6> widths{};
    for (const Row& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    }
    QStringList lines;
    for (const Row& row : rows) {
        QString line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            // The last column is left unpadded, so lines carry no trailing blanks from alignment.
            line += c + 1 == row.size() ? row[c] : row[c].leftJustified(widths[c] + 2);
        }
        lines << line;
    }
    return lines;
}

int UpdateExitCode(const std::vector<PortSummary>& summaries) {
    for (const PortSummary& s : summaries) {
        // The word decides, not the code. A port not done whose code is still -1, or 0, yields
        // kFailed, so it cannot pass for success. An empty list gives kDone.
        if (s.result != QLatin1String("done")) return s.exitCode > 0 ? s.exitCode : kFailed;
    }
    return kDone;
}

}  // namespace q8::cli
