// A loopback TCP server with a fixed script, on a thread of its own (the network check blocks the
// test's thread while it waits): it takes one connection at a time and either refuses the COM
// port option a client offers (IAC DONT 44), closes the connection at once, or takes what a
// client sends and never answers (a server that hangs).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <QTest>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace q8::test {

class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

class ScriptedServer {
  public:
    enum class Script { RefuseComPort, CloseAtOnce, Silent };

    explicit ScriptedServer(Script script)
        : script_(script), listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_.get() < 0 ||
            ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_.get(), 4) != 0 ||
            ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot listen on the loopback");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;
    ~ScriptedServer() {
        stop_ = true;
        thread_.join();
    }

    std::uint16_t port() const { return port_; }
    QString Url() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(port_); }
    // A client's connection is open now.
    bool Holding() const { return holding_; }
    int Accepted() const { return accepted_; }

  private:
    static constexpr int kPollMs = 20;

    bool Readable(int fd) const {
        pollfd entry{fd, POLLIN, 0};
        return ::poll(&entry, 1, kPollMs) > 0;
    }

    void Serve() {
        while (!stop_) {
            if (!Readable(listener_.get())) continue;
            const Descriptor client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (client.get() < 0) continue;
            ++accepted_;
            if (script_ == Script::CloseAtOnce) continue;
            holding_ = true;
            Talk(client.get());
            holding_ = false;
        }
    }

    // Until the client goes: the refusal once its offer is in.
    void Talk(int fd) {
        int offered = 0;
        bool answered = false;
        while (!stop_) {
            if (!Readable(fd)) continue;
            char bytes[64];
            const ssize_t got = ::read(fd, bytes, sizeof bytes);
            if (got <= 0) return;
            offered += static_cast<int>(got);
            if (script_ == Script::RefuseComPort && offered >= 3 && !answered) {
                const unsigned char refusal[] = {0xFF, 0xFE, 0x2C};
                answered = ::write(fd, refusal, sizeof refusal) == sizeof refusal;
            }
        }
    }

    Script script_;
    Descriptor listener_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> holding_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

// COM<number> in folder names a port behind a serial server: the file holds its URL.
inline void WritePortEntry(const std::filesystem::path& folder, int number, const QString& url) {
    QFile entry(QString::fromStdString((folder / ("COM" + std::to_string(number))).string()));
    QVERIFY(entry.open(QIODevice::WriteOnly));
    QVERIFY(entry.write(url.toUtf8() + "\n") > 0);
}

// A loopback port nobody listens on (bound and released again).
inline std::uint16_t FreeLoopbackPort() {
    const Descriptor probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (probe.get() < 0 ||
        ::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("no free loopback port");
    }
    return ntohs(address.sin_port);
}

}  // namespace q8::test
