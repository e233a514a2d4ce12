/*
 * Runs TLS over a connected socket, with a deadline on the handshake, reads and writes. StartTls
 * builds a context from the address's trust and client certificate settings, ties the session to
 * the server's name and performs the handshake; only a finished handshake yields a TlsStream. From
 * then on Send and Receive both loop: call OpenSSL, let StepAfter read the outcome, and let Await
 * wait on the socket or end the call. OpenSSL's error queue belongs to the thread and outlives a
 * call, so it is emptied before each of these I/O calls.
 */
#include "platform/net/tls_stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/net/sigpipe_guard.h"

namespace q8user::platform::net {

namespace {

struct ContextFree {
    void operator()(SSL_CTX* context) const noexcept { SSL_CTX_free(context); }
};
struct SslFree {
    void operator()(SSL* ssl) const noexcept { SSL_free(ssl); }
};
using ContextPtr = std::unique_ptr<SSL_CTX, ContextFree>;
using SslPtr = std::unique_ptr<SSL, SslFree>;

using Clock = std::chrono::steady_clock;

// Milliseconds left until deadline, rounded up, never below 0.
int MsLeft(Clock::time_point deadline) {
    // Rounding down would turn the last 0.4 ms into 0 and make WaitUntilReady spin on poll until
    // the deadline; the upper limit keeps the value within int.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1'000'000'000));
}

Clock::time_point DeadlineIn(int timeoutMs) {
    return Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
}

// Waits until the socket is ready for events or the deadline passes: true when ready (or in
// error, which the next call reports).
bool WaitUntilReady(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, MsLeft(deadline));
        if (ready > 0) return true;
        if (ready == 0 && Clock::now() >= deadline) return false;
        if (ready < 0 && errno != EINTR) return true;
    }
}

// OpenSSL's error queue as text, emptied.
std::string OpenSslWords() {
    std::string words;
    // ERR_get_error removes the oldest entry, so the words come in the order the errors arose.
    while (const unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        if (!words.empty()) words += "; ";
        words += text;
    }
    return words;
}

// Where an OpenSSL call that failed leaves the connection.
enum class Step { Done, WantRead, WantWrite, Closed, Broken };

// Has to follow the failed call directly, on the same thread: SSL_get_error looks at the thread's
// error queue, where an old entry would turn a plain wait into Broken. The default case takes in
// SSL_ERROR_SYSCALL and SSL_ERROR_SSL, after which the session cannot be used again.
Step StepAfter(SSL* ssl, int result) {
    switch (SSL_get_error(ssl, result)) {
        case SSL_ERROR_NONE:
            return Step::Done;
        case SSL_ERROR_WANT_READ:
            return Step::WantRead;
        case SSL_ERROR_WANT_WRITE:
            return Step::WantWrite;
        case SSL_ERROR_ZERO_RETURN:
            return Step::Closed;
        default:
            return Step::Broken;
    }
}

class TlsStream final : public ByteStream {
  public:
    TlsStream(UniqueFd socket, ContextPtr context, SslPtr ssl) noexcept
        : socket_(std::move(socket)), context_(std::move(context)), ssl_(std::move(ssl)) {}
    ~TlsStream() override {
        // close_notify, once and without waiting for the server's: the socket closes after it.
        if (broken_) return;
        // OpenSSL allows no SSL_shutdown after a fatal error, hence the return above. A stream
        // that ended as Closed still gets here.
        const SigpipeGuard guard;
        ERR_clear_error();
        SSL_shutdown(ssl_.get());
        ERR_clear_error();
    }

    // On a time-out, part of a record may be on the wire without being in the count. The next Send
    // must therefore begin with the same bytes, from bytes + count on and no fewer of them, or
    // OpenSSL rejects the retry.
    StreamResult Send(const uint8_t* bytes, size_t count, int timeoutMs) override {
        const auto deadline = DeadlineIn(timeoutMs);
        StreamResult result;
        if (broken_) return {StreamResult::Status::Failed, 0};
        // OpenSSL writes to the socket itself, where MSG_NOSIGNAL cannot be passed, so the guard
        // is held for the whole loop.
        const SigpipeGuard guard;
        while (result.count < count) {
            ERR_clear_error();
            size_t written = 0;
            // One call takes at most one record of up to 16384 bytes, so 40000 bytes need at least
            // three turns (16384, 16384, 7232).
            const int done =
                SSL_write_ex(ssl_.get(), bytes + result.count, count - result.count, &written);
            if (done == 1) {
                result.count += written;
                continue;
            }
            if (!Await(StepAfter(ssl_.get(), done), deadline, result.status)) return result;
        }
        return result;
    }

    StreamResult Receive(uint8_t* buffer, size_t capacity, int timeoutMs) override {
        const auto deadline = DeadlineIn(timeoutMs);
        StreamResult result;
        if (broken_) return {StreamResult::Status::Failed, 0};
        if (capacity == 0) return result;
        for (;;) {
            ERR_clear_error();
            // Reading comes before waiting: the rest of a record may already sit inside OpenSSL
            // while the socket is quiet, and poll would not see it.
            const int done = SSL_read_ex(ssl_.get(), buffer, capacity, &result.count);
            if (done == 1) return result;
            result.count = 0;
            if (!Await(StepAfter(ssl_.get(), done), deadline, result.status)) return result;
        }
    }

    int NativeHandle() const noexcept override { return socket_.get(); }

    // Read-ahead stays off: OpenSSL then takes one record at a time from the socket, so that
    // nothing but the rest of the current record waits inside it when the socket is quiet.
    size_t Buffered() const noexcept override {
        const int pending = SSL_pending(ssl_.get());
        return pending > 0 ? static_cast<size_t>(pending) : 0;
    }

  private:
    // After a call that did not finish: waits for what it wants and says to call again (true),
    // or sets why it ends (false).
    bool Await(Step step, Clock::time_point deadline, StreamResult::Status& status) {
        // A write can want to read, and a read to write, when TLS has messages of its own to
        // exchange, so the events follow step and not the direction of the call.
        switch (step) {
            case Step::Done:
                return true;
            case Step::WantRead:
            case Step::WantWrite: {
                const short events = step == Step::WantRead ? POLLIN : POLLOUT;
                if (WaitUntilReady(socket_.get(), events, deadline)) return true;
                status = StreamResult::Status::TimedOut;
                return false;
            }
            case Step::Closed:
                status = StreamResult::Status::Closed;
                return false;
            case Step::Broken:
                // Never cleared again: Send and Receive then fail at once. A time-out or a close
                // does not set it.
                broken_ = true;
                status = StreamResult::Status::Failed;
                return false;
        }
        return false;
    }

    UniqueFd socket_;
    ContextPtr context_;
    SslPtr ssl_;  // freed before the context and the socket
    bool broken_ = false;
};

TlsConnection Failure(TlsError error, std::string detail) {
    TlsConnection failure;
    failure.error = error;
    failure.detail = std::move(detail);
    return failure;
}

// The CA certificates the server's is checked against: the CA file, or the system's store.
bool LoadTrust(SSL_CTX* context, const NetworkAddress& address, TlsConnection& failure) {
    // When a CA file is named, the system's store is not loaded, so only the CAs in that file
    // count.
    if (address.caFile.empty()) {
        if (SSL_CTX_set_default_verify_paths(context) == 1) return true;
        failure = Failure(TlsError::Handshake, "the system's CA store: " + OpenSslWords());
        return false;
    }
    if (SSL_CTX_load_verify_file(context, address.caFile.c_str()) == 1) return true;
    failure = Failure(TlsError::BadCaFile, "CA file '" + address.caFile + "': " + OpenSslWords());
    return false;
}

// The client certificate and its key, when the address names one.
bool LoadClientCertificate(SSL_CTX* context, const NetworkAddress& address,
                           TlsConnection& failure) {
    // Neither file means no client certificate, which is fine; a key alone is an error. A
    // certificate alone is allowed, and its file must then hold the key as well.
    if (address.certFile.empty()) {
        if (address.keyFile.empty()) return true;
        failure = Failure(TlsError::BadClientKey,
                          "key file '" + address.keyFile + "' without a client certificate");
        return false;
    }
    const std::string& keyFile = address.keyFile.empty() ? address.certFile : address.keyFile;
    if (SSL_CTX_use_certificate_chain_file(context, address.certFile.c_str()) != 1) {
        failure = Failure(TlsError::BadClientKey,
                          "client certificate '" + address.certFile + "': " + OpenSslWords());
        return false;
    }
    // The second call checks that key and certificate belong together, so that a mix-up shows here
    // and not during the handshake.
    if (SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(context) != 1) {
        failure =
            Failure(TlsError::BadClientKey, "client key '" + keyFile + "': " + OpenSslWords());
        return false;
    }
    return true;
}

ContextPtr MakeContext(const NetworkAddress& address, TlsConnection& failure) {
    ContextPtr context(SSL_CTX_new(TLS_client_method()));
    if (!context) {
        failure = Failure(TlsError::Handshake, OpenSslWords());
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    // With SSL_VERIFY_PEER and no callback, a chain or name that does not verify ends the
    // handshake, and HandshakeFailure then reads the reason.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    // A server that drops the connection without close_notify has closed it all the same.
    SSL_CTX_set_options(context.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Send reports what went record by record, and retries from where it stopped.
    SSL_CTX_set_mode(context.get(),
                     SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (!LoadTrust(context.get(), address, failure)) return nullptr;
    if (!LoadClientCertificate(context.get(), address, failure)) return nullptr;
    return context;
}

bool IsIpAddress(const std::string& host) {
    // Large enough for either family's result; only the return value matters.
    in6_addr ignored{};
    return ::inet_pton(AF_INET, host.c_str(), &ignored) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), &ignored) == 1;
}

// The name the certificate must carry: an IP address as such, a host name as a DNS name (and
// sent as the server name, for servers that hold several certificates).
bool NameTheServer(SSL* ssl, const std::string& host, TlsConnection& failure) {
    bool named = false;
    if (IsIpAddress(host)) {
        named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
    } else {
        // A wildcard may stand for a whole label, as in *.lan, but not for part of one, as in
        // com*.lan.
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        // SSL_set1_host with an empty name would switch the name check off, so an empty host has
        // to fail here.
        named = !host.empty() && SSL_set1_host(ssl, host.c_str()) == 1 &&
                SSL_set_tlsext_host_name(ssl, host.c_str()) == 1;
    }
    if (!named) failure = Failure(TlsError::Handshake, "cannot check the name '" + host + "'");
    return named;
}

// Codes without a case of their own become Handshake; HandshakeFailure still passes on OpenSSL's
// words for them.
TlsError ErrorOfVerification(long result) {
    switch (result) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return TlsError::Expired;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return TlsError::WrongHost;
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_UNTRUSTED:
        case X509_V_ERR_CERT_REJECTED:
        case X509_V_ERR_INVALID_CA:
            return TlsError::UnknownCa;
        default:
            return TlsError::Handshake;
    }
}

// Why a handshake that OpenSSL gave up on failed; systemError: errno after the call.
TlsConnection HandshakeFailure(SSL* ssl, Step step, int systemError) {
    // Asked first, because the error queue says that verification failed but not why. The result
    // is also X509_V_OK when no certificate was received; then the queue or systemError has to
    // explain.
    const long verification = SSL_get_verify_result(ssl);
    if (verification != X509_V_OK) {
        ERR_clear_error();
        return Failure(ErrorOfVerification(verification),
                       X509_verify_cert_error_string(verification));
    }
    std::string words = OpenSslWords();
    if (words.empty()) {
        words = step == Step::Closed || systemError == 0
                    ? "the server closed the connection during the TLS handshake"
                    : std::strerror(systemError);
    }
    return Failure(TlsError::Handshake, std::move(words));
}

}  // namespace

// The function owns socket: a failed start destroys it, a finished one moves it into the stream.
// The deadline is taken before the certificates are loaded, so that time counts too.
TlsConnection StartTls(UniqueFd socket, const NetworkAddress& address, int timeoutMs) {
    const auto deadline = DeadlineIn(timeoutMs);
    TlsConnection failure;
    ContextPtr context = MakeContext(address, failure);
    if (!context) return failure;
    SslPtr ssl(SSL_new(context.get()));
    if (!ssl) return Failure(TlsError::Handshake, OpenSslWords());
    if (!NameTheServer(ssl.get(), address.host, failure)) return failure;

    // O_NONBLOCK makes OpenSSL return with a wish to read or write instead of blocking past the
    // deadline. SSL_set_fd does not take ownership of the descriptor; socket keeps it.
    const int flags = ::fcntl(socket.get(), F_GETFL);
    if (flags < 0 || ::fcntl(socket.get(), F_SETFL, flags | O_NONBLOCK) != 0 ||
        SSL_set_fd(ssl.get(), socket.get()) != 1)
        return Failure(TlsError::Handshake, std::strerror(errno));

    const SigpipeGuard guard;
    for (;;) {
        ERR_clear_error();
        // Cleared before the call and copied right after it, so that HandshakeFailure does not
        // report an errno left by something else.
        errno = 0;
        const int done = SSL_connect(ssl.get());
        const int systemError = errno;
        // Under TLS 1.3 the client is done before the server has judged its certificate, so a
        // client certificate the server rejects shows up only in a later Send or Receive.
        if (done == 1) break;
        const Step step = StepAfter(ssl.get(), done);
        if (step != Step::WantRead && step != Step::WantWrite)
            return HandshakeFailure(ssl.get(), step, systemError);
        if (!WaitUntilReady(socket.get(), step == Step::WantRead ? POLLIN : POLLOUT, deadline))
            return Failure(TlsError::Handshake, "no TLS handshake within " +
                                                    std::to_string(std::max(timeoutMs, 0)) + " ms");
    }
    TlsConnection connection;
    connection.stream =
        std::make_unique<TlsStream>(std::move(socket), std::move(context), std::move(ssl));
    return connection;
}

}  // namespace q8user::platform::net
