// The Set Address prompt: its texts and how an answer becomes a new address (or is refused).
#include <QTest>
#include <cmath>

#include "device/address_input.h"
#include "device/link_settings.h"
#include "settings/address_prompt.h"

using namespace q8;

namespace {
constexpr int kStandard = Code(Framing::Standard);
constexpr int kModbus = Code(Framing::Modbus);
constexpr int kRefused = -1;
}  // namespace

// Qt Test calls newAddress once for each row of newAddress_data, and those rows cover the whole
// way from typed text through rounding to the range check of the framing. leadingNumber checks the
// reading of the text by itself, which helps to tell a reading error from a range error.
class TestAddressInput : public QObject {
    Q_OBJECT

  private slots:
    void promptTexts() {
        const AddressPromptText standard = AddressPromptTextFor(kStandard);
        QCOMPARE(standard.title, QString("Update Device Address"));
        QCOMPARE(standard.prompt,
                 QString("Enter a new address: 1 to 100 or 127 for Standard protocol."));
        // Any framing other than 0 is Modbus; its hint names the Standard range on purpose.
        for (int protocol : {1, 2, -1}) {
            QCOMPARE(AddressPromptTextFor(protocol).prompt,
                     QString("Enter a new address: 1 to 100 or 127 for Modbus protocol."));
        }
    }

    void newAddress_data() {
        // Each row streams its values in the order of these columns, and QFETCH finds them by name
        // and type, so a change here must be carried into the rows and into newAddress.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("expected");  // kRefused when nothing may happen

        // The bounds of each framing.
        QTest::newRow("std 1") << "1" << kStandard << 1;
        QTest::newRow("std 100") << "100" << kStandard << 100;
        QTest::newRow("std 127") << "127" << kStandard << 127;
        QTest::newRow("std 0") << "0" << kStandard << kRefused;
        // 100 ends the unbroken part of the Standard range and only 127 lies beyond it, so 101 and
        // 126 test both edges of the gap.
        QTest::newRow("std 101") << "101" << kStandard << kRefused;
        QTest::newRow("std 126") << "126" << kStandard << kRefused;
        QTest::newRow("std 128") << "128" << kStandard << kRefused;
        QTest::newRow("std 200") << "200" << kStandard << kRefused;
        // Must be refused before the value is narrowed to eight bits: 300 - 256 = 44 would pass as
        // a Standard address.
        QTest::newRow("std 300") << "300" << kStandard << kRefused;
        QTest::newRow("std -5") << "-5" << kStandard << kRefused;
        QTest::newRow("modbus 1") << "1" << kModbus << 1;
        QTest::newRow("modbus 101") << "101" << kModbus << 101;
        QTest::newRow("modbus 126") << "126" << kModbus << 126;
        QTest::newRow("modbus 127") << "127" << kModbus << 127;
        QTest::newRow("modbus 200") << "200" << kModbus << 200;
        QTest::newRow("modbus 247") << "247" << kModbus << 247;
        QTest::newRow("modbus 248") << "248" << kModbus << kRefused;
        QTest::newRow("modbus 255") << "255" << kModbus << kRefused;
        QTest::newRow("modbus 256") << "256" << kModbus << kRefused;
        QTest::newRow("modbus 0") << "0" << kModbus << kRefused;
        // 200 is outside the Standard range, so its acceptance shows that protocol 2 is given the
        // Modbus limits.
        QTest::newRow("protocol 2 is modbus") << "200" << 2 << 200;

        // No number at all reads 0, which no framing accepts.
        QTest::newRow("empty") << "" << kStandard << kRefused;
        QTest::newRow("blanks only") << "   " << kModbus << kRefused;
        QTest::newRow("letters") << "abc" << kStandard << kRefused;
        QTest::newRow("sign only") << "-" << kStandard << kRefused;
        QTest::newRow("full stop only") << "." << kStandard << kRefused;
        // The number must begin the text; digits further on are not searched for, or this would
        // read 12.
        QTest::newRow("letters then digits") << "x12" << kStandard << kRefused;

        // Blanks around and inside the number.
        QTest::newRow("blanks around") << "  12  " << kStandard << 12;
        QTest::newRow("tab and newline around") << "\t12\r\n" << kStandard << 12;
        QTest::newRow("blanks inside") << "1 2" << kStandard << 12;
        // Blanks drop out even between sign, digits and full stop, leaving +12.6, which rounds to
        // 13.
        QTest::newRow("blanks after sign") << "+ 1 2 . 6" << kStandard << 13;
        QTest::newRow("blanks in exponent") << "1 E 2" << kStandard << 100;
        // A no-break space is not dropped like the other blanks: it ends the number after 1, where
        // dropping it would give 12.
        QTest::newRow("no-break space stops") << QString::fromUtf8("1\u00A02") << kStandard << 1;

        // Reading stops at the first character that cannot continue the number.
        QTest::newRow("12abc") << "12abc" << kStandard << 12;
        QTest::newRow("two full stops") << "12.4.9" << kStandard << 12;
        QTest::newRow("trailing full stop") << "12." << kStandard << 12;
        QTest::newRow("comma is no decimal mark") << "12,9" << kStandard << 12;
        QTest::newRow("second sign") << "12-3" << kStandard << 12;
        QTest::newRow("double sign") << "+-12" << kStandard << kRefused;
        QTest::newRow("plus sign") << "+12" << kStandard << 12;

        // Exponents with E or D, either case; a letter without digits is not an exponent.
        QTest::newRow("1E2") << "1E2" << kStandard << 100;
        QTest::newRow("1e2") << "1e2" << kStandard << 100;
        QTest::newRow("1D2") << "1D2" << kStandard << 100;
        QTest::newRow("1d2") << "1d2" << kStandard << 100;
        QTest::newRow("1.27E+2") << "1.27E+2" << kStandard << 127;
        // The exponent is applied before the range check: 1270 times 0.1 is 127, while the digits
        // alone would be out of range.
        QTest::newRow("1270E-1") << "1270E-1" << kStandard << 127;
        QTest::newRow("1E3") << "1E3" << kModbus << kRefused;
        QTest::newRow("12E") << "12E" << kStandard << 12;
        QTest::newRow("12E+") << "12E+" << kStandard << 12;
        QTest::newRow("12Ex") << "12Ex" << kStandard << 12;
        QTest::newRow("huge exponent") << "1E999" << kModbus << kRefused;
        QTest::newRow("tiny exponent") << "1E-999" << kModbus << kRefused;
        QTest::newRow("many digits") << QString(400, '9') << kModbus << kRefused;
        QTest::newRow("leading zeros") << "000000000000000000000000012" << kStandard << 12;

        // Fractions: nearest whole number, halves to the even neighbour.
        QTest::newRow("12.4") << "12.4" << kStandard << 12;
        QTest::newRow("12.5") << "12.5" << kStandard << 12;
        QTest::newRow("12.51") << "12.51" << kStandard << 13;
        // Together with 12.5 giving 12, this tells rounding to even from rounding halves down, as
        // 13.5 goes up to 14.
        QTest::newRow("13.5") << "13.5" << kStandard << 14;
        QTest::newRow(".5 is 0") << ".5" << kStandard << kRefused;
        QTest::newRow("1.5 is 2") << "1.5" << kStandard << 2;
        QTest::newRow("0.6 is 1") << "0.6" << kStandard << 1;
        // The range is checked on the rounded number: 100.5 becomes 100 and passes, 100.6 becomes
        // 101 and fails.
        QTest::newRow("100.5 is 100") << "100.5" << kStandard << 100;
        QTest::newRow("100.6 is 101") << "100.6" << kStandard << kRefused;
        QTest::newRow("126.5 is 126") << "126.5" << kStandard << kRefused;
        QTest::newRow("126.6 is 127") << "126.6" << kStandard << 127;
        QTest::newRow("127.5 is 128") << "127.5" << kStandard << kRefused;
        QTest::newRow("247.4 is 247") << "247.4" << kModbus << 247;
        QTest::newRow("-0.4 is 0") << "-0.4" << kModbus << kRefused;

        // Hexadecimal and octal.
        QTest::newRow("&H7F") << "&H7F" << kStandard << 127;
        QTest::newRow("&h7f") << "&h7f" << kStandard << 127;
        QTest::newRow("&HC") << "&HC" << kStandard << 12;
        // 15 * 16 + 7 = 247, the highest Modbus address; the next row is 248, the first one
        // refused above it.
        QTest::newRow("&HF7") << "&HF7" << kModbus << 247;
        QTest::newRow("&HF8") << "&HF8" << kModbus << kRefused;
        QTest::newRow("&H 1 F") << " & H 1 F " << kStandard << 31;
        QTest::newRow("&H1Fzz") << "&H1Fzz" << kStandard << 31;
        // A hexadecimal number takes no fraction; the full stop ends it at 31 with nothing left to
        // round up.
        QTest::newRow("&H1F.9") << "&H1F.9" << kStandard << 31;
        QTest::newRow("&O14") << "&O14" << kStandard << 12;
        QTest::newRow("&o177") << "&o177" << kStandard << 127;
        QTest::newRow("&O18 stops at 8") << "&O18" << kStandard << 1;
        QTest::newRow("&H alone") << "&H" << kStandard << kRefused;
        QTest::newRow("&O9") << "&O9" << kStandard << kRefused;
        QTest::newRow("& alone") << "&" << kStandard << kRefused;
        QTest::newRow("&12") << "&12" << kStandard << kRefused;
        QTest::newRow("&B1") << "&B1" << kStandard << kRefused;
        QTest::newRow("-&H10") << "-&H10" << kStandard << kRefused;
        // Cutting the value to its lowest byte, 01, would yield the valid Modbus address 1.
        QTest::newRow("long hex") << "&HFFFFFFFFFFFFFFFFFFFF01" << kModbus << kRefused;
    }
    void newAddress() {
        QFETCH(QString, answer);
        QFETCH(int, protocol);
        QFETCH(int, expected);
        const std::optional<std::uint8_t> address = ReadNewAddress(answer, protocol);
        if (expected == kRefused) {
            // value_or supplies a number for the message, since reading an empty optional directly
            // would be undefined.
            QVERIFY2(!address.has_value(), qPrintable(QString::number(address.value_or(0))));
        } else {
            // A failing QVERIFY leaves the function, so the next line does not dereference an
            // empty optional.
            QVERIFY(address.has_value());
            QCOMPARE(int(*address), expected);
        }
    }

    // The reader itself, where the value matters beyond the address bounds.
    void leadingNumber() {
        QCOMPARE(LeadingNumber(" -12.25 "), -12.25);
        QCOMPARE(LeadingNumber("2.5D-1"), 0.25);
        // Not taken as a signed 16-bit value, which would make this -1.
        QCOMPARE(LeadingNumber("&HFFFF"), 65535.0);
        QCOMPARE(LeadingNumber("&O777"), 511.0);
        QCOMPARE(LeadingNumber("nothing"), 0.0);
        QVERIFY(std::isinf(LeadingNumber("1E400")));
        QVERIFY(LeadingNumber("-1E400") < 0);
    }

    // The decimal mark is a full stop whatever the locale says.
    void fullStopUnderAnyLocale() {
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const auto address = ReadNewAddress("12.6", kStandard);
        const double number = LeadingNumber("1,5");
        // Restored before the comparisons, because a failing QCOMPARE returns at once and would
        // leave the German locale to later tests.
        QLocale::setDefault(previous);
        QCOMPARE(address, std::optional<std::uint8_t>(13));
        QCOMPARE(number, 1.0);
    }
};

QTEST_GUILESS_MAIN(TestAddressInput)
#include "tst_updater_address_input.moc"
