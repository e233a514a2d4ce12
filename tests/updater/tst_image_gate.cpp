// The image gate's parts on their own: how versions compare, what an image's header says (the
// built-in image is written by the Python generator with zlib's CRC-32, so it also checks this
// program's CRC against zlib's), and the decision each front end's policy makes.
#include <QTest>
#include <vector>

#include "device/firmware_version.h"
#include "sim/firmware_image.h"
#include "update/built_in_image.h"
#include "update/image_gate.h"

using namespace q8;

// Checks the image gate in three layers: the order of version texts, the reading of an image's
// header, and the decision that joins both with a policy and the device's firmware. Slots ending
// in _data fill a table, and the slot of the same name runs once for each row, fetching the
// columns by name. The images are copies of the built-in one with another header or a few changed
// bytes. The metatype declarations let these types travel through the tables; they stand at global
// scope, ahead of the first use.
Q_DECLARE_METATYPE(q8::VersionOrder)
Q_DECLARE_METATYPE(q8::ImageHeaderReading::Kind)
Q_DECLARE_METATYPE(q8::ImageGateDecision::Verdict)
Q_DECLARE_METATYPE(q8::ImageFinding)
Q_DECLARE_METATYPE(q8::ImagePolicy)
Q_DECLARE_METATYPE(std::vector<std::uint8_t>)

namespace {

std::vector<std::uint8_t> BuiltIn() {
    const auto image = BuiltInFirmwareImage();
    // A fresh copy each time, so a test can change bytes without touching the built-in image or
    // another row.
    return {image.begin(), image.end()};
}

// The built-in image's code under another header (format 2 with its CRC, or format 1).
std::vector<std::uint8_t> ImageOf(std::uint8_t type, const char* version, std::uint8_t format = 2) {
    std::vector<std::uint8_t> image = BuiltIn();
    // Overwrites the header at the front of the copy; the code behind it stays. A format-1 header
    // is later read as Unchecked, a format-2 one as Checked.
    q8sim::writeFirmwareHeader(image, type, version, format);
    return image;
}

FirmwareImageFile FileOf(std::vector<std::uint8_t> bytes) {
    FirmwareImageFile file;
    // Marked as read, so the gate goes on to judge the bytes instead of a failure to get them.
    file.outcome = FirmwareImageFile::Outcome::Read;
    file.bytes = std::move(bytes);
    return file;
}

// The two switches are independent: raw lets through images that cannot be checked, force lets
// through older ones and flashes the same version again. Neither one lifts the refusal of another
// device type.
ImagePolicy CommandPolicy(bool raw, bool force) {
    ImagePolicy policy;
    policy.unchecked = raw ? ImagePermission::Allow : ImagePermission::Refuse;
    policy.older = force ? ImagePermission::Allow : ImagePermission::Refuse;
    policy.sameVersionFlashes = force;
    return policy;
}

}  // namespace

// Needs no device and no image file. The slots share no state, so they can run alone or in any
// order.
class TestImageGate : public QObject {
    Q_OBJECT

  private slots:
    void versionsCompareAsDottedIntegers_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("other");
        QTest::addColumn<VersionOrder>("order");
        // Builds the row's name from both texts, so a failing pair can be read from the test's
        // output. The columns must be added before the first call.
        const auto row = [](const char* version, const char* other, VersionOrder order) {
            QTest::addRow("'%s' vs '%s'", version, other)
                << QString::fromLatin1(version) << QString::fromLatin1(other) << order;
        };
        using enum VersionOrder;
        row("1.9", "1.12", Older);  // not as texts: "1.9" > "1.12"
        // The pair above turned round: swapping the arguments must turn Older into Newer.
        row("1.12", "1.9", Newer);
        row("  1.12", "1.12  ", Same);  // a device's field is blank-padded
        // Leading zeros do not count: 01 is 1 and 012 is 12.
        row("01.012", "1.12", Same);
        // A missing part counts as 0, so the two are equal; in the next row the extra part is 1
        // and decides.
        row("1.12.0", "1.12", Same);
        row("1.12.1", "1.12", Newer);
        row("2", "1.99", Newer);
        row("0.00", "1.10", Older);  // what a device reports after a headerless image
        // Both first parts have 21 digits, more than 64 bits can hold, and differ in the last
        // digit. If they were capped to the same number, the second parts, 1 against 9, would give
        // Older.
        row("123456789012345678901.1", "123456789012345678900.9", Newer);  // no overflow
        // A text that does not parse is older than any that does.
        row("", "1.12", Older);
        // The empty last part makes the text invalid; read as 0 it would give Same.
        row("1.", "1.0", Older);
        row("1..2", "1.2", Older);
        row("v1.12", "1.0", Older);
        row("1.12a", "1.0", Older);
        row("1 .12", "1.0", Older);
        row("+1.12", "1.0", Older);
        row("1.12\t", "1.0", Older);  // only blanks are trimmed
        row("1.12", "??", Newer);
        row("??", "??", Same);
        // Neither text parses and they differ. The result is Older although '?' (0x3F) sorts after
        // '!' (0x21), so the characters are not compared for order.
        row("??", "?!", Older);
    }
    void versionsCompareAsDottedIntegers() {
        QFETCH(QString, version);
        QFETCH(QString, other);
        QFETCH(VersionOrder, order);
        QCOMPARE(CompareFirmwareVersions(version, other), order);
    }

    void headerIsReadAndChecked_data() {
        QTest::addColumn<std::vector<std::uint8_t>>("image");
        QTest::addColumn<ImageHeaderReading::Kind>("kind");
        QTest::addColumn<QString>("says");
        using Kind = ImageHeaderReading::Kind;
        QTest::newRow("built-in") << BuiltIn() << Kind::Checked << QString();
        QTest::newRow("format 1") << ImageOf(4, "1.12", 1) << Kind::Unchecked << QString();
        std::vector<std::uint8_t> code = BuiltIn();
        // Flips a single bit well behind the header; a CRC-32 catches every single-bit change.
        code[20000] ^= 0x10;
        QTest::newRow("one code byte changed")
            << code << Kind::Damaged << QStringLiteral("is damaged (its header's CRC-32 is 0x");
        std::vector<std::uint8_t> version = BuiltIn();
        version[11] = '3';  // "1.13": the header is covered too
        QTest::newRow("version changed") << version << Kind::Damaged << QStringLiteral("damaged");
        std::vector<std::uint8_t> crc = BuiltIn();
        // Here the code is intact and the stored value is wrong: byte 15 is its highest byte, so
        // this flips bit 31.
        crc[15] ^= 0x80;
        QTest::newRow("stored CRC changed") << crc << Kind::Damaged << QStringLiteral("damaged");
        std::vector<std::uint8_t> format = BuiltIn();
        // This breaks the CRC as well, but the expected text names the format, so the format is
        // judged first.
        format[4] = 7;
        QTest::newRow("unknown format")
            << format << Kind::Damaged
            << QStringLiteral("begins as a Q8 image header but of format 7");
        std::vector<std::uint8_t> raw = BuiltIn();
        // Without the magic the bytes are not taken for a damaged Q8 image but for one with no
        // header, whatever the CRC would say.
        raw[0] = 'X';
        QTest::newRow("no magic") << raw << Kind::Headerless << QString();
        QTest::newRow("erased flash")
            << std::vector<std::uint8_t>(32768, 0xFF) << Kind::Headerless << QString();
        std::vector<std::uint8_t> cut = BuiltIn();
        // 32768 - 1 = 32767 bytes. The header is untouched, so the size alone decides the kind.
        cut.pop_back();
        QTest::newRow("short") << cut << Kind::WrongSize << QStringLiteral("is 32767 bytes long");
    }
    void headerIsReadAndChecked() {
        QFETCH(std::vector<std::uint8_t>, image);
        QFETCH(ImageHeaderReading::Kind, kind);
        QFETCH(QString, says);
        const ImageHeaderReading reading = ReadImageHeader(image);
        QCOMPARE(reading.kind, kind);
        // Looks for a part of the message, so the CRC value printed after "0x" need not be written
        // into the table.
        QVERIFY2(reading.problem.contains(says), qPrintable(reading.problem));
        // The header's fields are compared just for these two kinds; the rows of both use type 4
        // and version 1.12.
        if (kind == ImageHeaderReading::Kind::Checked ||
            kind == ImageHeaderReading::Kind::Unchecked) {
            QCOMPARE(reading.header.deviceType, 4);
            QCOMPARE(reading.header.version, QStringLiteral("1.12"));
        }
    }

    // The stored CRC's own bytes count as 0: any value there gives the same CRC.
    void crcTakesItsOwnFieldAsZero() {
        std::vector<std::uint8_t> image = BuiltIn();
        const std::uint32_t crc = ImageCrc32(image);
        // The field is little-endian: bytes 01 02 03 84 give 0x84030201. The last byte is made
        // unsigned before the shift by 24, since as an int a value of 0x80 or more would reach the
        // sign bit.
        QCOMPARE(static_cast<std::uint32_t>(image[12] | image[13] << 8 | image[14] << 16 |
                                            static_cast<std::uint32_t>(image[15]) << 24),
                 crc);
        // Fills the whole field with another value; a CRC that took these four bytes in would now
        // differ.
        for (int i = 12; i < 16; ++i) image[static_cast<std::size_t>(i)] = 0xA5;
        QCOMPARE(ImageCrc32(image), crc);
        QCOMPARE(q8sim::firmwareImageCrc(image), crc);  // the device's own check agrees
    }

    // What each policy makes of each kind of image for a device of type 4 running 1.10.
    void policiesDecide_data() {
        QTest::addColumn<std::vector<std::uint8_t>>("image");
        QTest::addColumn<ImagePolicy>("policy");
        QTest::addColumn<ImageGateDecision::Verdict>("verdict");
        QTest::addColumn<ImageFinding>("finding");
        QTest::addColumn<int>("warnings");
        QTest::addColumn<int>("questions");
        using V = ImageGateDecision::Verdict;
        using F = ImageFinding;
        std::vector<std::uint8_t> raw = BuiltIn();
        raw[0] = 0;
        const ImagePolicy command = CommandPolicy(false, false);
        // The trailing underscore keeps this policy apart from raw, the headerless image above.
        const ImagePolicy raw_ = CommandPolicy(true, false);
        const ImagePolicy force = CommandPolicy(false, true);
        const ImagePolicy window = WindowImagePolicy();
        const auto row = [](const char* name, const std::vector<std::uint8_t>& image,
                            const ImagePolicy& policy, V verdict, F finding, int warnings,
                            int questions) {
            QTest::newRow(name) << image << policy << verdict << finding << warnings << questions;
        };
        row("newer", ImageOf(4, "1.12"), command, V::Flash, F::Passes, 0, 0);
        row("older", ImageOf(4, "1.9"), command, V::Refused, F::Older, 0, 0);
        // The finding stays Older even when the policy allows it: the permission turns the refusal
        // into one warning.
        row("older, --force", ImageOf(4, "1.9"), force, V::Flash, F::Older, 1, 0);
        row("older, window", ImageOf(4, "1.9"), window, V::Ask, F::Older, 0, 1);
        // "x" does not parse and so counts as older than the device's 1.10.
        row("version not a number", ImageOf(4, "x"), command, V::Refused, F::Older, 0, 0);
        row("same", ImageOf(4, "1.10"), command, V::NothingToDo, F::SameVersion, 0, 0);
        // With sameVersionFlashes set, an equal version is no finding at all: the result is
        // Passes, without a warning.
        row("same, --force", ImageOf(4, "1.10"), force, V::Flash, F::Passes, 0, 0);
        row("same, window", ImageOf(4, "1.10"), window, V::Flash, F::Passes, 0, 0);
        row("other type", ImageOf(5, "1.12"), force, V::Refused, F::OtherType, 0, 0);
        row("other type, window", ImageOf(5, "1.12"), window, V::Refused, F::OtherType, 0, 0);
        // The type is read from a format-1 header too, and refused before --raw is asked for.
        row("format 1 of another type", ImageOf(5, "1.12", 1), raw_, V::Refused, F::OtherType, 0,
            0);
        row("format 1", ImageOf(4, "1.12", 1), command, V::Refused, F::NoCheck, 0, 0);
        row("format 1, --raw", ImageOf(4, "1.12", 1), raw_, V::Flash, F::NoCheck, 1, 0);
        // --raw covers the missing check but not the age: 9 is less than 10, so 1.9 is still
        // refused.
        row("format 1 and older, --raw", ImageOf(4, "1.9", 1), raw_, V::Refused, F::Older, 0, 0);
        // Both doubts are asked about, one question each, and the finding names the first of them.
        row("format 1 and older, window", ImageOf(4, "1.9", 1), window, V::Ask, F::NoCheck, 0, 2);
        row("headerless", raw, command, V::Refused, F::Headerless, 0, 0);
        // --force does not stand in for --raw: an image without a header stays refused.
        row("headerless, --force", raw, force, V::Refused, F::Headerless, 0, 0);
        row("headerless, --raw", raw, raw_, V::Flash, F::Headerless, 1, 0);
        // One question, not two: without a header there is no version to compare with the
        // device's.
        row("headerless, window", raw, window, V::Ask, F::Headerless, 0, 1);
    }
    void policiesDecide() {
        QFETCH(std::vector<std::uint8_t>, image);
        QFETCH(ImagePolicy, policy);
        QFETCH(ImageGateDecision::Verdict, verdict);
        QFETCH(ImageFinding, finding);
        QFETCH(int, warnings);
        QFETCH(int, questions);
        // The device is the same in every row, so the verdict changes with the image and the
        // policy alone.
        const ImageGateDecision decision = DecideImageGate(
            FileOf(image), QStringLiteral("/images/x.bin"), DeviceFirmware{4, "1.10"}, policy);
        QCOMPARE(decision.verdict, verdict);
        QCOMPARE(decision.finding, finding);
        QCOMPARE(decision.warnings.size(), warnings);
        QCOMPARE(decision.questions.size(), questions);
        using V = ImageGateDecision::Verdict;
        // The text is filled exactly when nothing will be flashed; Flash and Ask leave it empty
        // and use the warnings and questions instead.
        QCOMPARE(decision.text.isEmpty(), verdict != V::Refused && verdict != V::NothingToDo);
        // Without a device only what the image itself shows decides.
        const ImageGateDecision alone =
            DecideImageGate(FileOf(image), QStringLiteral("/images/x.bin"), std::nullopt, policy);
        const bool deviceDecides = finding == ImageFinding::Older ||
                                   finding == ImageFinding::OtherType ||
                                   finding == ImageFinding::SameVersion;
        // In the "older" row, for example, there is no 1.10 to hold against 1.9 once the device is
        // left out, so the refusal must go. Rows refused for what the image itself shows are not
        // tested here.
        if (deviceDecides && verdict == V::Refused) QVERIFY(alone.verdict != V::Refused);
    }

    // Pins the full wording, where policiesDecide checks just whether there is a text.
    void refusalsSayWhatIsWrong() {
        const auto text = [](const std::vector<std::uint8_t>& image, const ImagePolicy& policy) {
            return DecideImageGate(FileOf(image), QStringLiteral("/images/x.bin"),
                                   DeviceFirmware{4, "1.10"}, policy)
                .text;
        };
        const ImagePolicy command = CommandPolicy(false, false);
        QCOMPARE(text(ImageOf(5, "1.12"), command),
                 QStringLiteral("the image /images/x.bin is for device type 5; the device is of "
                                "type 4"));
        QCOMPARE(text(ImageOf(4, "1.9"), command),
                 QStringLiteral("the image /images/x.bin holds firmware 1.9, older than the "
                                "device's 1.10"));
        QCOMPARE(text(ImageOf(4, "1.10"), command),
                 QStringLiteral("already at 1.10, nothing to do"));
        std::vector<std::uint8_t> raw = BuiltIn();
        // Breaks the second byte, where the other tests break the first: the magic has to match
        // beyond its first character.
        raw[1] = 0;
        QCOMPARE(text(raw, command),
                 QStringLiteral("the image /images/x.bin has no Q8 image header, so its device "
                                "type and version cannot be checked"));
        const ImageGateDecision asked =
            DecideImageGate(FileOf(raw), QStringLiteral("/images/x.bin"), DeviceFirmware{4, "1.10"},
                            WindowImagePolicy());
        // Comparing the whole list also proves that there is just this one question.
        QCOMPARE(asked.questions,
                 QStringList{QStringLiteral(
                     "The image /images/x.bin has no Q8 image header: its device type and "
                     "version were not checked.\r\n\r\nFlash it anyway?")});
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the class with Q_OBJECT is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestImageGate)
#include "tst_image_gate.moc"
