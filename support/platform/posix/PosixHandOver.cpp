#include "platform/posix/PosixHandOver.h"
#include "platform/HandOverWire.h"
#include "platform/posix/PosixSys.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::posix
{

namespace
{

/// The channel's address: abstract (leading zero byte), per user.
socklen_t channelAddress(const std::string& name, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string text = "tarvolin-hand-over/" + name + "/" + std::to_string(::geteuid());
    const std::size_t length = std::min(text.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, text.data(), length);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

bool peerIsThisUser(int fd)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == ::geteuid();
}

void limitWaiting(int fd)
{
    const timeval limit{handover::kPeerTimeoutSeconds, 0};
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

bool readExactly(int fd, void* buffer, std::size_t length)
{
    auto* at = static_cast<char*>(buffer);
    while (length > 0) {
        const ssize_t got = ::recv(fd, at, length, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        at += got;
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

bool writeAll(int fd, const char* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t sent = ::send(fd, data, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        data += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

/// Serves the channel on a thread of its own until destroyed.
class HandOverChannel : public Lease
{
  public:
    HandOverChannel(Fd listening, Fd wakeRead, Fd wakeWrite, Processes::HandOverReceiver receive)
        : m_listening(std::move(listening)), m_wakeRead(std::move(wakeRead)), m_wakeWrite(std::move(wakeWrite)),
          m_receive(std::move(receive)), m_thread([this] { serve(); })
    {
    }
    ~HandOverChannel() override
    {
        const char stop = 0;
        (void)!::write(m_wakeWrite.get(), &stop, 1);
        m_thread.join();
    }

  private:
    void serve()
    {
        for (;;) {
            pollfd watched[2] = {{m_listening.get(), POLLIN, 0}, {m_wakeRead.get(), POLLIN, 0}};
            if (::poll(watched, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if (watched[1].revents != 0) {
                return;
            }
            Fd peer(::accept4(m_listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (peer.get() >= 0) {
                takeFrom(peer.get());
            }
        }
    }

    void takeFrom(int peer)
    {
        if (!peerIsThisUser(peer)) {
            return;
        }
        limitWaiting(peer);
        auto items =
            handover::decode([peer](void* buffer, std::size_t length) { return readExactly(peer, buffer, length); });
        if (!items) {
            return;
        }
        m_receive(std::move(*items));
        const char taken = handover::kTaken;
        (void)writeAll(peer, &taken, 1);
    }

    Fd m_listening;
    Fd m_wakeRead;
    Fd m_wakeWrite;
    Processes::HandOverReceiver m_receive;
    std::thread m_thread; // last: starts once the members it uses are there
};

} // namespace

std::unique_ptr<Lease> claimHandOver(const std::string& name, Processes::HandOverReceiver receive, SysError& error)
{
    Fd listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    const socklen_t length = channelAddress(name, address);
    int wake[2] = {-1, -1};
    if (listening.get() < 0 || ::bind(listening.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listening.get(), 64) != 0 || ::pipe2(wake, O_CLOEXEC) != 0) {
        error = errno == EADDRINUSE ? errExists() : errno;
        return nullptr;
    }
    error = 0;
    return std::make_unique<HandOverChannel>(std::move(listening), Fd(wake[0]), Fd(wake[1]), std::move(receive));
}

SysError handOver(const std::string& name, const std::vector<std::string>& items)
{
    Fd peer(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (peer.get() < 0) {
        return errno;
    }
    sockaddr_un address{};
    const socklen_t length = channelAddress(name, address);
    if (::connect(peer.get(), reinterpret_cast<sockaddr*>(&address), length) != 0) {
        return errno == ECONNREFUSED || errno == ENOENT ? errNotFound() : errno;
    }
    if (!peerIsThisUser(peer.get())) {
        return errAccessDenied();
    }
    limitWaiting(peer.get());
    const std::string message = handover::encode(items);
    char answer = 0;
    errno = 0;
    if (!writeAll(peer.get(), message.data(), message.size()) || !readExactly(peer.get(), &answer, 1)) {
        return errno != 0 ? errno : EPIPE;
    }
    return answer == handover::kTaken ? 0 : EPROTO;
}

} // namespace platform::posix
