// What each program says it is: q8ctl, q8sim and the window answer --version, and the window's
// Help > Version Details shows the same. The revision is the one git gives for the source
// checkout, the firmware version the one in the image file's header, and the library lines
// name the files the program actually loaded (a copy elsewhere, a file that cannot be loaded).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "updater_test_support.h"

using namespace q8;
using q8::test::WindowFixture;

namespace {

QString BinDir() {
    return qEnvironmentVariable("Q8_BIN_DIR");
}

// "<program> 1.12 (git 4a71367)" with git's revision of the source checkout, or without the
// revision when the source is no checkout.
QString ExpectedProgramLine(const QString& program) {
    QProcess git;
    git.start(QStringLiteral("git"),
              {QStringLiteral("-C"), qEnvironmentVariable("Q8_SOURCE_DIR"),
               QStringLiteral("rev-parse"), QStringLiteral("--short"), QStringLiteral("HEAD")});
    const QString line = program + QLatin1Char(' ') + QStringLiteral(Q8_PROJECT_VERSION);
    if (!git.waitForFinished(30000) || git.exitStatus() != QProcess::NormalExit ||
        git.exitCode() != 0) {
        return line;
    }
    const QString revision = QString::fromUtf8(git.readAllStandardOutput()).trimmed();
    return line + QStringLiteral(" (git ") + revision + QLatin1Char(')');
}

// The version text of the image file's header (bytes 6-11, blank-padded).
QString ImageFileVersion() {
    QFile image(QStringLiteral(Q8_FIRMWARE_IMAGE_PATH));
    if (!image.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(image.read(12).mid(6)).trimmed();
}

QString Canonical(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

struct ProgramRun {
    int exitCode = -1;
    QStringList lines;
    QString err;
};

ProgramRun RunProgram(const QString& path, const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Answered without a display.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(environment);
    process.start(path, arguments);
    ProgramRun run;
    if (!process.waitForFinished(60000)) return run;  // a hang guard
    if (process.exitStatus() == QProcess::NormalExit) run.exitCode = process.exitCode();
    run.lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    if (run.lines.last().isEmpty()) run.lines.removeLast();
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The four lines, the libraries loaded from bin.
QStringList ExpectedLines(const QString& program, const QString& bin) {
    const LibraryLocations names;
    return {ExpectedProgramLine(program), QStringLiteral("built-in firmware ") + ImageFileVersion(),
            QStringLiteral("Q8User: ") + Canonical(QDir(bin).filePath(names.userFile)),
            QStringLiteral("Q8Factory: ") + Canonical(QDir(bin).filePath(names.factoryFile))};
}

}  // namespace

class TestVersion : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        // What the expectations rest on is there: a version in the image, the libraries.
        QVERIFY(!ImageFileVersion().isEmpty());
        const LibraryLocations names;
        QVERIFY(QFileInfo::exists(QDir(BinDir()).filePath(names.userFile)));
        QVERIFY(QFileInfo::exists(QDir(BinDir()).filePath(names.factoryFile)));
    }

    // The same lines from each program and from wherever in its arguments --version stands.
    void programsAnswerVersion_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("q8ctl") << "q8ctl" << QStringList{"--version"};
        QTest::newRow("q8ctl, after a command") << "q8ctl" << QStringList{"scan", "--version"};
        QTest::newRow("window") << "Q8FirmwareUpdater" << QStringList{"--version"};
    }
    void programsAnswerVersion() {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        const ProgramRun run = RunProgram(QDir(BinDir()).filePath(program), arguments);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.lines, ExpectedLines(program, BinDir()));
        QCOMPARE(run.err, QString());
    }

    void simulatorAnswersVersion() {
        const ProgramRun run = RunProgram(QDir(BinDir()).filePath("q8sim"), {"--version"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.lines, QStringList{ExpectedProgramLine(QStringLiteral("q8sim"))});
    }

    // A copy of q8ctl in a folder of its own, with a copy of the user library and a factory
    // library that is no library: the lines follow what was loaded, not where the build put it.
    void libraryLinesNameTheFilesLoaded() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const LibraryLocations names;
        const QString q8ctl = folder.filePath(QStringLiteral("q8ctl"));
        QVERIFY(QFile::copy(QDir(BinDir()).filePath("q8ctl"), q8ctl));
        QVERIFY(QFile::copy(Canonical(QDir(BinDir()).filePath(names.userFile)),
                            folder.filePath(names.userFile)));
        QFile broken(folder.filePath(names.factoryFile));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a library");
        broken.close();

        const ProgramRun run = RunProgram(q8ctl, {"--version"});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.lines.size(), 4);
        QCOMPARE(run.lines.at(2),
                 QStringLiteral("Q8User: ") + Canonical(folder.filePath(names.userFile)));
        const QString notLoaded = QStringLiteral("Q8Factory: not loaded (Cannot load ") +
                                  folder.filePath(names.factoryFile) + QStringLiteral(": ");
        QVERIFY2(run.lines.at(3).startsWith(notLoaded), qPrintable(run.lines.at(3)));
    }

    // Help > Version Details: the lines of --version in a message box of its own.
    void windowShowsVersionDetails() {
        WindowFixture f;
        UpdaterEnvironment environment = f.Environment();
        environment.libraries = LibraryLocations{};
        environment.libraries.folders << BinDir();
        frmFirmwareUpdater& w = f.Create(std::move(environment));
        w.Controls().mnuHelpVersionDetails->trigger();
        QCOMPARE(f.prompts.messages.size(), std::size_t{1});
        const auto& box = f.prompts.messages.front();
        QCOMPARE(box.caption, QStringLiteral("Version Details"));
        QCOMPARE(box.icon, MessageIcon::None);
        QCOMPARE(box.text.split(QStringLiteral("\r\n")),
                 ExpectedLines(QStringLiteral("Q8FirmwareUpdater"), BinDir()));
        QVERIFY(q8::test::LogLines(w.Core()).isEmpty());
    }

    // Libraries that cannot be found are said to be not loaded, with the loader's reason.
    void windowWithoutLibraries() {
        WindowFixture f;
        frmFirmwareUpdater& w = f.Create();
        w.Controls().mnuHelpVersionDetails->trigger();
        QCOMPARE(f.prompts.messages.size(), std::size_t{1});
        const QStringList lines = f.prompts.messages.front().text.split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 4);
        QVERIFY2(lines.at(2).startsWith(
                     QStringLiteral("Q8User: not loaded (Cannot load libQ8User-absent.so: ")),
                 qPrintable(lines.at(2)));
        QVERIFY2(lines.at(3).startsWith(
                     QStringLiteral("Q8Factory: not loaded (Cannot load libQ8Factory-absent.so: ")),
                 qPrintable(lines.at(3)));
    }
};

QTEST_MAIN(TestVersion)
#include "tst_version.moc"
