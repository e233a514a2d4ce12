// The activity log: folding of repeated messages, the 2000-line cap, clearing, the pop-up
// menu, copying to the clipboard and saving to a file.
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QTreeWidget>

#include "core/date_time_text.h"
#include "core/system_text_encoding.h"
#include "updater_test_support.h"

using namespace q8;
using q8::test::WindowFixture;

namespace {

// A clock the test moves by hand.
struct TestClock {
    QDateTime now{QDate(2024, 5, 6), QTime(7, 8, 9)};
    void Advance(int seconds) { now = now.addSecs(seconds); }
};

struct LogFixture : WindowFixture {
    TestClock clock;
    frmFirmwareUpdater* w = nullptr;

    LogFixture() {
        w = &Create();
        w->Log().SetClock([this] { return clock.now; });
    }
    QTreeWidget* List() const { return w->Controls().lvStatus; }
    QTreeWidgetItem* Line(int i) const { return List()->topLevelItem(i); }
    int Lines() const { return List()->topLevelItemCount(); }
    QString Last() const {
        return Lines() ? Line(Lines() - 1)->text(ActivityLog::Description) : QString();
    }
    QString Panel() const { return w->Controls().statusPanel1->text(); }
    QString Stamp() const { return GeneralDateTimeText(clock.now); }
};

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
        f.w->Controls().lblSerialNo->setText("-");
        f.w->LogActivity("A");
        QCOMPARE(f.Panel(), QStringLiteral("A"));
        QCOMPARE(f.w->Controls().statusPanel1->toolTip(), QStringLiteral("A"));
        f.w->Controls().statusPanel1->setText("moved on");  // a repeat does not touch the panel
        f.w->Controls().lblSerialNo->setText("12345");      // nor the line's serial number
        f.clock.Advance(5);
        f.w->LogActivity("A");
        f.clock.Advance(5);
        f.w->LogActivity("A");

        QCOMPARE(f.Lines(), 1);
        QCOMPARE(f.Line(0)->text(ActivityLog::TimeStamp), f.Stamp());  // the third call's time
        QCOMPARE(f.Line(0)->text(ActivityLog::SerialNo), QStringLiteral("-"));
        QCOMPARE(f.Line(0)->text(ActivityLog::Description), QStringLiteral("A"));
        QCOMPARE(f.Line(0)->text(ActivityLog::Repeated), QStringLiteral("2"));
        QCOMPARE(f.Panel(), QStringLiteral("moved on"));

        // A different message, or one that differs only in letter case, starts a new line.
        f.w->LogActivity("B");
        f.w->LogActivity("A");
        f.w->LogActivity("a");
        QCOMPARE(f.Lines(), 4);
        QCOMPARE(f.Line(1)->text(ActivityLog::Repeated), QString());
        QCOMPARE(f.Line(3)->text(ActivityLog::SerialNo), QStringLiteral("12345"));
        QCOMPARE(f.Panel(), QStringLiteral("a"));
    }

    void emptyFirstMessageIsANewLine() {
        LogFixture f;
        f.w->LogActivity(QString());
        QCOMPARE(f.Lines(), 1);
        f.w->LogActivity(QString());
        QCOMPARE(f.Lines(), 1);
        QCOMPARE(f.Line(0)->text(ActivityLog::Repeated), QStringLiteral("1"));
    }

    void repeatCountThatCannotBeReadIsLeft() {
        LogFixture f;
        f.w->LogActivity("A");
        f.w->LogActivity("A");
        f.Line(0)->setText(ActivityLog::Repeated, " 41 ");
        f.w->LogActivity("A");
        QCOMPARE(f.Line(0)->text(ActivityLog::Repeated), QStringLiteral("42"));
        f.Line(0)->setText(ActivityLog::Repeated, "many");
        f.clock.Advance(60);
        f.w->LogActivity("A");
        QCOMPARE(f.Line(0)->text(ActivityLog::Repeated), QStringLiteral("many"));
        QCOMPARE(f.Line(0)->text(ActivityLog::TimeStamp), f.Stamp());
    }

    void capKeepsTheNewest2000Lines() {
        LogFixture f;
        for (int i = 0; i < 2005; ++i) f.w->LogActivity(QStringLiteral("message %1").arg(i));
        QCOMPARE(f.Lines(), 2000);
        QCOMPARE(f.Line(0)->text(ActivityLog::Description), QStringLiteral("message 5"));
        QCOMPARE(f.Last(), QStringLiteral("message 2004"));
        // The newest line is still the one repeats go to.
        f.w->LogActivity("message 2004");
        QCOMPARE(f.Lines(), 2000);
        QCOMPARE(f.Line(1999)->text(ActivityLog::Repeated), QStringLiteral("1"));
    }

    void clearForgetsTheLastMessage() {
        LogFixture f;
        f.w->LogActivity("A");
        f.w->LogActivity("B");
        f.List()->topLevelItem(0)->setSelected(true);
        f.w->Controls().mnuFileClearActivityLog->trigger();  // every line, whatever is selected
        QCOMPARE(f.Lines(), 0);
        f.w->LogActivity("B");
        QCOMPARE(f.Lines(), 1);
        QCOMPARE(f.Line(0)->text(ActivityLog::Repeated), QString());

        f.w->LogActivity("C");
        f.Line(1)->setSelected(true);
        f.w->Controls().mnuListViewPopupClear->trigger();
        QCOMPARE(f.Lines(), 0);
    }

    void popupEnablesClearForASelection() {
        LogFixture f;
        f.w->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.w));
        f.w->LogActivity("A");
        f.w->LogActivity("B");
        QMenu* popup = f.w->Controls().mnuListViewPopup;

        f.w->lvStatus_ContextMenu(QPoint(20, 20));
        QTRY_VERIFY(popup->isVisible());
        QVERIFY(!f.w->Controls().mnuListViewPopupClear->isEnabled());
        popup->hide();

        f.Line(1)->setSelected(true);
        emit f.List()->customContextMenuRequested(QPoint(20, 20));  // as a right click does
        QTRY_VERIFY(popup->isVisible());
        QVERIFY(f.w->Controls().mnuListViewPopupClear->isEnabled());
        popup->hide();

        f.w->Controls().mnuListViewPopupSelectAll->trigger();
        QCOMPARE(f.w->Log().SelectedCount(), 2);
    }

    void copyPutsSelectedLinesOnTheClipboard() {
        LogFixture f;
        QClipboard* clipboard = QGuiApplication::clipboard();
        f.w->Controls().lblSerialNo->setText("-");
        f.w->LogActivity("A");
        f.w->Controls().lblSerialNo->setText("777");
        f.w->LogActivity("B");
        f.w->LogActivity("B");
        f.w->LogActivity("C");

        // Nothing selected: the clipboard is emptied.
        clipboard->setText("old");
        f.w->Controls().mnuListViewCopy->trigger();
        QCOMPARE(clipboard->text(), QString());

        f.Line(0)->setSelected(true);
        f.w->Controls().mnuListViewCopy->trigger();
        QCOMPARE(clipboard->text(), QStringLiteral("\t-\tA"));

        f.Line(1)->setSelected(true);
        f.Line(2)->setSelected(true);
        f.w->Controls().mnuListViewCopy->trigger();
        QCOMPARE(clipboard->text(), QStringLiteral("\t-\tA\r\n\t777\tB\t1\r\n\t777\tC"));
        QCOMPARE(f.Lines(), 3);  // copying logs nothing
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    }

    void copyFailureIsLogged() {
        LogFixture f;
        f.w->LogActivity("A");
        f.Line(0)->setSelected(true);
        f.prompts.clipboardFailure = QStringLiteral("The clipboard is not available.");
        f.w->Controls().mnuListViewCopy->trigger();
        QCOMPARE(f.Last(), QStringLiteral("Error trying to copy status items.\r\n"
                                          "The clipboard is not available."));
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    }

    void saveWritesEveryLine() {
        LogFixture f;
        QTemporaryDir target;
        const QString file = target.filePath("Activity.log");
        f.w->State().LogPath = QStringLiteral("/start/here");
        f.w->Controls().lblSerialNo->setText("-");
        f.w->LogActivity("A");
        const QString firstStamp = f.Stamp();
        f.clock.Advance(1);
        f.w->LogActivity("A");
        const QString repeatStamp = f.Stamp();
        f.w->Controls().lblSerialNo->setText("4242");
        f.w->LogActivity("Temp\u00E9rature");
        const QString cwd = QDir::currentPath();

        f.prompts.saveAnswer = file;
        f.w->Controls().mnuFileSaveActivityLog->trigger();

        QCOMPARE(f.prompts.saveRequests.size(), std::size_t{1});
        const FileDialogRequest& asked = f.prompts.saveRequests.front();
        QCOMPARE(asked.title, QStringLiteral("Save Q8 activity log to file"));
        QCOMPARE(asked.fileName, QStringLiteral("Activity.log"));
        QCOMPARE(asked.folder, QStringLiteral("/start/here"));
        QCOMPARE(asked.filter, QStringLiteral("All Files (*.*)|*.*|Text Files (*.log)|*.log|"
                                              "Q8 Log Files (*.log)|*.log"));
        QCOMPARE(asked.selectedFilter, 3);
        QVERIFY(f.prompts.questions.empty());  // a new file needs no question

        const QString expected =
            repeatStamp + "\t-\tA\t1\r\n" + f.Stamp() + "\t4242\tTemp\u00E9rature\t\r\n";
        QCOMPARE(ReadAll(file), EncodeText(expected, SystemCodeset()));
        QVERIFY(firstStamp != repeatStamp);
        QCOMPARE(f.w->State().LogPath, target.path());
        QCOMPARE(f.Last(), QStringLiteral("Saved activity log to file: ") + file);
        QCOMPARE(QDir::currentPath(), cwd);
        QCOMPARE(QtNameFilters(asked.filter),
                 (QStringList{"All Files (*.*)", "Text Files (*.log)", "Q8 Log Files (*.log)"}));
    }

    void savingOverAFileAsksFirst() {
        LogFixture f;
        QTemporaryDir target;
        const QString file = target.filePath("Activity.log");
        {
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old content\n");
        }
        f.w->State().LogPath = QStringLiteral("/unchanged");
        f.w->LogActivity("A");
        f.prompts.saveAnswer = file;

        // No (the default answer): nothing is written and nothing is logged.
        f.prompts.yesAnswer = false;
        f.w->Controls().mnuFileSaveActivityLog->trigger();
        QCOMPARE(f.prompts.questions.size(), std::size_t{1});
        QCOMPARE(f.prompts.questions.front().caption, QStringLiteral("Q8 Firmware Updater"));
        QCOMPARE(f.prompts.questions.front().text, QStringLiteral("Overwrite existing file?"));
        QVERIFY(f.prompts.questions.front().noIsDefault);
        QCOMPARE(ReadAll(file), QByteArray("old content\n"));
        QCOMPARE(f.Lines(), 1);
        QCOMPARE(f.w->State().LogPath, QStringLiteral("/unchanged"));

        // Yes: the file is replaced.
        f.prompts.yesAnswer = true;
        f.w->Controls().mnuFileSaveActivityLog->trigger();
        QVERIFY(ReadAll(file).endsWith("\tA\t\r\n"));
        QVERIFY(!ReadAll(file).contains("old content"));
        QCOMPARE(f.Last(), QStringLiteral("Saved activity log to file: ") + file);
    }

    void saveFailuresAreLogged() {
        LogFixture f;
        QTemporaryDir target;
        f.w->State().LogPath = QStringLiteral("/unchanged");
        f.w->LogActivity("A");

        // Cancelled dialog.
        f.prompts.saveAnswer = std::nullopt;
        f.w->Controls().mnuFileSaveActivityLog->trigger();
        QCOMPARE(f.Last(), QStringLiteral("Activity log not saved to file."));

        // A folder that does not exist.
        f.prompts.saveAnswer = target.filePath("missing/Activity.log");
        f.w->Controls().mnuFileSaveActivityLog->trigger();
        QCOMPARE(f.Lines(), 2);
        QCOMPARE(f.Line(1)->text(ActivityLog::Repeated), QStringLiteral("1"));
        QCOMPARE(f.w->State().LogPath, QStringLiteral("/unchanged"));

        // A name that is a folder, replaced after the question.
        f.prompts.saveAnswer = target.path();
        f.prompts.yesAnswer = true;
        f.w->Controls().mnuFileSaveActivityLog->trigger();
        QCOMPARE(f.Line(1)->text(ActivityLog::Repeated), QStringLiteral("2"));
        QCOMPARE(f.w->State().LogPath, QStringLiteral("/unchanged"));

        // An empty name stops without a word.
        f.prompts.saveAnswer = QString();
        f.w->Controls().mnuFileSaveActivityLog->trigger();
        QCOMPARE(f.Line(1)->text(ActivityLog::Repeated), QStringLiteral("2"));
    }
};

QTEST_MAIN(TestUpdaterLog)
#include "tst_updater_log.moc"
