// Signed images as a script meets them: q8ctl update, resume, several ports and image info
// against calibrated simulated devices on ptys, with keys made here and put in the user's trust
// key folder or named with --trust-key. Images are signed by the project's image script
// (--sign) or by the test's own signer. A refusal is made before anything is sent: the device
// took no request at all.
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTest>

#include "q8ctl_process.h"
#include "signing_keys.h"
#include "sim/firmware_image.h"
#include "update/built_in_image.h"

using namespace q8;
using namespace q8::test;

namespace {

// Counts the frames of eight bytes whose third byte is 0xB0. The length is tested first, so
// bytes[2] is not read in a shorter frame. The count runs from the start of the line, so a test
// that wants the packets of one run needs a fresh SimLine.
std::size_t ImagePackets(q8test::SimLine& line) {
    const auto frames = line->receivedFrames();
    return static_cast<std::size_t>(std::count_if(
        frames.begin(), frames.end(),
        [](const q8sim::ReceivedFrame& f) { return f.bytes.size() == 8 && f.bytes[2] == 0xB0; }));
}

// Says whether the device took a write request at index from or later. A caller that shares one
// line among several runs passes the number of requests taken before its run, so that earlier
// writes don't count. With from at or past the end, the answer is false.
bool AnyWrite(q8test::SimLine& line, std::size_t from = 0) {
    const auto taken = line->takenRequests();
    for (std::size_t i = from; i < taken.size(); ++i) {
        if (taken[i].isWrite) return true;
    }
    return false;
}

// Output without a JSON line gives an empty object, because back() on an empty vector is
// undefined. The lookups then yield 0 or an empty string, and the comparison with the expected
// value fails in the test.
QJsonObject LastJsonLine(const QString& out) {
    const std::vector<QJsonObject> lines = JsonLines(out);
    return lines.empty() ? QJsonObject() : lines.back();
}

}  // namespace

// The keys and the home folder live as long as the class object, so files and trusted keys pass
// from one test to the next. Each test therefore sets the user's key folder itself before it
// starts q8ctl, and Write() clears old signatures.
class Q8ctlSignaturesTest : public QObject {
    Q_OBJECT

    Q8ctlHome home_;
    // Signs the images that must pass. Its public half is trusted through the user's folder or
    // --trust-key, as each case asks.
    SigningKey plant_;
    // A valid key whose public half is not written to a file, so q8ctl can know its signatures
    // only as those of an unknown key.
    SigningKey stranger_;

    QString Images() const { return home_.Path() + QStringLiteral("/images"); }
    QString UserKeys() const { return home_.Path() + QStringLiteral("/config/q8/trusted-keys"); }
    // Lies outside the user's config folder, so a key in it counts only when --trust-key names it.
    // That lets a case trust the plant with the user's folder empty.
    QString OwnKeys() const { return home_.Path() + QStringLiteral("/own-keys"); }

    // The plant's public key in the user's folder (trusted without an option), or none there.
    void TrustPlantInUserFolder(bool trusted) {
        // The folder goes whole, also when a key is wanted, so that nothing from the case before
        // can take part in the check.
        QDir(UserKeys()).removeRecursively();
        if (!trusted) return;
        QVERIFY(QDir().mkpath(UserKeys()));
        // Sets mode 0750 outright, because what mkpath() leaves depends on the umask of whoever
        // runs the test. Only the owner may write here.
        QVERIFY(QFile::setPermissions(UserKeys(), QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner | QFile::ReadGroup |
                                                      QFile::ExeGroup));
        QVERIFY(WriteTestFile(UserKeys() + QStringLiteral("/plant.pem"), plant_.PublicPem()));
    }

    // Writes the image and returns its path, or an empty string on failure. A .sig beside it is
    // removed, since cases reuse one name: in imageInfoSaysWhatAndWho "unsigned, no key" follows
    // "signed, no key" on info.bin and would otherwise find the plant's signature. A caller must
    // therefore write its signature after this call, not before.
    QString Write(const QString& name, const QByteArray& content) const {
        QDir().mkpath(Images());
        const QString path = Images() + QLatin1Char('/') + name;
        QFile::remove(path + QStringLiteral(".sig"));
        return WriteTestFile(path, content) ? path : QString();
    }

    // The image signed by the project's script with the plant's private key (made for this
    // run, removed after).
    QString ScriptSigned(const QString& name, const char* version) const {
        const QString keyFile = home_.Path() + QStringLiteral("/plant-private.pem");
        // The private key is readable by its owner alone for the short time it is on disk.
        if (!WriteTestFile(keyFile, plant_.PrivatePem(), QFile::ReadOwner | QFile::WriteOwner)) {
            return {};
        }
        const QString path = Images() + QLatin1Char('/') + name;
        QProcess script;
        // The script writes the image to path; with --sign its signature is expected in path +
        // ".sig", which the caller checks.
        script.start(QStringLiteral("python3"), {QStringLiteral(Q8_FIRMWARE_SCRIPT), "--output",
                                                 path, "--version", version, "--sign", keyFile});
        // The exit code means something only once the process has finished, so the wait of up to
        // 60 seconds comes first and a timeout counts as a failure.
        const bool done = script.waitForFinished(60000) && script.exitCode() == 0;
        // Removed before the result is looked at, so the private key goes after a failed run too.
        QFile::remove(keyFile);
        if (!done) qWarning("script: %s", script.readAllStandardError().constData());
        return done ? path : QString();
    }

    // Returns the "image" object of the newest record, the last line of the file that isn't empty.
    // A missing file or one without records gives an empty object, on which the callers'
    // comparisons of the signer fail.
    QJsonObject LastRecordImage() const {
        QFile file(home_.Path() + QStringLiteral("/state/q8/records.jsonl"));
        if (!file.open(QIODevice::ReadOnly)) return {};
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            // A file that ends in a newline splits into one empty piece more: "a\nb\n" gives "a",
            // "b" and "". The search from the end has to step over it.
            if (!it->isEmpty()) {
                return QJsonDocument::fromJson(*it).object().value("image").toObject();
            }
        }
        return {};
    }

  private slots:
    void initTestCase() {
        // Qt Test calls initTestCase() once before the first test, and a failure here skips them
        // all, so the tests can use both keys without asking again.
        QVERIFY(plant_.Valid() && stranger_.Valid());
        QVERIFY(QDir().mkpath(OwnKeys()));
        QVERIFY(WriteTestFile(OwnKeys() + QStringLiteral("/plant.pem"), plant_.PublicPem()));
    }
    // Qt Test calls this before each test function, but not between the cases of a table inside
    // one. A test that needs a clean journal folder for every case calls it itself.
    void init() { home_.RemoveJournals(); }

    // Under a trusted key every image without its valid signature is refused (exit 9) before
    // the port is opened, whatever --force and --raw say; a spoilt key folder is a file error.
    void imagesWithoutATrustedSignatureAreRefused() {
        const QByteArray image = ImageOf("1.13");
        QByteArray altered = image;  // changed after signing, its CRC summed again
        // XOR with a value other than zero is sure to change the byte, whatever it was.
        altered[20000] = static_cast<char>(altered[20000] ^ 0x5A);
        // With the header written again over the altered bytes, the checksum fits and only the
        // signature can show the change. Left out, the image could be refused as damaged instead,
        // and the case would not test the signature.
        q8sim::writeFirmwareHeader(
            std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(altered.data()), 32768), 4,
            "1.13", 2);
        // The key ids and the path are known only at run time, so says holds {stranger}, {plant}
        // and {path}, which the loop fills in. Exit code 9 stands for a refused signature and 7
        // for a key file that can't be used: the last case is signed correctly, yet fails on the
        // missing key.
        const struct {
            const char* kind;
            QByteArray image;
            QByteArray signature;  // empty: no signature file
            bool userFolder;       // the plant's key in the user's folder
            QStringList options;
            int exitCode;
            const char* says;
        } cases[] = {
            {"unsigned", image, {}, true, {}, 9, "is not signed"},
            {"unsigned, --force --raw", image, {}, true, {"--force", "--raw"}, 9, "is not signed"},
            {"unsigned, --trust-key",
             image,
             {},
             false,
             {"--trust-key", OwnKeys() + "/plant.pem"},
             9,
             "is not signed"},
            {"a stranger's signature",
             image,
             stranger_.SignatureFile(image),
             true,
             {},
             9,
             "is signed by an unknown key (id {stranger})"},
            {"altered after signing",
             altered,
             plant_.SignatureFile(image),
             true,
             {"--force"},
             9,
             "signature of the image {path} does not match (key id {plant})"},
            {"not a signature file",
             image,
             QByteArray(80, 'x'),
             true,
             {},
             9,
             "has no usable signature"},
            {"a key that is missing",
             image,
             plant_.SignatureFile(image),
             false,
             {"--trust-key", OwnKeys() + "/gone.pem"},
             7,
             "gone.pem is refused: there is no such file"},
        };
        for (const auto& c : cases) {
            TrustPlantInUserFolder(c.userFolder);
            const q8sim::DeviceConfig before = QuickCalibratedDevice();
            // A new device and line for each case, so that the check for no requests at all covers
            // this run alone.
            q8test::SimLine line(before);
            // Write() has to come before the signature is written, because it removes the one
            // beside the image.
            const QString path = Write(QStringLiteral("q8-1.13.bin"), c.image);
            if (!c.signature.isEmpty()) {
                QVERIFY(WriteTestFile(path + QStringLiteral(".sig"), c.signature));
            }
            const Q8ctlRun run = home_.Run(
                line, QStringList{"update", "--json", "--image", path} + c.options + kQuickLink);
            const QString says = QString::fromLatin1(c.says)
                                     .replace("{stranger}", stranger_.Id())
                                     .replace("{plant}", plant_.Id())
                                     .replace("{path}", path);
            const QString what = QString::fromLatin1(c.kind) + QStringLiteral(": ") + run.err;
            QVERIFY2(run.exitCode == c.exitCode, qPrintable(what));
            const QJsonObject result = LastJsonLine(run.out);
            QCOMPARE(result.value("exit_code").toInt(), c.exitCode);
            QVERIFY2(result.value("text").toString().contains(says), qPrintable(what));
            if (c.exitCode == 9) {
                QCOMPARE(result.value("result").toString(), QStringLiteral("signature refused"));
            }
            // The message on standard error must hold the text of the JSON result word for word,
            // so a script and a person read the same reason.
            QVERIFY2(run.err.contains(QStringLiteral("q8ctl: ") + result.value("text").toString()),
                     qPrintable(what));
            // Refused from the files alone: the port was not even opened.
            QVERIFY2(line->takenRequests().empty(), c.kind);
            QCOMPARE(line->device(0).version, before.version);
            QVERIFY(UnfinishedJournals(home_.JournalFolder()).empty());
        }
    }

    // Images that pass: signed by a trusted key (the script's signature), the built-in image
    // under a key, an unsigned one with --allow-unsigned, and any image with no key at all. Each
    // is flashed, and the record names its checksum, its signer and whether it was enforced.
    void imagesThatPassAreFlashedAndRecorded() {
        // Signed once and used by both cases that need it. Its name differs from the one given to
        // Write() below, which would delete the signature.
        const QString scriptSigned = ScriptSigned(QStringLiteral("signed-1.13.bin"), "1.13");
        QVERIFY(!scriptSigned.isEmpty());
        QVERIFY(QFile::exists(scriptSigned + QStringLiteral(".sig")));
        QFile signedFile(scriptSigned);
        QVERIFY(signedFile.open(QIODevice::ReadOnly));
        // Taken from the file as the script left it, independently of q8ctl, to compare with the
        // checksum in the record.
        const QString sha256 = QString::fromLatin1(
            QCryptographicHash::hash(signedFile.readAll(), QCryptographicHash::Sha256).toHex());
        const QByteArray unsignedImage = ImageOf("1.14");

        // A record's signer and enforced are separate facts. The built-in image passes under a key
        // with enforced true though its signer is "unsigned", while --allow-unsigned turns
        // enforced off even with a key in place. The device reports its version padded to six
        // characters, so "1.13" is expected as "  1.13".
        const struct {
            const char* kind;
            bool userFolder;
            bool builtIn;  // no --image
            bool signedByScript;
            QStringList options;
            const char* version;
            const char* signer;  // "{plant}" or "unsigned"
            bool enforced;
            bool unsignedAllowed;
            const char* warning;  // "" none
        } cases[] = {
            {"signed, user folder", true, false, true, {}, "  1.13", "{plant}", true, false, ""},
            {"signed, --trust-key, -q",
             false,
             false,
             true,
             {"--trust-key", OwnKeys() + "/plant.pem", "-q"},
             "  1.13",
             "{plant}",
             true,
             false,
             ""},
            {"built-in under a key", true, true, false, {}, "  1.12", "unsigned", true, false, ""},
            {"unsigned, --allow-unsigned",
             true,
             false,
             false,
             {"--allow-unsigned"},
             "  1.14",
             "unsigned",
             false,
             true,
             "Warning: The image {path} is not signed; it is flashed without a trusted signature "
             "(--allow-unsigned)."},
            {"unsigned, no key",
             false,
             false,
             false,
             {},
             "  1.14",
             "unsigned",
             false,
             false,
             "Note: the origin of the image {path} was not checked: no trusted key is "
             "configured."},
            {"unsigned, no key, -q",
             false,
             false,
             false,
             {"-q"},
             "  1.14",
             "unsigned",
             false,
             false,
             "Note: the origin of the image {path} was not checked"},
        };
        for (const auto& c : cases) {
            // The cases share one test function, so the journals are cleared here for each of
            // them.
            init();
            TrustPlantInUserFolder(c.userFolder);
            const q8sim::DeviceConfig before = QuickCalibratedDevice();
            q8test::SimLine line(before);
            // Stays empty for the built-in image, and then no --image is passed.
            QString path;
            if (c.signedByScript) path = scriptSigned;
            if (!c.signedByScript && !c.builtIn) {
                path = Write(QStringLiteral("q8-1.14.bin"), unsignedImage);
            }
            QStringList arguments{"update"};
            if (!path.isEmpty()) arguments << "--image" << path;
            const Q8ctlRun run = home_.Run(line, arguments + c.options + kQuickLink);
            const QString what = QString::fromLatin1(c.kind) + QStringLiteral(": ") + run.err;
            QVERIFY2(run.exitCode == 0, qPrintable(what));
            QCOMPARE(line->device(0).version, std::string(c.version));
            // A whole image of 32768 bytes goes out in 8192 packets of 4 bytes. Fewer would mean
            // an image cut short, more would mean packets sent again.
            QCOMPARE(ImagePackets(line), std::size_t{8192});
            const QString warning = QString::fromLatin1(c.warning).replace("{path}", path);
            QStringList notes;  // what was said about the image's checks
            // Only the lines about the image's checks are kept, so other messages don't disturb
            // the count. The note on the unchecked origin is expected under -q as well.
            for (const QString& l : run.err.split('\n')) {
                if (l.contains("Warning:") || l.contains("Note: the origin")) notes << l;
            }
            if (warning.isEmpty()) {
                QVERIFY2(notes.isEmpty(), qPrintable(notes.join(QLatin1Char(10)) + what));
            } else {
                QVERIFY2(notes.size() == 1 && notes.front().contains(warning),  // said once
                         qPrintable(notes.join(QLatin1Char(10)) + what));
            }
            const QJsonObject image = LastRecordImage();
            const QString signer = QString::fromLatin1(c.signer).replace("{plant}", plant_.Id());
            QCOMPARE(image.value("signer").toString(), signer);
            QCOMPARE(image.value("signature_enforced").toBool(), c.enforced);
            QCOMPARE(image.value("unsigned_allowed").toBool(), c.unsignedAllowed);
            if (c.signedByScript) QCOMPARE(image.value("sha256").toString(), sha256);
        }
    }

    // A resume writes the firmware again through the same check: the journal's own image and
    // one given with --image, refused (9) before anything is written; the journal stays.
    void resumeChecksTheSignature() {
        TrustPlantInUserFolder(true);
        const q8sim::DeviceConfig before = QuickCalibratedDevice();  // cut before its restart
        q8test::SimLine line(before);
        // Left without a signature at first; the last part of the test adds one to this same file.
        const QString journalsImage = Write(QStringLiteral("journal-1.13.bin"), ImageOf("1.13"));
        UpdateJournal journal = JournalOfDevice(before);
        // Names the file that a resume without --image is to write.
        journal.image = journalsImage;
        const QString path = WriteJournal(home_.JournalFolder(), journal);
        QVERIFY(!path.isEmpty());
        const QString given = Write(QStringLiteral("given-1.13.bin"), ImageOf("1.13"));
        QVERIFY(WriteTestFile(given + QStringLiteral(".sig"),
                              stranger_.SignatureFile(ImageOf("1.13"))));
        const struct {
            const char* kind;
            QStringList arguments;
            const char* says;
        } cases[] = {
            {"the journal's image", {"resume", path}, "is not signed"},
            {"--image", {"resume", path, "--image", given, "--force"}, "unknown key (id {id})"},
        };
        for (const auto& c : cases) {
            // Both cases run on one line, so the requests taken so far are counted and only later
            // ones are judged. Unlike the refused update, a resume may read from the device before
            // it refuses; it must not write.
            const std::size_t requests = line->takenRequests().size();
            const Q8ctlRun run = home_.Run(line, c.arguments + kQuickLink);
            const QString what = QString::fromLatin1(c.kind) + QStringLiteral(": ") + run.err;
            QVERIFY2(run.exitCode == 9, qPrintable(what));
            QVERIFY2(run.err.contains(QString::fromLatin1(c.says).replace("{id}", stranger_.Id())),
                     qPrintable(what));
            QVERIFY2(!AnyWrite(line, requests), qPrintable(what));
            QCOMPARE(ImagePackets(line), std::size_t{0});
            // The next case and the final resume need this journal, so a refusal that closed it
            // would break them too.
            QCOMPARE(UnfinishedJournals(home_.JournalFolder()).size(), std::size_t{1});
        }
        // Signed by the plant, the journal's image is written and the resume finishes.
        QVERIFY(WriteTestFile(journalsImage + QStringLiteral(".sig"),
                              plant_.SignatureFile(ImageOf("1.13"))));
        // The same command as in the first case. Only the signature file is new, so it alone turns
        // the refusal into a finished update.
        const Q8ctlRun run = home_.Run(line, QStringList{"resume", path} + kQuickLink);
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QCOMPARE(line->device(0).version, std::string("  1.13"));
        QVERIFY(UnfinishedJournals(home_.JournalFolder()).empty());
        QCOMPARE(LastRecordImage().value("signer").toString(), plant_.Id());
    }

    // Several ports: each worker checks the image under the keys given to the runner.
    void severalPortsCheckTheSignatureEach() {
        // With the user's folder empty, the key named by --trust-key is the only one, so a worker
        // that didn't get it from the runner would not refuse the unsigned image.
        TrustPlantInUserFolder(false);
        // Both lines put their ports in this one folder, so a single q8ctl finds port 1 and port
        // 2. Declared before them, it is also destroyed after them.
        q8sim::PortDir dir;
        q8sim::DeviceConfig second = QuickCalibratedDevice();
        second.serialNumber = 4712;
        q8test::SimLine a(dir, {QuickCalibratedDevice()}, 1);
        q8test::SimLine b(dir, {second}, 2);
        const QString image = Write(QStringLiteral("q8-1.13.bin"), ImageOf("1.13"));
        // The link is spelled out because kQuickLink names port 1 alone.
        const QStringList ports{"--port", "1",      "--port",   "2",    "--protocol", "standard",
                                "--baud", "115200", "--parity", "none", "--address",  "17"};
        const QStringList trust{"--trust-key", OwnKeys() + "/plant.pem"};

        const Q8ctlRun refused =
            home_.Run(a, QStringList{"update", "--json", "--image", image} + trust + ports);
        QVERIFY2(refused.exitCode == 9, qPrintable(refused.err + refused.out));
        // One refusal for each port: a single one would mean that a worker had not reported its
        // own check.
        QCOMPARE(refused.out.count(QStringLiteral("is not signed")), 2);
        QVERIFY(a->takenRequests().empty() && b->takenRequests().empty());

        QVERIFY(
            WriteTestFile(image + QStringLiteral(".sig"), plant_.SignatureFile(ImageOf("1.13"))));
        const Q8ctlRun flashed =
            home_.Run(a, QStringList{"update", "--image", image} + trust + ports);
        QVERIFY2(flashed.exitCode == 0, qPrintable(flashed.err + flashed.out));
        QCOMPARE(a->device(0).version, std::string("  1.13"));
        QCOMPARE(b->device(0).version, std::string("  1.13"));
    }

    // image info: the header, the checksums and the signature, as text and JSON, with the exit
    // code update would refuse with.
    void imageInfoSaysWhatAndWho() {
        TrustPlantInUserFolder(false);
        // Run() takes a line, but image info works on the file alone.
        q8test::SimLine unused(QuickCalibratedDevice());
        const QByteArray image = ImageOf("1.13");
        QByteArray damaged = image;
        // One bit is flipped and the header is left as it was, so here the CRC no longer matches
        // and the header is reported as damaged.
        damaged[30000] = static_cast<char>(damaged[30000] ^ 0x01);
        const QString trust = OwnKeys() + QStringLiteral("/plant.pem");
        // A signer is named only when a trusted key confirms the signature: with no key, a signed
        // image is still "unsigned", with exit code 0. A damaged image gives 8 even though its
        // signature fails as well, so the header's fault outranks the 9 of the signature. The
        // built-in image needs no signature under a key, and a raw file gives 8 without any key.
        const struct {
            const char* kind;
            QByteArray image;  // empty: no file
            QByteArray signatureFile;
            bool trusted;
            int exitCode;
            const char* header;
            const char* signature;
            const char* signer;
        } cases[] = {
            {"signed, trusted", image, plant_.SignatureFile(image), true, 0, "checked", "valid",
             "{plant}"},
            {"signed, no key", image, plant_.SignatureFile(image), false, 0, "checked",
             "unknown key", "unsigned"},
            {"unsigned, no key", image, {}, false, 0, "checked", "none", "unsigned"},
            {"unsigned, trusted key", image, {}, true, 9, "checked", "none", "unsigned"},
            {"stranger", image, stranger_.SignatureFile(image), true, 9, "checked", "unknown key",
             "unsigned"},
            {"damaged, signed", damaged, plant_.SignatureFile(image), true, 8, "damaged",
             "mismatch", "unsigned"},
            {"built-in, trusted key", BuiltIn(), {}, true, 0, "checked", "none", "unsigned"},
            {"raw", QByteArray(32768, '\x11'), {}, false, 8, "none", "none", "unsigned"},
        };
        for (const auto& c : cases) {
            const QString path = Write(QStringLiteral("info.bin"), c.image);
            if (!c.signatureFile.isEmpty()) {
                QVERIFY(WriteTestFile(path + QStringLiteral(".sig"), c.signatureFile));
            }
            QStringList arguments{"image", "info", path, "--json"};
            if (c.trusted) arguments << "--trust-key" << trust;
            const Q8ctlRun run = home_.Run(unused, arguments);
            const QString what = QString::fromLatin1(c.kind) + QStringLiteral(": ") + run.err;
            QVERIFY2(run.exitCode == c.exitCode, qPrintable(what));
            const std::vector<QJsonObject> lines = JsonLines(run.out);
            // One line describes the image and the last one carries the exit code.
            QVERIFY2(lines.size() == 2, qPrintable(what + run.out));
            const QJsonObject info = lines.front();
            QCOMPARE(info.value("event").toString(), QStringLiteral("image"));
            QCOMPARE(info.value("file").toString(), path);
            QVERIFY2(info.value("header").toString() == QLatin1String(c.header), qPrintable(what));
            QVERIFY2(info.value("signature").toString() == QLatin1String(c.signature),
                     qPrintable(what));
            QCOMPARE(info.value("signer").toString(),
                     QString::fromLatin1(c.signer).replace("{plant}", plant_.Id()));
            // The checksum is that of the file as it stands, also when the image is damaged or has
            // no header.
            QCOMPARE(info.value("sha256").toString(),
                     QString::fromLatin1(
                         QCryptographicHash::hash(c.image, QCryptographicHash::Sha256).toHex()));
            // Bytes 8 to 15 of a signature file hold the id of the key that made it. It is
            // expected in the output even when that key is unknown, so that a user can tell who
            // signed.
            if (!c.signatureFile.isEmpty()) {
                QCOMPARE(info.value("key_id").toString(),
                         QString::fromLatin1(c.signatureFile.mid(8, 8).toHex()));
            }
            QCOMPARE(lines.back().value("exit_code").toInt(), c.exitCode);
        }

        // As text: one "label: value" line each (a key named before the file takes one value).
        const QString path = Write(QStringLiteral("info.bin"), image);
        QVERIFY(WriteTestFile(path + QStringLiteral(".sig"), plant_.SignatureFile(image)));
        const Q8ctlRun text =
            home_.Run(unused, QStringList{"image", "info", "--trust-key", trust, path});
        QVERIFY2(text.exitCode == 0, qPrintable(text.err));
        const QStringList expected{
            QStringLiteral("image: ") + path,
            QStringLiteral("header: format 2, its CRC-32 matches"),
            QStringLiteral("type: 4"),
            QStringLiteral("version: 1.13"),
            QStringLiteral("signature: valid, by trusted key %1 (%2)").arg(plant_.Id(), trust),
            QStringLiteral("signer: ") + plant_.Id(),
            QStringLiteral("trusted keys: 1 trusted"),
        };
        // Each expected line must appear whole, but their order and any further lines are left
        // open.
        for (const QString& line : expected) {
            QVERIFY2(text.out.split('\n').contains(line), qPrintable(line + "\n" + text.out));
        }

        const Q8ctlRun missing =
            home_.Run(unused, QStringList{"image", "info", Images() + "/none.bin"});
        QCOMPARE(missing.exitCode, 7);
        // A file of 100 bytes can be read but is too short for an image, so it gives 8, where the
        // missing file above gives 7.
        const Q8ctlRun shortFile = home_.Run(
            unused,
            QStringList{"image", "info", Write(QStringLiteral("short.bin"), image.left(100))});
        QCOMPARE(shortFile.exitCode, 8);
        QVERIFY2(shortFile.err.contains("is 100 bytes long"), qPrintable(shortFile.err));
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The class with Q_OBJECT is
// defined in a .cpp file, which is why its moc output is included after it.
QTEST_GUILESS_MAIN(Q8ctlSignaturesTest)
#include "tst_q8ctl_signatures.moc"
