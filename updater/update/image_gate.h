// The check of a firmware image against the device before anything is sent to it: what the
// image is (its header, update/firmware_image_header.h) and what the device runs, decided as a
// value. The window and q8ctl differ only in their policy: what they refuse, what they ask the
// operator, what they let through with a warning.
//
//   not one image long, or a header that fails its check   refused
//   for another device type                                refused, naming both types
//   no header (a raw image) or a format-1 header           the policy's "unchecked"
//   firmware older than the device's                       the policy's "older"
//   the version the device runs                            flashed, or nothing to do
//
// Once the image is whole (its size and header), its origin: when a trusted key is configured
// (update/trust_keys.h), an image that is not signed by one (update/signature_check.h) is
// refused, unless the policy lets unsigned images through; the built-in image is trusted by its
// compiled-in hash. With no key configured nothing is refused for its origin.
//
// Versions compare as dotted integers (device/firmware_version.h).
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "update/firmware_image_file.h"
#include "update/firmware_image_header.h"
#include "update/signature_check.h"
#include "update/trust_keys.h"

namespace q8 {

enum class ImageFinding {
    Passes,       // nothing stood in the way
    WrongSize,    // not one image long
    Damaged,      // the header's magic, but a format not known or a CRC that does not match
    OtherType,    // for another device type
    Headerless,   // no header: the image's type and version are not known
    NoCheck,      // a format-1 header: type and version, but nothing covers the content
    Older,        // firmware older than the device's
    SameVersion,  // the version the device runs
    // Its origin, with a trusted key configured:
    NotSigned,      // no signature file
    UnknownSigner,  // signed by a key that is not trusted
    BadSignature,   // a signature file that does not verify, or is not one
    KeysUnusable,   // every configured key was refused: nothing can be trusted
};

// True for the findings about an image's signature.
bool IsOriginFinding(ImageFinding finding);

// The keys an image must be signed by.
struct ImageTrust {
    TrustKeys keys;              // none configured: an image's origin is not checked
    bool allowUnsigned = false;  // a configured key does not stop an image (warned of)
    bool noteUnchecked = false;  // warns that an image's origin was not checked, with no key
};

enum class ImagePermission { Refuse, Ask, Allow };

struct ImagePolicy {
    ImagePermission unchecked = ImagePermission::Refuse;  // Headerless and NoCheck
    ImagePermission older = ImagePermission::Refuse;
    bool sameVersionFlashes = false;  // false: a device at the image's version is left alone
    bool showRefusal = false;         // a refusal is shown to the operator, not only logged
    ImageTrust trust;
};

// The window's: it asks before an unchecked or an older image, shows its refusals, and updates
// an up-to-date device again without a question.
ImagePolicy WindowImagePolicy();

// What the device runs, as the connection read it.
struct DeviceFirmware {
    std::uint8_t deviceType = 0;
    QString version;
};

struct ImageGateDecision {
    enum class Verdict {
        Flash,        // send it (after the warnings are logged)
        Ask,          // send it only when the operator says yes to every question
        NothingToDo,  // the device runs the image's version already
        Refused,      // never send it
    };
    Verdict verdict = Verdict::Refused;
    // What decided a refusal or nothing to do; else the first check the policy waived or asks
    // about (Passes when none).
    ImageFinding finding = ImageFinding::Passes;
    QString text;           // Refused, NothingToDo: what to say, a phrase without a full stop
    QStringList warnings;   // checks the policy waived: logged before anything is sent
    QStringList questions;  // Ask: each needs the operator's yes
    ImageHeader header;     // what the image's header says (format 0: none read)
    // Who signed it, as far as the gate got.
    struct Origin {
        SignatureCheck check;
        QString signer = QStringLiteral("unsigned");  // the trusted key's id that verified it
        bool enforced = false;         // a trusted key was configured and the image met it
        bool unsignedAllowed = false;  // let through by the policy without a trusted signature
        bool builtIn = false;          // the built-in image, trusted by its hash
    };
    Origin origin;
};

// image: read (or WrongSize). device: nullopt decides only what does not depend on the device
// (size, header, check).
ImageGateDecision DecideImageGate(const FirmwareImageFile& image, const QString& imageName,
                                  const std::optional<DeviceFirmware>& device,
                                  const ImagePolicy& policy);

}  // namespace q8
