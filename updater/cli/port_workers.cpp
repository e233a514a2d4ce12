/*
 * Runs copies of this program as child processes and hands their output, line by line, to the two
 * handlers. Each worker goes from Queued to Running to Ended, and its index is its place in
 * workers_, which never shrinks. Everything happens on the caller's thread: process signals are
 * delivered while WaitForAll pumps events, and they collect output and record how a worker ended.
 * The limit and EndWorkersWithRunner should be set before the first Start, since a worker may
 * launch right there.
 */
#include "cli/port_workers.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QThread>
#include <algorithm>

#include "cli/terminal_view.h"

namespace q8::cli {

QStringList WorkerArguments(const QStringList& global, const QString& command,
                            const QStringList& options, const QString& port) {
    return global + QStringList{command} + options +
           QStringList{QStringLiteral("--port"), port, QStringLiteral("--json")};
}

PortWorkers::PortWorkers(EventHandler onEvent, LogHandler onLog)
    : onEvent_(std::move(onEvent)), onLog_(std::move(onLog)) {}

PortWorkers::~PortWorkers() {
    // Only reached with workers running when the caller gave up on them (a fault): stop them.
    for (auto& worker : workers_) {
        if (worker->state != State::Running) continue;
        worker->process->terminate();
        // Waiting can still deliver output and the end of the process, so the handlers may be
        // called from here: whatever they refer to must outlive this object. Each worker may take
        // up to 5 seconds, then 1 more after the kill.
        if (!worker->process->waitForFinished(5000)) {
            worker->process->kill();
            worker->process->waitForFinished(1000);
        }
    }
}

void PortWorkers::SetLimit(int limit) {
    // 0 becomes 1 and 100 becomes 32. With a limit below 1 nothing would ever launch, and
    // WaitForAll would not return.
    limit_ = std::clamp(limit, 1, kMostWorkers);
}

std::size_t PortWorkers::Start(const QStringList& arguments) {
    const std::size_t index = workers_.size();
    auto worker = std::make_unique<Worker>();
    worker->arguments = arguments;
    workers_.push_back(std::move(worker));
    LaunchQueued();
    return index;
}

int PortWorkers::RunningCount() const {
    return static_cast<int>(std::count_if(workers_.begin(), workers_.end(), [](const auto& w) {
        return w->state == State::Running;
    }));
}

void PortWorkers::LaunchQueued() {
    // The count is taken anew at each step, so a launch uses up its place at once: with a limit of
    // 2 and three workers queued, the third waits until another ends.
    for (std::size_t i = 0; i < workers_.size() && RunningCount() < limit_; ++i) {
        if (workers_[i]->state == State::Queued) Launch(i);
    }
}

void PortWorkers::Launch(std::size_t index) {
    Worker& worker = *workers_[index];
    worker.process = std::make_unique<QProcess>();
    QProcess& process = *worker.process;
    // A group of its own: a Ctrl+C on the terminal reaches the workers only through us, once.
    const pid_t runner = ::getpid();
    // Runs in the child before the program is loaded, so it keeps to plain system calls and to
    // values captured by copy. The runner's pid is taken in the parent, because getpid in the
    // child would give the child's own.
    process.setChildProcessModifier([runner, endWithRunner = endWithRunner_] {
        ::setpgid(0, 0);
        if (!endWithRunner) return;
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != runner) ::raise(SIGTERM);  // the runner ended before the prctl
    });
    QObject::connect(&process, &QProcess::readyReadStandardOutput,
                     [this, index] { TakeLines(index, false); });
    QObject::connect(&process, &QProcess::readyReadStandardError,
                     [this, index] { TakeLines(index, false); });
    QObject::connect(&process, &QProcess::finished,
                     [this, index](int exitCode, QProcess::ExitStatus status) {
                         Worker& w = *workers_[index];
                         // Takes the remaining output, including a last line without a newline,
                         // before the worker counts as ended. A caller that finds it ended with no
                         // result can then rely on none having come.
                         TakeLines(index, true);
                         w.end.crashed = status == QProcess::CrashExit;
                         w.end.exitCode = exitCode;
                         w.state = State::Ended;
                     });
    QObject::connect(&process, &QProcess::errorOccurred,
                     [this, index](QProcess::ProcessError error) {
                         Worker& w = *workers_[index];
                         // Other errors leave the ending to the finished signal, which does not
                         // come for a process that failed to start.
                         if (error != QProcess::FailedToStart) return;
                         w.end.crashed = true;
                         w.end.exitCode = 0;
                         w.end.error = w.process->errorString();
                         w.state = State::Ended;
                     });
    // Set before start, because a failure reported from within start sets Ended; setting Running
    // afterwards would overwrite that and WaitForAll would wait forever.
    worker.state = State::Running;
    process.start(QCoreApplication::applicationFilePath(), worker.arguments);
}

void PortWorkers::TakeLines(std::size_t index, bool flush) {
    Worker& w = *workers_[index];
    if (!w.process) return;
    w.out += w.process->readAllStandardOutput();
    w.err += w.process->readAllStandardError();
    // Output arrives in arbitrary pieces, so an unfinished line stays in the buffer until its
    // newline comes or the flush at the worker's end.
    const auto lines = [flush](QByteArray& buffer, const auto& take) {
        qsizetype end = 0;
        while ((end = buffer.indexOf('\n')) >= 0) {
            const QByteArray line = buffer.left(end);
            buffer.remove(0, end + 1);
            take(line);
        }
        if (flush && !buffer.isEmpty()) {
            take(buffer);
            buffer.clear();
        }
    };
    lines(w.out, [&](const QByteArray& line) {
        if (line.trimmed().isEmpty()) return;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        // Valid JSON that is not an object, such as [1], is passed on as text too.
        if (error.error == QJsonParseError::NoError && document.isObject()) {
            onEvent_(index, document.object());
        } else {
            onEvent_(index, QJsonObject{{QStringLiteral("event"), QStringLiteral("text")},
                                        {QStringLiteral("text"), QString::fromLocal8Bit(line)}});
        }
    });
    lines(w.err, [&](const QByteArray& line) { onLog_(index, QString::fromLocal8Bit(line)); });
}

// The forwarded count trails InterruptCount: if two interrupts came since the last pass, each
// running worker gets two SIGINTs.
void PortWorkers::WaitForAll(const std::function<void()>& tick) {
    int forwarded = 0;
    for (;;) {
        const int count = InterruptCount();
        if (count > 0) {
            // Asked to stop: the queued workers are not started.
            for (auto& worker : workers_) {
                if (worker->state != State::Queued) continue;
                // Its process stays null, so only workers in state Running may have theirs used
                // without a check.
                worker->state = State::Ended;
                worker->end.crashed = true;
                worker->end.exitCode = SIGINT;
            }
        }
        const bool busy = std::any_of(workers_.begin(), workers_.end(),
                                      [](const auto& w) { return w->state != State::Ended; });
        if (!busy) break;
        for (; forwarded < count; ++forwarded) {
            for (const auto& worker : workers_) {
                // The pid is 0 while no process runs, and kill with 0 would signal the runner's
                // own group.
                if (worker->state == State::Running && worker->process->processId() > 0) {
                    ::kill(static_cast<pid_t>(worker->process->processId()), SIGINT);
                }
            }
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        for (auto& worker : workers_) {
            if (worker->state == State::Running) worker->process->waitForReadyRead(0);
        }
        LaunchQueued();
        if (tick) tick();
        // processEvents returns as soon as nothing is pending, so this pause keeps the loop from
        // spinning.
        QThread::msleep(20);
    }
    // The loop can end right after queued workers were marked as interrupted; this last tick lets
    // the caller see them.
    if (tick) tick();
}

}  // namespace q8::cli
