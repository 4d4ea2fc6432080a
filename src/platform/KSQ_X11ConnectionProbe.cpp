/*
 * Turns a display name into a Unix or TCP socket address and finds out whether something there
 * replies to an X set-up request. ProbeXServer parses the name and fixes one deadline, which
 * ProbeUnix or ProbeTcp hands down to the socket waits, so several addresses share a single time
 * budget. ConnectBefore yields a descriptor or a negative code; ProbeSocket maps the code to an
 * answer, or runs AskSetup and closes the descriptor. No state is kept between calls.
 */
#include "platform/KSQ_X11ConnectionProbe.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
using TClock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as "wait for ever"; with 0 it still reports
// what is ready now.
int MillisecondsLeft(TClock::time_point deadline) noexcept
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

/** Waits for `events` on `fd` until the deadline; the revents, 0 on timeout. */
short WaitFor(int fd, short events, TClock::time_point deadline) noexcept
{
    for (;;)
    {
        // Built anew on each round with the time still left, so a stream of signals cannot stretch
        // the wait.
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, MillisecondsLeft(deadline));
        if (r > 0)
            return p.revents;
        if (r == 0 || errno != EINTR)
            return 0;
    }
}

/** A non-blocking connect bounded by the deadline: the connected socket, -1 when refused, -2 when the
    connect itself did not finish in time. */
int ConnectBefore(int family, const sockaddr* address, socklen_t length, TClock::time_point deadline) noexcept
{
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, address, length) == 0)
        return fd;
    if (errno != EINPROGRESS && errno != EAGAIN)
    {
        ::close(fd);
        return -1;
    }
    // POLLERR and POLLHUP also mean the connect is over; SO_ERROR below tells success from
    // refusal.
    if ((WaitFor(fd, POLLOUT, deadline) & (POLLOUT | POLLERR | POLLHUP)) == 0)
    {
        ::close(fd);
        return -2;
    }
    int error = 0;
    socklen_t size = sizeof(error);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
    {
        ::close(fd);
        return -1;
    }
    return fd;
}

/** The set-up request without authorisation, in our byte order; then the first byte of any reply. */
TXServerAnswer AskSetup(int fd, TClock::time_point deadline) noexcept
{
    const std::uint16_t one = 1;
    const bool little = *reinterpret_cast<const unsigned char*>(&one) == 1;
    // On a little-endian machine the request starts 'l', 0, 11, 0; on a big-endian one 'B', 0, 0,
    // 11. The zeros after that are the minor version and the two authorisation lengths.
    unsigned char request[12] = {static_cast<unsigned char>(little ? 'l' : 'B'), 0};
    request[little ? 2 : 3] = 11;  // protocol 11.0, no authorisation name or data
    std::size_t sent = 0;
    while (sent < sizeof(request))
    {
        // Without MSG_NOSIGNAL, a peer that has closed would raise SIGPIPE, which by default ends
        // the whole host process.
        const ssize_t n = ::send(fd, request + sent, sizeof(request) - sent, MSG_NOSIGNAL);
        if (n > 0)
            sent += static_cast<std::size_t>(n);
        else if (n < 0 && (errno == EAGAIN || errno == EINTR))
        {
            if ((WaitFor(fd, POLLOUT, deadline) & POLLOUT) == 0)
                return TXServerAnswer::NoAnswerInTime;
        }
        else
            return TXServerAnswer::Answers;  // the server closed on us: it spoke, Xlib hears the rest
    }
    // Readable, or closed, within the limit: an answer (Xlib then gets its own reply or its own error).
    return WaitFor(fd, POLLIN, deadline) != 0 ? TXServerAnswer::Answers : TXServerAnswer::NoAnswerInTime;
}

// Takes over the descriptor: a connected one is closed here whatever the answer.
TXServerAnswer ProbeSocket(int fd, TClock::time_point deadline) noexcept
{
    if (fd == -1)
        return TXServerAnswer::NoServer;
    if (fd == -2)
        return TXServerAnswer::NoAnswerInTime;
    const TXServerAnswer answer = AskSetup(fd, deadline);
    ::close(fd);
    return answer;
}

TXServerAnswer ProbeUnix(const std::string& path, TClock::time_point deadline) noexcept
{
    sockaddr_un address{};
    if (path.size() + 1 >= sizeof(address.sun_path))
        return TXServerAnswer::NoServer;
    address.sun_family = AF_UNIX;
#ifdef __linux__
    // The abstract name first, as libxcb does: a server may listen there only.
    std::memcpy(address.sun_path + 1, path.data(), path.size());
    // An abstract name is delimited by the length alone, so trailing zeros would count as part of
    // it. For "/tmp/.X11-unix/X0" this is the offset of sun_path plus 1 plus 17.
    const auto abstractLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    const int fd = ConnectBefore(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), abstractLength, deadline);
    // Only a refusal leads on to the file-system path; after a timeout the shared deadline is
    // already spent.
    if (fd != -1)
        return ProbeSocket(fd, deadline);
    // The abstract name sat one byte further on, so its last character would survive behind the
    // shorter copy: "X0" would become "X00".
    std::memset(address.sun_path, 0, sizeof(address.sun_path));
#endif
    std::memcpy(address.sun_path, path.data(), path.size());
    return ProbeSocket(ConnectBefore(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), sizeof(address), deadline),
                       deadline);
}

TXServerAnswer ProbeTcp(const std::string& host, int display, TClock::time_point deadline) noexcept
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(6000 + display);
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr)
        return TXServerAnswer::NoServer;
    TXServerAnswer answer = TXServerAnswer::NoServer;
    // Moves to the next address only after NoServer; a reply or a timeout ends the search.
    for (const addrinfo* a = found; a != nullptr && answer == TXServerAnswer::NoServer; a = a->ai_next)
        answer = ProbeSocket(ConnectBefore(a->ai_family, a->ai_addr, a->ai_addrlen, deadline), deadline);
    ::freeaddrinfo(found);
    return answer;
}
}  // namespace

TXServerAnswer ProbeXServer(const char* displayName, int timeoutMs) noexcept
{
    try
    {
        const char* name = displayName != nullptr && displayName[0] != '\0' ? displayName : std::getenv("DISPLAY");
        if (name == nullptr || name[0] == '\0')
            return TXServerAnswer::NoServer;
        const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
        std::string text(name);
        // The last colon, so that a host containing colons stays whole: "::1:0" gives host "::1"
        // and display 0.
        const std::size_t colon = text.rfind(':');
        if (colon == std::string::npos)
            return TXServerAnswer::NoServer;
        std::string host = text.substr(0, colon);
        if (!host.empty() && host[0] == '/')
            return ProbeUnix(host, deadline);  // a socket's path, as some systems hand out
        std::string protocol;
        if (const std::size_t slash = host.find('/'); slash != std::string::npos)
        {
            protocol = host.substr(0, slash);
            host = host.substr(slash + 1);
        }
        // "localhost:10.0" gives "10"; without a dot the count is huge and substr stops at the end
        // of the text.
        const std::string number = text.substr(colon + 1, text.find('.', colon) - colon - 1);
        // Six digits at most keep atoi and the port sum within int.
        if (number.empty() || number.size() > 6 || number.find_first_not_of("0123456789") != std::string::npos)
            return TXServerAnswer::NoServer;
        const int display = std::atoi(number.c_str());
        if (protocol == "unix" || (protocol.empty() && (host.empty() || host == "unix")))
            return ProbeUnix("/tmp/.X11-unix/X" + number, deadline);
        return ProbeTcp(host, display, deadline);
    }
    catch (...)
    {
        // A failed string allocation ends here, since an exception leaving a noexcept function
        // would terminate the host.
        return TXServerAnswer::NoServer;
    }
}
