/*
 * Decides whether an image may be flashed, without sending, logging or asking anything itself.
 * DecideImageGate first checks the signature, then DecideImage goes through size, header, origin,
 * device type, content check and version, and stops at the first refusal. Along the way one
 * decision value collects warnings for what the policy waives and questions for what it wants
 * asked. The caller must log the warnings and put the questions before it sends the image.
 */
#include "update/image_gate.h"

#include "device/firmware_version.h"

namespace q8 {

namespace {

using Verdict = ImageGateDecision::Verdict;

// Sets the fact apart from the question that follows it. image_gate_step.cpp cuts the question at
// the same characters to log the fact alone, so the two constants must stay equal.
constexpr const char* kCrLf = "\r\n\r\n";

// Starts from a fresh decision, so a refusal carries no header, and warnings or questions gathered
// before it are dropped.
ImageGateDecision Refusal(ImageFinding finding, const QString& text) {
    ImageGateDecision decision;
    decision.verdict = Verdict::Refused;
    decision.finding = finding;
    decision.text = text;
    return decision;
}

// Applies permission to a check the image did not pass: refused (with refusal), a question (with
// question + the ask) or a warning. False when the decision is made (refused).
bool Apply(ImageGateDecision& decision, ImagePermission permission, ImageFinding finding,
           const QString& refusal, const QString& fact, const QString& ask) {
    switch (permission) {
        case ImagePermission::Refuse:
            decision = Refusal(finding, refusal);
            return false;
        case ImagePermission::Ask:
            decision.questions << fact + QLatin1String(kCrLf) + ask;
            break;
        case ImagePermission::Allow:
            decision.warnings << QStringLiteral("Warning: ") + fact;
            break;
    }
    // The first finding is kept. With both permissions at Ask, a format-1 image that is also older
    // gives two questions but the finding NoCheck. The verdict is not touched here: DecideImage
    // turns it into Ask once its checks are done.
    if (decision.finding == ImageFinding::Passes) decision.finding = finding;
    return true;
}

// Subjects such as "the built-in image" are written for the middle of a sentence; this makes them
// fit to begin one. The emptiness test guards the access to the first character.
QString Capitalised(QString text) {
    if (!text.isEmpty()) text[0] = text.at(0).toUpper();
    return text;
}

// A configured key the image does not meet: the finding and what to say.
std::pair<ImageFinding, QString> OriginProblem(const SignatureCheck& check, const TrustKeys& trust,
                                               const QString& subject) {
    using Kind = SignatureCheck::Kind;
    // Keys are configured but none is usable. This comes before the look at the signature, so that
    // the message names the trouble with the keys and not the image.
    if (trust.keys.empty()) {
        return {ImageFinding::KeysUnusable,
                QStringLiteral("%1 cannot be checked for its origin: %2")
                    .arg(subject, trust.problems.join(QStringLiteral("; ")))};
    }
    switch (check.kind) {
        case Kind::Unsigned:
            return {ImageFinding::NotSigned, subject + QStringLiteral(" is not signed")};
        case Kind::Unusable:
            return {ImageFinding::BadSignature,
                    QStringLiteral("%1 has no usable signature: %2").arg(subject, check.problem)};
        case Kind::UnknownKey:
            return {
                ImageFinding::UnknownSigner,
                QStringLiteral("%1 is signed by an unknown key (id %2)").arg(subject, check.keyId)};
        // Valid is listed to complete the switch: DecideOrigin returns on a valid signature before
        // it calls this function. A mismatch gets the text below.
        case Kind::Mismatch:
        case Kind::Valid:
            break;
    }
    return {
        ImageFinding::BadSignature,
        QStringLiteral("the signature of %1 does not match (key id %2)").arg(subject, check.keyId)};
}

// The image's origin against the policy's keys. False when it is refused (decision made).
bool DecideOrigin(ImageGateDecision& decision, ImageGateDecision::Origin& origin,
                  const FirmwareImageFile& image, const QString& subject, const ImageTrust& trust) {
    const bool configured = trust.keys.Configured();
    origin.builtIn = MatchesBuiltInImage(image.bytes);
    // Tested before the built-in hash, so that a signed copy of the built-in image is reported
    // with its signer's key id.
    if (configured && origin.check.kind == SignatureCheck::Kind::Valid) {
        origin.signer = origin.check.keyId;
        origin.enforced = true;
        return true;
    }
    // The built-in image needs no signature file even when keys are configured; signer then stays
    // "unsigned".
    if (origin.builtIn) {
        origin.enforced = configured;
        return true;
    }
    if (!configured) {
        if (trust.noteUnchecked) {
            decision.warnings << QStringLiteral(
                                     "Note: the origin of %1 was not checked: no "
                                     "trusted key is configured.")
                                     .arg(subject);
        }
        return true;
    }
    const auto [finding, problem] = OriginProblem(origin.check, trust.keys, subject);
    // The waiver covers each problem OriginProblem can name, a mismatching signature and unusable
    // keys included, not just a missing signature. It leaves a warning and does not change the
    // finding.
    if (trust.allowUnsigned) {
        origin.unsignedAllowed = true;
        decision.warnings << QStringLiteral("Warning: ") + Capitalised(problem) +
                                 QStringLiteral(
                                     "; it is flashed without a trusted signature "
                                     "(--allow-unsigned).");
        return true;
    }
    origin.enforced = true;
    decision = Refusal(finding, problem);
    return false;
}

}  // namespace

// The default branch answers false, so a new finding about origin must be added to the list above
// it or it will not count as one.
bool IsOriginFinding(ImageFinding finding) {
    switch (finding) {
        case ImageFinding::NotSigned:
        case ImageFinding::UnknownSigner:
        case ImageFinding::BadSignature:
        case ImageFinding::KeysUnusable:
            return true;
        default:
            return false;
    }
}

// The values go by position: unchecked, older, sameVersionFlashes, showRefusal, trust. Reordering
// ImagePolicy's fields would swap meanings without a compile error where the types agree. The
// trust part stays at its defaults here.
ImagePolicy WindowImagePolicy() {
    return {ImagePermission::Ask, ImagePermission::Ask, true, true, {}};
}

namespace {

// Fills origin through a reference instead of in the decision, because Refusal() and the
// nothing-to-do case build new decisions that would lose it.
ImageGateDecision DecideImage(const FirmwareImageFile& image, const QString& imageName,
                              const std::optional<DeviceFirmware>& device,
                              const ImagePolicy& policy, ImageGateDecision::Origin& origin) {
    if (image.outcome == FirmwareImageFile::Outcome::WrongSize) {
        return Refusal(ImageFinding::WrongSize, image.error);
    }
    const QString subject = ImageSubject(imageName);
    const ImageHeaderReading reading = ReadImageHeader(image.bytes);
    using Kind = ImageHeaderReading::Kind;
    switch (reading.kind) {
        case Kind::WrongSize:
            return Refusal(ImageFinding::WrongSize,
                           subject + QStringLiteral(" cannot be flashed: ") + reading.problem);
        case Kind::Damaged:
            return Refusal(ImageFinding::Damaged,
                           subject + QStringLiteral(" cannot be flashed: ") + reading.problem);
        case Kind::Headerless:
        case Kind::Unchecked:
        case Kind::Checked:
            break;
    }
    ImageGateDecision decision;
    // Starts at Flash; the steps below either replace the decision with a refusal or nothing to
    // do, or add questions that turn it into Ask at the end.
    decision.verdict = Verdict::Flash;
    decision.header = reading.header;
    // Comes before the type and version checks, so an image with an origin problem is refused for
    // that even if it is also for another device type.
    if (!DecideOrigin(decision, origin, image, subject, policy.trust)) return decision;
    if (reading.kind == Kind::Headerless) {
        // Nothing to compare with the device: the operator's word is all there is.
        if (!Apply(decision, policy.unchecked, ImageFinding::Headerless,
                   subject + QStringLiteral(" has no Q8 image header, so its device type and "
                                            "version cannot be checked"),
                   Capitalised(subject) + QStringLiteral(" has no Q8 image header: its device "
                                                         "type and version were not checked."),
                   QStringLiteral("Flash it anyway?"))) {
            return decision;
        }
        if (!decision.questions.isEmpty()) decision.verdict = Verdict::Ask;
        return decision;
    }
    const ImageHeader& header = reading.header;
    // The policy has no say here: a different type is refused outright. Without a device the
    // comparison is skipped.
    if (device && header.deviceType != device->deviceType) {
        return Refusal(ImageFinding::OtherType, QStringLiteral("%1 is for device type %2; the "
                                                               "device is of type %3")
                                                    .arg(subject)
                                                    .arg(header.deviceType)
                                                    .arg(device->deviceType));
    }
    // Apply runs only for a format-1 image, and the body only when the policy refuses it. After a
    // question or a warning the version is still compared.
    if (reading.kind == Kind::Unchecked &&
        !Apply(decision, policy.unchecked, ImageFinding::NoCheck,
               subject + QStringLiteral(" has a format-1 header, which carries no check of its "
                                        "content"),
               Capitalised(subject) +
                   QStringLiteral(" has a format-1 header: its device type and version were "
                                  "checked, but nothing checks its content, so a damaged file "
                                  "would not be noticed."),
               QStringLiteral("Flash it anyway?"))) {
        return decision;
    }
    if (device) {
        // Versions compare number by number, so an image at 1.9 is older than a device at 1.12,
        // though as text it would sort after it.
        switch (CompareFirmwareVersions(header.version, device->version)) {
            case VersionOrder::Older:
                if (!Apply(decision, policy.older, ImageFinding::Older,
                           QStringLiteral("%1 holds firmware %2, older than the device's %3")
                               .arg(subject, header.version, device->version),
                           QStringLiteral("%1 holds firmware %2, older than the device's %3.")
                               .arg(Capitalised(subject), header.version, device->version),
                           QStringLiteral("Flash the older firmware?"))) {
                    return decision;
                }
                break;
            case VersionOrder::Same:
                if (!policy.sameVersionFlashes) {
                    // A new decision drops the questions and warnings collected so far: nothing
                    // will be sent, so the operator need not be asked about a format-1 header.
                    ImageGateDecision nothing;
                    nothing.verdict = Verdict::NothingToDo;
                    nothing.finding = ImageFinding::SameVersion;
                    nothing.header = header;
                    nothing.text =
                        QStringLiteral("already at %1, nothing to do").arg(device->version);
                    return nothing;
                }
                break;
            case VersionOrder::Newer:
                break;
        }
    }
    // Done last, when both the format-1 and the older-version checks have had their chance to add
    // a question.
    if (!decision.questions.isEmpty()) decision.verdict = Verdict::Ask;
    return decision;
}

}  // namespace

ImageGateDecision DecideImageGate(const FirmwareImageFile& image, const QString& imageName,
                                  const std::optional<DeviceFirmware>& device,
                                  const ImagePolicy& policy) {
    ImageGateDecision::Origin origin;
    // Said whatever else decides: image info shows it for a damaged image too.
    if (image.outcome == FirmwareImageFile::Outcome::Read) {
        // Skipped for an image that was not read whole, which leaves check at its defaults.
        origin.check = CheckImageSignature(image.bytes, image.signature, policy.trust.keys);
    }
    ImageGateDecision decision = DecideImage(image, imageName, device, policy, origin);
    // Attached after the decision is made, so that refusals carry the signature result too.
    decision.origin = origin;
    return decision;
}

}  // namespace q8
