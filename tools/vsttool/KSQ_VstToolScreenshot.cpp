// vsttool screenshot: the plug-in's editor as a host shows it, written as a PNG.
//
// The tool makes a top-level parent window of the editor's size, opens the editor in it through
// effEditOpen, plays the audio (or the demo's drum loop) through the plug-in up to the end of its loudest
// second, so that the gain-reduction needle stands off its rest, then gives the editor at least 30 ticks
// of its 20 ms timer (effEditIdle a whole interval apart; on Windows the tool's message loop delivers the
// editor's own timer between them). Then the window's pixels, written as 8-bit RGB: under X (the server
// $DISPLAY names) XSync, one more idle pump and XGetImage of the parent window; on Windows the paints
// pumped and the client area read with BitBlt into a DIB section (PrintWindow misses child windows under
// wine).
// The PNG goes through the tools' output routine. Under X the parent is on a TrueColor visual: the
// default one, or (a server whose default visual is PseudoColor, DirectColor or grey) the deepest
// TrueColor visual the server offers, with a colormap of its own.
#include "vsttool/KSQ_VstToolCommands.h"
#include "vsttool/KSQ_VstToolPluginSetup.h"

#include <ostream>
#include <string>
#include <vector>

namespace {
int Usage(std::ostream& err)
{
    err << "usage: vsttool screenshot PLUGINFILE OUT.png " << kPluginSettingUsage << " [--audio FILE]\n";
    return 2;
}
}  // namespace

#if defined(KSQ_VSTTOOL_HAS_X11) || defined(KSQ_VSTTOOL_HAS_WIN32)
#include "audiofile/KSQ_AudioFile.h"
#include "demosynth/KSQ_DemoLoop.h"
#include "outputfile/KSQ_OutputFile.h"
#include "pngwrite/KSQ_PngWriter.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

// Last: Xlib defines None, Bool, Status and the like as macros, <windows.h> CreateWindow and its kin.
#ifdef KSQ_VSTTOOL_HAS_X11
#include <fcntl.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#else
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace {
constexpr int kBlockFrames = 512;
constexpr int kMinTimerTicks = 30;
constexpr int kTimerIntervalMs = 20;

/** A file name ending in .png, in any case. */
bool HasPngExtension(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".png";
}

/** Planar audio for the plug-in's channel count. */
struct TPlayAudio
{
    int Rate = 44100;
    std::vector<std::vector<double>> Channels;
    std::int64_t Frames() const { return Channels.empty() ? 0 : static_cast<std::int64_t>(Channels[0].size()); }
};

TPlayAudio LoadAudio(const std::string& path, int channels)
{
    TPlayAudio audio;
    std::vector<std::vector<double>> source;
    if (path.empty())
    {
        TDemoLoop loop = MakeDemoLoop(8.0, 44100);
        audio.Rate = loop.Rate;
        source = {std::move(loop.Left), std::move(loop.Right)};
    }
    else
    {
        TAudioFileReader reader(path);
        const TAudioFileInfo& info = reader.Info();
        audio.Rate = info.SampleRate;
        source.assign(static_cast<std::size_t>(info.Channels), {});
        std::vector<double> block(static_cast<std::size_t>(4096 * info.Channels));
        std::int64_t got = 0;
        while ((got = reader.Read(block.data(), 4096)) > 0)
            for (std::int64_t f = 0; f < got; ++f)
                for (int ch = 0; ch < info.Channels; ++ch)
                    source[static_cast<std::size_t>(ch)].push_back(
                        block[static_cast<std::size_t>(f * info.Channels + ch)]);
    }
    // Mono plug-in: the mean of the channels; more plug-in channels than the file has: repeated.
    audio.Channels.assign(static_cast<std::size_t>(channels), std::vector<double>(source[0].size(), 0.0));
    for (int ch = 0; ch < channels; ++ch)
    {
        auto& out = audio.Channels[static_cast<std::size_t>(ch)];
        if (channels == 1)
        {
            for (const auto& s : source)
                for (std::size_t i = 0; i < out.size(); ++i)
                    out[i] += s[i] / static_cast<double>(source.size());
        }
        else
            out = source[static_cast<std::size_t>(ch) % source.size()];
    }
    return audio;
}

/** The frame one past the end of the loudest second (most energy over all channels; the whole file
    when it is shorter than a second). */
std::int64_t EndOfLoudestSecond(const TPlayAudio& audio)
{
    const std::int64_t n = audio.Frames();
    const std::int64_t window = std::min<std::int64_t>(audio.Rate, n);
    std::vector<double> energy(static_cast<std::size_t>(n), 0.0);
    for (const auto& ch : audio.Channels)
        for (std::int64_t i = 0; i < n; ++i)
            energy[static_cast<std::size_t>(i)] += ch[static_cast<std::size_t>(i)] * ch[static_cast<std::size_t>(i)];
    double sum = 0.0, best = -1.0;
    std::int64_t bestEnd = window;
    for (std::int64_t i = 0; i < n; ++i)
    {
        sum += energy[static_cast<std::size_t>(i)];
        if (i >= window)
            sum -= energy[static_cast<std::size_t>(i - window)];
        if (i + 1 >= window && sum > best)
        {
            best = sum;
            bestEnd = i + 1;
        }
    }
    return bestEnd;
}

#ifdef KSQ_VSTTOOL_HAS_X11
/** The host's display connection, the parent window and its colormap, undone in reverse order. */
struct THostWindow
{
    Display* Dpy = nullptr;
    Window Id = 0;
    Colormap Cmap = 0;  // only when the parent is not on the default visual
    ~THostWindow()
    {
        if (Dpy && Id)
            XDestroyWindow(Dpy, Id);
        if (Dpy && Cmap)
            XFreeColormap(Dpy, Cmap);
        if (Dpy)
            XCloseDisplay(Dpy);
    }
};

/** XOpenDisplay of $DISPLAY. A server that refuses the connection gives its reason only on standard
    error (libxcb writes it there): it is caught there and put into the message. Throws EVstToolError. */
Display* OpenHostDisplay()
{
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || name[0] == '\0')
        throw EVstToolError("no X display (set DISPLAY, or start Xvfb)");
    int ends[2] = {-1, -1};
    const int saved = ::dup(STDERR_FILENO);
    const bool capture = saved >= 0 && ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0;
    std::fflush(stderr);
    if (capture)
        ::dup2(ends[1], STDERR_FILENO);
    Display* dpy = XOpenDisplay(nullptr);
    std::string said;
    if (capture)
    {
        ::dup2(saved, STDERR_FILENO);
        ::close(ends[1]);
        char text[1024];
        ssize_t got = 0;
        while ((got = ::read(ends[0], text, sizeof(text))) > 0 && said.size() < 4096)
            said.append(text, static_cast<std::size_t>(got));
        ::close(ends[0]);
    }
    if (saved >= 0)
        ::close(saved);
    for (char& c : said)
        if (c == '\n' || c == '\r')
            c = ' ';
    while (!said.empty() && (said.back() == ' ' || said.back() == '\0'))
        said.pop_back();
    if (dpy != nullptr)
    {
        if (!said.empty())
            std::fprintf(stderr, "%s\n", said.c_str());  // not ours to hide
        return dpy;
    }
    if (!said.empty())
        throw EVstToolError("the X server at " + std::string(name) + " refused the connection: " + said);
    throw EVstToolError("cannot connect to the X display " + std::string(name) + " (no X display answers there)");
}

/** The visual for the parent window: the default when it is TrueColor, else the deepest TrueColor visual
    of the screen (the editor draws in true colours only); nullptr when the screen has none. */
Visual* ParentVisual(Display* dpy, int screen, int& depth)
{
    Visual* fallback = DefaultVisual(dpy, screen);
    depth = DefaultDepth(dpy, screen);
    if (fallback->c_class == TrueColor)
        return fallback;
    XVisualInfo want{};
    want.screen = screen;
    want.c_class = TrueColor;
    int count = 0;
    XVisualInfo* found = XGetVisualInfo(dpy, VisualScreenMask | VisualClassMask, &want, &count);
    Visual* best = nullptr;
    for (int i = 0; i < count; ++i)
        if (best == nullptr || found[i].depth > depth)
        {
            best = found[i].visual;
            depth = found[i].depth;
        }
    if (found != nullptr)
        XFree(found);
    return best;
}

/** The window's pixels as R, G, B rows (TrueColor or DirectColor visuals). */
std::vector<std::uint8_t> GrabRgb(Display* dpy, Window window, int width, int height)
{
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy, window, &a))
        throw EVstToolError("the parent window is gone");
    XImage* image =
        XGetImage(dpy, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image)
        throw EVstToolError("XGetImage failed (is the window on the screen?)");
    const auto channel = [](unsigned long pixel, unsigned long mask) -> std::uint8_t {
        if (mask == 0)
            return 0;
        int shift = 0;
        while (!((mask >> shift) & 1))
            ++shift;
        int bits = 0;
        while ((mask >> (shift + bits)) & 1)
            ++bits;
        const unsigned long v = (pixel & mask) >> shift;
        return static_cast<std::uint8_t>(bits >= 8 ? v >> (bits - 8) : (v * 255) / ((1ul << bits) - 1));
    };
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    std::size_t k = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const unsigned long p = XGetPixel(image, x, y);
            rgb[k++] = channel(p, a.visual->red_mask);
            rgb[k++] = channel(p, a.visual->green_mask);
            rgb[k++] = channel(p, a.visual->blue_mask);
        }
    XDestroyImage(image);
    return rgb;
}

/** The screenshot's parent under X: override-redirect at (0, 0), so that it lies on the screen (XGetImage
    needs that) where no window manager moves it. */
class TScreenshotParent
{
public:
    TScreenshotParent() { FHost.Dpy = OpenHostDisplay(); }
    /** Made and mapped before the editor comes, on a TrueColor visual. */
    void Create(int width, int height)
    {
        Display* dpy = FHost.Dpy;
        const int screen = DefaultScreen(dpy);
        int depth = 0;
        Visual* visual = ParentVisual(dpy, screen, depth);
        if (visual == nullptr)
            throw EVstToolError("the X server offers no TrueColor visual for the editor");
        XSetWindowAttributes a{};
        unsigned long valueMask = CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWEventMask;
        a.override_redirect = True;
        a.background_pixel = 0;  // black on every TrueColor visual
        a.border_pixel = 0;
        a.event_mask = StructureNotifyMask;
        if (visual != DefaultVisual(dpy, screen))
        {
            FHost.Cmap = XCreateColormap(dpy, DefaultRootWindow(dpy), visual, AllocNone);
            a.colormap = FHost.Cmap;
            valueMask |= CWColormap;
        }
        FHost.Id = XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 0, depth, InputOutput, visual, valueMask, &a);
        XMapRaised(dpy, FHost.Id);
        XEvent event;
        do
            XWindowEvent(dpy, FHost.Id, StructureNotifyMask, &event);
        while (event.type != MapNotify);
        XSync(dpy, False);
    }
    void* Handle() const noexcept { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(FHost.Id)); }
    /** Nothing: the editor's own connection is pumped by effEditIdle. */
    void Pump() {}
    /** What the server drew up to now (the last idle's paints included). */
    std::vector<std::uint8_t> Grab(TVstPluginInstance& fx, int width, int height)
    {
        XSync(FHost.Dpy, False);
        fx.EditIdle();
        XSync(FHost.Dpy, False);
        return GrabRgb(FHost.Dpy, FHost.Id, width, height);
    }

private:
    THostWindow FHost;
};
#else
/** The screenshot's parent on Windows: a top-most pop-up at (0, 0) whose client area is the editor's. */
class TScreenshotParent
{
public:
    TScreenshotParent() = default;
    ~TScreenshotParent()
    {
        if (FId)
            DestroyWindow(FId);
    }
    TScreenshotParent(const TScreenshotParent&) = delete;
    TScreenshotParent& operator=(const TScreenshotParent&) = delete;

    void Create(int width, int height)
    {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        wc.lpszClassName = L"KsqVstToolScreenshotParent";
        RegisterClassExW(&wc);  // a second screenshot in one process finds it there
        FId = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"vsttool screenshot", WS_POPUP | WS_VISIBLE, 0, 0,
                              width, height, nullptr, nullptr, wc.hInstance, nullptr);
        if (!FId)
            throw EVstToolError("the parent window could not be made");
        Pump();
    }
    void* Handle() const noexcept { return FId; }
    /** The host's message loop: paints, input and the editor's timer. */
    void Pump()
    {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    std::vector<std::uint8_t> Grab(TVstPluginInstance& fx, int width, int height)
    {
        fx.EditIdle();
        Pump();
        RedrawWindow(FId, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        std::vector<std::uint8_t> rgb;
        HDC window = GetDC(FId);
        HDC memory = CreateCompatibleDC(window);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;  // top-down
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        HBITMAP section = CreateDIBSection(window, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (section && bits)
        {
            HGDIOBJ old = SelectObject(memory, section);
            BitBlt(memory, 0, 0, width, height, window, 0, 0, SRCCOPY);
            GdiFlush();
            const auto* p = static_cast<const std::uint8_t*>(bits);
            rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
            for (std::size_t i = 0; i < rgb.size() / 3; ++i)
            {
                rgb[3 * i] = p[4 * i + 2];
                rgb[3 * i + 1] = p[4 * i + 1];
                rgb[3 * i + 2] = p[4 * i];
            }
            SelectObject(memory, old);
            DeleteObject(section);
        }
        DeleteDC(memory);
        ReleaseDC(FId, window);
        if (rgb.empty())
            throw EVstToolError("the window could not be read (BitBlt)");
        return rgb;
    }

private:
    HWND FId = nullptr;
};
#endif
}  // namespace

int RunScreenshotCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    std::vector<std::string> positional;
    TVstPluginSettings settings;
    std::string audioPath;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        if (TakePluginSettingOption(args, i, settings))
            continue;
        if (args[i] == "--audio" && i + 1 < args.size())
            audioPath = args[++i];
        else if (!args[i].empty() && args[i][0] == '-')
            return Usage(err);
        else
            positional.push_back(args[i]);
    }
    if (positional.size() != 2)
        return Usage(err);
    const std::string& pluginPath = positional[0];
    const std::string& outPath = positional[1];
    if (!HasPngExtension(outPath))
        throw EVstToolError(outPath + ": the screenshot is written as PNG: give OUT the extension .png");
    // Refused as process refuses it, before any window is made.
    if (!audioPath.empty())
    {
        const TAudioFileReader probe(audioPath);
        if (probe.Info().Channels > 2)
            throw EVstToolError(audioPath + ": has " + std::to_string(probe.Info().Channels) +
                                " channels; only mono and stereo files can be processed");
        try
        {
            CheckHostSampleRate(probe.Info().SampleRate);
        }
        catch (const EVstToolError& e)
        {
            throw EVstToolError(audioPath + ": " + e.what());
        }
    }
    TOutputFile png(outPath);  // an OUT that cannot be written is refused now, not after the run

    TScreenshotParent parent;

    const auto file = LoadPluginFile(pluginPath);
    auto fx = CreatePluginInstance(file);
    const int channels = fx->NumOutputs();
    TPlayAudio audio = LoadAudio(audioPath, std::max(channels, 1));
    CheckHostSampleRate(audio.Rate);
    const std::string shown = OpenPluginForProcessing(*fx, static_cast<float>(audio.Rate), kBlockFrames, settings);
    ERect rect{};
    if (!fx->EditorRect(rect) || rect.Right - rect.Left <= 0 || rect.Bottom - rect.Top <= 0)
    {
        ClosePlugin(*fx);
        throw EVstToolError("the plug-in reports no editor size (effEditGetRect)");
    }
    const int width = rect.Right - rect.Left, height = rect.Bottom - rect.Top;

    parent.Create(width, height);
    if (fx->EditOpen(parent.Handle()) != 1)
    {
        ClosePlugin(*fx);
        throw EVstToolError("the plug-in opened no editor (effEditOpen answered 0)");
    }

    // The audio up to the end of its loudest second, idle between blocks as a host gives it.
    const std::int64_t end = EndOfLoudestSecond(audio);
    TVstBlockRunner runner(*fx, std::max(channels, 1), kBlockFrames, false);
    for (std::int64_t at = 0; at < end; at += kBlockFrames)
    {
        const int frames = static_cast<int>(std::min<std::int64_t>(kBlockFrames, end - at));
        for (int ch = 0; ch < runner.MainChannels(); ++ch)
            std::copy_n(audio.Channels[static_cast<std::size_t>(ch)].begin() + at, frames, runner.Input(ch));
        runner.Run(frames);
        if ((at / kBlockFrames) % 16 == 0)
        {
            parent.Pump();
            fx->EditIdle();
        }
    }
    // At least 30 ticks of the editor's 20 ms timer: each idle call comes a whole interval after the last.
    int idles = 0;
    for (; idles < kMinTimerTicks + 5; ++idles)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(kTimerIntervalMs + 1));
        parent.Pump();
        fx->EditIdle();
    }
    const std::vector<std::uint8_t> rgb = parent.Grab(*fx, width, height);
    fx->EditClose();
    ClosePlugin(*fx);
    const std::vector<std::uint8_t> bytes = EncodePng(width, height, 3, rgb);
    png.Write(bytes.data(), bytes.size());
    png.Commit();
    (IsStandardOutputName(outPath) ? err : out)
        << outPath << ": " << width << " x " << height << ", audio up to " << static_cast<double>(end) / audio.Rate
        << " s (" << (audioPath.empty() ? "the demo loop" : audioPath) << "), " << idles + 1 << " idle calls";
    if (!shown.empty())
        out << "; " << shown;
    out << '\n';
    return 0;
}
#else
int RunScreenshotCommand(const std::vector<std::string>& args, std::ostream&, std::ostream& err)
{
    if (args.size() < 2)
        return Usage(err);
    throw EVstToolError("this build has no window system for screenshots (X11 or Win32)");
}
#endif
