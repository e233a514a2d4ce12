/*
 * Turns one update record into a row of short table texts and supplies the matching column titles.
 * RecordRowTexts formats the simple cells itself and leaves the outcome and the last column to
 * OutcomeText and WhatText. An unknown port, serial number, type or version appears as a dash.
 * Nothing is kept between calls, so a row depends on its record alone.
 */
#include "records/record_columns.h"

namespace q8 {

namespace {

// Short enough to scan a column by: the full digest is in the JSON form.
constexpr int kShownDigits = 12;
constexpr const char* kUnsignedSigner = "unsigned";

QString OrDash(const QString& text) {
    return text.isEmpty() ? QStringLiteral("-") : text;
}

// Only a failure gets more than the outcome's word: step "erase", command "X" and status 5 add "
// at erase (X, status 5)". An empty step gives " at -", and without a command the status is left
// out too.
QString OutcomeText(const UpdateRecord& record) {
    const QString word = QLatin1String(OutcomeWord(record.outcome));
    if (record.outcome != RecordOutcome::Failed) return word;
    QString text = word + QStringLiteral(" at ") + OrDash(record.failedStep);
    if (!record.failedCommand.isEmpty()) {
        text += QStringLiteral(" (%1, status %2)").arg(record.failedCommand).arg(record.status);
    }
    return text;
}

// What the command worked with: the image of an update and who signed it, the change of a set.
QString WhatText(const UpdateRecord& record) {
    // A change wins over an image if a record has both. One arg call takes all four texts, so a
    // percent sign inside one is not mistaken for a placeholder.
    if (record.change) {
        return QStringLiteral("%1 %2: %3 -> %4")
            .arg(record.change->setting, record.change->value, record.change->before,
                 record.change->after);
    }
    if (!record.image) return QStringLiteral("-");
    const RecordedImage& image = *record.image;
    const QString name =
        image.name == QLatin1String("DEFAULT") ? QStringLiteral("built-in") : image.name;
    // Each part is added only if recorded: DEFAULT, version 2.1 and no digest or signer give
    // "built-in 2.1".
    QString text = name;
    if (!image.version.isEmpty()) text += QLatin1Char(' ') + image.version;
    if (!image.sha256.isEmpty())
        text += QStringLiteral(" sha256:") + image.sha256.left(kShownDigits);
    // The signer: "unsigned", or the key id; a record from before images were signed has none.
    if (image.signer == QLatin1String(kUnsignedSigner)) {
        text += QStringLiteral(" unsigned");
    } else if (!image.signer.isEmpty()) {
        text += QStringLiteral(" signed by ") + image.signer;
    }
    return text;
}

}  // namespace

QStringList RecordColumnTitles() {
    return {
        QStringLiteral("Time (UTC)"), QStringLiteral("Command"),        QStringLiteral("Port"),
        QStringLiteral("Serial"),     QStringLiteral("Type"),           QStringLiteral("Before"),
        QStringLiteral("After"),      QStringLiteral("Outcome"),        QStringLiteral("Verified"),
        QStringLiteral("Seconds"),    QStringLiteral("Image or change")};
}

// The cells must stay in the order of RecordColumnTitles, as nothing but position ties them
// together.
QStringList RecordRowTexts(const UpdateRecord& record) {
    return {record.time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            QLatin1String(CommandWord(record.command)),
            OrDash(record.portName.isEmpty() ? record.port : record.portName),
            record.serial ? QString::number(*record.serial) : QStringLiteral("-"),
            record.deviceType ? QString::number(*record.deviceType) : QStringLiteral("-"),
            OrDash(record.versionBefore),
            OrDash(record.versionAfter),
            OutcomeText(record),
            record.calibrationVerified ? QStringLiteral("yes") : QStringLiteral("no"),
            QString::number(record.seconds, 'f', 1),
            WhatText(record)};
}

}  // namespace q8
