/*
 * Builds the TLS settings for a connection from PEM files, and turns the errors of a failed
 * handshake into one verdict with a sentence for the user. TlsConfiguration starts from Qt's
 * default configuration and lets SetCa and SetClientCertificate change it, each only when its file
 * is named. Those helpers return false with the reason in problem, and the partly built
 * configuration is then dropped. JudgeTlsErrors works from the error list and names it is given,
 * and no state is kept between calls.
 */
#include "device/network_tls.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>
#include <algorithm>

namespace q8 {

namespace {

// Groups the errors that mean the chain does not lead to a trusted issuer or a signature in it
// does not verify. Expiry and a wrong name fall to the default, because JudgeTlsErrors looks for
// them separately.
bool IsTrustError(QSslError::SslError error) {
    switch (error) {
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::CertificateUntrusted:
        case QSslError::CertificateRejected:
        case QSslError::UnableToDecryptCertificateSignature:
        case QSslError::CertificateSignatureFailed:
            return true;
        default:
            return false;
    }
}

// The pointer leads into errors itself, so it stays valid only while that list lives unchanged;
// null means no match. matches is a plain function pointer, so a lambda passed here must capture
// nothing.
const QSslError* FirstError(const QList<QSslError>& errors, bool (*matches)(QSslError::SslError)) {
    const auto found = std::find_if(errors.begin(), errors.end(),
                                    [&](const QSslError& e) { return matches(e.error()); });
    return found == errors.end() ? nullptr : &*found;
}

// The names a server certificate is for: its DNS and address alternative names, else its
// common name.
QString NamesOf(const QSslCertificate& certificate) {
    QStringList names;
    const auto alternatives = certificate.subjectAlternativeNames();
    for (auto it = alternatives.cbegin(); it != alternatives.cend(); ++it) {
        if (it.key() == QSsl::DnsEntry || it.key() == QSsl::IpAddressEntry) names << it.value();
    }
    // A certificate without a common name leaves the list empty here, and the joined result is
    // then an empty string, which JudgeTlsErrors tests for.
    if (names.isEmpty()) names = certificate.subjectInfo(QSslCertificate::CommonName);
    names.removeDuplicates();
    return names.join(QStringLiteral(", "));
}

std::optional<QByteArray> ReadTlsFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

// QSslKey must be told the algorithm, which the caller does not know, so each one is tried until
// the key parses. No passphrase is given, and a null key means that none of the three fitted.
QSslKey PemPrivateKey(const QByteArray& pem) {
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        QSslKey key(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull()) return key;
    }
    return {};
}

// The result is false in every case, so that a caller can store the text and fail in one return
// statement. problem may be null.
bool TlsFileProblem(QString* problem, const QString& text) {
    if (problem != nullptr) *problem = text;
    return false;
}

bool SetCa(QSslConfiguration& configuration, const QString& caFile, QString* problem) {
    const auto content = ReadTlsFile(caFile);
    if (!content)
        return TlsFileProblem(problem, QStringLiteral("cannot read the CA file %1").arg(caFile));
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(*content, QSsl::Pem);
    if (certificates.isEmpty()) {
        return TlsFileProblem(
            problem, QStringLiteral("the CA file %1 holds no PEM certificate").arg(caFile));
    }
    // This replaces the list of the default configuration and does not add to it: once a CA file
    // is named, the certificates in it are the ones the server's chain is checked against.
    configuration.setCaCertificates(certificates);
    return true;
}

bool SetClientCertificate(QSslConfiguration& configuration, const TlsFiles& files,
                          QString* problem) {
    const auto content = ReadTlsFile(files.certFile);
    if (!content) {
        return TlsFileProblem(
            problem, QStringLiteral("cannot read the certificate file %1").arg(files.certFile));
    }
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(*content, QSsl::Pem);
    if (certificates.isEmpty()) {
        return TlsFileProblem(
            problem, QStringLiteral("the file %1 holds no PEM certificate").arg(files.certFile));
    }
    const QString keyFile = files.keyFile.isEmpty() ? files.certFile : files.keyFile;
    // A file that holds both parts is read once: its bytes serve for the certificate and for the
    // key.
    const auto keyContent = keyFile == files.certFile ? content : ReadTlsFile(keyFile);
    if (!keyContent)
        return TlsFileProblem(problem, QStringLiteral("cannot read the key file %1").arg(keyFile));
    const QSslKey key = PemPrivateKey(*keyContent);
    if (key.isNull()) {
        return TlsFileProblem(problem,
                              QStringLiteral("the file %1 holds no PEM private key").arg(keyFile));
    }
    // The first certificate in the file is the one presented, so the client's own must come before
    // any issuer's. The configuration is touched only once both the certificate and the key have
    // parsed.
    configuration.setLocalCertificate(certificates.front());
    configuration.setPrivateKey(key);
    return true;
}

}  // namespace

std::optional<QSslConfiguration> TlsConfiguration(const TlsFiles& files, QString* problem) {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!files.caFile.isEmpty() && !SetCa(configuration, files.caFile, problem)) {
        return std::nullopt;
    }
    if (!files.certFile.isEmpty() && !SetClientCertificate(configuration, files, problem)) {
        return std::nullopt;
    }
    return configuration;
}

// The list can hold several errors, and the order of the checks, not of the list, picks the
// verdict: HostNameMismatch followed by SelfSignedCertificate gives TlsUnknownCa.
TlsVerdict JudgeTlsErrors(const QList<QSslError>& errors, const QString& where, const QString& host,
                          const QString& caAdvice) {
    if (FirstError(errors, IsTrustError) != nullptr) {
        return {NetworkCheck::Kind::TlsUnknownCa,
                QStringLiteral("the certificate of %1 is not signed by a trusted CA (%2)")
                    .arg(where, caAdvice)};
    }
    const auto expired = [](QSslError::SslError e) { return e == QSslError::CertificateExpired; };
    if (FirstError(errors, expired) != nullptr) {
        return {NetworkCheck::Kind::TlsExpired,
                QStringLiteral("the certificate of %1 has expired").arg(where)};
    }
    const auto wrongName = [](QSslError::SslError e) { return e == QSslError::HostNameMismatch; };
    if (const QSslError* mismatch = FirstError(errors, wrongName); mismatch != nullptr) {
        const QString names = NamesOf(mismatch->certificate());
        // The values go into a single arg call, so a percent sign in a certificate's name is not
        // taken for a place marker.
        return {
            NetworkCheck::Kind::TlsWrongHost,
            names.isEmpty()
                ? QStringLiteral("the certificate of %1 is not for the name %2").arg(where, host)
                : QStringLiteral("the certificate of %1 is for %2, not for the name %3")
                      .arg(where, names, host)};
    }
    const auto notYet = [](QSslError::SslError e) {
        return e == QSslError::CertificateNotYetValid;
    };
    if (FirstError(errors, notYet) != nullptr) {
        return {NetworkCheck::Kind::TlsOther,
                QStringLiteral("the certificate of %1 is not valid yet (check the clocks of this "
                               "computer and of the server)")
                    .arg(where)};
    }
    const QString first =
        errors.isEmpty() ? QStringLiteral("no reason given") : errors.front().errorString();
    return {NetworkCheck::Kind::TlsOther,
            QStringLiteral("the TLS handshake with %1 failed: %2").arg(where, first)};
}

}  // namespace q8
