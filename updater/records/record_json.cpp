/*
 * Converts an update record to a JSON object or a single line of text, and such a line back to a
 * record. RecordLine serializes what RecordJson builds, and ParseRecordLine looks the values up
 * under the same key names. A key changed on one side alone therefore raises no error: its value
 * just comes back empty or absent, unless it is one of the few that decide whether a line is
 * accepted.
 */
#include "records/record_json.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <cmath>

namespace q8 {

namespace {

// Null stands for an empty text; Text turns it back into an empty string, so the round trip loses
// nothing.
QJsonValue TextOrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// An absent number becomes null rather than 0, which keeps a recorded 0 distinct. The cast lets
// every integer type use the same QJsonValue constructor.
template <typename T>
QJsonValue NumberOrNull(const std::optional<T>& number) {
    return number ? QJsonValue(static_cast<qint64>(*number)) : QJsonValue(QJsonValue::Null);
}

QJsonObject ImageJson(const RecordedImage& image) {
    return {{QStringLiteral("name"), image.name},
            {QStringLiteral("version"), TextOrNull(image.version)},
            {QStringLiteral("sha256"), TextOrNull(image.sha256)},
            {QStringLiteral("signer"), TextOrNull(image.signer)},
            {QStringLiteral("signature_enforced"), image.signatureEnforced},
            {QStringLiteral("unsigned_allowed"), image.unsignedAllowed}};
}

QJsonObject ChangeJson(const RecordedChange& change) {
    return {{QStringLiteral("setting"), change.setting},
            {QStringLiteral("value"), change.value},
            {QStringLiteral("before"), change.before},
            {QStringLiteral("after"), change.after}};
}

// A missing key, null or a value that is not a string all give an empty text, so the caller cannot
// tell them apart.
QString Text(const QJsonObject& object, const char* name) {
    return object.value(QLatin1String(name)).toString();
}

template <typename T>
std::optional<T> Number(const QJsonObject& object, const char* name) {
    const QJsonValue value = object.value(QLatin1String(name));
    // QJsonValue reports whole numbers as doubles as well, so this test accepts them and turns
    // away missing keys, null and text.
    if (!value.isDouble()) return std::nullopt;
    return static_cast<T>(value.toInteger());
}

// Null, which RecordJson writes for a record without an image, gives no image. An object is
// accepted even if incomplete: missing texts become empty and missing flags false.
std::optional<RecordedImage> ImageOf(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject image = value.toObject();
    // The values are matched by position, so their order has to follow that of RecordedImage.
    return RecordedImage{Text(image, "name"),
                         Text(image, "version"),
                         Text(image, "sha256"),
                         Text(image, "signer"),
                         image.value(QStringLiteral("signature_enforced")).toBool(),
                         image.value(QStringLiteral("unsigned_allowed")).toBool()};
}

// RecordJson leaves the key out when there is no change, so an undefined value is the usual case
// here.
std::optional<RecordedChange> ChangeOf(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject change = value.toObject();
    return RecordedChange{Text(change, "setting"), Text(change, "value"), Text(change, "before"),
                          Text(change, "after")};
}

}  // namespace

// The keys in the initializer are always written, with null for what is unknown; those inserted
// afterwards appear only when they apply. Seconds are rounded to one decimal, so 12.34 becomes
// 123.4, then 123, and is stored as 12.3.
QJsonObject RecordJson(const UpdateRecord& record) {
    QJsonObject json{
        {QStringLiteral("record"), kRecordFormat},
        {QStringLiteral("time"), record.time.toUTC().toString(Qt::ISODate)},
        {QStringLiteral("host"), record.host},
        {QStringLiteral("user"), record.user},
        {QStringLiteral("toolkit_version"), record.toolkitVersion},
        {QStringLiteral("command"), QLatin1String(CommandWord(record.command))},
        {QStringLiteral("port"), TextOrNull(record.port)},
        {QStringLiteral("port_name"), TextOrNull(record.portName)},
        {QStringLiteral("serial"), NumberOrNull(record.serial)},
        {QStringLiteral("device_type"), NumberOrNull(record.deviceType)},
        {QStringLiteral("version_before"), TextOrNull(record.versionBefore)},
        {QStringLiteral("version_after"), TextOrNull(record.versionAfter)},
        {QStringLiteral("image"),
         record.image ? QJsonValue(ImageJson(*record.image)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("outcome"), QLatin1String(OutcomeWord(record.outcome))},
        {QStringLiteral("calibration_verified"), record.calibrationVerified},
        {QStringLiteral("seconds"), std::round(record.seconds * 10.0) / 10.0},
        {QStringLiteral("journal"), TextOrNull(record.journal)},
    };
    // For other outcomes these three are dropped even if the record holds them, and they read back
    // as empty texts and status 0.
    if (record.outcome == RecordOutcome::Failed) {
        json.insert(QStringLiteral("failed_step"), TextOrNull(record.failedStep));
        json.insert(QStringLiteral("failed_command"), TextOrNull(record.failedCommand));
        json.insert(QStringLiteral("status"), record.status);
    }
    if (record.exitCode) json.insert(QStringLiteral("exit_code"), *record.exitCode);
    if (record.change) json.insert(QStringLiteral("change"), ChangeJson(*record.change));
    if (!record.text.isEmpty()) json.insert(QStringLiteral("text"), record.text);
    return json;
}

// Compact output has no line breaks, and JSON escapes those inside texts, so the final newline is
// the only one and each record fills exactly one line.
QByteArray RecordLine(const UpdateRecord& record) {
    return QJsonDocument(RecordJson(record)).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<UpdateRecord> ParseRecordLine(const QByteArray& line) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    // Valid JSON that is not an object, such as an array, is refused as well.
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject json = document.object();
    // Checked before any other field, so that a line of a different format is refused whole
    // instead of being half read.
    if (json.value(QStringLiteral("record")).toInt() != kRecordFormat) return std::nullopt;
    UpdateRecord record;
    record.time = QDateTime::fromString(Text(json, "time"), Qt::ISODate);
    const std::optional<RecordCommand> command = CommandOfWord(Text(json, "command"));
    const std::optional<RecordOutcome> outcome = OutcomeOfWord(Text(json, "outcome"));
    // Without a valid time, a known command and a known outcome there is no record; the fields
    // read below fall back to empty, absent, zero or false instead.
    if (!record.time.isValid() || !command || !outcome) return std::nullopt;
    // A time written with an offset is brought to UTC: 10:00+02:00 becomes 08:00.
    record.time = record.time.toUTC();
    record.command = *command;
    record.outcome = *outcome;
    record.host = Text(json, "host");
    record.user = Text(json, "user");
    record.toolkitVersion = Text(json, "toolkit_version");
    record.port = Text(json, "port");
    record.portName = Text(json, "port_name");
    record.serial = Number<std::int64_t>(json, "serial");
    record.deviceType = Number<int>(json, "device_type");
    record.versionBefore = Text(json, "version_before");
    record.versionAfter = Text(json, "version_after");
    record.image = ImageOf(json.value(QStringLiteral("image")));
    record.failedStep = Text(json, "failed_step");
    record.failedCommand = Text(json, "failed_command");
    // The status has no absent state and falls back to 0, while a missing exit code stays absent
    // and so differs from a recorded 0.
    record.status = Number<int>(json, "status").value_or(0);
    record.exitCode = Number<int>(json, "exit_code");
    record.calibrationVerified = json.value(QStringLiteral("calibration_verified")).toBool();
    record.seconds = json.value(QStringLiteral("seconds")).toDouble();
    record.journal = Text(json, "journal");
    record.change = ChangeOf(json.value(QStringLiteral("change")));
    record.text = Text(json, "text");
    return record;
}

}  // namespace q8
