// The public keys a plant trusts to sign firmware images: PEM files (`openssl pkey -pubout` of
// an Ed25519 key) in the system folder, in the user's folder ($XDG_CONFIG_HOME/q8/trusted-keys)
// and named one by one (q8ctl --trust-key). In a folder every file whose name ends in ".pem" is
// a key; other names (and a folder that does not exist) are none.
//
// A key file is read only when it is a plain file (not a link, a pipe or a device), at most
// kLargestTrustKeyFile (core/durable_file.h) bytes long, owned by the user or by root and written
// by nobody else, in a folder that is owned by the user or by root and written by nobody else. A
// key that fails any of these, or is no Ed25519 public key, is a problem: the keys are then still
// configured, so that a key meant to be trusted but spoilt never lets any image through.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <vector>

#include "core/file_calls.h"
#include "update/image_signature.h"

namespace q8 {

struct TrustKey {
    KeyId id{};
    std::array<std::uint8_t, kEd25519PublicKeyBytes> publicKey{};
    QString path;
};

struct TrustKeys {
    std::vector<TrustKey> keys;
    QStringList problems;  // each names the file or folder and what is wrong with it
    // A key was meant to be trusted: images must be signed by one.
    bool Configured() const { return !keys.empty() || !problems.empty(); }
    const TrustKey* Find(const KeyId& id) const;
};

// Where the keys come from.
struct TrustSource {
    QStringList folders;  // a missing one holds no keys
    QStringList files;    // each must be a usable key
};

// The system folder and the user's, in that order.
QStringList DefaultTrustFolders();
TrustSource DefaultTrustSource();

TrustKeys LoadTrustKeys(const TrustSource& source, FileCalls& files = RealFileCalls());

}  // namespace q8
