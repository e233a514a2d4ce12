// The parts of q8ctl that need no device: a question at a terminal, the event lines of a worker
// folded into its port's row, the table and the exit code.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

#include "cli/port_workers.h"
#include "cli/terminal_view.h"
#include "cli/update_summary.h"

using namespace q8::cli;

namespace {

// Feeds hand-written inputs to the client's functions within the test process and compares the
// exact text and codes that come back. JSON literals pass through Event and Folded into a
// PortSummary; a row whose worker sent no result is closed by FinishWithoutResult, and the closed
// rows then go to SummaryTable and UpdateExitCode. The prompt test instead puts a pseudo-terminal
// in place of standard input and takes over SIGINT, both process-wide, so it puts them back before
// it checks its answers.
QJsonObject Event(const char* json) {
    // Text that does not parse gives a null document, whose object is empty, so a line that is not
    // JSON reaches FoldUpdateEvent as an object without keys.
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
    // Ctrl+C at a question on a terminal means no, whichever answer is the default: the read it
    // cuts short is no empty answer. A typed answer still counts.
    void ctrlCAtAPromptMeansNo() {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0);
        // The slave side can be opened only after both grantpt and unlockpt have succeeded.
        QCOMPARE(::grantpt(master), 0);
        QCOMPARE(::unlockpt(master), 0);
        const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        QVERIFY(slave >= 0);
        const int savedInput = ::dup(STDIN_FILENO);
        ::dup2(slave, STDIN_FILENO);
        // Must come before the first SIGINT, whose default action would end the test program.
        InstallInterruptHandler();
        TerminalView view({});
        // The signal has to hit the thread that blocks in the read; one sent to the whole process
        // could be delivered to another thread and leave the read waiting.
        const pthread_t asking = ::pthread_self();
        // Both start as true, so a false afterwards can only have come from AskYesNo.
        bool answers[2] = {true, true};
        for (const bool noIsDefault : {false, true}) {
            WithdrawInterrupts();
            std::thread interrupter([asking] {
                // Gives the question time to reach its blocking read before the signal arrives.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                ::pthread_kill(asking, SIGINT);
            });
            answers[noIsDefault ? 1 : 0] =
                view.AskYesNo("q8ctl", "Restore the backup?", noIsDefault);
            interrupter.join();
            // The cut-short read can leave end-of-file or error flags on both streams, and the
            // next question would then fail without waiting for input.
            std::cin.clear();
            ::clearerr(stdin);
        }
        const bool interrupted = Interrupted();
        WithdrawInterrupts();
        // Bytes written to the master arrive as typed input; the newline completes the line the
        // terminal hands over. No is the default here, so a yes can only come from the typed "y".
        QCOMPARE(::write(master, "y\n", 2), ssize_t{2});
        const bool typed = view.AskYesNo("q8ctl", "Restore the backup?", true);

        ::dup2(savedInput, STDIN_FILENO);
        ::close(savedInput);
        ::close(slave);
        ::close(master);
        ::signal(SIGINT, SIG_DFL);
        // A failed QVERIFY returns at once, so the answers are checked only after standard input
        // and the signal action are back in place.
        QVERIFY(!answers[0]);
        QVERIFY(!answers[1]);
        QVERIFY(interrupted);
        QVERIFY(typed);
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
        // The name is padded to 6 and followed by two spaces, and 6.7 seconds is shown as 7. The
        // unknown event and the unparsable line have left the download step and its 25% untouched.
        QCOMPARE(ProgressLine(done, 6), QStringLiteral("COM3    download 25%, 7 s left"));
        // The result names its port "3", yet the row keeps the "COM3" it was created with, as the
        // table below shows. A null journal becomes an empty string.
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
        // Columns are as wide as their longest cell plus two spaces: "/dev/ttyUSB0" has 12
        // characters, so "serial" starts at offset 14.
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
        // The killed worker carries 1, so putting it ahead of the refused one turns the code from
        // 4 into 1.
        QCOMPARE(UpdateExitCode({done, killed, refused}), 1);
        QCOMPARE(UpdateExitCode({done, done}), 0);
    }

    void workersThatEndWithoutAResult() {
        const struct {
            bool crashed;
            // A signal number when crashed is true, otherwise the worker's exit code.
            int status;
            const char* error;
            // SIGINT gives 130, which is 128 + 2 as shells report it; another signal gives 1. A
            // plain exit code is kept, except that 0 without a result becomes 1, so a silent
            // worker does not count as done.
            int exitCode;
            // A non-empty error text takes the place of the signal or exit code wording.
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
