// Whether a port behind a serial server can be reached, in plain words: the updater's own
// diagnostic connect, apart from the device libraries. It resolves the host, connects to each of
// its addresses in turn, makes the TLS handshake of a +tls URL (against the system's store or the
// CA file), and on an rfc2217 URL offers the COM port option and waits for the server's answer.
// It sends no device request, and gives up after a time-out.
#pragma once

#include <QString>

namespace q8 {

// The time the whole check may take when the URL adds no latency.
inline constexpr int kNetworkCheckTimeoutMs = 5000;

struct NetworkCheckOptions {
    int timeoutMs = kNetworkCheckTimeoutMs;  // the URL's latency= is added
    QString caFile;                          // for a +tls URL without ca=; empty: the system's
    // What to do about a server whose CA is not trusted, in the words of the caller's interface.
    QString caAdvice = QStringLiteral("give its CA with --ca FILE");
};

struct NetworkCheck {
    enum class Kind {
        Reachable,
        NoSuchHost,
        Refused,
        Unreachable,
        TimedOut,
        TlsExpired,
        TlsWrongHost,
        TlsUnknownCa,
        TlsOther,
        OptionRefused,
        BadUrl,
    };
    enum class Negotiation { NotTried, Accepted, Refused, NoAnswer };

    Kind kind = Kind::BadUrl;
    bool connected = false;  // the connection (and its TLS handshake) was made
    Negotiation negotiation = Negotiation::NotTried;
    // "cannot connect to 127.0.0.1:4001: the connection was refused (is the serial server
    // running, and listening on that port?)"; for a reachable port "reachable, COM port option
    // accepted" or "reachable".
    QString text;

    bool Reachable() const { return kind == Kind::Reachable; }
};

NetworkCheck CheckNetworkPort(const QString& url, const NetworkCheckOptions& options = {});

}  // namespace q8
