// The update records: the file (whole lines from processes at once, rotation, lines that are
// not records), q8ctl records, its filters and its table, and the records q8ctl update, a failed
// update, the parallel workers, q8ctl set, the window's update and the window's link changes
// leave, each checked against the device and the image.
#include <pwd.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QSysInfo>
#include <QTest>
#include <QTimeZone>
#include <array>
#include <set>
#include <thread>

#include "live_core_support.h"
#include "q8ctl_process.h"
#include "records/record_json.h"
#include "records/records_file.h"
#include "update/built_in_image.h"
#include "update/firmware_image_header.h"
#include "update_test_support.h"

using namespace q8;
using namespace q8::test;

namespace {

// Request codes of the device's link commands. The tests hand them to injectFault to have one
// chosen step of a change refused. A protocol change sends a parity command as well, so
// kSetParityCommand serves both the q8ctl parity test and the Modbus row of the window test.
constexpr std::uint8_t kSetBaudRateCommand = 0x8F;
constexpr std::uint8_t kSetAddressCommand = 0x91;
constexpr std::uint8_t kSetParityCommand = 0x93;

// The digest is worked out here from the image bytes themselves, so a record's sha256 is checked
// against a value that did not come through the record code. toHex gives 64 lowercase digits, and
// the comparisons are exact, so the records must use the same form.
QString BuiltInSha256() {
    const auto image = BuiltInFirmwareImage();
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char*>(image.data()),
                                                static_cast<qsizetype>(image.size())),
                                 QCryptographicHash::Sha256)
            .toHex());
}

// Read from the image's own header, so the expected version follows the built-in image when that
// is replaced. The tests compare it both with the record and with what the simulated device
// reports after the update.
QString BuiltInVersion() {
    return ReadImageHeader(BuiltInFirmwareImage()).header.version;
}

// A record with every member away from its default.
UpdateRecord FullRecord(std::int64_t serial, const QDateTime& time) {
    // The mix is not one a real run would leave: a failed outcome stands beside a verified
    // calibration, and an image beside a change. That suits the round trip and the filters. Only
    // serial and time vary, so callers tell their records apart by these two.
    UpdateRecord r;
    r.time = time;
    r.host = QStringLiteral("bench-7");
    r.user = QStringLiteral("tech");
    r.toolkitVersion = QStringLiteral("1.12.3");
    r.command = RecordCommand::Resume;
    r.port = QStringLiteral("COM5");
    r.portName = QStringLiteral("/dev/serial/by-id/usb-FTDI_A1-if00-port0");
    r.serial = serial;
    r.deviceType = 4;
    r.versionBefore = QStringLiteral("1.10");
    r.versionAfter = QStringLiteral("1.12");
    // Filled by position: name, version, sha256, signer, signatureEnforced, unsignedAllowed. A
    // member added or moved in RecordedImage shifts these values. The digest is 64 times the same
    // letter, so the table test can expect its first 12 digits as twelve of them.
    r.image = RecordedImage{QStringLiteral("/images/q8.bin"),
                            QStringLiteral("1.12"),
                            QString(64, QLatin1Char('a')),
                            QStringLiteral("0123456789abcdef"),
                            true,
                            true};
    r.outcome = RecordOutcome::Failed;
    // The table test builds on this line and the next two: step, command and status come out
    // together as "failed at download (transfer image, status 133)". A changed value here must be
    // changed there too.
    r.failedStep = QStringLiteral("download");
    r.failedCommand = QStringLiteral("transfer image");
    r.status = 133;
    r.exitCode = 5;
    r.calibrationVerified = true;
    r.seconds = 41.5;
    r.journal = QStringLiteral("/j/Q8-4711-20260301-080000.json");
    r.change = RecordedChange{QStringLiteral("baud"), QStringLiteral("9600"),
                              QStringLiteral("Modbus, 19200, even, address 17"),
                              QStringLiteral("Modbus, 9600, even, address 17")};
    r.text = QStringLiteral("the device stopped answering");
    return r;
}

// The zone is given outright, so the expected texts, such as 2026-03-01T08:00:00Z for Utc(2026, 3,
// 1, 8), are the same on a machine set to any local time.
QDateTime Utc(int year, int month, int day, int hour = 0) {
    return QDateTime(QDate(year, month, day), QTime(hour, 0), QTimeZone::utc());
}

// The "record" lines of q8ctl records --json.
std::vector<QJsonObject> RecordLines(const QString& out) {
    std::vector<QJsonObject> records;
    for (const QJsonObject& line : JsonLines(out)) {
        // The output closes with a "result" object that carries the count. Without this filter it
        // would be taken for one more record.
        if (line.value("event").toString() == QLatin1String("record")) records.push_back(line);
    }
    return records;
}

// The file the q8ctl process uses when it runs in this home. Tests that append records themselves,
// or read the raw bytes, must use this same path or they and the program would look at different
// files.
QString RecordsPathOf(const Q8ctlHome& home) {
    return home.Path() + QStringLiteral("/state/q8/records.jsonl");
}

// The simulated device's link as the set records write it.
QString SimLinkText(int port, const q8sim::DeviceConfig& device) {
    // The index is the simulator's baud code, so the order matters: code 0 is 115200, code 3 is
    // 19200 and code 4 is 9600. The parity table below works the same way, with 0 for none and 2
    // for even. at() throws on a code outside the table.
    constexpr std::array<const char*, 5> kRates{"115200", "57600", "38400", "19200", "9600"};
    constexpr std::array<const char*, 5> kParities{"none", "odd", "even", "mark", "space"};
    // A device with the codes "1 3 2 17" on port 5 gives "COM5, address 17, 19200, even, 8, 1,
    // Modbus". The records are compared with this text whole, so its order and punctuation must
    // match what the program writes.
    return QStringLiteral("COM%1, address %2, %3, %4, 8, 1, %5")
        .arg(port)
        .arg(device.address)
        .arg(QLatin1String(kRates.at(static_cast<std::size_t>(device.baudCode))),
             QLatin1String(kParities.at(static_cast<std::size_t>(device.parity))),
             device.protocol == 1 ? QStringLiteral("Modbus") : QStringLiteral("Standard"));
}

// The link of a simulated device by its codes: "protocol baud parity address" ("1 3 2 17").
QString LinkCodes(const q8sim::DeviceConfig& device) {
    // Writes the same four codes in the same order as DeviceAt reads them, so a test can compare
    // the whole link at once. A parity that moved along with the protocol then shows up too.
    return QStringLiteral("%1 %2 %3 %4")
        .arg(device.protocol)
        .arg(device.baudCode)
        .arg(device.parity)
        .arg(device.address);
}

// A calibrated device at the link the codes give, of a type and version of its own.
q8sim::DeviceConfig DeviceAt(const QString& codes) {
    // The text and the call order the codes differently: the text ends with the address, while
    // CalibratedDevice takes it first. "1 3 2 17" becomes CalibratedDevice(17, 1, 3, 2): address
    // 17, Modbus, 19200, even.
    const QStringList c = codes.split(QLatin1Char(' '));
    q8sim::DeviceConfig device =
        CalibratedDevice(static_cast<std::uint8_t>(c.at(3).toInt()), c.at(0).toInt(),
                         c.at(1).toInt(), c.at(2).toInt());
    // These differ from the 4711 and 1.10 that CalibratedDevice gives, so a record that holds them
    // must have taken them from this device. The version keeps its padding of two blanks; the
    // records are expected to hold it trimmed, as "1.07".
    device.serialNumber = 5314;
    device.deviceType = 6;
    device.version = "  1.07";
    return device;
}

// The window's Configure Device commands, as the operator gives them.
enum class WindowCommand { Modbus, Standard, BaudRate57600, ParityEven, Address42 };

// The window's core connected to one simulated device at the device's own link (its identity
// and type read by the connection step); the test runs the ticks.
struct WindowAtDevice {
    // Declared before the fixture, so it is built first, when the constructor needs its port
    // number, and destroyed last. The core then never outlives the line it talks to.
    q8test::SimLine line;
    LiveCoreFixture f;
    UpdaterCore* w = nullptr;
    // Number of log lines the connection left behind. NewLogLines starts from here.
    int firstLine = 0;

    // The scan is narrowed to the one protocol, rate and parity the device has, so connecting
    // means a single combination. Nothing here checks that it worked: each test must verify
    // IsConnected() before it relies on the window.
    explicit WindowAtDevice(const q8sim::DeviceConfig& device) : line(device) {
        ScanChoice scan;
        scan.protocols = Only({device.protocol});
        scan.baudRates = Only({device.baudCode});
        scan.parities = Only({device.parity});
        w = &f.CreateLive({static_cast<std::uint8_t>(line.portNumber()), device.address,
                           device.baudCode, device.parity, device.protocol},
                          scan);
        // With the timer off, ticks happen only where Give or a test calls RefreshTimer_Timer. A
        // tick of its own could otherwise run between a command and the checks.
        w->SetRefreshTimerEnabled(false);
        w->ScanForDevice();
        // Taken after the scan, so the lines logged while connecting are left out and a test can
        // count exactly what its command logged.
        firstLine = w->Log().LineCount();
    }

    // The protocol and address commands are followed by one tick, the baud rate and parity
    // commands by none. The tests read the device and the records as soon as this returns, so the
    // change and its record must be complete by then. A command that comes to need a tick must get
    // it here.
    void Give(WindowCommand command) {
        switch (command) {
            case WindowCommand::Modbus:
                w->mnuSettingsCommunicationsModeModbus_Click();
                w->RefreshTimer_Timer();
                break;
            case WindowCommand::Standard:
                w->mnuSettingsCommunicationsModeStandard_Click();
                w->RefreshTimer_Timer();
                break;
            case WindowCommand::BaudRate57600:
                // The argument is the baud code, not the rate: 1 stands for 57600. ChangeParity
                // below takes a parity code in the same way, with 2 for even.
                w->mnuSettingsBaudRateSelect_Click(1);
                break;
            case WindowCommand::ParityEven:
                w->ChangeParity(2);
                break;
            case WindowCommand::Address42:
                // Set before the click, so the answer is there whenever the prompt asks for it. A
                // test that clicks without setting it gets a cancelled prompt.
                f.view.inputAnswer = QStringLiteral("42");
                w->mnuSettingsSetAddress_Click();
                w->RefreshTimer_Timer();
                break;
        }
    }

    // Read from the file afresh on each call, with no receiver for warnings. A file that does not
    // exist gives an empty list, which the test of changes that moved nothing relies on.
    std::vector<UpdateRecord> Records() const { return RecordsFile(f.RecordsFile()).ReadAll({}); }
    QStringList NewLogLines() const { return LogLines(*w).mid(firstLine); }
    // Gives the link as the simulated device has it at the moment of the call. For the link before
    // a change, call it before Give and keep the text.
    QString LinkText() { return SimLinkText(line.portNumber(), line->device(0)); }
};

// The tests reach the records in three ways: through RecordsFile directly, through a q8ctl process
// run in a home of its own, and through the window's core in this process. Qt Test runs a slot
// once for each row its _data partner adds, so the columns and the QFETCH names and types must
// agree.
class UpdateRecordsTest : public QObject {
    Q_OBJECT

    // q8ctl records --json in home: its records (the run's exit code must be 0).
    static std::vector<QJsonObject> Records(const Q8ctlHome& home, const q8test::SimLine& line,
                                            const QStringList& filters = {}) {
        // QVERIFY returns without a value, so it cannot be used in a function that returns a list.
        // A failed run is reported as a warning and gives no records, and a caller that expects a
        // record then fails on the count.
        const Q8ctlRun run = home.Run(line, QStringList{"records", "--json"} + filters);
        if (run.exitCode != 0) {
            qWarning("records: %s", qPrintable(run.err));
            return {};
        }
        return RecordLines(run.out);
    }

  private slots:
    void recordLineKeepsEveryMember() {
        const UpdateRecord r = FullRecord(4711, Utc(2026, 3, 1, 8));
        const QByteArray line = RecordLine(r);
        QVERIFY(line.endsWith('\n'));
        // A line end inside the record would make two lines of it, neither of which could be read
        // back. Text members must therefore have theirs escaped.
        QCOMPARE(line.count('\n'), 1);
        // ParseRecordLine gets the line without its line end, as splitting a file at the line ends
        // would give it.
        const std::optional<UpdateRecord> back = ParseRecordLine(line.chopped(1));
        QVERIFY(back);
        // Writing the parsed record again and comparing the bytes covers every member that is
        // written. It cannot show one that is missing from the line altogether, so the checks
        // below compare some members with the original record directly.
        QCOMPARE(RecordLine(*back), line);
        QCOMPARE(back->time, r.time);
        QCOMPARE(back->serial, r.serial);
        QCOMPARE(back->change->after, r.change->after);
        QCOMPARE(back->image->sha256, r.image->sha256);
        QCOMPARE(back->image->signer, QStringLiteral("0123456789abcdef"));
        QVERIFY(back->image->signatureEnforced);
        QVERIFY(back->image->unsignedAllowed);
        QCOMPARE(back->status, 133);
        QCOMPARE(back->exitCode, std::optional<int>(5));
    }

    // Lines that are not records: JSON of another kind, a record of another format, a damaged
    // one, an unknown outcome, a line cut short.
    void foreignLinesAreNotRecords_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("other json") << QByteArray(R"({"event":"result","exit_code":0})");
        // Apart from its format number this line has what a record needs, so only the number can
        // be the reason it is refused. The rows without a time and with an unknown outcome are
        // built the same way, with one thing wrong in each.
        QTest::newRow("other format")
            << QByteArray(R"({"record":2,"time":"2026-03-01T08:00:00Z","command":"update",)"
                          R"("outcome":"done"})");
        QTest::newRow("no time") << QByteArray(
            R"({"record":1,"command":"update","outcome":"done"})");
        QTest::newRow("unknown outcome")
            << QByteArray(R"({"record":1,"time":"2026-03-01T08:00:00Z","command":"update",)"
                          R"("outcome":"fine"})");
        // The first 60 bytes stop inside the JSON object, as when a write broke off. The line must
        // be refused whole, not read as a record with some members left at their defaults.
        QTest::newRow("cut short") << RecordLine(FullRecord(1, Utc(2026, 3, 1))).left(60);
        QTest::newRow("not json") << QByteArray("Q8 update of 4711: done");
    }
    void foreignLinesAreNotRecords() {
        QFETCH(QByteArray, line);
        QVERIFY(!ParseRecordLine(line));
    }

    // Threads append through their own descriptors at once (as the parallel workers do): every
    // line is whole, none is lost.
    void concurrentAppendsStayWholeLines() {
        QTemporaryDir dir;
        // The q8 folder does not exist yet in the new temporary folder. The first appends must
        // create it, and with six threads starting at once they must also cope with another thread
        // creating it first.
        const RecordsFile file(dir.filePath(QStringLiteral("q8/records.jsonl")));
        constexpr int kThreads = 6;
        constexpr int kEach = 40;
        std::vector<std::thread> writers;
        // The writers only count their failures. A QVERIFY inside a thread would end just that
        // thread's function, so the check is made on the test's own thread after all have been
        // joined.
        std::atomic<int> failures{0};
        for (int t = 0; t < kThreads; ++t) {
            // The thread number is copied, because the loop variable changes while the threads
            // run. The rest is taken by reference, which holds because all threads are joined
            // before those variables go out of scope.
            writers.emplace_back([&, t] {
                for (int i = 0; i < kEach; ++i) {
                    // The serial tells which thread wrote the record and when: thread 2 writes
                    // 2000 to 2039. With 40 records for each thread the ranges cannot overlap as
                    // long as kEach stays at 1000 or below.
                    if (!file.Append(FullRecord(t * 1000 + i, Utc(2026, 3, 1))).isEmpty()) {
                        ++failures;
                    }
                }
            });
        }
        for (std::thread& writer : writers) writer.join();
        QCOMPARE(failures.load(), 0);
        QStringList warnings;
        // Two lines written into each other would not parse and would arrive here as a warning, so
        // an empty list means that every line was whole.
        const auto records = file.ReadAll([&](const QString& w) { warnings << w; });
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        QCOMPARE(static_cast<int>(records.size()), kThreads * kEach);
        // The count alone would still be right if one record were lost and another written twice.
        // 240 different serials rule that out.
        std::set<std::int64_t> serials;
        for (const UpdateRecord& r : records) serials.insert(*r.serial);
        QCOMPARE(static_cast<int>(serials.size()), kThreads * kEach);
        // The file that Append creates must not be readable by other users of the machine. The
        // records name users, hosts and file paths.
        QCOMPARE(QFileInfo(file.Path()).permissions() & QFileDevice::ReadOther,
                 QFileDevice::Permissions{});
    }

    // Past its limit the file moves to records.1.jsonl and that to records.2.jsonl; the oldest
    // goes. Reading takes the kept ones, oldest first.
    void rotationKeepsTwoOldFilesAndReadsThemInOrder() {
        QTemporaryDir dir;
        // Serials 1000 to 1010 all have four digits and the time stays the same, so all lines are
        // equally long. Three lines fit the limit below with 10 bytes to spare and a fourth does
        // not, which makes the rotation points exact.
        const qsizetype lineSize = RecordLine(FullRecord(1000, Utc(2026, 3, 1))).size();
        // Three records a file.
        const RecordsFile file(dir.filePath(QStringLiteral("records.jsonl")), 3 * lineSize + 10);
        for (int i = 0; i < 11; ++i)
            QVERIFY(file.Append(FullRecord(1000 + i, Utc(2026, 3, 1))).isEmpty());
        QVERIFY(QFile::exists(file.OldFile(1)));
        QVERIFY(QFile::exists(file.OldFile(2)));
        QVERIFY(!QFile::exists(file.OldFile(3)));
        QCOMPARE(QFileInfo(file.OldFile(2)).fileName(), QStringLiteral("records.2.jsonl"));
        const auto records = file.ReadAll({});
        // 11 records: 3 + 3 + 3 + 2; the first three were dropped with the third rotation.
        QCOMPARE(records.size(), std::size_t{8});
        for (std::size_t i = 0; i < records.size(); ++i) {
            // The oldest file holds 1003 to 1005, the next 1006 to 1008 and the current one 1009
            // and 1010. Reading them in any other order would break this unbroken run of serials.
            QCOMPARE(*records[i].serial, static_cast<std::int64_t>(1003 + i));
        }
    }

    // A corrupt line among records is skipped with a warning naming its place; --serial and
    // --since choose; a --since that is no date is a usage error.
    void recordsCommandFiltersAndSkipsCorruptLines() {
        Q8ctlHome home;
        q8test::SimLine line(QuickCalibratedDevice());
        const RecordsFile file(RecordsPathOf(home));
        QVERIFY(file.Append(FullRecord(4711, Utc(2026, 2, 27, 23))).isEmpty());
        QVERIFY(file.Append(FullRecord(4712, Utc(2026, 3, 1, 8))).isEmpty());
        {
            // Written past RecordsFile, since Append would not produce such lines. The block
            // closes the file, and so flushes it, before the next record is appended; otherwise
            // the damaged lines could land after it.
            QFile raw(file.Path());
            QVERIFY(raw.open(QIODevice::Append));
            raw.write("{\"record\":1,\"time\":\"garbage\n\x01\x02 not json\n");
        }
        // A good record after the damaged ones shows that reading goes on past them and does not
        // stop at the first.
        QVERIFY(file.Append(FullRecord(4711, Utc(2026, 3, 2, 9))).isEmpty());

        const Q8ctlRun all = home.Run(line, {"records", "--json"});
        QCOMPARE(all.exitCode, 0);
        QCOMPARE(RecordLines(all.out).size(), std::size_t{3});
        // The warnings go to the error output with file and line number, so the standard output
        // stays pure JSON for a program that reads it. The exit code stays 0.
        QVERIFY2(all.err.contains(file.Path() + QStringLiteral(":3: not an update record")),
                 qPrintable(all.err));
        QVERIFY(all.err.contains(file.Path() + QStringLiteral(":4: not an update record")));
        const QJsonObject result = JsonLines(all.out).back();
        QCOMPARE(result.value("event").toString(), QStringLiteral("result"));
        // The count is of the records given out. The two damaged lines are not part of it.
        QCOMPARE(result.value("records").toInt(), 3);

        struct Case {
            QStringList filters;
            std::vector<QString> times;
        };
        // A time given as --since is compared to the second: 08:00:01 leaves out the record of
        // 08:00:00. Filters given together must all hold, so serial 4711 since 2026-02-28 loses
        // its record of 27 February and keeps the one of 2 March.
        const std::vector<Case> cases{
            {{"--serial", "4711"}, {"2026-02-27T23:00:00Z", "2026-03-02T09:00:00Z"}},
            {{"--since", "2026-03-01"}, {"2026-03-01T08:00:00Z", "2026-03-02T09:00:00Z"}},
            {{"--since", "2026-03-01T08:00:01Z"}, {"2026-03-02T09:00:00Z"}},
            // An offset of its own: 09:30+02:00 is 07:30 UTC.
            {{"--since", "2026-03-01T09:30:00+02:00"},
             {"2026-03-01T08:00:00Z", "2026-03-02T09:00:00Z"}},
            {{"--serial", "4711", "--since", "2026-02-28"}, {"2026-03-02T09:00:00Z"}},
            {{"--serial", "99"}, {}},
        };
        for (const Case& c : cases) {
            const auto records = Records(home, line, c.filters);
            QStringList times;
            for (const QJsonObject& r : records) times << r.value("time").toString();
            // Comparing the lists of times checks the order as well as the choice: oldest first,
            // as in the file.
            QCOMPARE(times, QStringList(c.times.begin(), c.times.end()));
        }

        const Q8ctlRun table = home.Run(line, {"records", "--serial", "4712"});
        QCOMPARE(table.exitCode, 0);
        const QStringList rows = table.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 2);
        QVERIFY(rows[0].startsWith(QStringLiteral("Time (UTC)")));
        QVERIFY2(rows[1].contains(QStringLiteral("2026-03-01 08:00:00")), qPrintable(rows[1]));
        QVERIFY(
            rows[1].contains(QStringLiteral("failed at download (transfer image, status 133)")));

        // One value that is no date, one with month 13 and one with hour 25. The last two have the
        // right shape, so checking the form alone would let them through.
        for (const char* bad : {"yesterday", "2026-13-01", "2026-03-01T25:00"}) {
            const Q8ctlRun refused = home.Run(line, {"records", "--since", bad});
            QCOMPARE(refused.exitCode, 2);
            QVERIFY(refused.err.contains(QStringLiteral("--since")));
            // The value is refused before anything is printed, so a script does not mistake part
            // of a list for an answer.
            QVERIFY(refused.out.isEmpty());
        }
    }

    // A whole update of a calibrated device leaves one record whose values are the device's
    // and the image's.
    void updateLeavesOneRecordOfTheDeviceAndImage() {
        Q8ctlHome home;
        q8sim::DeviceConfig device = QuickCalibratedDevice();
        // Different from the usual 4711, so the serial in the record must have been read from this
        // device.
        device.serialNumber = 5123;
        q8test::SimLine line(device);
        // The recorded time has whole seconds. An update ended at 10:00:00.7 is recorded as
        // 10:00:00, which would seem to lie before a start at 10:00:00.3, hence the second of
        // allowance.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        const Q8ctlRun run = home.Run(line, QStringList{"-q", "update"} + kQuickLink);
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));

        const auto records = Records(home, line);
        QCOMPARE(records.size(), std::size_t{1});
        const QJsonObject r = records.front();
        QCOMPARE(r.value("command").toString(), QStringLiteral("update"));
        QCOMPARE(r.value("outcome").toString(), QStringLiteral("done"));
        QCOMPARE(r.value("serial").toInteger(), 5123);
        QCOMPARE(r.value("device_type").toInt(), static_cast<int>(device.deviceType));
        QCOMPARE(r.value("version_before").toString(), QStringLiteral("1.10"));
        QCOMPARE(r.value("version_after").toString(), BuiltInVersion());
        QCOMPARE(QString::fromStdString(line->device(0).version).trimmed(), BuiltInVersion());
        const QJsonObject image = r.value("image").toObject();
        // The built-in image has no file path and is recorded under this name. The text table
        // shows it as "built-in".
        QCOMPARE(image.value("name").toString(), QStringLiteral("DEFAULT"));
        QCOMPARE(image.value("version").toString(), BuiltInVersion());
        QCOMPARE(image.value("sha256").toString(), BuiltInSha256());
        QVERIFY(r.value("calibration_verified").toBool());
        QCOMPARE(r.value("exit_code").toInt(), 0);
        QCOMPARE(r.value("port").toString(), QStringLiteral("1"));
        // The recorded name is the resolved path of the port, so a port reached through a symbolic
        // link is compared by what the link leads to.
        QCOMPARE(r.value("port_name").toString(),
                 QFileInfo(QString::fromStdString(line.portPath().string())).canonicalFilePath());
        // The user is the one the process runs as, looked up in the system's user database, so the
        // expected name does not depend on environment variables.
        QCOMPARE(r.value("user").toString(),
                 QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name));
        QCOMPARE(r.value("host").toString(), QSysInfo::machineHostName());
        QVERIFY(!r.value("toolkit_version").toString().isEmpty());
        const QDateTime time = QDateTime::fromString(r.value("time").toString(), Qt::ISODate);
        // Qt reads an ISO time without a zone as local time, so the comparison below could pass by
        // chance on a machine set to UTC. The ending is therefore checked by itself.
        QVERIFY(r.value("time").toString().endsWith(QLatin1Char('Z')));
        QVERIFY(time >= before && time <= QDateTime::currentDateTimeUtc());
        QVERIFY(r.value("seconds").toDouble() > 0.0);
        const QString journal = r.value("journal").toString();
        QVERIFY(journal.startsWith(home.JournalFolder()));
        // The journal is kept after a finished update, so the path in the record still leads to
        // it.
        QVERIFY(QFile::exists(journal));
        // A record of a success has no such key at all, rather than an empty text.
        QVERIFY(!r.contains("failed_step"));
    }

    // A fault at the erase or in the middle of the transfer: a "failed" record naming the step,
    // the device command and its status.
    void failedUpdateRecordsItsStep_data() {
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("deviceCommand");
        QTest::newRow("erase refused") << static_cast<int>(kEraseCommand) << "erase"
                                       << "erase flash";
        QTest::newRow("image packet refused") << static_cast<int>(kImagePacketCommand) << "download"
                                              << "transfer image";
    }
    void failedUpdateRecordsItsStep() {
        QFETCH(int, command);
        QFETCH(QString, step);
        QFETCH(QString, deviceCommand);
        Q8ctlHome home;
        q8test::SimLine line(QuickCalibratedDevice());
        // Refused with status 5; the image packets from the 1000th on, the line held there
        // until the fault is in place.
        const q8sim::Fault refused{q8sim::FaultKind::StatusByte, command, 5};
        const bool midTransfer = command == kImagePacketCommand;
        if (midTransfer) {
            // The fault matches every image packet, so setting it now would refuse the first one.
            // The line stops after 1000 packets instead, and the fault is set while it stands
            // still.
            line->holdAfter(kImagePacketCommand, 1000);
        } else {
            line->injectFault(0, refused);
        }
        // Started without waiting for its end, since the test has to step in while the transfer
        // runs. Finish collects the exit code and the output.
        QProcess process;
        home.Start(process, line, QStringList{"-q", "update", "--restart-wait", "2"} + kQuickLink);
        if (midTransfer) {
            QVERIFY(line->waitUntilHeld(std::chrono::seconds(60)));
            // The order counts: the fault must be in place before the line is released, or further
            // packets would pass and the point of failure would depend on timing.
            line->injectFault(0, refused);
            line->release(false);
        }
        const Q8ctlRun run = Q8ctlHome::Finish(process);
        QVERIFY2(run.exitCode != 0, qPrintable(run.out + run.err));
        line->clearFaults();

        const auto records = Records(home, line);
        QCOMPARE(records.size(), std::size_t{1});
        const QJsonObject r = records.front();
        QCOMPARE(r.value("outcome").toString(), QStringLiteral("failed"));
        QCOMPARE(r.value("failed_step").toString(), step);
        QCOMPARE(r.value("failed_command").toString(), deviceCommand);
        QCOMPARE(r.value("status").toInt(), 5);
        // Compared with the code the process really returned, not with a fixed number, so the
        // record and the shell cannot tell different stories.
        QCOMPARE(r.value("exit_code").toInt(), run.exitCode);
        QCOMPARE(r.value("serial").toInteger(), 4711);
        QCOMPARE(r.value("version_before").toString(), QStringLiteral("1.10"));
        QVERIFY(!r.value("calibration_verified").toBool());
        QCOMPARE(r.value("image").toObject().value("sha256").toString(), BuiltInSha256());
        // The journal that holds the device's record for the way back.
        QVERIFY(QFile::exists(r.value("journal").toString()));
    }

    // Two workers append at once: two whole lines, one for each device.
    void parallelWorkersLeaveOneRecordEach() {
        Q8ctlHome home;
        // Both lines stand in one port folder, so a single q8ctl run finds them as ports 1 and 2.
        // It is declared before them because they must not outlive it.
        q8sim::PortDir dir;
        q8sim::DeviceConfig first = QuickCalibratedDevice();
        first.serialNumber = 6001;
        q8sim::DeviceConfig second = QuickCalibratedDevice();
        second.serialNumber = 6002;
        q8test::SimLine a(dir, {first}, 1);
        q8test::SimLine b(dir, {second}, 2);
        const Q8ctlRun run =
            home.Run(a, {"-q", "update", "--port", "1", "--port", "2", "--protocol", "standard",
                         "--baud", "115200", "--parity", "none", "--address", "17"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));

        // Read as raw bytes and not through q8ctl records, which would skip a broken line with a
        // warning and hide the place where two writes ran into each other.
        QFile raw(RecordsPathOf(home));
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = raw.readAll().split('\n');
        QCOMPARE(lines.size(), 3);  // two lines and the empty rest after the last line end
        QVERIFY(lines.back().isEmpty());
        // Either worker may finish first, so the records are matched by serial and not by their
        // place in the file. Two records of the same device would fall together into one entry and
        // fail the comparison.
        std::map<std::int64_t, QString> ports;
        for (qsizetype i = 0; i < 2; ++i) {
            const std::optional<UpdateRecord> r = ParseRecordLine(lines[i]);
            QVERIFY2(r, lines[i].constData());
            QCOMPARE(r->outcome, RecordOutcome::Done);
            QCOMPARE(r->versionAfter, BuiltInVersion());
            ports[*r->serial] = r->port;
        }
        QCOMPARE(ports, (std::map<std::int64_t, QString>{{6001, "1"}, {6002, "2"}}));
    }

    // A set that moved the device is recorded with what changed; one that moved nothing is not.
    void setRecordsWhatChanged() {
        Q8ctlHome home;
        q8test::SimLine line(QuickCalibratedDevice());
        const Q8ctlRun moved =
            home.Run(line, QStringList{"-q", "set", "baud", "9600"} + kQuickLink);
        QVERIFY2(moved.exitCode == 0, qPrintable(moved.err));
        QCOMPARE(line->device(0).baudCode, 4);
        // The device now answers at 9600 only, so the second run must be given that link or it
        // would not reach the device.
        QStringList at9600 = kQuickLink;
        at9600[at9600.indexOf("115200")] = "9600";
        // Setting the rate the device already has succeeds with exit code 0 but must add no
        // record. The single record expected below is the one of the first run.
        const Q8ctlRun same = home.Run(line, QStringList{"-q", "set", "baud", "9600"} + at9600);
        QVERIFY2(same.exitCode == 0, qPrintable(same.err));

        const auto records = Records(home, line);
        QCOMPARE(records.size(), std::size_t{1});
        const QJsonObject r = records.front();
        QCOMPARE(r.value("command").toString(), QStringLiteral("set"));
        QCOMPARE(r.value("outcome").toString(), QStringLiteral("done"));
        QCOMPARE(r.value("serial").toInteger(), 4711);
        const QJsonObject change = r.value("change").toObject();
        QCOMPARE(change.value("setting").toString(), QStringLiteral("baud"));
        QCOMPARE(change.value("value").toString(), QStringLiteral("9600"));
        QVERIFY2(change.value("before").toString().contains(QStringLiteral("115200")),
                 qPrintable(change.value("before").toString()));
        QVERIFY2(change.value("after").toString().contains(QStringLiteral("9600")),
                 qPrintable(change.value("after").toString()));
        QVERIFY(!change.value("after").toString().contains(QStringLiteral("115200")));
    }

    // A refused change is recorded as failed, with the command the device refused and its
    // status; the device stayed where it was.
    void failedSetRecordsTheRefusedCommand() {
        Q8ctlHome home;
        q8test::SimLine line(QuickCalibratedDevice());
        // Only the parity command is refused, with status 5. The process can still connect and
        // read the identity, which is why the record knows the serial.
        line->injectFault(0, {q8sim::FaultKind::StatusByte, kSetParityCommand, 5});
        const Q8ctlRun run = home.Run(line, QStringList{"-q", "set", "parity", "odd"} + kQuickLink);
        QVERIFY2(run.exitCode != 0, qPrintable(run.out + run.err));
        line->clearFaults();
        QCOMPARE(line->device(0).parity, 0);

        const auto records = Records(home, line);
        QCOMPARE(records.size(), std::size_t{1});
        const QJsonObject r = records.front();
        QCOMPARE(r.value("outcome").toString(), QStringLiteral("failed"));
        QCOMPARE(r.value("failed_step").toString(), QStringLiteral("set parity"));
        QCOMPARE(r.value("failed_command").toString(), QStringLiteral("change parity"));
        QCOMPARE(r.value("status").toInt(), 5);
        QCOMPARE(r.value("exit_code").toInt(), run.exitCode);
        const QJsonObject change = r.value("change").toObject();
        // The device never moved, so its link read now is also its link before the command, and
        // both texts in the record must equal it.
        QCOMPARE(change.value("before").toString(), SimLinkText(1, line->device(0)));
        QCOMPARE(change.value("after").toString(), change.value("before").toString());
    }

    // The text table names the image's signer in the image column: the key id, or unsigned.
    void recordsTableShowsTheSigner() {
        Q8ctlHome home;
        q8test::SimLine line(QuickCalibratedDevice());
        const RecordsFile file(RecordsPathOf(home));
        UpdateRecord signedImage = FullRecord(4711, Utc(2026, 3, 1, 8));
        // FullRecord sets both an image and a change, which share one column of the table. Without
        // the change, the image is what the column has to show.
        signedImage.change.reset();
        UpdateRecord unsignedImage = FullRecord(4712, Utc(2026, 3, 2, 8));
        unsignedImage.change.reset();
        unsignedImage.image->name = QStringLiteral("DEFAULT");
        unsignedImage.image->signer = QStringLiteral("unsigned");
        UpdateRecord unknownSigner = FullRecord(4713, Utc(2026, 3, 3, 8));
        unknownSigner.change.reset();
        unknownSigner.image->signer.clear();  // written before images were signed
        for (const UpdateRecord& r : {signedImage, unsignedImage, unknownSigner}) {
            QVERIFY(file.Append(r).isEmpty());
        }

        const Q8ctlRun table = home.Run(line, {"records"});
        QCOMPARE(table.exitCode, 0);
        const QStringList rows = table.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 4);
        // The position is taken from the heading, so the widths of the columns before it may vary.
        // The rows are compared from there to their end, which means nothing may follow this
        // column.
        const qsizetype column = rows[0].indexOf(QStringLiteral("Image or change"));
        QVERIFY(column > 0);
        const QString digest(12, QLatin1Char('a'));
        QCOMPARE(
            rows[1].mid(column),
            QStringLiteral("/images/q8.bin 1.12 sha256:%1 signed by 0123456789abcdef").arg(digest));
        QCOMPARE(rows[2].mid(column),
                 QStringLiteral("built-in 1.12 sha256:%1 unsigned").arg(digest));
        // With no signer in the record, the text ends after the digest. It must not say
        // "unsigned", since that would claim something the record does not know.
        QCOMPARE(rows[3].mid(column), QStringLiteral("/images/q8.bin 1.12 sha256:%1").arg(digest));
    }

    // Each Configure Device command of the window that moved the device leaves one set record:
    // the device's identity, the setting and value chosen, and the link before and after it as
    // the device was at each.
    void windowLinkChangesLeaveSetRecords_data() {
        QTest::addColumn<QString>("deviceBefore");  // protocol, baud code, parity, address
        QTest::addColumn<int>("command");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("deviceAfter");
        // Parity moves with the protocol: Modbus brings the device from odd to even, and the way
        // back to Standard leaves it at none. The expected codes hold both, so a record of the
        // protocol alone would not match the link texts.
        QTest::newRow("protocol to Modbus")
            << "0 3 1 17" << static_cast<int>(WindowCommand::Modbus) << "protocol"
            << "modbus"
            << "1 3 2 17";
        QTest::newRow("protocol to Standard")
            << "1 3 2 17" << static_cast<int>(WindowCommand::Standard) << "protocol"
            << "standard"
            << "0 3 0 17";
        QTest::newRow("baud rate")
            << "1 3 2 17" << static_cast<int>(WindowCommand::BaudRate57600) << "baud"
            << "57600"
            << "1 1 2 17";
        // Starts from a Standard device at another rate and address, 38400 and 23, so the command
        // is not tried only on the Modbus link the other rows share.
        QTest::newRow("parity") << "0 2 1 23" << static_cast<int>(WindowCommand::ParityEven)
                                << "parity"
                                << "even"
                                << "0 2 2 23";
        QTest::newRow("address") << "1 3 2 17" << static_cast<int>(WindowCommand::Address42)
                                 << "address"
                                 << "42"
                                 << "1 3 2 42";
    }
    void windowLinkChangesLeaveSetRecords() {
        QFETCH(QString, deviceBefore);
        QFETCH(int, command);
        const q8sim::DeviceConfig device = DeviceAt(deviceBefore);
        QFETCH(QString, setting);
        QFETCH(QString, value);
        QFETCH(QString, deviceAfter);
        WindowAtDevice at(device);
        QVERIFY(at.w->IsConnected());
        // Must be taken before the command, since the text is made from where the device is now.
        const QString before = at.LinkText();
        const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-1);
        // Started just before the command and read right after it, so this time encloses the one
        // the record measures. The recorded seconds can therefore be checked against an upper
        // limit that holds on a slow machine too.
        QElapsedTimer took;
        took.start();

        at.Give(static_cast<WindowCommand>(command));

        const double seconds = static_cast<double>(took.elapsed()) / 1000.0;

        QCOMPARE(LinkCodes(at.line->device(0)), deviceAfter);
        const auto records = at.Records();
        QCOMPARE(records.size(), std::size_t{1});
        const UpdateRecord& r = records.front();
        QCOMPARE(r.command, RecordCommand::Set);
        QCOMPARE(r.outcome, RecordOutcome::Done);
        QCOMPARE(r.port, QStringLiteral("COM%1").arg(at.line.portNumber()));
        QCOMPARE(
            r.portName,
            QFileInfo(QString::fromStdString(at.line.portPath().string())).canonicalFilePath());
        QCOMPARE(r.serial, std::optional<std::int64_t>(device.serialNumber));
        QCOMPARE(r.deviceType, std::optional<int>(device.deviceType));
        QCOMPARE(r.versionBefore, QString::fromStdString(device.version).trimmed());
        // A change of the link does not touch the firmware, so both versions are the one read when
        // the window connected.
        QCOMPARE(r.versionAfter, r.versionBefore);
        QCOMPARE(r.user, QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name));
        QVERIFY(r.time >= start && r.time <= QDateTime::currentDateTimeUtc());
        QVERIFY2(r.seconds >= 0.0 && r.seconds <= seconds, qPrintable(QString::number(r.seconds)));
        QVERIFY(r.failedStep.isEmpty());
        // An exit code belongs to a process that ended. The window goes on running, so the member
        // stays empty instead of holding a 0.
        QVERIFY(!r.exitCode);
        QVERIFY(!r.image);
        QVERIFY(r.change);
        QCOMPARE(r.change->setting, setting);
        QCOMPARE(r.change->value, value);
        QCOMPARE(r.change->before, before);
        QCOMPARE(r.change->after, at.LinkText());
        QVERIFY(r.change->after != r.change->before);
    }

    // A change the device refused, wholly or halfway: a failed record naming the command and its
    // status, the link after it where the device was left.
    void windowChangeRefusedLeavesAFailedRecord_data() {
        QTest::addColumn<QString>("deviceBefore");
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("refused");  // the request refused
        // How many matching requests the fault refuses before it lets them pass. The address rows
        // refuse two, so a repeated write fails as well.
        QTest::addColumn<int>("times");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("deviceCommand");
        QTest::addColumn<bool>("moved");
        QTest::newRow("baud rate refused")
            << "1 3 2 17" << static_cast<int>(WindowCommand::BaudRate57600)
            << static_cast<int>(kSetBaudRateCommand) << 1 << "set baud"
            << "change baud rate" << false;
        // The framing is taken, its parity refused: the device is left Modbus at odd parity.
        QTest::newRow("Modbus parity refused")
            << "0 3 1 17" << static_cast<int>(WindowCommand::Modbus)
            << static_cast<int>(kSetParityCommand) << 1 << "set protocol"
            << "change parity" << true;
        QTest::newRow("address refused twice")
            << "0 2 1 17" << static_cast<int>(WindowCommand::Address42)
            << static_cast<int>(kSetAddressCommand) << 2 << "set address"
            << "write address" << false;
        QTest::newRow("address refused twice in Modbus")
            << "1 3 2 17" << static_cast<int>(WindowCommand::Address42)
            << static_cast<int>(kSetAddressCommand) << 2 << "set address"
            << "write address" << false;
    }
    void windowChangeRefusedLeavesAFailedRecord() {
        QFETCH(QString, deviceBefore);
        QFETCH(int, command);
        const q8sim::DeviceConfig device = DeviceAt(deviceBefore);
        QFETCH(int, refused);
        QFETCH(int, times);
        QFETCH(QString, step);
        QFETCH(QString, deviceCommand);
        QFETCH(bool, moved);
        WindowAtDevice at(device);
        QVERIFY(at.w->IsConnected());
        const QString before = at.LinkText();
        // Set only after the window has connected and the link text was taken, so the fault meets
        // the command under test and not the connection.
        at.line->injectFault(0, {q8sim::FaultKind::StatusByte, refused, 5, {}, times});

        at.Give(static_cast<WindowCommand>(command));

        const auto records = at.Records();
        QCOMPARE(records.size(), std::size_t{1});
        const UpdateRecord& r = records.front();
        QCOMPARE(r.command, RecordCommand::Set);
        QCOMPARE(r.outcome, RecordOutcome::Failed);
        QCOMPARE(r.failedStep, step);
        QCOMPARE(r.failedCommand, deviceCommand);
        QCOMPARE(r.status, 5);
        QCOMPARE(r.serial, std::optional<std::int64_t>(device.serialNumber));
        QCOMPARE(r.change->before, before);
        // Compared with the device as it stands now. After the refused Modbus parity it has gone
        // from the codes "0 3 1 17" to "1 3 1 17", and the record must name that halfway link,
        // neither the old one nor the one asked for.
        QCOMPARE(r.change->after, at.LinkText());
        QCOMPARE(r.change->after != before, moved);
    }

    // No record: a cancelled address prompt, a change sent to no device, and a change the
    // device took that left its link as it was.
    void windowChangesThatMovedNothingLeaveNoRecord() {
        WindowAtDevice at(DeviceAt(QStringLiteral("1 3 2 17")));
        QVERIFY(at.w->IsConnected());
        const QString before = at.LinkText();

        at.w->mnuSettingsSetAddress_Click();  // cancelled
        at.w->RefreshTimer_Timer();
        // The prompt did appear, so the record is missing because the operator cancelled and not
        // because the command was never carried out.
        QCOMPARE(at.f.view.inputRequests.size(), std::size_t{1});

        // Already Modbus at this rate: the commands are taken and nothing moves.
        const auto requests = at.line->takenRequests().size();
        at.Give(WindowCommand::Modbus);
        // More requests than before prove that the commands reached the device. The missing record
        // is then due to the unchanged link, not to a command that was skipped.
        QVERIFY(at.line->takenRequests().size() > requests);
        QCOMPARE(at.LinkText(), before);

        // Only the window's state changes here; the simulated device still stands at its old link.
        // The command then moves the window's own baud code to 1 and leaves the device alone,
        // which is no change to record.
        ConnectionOf(*at.w).SetConnected(false);
        at.Give(WindowCommand::BaudRate57600);
        QCOMPARE(BaudRateCodeOf(*at.w), 1);
        QCOMPARE(at.LinkText(), before);

        // Checked on the file itself, because reading a missing file and reading an empty one both
        // give no records.
        QVERIFY(!QFile::exists(at.f.RecordsFile()));
        QVERIFY(at.Records().empty());
    }

    // A record that cannot be appended is logged as the update records are; the change and
    // what it logs stay as they are.
    void windowRecordAppendFailureOnlyLogs() {
        WindowAtDevice at(DeviceAt(QStringLiteral("1 3 2 17")));
        QVERIFY(at.w->IsConnected());
        {
            // A file where the records folder should be.
            QFile blocker(QFileInfo(at.f.RecordsFile()).absolutePath());
            // Works only while that folder does not exist yet, so it must come before the first
            // change is recorded. With a plain file in its place the folder cannot be created and
            // the append fails.
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }

        at.Give(WindowCommand::BaudRate57600);

        QCOMPARE(at.line->device(0).baudCode, 1);
        QCOMPARE(BaudRateCodeOf(*at.w), 1);
        const QStringList lines = at.NewLogLines();
        // Exactly two lines: the usual one for the change, then the failed append. The order shows
        // that the change was reported before its record was tried.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QStringLiteral("Changed baud rate to 57600"));
        QVERIFY2(lines[1].startsWith(QStringLiteral("Update record not written: ")),
                 qPrintable(lines[1]));
        // The failure is left to the log. The operator gets no message box, since the device did
        // what was asked.
        QVERIFY(at.f.view.messages.empty());
    }

    // The window's update leaves its record too, once its second half ran.
    void windowUpdateLeavesARecord() {
        const q8sim::DeviceConfig device = CalibratedDevice(17, 1, 3, 2);
        q8test::SimLine line(device);
        LiveCoreFixture f;
        ScanChoice scan;
        scan.baudRates = Only({3, 4});
        scan.parities = Only({0, 2});
        UpdaterCore& w =
            f.CreateLive({static_cast<std::uint8_t>(line.portNumber()), 17, 3, 2, 1}, scan);
        RunFirstHalf(w);
        // The first half ends with the restore still pending. This check makes the next one
        // meaningful: the update is under way and has left no record yet.
        QVERIFY(StateOf(w).PendingRestoreAfterUpdate);
        QVERIFY(!QFile::exists(f.RecordsFile()));  // not before the update ended
        // The ticks carry out the second half. The flag drops when the restore is over, and the
        // record must be in the file by then.
        QVERIFY(TickUntil(w, [&] { return !StateOf(w).PendingRestoreAfterUpdate; }));

        // The core must write to the fixture's own file. Otherwise the records read below would
        // not be the ones it left.
        QCOMPARE(w.RecordsFile(), f.RecordsFile());
        const auto records = RecordsFile(f.RecordsFile()).ReadAll({});
        QCOMPARE(records.size(), std::size_t{1});
        const UpdateRecord& r = records.front();
        QCOMPARE(r.command, RecordCommand::Update);
        QCOMPARE(r.outcome, RecordOutcome::Done);
        QCOMPARE(r.serial, std::optional<std::int64_t>(4711));
        QCOMPARE(r.versionBefore, QStringLiteral("1.10"));
        QCOMPARE(r.versionAfter, BuiltInVersion());
        QVERIFY(r.calibrationVerified);
        QCOMPARE(r.image->sha256, BuiltInSha256());
        QCOMPARE(r.port, QStringLiteral("COM%1").arg(line.portNumber()));
        QVERIFY(!r.exitCode);
    }
};

}  // namespace

// The guiless main sets up a core application only, so the tests of the window's core run on a
// machine without a display.
QTEST_GUILESS_MAIN(UpdateRecordsTest)
#include "tst_update_records.moc"
