// The persisted settings: where the file lives, the defaults of a first start, the round trip
// through the file, and stored values that cannot be read.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "core/persisted_settings.h"
#include "core/settings_store.h"
#include "core_test_support.h"

using namespace q8;

namespace {

// Checks that updater settings survive being stored, both through the store alone and through a
// started core. Most tests put bytes on disk or fill a StoredSettings, pass them through
// SettingsStore, and compare the fields, the notes or the bytes written. LoadFrom is the shared
// reading path: one store is loaded and three readers fill a single result from it. Writing takes
// two steps, WriteSettings into the store and then Save to disk. Load and Save return an optional
// reason, so an empty result means success.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    // A file that cannot be opened gives an empty array, so a test that expects content fails at
    // its own comparison.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// QVERIFY returns from the enclosing function, which is why this helper is void. After a failed
// open the test counts as failed, but the caller still runs on. The file is closed when the helper
// returns, so a store can read it straight away.
void WriteAll(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

struct Loaded {
    StoredSettings state;
    SettingsNotes notes;
};

// The program folder is the log path used when the file has no LOGPATH, which is how a first start
// ends with /opt/q8.
Loaded LoadFrom(const QString& path, const QString& programFolder = QStringLiteral("/opt/q8")) {
    SettingsStore store(path);
    Loaded loaded;
    const auto failure = store.Load();
    // A failed load is only printed: the readers still run on whatever the store holds, so a test
    // sees the failure through the values it compares.
    if (failure) qWarning("load failed: %s", qPrintable(*failure));
    // The link and scan readers add to the same notes list, so its size is the total for both.
    // ReadLogPath takes no notes and cannot report anything.
    ReadLinkSettings(store, loaded.state, loaded.notes);
    ReadLogPath(store, programFolder, loaded.state);
    ReadScanOptions(store, loaded.state, loaded.notes);
    return loaded;
}

// The file written for the state of a first start with LOGPATH /opt/q8.
const QByteArray kDefaultFile =
    "[Q8-FirmwareUpdater]\n"
    "COMMPORT=1\n"
    "BaudRateCode=0\n"
    "Address=127\n"
    "Protocol=0\n"
    "Parity=0\n"
    "LOGPATH=/opt/q8\n"
    "AUTOSCAN=True\n"
    "Scan_Address_All=False\n"
    "Scan_Standard=True\n"
    "Scan_Modbus=True\n"
    "SCAN_BAUD_RATE_0=True\n"
    "SCAN_BAUD_RATE_1=True\n"
    "SCAN_BAUD_RATE_2=True\n"
    "SCAN_BAUD_RATE_3=True\n"
    "SCAN_BAUD_RATE_4=True\n"
    "PARITY_0=True\n"
    "PARITY_1=False\n"
    "PARITY_2=True\n"
    "PARITY_3=False\n"
    "PARITY_4=False\n";

}  // namespace

// QTest runs each private slot as a test, and a slot whose name ends in _data supplies the rows
// for its namesake. The class has no fields, so the tests share nothing but the process, including
// its environment.
class TestUpdaterSettings : public QObject {
    Q_OBJECT

  private slots:
    // Start-up reports every stored value it cannot read, in lines that carry the serial
    // number column of a program that has not identified a device ("-").
    void startUpReportsUnreadableValues() {
        test::CoreFixture f;
        f.WriteSettings("[Q8-FirmwareUpdater]\nCOMMPORT=abc\nBaudRateCode=9\nPARITY_1=perhaps\n");
        UpdaterCore& core = f.Create();
        core.LoadSettings();
        QCOMPARE(core.comport(), 1);
        QCOMPARE(q8::test::BaudRateCodeOf(core), 0);
        QVERIFY(!core.ScanParity(1));
        // Exactly three lines: the keys missing from this file take their defaults silently. The
        // order follows the reading, link settings first and scan options after them.
        QCOMPARE(core.Log().LineCount(), 3);
        const QStringList expected{
            "Setting COMMPORT = \"abc\" cannot be read; the default 1 is used.",
            "Setting BaudRateCode = \"9\" cannot be read; the default 0 is used.",
            "Setting PARITY_1 = \"perhaps\" cannot be read; the default 0 is used."};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(core.Log().LineAt(i).description, expected.at(i));
            QCOMPARE(core.Log().LineAt(i).serialNo, QStringLiteral("-"));
        }
        // Start-up shows the framing and baud-rate marks of the stored settings.
        QVERIFY(core.State().StandardModeChecked && !core.State().ModbusModeChecked);
        QCOMPARE(f.view.marks.at(MenuMark::CommunicationsModeStandard), true);
        QCOMPARE(f.view.marks.at(BaudRateMark(0)), true);
        QCOMPARE(f.view.marks.at(BaudRateMark(1)), false);
        // Loading settings connects to no device, so the update command must still be disabled.
        QVERIFY(!core.CommandEnabled(Command::UpdateFirmware));
    }

    void fileLivesInTheUsersConfigFolder() {
        // The environment belongs to the whole process, so both variables are saved here and put
        // back at the end for the tests that follow.
        const QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME");
        const QByteArray savedHome = qgetenv("HOME");
        qputenv("XDG_CONFIG_HOME", "/tmp/q8-config");
        QCOMPARE(SettingsFilePath("Q8FirmwareUpdater"),
                 QStringLiteral("/tmp/q8-config/Q8FirmwareUpdater.ini"));
        qputenv("HOME", "/home/tech");
        // Without XDG_CONFIG_HOME the path falls back to .config under HOME.
        qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(SettingsFilePath("Q8FirmwareUpdater"),
                 QStringLiteral("/home/tech/.config/Q8FirmwareUpdater.ini"));
        // The XDG rules accept only absolute paths, so a relative one counts as unset and HOME
        // decides again. The other program name shows that the file name comes from the argument.
        qputenv("XDG_CONFIG_HOME", "relative/ignored");
        QCOMPARE(SettingsFilePath("Renamed"), QStringLiteral("/home/tech/.config/Renamed.ini"));
        qputenv("XDG_CONFIG_HOME", savedXdg);
        qputenv("HOME", savedHome);
    }

    void firstStartUsesTheDefaults() {
        QTemporaryDir dir;
        const Loaded loaded = LoadFrom(dir.filePath("absent.ini"));
        const StoredSettings& s = loaded.state;
        // A missing file is not an unreadable value: it leaves no notes.
        QVERIFY(loaded.notes.isEmpty());
        QCOMPARE(s.comport, 1);
        QCOMPARE(s.Address, 127);
        QCOMPARE(s.BaudRateCode, 0);
        QCOMPARE(s.ActiveProtocol, 0);
        QCOMPARE(s.Parity, 0);
        QCOMPARE(s.LogPath, QStringLiteral("/opt/q8"));
        QVERIFY(s.AutoScan);
        QVERIFY(!s.ScanAllAddress);
        // Slot 0 is stored as Scan_Standard and slot 1 as Scan_Modbus. The other three have no key
        // in the file.
        QCOMPARE(s.ScanProtocol, (std::array<bool, 5>{true, true, false, false, false}));
        QCOMPARE(s.ScanBaudRate, (std::array<bool, 5>{true, true, true, true, true}));
        QCOMPARE(s.ScanParity, (std::array<bool, 5>{true, false, true, false, false}));

        // Written back, a first start gives every key in the shut-down order.
        SettingsStore store(dir.filePath("first.ini"));
        WriteSettings(s, store);
        QVERIFY(!store.Save());
        // Comparing whole contents pins the key order, the spelling of the keys, True and False
        // with a capital, and plain line feeds.
        QCOMPARE(ReadAll(dir.filePath("first.ini")), kDefaultFile);
    }

    void roundTrip() {
        QTemporaryDir dir;
        const QString path = dir.filePath("sub/folder/Q8FirmwareUpdater.ini");
        // The single values all differ from their defaults and the parity options are the exact
        // inverse of theirs, so a key lost on the way would come back as a default and fail. The
        // last three protocol slots stay false because no key carries them.
        StoredSettings s;
        s.comport = 0;
        s.Address = 17;
        s.BaudRateCode = 3;
        s.ActiveProtocol = 1;
        s.Parity = 2;
        // Blanks, a comma, a semicolon and a second equals sign must all survive: the line may be
        // split only at its first equals sign, and the semicolon must not start a comment.
        s.LogPath = QStringLiteral("/home/tech/my logs, 2024;=x");
        s.AutoScan = false;
        s.ScanAllAddress = true;
        s.ScanProtocol = {false, true, false, false, false};
        s.ScanBaudRate = {false, true, false, true, false};
        s.ScanParity = {false, true, false, true, true};
        SettingsStore store(path);
        WriteSettings(s, store);
        QVERIFY(!store.Save());  // creates the missing folders

        // LoadFrom opens a store of its own, so these values come from the disk and not from the
        // memory of the store that wrote them.
        const Loaded loaded = LoadFrom(path);
        QVERIFY(loaded.notes.isEmpty());
        const StoredSettings& r = loaded.state;
        QCOMPARE(r.comport, s.comport);
        QCOMPARE(r.Address, s.Address);
        QCOMPARE(r.BaudRateCode, s.BaudRateCode);
        QCOMPARE(r.ActiveProtocol, s.ActiveProtocol);
        QCOMPARE(r.Parity, s.Parity);
        QCOMPARE(r.LogPath, s.LogPath);
        QCOMPARE(r.AutoScan, s.AutoScan);
        QCOMPARE(r.ScanAllAddress, true);
        QCOMPARE(r.ScanProtocol, s.ScanProtocol);
        QCOMPARE(r.ScanBaudRate, s.ScanBaudRate);
        QCOMPARE(r.ScanParity, s.ScanParity);
        QVERIFY(ReadAll(path).contains("LOGPATH=/home/tech/my logs, 2024;=x\n"));
        QVERIFY(ReadAll(path).contains("Scan_Address_All=True\n"));
    }

    // Each row is the only key in its file. Where noted is true, expected is the default of that
    // field; booleans are given as 0 or 1.
    void storedValues_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("noted");
        QTest::newRow("port") << QByteArray("COMMPORT=7") << "comport" << 7 << false;
        QTest::newRow("port blanks") << QByteArray("COMMPORT =  7 ") << "comport" << 7 << false;
        QTest::newRow("port 0") << QByteArray("COMMPORT=0") << "comport" << 0 << false;
        QTest::newRow("port 255") << QByteArray("COMMPORT=255") << "comport" << 255 << false;
        // The port must fit 0 to 255. Cut down to a byte, 256 would become 0, a valid port; it has
        // to be reported and replaced by 1 instead.
        QTest::newRow("port 256") << QByteArray("COMMPORT=256") << "comport" << 1 << true;
        QTest::newRow("port -1") << QByteArray("COMMPORT=-1") << "comport" << 1 << true;
        QTest::newRow("port text") << QByteArray("COMMPORT=COM3") << "comport" << 1 << true;
        QTest::newRow("port empty") << QByteArray("COMMPORT=") << "comport" << 1 << true;
        QTest::newRow("port fraction") << QByteArray("COMMPORT=2.5") << "comport" << 1 << true;
        QTest::newRow("key case") << QByteArray("commport=9") << "comport" << 9 << false;
        QTest::newRow("address 126") << QByteArray("Address=126") << "Address" << 126 << false;
        // 200 and 300 both end as 127, but only 300 is reported: a number above 127 that still
        // fits a byte is replaced silently.
        QTest::newRow("address 200") << QByteArray("Address=200") << "Address" << 127 << false;
        QTest::newRow("address 300") << QByteArray("Address=300") << "Address" << 127 << true;
        QTest::newRow("address text") << QByteArray("Address=x") << "Address" << 127 << true;
        QTest::newRow("baud 4") << QByteArray("BaudRateCode=4") << "BaudRateCode" << 4 << false;
        // Codes run from 0 to 4, so 5 is the first one refused.
        QTest::newRow("baud 5") << QByteArray("BaudRateCode=5") << "BaudRateCode" << 0 << true;
        QTest::newRow("baud -1") << QByteArray("BaudRateCode=-1") << "BaudRateCode" << 0 << true;
        QTest::newRow("protocol 1") << QByteArray("Protocol=1") << "ActiveProtocol" << 1 << false;
        QTest::newRow("protocol text")
            << QByteArray("Protocol=Modbus") << "ActiveProtocol" << 0 << true;
        // Too large for a 32-bit integer: it must be reported, not wrapped into some other number.
        QTest::newRow("protocol huge")
            << QByteArray("Protocol=99999999999") << "ActiveProtocol" << 0 << true;
        QTest::newRow("parity 2") << QByteArray("Parity=2") << "Parity" << 2 << false;
        QTest::newRow("parity text") << QByteArray("Parity=even") << "Parity" << 0 << true;
        // Booleans: True in any case or a number other than 0; False or 0.
        QTest::newRow("bool False") << QByteArray("AUTOSCAN=False") << "AutoScan" << 0 << false;
        QTest::newRow("bool false") << QByteArray("AUTOSCAN=false") << "AutoScan" << 0 << false;
        QTest::newRow("bool 0") << QByteArray("AUTOSCAN=0") << "AutoScan" << 0 << false;
        // Read as a number, so 0.0 is as false as 0.
        QTest::newRow("bool 0.0") << QByteArray("AUTOSCAN=0.0") << "AutoScan" << 0 << false;
        QTest::newRow("bool TRUE")
            << QByteArray("Scan_Address_All=TRUE") << "ScanAllAddress" << 1 << false;
        QTest::newRow("bool -1") << QByteArray("Scan_Address_All=-1") << "ScanAllAddress" << 1
                                 << false;
        QTest::newRow("bool 2") << QByteArray("Scan_Address_All=2") << "ScanAllAddress" << 1
                                << false;
        QTest::newRow("bool yes") << QByteArray("Scan_Address_All=yes") << "ScanAllAddress" << 0
                                  << true;
        // A floating-point parse can accept nan, and nan differs from 0, so the rule for numbers
        // alone would make it true. It has to be refused.
        QTest::newRow("bool nan") << QByteArray("Scan_Address_All=nan") << "ScanAllAddress" << 0
                                  << true;
        // A key with an empty value is reported, unlike a missing key, and the default True stays.
        QTest::newRow("bool empty") << QByteArray("AUTOSCAN=") << "AutoScan" << 1 << true;
        QTest::newRow("parity option")
            << QByteArray("PARITY_3=True") << "ScanParity3" << 1 << false;
        // The default belongs to the single option: PARITY_2 falls back to True, while an
        // unreadable PARITY_1 falls back to False.
        QTest::newRow("parity option bad")
            << QByteArray("PARITY_2=maybe") << "ScanParity2" << 1 << true;
        QTest::newRow("baud option")
            << QByteArray("SCAN_BAUD_RATE_4=False") << "ScanBaudRate4" << 0 << false;
        QTest::newRow("modbus option")
            << QByteArray("Scan_Modbus=0") << "ScanProtocol1" << 0 << false;
    }
    void storedValues() {
        QFETCH(QByteArray, line);
        QFETCH(QString, field);
        QFETCH(int, expected);
        QFETCH(bool, noted);
        QTemporaryDir dir;
        const QString path = dir.filePath("s.ini");
        // The carriage return must not become part of the value, or False would no longer match.
        WriteAll(path, "[Q8-FirmwareUpdater]\r\n" + line + "\r\n");
        const Loaded loaded = LoadFrom(path);
        const StoredSettings& s = loaded.state;
        // Booleans widen to 0 or 1 here so that one integer column serves all rows. A new row
        // needs its field name in this map, since at() throws for an unknown one.
        const std::map<QString, int> fields{
            {"comport", s.comport},
            {"Address", s.Address},
            {"BaudRateCode", s.BaudRateCode},
            {"ActiveProtocol", s.ActiveProtocol},
            {"Parity", s.Parity},
            {"AutoScan", s.AutoScan},
            {"ScanAllAddress", s.ScanAllAddress},
            {"ScanParity2", s.ScanParity[2]},
            {"ScanParity3", s.ScanParity[3]},
            {"ScanBaudRate4", s.ScanBaudRate[4]},
            {"ScanProtocol1", s.ScanProtocol[1]},
        };
        QCOMPARE(fields.at(field), expected);
        // One bad line gives exactly one note; the keys absent from the file add none.
        QCOMPARE(loaded.notes.size(), noted ? 1 : 0);
        if (noted) {
            QVERIFY2(loaded.notes.first().startsWith(QStringLiteral("Setting ")),
                     qPrintable(loaded.notes.first()));
            QVERIFY(loaded.notes.first().contains(QStringLiteral("cannot be read")));
        }
    }

    void garbageIsSurvivedAndKept() {
        QTemporaryDir dir;
        const QString path = dir.filePath("g.ini");
        // Built from hex because the zero byte would end an ordinary string literal.
        const QByteArray garbage =
            QByteArray::fromHex("fffe0001") + " no equals here\n[Other]\nCOMMPORT=9\n";
        // Our section is in lower case and Address has blanks around its equals sign; both must
        // still be recognised. The bytes after COMMPORT are no number and cause the single note.
        WriteAll(path, garbage +
                           "[q8-firmwareupdater]\n; a comment\nAddress = 12\nCOMMPORT=\x80\x81\n"
                           "\n[Tail]\nkeep=me\n");
        const Loaded loaded = LoadFrom(path);
        QCOMPARE(loaded.state.comport, 1);  // the other section's key is not ours
        QCOMPARE(loaded.state.Address, 12);
        QCOMPARE(loaded.notes.size(), 1);

        SettingsStore store(path);
        // The load has to come before the write: it gives the store the foreign lines that Save
        // must put back.
        QVERIFY(!store.Load());
        WriteSettings(loaded.state, store);
        QVERIFY(!store.Save());
        const QByteArray written = ReadAll(path);
        QVERIFY(written.startsWith(garbage));  // foreign lines stay byte for byte
        // Our own keys are rewritten where they stand, without the blanks, and the comment above
        // them stays.
        QVERIFY(written.contains("; a comment\nAddress=12\nCOMMPORT=1\n"));
        // Keys the file lacked must go in ahead of [Tail], not at the end, where they would belong
        // to the wrong section.
        QVERIFY(written.endsWith("\n[Tail]\nkeep=me\n"));
        QCOMPARE(written.count("COMMPORT="), 2);  // ours and the other section's
    }

    void valuesThatCannotBeStored() {
        QTemporaryDir dir;
        SettingsStore store(dir.filePath("v.ini"));
        QVERIFY(store.SetValue("Q8-FirmwareUpdater", "LOGPATH", "/old"));
        // Written out, this value would become two lines, and the second would read back as a port
        // setting. SetValue refuses it and keeps the old value.
        QVERIFY(!store.SetValue("Q8-FirmwareUpdater", "LOGPATH", "/new\nCOMMPORT=3"));
        QCOMPARE(store.Value("Q8-FirmwareUpdater", "LOGPATH"), std::optional<QString>("/old"));
    }

    void unwritableStoreReportsAndKeepsGoing() {
        QTemporaryDir dir;
        // A plain file where a folder is needed makes the save fail even for a user whom
        // permissions do not stop.
        WriteAll(dir.filePath("plainfile"), "x");
        SettingsStore store(dir.filePath("plainfile/Q8FirmwareUpdater.ini"));
        QVERIFY(!store.Load());  // absent: an empty store
        WriteSettings(StoredSettings{}, store);
        QVERIFY(store.Save().has_value());
    }

    void unreadableFileGivesTheReason() {
        QTemporaryDir dir;
        const QString unreadable = dir.filePath("locked.ini");
        WriteAll(unreadable, "[Q8-FirmwareUpdater]\nCOMMPORT=4\n");
        QFile::setPermissions(unreadable, QFileDevice::Permissions{});
        SettingsStore locked(unreadable);
        // Some users, root among them, can read a file without any permission bits, so the test
        // tries an open and skips if it succeeds.
        if (QFile(unreadable).open(QIODevice::ReadOnly)) QSKIP("running with permission to read");
        QVERIFY(locked.Load().has_value());
        // After a failed load the store holds no values, so the 4 in the file must not appear.
        QCOMPARE(locked.Value("Q8-FirmwareUpdater", "COMMPORT"), std::nullopt);
    }
};

// The guiless main creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestUpdaterSettings)
#include "tst_updater_settings.moc"
