// q8ctl image info FILE: what an image file is and who signed it, decided by the same gate an
// update passes before anything is sent (with no device to compare with, and no --raw or
// --force), against the same trusted keys.
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include "cli/commands.h"
#include "cli/image_refusal.h"
#include "cli/json_lines.h"
#include "update/firmware_image_header.h"
#include "update/image_identity.h"

namespace q8::cli {

namespace {

// One fact about the image in both output forms: label and text for the plain lines, name and
// value for the JSON object. An empty label keeps the field out of the plain output.
struct Field {
    QString label;
    QString name;
    QString text;
    QJsonValue value;
};

// Adds the same fields for every kind of header, so a script finds each key whatever the image is;
// what is not known shows as "-" in text and null in JSON.
void HeaderFields(const FirmwareImageFile& file, std::vector<Field>& fields) {
    const ImageHeaderReading reading = ReadImageHeader(file.bytes);
    using Kind = ImageHeaderReading::Kind;
    QString text;
    QString state;
    switch (reading.kind) {
        case Kind::Checked:
            text = QStringLiteral("format 2, its CRC-32 matches");
            state = QStringLiteral("checked");
            break;
        case Kind::Unchecked:
            text = QStringLiteral("format 1, nothing checks the content");
            state = QStringLiteral("unchecked");
            break;
        case Kind::Headerless:
            text = QStringLiteral("none (a raw image: its device type and version are not known)");
            state = QStringLiteral("none");
            break;
        case Kind::Damaged:
        case Kind::WrongSize:
            text = reading.problem;
            state = QStringLiteral("damaged");
            break;
    }
    fields.push_back({QStringLiteral("header"), QStringLiteral("header"), text, state});
    // A format 1 header counts as known though nothing checks it: its type and version are shown,
    // while the state field says "unchecked".
    const bool known = reading.kind == Kind::Checked || reading.kind == Kind::Unchecked;
    fields.push_back({QStringLiteral("type"), QStringLiteral("device_type"),
                      known ? QString::number(reading.header.deviceType) : QStringLiteral("-"),
                      known ? QJsonValue(reading.header.deviceType) : QJsonValue()});
    fields.push_back({QStringLiteral("version"), QStringLiteral("version"),
                      known ? reading.header.version : QStringLiteral("-"),
                      known ? QJsonValue(reading.header.version) : QJsonValue()});
    if (reading.kind == Kind::Checked) {
        // Padded to eight hex digits, so 0x1a2b shows as 00001a2b. It goes into the JSON as a
        // string, which keeps the leading zeros.
        const QString crc =
            QStringLiteral("%1").arg(ImageCrc32(file.bytes), 8, 16, QLatin1Char('0'));
        fields.push_back({QStringLiteral("crc32"), QStringLiteral("crc32"), crc, crc});
    } else {
        fields.push_back(
            {QStringLiteral("crc32"), QStringLiteral("crc32"), QStringLiteral("-"), QJsonValue()});
    }
    // Only the hash is taken from the identity, so the two texts passed in are left empty. It is
    // given for every header kind, which lets a raw or damaged image still be told apart by its
    // content.
    const QString sha256 = IdentityOfImage(QString(), QString(), file.bytes).sha256;
    fields.push_back({QStringLiteral("sha256"), QStringLiteral("sha256"), sha256, sha256});
}

// What the signature file says and whether it verified.
void SignatureFields(const ImageGateDecision::Origin& origin, const TrustKeys& trust,
                     std::vector<Field>& fields) {
    using Kind = SignatureCheck::Kind;
    // The check was already made by the gate; here it is only put into words. The word is the
    // short fixed value for scripts, the text the fuller one for people.
    const SignatureCheck& check = origin.check;
    QString text;
    QString word;
    switch (check.kind) {
        case Kind::Unsigned:
            word = QStringLiteral("none");
            // Only the text tells the built-in image from another unsigned one; the JSON word is
            // "none" for both.
            text = origin.builtIn ? QStringLiteral("none: the built-in image, trusted by its hash")
                                  : QStringLiteral("none");
            break;
        case Kind::Unusable:
            word = QStringLiteral("unusable");
            text = QStringLiteral("unusable: ") + check.problem;
            break;
        case Kind::UnknownKey:
            word = QStringLiteral("unknown key");
            // The same kind covers two situations: trusted keys exist and this is not one of them,
            // or there are none to verify with. The JSON word is the same for both, and the
            // trusted_keys count tells them apart.
            text = trust.Configured()
                       ? QStringLiteral("by key %1, which is not trusted").arg(check.keyId)
                       : QStringLiteral("by key %1, not verified: no trusted key is configured")
                             .arg(check.keyId);
            break;
        case Kind::Mismatch:
            word = QStringLiteral("mismatch");
            text = QStringLiteral("by trusted key %1 (%2), but it does not match the image")
                       .arg(check.keyId, check.keyPath);
            break;
        case Kind::Valid:
            word = QStringLiteral("valid");
            text = QStringLiteral("valid, by trusted key %1 (%2)").arg(check.keyId, check.keyPath);
            break;
    }
    fields.push_back({QStringLiteral("signature"), QStringLiteral("signature"), text, word});
    fields.push_back({QStringLiteral("key id"), QStringLiteral("key_id"),
                      check.keyId.isEmpty() ? QStringLiteral("-") : check.keyId,
                      check.keyId.isEmpty() ? QJsonValue() : QJsonValue(check.keyId)});
    fields.push_back(
        {QStringLiteral("signer"), QStringLiteral("signer"), origin.signer, origin.signer});
    QString keys = trust.keys.empty() ? QStringLiteral(
                                            "none configured: the image's origin is "
                                            "not checked")
                                      : QStringLiteral("%1 trusted").arg(trust.keys.size());
    // Key problems follow the count on the same line: two loaded keys and one problem read "2
    // trusted; " and then the problem.
    for (const QString& problem : trust.problems) keys += QStringLiteral("; ") + problem;
    fields.push_back({QStringLiteral("trusted keys"), QStringLiteral("trusted_keys"), keys,
                      static_cast<int>(trust.keys.size())});
    // The plain output already has these problems in the line above, so this field has no label
    // and reaches only the JSON. The key is absent when there are no problems.
    if (!trust.problems.isEmpty()) {
        fields.push_back({QString(), QStringLiteral("key_problems"), QString(),
                          QJsonArray::fromStringList(trust.problems)});
    }
}

// Prints what is known so far and hands the code back unchanged, so a caller can return the call
// itself. The fields come before the error in both forms, so a refused image is still described.
int Report(int code, const QString& error, const std::vector<Field>& fields, bool json) {
    if (json) {
        QJsonObject image{{QStringLiteral("event"), QStringLiteral("image")}};
        for (const Field& f : fields) image.insert(f.name, f.value);
        PrintJsonLine(image);
        // The error belongs to the closing result line, not to the image object, and its key is
        // left out when there is none.
        QJsonObject extra;
        if (!error.isEmpty()) extra.insert(QStringLiteral("error"), error);
        PrintResultLine(code, {}, extra);
        return code;
    }
    for (const Field& f : fields) {
        if (!f.label.isEmpty()) PrintResult(f.label + QStringLiteral(": ") + f.text);
    }
    if (!error.isEmpty()) TerminalView::Error(QStringLiteral("q8ctl: ") + error);
    return code;
}

}  // namespace

int RunImageInfo(const std::string& file, const std::vector<std::string>& trustKeys, bool json) {
    const QString path = QFileInfo(QString::fromStdString(file)).absoluteFilePath();
    // The path is the first field, so even a file that cannot be read is named in the report.
    std::vector<Field> fields{{QStringLiteral("image"), QStringLiteral("file"), path, path}};
    const FirmwareImageFile image = ReadFirmwareImage(path);
    // These endings come before any header or signature is looked at, so they report the path
    // alone. A file of the wrong size was read and counts as a refused image (exit code 8), while
    // a missing or unreadable one is a file error (7).
    switch (image.outcome) {
        case FirmwareImageFile::Outcome::Missing:
        case FirmwareImageFile::Outcome::Unreadable:
            return Report(kFileError, image.error, fields, json);
        case FirmwareImageFile::Outcome::WrongSize:
            return Report(kImageRefused, image.error, fields, json);
        case FirmwareImageFile::Outcome::Read:
            break;
    }
    ImagePolicy policy;
    TrustSource source = DefaultTrustSource();
    // Keys named on the command line are added to the default source and do not replace it.
    for (const std::string& key : trustKeys) source.files << QString::fromStdString(key);
    policy.trust.keys = LoadTrustKeys(source);
    // Decided before any further field is added, because SignatureFields takes its origin from the
    // decision. The header fields are read from the image itself and do not depend on the verdict.
    const ImageGateDecision decision = DecideImageGate(image, path, std::nullopt, policy);
    HeaderFields(image, fields);
    SignatureFields(decision.origin, policy.trust.keys, fields);
    // The finding chooses the exit code and the decision's text becomes the error; by now the
    // header and signature fields are filled in, so the reader sees them next to the refusal.
    if (decision.verdict == ImageGateDecision::Verdict::Refused) {
        return Report(ImageRefusalCode(decision.finding), decision.text, fields, json);
    }
    return Report(kDone, QString(), fields, json);
}

}  // namespace q8::cli
