// The window's way back from an update that did not finish: a device cut off in its transfer
// that no longer answers at its own link, and that the operator's scan options do not reach where
// it is now. The activity log names the journal and the way back once, however many connection
// steps find nothing; the window looks where the update left the device and at its restart link,
// and offers the restore when it answers there. The core runs on the real device libraries
// against a simulated device on a pty.
#include "core/code_texts.h"
#include "update_test_support.h"

using namespace q8;
using namespace q8::test;

namespace {

q8sim::DeviceConfig Calibrated() {
    q8sim::DeviceConfig device = CalibratedDevice(17, 1, 3, 2);  // Modbus, 19200, even
    device.multiDropDelayMs = 2;
    return device;
}

// An unfinished journal of the device on COM1, as the update cut off in its transfer left it.
QString WriteJournalOnCom1(const QString& folder, const q8sim::DeviceConfig& before) {
    UpdateJournal journal = JournalOfDevice(before);
    journal.port = QStringLiteral("COM1");
    return WriteJournal(folder, journal);
}

qsizetype LinesWith(const UpdaterCore& w, const QString& part) {
    const QStringList log = LogLines(w);
    return std::count_if(log.begin(), log.end(),
                         [&](const QString& line) { return line.contains(part); });
}

class UpdaterWayBackTest : public QObject {
    Q_OBJECT

  private slots:
    void cutOffDeviceIsNamedAndFound_data() {
        QTest::addColumn<QString>("place");
        QTest::newRow("where the update left it") << QStringLiteral("left");
        QTest::newRow("restart link") << QStringLiteral("restart");
        QTest::newRow("nowhere") << QStringLiteral("nowhere");
    }
    // The window was closed with the update cut off; started again, it looks at the device's
    // own link only (its stored settings and scan options: Modbus, 19200, even).
    void cutOffDeviceIsNamedAndFound() {
        QFETCH(QString, place);
        const q8sim::DeviceConfig before = Calibrated();
        q8sim::DeviceConfig now = before;
        Erase(now);
        now.protocol = 0;
        now.parity = 0;
        if (place == QLatin1String("restart")) {
            now.address = 127;
            now.serialNumber = 1;
            now.baudCode = 4;
            now.version = "  1.12";
        } else if (place == QLatin1String("nowhere")) {
            now.firmware.halted = true;  // restarted without a whole image: nothing runs
        }
        q8test::SimLine line(now);
        LiveCoreFixture f;
        QVERIFY(QDir().mkpath(f.JournalFolder()));
        const QString journal = WriteJournalOnCom1(f.JournalFolder(), before);
        QVERIFY(!journal.isEmpty());
        ScanChoice scan;
        scan.protocols = Only({1});
        scan.baudRates = Only({3});
        scan.parities = Only({2});
        f.view.yesAnswer = true;
        UpdaterCore& w = f.CreateLive({1, 17, 3, 2, 1}, scan);

        const QString away =
            QStringLiteral(
                "The device with serial number 4711 of the unfinished update in %1 "
                "does not answer on COM1 at its link settings (Modbus, 19200, even, "
                "address 17).")
                .arg(journal);
        const QString command =
            QStringLiteral(
                "q8ctl resume --port COM1 --protocol modbus,standard --baud 19200,9600 "
                "--parity even,none --address 17 ") +
            journal;
        if (place == QLatin1String("nowhere")) {
            for (int tick = 0; tick < 4; ++tick) w.RefreshTimer_Timer();
            QVERIFY(!w.IsConnected());
            QVERIFY(f.view.questions.empty());
            QCOMPARE(LinesWith(w, away), 1);
            QCOMPARE(LinesWith(w, QStringLiteral("The way back for the device with serial "
                                                 "number 4711")),
                     1);
            QCOMPARE(LinesWith(w, QStringLiteral("or from a terminal: ") + command), 1);
            // Where it was looked for besides its own link, on every step.
            const auto frames = line->receivedFrames();
            QVERIFY(FramesTo(frames, 0, 126, 3, 0) >= 4);  // where the update left it
            QVERIFY(FramesTo(frames, 0, 126, 4, 0) >= 4);  // its restart link
            return;
        }
        QVERIFY2(TickUntil(
                     w, [&] { return !f.view.questions.empty(); }, 8),
                 qPrintable(LogLines(w).join('\n')));
        QCOMPARE(LinesWith(w, away), 1);
        QCOMPARE(LinesWith(w, QStringLiteral("or from a terminal: ") + command), 1);
        QCOMPARE(f.view.questions.size(), std::size_t{1});
        QVERIFY2(f.view.questions.front().text.contains(QStringLiteral("serial number 4711")),
                 qPrintable(f.view.questions.front().text));
        QVERIFY(TickUntil(w, [&] { return !StateOf(w).PendingRestoreAfterUpdate; }));
        QVERIFY2(Logged(w, QStringLiteral("Verified configuration and 9 calibration tables.")),
                 qPrintable(LogLines(w).join('\n')));
        const QString lost = LostInUpdate(before, line->device(0), 0.0015);
        QVERIFY2(lost.isEmpty(), qPrintable(lost));
        QVERIFY(UnfinishedJournals(f.JournalFolder()).empty());
        QCOMPARE(LinesWith(w, away), 1);
    }

    // The window's own update that fails after the erase (the image packets are lost on the
    // line) names its way back in the log at once, with the journal it kept.
    void failedUpdateNamesTheWayBack() {
        const q8sim::DeviceConfig before = Calibrated();
        q8test::SimLine line(before);
        q8sim::Fault lost{q8sim::FaultKind::NoReply, 0xB0};
        lost.times = 100;
        line->injectFault(0, lost);
        LiveCoreFixture f;
        ScanChoice scan;
        scan.baudRates = Only({3});
        scan.parities = Only({2});
        f.view.yesAnswer = false;
        UpdaterCore& w = f.CreateLive({1, 17, 3, 2, 1}, scan);
        RunFirstHalf(w);
        const auto unfinished = UnfinishedJournals(f.JournalFolder());
        QCOMPARE(unfinished.size(), std::size_t{1});
        const QString& journal = unfinished.front().path;
        QCOMPARE(unfinished.front().journal.port, QStringLiteral("COM1"));
        QCOMPARE(LinesWith(w, QStringLiteral("or from a terminal: q8ctl resume --port COM1 "
                                             "--protocol modbus,standard --baud 19200,9600 "
                                             "--parity even,none --address 17 ") +
                                  journal),
                 1);
        // Declined here; the log does not repeat it on the steps that follow.
        line->clearFaults();
        for (int tick = 0; tick < 3; ++tick) w.RefreshTimer_Timer();
        QCOMPARE(LinesWith(w, QStringLiteral("The way back for the device")), 1);
    }
};

}  // namespace

QTEST_GUILESS_MAIN(UpdaterWayBackTest)
#include "tst_updater_way_back.moc"
