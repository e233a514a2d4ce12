// One q8ctl worker process per port: the device libraries keep one open port per process, so
// work on several ports at once runs as several copies of this program, each given one port
// and asked for JSON event lines. The workers run in process groups of their own, so that a
// Ctrl+C reaches each exactly once, forwarded from here.
#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace q8::cli {

// What a worker for one port is started with: the global options, the command and its options,
// all made from the options as parsed (never taken from this run's arguments), then
// "--port PORT --json".
QStringList WorkerArguments(const QStringList& global, const QString& command,
                            const QStringList& options, const QString& port);

// At most this many workers run at once.
inline constexpr int kMostWorkers = 32;

struct WorkerEnd {
    bool crashed = false;  // ended by a signal (or never started)
    int exitCode = 0;      // the exit code, or the signal that ended it
    QString error;         // why it could not start
};

class PortWorkers {
  public:
    // event: a JSON object a worker wrote on its standard output (lines that are not JSON
    // objects are passed on as {"event":"text","text":...}).
    // logLine: a line a worker wrote on its standard error.
    using EventHandler = std::function<void(std::size_t worker, const QJsonObject& event)>;
    using LogHandler = std::function<void(std::size_t worker, const QString& line)>;

    PortWorkers(EventHandler onEvent, LogHandler onLog);
    ~PortWorkers();
    PortWorkers(const PortWorkers&) = delete;
    PortWorkers& operator=(const PortWorkers&) = delete;

    // How many workers run at once (1 to kMostWorkers); the others wait their turn in the order
    // they were added.
    void SetLimit(int limit);
    // Workers started from now on are sent SIGTERM when this process ends first (work that only
    // reads, which nobody is left to read: a scan). Workers that change a device are not: they
    // finish their work whatever becomes of the runner.
    void EndWorkersWithRunner() { endWithRunner_ = true; }

    // Adds a run of this program with the arguments, started at once when fewer than the limit
    // run, else queued; returns the worker's index.
    std::size_t Start(const QStringList& arguments);

    // Runs until every worker has ended, starting the queued ones as others end; each interrupt
    // of this process is passed to every worker running (a queued worker that has not started
    // when the first interrupt comes is not started: it ends as interrupted).
    // tick: called about ten times a second (progress redraw).
    void WaitForAll(const std::function<void()>& tick = {});

    bool Ended(std::size_t worker) const { return workers_[worker]->state == State::Ended; }
    bool Started(std::size_t worker) const { return workers_[worker]->state != State::Queued; }
    const WorkerEnd& End(std::size_t worker) const { return workers_[worker]->end; }

  private:
    enum class State { Queued, Running, Ended };
    struct Worker {
        std::unique_ptr<QProcess> process;
        QStringList arguments;
        QByteArray out;
        QByteArray err;
        WorkerEnd end;
        State state = State::Queued;
    };
    void Launch(std::size_t index);
    void LaunchQueued();
    int RunningCount() const;
    void TakeLines(std::size_t index, bool flush);

    int limit_ = kMostWorkers;
    bool endWithRunner_ = false;
    EventHandler onEvent_;
    LogHandler onLog_;
    std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace q8::cli
