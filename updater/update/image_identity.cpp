/*
 * Hashes an image's bytes into a record with its name and trimmed version; signer stays empty and
 * both flags false, as no signature is examined here.
 */
#include "update/image_identity.h"

#include <QCryptographicHash>

namespace q8 {

ImageIdentity IdentityOfImage(const QString& name, const QString& headerVersion,
                              std::span<const std::uint8_t> bytes) {
    ImageIdentity identity{name, headerVersion.trimmed(), {}, {}, false, false};
    // An empty span would otherwise get the SHA-256 of no data, which looks like a real image's
    // hash.
    if (!bytes.empty()) {
        const QByteArrayView view(reinterpret_cast<const char*>(bytes.data()),
                                  static_cast<qsizetype>(bytes.size()));
        identity.sha256 =
            QString::fromLatin1(QCryptographicHash::hash(view, QCryptographicHash::Sha256).toHex());
    }
    return identity;
}

}  // namespace q8
