/*
 * Makes a real connection to a URL's port in blocking stages and turns the outcome into a kind and
 * a sentence for the user. CheckNetworkPort parses the URL, loads the TLS files and resolves the
 * host; Reach then connects, makes the handshake and, for RFC 2217, negotiates. A Target carries
 * the names and one shared deadline through the helpers, so a later stage gets only the time the
 * earlier ones left. Only a failed connect moves on to the next address; a failure at another
 * stage ends the check.
 */
#include "device/network_port_check.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QList>
#include <QSslSocket>
#include <QTcpSocket>
#include <memory>
#include <string>

#include "device/network_tls.h"
#include "device/telnet_option_reply.h"
#include "platform/net/network_address.h"

namespace q8 {

namespace {

using Kind = NetworkCheck::Kind;
using Negotiation = NetworkCheck::Negotiation;
using q8user::platform::net::NetworkAddress;
using q8user::platform::net::Transport;

// The server a check is about, and the budget it has.
struct Target {
    NetworkAddress address;
    QString host;
    QString where;  // "plant-gw:4001", "[::1]:2217"
    // The budget is kept for the messages, while the deadline measures what is left of it.
    int budgetMs = 0;
    QDeadlineTimer deadline;
    QString caAdvice;
};

// The defaults suit a check that ended before a usable connection. A failed TLS handshake uses
// them too, because connected covers the handshake as well.
NetworkCheck CheckResult(Kind kind, const QString& text, bool connected = false,
                         Negotiation negotiation = Negotiation::NotTried) {
    return {kind, connected, negotiation, text};
}

// An IPv6 address has colons of its own, so brackets keep the port apart: "::1" and 2217 give
// "[::1]:2217".
QString WhereOf(const QString& host, quint16 port) {
    const QString shown =
        host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shown + QLatin1Char(':') + QString::number(port);
}

// Never below 0, because the sockets' waitFor functions take -1 as no time-out at all.
int RemainingMs(const Target& target) {
    return static_cast<int>(std::max<qint64>(0, target.deadline.remainingTime()));
}

// The host's addresses; empty when it has none (failure says why).
QList<QHostAddress> Resolve(const QString& host, QString& failure) {
    // An address written as a number needs no lookup.
    if (QHostAddress literal; literal.setAddress(host)) return {literal};
    const QHostInfo info = QHostInfo::fromName(host);
    if (info.error() == QHostInfo::NoError && !info.addresses().isEmpty()) {
        return info.addresses();
    }
    // A lookup that ends without an error but with no address is reported like an unknown name;
    // other errors carry Qt's own text.
    failure = info.error() == QHostInfo::HostNotFound || info.error() == QHostInfo::NoError
                  ? QStringLiteral(
                        "no host has the name %1 (check the name, or give the "
                        "server's address)")
                        .arg(host)
                  : QStringLiteral("the name %1 could not be looked up (%2)")
                        .arg(host, info.errorString());
    return {};
}

// Reads the socket's last error, so it must be called while the socket of the failed attempt still
// exists. Errors without a case of their own count as Unreachable and keep Qt's text.
NetworkCheck ConnectFailure(const QAbstractSocket& socket, const Target& target) {
    const QString prefix = QStringLiteral("cannot connect to %1: ").arg(target.where);
    switch (socket.error()) {
        case QAbstractSocket::ConnectionRefusedError:
            return CheckResult(
                Kind::Refused,
                prefix + QStringLiteral("the connection was refused (is the serial "
                                        "server running, and listening on that port?)"));
        case QAbstractSocket::SocketTimeoutError:
            return CheckResult(
                Kind::TimedOut,
                prefix + QStringLiteral("no answer within %1 ms (is the server on, and "
                                        "does no firewall drop the connection?)")
                             .arg(target.budgetMs));
        case QAbstractSocket::NetworkError:
            return CheckResult(
                Kind::Unreachable,
                prefix + QStringLiteral("the network or the host is unreachable (check "
                                        "this computer's network connection and its "
                                        "route to the server)"));
        default:
            return CheckResult(Kind::Unreachable, prefix + socket.errorString());
    }
}

// Connects to one address within ms; for TLS the handshake begins on the way.
bool ConnectTo(QTcpSocket& socket, const QHostAddress& address, const Target& target, int ms) {
    if (auto* tls = qobject_cast<QSslSocket*>(&socket); tls != nullptr) {
        // The socket connects to the resolved address, but the certificate is checked against the
        // host as the URL gives it. Without that last argument the name compared would be the
        // numeric address.
        tls->connectToHostEncrypted(address.toString(), target.address.port, target.host);
    } else {
        socket.connectToHost(address, target.address.port);
    }
    // For TLS too this waits for the TCP connection alone; Reach waits for the handshake.
    return socket.waitForConnected(ms);
}

// The order of the tests matters: certificate errors say most about the cause, so they are judged
// before the socket's general error.
NetworkCheck HandshakeFailure(const QSslSocket& socket, const Target& target) {
    if (!socket.sslHandshakeErrors().isEmpty()) {
        const TlsVerdict verdict =
            JudgeTlsErrors(socket.sslHandshakeErrors(), target.where, target.host, target.caAdvice);
        return CheckResult(verdict.kind, verdict.text);
    }
    // With no time left the failure counts as a time-out, whatever error the socket holds.
    if (socket.error() == QAbstractSocket::SocketTimeoutError || RemainingMs(target) == 0) {
        return CheckResult(
            Kind::TimedOut,
            QStringLiteral("%1 took the connection but made no TLS handshake within %2 "
                           "ms (is it a TLS port? without TLS the URL begins rfc2217:// "
                           "or tcp://)")
                .arg(target.where)
                .arg(target.budgetMs));
    }
    if (socket.error() == QAbstractSocket::RemoteHostClosedError) {
        return CheckResult(
            Kind::TlsOther,
            QStringLiteral("%1 closed the connection in the TLS handshake (does it want "
                           "a client certificate? give it with cert=FILE)")
                .arg(target.where));
    }
    return CheckResult(Kind::TlsOther, QStringLiteral("the TLS handshake with %1 failed: %2")
                                           .arg(target.where, socket.errorString()));
}

// Offers the COM port option and waits for the server's answer.
NetworkCheck Negotiate(QTcpSocket& socket, const Target& target) {
    socket.write(ComPortOptionOffer());
    // The answer may arrive in pieces, so the bytes are collected and the whole of them is judged
    // again after each read.
    QByteArray received;
    while (true) {
        const bool more = socket.waitForReadyRead(RemainingMs(target));
        // Read even when the wait failed, so that bytes which came just before a close still
        // count.
        received += socket.readAll();
        // The answer is judged before the connection's state: a server that refuses the option and
        // then hangs up gives OptionRefused, not Refused.
        switch (ComPortOptionReply(received)) {
            case ComPortReply::Accepted:
                return CheckResult(Kind::Reachable,
                                   QStringLiteral("reachable, COM port option accepted"), true,
                                   Negotiation::Accepted);
            case ComPortReply::Refused:
                return CheckResult(
                    Kind::OptionRefused,
                    QStringLiteral("%1 refused the COM port option (a raw TCP port? its "
                                   "URL begins tcp://)")
                        .arg(target.where),
                    true, Negotiation::Refused);
            case ComPortReply::None:
                break;
        }
        if (socket.state() != QAbstractSocket::ConnectedState) {
            return CheckResult(
                Kind::Refused,
                QStringLiteral("%1 took the connection and closed it again (is another "
                               "client using that port?)")
                    .arg(target.where),
                true, Negotiation::NoAnswer);
        }
        // Bytes that decide nothing lead to another wait with the time left. If they come 4990 ms
        // into a budget of 5000, the next wait lasts about 10 ms and, if nothing more arrives, the
        // check ends here.
        if (!more && RemainingMs(target) == 0) {
            return CheckResult(
                Kind::TimedOut,
                QStringLiteral("%1 took the connection but did not answer the COM port "
                               "option within %2 ms (a raw TCP port? its URL begins "
                               "tcp://)")
                    .arg(target.where)
                    .arg(target.budgetMs),
                true, Negotiation::NoAnswer);
        }
    }
}

// A null configuration means no TLS. The socket's class carries that choice onward: ConnectTo and
// Reach find out by a cast whether there is a handshake to make.
std::unique_ptr<QTcpSocket> SocketFor(const QSslConfiguration* tls) {
    if (tls == nullptr) return std::make_unique<QTcpSocket>();
    auto socket = std::make_unique<QSslSocket>();
    socket->setSslConfiguration(*tls);
    return socket;
}

// Connects to every address in turn (each with its share of the time left), then makes the
// handshake and the negotiation the URL asks for on the first connection made.
NetworkCheck Reach(const Target& target, const QList<QHostAddress>& addresses,
                   const QSslConfiguration* tls) {
    // Keeps the failure of the first address, which is the one reported when no address connects.
    // The caller passes at least one address, so it is filled before it is returned.
    NetworkCheck first;
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        // The time left is divided by the addresses left. With 5000 ms and two addresses the first
        // may take 2500; if it is refused at once, the second has nearly the full 5000, and the
        // last address gets all that remains.
        const int share = RemainingMs(target) / static_cast<int>(addresses.size() - i);
        // Each attempt has a new socket, so no state or error of a failed one reaches the next.
        const std::unique_ptr<QTcpSocket> socket = SocketFor(tls);
        if (!ConnectTo(*socket, addresses[i], target, share)) {
            if (i == 0) first = ConnectFailure(*socket, target);
            continue;
        }
        if (auto* secure = qobject_cast<QSslSocket*>(socket.get());
            secure != nullptr && !secure->waitForEncrypted(RemainingMs(target))) {
            // The server was reached, so its handshake failure is the answer and the other
            // addresses are not tried.
            return HandshakeFailure(*secure, target);
        }
        if (target.address.transport == Transport::Rfc2217) return Negotiate(*socket, target);
        return CheckResult(Kind::Reachable, QStringLiteral("reachable"), true);
    }
    return first;
}

}  // namespace

NetworkCheck CheckNetworkPort(const QString& url, const NetworkCheckOptions& options) {
    std::string problem;
    const auto address = q8user::platform::net::ParseNetworkAddress(url.toStdString(), &problem);
    if (!address) return CheckResult(Kind::BadUrl, QString::fromStdString(problem));
    Target target;
    target.address = *address;
    target.host = QString::fromStdString(address->host);
    target.where = WhereOf(target.host, address->port);
    // A latency of 20 in the URL makes the default budget 5020 ms.
    target.budgetMs = options.timeoutMs + static_cast<int>(address->latencyMs);
    // The clock starts before the files are read and the name is looked up, so both use up time
    // meant for connecting.
    target.deadline = QDeadlineTimer(target.budgetMs);
    target.caAdvice = options.caAdvice;

    // Declared out here because Reach gets a pointer to it, which must stay valid until the check
    // returns.
    std::optional<QSslConfiguration> tls;
    if (address->tls) {
        // A CA file named in the URL wins over the one in the options.
        const TlsFiles files{
            address->caFile.empty() ? options.caFile : QString::fromStdString(address->caFile),
            QString::fromStdString(address->certFile), QString::fromStdString(address->keyFile)};
        QString unreadable;
        tls = TlsConfiguration(files, &unreadable);
        // Files that give no configuration end the check before the host is looked up or
        // contacted.
        if (!tls) {
            return CheckResult(Kind::TlsOther,
                               QStringLiteral("cannot check the certificate of %1: %2")
                                   .arg(target.where, unreadable));
        }
    }
    QString failure;
    const QList<QHostAddress> addresses = Resolve(target.host, failure);
    if (addresses.isEmpty()) {
        return CheckResult(Kind::NoSuchHost,
                           QStringLiteral("cannot connect to %1: ").arg(target.where) + failure);
    }
    return Reach(target, addresses, tls ? &*tls : nullptr);
}

}  // namespace q8
