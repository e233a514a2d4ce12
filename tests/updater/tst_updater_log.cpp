// The activity log: folding of repeated messages, the 2000-line cap, clearing, the copy text
// and saving to a file.
#include <QDir>

#include "core/date_time_text.h"
#include "core/default_log_folder.h"
#include "core/system_text_encoding.h"
#include "core_test_support.h"

using namespace q8;
using q8::test::CoreFixture;
using q8::test::StateOf;

namespace {

// A clock the test moves by hand.
struct TestClock {
    // The clock starts at a fixed time and stands still until a test advances it, so expected
    // stamps can be computed exactly.
    QDateTime now{QDate(2024, 5, 6), QTime(7, 8, 9)};
    void Advance(int seconds) { now = now.addSecs(seconds); }
};

// Gives a test an updater core whose log reads the test's clock, plus short accessors for what the
// log and the status panel hold. Log rows count from 0, oldest first.
struct LogFixture : CoreFixture {
    TestClock clock;
    UpdaterCore* w = nullptr;

    LogFixture() {
        w = &Create();
        // The lambda reads the clock at each call, so Advance affects the next stamp without
        // setting the clock again. It captures this, so the fixture must stay at one address while
        // the log is in use.
        w->Log().SetClock([this] { return clock.now; });
    }
    const ActivityLog::Line& Line(int i) const { return w->Log().LineAt(i); }
    int Lines() const { return w->Log().LineCount(); }
    // An empty log gives a null string, which avoids asking for row -1.
    QString Last() const { return Lines() ? Line(Lines() - 1).description : QString(); }
    QString Panel() const { return w->Shown(ValueLabel::StatusPanel1); }
    // Formats the clock's present time. To check an older line after an Advance, take its stamp
    // beforehand, as saveWritesEveryLine does.
    QString Stamp() const { return GeneralDateTimeText(clock.now); }
    void ShowSerial(const QString& text) {
        UpdaterCoreTestPeer::Show(*w, ValueLabel::SerialNo, text);
    }
    // Writes the cell through the model's own setData, to plant counts that LogActivity would not
    // produce itself.
    void SetRepeated(int row, const QString& text) {
        w->Log().setData(w->Log().index(row, ActivityLog::Repeated), text);
    }
};

// Opens without the Text flag, so line endings arrive as the raw bytes on disk. A file that cannot
// be opened reads as empty.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

}  // namespace

class TestUpdaterLog : public QObject {
    Q_OBJECT

  private slots:
    void repeatsFoldIntoOneLine() {
        LogFixture f;
        f.ShowSerial("-");
        f.w->LogActivity("A");
        QCOMPARE(f.Panel(), QStringLiteral("A"));
        QCOMPARE(f.view.lastMessage, QStringLiteral("A"));
        UpdaterCoreTestPeer::Show(*f.w, ValueLabel::StatusPanel1,
                                  "moved on");  // a repeat does not touch the panel
        f.ShowSerial("12345");                  // nor the line's serial number
        f.clock.Advance(5);
        f.w->LogActivity("A");
        f.clock.Advance(5);
        f.w->LogActivity("A");

        // Three calls make one line: the first creates it with no count, the second sets 1 and the
        // third 2. The stamp is then 10 seconds past the start.
        QCOMPARE(f.Lines(), 1);
        QCOMPARE(f.Line(0).timeStamp, f.Stamp());  // the third call's time
        QCOMPARE(f.Line(0).serialNo, QStringLiteral("-"));
        QCOMPARE(f.Line(0).description, QStringLiteral("A"));
        QCOMPARE(f.Line(0).repeated, QStringLiteral("2"));
        QCOMPARE(f.Panel(), QStringLiteral("moved on"));

        // A different message, or one that differs only in letter case, starts a new line.
        f.w->LogActivity("B");
        f.w->LogActivity("A");
        f.w->LogActivity("a");
        QCOMPARE(f.Lines(), 4);
        QCOMPARE(f.Line(1).repeated, QString());
        QCOMPARE(f.Line(3).serialNo, QStringLiteral("12345"));
        QCOMPARE(f.Panel(), QStringLiteral("a"));
    }

    void emptyFirstMessageIsANewLine() {
        LogFixture f;
        // A log with no lines has no previous message. If that state were treated as an empty
        // message, this call would count as a repeat and no line would appear.
        f.w->LogActivity(QString());
        QCOMPARE(f.Lines(), 1);
        f.w->LogActivity(QString());
        QCOMPARE(f.Lines(), 1);
        QCOMPARE(f.Line(0).repeated, QStringLiteral("1"));
    }

    void repeatCountThatCannotBeReadIsLeft() {
        LogFixture f;
        f.w->LogActivity("A");
        f.w->LogActivity("A");
        // Spaces around the number are accepted: " 41 " reads as 41 and the next repeat stores
        // "42".
        f.SetRepeated(0, " 41 ");
        f.w->LogActivity("A");
        QCOMPARE(f.Line(0).repeated, QStringLiteral("42"));
        // Text that is not a number stays as it is, yet the message still folds and the time stamp
        // still moves on.
        f.SetRepeated(0, "many");
        f.clock.Advance(60);
        f.w->LogActivity("A");
        QCOMPARE(f.Line(0).repeated, QStringLiteral("many"));
        QCOMPARE(f.Line(0).timeStamp, f.Stamp());
    }

    void capKeepsTheNewest2000Lines() {
        LogFixture f;
        // Messages 0 to 2004 are 2005 distinct lines, five over the cap, so 0 to 4 are dropped and
        // row 0 holds message 5.
        for (int i = 0; i < 2005; ++i) f.w->LogActivity(QStringLiteral("message %1").arg(i));
        QCOMPARE(f.Lines(), 2000);
        QCOMPARE(f.Line(0).description, QStringLiteral("message 5"));
        QCOMPARE(f.Last(), QStringLiteral("message 2004"));
        // The newest line is still the one repeats go to.
        f.w->LogActivity("message 2004");
        QCOMPARE(f.Lines(), 2000);
        QCOMPARE(f.Line(1999).repeated, QStringLiteral("1"));
    }

    void clearForgetsTheLastMessage() {
        LogFixture f;
        f.ShowSerial("-");
        f.w->LogActivity("A");
        f.w->LogActivity("B");
        f.w->mnuFileClearActivityLog_Click();
        QCOMPARE(f.Lines(), 0);
        // "B" was also the last message before the clear. If it were still remembered, this call
        // would try to fold into a line that is gone.
        f.w->LogActivity("B");
        QCOMPARE(f.Lines(), 1);
        QCOMPARE(f.Line(0).repeated, QString());

        // The copy text: a tab and every set column after the time stamp.
        f.ShowSerial("777");
        // This folds into the existing "B", which keeps serial "-"; the new line "C" picks up 777.
        f.w->LogActivity("B");
        f.w->LogActivity("C");
        // Rows are joined by CRLF with none at the end, and the unset repeat count of "C" adds no
        // trailing tab. The saved file differs on both points.
        QCOMPARE(f.w->Log().CopyText({0, 1}), QStringLiteral("\t-\tB\t1\r\n\t777\tC"));
        QCOMPARE(f.w->Log().CopyText({}), QString());
    }

    void saveWritesEveryLine() {
        LogFixture f;
        QTemporaryDir target;
        const QString file = target.filePath("Activity.log");
        StateOf(*f.w).LogPath = QStringLiteral("/start/here");
        f.ShowSerial("-");
        f.w->LogActivity("A");
        // Kept so the test can show that the two stamps differ; otherwise the file check could not
        // tell which one was saved.
        const QString firstStamp = f.Stamp();
        f.clock.Advance(1);
        f.w->LogActivity("A");
        const QString repeatStamp = f.Stamp();
        f.ShowSerial("4242");
        // The accented letter makes the byte comparison below depend on the encoding, which plain
        // ASCII would hardly do.
        f.w->LogActivity("Temp\u00E9rature");
        const QString cwd = QDir::currentPath();

        f.view.saveAnswer = file;
        f.w->mnuFileSaveActivityLog_Click();

        QCOMPARE(f.view.saveRequests.size(), std::size_t{1});
        const FileDialogRequest& asked = f.view.saveRequests.front();
        QCOMPARE(asked.title, QStringLiteral("Save Q8 activity log to file"));
        QCOMPARE(asked.fileName, QStringLiteral("Activity.log"));
        QCOMPARE(asked.folder, QStringLiteral("/start/here"));
        QCOMPARE(asked.filter, QStringLiteral("All Files (*.*)|*.*|Text Files (*.log)|*.log|"
                                              "Q8 Log Files (*.log)|*.log"));
        // The filter string holds three name and pattern pairs, so 3, counted from 1, selects the
        // last.
        QCOMPARE(asked.selectedFilter, 3);
        QVERIFY(f.view.questions.empty());  // a new file needs no question

        // In the file an unset repeat count still gets its tab, and the last line also ends in
        // CRLF. The "Saved activity log" line is absent because it is logged after the contents
        // are taken.
        const QString expected =
            repeatStamp + "\t-\tA\t1\r\n" + f.Stamp() + "\t4242\tTemp\u00E9rature\t\r\n";
        QCOMPARE(ReadAll(file), EncodeText(expected, SystemCodeset()));
        QVERIFY(firstStamp != repeatStamp);
        // The folder of the saved file becomes LogPath, which is where the next save dialog
        // starts.
        QCOMPARE(f.w->State().LogPath, target.path());
        QCOMPARE(f.Last(), QStringLiteral("Saved activity log to file: ") + file);
        QCOMPARE(QDir::currentPath(), cwd);
    }

    // An installed program cannot write its own folder: the save dialog starts at home.
    void defaultFolderIsHomeWhenTheProgramsFolderIsReadOnly() {
        // Passing the check as a function makes the choice of folder independent of the rights on
        // the machine running the test.
        const auto writable = [](const QString&) { return true; };
        const auto readOnly = [](const QString&) { return false; };
        QCOMPARE(DefaultLogFolder("/opt/q8/bin", "/home/tech", writable),
                 QStringLiteral("/opt/q8/bin"));
        QCOMPARE(DefaultLogFolder("/opt/q8/bin", "/home/tech", readOnly),
                 QStringLiteral("/home/tech"));
        QTemporaryDir folder;
        QVERIFY(FolderIsWritable(folder.path()));
        QVERIFY(!FolderIsWritable(folder.filePath("absent")));
    }

    void savingOverAFileAsksFirst() {
        LogFixture f;
        QTemporaryDir target;
        const QString file = target.filePath("Activity.log");
        {
            // The inner scope closes the file, so the old content is on disk before the save looks
            // at it.
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old content\n");
        }
        StateOf(*f.w).LogPath = QStringLiteral("/unchanged");
        f.w->LogActivity("A");
        f.view.saveAnswer = file;

        // No (the default answer): nothing is written and nothing is logged.
        f.view.yesAnswer = false;
        f.w->mnuFileSaveActivityLog_Click();
        QCOMPARE(f.view.questions.size(), std::size_t{1});
        QCOMPARE(f.view.questions.front().caption, QStringLiteral("Q8 Firmware Updater"));
        QCOMPARE(f.view.questions.front().text, QStringLiteral("Overwrite existing file?"));
        QVERIFY(f.view.questions.front().noIsDefault);
        QCOMPARE(ReadAll(file), QByteArray("old content\n"));
        QCOMPARE(f.Lines(), 1);
        QCOMPARE(f.w->State().LogPath, QStringLiteral("/unchanged"));

        // Yes: the file is replaced.
        f.view.yesAnswer = true;
        f.w->mnuFileSaveActivityLog_Click();
        // The file ending in "A" also shows that the refused attempt added no line after it.
        QVERIFY(ReadAll(file).endsWith("\tA\t\r\n"));
        QVERIFY(!ReadAll(file).contains("old content"));
        QCOMPARE(f.Last(), QStringLiteral("Saved activity log to file: ") + file);
    }

    void saveFailuresAreLogged() {
        LogFixture f;
        QTemporaryDir target;
        StateOf(*f.w).LogPath = QStringLiteral("/unchanged");
        f.w->LogActivity("A");

        // Cancelled dialog.
        f.view.saveAnswer = std::nullopt;
        f.w->mnuFileSaveActivityLog_Click();
        QCOMPARE(f.Last(), QStringLiteral("Activity log not saved to file."));

        // A folder that does not exist: the reason, then the fixed line. The folder is not
        // made for the operator.
        f.view.saveAnswer = target.filePath("missing/Activity.log");
        f.w->mnuFileSaveActivityLog_Click();
        // The lines are "A", the cancel message, the reason and the fixed line. The reason stands
        // between the two equal messages, so they do not fold.
        QCOMPARE(f.Lines(), 4);
        QVERIFY2(f.Line(2).description.startsWith(
                     QStringLiteral("Cannot save the activity log to ") + target.path()) &&
                     f.Line(2).description.contains(QStringLiteral("No such file or directory")),
                 qPrintable(f.Line(2).description));
        QCOMPARE(f.Last(), QStringLiteral("Activity log not saved to file."));
        QVERIFY(!QFileInfo::exists(target.filePath("missing")));
        QCOMPARE(f.w->State().LogPath, QStringLiteral("/unchanged"));

        // A name that is a folder, replaced after the question: the folder stays a folder.
        f.view.saveAnswer = target.path();
        // The path exists, so the overwrite question comes up; only a yes lets the save reach the
        // attempt to replace the folder.
        f.view.yesAnswer = true;
        f.w->mnuFileSaveActivityLog_Click();
        QCOMPARE(f.Lines(), 6);
        QCOMPARE(f.Last(), QStringLiteral("Activity log not saved to file."));
        QVERIFY(QFileInfo(target.path()).isDir());
        // Hidden files are listed too, so a temporary file left behind by the failed save would
        // show up.
        QCOMPARE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(f.w->State().LogPath, QStringLiteral("/unchanged"));

        // An empty name stops without a word.
        f.view.saveAnswer = QString();
        f.w->mnuFileSaveActivityLog_Click();
        QCOMPARE(f.Lines(), 6);
    }
};

// The guiless main runs the tests without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestUpdaterLog)
#include "tst_updater_log.moc"
