// What identifies the firmware image an update used: its name as the update carries it, the
// version its header gives, the SHA-256 of its bytes and who signed it.
#pragma once

#include <QString>
#include <cstdint>
#include <span>

namespace q8 {

struct ImageIdentity {
    QString name;     // "DEFAULT" for the built-in image, else the file's path
    QString version;  // empty: the image has no header that gives one
    QString sha256;   // lower-case hex of the whole image; empty for none read
    // The id of the trusted key whose signature verified (16 hex digits), else "unsigned"; empty
    // when not known (a record written before images were signed).
    QString signer;
    bool signatureEnforced = false;  // a trusted key was configured and the image had to meet it
    bool unsignedAllowed = false;    // flashed without a trusted signature, by --allow-unsigned
};

ImageIdentity IdentityOfImage(const QString& name, const QString& headerVersion,
                              std::span<const std::uint8_t> bytes);

}  // namespace q8
