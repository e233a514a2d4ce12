// Closing the window ends the program at once, wherever the close happens: the settings are
// written and nothing that was interrupted by the close runs on.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "probe_environment.h"

// Each data row starts updater_end_probe as a separate process and judges it from outside, by its
// exit, its standard output and the settings file it leaves in a temporary folder.
class TestUpdaterEnd : public QObject {
    Q_OBJECT

  private slots:
    // Only the first row expects text; for the other two, a single byte on standard output fails
    // the comparison.
    void closing_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QByteArray>("expectedOutput");
        QTest::newRow("from the main loop") << "main" << QByteArray("main loop returned\n");
        QTest::newRow("inside an operation") << "nested" << QByteArray();
        QTest::newRow("inside a modal dialog") << "dialog" << QByteArray();
    }
    // Separate channels keep error output out of the exact comparison. A probe still running after
    // 20 seconds fails, and the exit status comes first because a crash makes the exit code
    // meaningless.
    void closing() {
        QFETCH(QString, mode);
        QFETCH(QByteArray, expectedOutput);
        QTemporaryDir config;
        QTemporaryDir ports;
        QProcess probe;
        probe.setProcessEnvironment(ProbeEnvironment(config, ports));
        probe.setProcessChannelMode(QProcess::SeparateChannels);
        probe.start(qEnvironmentVariable("Q8_BIN_DIR") + "/updater_end_probe", {mode});
        QVERIFY(probe.waitForStarted());
        QVERIFY(probe.waitForFinished(20000));
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0);
        QCOMPARE(probe.readAllStandardOutput(), expectedOutput);

        QFile settings(config.filePath("updater_end_probe.ini"));
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QVERIFY(settings.readAll().startsWith("[Q8-FirmwareUpdater]\nCOMMPORT=9\n"));
    }
};

QTEST_GUILESS_MAIN(TestUpdaterEnd)
#include "tst_updater_end.moc"
