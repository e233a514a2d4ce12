// The link settings: each framing, rate and parity by its one text form and its library code, both
// ways; what names none is refused; a saved record carries the codes.
#include <QJsonObject>
#include <QTest>
#include <limits>

#include "device/device_record.h"
#include "device/link_settings.h"

using namespace q8;

namespace {

// A record complete in every part, so that only its link decides whether it reads back.
DeviceRecord RecordWith(const LinkSettings& link) {
    DeviceRecord record;
    record.identity.deviceType = 4;
    record.identity.serialNumber = 4711;
    record.link = link;
    record.configuration = {2, {1.5, -2.25, 0.125}, 250, {1, 0, 1}};
    record.complete = true;
    return record;
}

}  // namespace

class TestLinkSettings : public QObject {
    Q_OBJECT

  private slots:
    // Every setting: its text and code as q8ctl, the journals and the libraries know them, and
    // each read back to the same setting.
    void textsAndCodes() {
        const QStringList framings{"standard", "modbus"};
        const QStringList rates{"115200", "57600", "38400", "19200", "9600"};
        const QStringList parities{"none", "odd", "even", "mark", "space"};
        const std::array<int, 5> bits{115200, 57600, 38400, 19200, 9600};
        for (std::size_t i = 0; i < kFramings.size(); ++i) {
            const Framing framing = kFramings[i];
            QCOMPARE(Code(framing), static_cast<std::int32_t>(i));
            QCOMPARE(Text(framing), framings.at(static_cast<qsizetype>(i)));
            QVERIFY(FramingOfText(Text(framing)) == framing);
            QVERIFY(FramingOfCode(Code(framing)) == framing);
        }
        for (std::size_t i = 0; i < kBaudRates.size(); ++i) {
            const BaudRate rate = kBaudRates[i];
            QCOMPARE(Code(rate), static_cast<std::int32_t>(i));
            QCOMPARE(Text(rate), rates.at(static_cast<qsizetype>(i)));
            QCOMPARE(BitsPerSecond(rate), bits.at(i));
            QVERIFY(BaudRateOfText(Text(rate)) == rate);
            QVERIFY(BaudRateOfCode(Code(rate)) == rate);
        }
        for (std::size_t i = 0; i < kParities.size(); ++i) {
            const Parity parity = kParities[i];
            QCOMPARE(Code(parity), static_cast<std::int32_t>(i));
            QCOMPARE(Text(parity), parities.at(static_cast<qsizetype>(i)));
            QVERIFY(ParityOfText(Text(parity)) == parity);
            QVERIFY(ParityOfCode(Code(parity)) == parity);
        }
        QCOMPARE(Text(kRestartLink), QStringLiteral("address 127, 9600, none, standard"));
        QCOMPARE(Text(LinkSettings{17, Framing::Modbus, BaudRate::B19200, Parity::Even}),
                 QStringLiteral("address 17, 19200, even, modbus"));
    }

    // What q8ctl's --protocol, --baud and --parity take besides the text forms: any case, blanks
    // at the ends, and the codes written as numbers.
    void textsAsGiven_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("framing");  // the code read, -1: refused
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("parity");
        QTest::newRow("upper case") << "MODBUS" << 1 << -1 << -1;
        QTest::newRow("mixed case, blanks") << " Even\t" << -1 << -1 << 2;
        QTest::newRow("code 0") << "0" << 0 << 0 << 0;
        QTest::newRow("code 1, blanks") << " 1 " << 1 << 1 << 1;
        QTest::newRow("code 4") << "4" << -1 << 4 << 4;
        QTest::newRow("rate as text") << "9600" << -1 << 4 << -1;
        // A rate's text is not its code, and no other number of bits names a rate.
        QTest::newRow("bits not a rate") << "4800" << -1 << -1 << -1;
        QTest::newRow("code 2") << "2" << -1 << 2 << 2;
        QTest::newRow("code 5") << "5" << -1 << -1 << -1;
        QTest::newRow("negative code") << "-1" << -1 << -1 << -1;
        QTest::newRow("empty") << "" << -1 << -1 << -1;
        QTest::newRow("blank") << "  " << -1 << -1 << -1;
        QTest::newRow("fraction") << "1.0" << -1 << -1 << -1;
        QTest::newRow("two words") << "odd parity" << -1 << -1 << -1;
        QTest::newRow("prefix of a word") << "mod" << -1 << -1 << -1;
    }

    void textsAsGiven() {
        QFETCH(QString, text);
        QFETCH(int, framing);
        QFETCH(int, rate);
        QFETCH(int, parity);
        const auto code = [](auto setting) { return setting ? Code(*setting) : -1; };
        QCOMPARE(code(FramingOfText(text)), framing);
        QCOMPARE(code(BaudRateOfText(text)), rate);
        QCOMPARE(code(ParityOfText(text)), parity);
    }

    void codesOutOfRange() {
        constexpr std::int32_t kLowest = std::numeric_limits<std::int32_t>::min();
        constexpr std::int32_t kHighest = std::numeric_limits<std::int32_t>::max();
        for (const std::int32_t code : {-1, 2, kLowest, kHighest}) {
            QVERIFY2(!FramingOfCode(code), qPrintable(QString::number(code)));
        }
        for (const std::int32_t code : {-1, 5, 9600, kLowest, kHighest}) {
            QVERIFY2(!BaudRateOfCode(code), qPrintable(QString::number(code)));
            QVERIFY2(!ParityOfCode(code), qPrintable(QString::number(code)));
        }
    }

    // The saved link holds the codes as numbers under its old member names, read back to the
    // same settings, for every setting.
    void savedLinkCarriesTheCodes() {
        for (const Framing framing : kFramings) {
            for (const BaudRate rate : kBaudRates) {
                for (const Parity parity : kParities) {
                    const DeviceRecord record = RecordWith({17, framing, rate, parity});
                    QJsonObject root;
                    WriteRecord(record, root);
                    const QJsonObject link = root.value(QStringLiteral("savedLink")).toObject();
                    QCOMPARE(link.value(QStringLiteral("protocol")).toInt(-1), Code(framing));
                    QCOMPARE(link.value(QStringLiteral("baudRateCode")).toInt(-1), Code(rate));
                    QCOMPARE(link.value(QStringLiteral("parity")).toInt(-1), Code(parity));
                    QString error;
                    const std::optional<DeviceRecord> read = ReadRecord(root, error);
                    QVERIFY2(read, qPrintable(error));
                    QCOMPARE(read->link, record.link);
                }
            }
        }
    }

    // A file written by hand: the codes as it gives them, a code one past the last refused with
    // the member named.
    void savedLinkFromAFile() {
        QJsonObject root;
        WriteRecord(RecordWith({17}), root);
        QJsonObject link{{"protocol", 1}, {"baudRateCode", 3}, {"parity", 4}};
        root.insert(QStringLiteral("savedLink"), link);
        QString error;
        std::optional<DeviceRecord> read = ReadRecord(root, error);
        QVERIFY2(read, qPrintable(error));
        QCOMPARE(read->link, (LinkSettings{17, Framing::Modbus, BaudRate::B19200, Parity::Space}));

        const struct {
            const char* member;
            int code;
            const char* problem;
        } refused[] = {
            {"protocol", 2, "savedLink.protocol is 2, not 0 to 1"},
            {"baudRateCode", 5, "savedLink.baudRateCode is 5, not 0 to 4"},
            {"parity", -1, "savedLink.parity is -1, not 0 to 4"},
        };
        for (const auto& r : refused) {
            QJsonObject bad = link;
            bad.insert(QLatin1String(r.member), r.code);
            root.insert(QStringLiteral("savedLink"), bad);
            read = ReadRecord(root, error);
            QVERIFY2(!read, r.member);
            QCOMPARE(error, QString::fromLatin1(r.problem));
        }
    }
};

QTEST_APPLESS_MAIN(TestLinkSettings)
#include "tst_updater_link_settings.moc"
