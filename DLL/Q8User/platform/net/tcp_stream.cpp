// A plain TCP socket as a ByteStream: non-blocking calls, poll for every wait, and no SIGPIPE
// when the server has gone.
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/deadline.h"
#include "platform/net/tcp_connect.h"

namespace q8user::platform::net {

namespace {

using Clock = std::chrono::steady_clock;

// Waits for events on fd until the deadline: 1 ready, 0 timed out, -1 failed.
int WaitFor(int fd, short events, Clock::time_point deadline) {
    // The deadline is fixed, so a signal restarts poll without lengthening the wait. A socket
    // error or hang-up also counts as ready, and the caller's next send or recv reports it.
    for (;;) {
        pollfd watch{fd, events, 0};
        const int ready = ::poll(&watch, 1, MillisecondsUntil(deadline));
        if (ready > 0) return 1;
        if (ready == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

class TcpStream final : public ByteStream {
  public:
    explicit TcpStream(UniqueFd socket) : socket_(std::move(socket)) {}

    // Tries to send first and waits only when the socket takes no more. The count holds on failure
    // too: if 60 of 100 bytes were taken before the deadline, the result is TimedOut with 60, and
    // the caller has to go on from byte 60.
    StreamResult Send(const uint8_t* bytes, size_t count, int timeoutMs) override {
        StreamResult result;
        if (!socket_) return {StreamResult::Status::Failed, 0};
        const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        while (result.count < count) {
            const ssize_t put = ::send(socket_.get(), bytes + result.count, count - result.count,
                                       MSG_NOSIGNAL | MSG_DONTWAIT);
            if (put > 0) {
                result.count += static_cast<size_t>(put);
                continue;
            }
            if (put < 0 && errno == EINTR) continue;
            if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return Broke(result);
            const int ready = WaitFor(socket_.get(), POLLOUT, deadline);
            if (ready < 0) return Broke(result);
            if (ready == 0) {
                result.status = StreamResult::Status::TimedOut;
                return result;
            }
        }
        return result;
    }

    StreamResult Receive(uint8_t* buffer, size_t capacity, int timeoutMs) override {
        if (!socket_) return {StreamResult::Status::Failed, 0};
        // recv with no room returns 0, which would be mistaken below for the server closing.
        if (capacity == 0) return {};
        const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        for (;;) {
            const ssize_t got = ::recv(socket_.get(), buffer, capacity, MSG_DONTWAIT);
            if (got > 0) return {StreamResult::Status::Ok, static_cast<size_t>(got)};
            if (got == 0) return {StreamResult::Status::Closed, 0};
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return {StreamResult::Status::Failed, 0};
            // With no time to wait, the one recv was the whole attempt and poll is not called.
            if (timeoutMs <= 0) return {StreamResult::Status::TimedOut, 0};
            const int ready = WaitFor(socket_.get(), POLLIN, deadline);
            if (ready < 0) return {StreamResult::Status::Failed, 0};
            if (ready == 0) return {StreamResult::Status::TimedOut, 0};
        }
    }

    int NativeHandle() const noexcept override { return socket_.get(); }
    // This class holds no received bytes back, so polling NativeHandle shows whatever there is to
    // read.
    size_t Buffered() const noexcept override { return 0; }

  private:
    // Has to run before anything else changes errno, which still holds the failure of send or
    // poll. EPIPE means the connection no longer takes data; the count already sent is kept.
    static StreamResult Broke(StreamResult sofar) {
        sofar.status = errno == EPIPE ? StreamResult::Status::Closed : StreamResult::Status::Failed;
        return sofar;
    }

    UniqueFd socket_;
};

}  // namespace

std::unique_ptr<ByteStream> MakeTcpStream(UniqueFd socket) {
    return std::make_unique<TcpStream>(std::move(socket));
}

}  // namespace q8user::platform::net
