// Signed images on their own: the signature file's layout, the trusted keys as they are read
// from their folders and files, and the gate's decision on an image's origin. Keys are made
// here; the signature files are put together byte by byte (signing_keys.h), not by the program.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <vector>

#include "signing_keys.h"
#include "sim/firmware_image.h"
#include "update/built_in_image.h"
#include "update/image_gate.h"
#include "update/image_signature.h"
#include "update/trust_keys.h"

using namespace q8;
using q8::test::BuiltIn;
using q8::test::ImageOf;
using q8::test::SigningKey;
using q8::test::WriteTestFile;

namespace {

// Only a view: it points into the QByteArray's own buffer and copies nothing. The array must
// outlive the span and stay unchanged, so a view of a temporary is good only until the end of the
// full expression that made it.
std::span<const std::uint8_t> Bytes(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}

// Builds in memory the kind of key the loader would give, so the gate can be tested without key
// files. Each memcpy takes its length from the destination array, so the helper's raw key and id
// must be at least that long.
TrustKey KeyOf(const SigningKey& signing, const QString& path) {
    TrustKey key;
    const QByteArray raw = signing.RawPublicKey();
    std::memcpy(key.publicKey.data(), raw.constData(), key.publicKey.size());
    const QByteArray id = signing.IdBytes();
    std::memcpy(key.id.data(), id.constData(), key.id.size());
    key.path = path;
    return key;
}

// The outcome is fixed at Read, so the gate gets past reading and judges content and origin only.
// The signature path is filled in for each state, None included; a case about a missing signature
// must therefore rest on the state, not on an empty path.
FirmwareImageFile FileOf(const QByteArray& image,
                         SignatureFile::State state = SignatureFile::State::None,
                         const QByteArray& signature = {}) {
    FirmwareImageFile file;
    file.outcome = FirmwareImageFile::Outcome::Read;
    file.bytes.assign(image.begin(), image.end());
    file.signature.state = state;
    file.signature.path = QStringLiteral("/img/q8.bin.sig");
    file.signature.bytes = signature;
    // The reason is set for this state only. The "signature unreadable" case looks for "it is a
    // folder" in the refusal, which shows that the gate passes the reader's reason on to the user.
    if (state == SignatureFile::State::Unreadable) {
        file.signature.error = QStringLiteral("cannot read /img/q8.bin.sig: it is a folder");
    }
    return file;
}

// FileCalls that report another owner for the paths that end in foreignSuffix.
class ForeignOwner : public FileCalls {
  public:
    explicit ForeignOwner(QByteArray suffix) : suffix_(std::move(suffix)) {}
    // Both status calls are overridden, so the faked owner is seen whichever of the two the loader
    // uses for a path.
    int Lstat(const char* path, struct stat* status) override {
        return Owned(FileCalls::Lstat(path, status), path, status);
    }
    int Stat(const char* path, struct stat* status) override {
        return Owned(FileCalls::Stat(path, status), path, status);
    }

  private:
    // The real call runs first and its result is returned as it is; the owner is replaced only
    // after a success. The match is on the end of the path: "/keys" hits the folder itself but not
    // "/keys/plant.pem", so a case can make one of them foreign and leave the other alone.
    int Owned(int result, const char* path, struct stat* status) const {
        if (result == 0 && QByteArray(path).endsWith(suffix_)) status->st_uid = 4242;
        return result;
    }
    QByteArray suffix_;
};

}  // namespace

// The tests share two key pairs and change neither. plant_ is the signer whose key is put among
// the trusted ones; stranger_ signs just as correctly, but its key is never trusted.
class TestImageSignature : public QObject {
    Q_OBJECT

    SigningKey plant_;
    SigningKey stranger_;

  private slots:
    // Qt Test runs this before the other slots and runs none of them if it fails, so they can use
    // both keys without checking them again.
    void initTestCase() { QVERIFY(plant_.Valid() && stranger_.Valid()); }

    // The layout a signer writes is the layout read, and the writer gives it back byte for byte.
    void signatureFileLayout() {
        const QByteArray image = ImageOf("1.13");
        const QByteArray file = plant_.SignatureFile(image);
        // 80 bytes are a 16-byte header and the 64-byte signature. As the malformed cases below
        // show, the header has the magic in bytes 0-3, the format in byte 4, the algorithm in byte
        // 5 and a checked pair in bytes 6-7; the 8-byte key id fills the rest.
        QCOMPARE(file.size(), qsizetype{80});
        const ImageSignatureReading reading = ReadImageSignature(Bytes(file));
        // A failed QVERIFY2 returns from the test, so the lines below dereference the signature
        // only when there is one.
        QVERIFY2(reading.signature, qPrintable(reading.problem));
        QCOMPARE(KeyIdText(reading.signature->keyId), plant_.Id());
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(reading.signature->signature.data()), 64),
                 file.mid(16));
        // Closes the circle: the helper wrote the bytes, the program read them, and the program's
        // writer must give the same 80 bytes. A mistake made alike in the program's reader and
        // writer would still show against the helper's file.
        QCOMPARE(ImageSignatureFile(*reading.signature), file);
        // The key id of a raw key is the first 8 bytes of its SHA-256 (OpenSSL's, in the helper).
        const QByteArray raw = plant_.RawPublicKey();
        // The raw key is kept in a local because the span points into it. first<32>() needs at
        // least 32 bytes there and gives the fixed-size span that KeyIdOf is called with here.
        QCOMPARE(KeyIdText(KeyIdOf(std::span<const std::uint8_t, 32>(Bytes(raw).first<32>()))),
                 plant_.Id());
        // Two characters for each of the 8 id bytes.
        QCOMPARE(plant_.Id().size(), qsizetype{16});
        // The suffix is added to the whole name and ".bin" stays, so images that differ only in
        // their extension have different signature files.
        QCOMPARE(SignaturePathOf(QStringLiteral("/img/q8-1.12.bin")),
                 QStringLiteral("/img/q8-1.12.bin.sig"));
    }

    void malformedSignatureFilesAreRefused_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("says");
        const QByteArray good = plant_.SignatureFile(ImageOf("1.13"));
        // Each call starts from a fresh copy of the good file and changes one byte, so a row can
        // be refused only for the field it names.
        const auto with = [&](int at, char value) {
            QByteArray changed = good;
            changed[at] = value;
            return changed;
        };
        // The length has to be exact. The rows with 79 and 81 bytes keep the good header whole, so
        // nothing but the length can give them away.
        QTest::newRow("empty") << QByteArray() << "0 bytes long";
        QTest::newRow("one short") << good.left(79) << "79 bytes long";
        QTest::newRow("one more") << good + '\0' << "81 bytes long";
        // Turns "Q8SG" into "Q8SH". The last letter is the one changed, so a reader that compared
        // only the first three would let this row through.
        QTest::newRow("magic") << with(3, 'H') << "\"Q8SG\"";
        // The format is refused on both sides, 2 as well as 0, so a reader that only turned away
        // newer formats would fail the next row.
        QTest::newRow("format 2") << with(4, 2) << "format 2";
        QTest::newRow("format 0") << with(4, 0) << "format 0";
        QTest::newRow("algorithm") << with(5, 2) << "algorithm 2";
        // Bytes 6 and 7 are changed one at a time, because a check of just one of them would pass
        // one row and miss the other. The value 0x80 in byte 7 sets only the top bit.
        QTest::newRow("byte 6") << with(6, 1) << "bytes 6-7";
        QTest::newRow("byte 7") << with(7, '\x80') << "bytes 6-7";
    }
    void malformedSignatureFilesAreRefused() {
        QFETCH(QByteArray, file);
        QFETCH(QString, says);
        const ImageSignatureReading reading = ReadImageSignature(Bytes(file));
        // A refusal has two halves: no signature is handed out, and the problem names what was
        // wrong, so a caller cannot go on with a half-read one.
        QVERIFY(!reading.signature);
        QVERIFY2(reading.problem.contains(says), qPrintable(reading.problem));
    }

    // The origin of an image against the trusted keys, with the CLI's policy (nothing waived but
    // what a case says) and the window's.
    void gateDecidesTheOrigin() {
        using Verdict = ImageGateDecision::Verdict;
        using State = SignatureFile::State;
        const QByteArray image = ImageOf("1.13");
        const QByteArray signedByPlant = plant_.SignatureFile(image);
        // Changed after signing and its CRC summed again: a well-formed, checked image.
        QByteArray altered = image;
        // XOR with a non-zero mask changes the byte whatever it held, which assigning a fixed
        // value would not ensure. The image must be longer than 20000 bytes.
        altered[20000] = static_cast<char>(altered[20000] ^ 0x5A);
        // Writes the header anew over the first 32768 bytes, keeping the image's own version where
        // its header can be read. Without this step the image would be refused as Damaged and the
        // signature would not come into it; with it, only the signature made for the original
        // bytes tells that the content changed.
        altered = [&] {
            QByteArray a = altered;
            const auto header = q8sim::readFirmwareHeader(Bytes(a));
            q8sim::writeFirmwareHeader(
                std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(a.data()), 32768), 4,
                header ? std::string_view(header->version) : "1.13", 2);
            return a;
        }();
        // The same byte is flipped as in altered, but the sum is left alone, so the two images
        // differ only in what must catch them: the checksum here, the signature there.
        QByteArray damaged = image;
        damaged[20000] = static_cast<char>(damaged[20000] ^ 0x5A);

        // Neither keys nor problems: no trust is set up, so the gate flashes the image and only
        // notes that its origin was not checked.
        TrustKeys none;
        TrustKeys plantKey;
        plantKey.keys.push_back(KeyOf(plant_, QStringLiteral("/etc/q8/trusted-keys/plant.pem")));
        // A problem and no key. This must not look like the empty set above, or spoiling the only
        // key file would switch the origin check off.
        TrustKeys spoilt;
        spoilt.problems << QStringLiteral(
            "the trust key /k/a.pem is refused: other users can "
            "write it");
        // A usable key beside a spoilt one: the good key still decides, and the trusted signer
        // passes without a warning about the other.
        TrustKeys plantAndSpoilt = plantKey;
        plantAndSpoilt.problems = spoilt.problems;

        // The rows hold their key sets by reference, so the four sets above must stay alive and
        // unmoved while the table is in use.
        const struct {
            const char* kind;
            FirmwareImageFile file;
            const TrustKeys& keys;
            bool allowUnsigned;
            bool window;
            Verdict verdict;
            ImageFinding finding;
            const char* says;  // in the refusal's text, else in the warnings
            // Empty stands for the plant key's id, which is not known when the table is written;
            // otherwise the text is compared as it is.
            const char* signer;
            // False in three situations: no key is set up, the user waived the signature, or the
            // image is damaged and the gate stops before its origin. The built-in image without a
            // signature still has true: it passes the check rather than skipping it.
            bool enforced;
        } cases[] = {
            {"no key, unsigned", FileOf(image), none, false, false, Verdict::Flash,
             ImageFinding::Passes, "Note: the origin of the image /img/q8.bin was not checked",
             "unsigned", false},
            {"no key, signed: not verified", FileOf(image, State::Read, signedByPlant), none, false,
             false, Verdict::Flash, ImageFinding::Passes, "Note: the origin", "unsigned", false},
            {"trusted signer", FileOf(image, State::Read, signedByPlant), plantKey, false, false,
             Verdict::Flash, ImageFinding::Passes, "", "", true},
            {"a spoilt key beside the signer's", FileOf(image, State::Read, signedByPlant),
             plantAndSpoilt, false, false, Verdict::Flash, ImageFinding::Passes, "", "", true},
            {"unsigned", FileOf(image), plantKey, false, false, Verdict::Refused,
             ImageFinding::NotSigned, "the image /img/q8.bin is not signed", "unsigned", true},
            {"unsigned, window", FileOf(image), plantKey, false, true, Verdict::Refused,
             ImageFinding::NotSigned, "is not signed", "unsigned", true},
            {"unknown signer", FileOf(image, State::Read, stranger_.SignatureFile(image)), plantKey,
             false, false, Verdict::Refused, ImageFinding::UnknownSigner,
             "is signed by an unknown key (id {stranger})", "unsigned", true},
            {"altered and summed again", FileOf(altered, State::Read, signedByPlant), plantKey,
             false, false, Verdict::Refused, ImageFinding::BadSignature,
             "signature of the image /img/q8.bin does not match (key id {plant})", "unsigned",
             true},
            {"stranger's signature under the plant's id",
             FileOf(image, State::Read,
                    signedByPlant.left(16) + stranger_.SignatureFile(image).mid(16)),
             plantKey, false, false, Verdict::Refused, ImageFinding::BadSignature, "does not match",
             "unsigned", true},
            {"not a signature file", FileOf(image, State::Read, QByteArray(80, '\0')), plantKey,
             false, false, Verdict::Refused, ImageFinding::BadSignature,
             "no usable signature: the signature file /img/q8.bin.sig is not one", "unsigned",
             true},
            {"signature unreadable", FileOf(image, State::Unreadable), plantKey, false, false,
             Verdict::Refused, ImageFinding::BadSignature, "it is a folder", "unsigned", true},
            {"every key spoilt", FileOf(image, State::Read, signedByPlant), spoilt, false, false,
             Verdict::Refused, ImageFinding::KeysUnusable, "other users can write it", "unsigned",
             true},
            {"--allow-unsigned", FileOf(image), plantKey, true, false, Verdict::Flash,
             ImageFinding::Passes,
             "Warning: The image /img/q8.bin is not signed; it is flashed without a trusted "
             "signature (--allow-unsigned).",
             "unsigned", false},
            {"--allow-unsigned, unknown signer",
             FileOf(image, State::Read, stranger_.SignatureFile(image)), plantKey, true, false,
             Verdict::Flash, ImageFinding::Passes, "unknown key (id {stranger}); it is flashed",
             "unsigned", false},
            {"built-in image, unsigned", FileOf(BuiltIn()), plantKey, false, false, Verdict::Flash,
             ImageFinding::Passes, "", "unsigned", true},
            // The built-in image's bytes signed by a trusted key: its signer is named.
            {"built-in image, signed",
             FileOf(BuiltIn(), State::Read, plant_.SignatureFile(BuiltIn())), plantKey, false,
             false, Verdict::Flash, ImageFinding::Passes, "", "", true},
            // Whole first: a damaged image is refused for its damage, whoever signed it.
            {"damaged, signed", FileOf(damaged, State::Read, signedByPlant), plantKey, false, false,
             Verdict::Refused, ImageFinding::Damaged, "is damaged", "unsigned", false},
        };
        for (const auto& c : cases) {
            ImagePolicy policy = c.window ? WindowImagePolicy() : ImagePolicy{};
            // Set after the base policy is chosen, so each row's trust settings replace whatever
            // that policy brought along. The note about an unchecked origin is asked for in the
            // command line's rows only.
            policy.trust.keys = c.keys;
            policy.trust.allowUnsigned = c.allowUnsigned;
            policy.trust.noteUnchecked = !c.window;
            const ImageGateDecision d =
                DecideImageGate(c.file, QStringLiteral("/img/q8.bin"), std::nullopt, policy);
            // The key ids are put in here because the table can hold only fixed text. Spelling out
            // the id in the refusal makes sure that the gate names the signature's own key: the
            // stranger's for an unknown signer, the plant's for altered content.
            const QString says = QString::fromLatin1(c.says)
                                     .replace(QStringLiteral("{stranger}"), stranger_.Id())
                                     .replace(QStringLiteral("{plant}"), plant_.Id());
            // Joins the case's name with all the gate said. A failed check ends the whole loop at
            // that row, so this message is what tells which row it was.
            const QString what = QString::fromLatin1(c.kind) + QStringLiteral(": ") + d.text +
                                 QStringLiteral(" | ") + d.warnings.join(QLatin1Char('|'));
            QVERIFY2(d.verdict == c.verdict, qPrintable(what));
            QVERIFY2(d.finding == c.finding, qPrintable(what));
            // For a refusal the expected words must be in the text, and the finding must count as
            // one about origin unless it is damage. A new refusal finding in the table has to be
            // known to IsOriginFinding too, or this fails.
            if (c.verdict == Verdict::Refused) {
                QVERIFY2(d.text.contains(says), qPrintable(what));
                QVERIFY2(IsOriginFinding(c.finding) || c.finding == ImageFinding::Damaged,
                         qPrintable(what));
            } else if (says.isEmpty()) {
                QVERIFY2(d.warnings.isEmpty(), qPrintable(what));
            } else {
                // Exactly one warning, so a waived signature is told once and not together with
                // the note about an unchecked origin.
                QVERIFY2(d.warnings.size() == 1 && d.warnings.front().contains(says),
                         qPrintable(what));
            }
            const QString signer = *c.signer == '\0' ? plant_.Id() : QString::fromLatin1(c.signer);
            QVERIFY2(d.origin.signer == signer, qPrintable(what + " signer " + d.origin.signer));
            QVERIFY2(d.origin.enforced == c.enforced, qPrintable(what));
            // Must be set only where the user's waiver was given and the image goes through. The
            // built-in image and the rows without keys are flashed unsigned as well, but not by a
            // waiver, so they expect false.
            QVERIFY2(d.origin.unsignedAllowed == (c.allowUnsigned && c.verdict == Verdict::Flash),
                     qPrintable(what));
        }
    }

    // Keys from a folder and from files, each refused for what makes it untrustworthy; a folder
    // that is not there holds none.
    void trustKeysAreReadDefensively() {
        const QByteArray pem = plant_.PublicPem();
        // A well-formed PEM public key of the wrong kind, so the row can fail only on the key
        // type. BIO_get_mem_data gives a pointer into the BIO's own buffer; the QByteArray copies
        // the bytes before both OpenSSL objects are freed on return.
        const auto ecKey = [] {
            const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> ec(
                EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free);
            const std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
            PEM_write_bio_PUBKEY(bio.get(), ec.get());
            char* data = nullptr;
            const long size = BIO_get_mem_data(bio.get(), &data);
            return QByteArray(data, static_cast<qsizetype>(size));
        }();
        using P = QFile::Permission;
        // Mode 0644: others may read the file, only the owner may write it. Being readable is no
        // fault in a public key, so the rows that expect a refusal for the mode each add one write
        // bit to this.
        const QFile::Permissions plain = P::ReadOwner | P::WriteOwner | P::ReadGroup | P::ReadOther;
        const struct {
            const char* kind;
            const char* name;
            QByteArray content;
            QFile::Permissions mode;
            const char* folderMode;  // "" 0700, "g+w" group-writable, "o+w" world-writable
            const char* foreign;     // a path suffix owned by another user, "" none
            // No key and no problem together mean a file that was passed over without a word, as
            // for names that do not end in ".pem". No key with a problem means that the file was
            // meant as a key and refused.
            int keys;
            const char* problem;  // "" none
        } cases[] = {
            {"a key", "plant.pem", pem, plain, "", "", 1, ""},
            {"another name", "plant.pub", pem, plain, "", "", 0, ""},
            {"editor's copy", "plant.pem~", pem, plain, "", "", 0, ""},
            {"group-writable", "plant.pem", pem, plain | P::WriteGroup, "", "", 0,
             "other users can write it"},
            {"world-writable", "plant.pem", pem, plain | P::WriteOther, "", "", 0,
             "other users can write it"},
            {"folder group-writable", "plant.pem", pem, plain, "g+w", "", 0,
             "trust key folder {folder} is refused: other users can write it"},
            {"folder world-writable", "plant.pem", pem, plain, "o+w", "", 0,
             "other users can write it"},
            {"another user's key", "plant.pem", pem, plain, "", "/plant.pem", 0,
             "belongs to another user"},
            {"another user's folder", "plant.pem", pem, plain, "", "/keys", 0,
             "belongs to another user"},
            {"too long", "plant.pem", pem + QByteArray(4096, '\n'), plain, "", "", 0,
             "at most 4096 bytes"},
            {"empty", "plant.pem", QByteArray(), plain, "", "", 0, "empty"},
            {"private key", "plant.pem", plant_.PrivatePem(), plain, "", "", 0,
             "holds a private key"},
            {"not Ed25519", "plant.pem", ecKey, plain, "", "", 0, "not an Ed25519 key"},
            {"not PEM", "plant.pem", QByteArray("ssh-ed25519 AAAA tech@bench\n"), plain, "", "", 0,
             "no PEM public key"},
        };
        for (const auto& c : cases) {
            // Made anew in each round and removed at its end, so a plant.pem from an earlier row
            // can never be found by a later one.
            QTemporaryDir home;
            const QString folder = home.path() + QStringLiteral("/keys");
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(WriteTestFile(folder + QLatin1Char('/') + QLatin1String(c.name), c.content,
                                  c.mode));
            // The mode is set with chmod after the folder is made, because the mode given to a new
            // folder is cut by the process's umask and chmod's is not. Only one write bit beyond
            // the owner's matters per row: 0770 for the group, 0707 for the others.
            mode_t folderMode = 0700;
            if (std::strcmp(c.folderMode, "g+w") == 0) folderMode = 0770;
            if (std::strcmp(c.folderMode, "o+w") == 0) folderMode = 0707;
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), folderMode), 0);
            // An empty suffix would match every path and make all files foreign. The byte 1 stands
            // in for "none", since no path made here ends in it.
            ForeignOwner calls(QByteArray(c.foreign).isEmpty() ? QByteArray("\x01")
                                                               : QByteArray(c.foreign));
            // The first list holds folders and the second single files; this test uses the folder
            // way only.
            const TrustKeys trust = LoadTrustKeys({{folder}, {}}, calls);
            const QString what = QString::fromLatin1(c.kind) + QStringLiteral(": ") +
                                 trust.problems.join(QLatin1Char('|'));
            QVERIFY2(static_cast<int>(trust.keys.size()) == c.keys, qPrintable(what));
            if (*c.problem == '\0') {
                QVERIFY2(trust.problems.isEmpty(), qPrintable(what));
                // With no problem, trust counts as configured just when a key was found. A folder
                // holding only passed-over names is thus the same as no folder.
                QCOMPARE(trust.Configured(), c.keys > 0);
            } else {
                // One fault must give one problem. For the folder rows this also means that the
                // key inside is not reported a second time.
                QVERIFY2(trust.problems.size() == 1 &&
                             trust.problems.front().contains(QString::fromLatin1(c.problem).replace(
                                 QStringLiteral("{folder}"), folder)),
                         qPrintable(what));
                QVERIFY2(trust.Configured(), c.kind);  // spoilt, but meant: nothing goes through
            }
            // The id shows that the right bytes were read, and the path that the key remembers the
            // file it came from.
            if (c.keys == 1) {
                QCOMPARE(KeyIdText(trust.keys.front().id), plant_.Id());
                QCOMPARE(trust.keys.front().path, folder + QStringLiteral("/plant.pem"));
            }
        }
    }

    // Files named one by one: links, pipes and missing files are refused; a folder that is not
    // there is none; the same key twice is one key.
    void trustKeyFilesAndMissingFolders() {
        QTemporaryDir home;
        const QString path = home.path() + QStringLiteral("/plant.pem");
        QVERIFY(WriteTestFile(path, plant_.PublicPem()));
        const QString link = home.path() + QStringLiteral("/link.pem");
        // The link leads to a good key, so it can be refused only for being a link, not for what
        // it points to.
        QVERIFY(QFile::link(path, link));
        const QString pipe = home.path() + QStringLiteral("/pipe.pem");
        // Opening a pipe for reading waits until someone opens it for writing, and nobody does
        // here. The loader has to find out the file's type without such a wait, or this test would
        // hang instead of failing.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

        const TrustKeys missing = LoadTrustKeys({{home.path() + QStringLiteral("/none")}, {}});
        // False here also rules out a problem, since a problem alone makes Configured true, as the
        // cases above check.
        QVERIFY(!missing.Configured());

        // The plant key is reached in two ways, through the folder and by its own path. One key
        // and two problems are left, so the repeat is dropped silently and not counted as a fault.
        const TrustKeys twice = LoadTrustKeys({{home.path()}, {path}});
        // The folder holds the key, a link and a pipe: the key once, the others refused.
        QCOMPARE(twice.keys.size(), std::size_t{1});
        QCOMPARE(twice.problems.size(), qsizetype{2});
        // Looked for in the joined text, so the order in which the folder's entries are read does
        // not matter.
        QVERIFY2(twice.problems.join('|').contains(link + " is refused: it is a symbolic link"),
                 qPrintable(twice.problems.join('|')));
        QVERIFY2(twice.problems.join('|').contains(pipe + " is refused: it is not a plain file"),
                 qPrintable(twice.problems.join('|')));

        // Unlike a missing folder, a missing file that was named is a problem: the user asked for
        // that key.
        const TrustKeys named = LoadTrustKeys({{}, {home.path() + QStringLiteral("/gone.pem")}});
        QVERIFY(named.keys.empty());
        QVERIFY2(named.problems.size() == 1 && named.problems.front().contains("no such file"),
                 qPrintable(named.problems.join('|')));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included after
// the class because Q_OBJECT stands in a source file and not in a header.
QTEST_GUILESS_MAIN(TestImageSignature)
#include "tst_image_signature.moc"
