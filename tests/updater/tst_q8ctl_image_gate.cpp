// The image checked against the device before the erase, as a script meets it: q8ctl update and
// resume with every kind of image against a calibrated simulated device on a pty. A refused image
// (exit 8) and a device already at the image's version (exit 0) leave the device exactly as it
// was: nothing written to it, its link never changed, no journal; an image let through flashes
// and keeps the calibration.
#include <signal.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include "q8ctl_process.h"
#include "sim/firmware_image.h"
#include "update/built_in_image.h"
#include "update_test_support.h"

using namespace q8;
using namespace q8::test;

namespace {

// What one finished q8ctl process left behind. The exit code stays -1 when the process did not end
// normally, and the result stays an empty object when the last output line is not JSON, so a run
// without --json is judged by its exit code and its standard error.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
    QJsonObject result;  // the last JSON line
};

// Modbus with even parity: an update would change the link first, so a link left alone shows.
const QStringList kModbusLink{"--port", "1",        "--protocol", "modbus",    "--baud",
                              "115200", "--parity", "even",       "--address", "17"};
// Both links carry address 17, the one GateDevice gives the simulated device. GateDevice(0, 0)
// goes with this link and GateDevice(1, 2) with kModbusLink; a test that changes one side has to
// change the other.
const QStringList kStandardLink{"--port", "1",        "--protocol", "standard",  "--baud",
                                "115200", "--parity", "none",       "--address", "17"};

// The device the gate is tested against. Its version 1.10 is the one that "older", "newer" and
// "same" in the case tables refer to, and its type 4 is the one a matching image must name.
q8sim::DeviceConfig GateDevice(int protocol, int parity) {
    q8sim::DeviceConfig device = CalibratedDevice(17, protocol, 0, parity);  // runs 1.10
    device.multiDropDelayMs = 2;
    return device;
}

// What differs between two states of a device: identity, link, configuration, tables, flash.
QString Differences(const q8sim::DeviceConfig& before, const q8sim::DeviceConfig& after) {
    // Each field that differs adds its name, mostly with the new value, so an empty string means
    // the two states are equal. A test that expects a new version sets it back to the old one
    // before it compares.
    QStringList d;
    if (after.version != before.version) d << QString::fromStdString("version " + after.version);
    if (after.deviceType != before.deviceType) d << QStringLiteral("type");
    if (after.address != before.address) d << QStringLiteral("address %1").arg(after.address);
    if (after.serialNumber != before.serialNumber) d << QStringLiteral("serial");
    if (after.protocol != before.protocol) d << QStringLiteral("protocol %1").arg(after.protocol);
    if (after.baudCode != before.baudCode) d << QStringLiteral("baud %1").arg(after.baudCode);
    if (after.parity != before.parity) d << QStringLiteral("parity %1").arg(after.parity);
    if (after.damping != before.damping) d << QStringLiteral("damping %1").arg(after.damping);
    if (after.outputRange != before.outputRange) d << QStringLiteral("range");
    if (after.directions != before.directions) d << QStringLiteral("directions");
    if (after.offsets != before.offsets) d << QStringLiteral("offsets");
    if (after.factory.calibrationTables != before.factory.calibrationTables) d << "tables";
    // Only the two flash flags are compared, not the bytes received. A device that was flashed to
    // the end therefore equals its earlier state, while one left erased or with flash commands
    // still enabled does not.
    if (after.firmware.erased != before.firmware.erased ||
        after.firmware.flashCommandsEnabled != before.firmware.flashCommandsEnabled) {
        d << QStringLiteral("flash");
    }
    return d.join(QStringLiteral(", "));
}

// The requests that wrote to the device (anything that changes it, the flash commands included).
QStringList Writes(q8test::SimLine& line) {
    // Catches what a comparison of states cannot: a write that set a value the device already had.
    // Reads are left out, since checking an image against the device needs them. The codes come
    // back as two hex digits, such as 0xb0, for the failure message.
    QStringList writes;
    for (const q8sim::TakenRequest& r : line->takenRequests()) {
        if (r.isWrite) writes << QStringLiteral("0x%1").arg(r.command, 2, 16, QLatin1Char('0'));
    }
    return writes;
}

// An image packet is a frame of eight bytes with 0xB0 as its third; the length is tested first, so
// shorter frames are never indexed. A whole image makes 8192 of them, four bytes of the 32768 in
// each. The count covers the whole life of the line, so a test with several runs on one line has
// to compare it with the count before the run.
std::size_t ImagePackets(q8test::SimLine& line) {
    const auto frames = line->receivedFrames();
    return static_cast<std::size_t>(std::count_if(
        frames.begin(), frames.end(),
        [](const q8sim::ReceivedFrame& f) { return f.bytes.size() == 8 && f.bytes[2] == 0xB0; }));
}

// Returns a copy of the built-in image, which the tests are free to damage, cut or extend.
QByteArray BuiltIn() {
    return {reinterpret_cast<const char*>(BuiltInFirmwareImage().data()),
            static_cast<qsizetype>(kBuiltInFirmwareImageSize)};
}

// The built-in image's code under a header of this type, version and format.
QByteArray ImageOf(std::uint8_t type, const char* version, std::uint8_t format = 2) {
    // The header is written into a private copy that must hold the full 32768 bytes the span
    // claims. A test that wants a damaged image changes a byte after this call, so that the
    // checksum in the header no longer fits the content.
    QByteArray image = BuiltIn();
    q8sim::writeFirmwareHeader(
        std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(image.data()), 32768), type,
        version, format);
    return image;
}

}  // namespace

// Each test sets up a simulated device, runs the real q8ctl as a child process and then judges
// three things: what the program said, what the device was sent or became, and which journals lie
// in the folder. All runs share the temporary home, which keeps their files out of the user's own
// folders.
class Q8ctlImageGateTest : public QObject {
    Q_OBJECT

    QTemporaryDir home_;

    // Has to match where q8ctl puts its journals under the XDG_DATA_HOME that Start sets. With a
    // wrong path here the checks for "no journal" would pass without proving anything.
    QString JournalFolder() const {
        return home_.path() + QStringLiteral("/data/Q8FirmwareUpdater/backups");
    }
    // Lists every journal by file name, finished or not, and is empty too when the folder does not
    // exist. UnfinishedJournals is the narrower question, for runs that may leave a finished
    // journal.
    QStringList JournalFiles() const {
        return QDir(JournalFolder()).entryList({QStringLiteral("Q8-*.json")}, QDir::Files);
    }

    // Returns the path, or an empty string if the file could not be written in full. An earlier
    // file of the same name is overwritten. The file is closed on return, so its content is on
    // disk before q8ctl is started with it.
    QString WriteImage(const QString& name, const QByteArray& content) {
        const QString path = home_.path() + QStringLiteral("/images/") + name;
        QDir().mkpath(home_.path() + QStringLiteral("/images"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) return {};
        return path;
    }

    // Starts q8ctl without waiting for its end, so a test can interrupt it. QVERIFY leaves the
    // function with a plain return, which is why this returns void and works on a process owned by
    // the caller; Finish collects the result.
    void Start(QProcess& process, const q8test::SimLine& line, const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Leads q8ctl to the simulated ports: "--port 1" is looked up in this folder. Lines that
        // share one port folder can all be reached by a single run.
        environment.insert(QStringLiteral("Q8_PORT_DIR"), QString::fromStdString(line.portDir()));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.path() + "/config");
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home_.path() + "/data");
        // No links remembered by other runs.
        environment.insert(QStringLiteral("XDG_STATE_HOME"), home_.path() + "/state");
        process.setProcessEnvironment(environment);
        process.start(qEnvironmentVariable("Q8_BIN_DIR") + QStringLiteral("/q8ctl"), arguments);
        // The program reads end of file on its standard input, so a question to the user cannot
        // keep the test waiting.
        process.closeWriteChannel();
        QVERIFY(process.waitForStarted());
    }

    static Run Finish(QProcess& process) {
        // A run gets three minutes. One that hangs is killed and then waited for, so the process
        // is gone before its output is read.
        if (!process.waitForFinished(180000)) {
            process.kill();
            process.waitForFinished();
        }
        // A crashed or killed program gives -1, which cannot be taken for success (0) or a refused
        // image (8).
        Run run{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromLocal8Bit(process.readAllStandardOutput()),
                QString::fromLocal8Bit(process.readAllStandardError()),
                {}};
        // Skipping empty parts drops the piece after the final newline, so the last entry is the
        // last real line. Text that is not JSON parses to an empty object.
        const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
        if (!lines.isEmpty()) run.result = QJsonDocument::fromJson(lines.last().toUtf8()).object();
        return run;
    }

    Run Q8ctl(const q8test::SimLine& line, const QStringList& arguments) {
        QProcess process;
        Start(process, line, arguments);
        return Finish(process);
    }

  private slots:
    // Qt Test calls this before each test function. The tests that loop over cases also call it
    // themselves, because a journal of one case would otherwise still be there in the next. Only
    // the journals go; the images and the program's other files stay.
    void init() { QDir(JournalFolder()).removeRecursively(); }

    // Every image that is not flashed: the exit code, what is wrong, and a device that took no
    // write at all (its link not changed either) and no journal.
    void refusedImagesLeaveTheDeviceAlone() {
        QByteArray random(32768, '\0');
        // The fixed seed gives the same bytes in every run, so a failure can be repeated. The
        // generator fills 32-bit words, hence the size divided by four: 8192 words.
        QRandomGenerator generator(29);
        generator.fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
        random[0] = 'R';  // never our magic by chance
        QByteArray damaged = BuiltIn();
        // One flipped bit leaves the length, type and version as they were, so only the checksum
        // can tell.
        damaged[20000] = static_cast<char>(damaged[20000] ^ 0x10);
        QByteArray headerless = BuiltIn();
        // Four bytes replace four, so the length stays 32768 and the image gets past the length
        // check to the one for the header.
        headerless.replace(0, 4, QByteArray(4, '\0'));
        QByteArray unknownFormat = BuiltIn();
        // Byte 4 holds the header's format; the bytes before it stay intact, so the image is still
        // recognised as having a header.
        unknownFormat[4] = 9;

        // Where an option must not help, the case passes it and still expects 8: a wrong length, a
        // bad CRC and another device type are refused even with --raw and --force. Versions are
        // compared number by number, so 1.9 is older than 1.10 although it sorts after it as text,
        // and 01.10 equals 1.10. A version that is not a number, 1.1x, counts as older.
        const struct {
            const char* kind;
            QByteArray image;
            QStringList options;
            int exitCode;
            const char* says;
            bool portOpened;  // refused only once the device was read
        } cases[] = {
            {"random bytes", random, {}, 8, "has no Q8 image header", false},
            {"random bytes, --force",
             random,
             {"--force"},
             8,
             "; --raw flashes it unchecked",
             false},
            {"truncated",
             BuiltIn().left(32000),
             {},
             8,
             "is 32000 bytes long; a firmware image is 32768 bytes",
             false},
            {"longer",
             BuiltIn() + QByteArray(1, '\xFF'),
             {"--raw", "--force"},
             8,
             "is 32769 bytes long",
             false},
            {"bad CRC",
             damaged,
             {"--raw", "--force"},
             8,
             "cannot be flashed: it is damaged (its header's CRC-32 is 0x",
             false},
            {"unknown header format", unknownFormat, {}, 8, "of format 9", false},
            {"headerless", headerless, {}, 8, "; --raw flashes it unchecked", false},
            {"format 1",
             ImageOf(4, "1.12", 1),
             {},
             8,
             "has a format-1 header, which carries no check of its content; --raw flashes it",
             false},
            {"another type",
             ImageOf(5, "1.12"),
             {"--force", "--raw"},
             8,
             "is for device type 5; the device is of type 4",
             true},
            {"older",
             ImageOf(4, "1.9"),
             {},
             8,
             "holds firmware 1.9, older than the device's 1.10; --force flashes it",
             true},
            {"older, format 1, --raw",
             ImageOf(4, "1.09", 1),
             {"--raw"},
             8,
             "older than the device's 1.10",
             true},
            {"version not a number", ImageOf(4, "1.1x"), {}, 8, "holds firmware 1.1x, older", true},
            {"same version", ImageOf(4, "1.10"), {}, 0, "already at 1.10, nothing to do", true},
            {"same version, format 1, --raw",
             ImageOf(4, "01.10", 1),
             {"--raw"},
             0,
             "already at 1.10, nothing to do",
             true},
        };
        for (const auto& c : cases) {
            init();
            const q8sim::DeviceConfig before = GateDevice(1, 2);  // Modbus, even
            // A new line for each case starts with no requests taken, so the checks below speak of
            // this run alone.
            q8test::SimLine line(before);
            const QString path = WriteImage(QStringLiteral("image.bin"), c.image);
            QVERIFY(!path.isEmpty());
            const Run run = Q8ctl(
                line, QStringList{"update", "--json", "--image", path} + c.options + kModbusLink);
            const QString what = QString::fromLatin1(c.kind) + QStringLiteral(": ") + run.err;
            QVERIFY2(run.exitCode == c.exitCode, qPrintable(what));
            // The JSON must agree with the real exit code. A missing key also reads as 0, which
            // the checks of the text and the result below would expose.
            QCOMPARE(run.result.value("exit_code").toInt(), c.exitCode);
            QVERIFY2(run.result.value("text").toString().contains(QLatin1String(c.says)),
                     qPrintable(what));
            // A refusal is told twice in the same words: as the text of the JSON result for
            // scripts and as an error line on standard error for people.
            if (c.exitCode == 8) {
                QCOMPARE(run.result.value("result").toString(), QStringLiteral("image refused"));
                QVERIFY2(
                    run.err.contains(QStringLiteral("q8ctl: ") + run.result["text"].toString()),
                    qPrintable(what));
            } else {
                QCOMPARE(run.result.value("result").toString(), QStringLiteral("done"));
                QVERIFY2(!run.err.contains("q8ctl: "), qPrintable(what));  // no error line
            }
            QVERIFY2(Differences(before, line->device(0)).isEmpty(),
                     qPrintable(QString::fromLatin1(c.kind) + ": " +
                                Differences(before, line->device(0))));
            QVERIFY2(Writes(line).isEmpty(),
                     qPrintable(QString::fromLatin1(c.kind) + ": " + Writes(line).join(' ')));
            // Refused from the file alone: the port was not even opened.
            QVERIFY2(c.portOpened || line->takenRequests().empty(), c.kind);
            QVERIFY2(JournalFiles().isEmpty(), qPrintable(JournalFiles().join(' ')));
        }
    }

    // Images let through: --force past the version, --raw past a missing or unchecked header
    // (after a warning), a newer image as it is. Each is flashed and the device keeps its
    // calibration, configuration and link.
    void imagesLetThroughAreFlashed() {
        QByteArray headerless = BuiltIn();
        headerless.replace(0, 4, QByteArray(4, '\xFF'));
        const struct {
            const char* kind;
            QByteArray image;
            QStringList options;
            // The version as the device reports it, right-aligned in six characters: 1.9 becomes
            // three spaces and "1.9". An image without a header leaves the device reporting 0.00.
            std::string version;  // the device's afterwards
            const char* warning;  // on standard error; empty: none
        } cases[] = {
            {"newer", ImageOf(4, "1.11"), {}, "  1.11", ""},
            {"older, --force",
             ImageOf(4, "1.9"),
             {"--force"},
             "   1.9",
             "Warning: The image %1 holds firmware 1.9, older than the device's 1.10."},
            {"same version, --force", ImageOf(4, "1.10"), {"--force"}, "  1.10", ""},
            {"headerless, --raw",
             headerless,
             {"--raw"},
             "  0.00",
             "Warning: The image %1 has no Q8 image header: its device type and version were not "
             "checked."},
            // -q drops the log, not the warning that must come before the flash.
            {"headerless, --raw, -q",
             headerless,
             {"--raw", "-q"},
             "  0.00",
             "Warning: The image %1 has no Q8 image header: its device type and version were not "
             "checked."},
            {"format 1, --raw",
             ImageOf(4, "1.11", 1),
             {"--raw"},
             "  1.11",
             "Warning: The image %1 has a format-1 header: its device type and version were "
             "checked, but nothing checks its content"},
        };
        for (const auto& c : cases) {
            init();
            const q8sim::DeviceConfig before = GateDevice(1, 2);
            q8test::SimLine line(before);
            const QString path = WriteImage(QStringLiteral("image.bin"), c.image);
            const Run run =
                Q8ctl(line, QStringList{"update", "--image", path} + c.options + kModbusLink);
            const QString what = QString::fromLatin1(c.kind) + QStringLiteral(": ") + run.err;
            QVERIFY2(run.exitCode == 0, qPrintable(what));
            if (*c.warning != '\0') {
                QVERIFY2(run.err.contains(QString::fromLatin1(c.warning).arg(path)),
                         qPrintable(what));
            }
            // The reverse check: a case that names no warning must not print one, such as a newer
            // image or the same version with --force.
            QVERIFY2(!run.err.contains("Warning:") || *c.warning != '\0', qPrintable(what));
            q8sim::DeviceConfig after = line->device(0);
            QCOMPARE(after.version, c.version);
            // The whole image went out exactly once: 32768 bytes at four per packet.
            QCOMPARE(ImagePackets(line), std::size_t{8192});
            // The new version was checked above; set back, it leaves the comparison to show
            // whether anything else changed.
            after.version = before.version;
            QVERIFY2(Differences(before, after).isEmpty(),
                     qPrintable(QString::fromLatin1(c.kind) + ": " + Differences(before, after)));
            // A successful update may leave its journal in the folder, but it must be marked
            // finished, or a later resume would find work to do.
            QVERIFY(UnfinishedJournals(JournalFolder()).empty());
        }
    }

    // resume --image: the image of a cut-off update is given anew, through the same checks as an
    // update's, except that the version the device runs is written too (its flash may be half
    // written).
    void resumeWithAGivenImage() {
        const q8sim::DeviceConfig before = GateDevice(0, 0);  // Standard: found where it was cut
        q8test::SimLine line(before);
        QProcess update;
        // Set before the program starts, or the download could run past this point. A thousand
        // packets is well short of the 8192 of a full image, so the cut falls in the middle of the
        // flash.
        line->holdAfter(0xB0, 1000);
        Start(update, line, QStringList{"update", "--json"} + kStandardLink);
        QVERIFY(line->waitUntilHeld(std::chrono::seconds(60)));
        ::kill(static_cast<pid_t>(update.processId()), SIGKILL);
        // SIGKILL cannot be caught, so the journal stays as it was last saved, as after a power
        // cut. Waiting here makes sure the process can no longer touch the port or the journal.
        QVERIFY(update.waitForFinished(10000));
        line->release(true);
        // The state every refused resume below must leave untouched. Differences ignores the bytes
        // received, so packets still arriving after this copy do not count as a change.
        const q8sim::DeviceConfig cut = line->device(0);
        QVERIFY(cut.firmware.erased && cut.firmware.received.size() < 32768);
        QCOMPARE(cut.version, std::string("  1.10"));  // the old firmware answers until the reset
        const auto unfinished = UnfinishedJournals(JournalFolder());
        QCOMPARE(unfinished.size(), std::size_t{1});
        // Kept to show at the end that the resume finished this very journal and did not start
        // another.
        const QString journal = unfinished.front().path;
        QTest::qWait(300);  // the killed program's last packets are still being taken

        QByteArray damaged = ImageOf(4, "1.10");
        damaged[30000] = static_cast<char>(damaged[30000] ^ 0x01);
        // Each case is refused for a reason its options do not lift: --force gets past an older
        // version only, not past a bad CRC, another type or a missing header.
        const struct {
            const char* kind;
            QByteArray image;
            QStringList options;
            const char* says;
        } refused[] = {
            {"bad CRC", damaged, {"--force"}, "is damaged"},
            {"older", ImageOf(4, "1.09"), {}, "older than the device's 1.10; --force flashes it"},
            {"another type", ImageOf(3, "1.12"), {"--force"}, "is for device type 3"},
            {"headerless", QByteArray(32768, '\x11'), {"--force"}, "--raw flashes it"},
        };
        // No call of init here, unlike in the other loops: it would delete the journal that each
        // resume needs.
        for (const auto& c : refused) {
            // The line lives through all the cases, so the counts are taken before each run and
            // only what is added belongs to it.
            const std::size_t packets = ImagePackets(line);
            const std::size_t requests = line->takenRequests().size();
            const QString path = WriteImage(QStringLiteral("resume.bin"), c.image);
            const Run run =
                Q8ctl(line, QStringList{"resume", "--image", path} + c.options + kStandardLink);
            const QString what = QString::fromLatin1(c.kind) + QStringLiteral(": ") + run.err;
            QVERIFY2(run.exitCode == 8, qPrintable(what));
            QVERIFY2(run.err.contains(QLatin1String(c.says)), qPrintable(what));
            QCOMPARE(ImagePackets(line), packets);
            const auto taken = line->takenRequests();
            // Requests from this run on may read the device, to learn its type and version, but
            // none may write.
            for (std::size_t i = requests; i < taken.size(); ++i) {
                QVERIFY2(!taken[i].isWrite, qPrintable(what));
            }
            QVERIFY2(Differences(cut, line->device(0)).isEmpty(),
                     qPrintable(Differences(cut, line->device(0))));
            // A refusal must not use up the journal: the update can still be resumed with a proper
            // image.
            QCOMPARE(UnfinishedJournals(JournalFolder()).size(), std::size_t{1});
        }

        // The version the device runs: written, and the journal finished naming that image.
        const QString same = WriteImage(QStringLiteral("same.bin"), ImageOf(4, "1.10"));
        // No --force is given, though the image has the version the device reports; an update
        // would answer "nothing to do" here.
        const Run run = Q8ctl(line, QStringList{"resume", "--image", same} + kStandardLink);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY(run.err.contains(QStringLiteral("Downloading ") + same));
        // Compared with the state before the update, not with the cut one: the flash must be
        // complete and its commands disabled again.
        QVERIFY2(Differences(before, line->device(0)).isEmpty(),
                 qPrintable(Differences(before, line->device(0))));
        QVERIFY(UnfinishedJournals(JournalFolder()).empty());
        const std::vector<StoredJournal> journals = JournalsIn(JournalFolder());
        QCOMPARE(journals.size(), std::size_t{1});
        QCOMPARE(journals.front().path, journal);
        QCOMPARE(journals.front().journal.image, same);
    }

    // A device that restarted on its new firmware needs only the restore: an image given to the
    // resume is not written, and the resume says so; the journal keeps the image it named.
    void resumeOfARestartedDeviceWritesNoImage() {
        // The calibrated state goes into the journal, while the line simulates the same device
        // after its restart, so the restore has to bring back everything that differs.
        const q8sim::DeviceConfig before = GateDevice(0, 0);
        q8sim::DeviceConfig fresh = before;  // as the reset leaves it
        fresh.address = 127;
        fresh.serialNumber = 1;
        fresh.baudCode = 4;
        fresh.version = "  1.12";
        fresh.offsets = {};
        fresh.damping = 0;
        // The tables are taken by reference; a copy would leave the calibration in place and the
        // restore with nothing to prove.
        for (auto& table : fresh.factory.calibrationTables) table.fill(0);
        q8test::SimLine line(fresh);
        const QString journal =
            q8::test::WriteJournal(JournalFolder(), q8::test::JournalOfDevice(before));
        QVERIFY(!journal.isEmpty());
        // Version 1.11 differs from the 1.12 the device runs, so a write would show in the version
        // as well as in the packets. It is also older, yet the run succeeds without --force.
        const QString image = WriteImage(QStringLiteral("given.bin"), ImageOf(4, "1.11"));
        // The link is that of the restarted device, 9600 baud, and no address is given, since the
        // device now answers at 127 instead of 17.
        const Run run =
            Q8ctl(line, QStringList{"resume", "--image", image, "--port", "1", "--protocol",
                                    "standard", "--baud", "9600", "--parity", "none"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral("only the restore is missing, and the image %1 "
                                                 "is not written")
                                      .arg(image)),
                 qPrintable(run.err));
        QCOMPARE(ImagePackets(line), std::size_t{0});
        q8sim::DeviceConfig after = line->device(0);
        QCOMPARE(after.version, std::string("  1.12"));
        // The new firmware is meant to stay, so version and flash state are taken out of the
        // comparison; address, serial number, link, damping, offsets and tables must all be back.
        after.version = before.version;
        after.firmware = before.firmware;
        QVERIFY2(Differences(before, after).isEmpty(), qPrintable(Differences(before, after)));
        const std::vector<StoredJournal> journals = JournalsIn(JournalFolder());
        QCOMPARE(journals.size(), std::size_t{1});
        QCOMPARE(journals.front().journal.stage, UpdateJournal::Stage::Finished);
        QCOMPARE(journals.front().journal.image, QStringLiteral("DEFAULT"));
    }

    // With several ports each worker checks its own device's image under the options given:
    // --force reaches them.
    void severalPortsCheckTheImageEach() {
        // Both lines put their ports into this one folder, so one q8ctl process sees ports 1 and
        // 2. It is declared first and so outlives the lines that use it.
        q8sim::PortDir dir;
        const q8sim::DeviceConfig first = GateDevice(0, 0);
        q8sim::DeviceConfig second = GateDevice(0, 0);
        // The devices share address 17, each on its own port; the serial number tells them apart.
        second.serialNumber = 4712;
        q8test::SimLine a(dir, {first}, 1);
        q8test::SimLine b(dir, {second}, 2);
        const QString same = WriteImage(QStringLiteral("same.bin"), ImageOf(4, "1.10"));
        const QStringList ports{"--port", "1",      "--port",   "2",    "--protocol", "standard",
                                "--baud", "115200", "--parity", "none", "--address",  "17"};

        // Passing only the first line is enough, because Start takes nothing but the port folder
        // from it.
        const Run nothing = Q8ctl(a, QStringList{"update", "--json", "--image", same} + ports);
        QVERIFY2(nothing.exitCode == 0, qPrintable(nothing.err));
        // The message must come once for each port.
        QCOMPARE(nothing.out.count(QStringLiteral("already at 1.10, nothing to do")), 2);
        // Since nothing was written in this run, the packet counts below belong to the forced run
        // alone.
        QVERIFY(Writes(a).isEmpty() && Writes(b).isEmpty());

        const Run forced = Q8ctl(a, QStringList{"update", "--force", "--image", same} + ports);
        QVERIFY2(forced.exitCode == 0, qPrintable(forced.err + forced.out));
        QCOMPARE(ImagePackets(a), std::size_t{8192});
        QCOMPARE(ImagePackets(b), std::size_t{8192});
        // The image carries the version already installed, so even the version must be equal and
        // nothing has to be set back first.
        QVERIFY2(Differences(first, a->device(0)).isEmpty(),
                 qPrintable(Differences(first, a->device(0))));
        QVERIFY2(Differences(second, b->device(0)).isEmpty(),
                 qPrintable(Differences(second, b->device(0))));
    }
};

// Runs the tests with a core application only, so they need no display.
QTEST_GUILESS_MAIN(Q8ctlImageGateTest)
#include "tst_q8ctl_image_gate.moc"
