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

// The arguments of this run with every --port/-p value and --all-ports taken out, and
// "--port PORT --json" added: what a worker for one port is started with.
QStringList WorkerArguments(const QStringList& arguments, const QString& port);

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

    // Starts this program with the arguments; returns the worker's index.
    std::size_t Start(const QStringList& arguments);

    // Runs until every worker has ended; each interrupt of this process is passed to every
    // worker still running. tick: called about ten times a second (progress redraw).
    void WaitForAll(const std::function<void()>& tick = {});

    bool Ended(std::size_t worker) const { return !workers_[worker]->running; }
    const WorkerEnd& End(std::size_t worker) const { return workers_[worker]->end; }

  private:
    struct Worker {
        std::unique_ptr<QProcess> process;
        QByteArray out;
        QByteArray err;
        WorkerEnd end;
        bool running = false;
    };
    void TakeLines(std::size_t index, bool flush);

    EventHandler onEvent_;
    LogHandler onLog_;
    std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace q8::cli
