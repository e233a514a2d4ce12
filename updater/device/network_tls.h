// The TLS side of the network check: the configuration a +tls URL asks for (its CA file, its
// client certificate and key) and what a failed handshake's errors say, in plain words.
#pragma once

#include <QList>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>
#include <optional>

#include "device/network_port_check.h"

namespace q8 {

struct TlsFiles {
    QString caFile;    // empty: the system's store
    QString certFile;  // empty: no client certificate
    QString keyFile;   // empty: the key is in certFile
};

// The configuration for files; nothing, with what is wrong in problem, when a file cannot be read
// as what it should hold.
std::optional<QSslConfiguration> TlsConfiguration(const TlsFiles& files, QString* problem);

struct TlsVerdict {
    NetworkCheck::Kind kind = NetworkCheck::Kind::TlsOther;
    QString text;
};

// What the handshake's errors mean for the server at where ("plant-gw:4001", its name host);
// the trust problem first, then the expiry, then the name.
TlsVerdict JudgeTlsErrors(const QList<QSslError>& errors, const QString& where, const QString& host,
                          const QString& caAdvice);

}  // namespace q8
