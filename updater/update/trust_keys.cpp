/*
 * Gathers trusted Ed25519 public keys from PEM files in folders and from files named singly.
 * LoadTrustKeys passes one TrustKeys through every source; each file goes through ownership and
 * mode checks, then reading, PEM parsing and the derivation of its id. A failure adds a line to
 * problems and loading goes on with the next file or source, so the caller has to look at problems
 * as well as keys. The folder check comes before any key in that folder is opened, because the
 * file checks rely on it.
 */
#include "update/trust_keys.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "core/durable_file.h"

#ifndef Q8_SYSTEM_TRUST_KEY_FOLDER
// A build may define its own folder; it must be a string literal, since QStringLiteral takes it
// below.
#define Q8_SYSTEM_TRUST_KEY_FOLDER "/etc/q8/trusted-keys"
#endif

namespace q8 {

namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct PemKeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// Owned by the user or by root, and nobody else may write it.
QString SharedWriteProblem(const struct stat& status, FileCalls& files) {
    // Root's files pass for every user, so a system-wide folder works for an unprivileged updater.
    if (status.st_uid != 0 && status.st_uid != files.Geteuid()) {
        return QStringLiteral("it belongs to another user");
    }
    // Group write counts too: mode 0644 passes, 0664 is refused.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return QStringLiteral("other users can write it");
    }
    return {};
}

// "" when folder may hold trust keys; else what is wrong.
QString FolderProblem(const QString& folder, FileCalls& files) {
    struct stat status {};
    // Stat follows links, so a linked folder is judged by the owner and mode of its target; key
    // files are looked at with Lstat instead.
    if (files.Stat(QFile::encodeName(folder).constData(), &status) != 0) {
        return QStringLiteral("the folder %1 of a trust key cannot be examined: %2")
            .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (!S_ISDIR(status.st_mode)) {
        return QStringLiteral("%1 is not a folder").arg(folder);
    }
    const QString problem = SharedWriteProblem(status, files);
    if (problem.isEmpty()) return {};
    return QStringLiteral("the trust key folder %1 is refused: %2").arg(folder, problem);
}

// The raw key of a PEM Ed25519 public key; else problem says why not.
std::optional<std::array<std::uint8_t, kEd25519PublicKeyBytes>> PublicKeyOfPem(
    const QByteArray& pem, QString& problem) {
    // Tested before parsing, which would only report that this is no public key. A file holding
    // both kinds of key is refused as well.
    if (pem.contains("PRIVATE KEY")) {
        problem = QStringLiteral(
            "it holds a private key; a trust key is the public key "
            "(openssl pkey -pubout)");
        return std::nullopt;
    }
    // The BIO reads pem's own memory without copying it, so pem must outlive it.
    const std::unique_ptr<BIO, BioFree> bio(
        BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    if (!bio) {
        problem = QStringLiteral("out of memory");
        return std::nullopt;
    }
    const std::unique_ptr<EVP_PKEY, PemKeyFree> key(
        PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key) {
        problem = QStringLiteral("it is no PEM public key");
        return std::nullopt;
    }
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) {
        problem = QStringLiteral("it is not an Ed25519 key");
        return std::nullopt;
    }
    std::array<std::uint8_t, kEd25519PublicKeyBytes> raw{};
    // Goes in as the buffer's capacity and comes back as the bytes written, hence the second
    // comparison.
    std::size_t length = raw.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), raw.data(), &length) != 1 || length != raw.size()) {
        problem = QStringLiteral("its raw public key cannot be read");
        return std::nullopt;
    }
    return raw;
}

// The key in path, or a problem naming it. The folder has passed its check: nobody else can put
// another file in the key's place between the look at it and its reading.
void LoadKeyFile(const QString& path, FileCalls& files, TrustKeys& trust) {
    const auto refuse = [&](const QString& why) {
        trust.problems << QStringLiteral("the trust key %1 is refused: %2").arg(path, why);
    };
    struct stat status {};
    if (files.Lstat(QFile::encodeName(path).constData(), &status) != 0) {
        refuse(errno == ENOENT ? QStringLiteral("there is no such file")
                               : QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    if (!S_ISREG(status.st_mode)) {
        refuse(S_ISLNK(status.st_mode) ? QStringLiteral("it is a symbolic link, not a plain file")
                                       : QStringLiteral("it is not a plain file"));
        return;
    }
    if (const QString problem = SharedWriteProblem(status, files); !problem.isEmpty()) {
        refuse(problem);
        return;
    }
    const FileReading reading = ReadWholeFile(path, FileKind::TrustKey, files);
    if (reading.outcome != FileReading::Outcome::Read) {
        // The reader's error is added as it stands, without the prefix that refuse puts before a
        // reason.
        trust.problems << reading.error;
        return;
    }
    QString problem;
    const auto raw = PublicKeyOfPem(reading.content, problem);
    if (!raw) {
        refuse(problem);
        return;
    }
    const KeyId id = KeyIdOf(*raw);
    // The first path found is kept, and a repeat is no problem.
    if (trust.Find(id) != nullptr) return;  // the same key named twice
    trust.keys.push_back(TrustKey{id, *raw, path});
}

void LoadFolder(const QString& folder, FileCalls& files, TrustKeys& trust) {
    struct stat status {};
    // Only a missing folder is silent. A dangling link exists for Lstat, so it goes on to
    // FolderProblem, whose Stat fails and reports it.
    if (files.Lstat(QFile::encodeName(folder).constData(), &status) != 0 && errno == ENOENT) {
        return;  // no folder: no keys from it
    }
    if (const QString problem = FolderProblem(folder, files); !problem.isEmpty()) {
        trust.problems << problem;
        return;
    }
    const QDir dir(folder);
    // System brings in pipes, devices and broken links, so one named like a key is reported by
    // LoadKeyFile instead of being passed over.
    QStringList names = dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    for (const QString& name : names) {
        // The match is case-sensitive: "plant.PEM" is skipped without a problem.
        if (!name.endsWith(QLatin1String(".pem"))) continue;
        LoadKeyFile(dir.filePath(name), files, trust);
    }
}

}  // namespace

// The pointer leads into keys and is invalid once that vector grows; null means the id is not
// trusted.
const TrustKey* TrustKeys::Find(const KeyId& id) const {
    const auto found =
        std::find_if(keys.begin(), keys.end(), [&](const TrustKey& key) { return key.id == id; });
    return found == keys.end() ? nullptr : &*found;
}

QStringList DefaultTrustFolders() {
    return {QStringLiteral(Q8_SYSTEM_TRUST_KEY_FOLDER),
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                QStringLiteral("/q8/trusted-keys")};
}

TrustSource DefaultTrustSource() {
    return {DefaultTrustFolders(), {}};
}

TrustKeys LoadTrustKeys(const TrustSource& source, FileCalls& files) {
    TrustKeys trust;
    for (const QString& folder : source.folders) LoadFolder(folder, files, trust);
    for (const QString& file : source.files) {
        // Made absolute so that the parent folder can be checked: "keys/a.pem" run from /home/u
        // gives /home/u/keys. Unlike in LoadFolder, a missing folder here is a problem, since the
        // file was asked for by name.
        const QString absolute = QFileInfo(file).absoluteFilePath();
        if (const QString problem = FolderProblem(QFileInfo(absolute).absolutePath(), files);
            !problem.isEmpty()) {
            trust.problems << problem;
            continue;
        }
        LoadKeyFile(absolute, files, trust);
    }
    return trust;
}

}  // namespace q8
