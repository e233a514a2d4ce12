// Closing the window while a connection step is scanning ends the program at once: the settings
// are written and neither the scan nor the main loop runs on.
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "probe_environment.h"

class TestUpdaterScanEnd : public QObject {
    Q_OBJECT

  private slots:
    void closingInsideAScan() {
        QTemporaryDir config;
        QTemporaryDir ports;
        QProcess probe;
        probe.setProcessEnvironment(ProbeEnvironment(config, ports));
        probe.setProcessChannelMode(QProcess::SeparateChannels);
        QElapsedTimer clock;
        clock.start();
        probe.start(qEnvironmentVariable("Q8_BIN_DIR") + "/updater_scan_end_probe");
        QVERIFY(probe.waitForStarted());
        QVERIFY(probe.waitForFinished(30000));
        // A full scan of the default options takes about nine seconds of time-outs.
        QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0);
        QCOMPARE(probe.readAllStandardOutput(), QByteArray("closing inside a scan\n"));

        QFile settings(config.filePath("updater_scan_end_probe.ini"));
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QVERIFY(settings.readAll().startsWith("[Q8-FirmwareUpdater]\nCOMMPORT=1\n"));
    }
};

QTEST_GUILESS_MAIN(TestUpdaterScanEnd)
#include "tst_updater_scan_end.moc"
