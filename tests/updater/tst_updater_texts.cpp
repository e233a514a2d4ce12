// The updater's fixed texts: code texts, the title, the About box, folder names of saved files,
// time stamps and the system encoding of saved text.
#include <QTest>
#include <climits>

#include "core/code_texts.h"
#include "core/date_time_text.h"
#include "core/folder_of_path.h"
#include "core/program_identity.h"
#include "core/system_text_encoding.h"
#include "window/about_box.h"

using namespace q8;

// Checks functions that turn codes, paths, identities and times into text, and the encoder that
// turns text into bytes. Each call depends on its arguments, the build or the system, so the slots
// share no state and need no set-up. The status texts and folder names are driven by tables of
// rows; the rest compare literal results directly. Much of the weight lies on input outside the
// known range, where some functions give an empty text, some a fixed word and some a fallback
// form.
class TestUpdaterTexts : public QObject {
    Q_OBJECT

  private slots:
    // Known codes lie in the groups 0 to 5, 7 to 9 and 128 to 137. The rows after them take the
    // gaps and both ends of the int range, where the code itself is shown in hex.
    void statusText_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "Success";
        QTest::newRow("1") << 1 << "Invalid command";
        QTest::newRow("2") << 2 << "Command Locked";
        QTest::newRow("3") << 3 << "Invalid Parameter";
        QTest::newRow("4") << 4 << "Checksum error sent to the Q8";
        QTest::newRow("5") << 5 << "Command Failed";
        QTest::newRow("7") << 7 << "Flash erase error from Q8";
        QTest::newRow("8") << 8 << "Flash program error from Q8";
        QTest::newRow("9") << 9 << "Address out of range";
        QTest::newRow("128") << 128 << "Invalid com port specified";
        QTest::newRow("129") << 129 << "Failed to com port";
        QTest::newRow("130") << 130 << "Generic com error";
        QTest::newRow("131") << 131 << "Com port not open";
        QTest::newRow("132") << 132 << "Failed to set com port timeout";
        QTest::newRow("133") << 133 << "Failed to purge the com port";
        QTest::newRow("134") << 134 << "Failed to clear com port error";
        QTest::newRow("135") << 135 << "Invalid axis specified";
        QTest::newRow("136") << 136 << "Failed to receive expected data";
        QTest::newRow("137") << 137 << "Checksum error sent from the Q8";
        // Codes without a text of their own.
        QTest::newRow("6") << 6 << "status returned = 0x6";
        // Hex digits are upper case and without leading zeros, so 10 gives 0xA and not 0x0A.
        QTest::newRow("10") << 10 << "status returned = 0xA";
        QTest::newRow("127") << 127 << "status returned = 0x7F";
        QTest::newRow("138") << 138 << "status returned = 0x8A";
        QTest::newRow("255") << 255 << "status returned = 0xFF";
        QTest::newRow("-1") << -1 << "status returned = 0xFFFFFFFF";
        // Negative codes appear as their 32-bit pattern: 2^32 - 200 is 4294967096, which is
        // FFFFFF38.
        QTest::newRow("-200") << -200 << "status returned = 0xFFFFFF38";
        QTest::newRow("INT_MIN") << INT_MIN << "status returned = 0x80000000";
        QTest::newRow("INT_MAX") << INT_MAX << "status returned = 0x7FFFFFFF";
    }
    void statusText() {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(StatusText(code), text);
    }

    void parityAndProtocolAndBaudRateWords() {
        const QStringList parity{"none", "odd", "even", "mark", "space"};
        const QStringList baud{"115200", "57600", "38400", "19200", "9600"};
        // The position in each list is the code, so reordering either list changes the meaning of
        // stored settings.
        for (int code = 0; code < 5; ++code) {
            QCOMPARE(ParityText(code), parity.at(code));
            QCOMPARE(BaudRateCaption(code), baud.at(code));
        }
        // Codes outside 0 to 4 give an empty text, so a lookup must check both ends before it
        // indexes.
        for (int code : {-1, 5, 255, INT_MIN}) {
            QCOMPARE(ParityText(code), QString());
            QCOMPARE(BaudRateCaption(code), QString());
        }
        QCOMPARE(ProtocolText(1), QStringLiteral("Modbus"));
        // There is no empty text for protocols: each of these codes reads as Standard, and only 1
        // gave Modbus. The braces make each value an int16_t, the type the loop variable has.
        for (std::int16_t code : {std::int16_t{0}, std::int16_t{2}, std::int16_t{-1},
                                  std::int16_t{256}, std::int16_t{INT16_MIN}}) {
            QCOMPARE(ProtocolText(code), QStringLiteral("Standard"));
        }
    }

    // The path is cut at its last slash or backslash, whichever comes later, and that separator is
    // dropped. Windows forms are handled as plain text, whatever system the test runs on.
    void folderOfPath_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::newRow("drive and folders") << R"(C:\logs\Activity.log)"
                                           << R"(C:\logs)";
        QTest::newRow("drive only") << R"(C:\Activity.log)"
                                    << "C:";
        // Without any separator the colon after the drive letter ends the folder part, and it is
        // kept.
        QTest::newRow("drive-relative") << "C:Activity.log"
                                        << "C:";
        QTest::newRow("network path") << R"(\\server\share\Activity.log)"
                                      << R"(\\server\share)";
        QTest::newRow("posix") << "/home/tech/logs/Activity.log"
                               << "/home/tech/logs";
        // The root keeps its slash; dropping it would leave an empty text, which stands for no
        // folder at all, as with a bare name.
        QTest::newRow("file in root") << "/Activity.log"
                                      << "/";
        // Once there is a slash, a colon is an ordinary character, so the cut comes before
        // run:1.log and not inside it.
        QTest::newRow("colon in a file name") << "/home/tech/run:1.log"
                                              << "/home/tech";
        QTest::newRow("colon in a folder name") << "/srv/a:b/Activity.log"
                                                << "/srv/a:b";
        QTest::newRow("mixed separators") << R"(/mnt/c\logs\x.log)"
                                          << R"(/mnt/c\logs)";
        QTest::newRow("relative") << "logs/Activity.log"
                                  << "logs";
        QTest::newRow("bare name") << "Activity.log" << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void folderOfPath() {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QCOMPARE(FolderOfPath(path), folder);
    }

    void windowTitle() {
        QCOMPARE(WindowTitle(ThisProgram()),
                 QStringLiteral("Q8 Firmware Updater Version 1.12 for Device Type = 4"));
        ProgramIdentity identity = ThisProgram();
        identity.major = 2;
        // The minor number is padded to two digits, so 5 becomes 05; the longer 123 further down
        // is not shortened.
        identity.minor = 5;
        QCOMPARE(WindowTitle(identity),
                 QStringLiteral("Q8 Firmware Updater Version 2.05 for Device Type = 4"));
        identity.minor = 123;
        QCOMPARE(WindowTitle(identity),
                 QStringLiteral("Q8 Firmware Updater Version 2.123 for Device Type = 4"));
    }

    void aboutBox() {
        const MakerDetails maker{"Norvane", "1 Street", "Town ST", "12345 Land", "www.example.com",
                                 "111",     "222",      "333",     "444"};
        const ProgramIdentity identity = ThisProgram();
        QCOMPARE(AboutCaption(identity), QStringLiteral("About Q8 Firmware Updater"));
        // Lines end in CR LF, with an empty line after the version and another before the website.
        QCOMPARE(AboutText(identity, maker),
                 QStringLiteral("Version 1.12\r\n\r\nNorvane\r\n1 Street\r\nTown ST\r\n"
                                "12345 Land\r\n\r\nWebsite: www.example.com\r\nLocal: 111\r\n"
                                "Sales: 222\r\nSupport: 333\r\nFax: 444\r\n"));
        ProgramIdentity revised = identity;
        // The revision shows up as a third part when set to 3; the unchanged identity above prints
        // only two parts.
        revised.revision = 3;
        QVERIFY(AboutText(revised, maker).startsWith(QStringLiteral("Version 1.12.3\r\n\r\n")));
        // The configured maker: the name is fixed, the rest comes from the build.
        QCOMPARE(ConfiguredMaker().name, QStringLiteral("Norvane"));
        // Only checks that something is there, as the value may differ from build to build.
        QVERIFY(!ConfiguredMaker().website.isEmpty());
    }

    void timeStampText() {
        // Month, day and hour have one digit in US style, and the afternoon hour tells the 12-hour
        // clock from the 24-hour one: 14 becomes 2 PM.
        const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9));
        // Short date, a blank, long time; no time zone.
        const QString us =
            GeneralDateTimeText(when, QLocale(QLocale::English, QLocale::UnitedStates));
        // Start and end are checked apart because the blank before PM can be an ordinary or a
        // narrow no-break space, depending on the locale data.
        QVERIFY2(us.startsWith(QStringLiteral("3/5/24 2:07:09")), qPrintable(us));
        QVERIFY2(us.endsWith(QStringLiteral("PM")), qPrintable(us));
        const QString c = GeneralDateTimeText(when, QLocale::c());
        QVERIFY2(c.endsWith(QStringLiteral("14:07:09")), qPrintable(c));
        QVERIFY2(c.contains(QStringLiteral("24")), qPrintable(c));
    }

    void encodingForTheSystem() {
        // One letter that Latin-1 has, the euro sign that it lacks, and control characters that
        // must pass unchanged.
        const QString text = QStringLiteral("Temp\u00E9rature 5\u20AC\tok\r\n");
        QCOMPARE(EncodeText(text, "UTF-8"), text.toUtf8());
        // A character the target lacks becomes one question mark, so the rest of the text
        // survives. The hex escape ends at the r, which is no hex digit.
        QCOMPARE(EncodeText(text, "ISO-8859-1"), QByteArray("Temp\xE9rature 5?\tok\r\n"));
        // This set does have the euro sign, at A4, so nothing is replaced.
        QCOMPARE(EncodeText(text, "ISO-8859-15"), QByteArray("Temp\xE9rature 5\xA4\tok\r\n"));
        // The name many systems report for plain ASCII; both special characters are replaced.
        QCOMPARE(EncodeText(text, "ANSI_X3.4-1968"), QByteArray("Temp?rature 5?\tok\r\n"));
        // An unknown name falls back to UTF-8, which loses no character.
        QCOMPARE(EncodeText(text, "NO-SUCH-CHARSET"), text.toUtf8());
        QCOMPARE(EncodeText(QString(), "ISO-8859-1"), QByteArray());
        QVERIFY(!SystemCodeset().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestUpdaterTexts)
#include "tst_updater_texts.moc"
