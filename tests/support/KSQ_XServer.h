// X server helpers for the editor tests: the host's side of a display connection (a parent window to
// embed an editor in, XTest input, the host's own error handlers), and a private Xvfb for the tests that
// end their server or need another screen, and a fake server on a socket of its own that refuses every
// client with a reason or never answers. The shared server is the one $DISPLAY names; the test command starts it
// (KSQ_REQUIRE_X11=1), and there a missing server fails the tests instead of skipping them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace KSQ_Test {

/** Under the test command an X server must be there. */
inline bool XServerRequired()
{
    const char* v = std::getenv("KSQ_REQUIRE_X11");
    return v && *v && std::strcmp(v, "0") != 0;
}

/** In a test body or SetUp: fails (test command) or skips (elsewhere) when ok is false. */
#define KSQ_NEED_X_SERVER(ok, what)                    \
    do                                                 \
    {                                                  \
        if (!(ok))                                     \
        {                                              \
            if (::KSQ_Test::XServerRequired())         \
                FAIL() << "no X server: " << (what);   \
            GTEST_SKIP() << "no X server: " << (what); \
        }                                              \
    } while (0)

/** Counts what reaches the host's error handlers: an editor's own errors must never get here. */
struct THostXErrors
{
    static int& Errors()
    {
        static int n = 0;
        return n;
    }
    static int& IOErrors()
    {
        static int n = 0;
        return n;
    }
    static int OnError(Display*, XErrorEvent*)
    {
        ++Errors();
        return 0;
    }
    static int OnIOError(Display*)
    {
        ++IOErrors();
        return 0;
    }
    static void OnIOErrorExit(Display*, void*) {}
    /** Installs the counting handlers as the host's, from zero. */
    static void Install()
    {
        Errors() = 0;
        IOErrors() = 0;
        XSetErrorHandler(&OnError);
        XSetIOErrorHandler(&OnIOError);
    }
    /** Whether the process-wide handlers are the host's (an editor put back what it found). */
    static bool Installed()
    {
        const XErrorHandler e = XSetErrorHandler(&OnError);
        const XIOErrorHandler io = XSetIOErrorHandler(&OnIOError);
        return e == &OnError && io == &OnIOError;
    }
};

/** The host's connection: parent windows and input through XTest. */
class THostDisplay
{
public:
    explicit THostDisplay(const char* name = nullptr) : Dpy(XOpenDisplay(name))
    {
        if (Dpy)
            XSetIOErrorExitHandler(Dpy, &THostXErrors::OnIOErrorExit, nullptr);
    }
    ~THostDisplay()
    {
        if (Dpy)
            XCloseDisplay(Dpy);
    }
    THostDisplay(const THostDisplay&) = delete;
    THostDisplay& operator=(const THostDisplay&) = delete;

    bool Ok() const { return Dpy != nullptr; }
    /** After its server died: the connection is dropped without Xlib (whose close would talk to the
        server and run its I/O error path); its memory stays reachable, its socket is closed. */
    void Abandon()
    {
        static auto* dead = new std::vector<Display*>;
        if (!Dpy)
            return;
        dead->push_back(Dpy);
        ::close(ConnectionNumber(Dpy));
        Dpy = nullptr;
    }
    bool HasXTest()
    {
        int event = 0, error = 0, major = 0, minor = 0;
        return Dpy && XTestQueryExtension(Dpy, &event, &error, &major, &minor);
    }
    Window Root() const { return DefaultRootWindow(Dpy); }

    /** A mapped top-level window at (x, y) of the root, with the default visual (or the one given). */
    Window CreateParent(int x, int y, int width, int height, Visual* visual = nullptr, int depth = 0)
    {
        XSetWindowAttributes a{};
        a.override_redirect = True;  // placed where asked, whatever window manager
        a.background_pixel = 0x808080;
        a.border_pixel = 0;
        a.event_mask = StructureNotifyMask;
        unsigned long mask = CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWEventMask;
        if (visual)
        {
            a.colormap = XCreateColormap(Dpy, Root(), visual, AllocNone);
            mask |= CWColormap;
        }
        const Window w =
            XCreateWindow(Dpy, Root(), x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                          visual ? depth : CopyFromParent, InputOutput, visual ? visual : CopyFromParent, mask, &a);
        XMapRaised(Dpy, w);
        XEvent e;
        do
            XWindowEvent(Dpy, w, StructureNotifyMask, &e);
        while (e.type != MapNotify);
        XSync(Dpy, False);
        return w;
    }
    void Destroy(Window w)
    {
        XDestroyWindow(Dpy, w);
        XSync(Dpy, False);
    }
    std::vector<Window> Children(Window w)
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        std::vector<Window> out;
        if (XQueryTree(Dpy, w, &root, &parent, &children, &n))
        {
            out.assign(children, children + n);
            if (children)
                XFree(children);
        }
        return out;
    }
    /** Where a window's client point lies on the root. */
    void RootPoint(Window w, int x, int y, int& rx, int& ry)
    {
        Window child = 0;
        XTranslateCoordinates(Dpy, w, Root(), x, y, &rx, &ry, &child);
    }

    // ---- XTest input (the server delivers it to whichever client's window lies under the pointer) ---
    void MoveTo(Window w, int x, int y)
    {
        int rx = 0, ry = 0;
        RootPoint(w, x, y, rx, ry);
        XTestFakeMotionEvent(Dpy, DefaultScreen(Dpy), rx, ry, CurrentTime);
        XSync(Dpy, False);
    }
    void Button(unsigned button, bool down)
    {
        XTestFakeButtonEvent(Dpy, button, down ? True : False, CurrentTime);
        XSync(Dpy, False);
    }
    void Click(unsigned button)
    {
        Button(button, true);
        Button(button, false);
    }
    void Key(KeySym key, bool down)
    {
        XTestFakeKeyEvent(Dpy, XKeysymToKeycode(Dpy, key), down ? True : False, CurrentTime);
        XSync(Dpy, False);
    }

    Display* Dpy;
};

/** An Xvfb of the test's own (for the tests that end their server), on a display number it picks. */
class TPrivateXServer
{
public:
    ~TPrivateXServer() { Kill(); }

    /** Starts Xvfb with one screen of that size and depth (and further arguments, such as "-cc", "5"
        for a DirectColor default visual) and waits until it takes connections; false when it cannot be
        started. */
    bool Start(const std::string& screen = "1280x1024x24", const std::vector<std::string>& extra = {})
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args = {"Xvfb", "-displayfd", fd,    "-screen", "0",
                                         screen, "-nolisten",  "tcp", "-noreset"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawnp(&FPid, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0)
        {
            close(fds[0]);
            FPid = -1;
            return false;
        }
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline && number.find('\n') == std::string::npos)
        {
            if (poll(&p, 1, 200) <= 0)
                continue;
            char buffer[32];
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            number.append(buffer, static_cast<std::size_t>(n));
        }
        close(fds[0]);
        if (number.find('\n') == std::string::npos)
        {
            Kill();
            return false;
        }
        FName = ":" + number.substr(0, number.find('\n'));
        return true;
    }
    const std::string& Name() const { return FName; }
    void Kill()
    {
        if (FPid > 0)
        {
            ::kill(FPid, SIGKILL);
            int status = 0;
            waitpid(FPid, &status, 0);
            FPid = -1;
        }
    }

private:
    pid_t FPid = -1;
    std::string FName;
};

/** A fake X server on the abstract socket of a free display number: it accepts every client and either
    refuses it with a reason (a failed set-up reply) or never sends a byte. Serves from a thread of its
    own until destroyed. */
class TFakeXServer
{
public:
    /** `reason` empty: a mute server. */
    explicit TFakeXServer(std::string reason) : FReason(std::move(reason))
    {
        for (int n = 640; n < 700 && FListen < 0; ++n)
        {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
            struct stat st
            {};
            if (::stat(path.c_str(), &st) == 0)
            {
                ::close(fd);
                continue;  // a real server's file socket: not ours to shadow
            }
            std::memcpy(address.sun_path + 1, path.data(), path.size());
            const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
            if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 && ::listen(fd, 16) == 0)
            {
                FListen = fd;
                FName = ":" + std::to_string(n);
            }
            else
                ::close(fd);
        }
        if (FListen >= 0)
            FThread = std::thread([this] { Serve(); });
    }
    ~TFakeXServer()
    {
        FStop = true;
        if (FListen >= 0)
            ::shutdown(FListen, SHUT_RDWR);
        if (FThread.joinable())
            FThread.join();
        if (FListen >= 0)
            ::close(FListen);
        for (int fd : FClients)
            ::close(fd);
    }
    TFakeXServer(const TFakeXServer&) = delete;
    TFakeXServer& operator=(const TFakeXServer&) = delete;

    bool Ok() const { return FListen >= 0; }
    /** The display name, ":n". */
    const std::string& Name() const { return FName; }

private:
    void Serve()
    {
        while (!FStop)
        {
            pollfd p{FListen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            FClients.push_back(client);
            if (FReason.empty())
                continue;  // mute: the client waits for a reply that never comes
            unsigned char request[12];
            std::size_t got = 0;
            while (got < sizeof(request))
            {
                const ssize_t n = ::read(client, request + got, sizeof(request) - got);
                if (n <= 0)
                    break;
                got += static_cast<std::size_t>(n);
            }
            const bool little = got > 0 && request[0] == 'l';
            const std::size_t padded = (FReason.size() + 3) / 4 * 4;
            std::string reply(8 + padded, '\0');
            reply[0] = 0;  // failed
            reply[1] = static_cast<char>(FReason.size());
            const auto put16 = [&](std::size_t at, unsigned v) {
                reply[at + (little ? 0 : 1)] = static_cast<char>(v & 0xFF);
                reply[at + (little ? 1 : 0)] = static_cast<char>(v >> 8);
            };
            put16(2, 11);
            put16(4, 0);
            put16(6, static_cast<unsigned>(padded / 4));
            std::memcpy(reply.data() + 8, FReason.data(), FReason.size());
            [[maybe_unused]] const ssize_t sent = ::write(client, reply.data(), reply.size());
        }
    }

    std::string FReason;
    std::string FName;
    int FListen = -1;
    std::vector<int> FClients;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

/** Sets an environment variable for a scope, then puts back what was there. */
class TScopedEnv
{
public:
    TScopedEnv(const char* name, const char* value) : FName(name)
    {
        const char* old = std::getenv(name);
        FHad = old != nullptr;
        if (old)
            FOld = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~TScopedEnv()
    {
        if (FHad)
            setenv(FName.c_str(), FOld.c_str(), 1);
        else
            unsetenv(FName.c_str());
    }
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
    std::string FName, FOld;
    bool FHad = false;
};

/** The RGB bytes (3 a pixel, rows top-down) of the area of window w at (x0, y0), after an XSync. */
inline std::vector<std::uint8_t> WindowRgb(Display* dpy, Window w, int x0, int y0, int width, int height)
{
    XSync(dpy, False);
    XImage* image =
        XGetImage(dpy, w, x0, y0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const unsigned long p = XGetPixel(image, x, y);
            rgb.insert(rgb.end(), {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                                   static_cast<std::uint8_t>(p)});
        }
    XDestroyImage(image);
    return rgb;
}

/** Bytes that differ between two pictures (the larger size when the sizes differ). */
inline std::size_t CountDifferences(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    if (a.size() != b.size())
        return std::max(a.size(), b.size());
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        n += a[i] != b[i];
    return n;
}

}  // namespace KSQ_Test
