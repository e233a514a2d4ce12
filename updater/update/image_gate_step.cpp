// The image checked against the connected device before the update changes anything (the link,
// a journal, the flash): read whole, its header and check, its device type and version. What
// the policy asks is asked here, what it waives is logged here, and the report says how it went.
#include "update/image_identity.h"
#include "update/update_procedure.h"

namespace q8 {

namespace {

// Must equal the separator image_gate.cpp puts between a fact and its question, because
// OperatorTakesImage splits there.
constexpr const char* kGateParagraph = "\r\n\r\n";

// Decision texts are phrases without a full stop; this makes one a sentence for display.
QString Sentence(QString phrase) {
    if (!phrase.isEmpty()) phrase[0] = phrase.at(0).toUpper();
    return phrase + QLatin1Char('.');
}

}  // namespace

// Returns true only with the image's bytes in image_. That member is cleared first, so after any
// false return it is empty and no image from an earlier run remains.
bool UpdateProcedure::ImagePassesGate(const ImagePolicy& policy) {
    using GateVerdict = ImageGateDecision::Verdict;
    using Check = UpdateReport::ImageCheck;
    image_.clear();
    FirmwareImageFile file = ReadFirmwareImage(imageName_, Files());
    // A wrong size is not caught here: it goes on to the gate, which turns it into a refusal with
    // a finding.
    if (file.outcome == FirmwareImageFile::Outcome::Missing ||
        file.outcome == FirmwareImageFile::Outcome::Unreadable) {
        report_.imageUnreadable = true;
        Log(QStringLiteral("Failed to update firmware: ") + file.error);
        return false;
    }
    const DeviceRecord device = connection_.Record();
    const ImageGateDecision decision = DecideImageGate(
        file, imageName_, DeviceFirmware{device.identity.deviceType, device.identity.version},
        policy);
    // Filled in before the verdict is acted on, so the report identifies the image even when it is
    // refused or declined.
    report_.image = IdentityOfImage(imageName_, decision.header.version, file.bytes);
    report_.image->signer = decision.origin.signer;
    report_.image->signatureEnforced = decision.origin.enforced;
    report_.image->unsignedAllowed = decision.origin.unsignedAllowed;
    report_.imageFinding = decision.finding;
    report_.imageCheckText = decision.text;
    switch (decision.verdict) {
        case GateVerdict::Refused:
            RefuseImage(decision, policy);
            return false;
        case GateVerdict::NothingToDo:
            report_.imageCheck = Check::NothingToDo;
            Log(QStringLiteral("The device already runs firmware %1, the version of %2: nothing "
                               "to do.")
                    .arg(device.identity.version, ImageSubject(imageName_)));
            return false;
        case GateVerdict::Ask:
            // OperatorTakesImage has already put the refusal in the report and the log.
            if (!OperatorTakesImage(decision)) return false;
            break;
        case GateVerdict::Flash:
            break;
    }
    // Logged only for an image that goes ahead, after any questions were answered with yes.
    for (const QString& warning : decision.warnings) Log(warning);
    report_.imageCheck = Check::Passed;
    // The move empties file.bytes, so it has to follow IdentityOfImage, which reads them.
    image_ = std::move(file.bytes);
    return true;
}

void UpdateProcedure::RefuseImage(const ImageGateDecision& decision, const ImagePolicy& policy) {
    report_.imageCheck = UpdateReport::ImageCheck::Refused;
    // A file that is not one image long is the load error it always was.
    if (decision.finding == ImageFinding::WrongSize) {
        Log(QStringLiteral("Failed to update firmware: ") + decision.text);
    } else {
        Log(QStringLiteral("Update refused before the erase: ") + decision.text +
            QStringLiteral(". Nothing was sent to the device."));
    }
    // The log gets the refusal in either case; the policy decides only whether the operator is
    // shown it as well.
    if (policy.showRefusal) {
        host_.ShowImageRefused(Sentence(decision.text) + QLatin1String(kGateParagraph) +
                               QStringLiteral("Nothing was sent to the device."));
    }
}

// Asks in the order the gate added the questions and stops at the first no, so later ones are not
// shown. An empty list counts as consent.
bool UpdateProcedure::OperatorTakesImage(const ImageGateDecision& decision) {
    for (const QString& question : decision.questions) {
        if (host_.ConfirmImage(question)) {
            // Keeps the part before the separator: the log gets the fact, such as the missing
            // header, without "Flash it anyway?".
            Log(question.section(QLatin1String(kGateParagraph), 0, 0) +
                QStringLiteral(" The operator chose to flash it."));
            continue;
        }
        report_.imageCheck = UpdateReport::ImageCheck::Declined;
        // Replaces the gate's text, which is empty for an Ask verdict, so the report can say why
        // nothing was flashed.
        report_.imageCheckText = QStringLiteral("%1 was not flashed: the operator said no")
                                     .arg(ImageSubject(imageName_));
        Log(QStringLiteral("Update cancelled before the erase: ") + report_.imageCheckText +
            QStringLiteral(". Nothing was sent to the device."));
        return false;
    }
    return true;
}

}  // namespace q8
