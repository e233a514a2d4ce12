// What identifies the firmware image an update used: its name as the update carries it, the
// version its header gives and the SHA-256 of its bytes.
#pragma once

#include <QString>
#include <cstdint>
#include <span>

namespace q8 {

struct ImageIdentity {
    QString name;     // "DEFAULT" for the built-in image, else the file's path
    QString version;  // empty: the image has no header that gives one
    QString sha256;   // lower-case hex of the whole image; empty for none read
};

ImageIdentity IdentityOfImage(const QString& name, const QString& headerVersion,
                              std::span<const std::uint8_t> bytes);

}  // namespace q8
