/*
 * Turns a host name and port into a connected TCP socket within one time limit. ConnectTcp fixes a
 * single deadline and hands it to ResolveName, which answers numeric addresses at once and
 * otherwise runs an asynchronous look-up. The address list that comes back is tried entry by entry
 * with ConnectOne, each try on a slice of the time still left. A name that does not resolve ends
 * the call before the first try.
 */
#include "platform/net/tcp_connect.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>
#include <utility>

#include "platform/deadline.h"

namespace q8user::platform::net {

namespace {

using Clock = std::chrono::steady_clock;

struct AddressListDeleter {
    void operator()(addrinfo* list) const noexcept {
        if (list != nullptr) ::freeaddrinfo(list);
    }
};
using AddressList = std::unique_ptr<addrinfo, AddressListDeleter>;

struct Resolved {
    AddressList list;
    ConnectError error = ConnectError::None;
    std::string detail;
};

// Fixing both socket type and protocol keeps the resolver from listing one address once per socket
// type, which would distort the time shares in ConnectTcp.
addrinfo StreamHints(int flags) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = flags;
    return hints;
}

// Owns list from the start, so it is freed on failure too. Success needs both code 0 and a list,
// so ConnectTcp has at least one entry when error is None. EAI_AGAIN, a temporary failure, counts
// as ResolveTimeout; other codes become BadAddress.
Resolved FromResolver(int code, addrinfo* list) {
    Resolved resolved;
    resolved.list.reset(list);
    if (code == 0 && list != nullptr) return resolved;
    resolved.list.reset();
    resolved.error = (code == EAI_AGAIN) ? ConnectError::ResolveTimeout : ConnectError::BadAddress;
    resolved.detail = code == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(code);
    return resolved;
}

// One asynchronous look-up: the resolver's thread writes into it until it is done, so it must
// live until then even when the caller has stopped waiting.
struct PendingLookup {
    std::string host;
    std::string service;
    addrinfo hints = StreamHints(0);
    gaicb request{};

    PendingLookup(std::string name, std::string port)
        : host(std::move(name)), service(std::move(port)) {
        // The request points into this object's own strings and hints, so the object must stay at
        // one address while the look-up runs; hence no copies, which also rules out moves.
        request.ar_name = host.c_str();
        request.ar_service = service.c_str();
        request.ar_request = &hints;
    }
    PendingLookup(const PendingLookup&) = delete;
    PendingLookup& operator=(const PendingLookup&) = delete;
    // ResolveName takes out a result it uses; only one that nobody took is freed here.
    ~PendingLookup() {
        if (request.ar_result != nullptr) ::freeaddrinfo(request.ar_result);
    }
};

// A look-up that could not be cancelled: a thread of its own waits for the resolver to finish
// with it and then frees it. The caller has long gone on with its time-out.
void AbandonLookup(std::unique_ptr<PendingLookup> lookup) {
    // Moving the unique_ptr leaves the PendingLookup where it is, so the resolver's pointers stay
    // valid. gai_suspend may return early, so gai_error decides when the wait is over.
    std::thread([owned = std::move(lookup)] {
        const gaicb* list[] = {&owned->request};
        while (::gai_error(&owned->request) == EAI_INPROGRESS) ::gai_suspend(list, 1, nullptr);
    }).detach();
}

Resolved ResolveName(const std::string& host, uint16_t port, Clock::time_point deadline) {
    const std::string service = std::to_string(port);
    // Addresses written as numbers need no resolver and no waiting.
    const addrinfo numeric = StreamHints(AI_NUMERICHOST | AI_NUMERICSERV);
    addrinfo* list = nullptr;
    const int code = ::getaddrinfo(host.c_str(), service.c_str(), &numeric, &list);
    // EAI_NONAME here means only that host is not written as a number; success and other errors
    // are final.
    if (code != EAI_NONAME) return FromResolver(code, list);

    auto lookup = std::make_unique<PendingLookup>(host, service);
    gaicb* requests[] = {&lookup->request};
    if (const int started = ::getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr); started != 0)
        return FromResolver(started, nullptr);
    const gaicb* waiting[] = {&lookup->request};
    for (;;) {
        const int state = ::gai_error(&lookup->request);
        if (state != EAI_INPROGRESS) {
            // Nulling ar_result keeps ~PendingLookup from freeing the list that FromResolver now
            // owns.
            addrinfo* result = std::exchange(lookup->request.ar_result, nullptr);
            return FromResolver(state, result);
        }
        const int wait = MillisecondsUntil(deadline);
        if (wait <= 0) break;
        const timespec pause{wait / 1000, static_cast<long>(wait % 1000) * 1'000'000L};
        ::gai_suspend(waiting, 1, &pause);
    }
    // Once cancelled, the request can be freed on return. If cancelling fails, it is either still
    // running and goes to AbandonLookup, or has just finished and is freed here; a result that
    // late is not used.
    if (::gai_cancel(&lookup->request) != EAI_CANCELED) {
        if (::gai_error(&lookup->request) == EAI_INPROGRESS) AbandonLookup(std::move(lookup));
    }
    Resolved timedOut;
    timedOut.error = ConnectError::ResolveTimeout;
    timedOut.detail = "the name '" + host + "' did not resolve in time";
    return timedOut;
}

// ETIMEDOUT covers both the system's own time-out and the one ConnectOne returns when its share of
// the time is used up.
ConnectError KindOf(int error) {
    switch (error) {
        case ECONNREFUSED:
            return ConnectError::Refused;
        case ENETUNREACH:
        case EHOSTUNREACH:
        case ETIMEDOUT:
        case EADDRNOTAVAIL:
        case ENETDOWN:
        case EHOSTDOWN:
            return ConnectError::Unreachable;
        default:
            return ConnectError::Other;
    }
}

void SetOption(int fd, int level, int name) {
    const int on = 1;
    static_cast<void>(::setsockopt(fd, level, name, &on, sizeof on));
}

// One address: a non-blocking connect that completes by the deadline. 0 or the errno value.
int ConnectOne(const addrinfo& address, Clock::time_point deadline, UniqueFd& socket) {
    UniqueFd fd(::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                         address.ai_protocol));
    if (!fd) return errno;
    if (::connect(fd.get(), address.ai_addr, address.ai_addrlen) != 0) {
        // EINTR does not stop a connect: as with EINPROGRESS, it goes on in the background and
        // poll tells when it ends.
        if (errno != EINPROGRESS && errno != EINTR) return errno;
        for (;;) {
            const int wait = MillisecondsUntil(deadline);
            if (wait <= 0) return ETIMEDOUT;
            pollfd watch{fd.get(), POLLOUT, 0};
            const int ready = ::poll(&watch, 1, wait);
            if (ready < 0 && errno != EINTR) return errno;
            if (ready > 0) break;
        }
        // POLLOUT also comes when the connect failed, so SO_ERROR has to tell the outcome.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
        if (error != 0) return error;
    }
    SetOption(fd.get(), IPPROTO_TCP, TCP_NODELAY);
    SetOption(fd.get(), SOL_SOCKET, SO_KEEPALIVE);
    socket = std::move(fd);
    return 0;
}

}  // namespace

TcpConnection ConnectTcp(const std::string& host, uint16_t port, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    TcpConnection connection;
    Resolved resolved = ResolveName(host, port, deadline);
    if (resolved.error != ConnectError::None) {
        connection.error = resolved.error;
        connection.detail = std::move(resolved.detail);
        return connection;
    }

    // With 9000 ms and three addresses the first gets up to 3000 ms; if it refuses at once, the
    // next gets about 4500 ms, half of what is left.
    size_t left = 0;
    for (const addrinfo* entry = resolved.list.get(); entry != nullptr; entry = entry->ai_next)
        ++left;
    bool allRefused = true;
    bool unreachable = false;
    int lastError = 0;
    for (const addrinfo* entry = resolved.list.get(); entry != nullptr; entry = entry->ai_next) {
        // Each address left gets its share of the time, so that one that swallows its SYN
        // leaves time for the next.
        const auto share = (deadline - Clock::now()) / static_cast<int>(left--);
        const int error = ConnectOne(*entry, Clock::now() + share, connection.socket);
        if (error == 0) return connection;
        lastError = error;
        allRefused = allRefused && error == ECONNREFUSED;
        unreachable = unreachable || KindOf(error) == ConnectError::Unreachable;
    }
    // One refusal and one time-out give Unreachable, in either order. The text describes the last
    // error, even when an earlier one decided the kind.
    connection.error = allRefused    ? ConnectError::Refused
                       : unreachable ? ConnectError::Unreachable
                                     : KindOf(lastError);
    connection.detail =
        lastError == ETIMEDOUT ? "the connection timed out" : std::string(std::strerror(lastError));
    return connection;
}

}  // namespace q8user::platform::net
