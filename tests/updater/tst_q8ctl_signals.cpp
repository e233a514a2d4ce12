// q8ctl and the signals a terminal or a pipeline sends it: resume stops at its next step before
// the erase, holds Ctrl+C from the erase until the image is written as update does, and the
// commands that only read end with the reader of their output. q8ctl runs as a process of its own
// against a simulated device on a pty.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTest>

#include "q8ctl_process.h"

using namespace q8;
using namespace q8::test;

namespace {

constexpr int kAttempts = 3;  // a signal that came too late for its step is sent again

class Q8ctlSignalsTest : public QObject {
    Q_OBJECT

    Q8ctlHome home_;

    // A device that an update cut off after its backup: whole on firmware 1.10, with the
    // unfinished journal of its record.
    QString CutOffAfterTheBackup(q8test::SimLine& line) {
        home_.RemoveJournals();
        return WriteJournal(home_.JournalFolder(), JournalOfDevice(line->device(0)));
    }

    // The signals sent in the erase window of a resume, the first once the erase began, each
    // after what the one before must say was said. exitCode -2: the image was written before a
    // signal came (the attempt does not count).
    Q8ctlRun SignalsInTheResumeEraseWindow(q8test::SimLine& line, std::initializer_list<int> sent,
                                           QString& journal) {
        journal = CutOffAfterTheBackup(line);
        QProcess resume;
        home_.Start(resume, line, QStringList{"resume", "--json"} + kQuickLink);
        QByteArray out;
        if (!WaitForStep(resume, "erase", out)) return Q8ctlHome::Finish(resume);
        const auto pid = static_cast<pid_t>(resume.processId());
        QByteArray err;
        int sentSoFar = 0;
        for (const int number : sent) {
            ::kill(pid, number);
            ++sentSoFar;
            // The first is answered with "not stopping now"; the second ends the resume.
            const QByteArray expected = sentSoFar == 1 ? "not stopping now" : "Stopped with";
            QElapsedTimer waited;
            waited.start();
            while (!err.contains(expected) && waited.elapsed() < 30000 &&
                   resume.state() == QProcess::Running) {
                resume.waitForReadyRead(2);
                err += resume.readAllStandardError();
                out += resume.readAllStandardOutput();
            }
            if (resume.state() != QProcess::Running) break;
        }
        Q8ctlRun run = Q8ctlHome::Finish(resume);
        run.out.prepend(QString::fromUtf8(out));
        run.err.prepend(QString::fromUtf8(err));
        // Too late: the image was written before the first signal, or before the second.
        if (!run.err.contains("not stopping now") ||
            (sent.size() > 1 && run.err.contains("The new firmware is written"))) {
            qInfo("a signal came after the erase window; again");
            run.exitCode = -2;
        }
        return run;
    }

    // The process's standard output becomes a pipe whose reader has gone already, as after
    // `| head` took its lines; returns the pipe's write end, for the caller to close once the
    // process started.
    static int OutputWithoutReader(QProcess& process) {
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
        ::close(ends[0]);
        const int writer = ends[1];
        process.setChildProcessModifier([writer] { ::dup2(writer, STDOUT_FILENO); });
        return writer;
    }

  private slots:
    // Before the erase, a first Ctrl+C, SIGTERM or SIGHUP stops the resume at its next step:
    // 130, the journal still unfinished, and the device as it was (nothing erased or sent).
    // The enable's reply comes late, so that the signal meets the resume between its enable and
    // its erase.
    void resumeStopsAtItsNextStepBeforeTheErase_data() {
        QTest::addColumn<int>("number");
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void resumeStopsAtItsNextStepBeforeTheErase() {
        QFETCH(int, number);
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            const q8sim::DeviceConfig before = QuickCalibratedDevice();
            q8test::SimLine line(before);
            line->injectFault(0, {q8sim::FaultKind::DelayedReply, kEnableCommand, 0,
                                  std::chrono::milliseconds(300), 1});
            const QString journal = CutOffAfterTheBackup(line);
            QVERIFY(!journal.isEmpty());
            QProcess resume;
            home_.Start(resume, line, QStringList{"resume", "--json"} + kQuickLink);
            QByteArray out;
            QVERIFY2(WaitForStep(resume, "enable", out), out.constData());
            ::kill(static_cast<pid_t>(resume.processId()), number);
            Q8ctlRun run = Q8ctlHome::Finish(resume);
            run.out.prepend(QString::fromUtf8(out));
            if (Taken(line, kEraseCommand) > 0) continue;  // the signal came after the erase
            QVERIFY2(run.exitCode == 130, qPrintable(run.err + run.out));
            const std::vector<QJsonObject> events = JsonLines(run.out);
            QVERIFY2(!events.empty(), qPrintable(run.out));
            QCOMPARE(events.back().value("result").toString(), QStringLiteral("interrupted"));
            QCOMPARE(events.back().value("journal").toString(), journal);
            QVERIFY2(run.err.contains("Resume stopped before the flash was erased"),
                     qPrintable(run.err));
            const q8sim::DeviceConfig after = line->device(0);
            QVERIFY(SameRecord(after, before));
            QCOMPARE(after.version, before.version);
            QCOMPARE(Taken(line, kImagePacketCommand), std::size_t{0});
            const auto unfinished = UnfinishedJournals(home_.JournalFolder());
            QCOMPARE(unfinished.size(), std::size_t{1});
            QCOMPARE(unfinished.front().path, journal);
            return;
        }
        QFAIL("every signal came after the erase");
    }

    // In the erase window of a resume: the first Ctrl+C says what stopping would leave and where
    // the journal is, and the resume goes on to its end; a second one ends it with 130, a
    // message, and the journal kept for the next resume.
    void ctrlCInTheResumeEraseWindow_data() {
        QTest::addColumn<int>("interrupts");
        QTest::newRow("one: goes on") << 1;
        QTest::newRow("two: stops") << 2;
    }

    void ctrlCInTheResumeEraseWindow() {
        QFETCH(int, interrupts);
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            const q8sim::DeviceConfig before = QuickCalibratedDevice();
            q8test::SimLine line(before);
            // The erase's reply comes late: more time to stop q8ctl before its image is whole.
            line->injectFault(0, {q8sim::FaultKind::DelayedReply, kEraseCommand, 0,
                                  std::chrono::milliseconds(200), 1});
            QString journal;
            const Q8ctlRun run = SignalsInTheResumeEraseWindow(
                line,
                interrupts == 1 ? std::initializer_list<int>{SIGINT}
                                : std::initializer_list<int>{SIGINT, SIGINT},
                journal);
            if (run.exitCode == -2) continue;
            QVERIFY2(run.err.contains("Ctrl+C: not stopping now") &&
                         run.err.contains(QStringLiteral("'q8ctl resume %1'").arg(journal)),
                     qPrintable(run.err));
            const std::vector<QJsonObject> events = JsonLines(run.out);
            QVERIFY2(!events.empty(), qPrintable(run.out));
            const q8sim::DeviceConfig after = line->device(0);
            if (interrupts == 1) {
                QVERIFY2(run.exitCode == 0, qPrintable(run.err));
                QCOMPARE(events.back().value("result").toString(), QStringLiteral("done"));
                QCOMPARE(after.version, std::string("  1.12"));
                QVERIFY(SameRecord(after, before));
                QVERIFY(UnfinishedJournals(home_.JournalFolder()).empty());
            } else {
                QVERIFY2(run.exitCode == 130, qPrintable(run.err));
                QVERIFY2(run.err.contains("Stopped with the flash erased") &&
                             run.err.contains(QStringLiteral("'q8ctl resume %1'").arg(journal)),
                         qPrintable(run.err));
                QCOMPARE(events.back().value("result").toString(), QStringLiteral("interrupted"));
                QCOMPARE(events.back().value("journal").toString(), journal);
                const auto unfinished = UnfinishedJournals(home_.JournalFolder());
                QCOMPARE(unfinished.size(), std::size_t{1});
                QCOMPARE(unfinished.front().path, journal);
                // The journal still finishes it.
                QTest::qWait(500);  // the cut-off program's last packets drain
                const Q8ctlRun again = home_.Run(line, QStringList{"-q", "resume"} + kQuickLink);
                QVERIFY2(again.exitCode == 0, qPrintable(again.err + again.out));
                QCOMPARE(line->device(0).version, std::string("  1.12"));
                QVERIFY(SameRecord(line->device(0), before));
            }
            return;
        }
        QFAIL("the image was whole before every signal");
    }

    // Commands that only read end with the reader of their output, at once and without a word
    // (as SIGPIPE's own action ends a filter), however long they would have run: their standard
    // output is a pipe whose reader has gone. A scan of every port takes its workers with it.
    void readOnlyCommandsEndWithTheirReader_data() {
        QTest::addColumn<QStringList>("command");
        QTest::newRow("watch") << QStringList{"watch"};
        QTest::newRow("watch --json, slow") << QStringList{"watch", "--json", "--rate", "0.1"};
        QTest::newRow("info") << QStringList{"info"};
        QTest::newRow("scan") << QStringList{"scan"};
        QTest::newRow("ports") << QStringList{"ports"};
        QTest::newRow("diagnose") << QStringList{"diagnose"};
        QTest::newRow("scan --all-ports") << QStringList{"scan", "--all-ports"};
    }

    void readOnlyCommandsEndWithTheirReader() {
        QFETCH(QStringList, command);
        q8test::SimLine line(QuickCalibratedDevice());
        QStringList arguments = QStringList{"-q"} + command;
        if (command.first() != QLatin1String("ports")) {
            QStringList link = kQuickLink;
            if (command.contains(QStringLiteral("--all-ports"))) link.remove(0, 2);  // --port 1
            arguments += link;
        }
        QProcess process;
        const int writer = OutputWithoutReader(process);
        QVERIFY(writer >= 0);
        home_.Start(process, line, arguments);
        ::close(writer);
        QVERIFY(process.state() == QProcess::Running);
        const Q8ctlRun run = Q8ctlHome::Finish(process, 60000);
        QVERIFY2(run.signal == SIGPIPE, qPrintable(QStringLiteral("exit %1, signal %2: %3")
                                                       .arg(run.exitCode)
                                                       .arg(run.signal)
                                                       .arg(run.err)));
        QCOMPARE(run.err, QString());
        // Nothing is left holding the port (a worker of the scan of every port would).
        const int port = ::open(line.portPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(port >= 0);
        QElapsedTimer waited;
        waited.start();
        bool free = false;
        while (!(free = ::flock(port, LOCK_EX | LOCK_NB) == 0) && waited.elapsed() < 30000) {
            QTest::qWait(20);
        }
        ::close(port);
        QVERIFY2(free, "the port is still held");
    }

    // The rule that keeps a flash going is kept for the commands that change the device: an
    // update whose output is closed goes on to its end (see tst_q8ctl_update), and so does a
    // resume.
    void resumeGoesOnWhenItsOutputIsClosed() {
        const q8sim::DeviceConfig before = QuickCalibratedDevice();
        q8test::SimLine line(before);
        QVERIFY(!CutOffAfterTheBackup(line).isEmpty());
        QProcess process;
        const int writer = OutputWithoutReader(process);
        QVERIFY(writer >= 0);
        home_.Start(process, line, QStringList{"resume", "--json"} + kQuickLink);
        ::close(writer);
        const Q8ctlRun run = Q8ctlHome::Finish(process);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(line->device(0).version, std::string("  1.12"));
        QVERIFY(SameRecord(line->device(0), before));
        QVERIFY(UnfinishedJournals(home_.JournalFolder()).empty());
    }
};

}  // namespace

QTEST_GUILESS_MAIN(Q8ctlSignalsTest)
#include "tst_q8ctl_signals.moc"
