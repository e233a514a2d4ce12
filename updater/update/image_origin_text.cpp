/*
 * Turns the result of a signature check into one sentence for the operator, and builds the
 * window's policy with the trust keys loaded at the time of the call. The sentence only reports a
 * check made earlier: nothing is verified or refused here.
 */
#include "update/image_origin_text.h"

namespace q8 {

namespace {

QString CapitalisedSubject(QString text) {
    // Indexing an empty string is out of range, so an empty subject passes through unchanged.
    if (!text.isEmpty()) text[0] = text.at(0).toUpper();
    return text;
}

}  // namespace

QString ImageOriginSentence(const QString& subject, const ImageGateDecision::Origin& origin,
                            bool keysConfigured) {
    using Kind = SignatureCheck::Kind;
    const SignatureCheck& check = origin.check;
    const QString who = CapitalisedSubject(subject);
    // Comes before the switch because a built-in image is described by its hash, whatever check
    // holds.
    if (origin.builtIn) return who + QStringLiteral(" is the built-in image, trusted by its hash.");
    switch (check.kind) {
        case Kind::Unsigned:
            return who + QStringLiteral(" is unsigned.");
        case Kind::Unusable:
            return who + QStringLiteral(" has no usable signature: ") + check.problem +
                   QLatin1Char('.');
        case Kind::UnknownKey:
            // The same unknown key reads differently: with keys configured it failed to match one,
            // without them there was nothing to compare it with.
            return keysConfigured ? QStringLiteral("%1 is signed by key %2, which is not trusted.")
                                        .arg(who, check.keyId)
                                  : QStringLiteral(
                                        "%1 is signed by key %2, not checked: no trusted key is "
                                        "configured.")
                                        .arg(who, check.keyId);
        case Kind::Mismatch:
            // Both values go into one arg() call, so a file name containing "%2" is not taken for
            // the key id's place.
            return QStringLiteral("%1 carries a signature of trusted key %2 that does not match.")
                .arg(who, check.keyId);
        case Kind::Valid:
            return QStringLiteral("%1 is signed by trusted key %2.").arg(who, check.keyId);
    }
    return who + QStringLiteral(" is unsigned.");
}

ImagePolicy WindowImagePolicyWithTrustKeys() {
    ImagePolicy policy = WindowImagePolicy();
    // Replaces whatever keys the policy came with; its other settings stay.
    policy.trust.keys = LoadTrustKeys(DefaultTrustSource());
    return policy;
}

}  // namespace q8
