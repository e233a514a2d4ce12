#include "cli/port_workers.h"

#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QThread>

#include "cli/terminal_view.h"

namespace q8::cli {

namespace {

bool IsPortOption(const QString& argument) {
    return argument == QLatin1String("--port") || argument == QLatin1String("-p");
}

bool IsPortOptionWithValue(const QString& argument) {
    return argument.startsWith(QLatin1String("--port=")) ||
           (argument.startsWith(QLatin1String("-p")) && argument.size() > 2 &&
            !argument.startsWith(QLatin1String("--")));
}

}  // namespace

QStringList WorkerArguments(const QStringList& arguments, const QString& port) {
    QStringList kept;
    bool json = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (IsPortOption(argument)) {
            ++i;  // its value
            continue;
        }
        if (IsPortOptionWithValue(argument) || argument == QLatin1String("--all-ports")) continue;
        if (argument == QLatin1String("--json")) json = true;
        kept << argument;
    }
    kept << QStringLiteral("--port") << port;
    if (!json) kept << QStringLiteral("--json");
    return kept;
}

PortWorkers::PortWorkers(EventHandler onEvent, LogHandler onLog)
    : onEvent_(std::move(onEvent)), onLog_(std::move(onLog)) {}

PortWorkers::~PortWorkers() {
    // Only reached with workers running when the caller gave up on them (a fault): stop them.
    for (auto& worker : workers_) {
        if (!worker->running) continue;
        worker->process->terminate();
        if (!worker->process->waitForFinished(5000)) {
            worker->process->kill();
            worker->process->waitForFinished(1000);
        }
    }
}

std::size_t PortWorkers::Start(const QStringList& arguments) {
    const std::size_t index = workers_.size();
    auto worker = std::make_unique<Worker>();
    worker->process = std::make_unique<QProcess>();
    QProcess& process = *worker->process;
    // A group of its own: a Ctrl+C on the terminal reaches the workers only through us, once.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    QObject::connect(&process, &QProcess::readyReadStandardOutput,
                     [this, index] { TakeLines(index, false); });
    QObject::connect(&process, &QProcess::readyReadStandardError,
                     [this, index] { TakeLines(index, false); });
    QObject::connect(&process, &QProcess::finished,
                     [this, index](int exitCode, QProcess::ExitStatus status) {
                         Worker& w = *workers_[index];
                         TakeLines(index, true);
                         w.end.crashed = status == QProcess::CrashExit;
                         w.end.exitCode = exitCode;
                         w.running = false;
                     });
    QObject::connect(&process, &QProcess::errorOccurred,
                     [this, index](QProcess::ProcessError error) {
                         Worker& w = *workers_[index];
                         if (error != QProcess::FailedToStart) return;
                         w.end.crashed = true;
                         w.end.exitCode = 0;
                         w.end.error = w.process->errorString();
                         w.running = false;
                     });
    worker->running = true;
    workers_.push_back(std::move(worker));
    process.start(QCoreApplication::applicationFilePath(), arguments);
    return index;
}

void PortWorkers::TakeLines(std::size_t index, bool flush) {
    Worker& w = *workers_[index];
    w.out += w.process->readAllStandardOutput();
    w.err += w.process->readAllStandardError();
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
        if (error.error == QJsonParseError::NoError && document.isObject()) {
            onEvent_(index, document.object());
        } else {
            onEvent_(index, QJsonObject{{QStringLiteral("event"), QStringLiteral("text")},
                                        {QStringLiteral("text"), QString::fromLocal8Bit(line)}});
        }
    });
    lines(w.err, [&](const QByteArray& line) { onLog_(index, QString::fromLocal8Bit(line)); });
}

void PortWorkers::WaitForAll(const std::function<void()>& tick) {
    int forwarded = 0;
    for (;;) {
        bool running = false;
        for (const auto& worker : workers_) running = running || worker->running;
        if (!running) break;
        for (const int count = InterruptCount(); forwarded < count; ++forwarded) {
            for (const auto& worker : workers_) {
                if (worker->running && worker->process->processId() > 0) {
                    ::kill(static_cast<pid_t>(worker->process->processId()), SIGINT);
                }
            }
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        for (auto& worker : workers_) {
            if (worker->running) worker->process->waitForReadyRead(0);
        }
        if (tick) tick();
        QThread::msleep(20);
    }
    if (tick) tick();
}

}  // namespace q8::cli
