// The runner of q8ctl's parallel commands without devices: the arguments a worker gets, the
// event lines of a worker folded into its port's row, the table and the exit code.
#include <signal.h>

#include <QJsonDocument>
#include <QTest>

#include "cli/port_workers.h"
#include "cli/update_summary.h"

using namespace q8::cli;

namespace {

QJsonObject Event(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

PortSummary Folded(const QString& port, std::initializer_list<const char*> lines) {
    PortSummary summary;
    summary.port = port;
    for (const char* line : lines) FoldUpdateEvent(summary, Event(line));
    return summary;
}

}  // namespace

class Q8ctlRunnerTest : public QObject {
    Q_OBJECT

  private slots:
    void workerArgumentsKeepEverythingButThePorts() {
        const struct {
            QStringList given;
            QStringList worker;
        } cases[] = {
            {{"-q", "update", "--port", "3", "--port", "/dev/ttyUSB0", "--image", "f.bin"},
             {"-q", "update", "--image", "f.bin", "--port", "COM4", "--json"}},
            {{"update", "-p", "3", "-p4", "--port=5", "--json", "--baud", "115200"},
             {"update", "--json", "--baud", "115200", "--port", "COM4"}},
            {{"scan", "--all-ports", "--protocol", "modbus"},
             {"scan", "--protocol", "modbus", "--port", "COM4", "--json"}},
        };
        for (const auto& c : cases) QCOMPARE(WorkerArguments(c.given, "COM4"), c.worker);
    }

    void eventsFoldIntoTheRowAndTheTable() {
        PortSummary done = Folded(
            "COM3",
            {R"({"event":"step","step":"erase","text":"Erasing the flash"})",
             R"({"event":"progress","step":"download","done":8192,"total":32768,"percent":25,)"
             R"("seconds_left":6.7,"future":true})",
             R"({"event":"something new","x":1})", "not json at all",
             R"({"event":"log","time":"2026-12-16T15:00:00+01:00","text":"Device reset."})"});
        QCOMPARE(done.step, QStringLiteral("download"));
        QCOMPARE(done.lastLog, QStringLiteral("Device reset."));
        QCOMPARE(ProgressLine(done, 6), QStringLiteral("COM3    download 25%, 7 s left"));
        FoldUpdateEvent(done, Event(R"({"event":"result","exit_code":0,"result":"done",)"
                                    R"("port":"3","serial":4711,"old_version":"1.10",)"
                                    R"("new_version":"1.12","journal":null,"seconds":41.3})"));
        QCOMPARE(done.serial, std::optional<qint64>(4711));
        QCOMPARE(done.journal, QString());

        PortSummary refused =
            Folded("/dev/ttyUSB0",
                   {R"({"event":"result","exit_code":4,"result":"refused","port":"/dev/ttyUSB0",)"
                    R"("serial":null,"old_version":null,"new_version":null,"seconds":2})"});
        PortSummary killed = Folded("COM5", {R"({"event":"step","step":"download","text":"x"})"});
        FinishWithoutResult(killed, true, SIGKILL, {}, 12.0);

        const QStringList table = SummaryTable({done, refused, killed});
        QCOMPARE(table.size(), 4);
        QCOMPARE(table[0], QStringLiteral("port          serial  old version  new version  "
                                          "result                       time"));
        QCOMPARE(table[1], QStringLiteral("COM3          4711    1.10         1.12         "
                                          "done                         41.3 s"));
        QCOMPARE(table[2], QStringLiteral("/dev/ttyUSB0  -       -            -            "
                                          "refused                      2.0 s"));
        QCOMPARE(table[3], QStringLiteral("COM5          -       -            -            "
                                          "failed (killed by signal 9)  12.0 s"));

        // The first port in the order given that is not done sets the exit code.
        QCOMPARE(UpdateExitCode({done, refused, killed}), 4);
        QCOMPARE(UpdateExitCode({done, killed, refused}), 1);
        QCOMPARE(UpdateExitCode({done, done}), 0);
    }

    void workersThatEndWithoutAResult() {
        const struct {
            bool crashed;
            int status;
            const char* error;
            int exitCode;
            const char* note;
        } cases[] = {
            {true, SIGINT, "", 130, "killed by signal 2"},
            {true, SIGSEGV, "", 1, "killed by signal 11"},
            {false, 0, "", 1, "exit code 0, no result"},
            {false, 5, "", 5, "exit code 5, no result"},
            {true, 0, "No such file", 1, "No such file"},
        };
        for (const auto& c : cases) {
            PortSummary summary;
            FinishWithoutResult(summary, c.crashed, c.status, c.error, 1.0);
            QCOMPARE(summary.result, QStringLiteral("failed"));
            QCOMPARE(summary.exitCode, c.exitCode);
            QCOMPARE(summary.note, QString::fromLatin1(c.note));
        }
    }
};

QTEST_GUILESS_MAIN(Q8ctlRunnerTest)
#include "tst_q8ctl_runner.moc"
