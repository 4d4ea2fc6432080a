// The X11 back-end under a real X server (Xvfb), through the editor hosting of a probe module: the window
// made a child of the host's window with its visual, input from XTest with real modifiers, exposure and
// paint, timer ticks from effEditIdle, the error handlers left as the host had them, a parent destroyed
// before the close, the server killed under an open editor, a memory-flat close/reopen loop, and the
// web address opened by a recording xdg-open.
#include "host/KSQ_VSTModuleWithMidi.h"
#include "platform/KSQ_HeadlessBackend.h"
#include "platform/KSQ_WebAddress.h"
#include "platform/KSQ_X11Backend.h"
#include "support/KSQ_FakeHost.h"
#include "support/KSQ_Sanitizers.h"
#include "support/KSQ_TestRounds.h"
#include "support/KSQ_XServer.h"
#include "xserver/KSQ_XProbeEditor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <malloc.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if KSQ_TEST_SANITIZED_ALLOCATOR
// The sanitizer runtimes' count of the bytes in use (GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {
using KSQ_Test::FakeHostCallback;
using KSQ_Test::TFakeHost;
using KSQ_Test::THostDisplay;
using KSQ_Test::THostXErrors;
using namespace KSQ_XProbe;

/** The probe module in-process, its editor hosted on the X server $DISPLAY names. */
class X11EditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gInput.clear();
        gTicks = 0;
        TFakeHost::Reset();
        Host = std::make_unique<THostDisplay>();
        KSQ_NEED_X_SERVER(Host->Ok(), "DISPLAY does not name a server that takes connections");
        ASSERT_TRUE(Host->HasXTest()) << "the X server has no XTest extension";
        THostXErrors::Install();
        Parent = Host->CreateParent(40, 40, 860, 186);
        MakeModule();
    }
    void TearDown() override
    {
        if (Effect)
            Dispatch(effClose);
        Effect = nullptr;
        EXPECT_EQ(gLiveForms, 0);
        if (Host && Host->Ok())
        {
            EXPECT_EQ(THostXErrors::Errors(), 0) << "an editor error reached the host's handler";
            EXPECT_TRUE(THostXErrors::Installed()) << "the host's error handlers were not put back";
        }
    }
    void MakeModule()
    {
        TVSTEffect* e = VstModuleMain(FakeHostCallback, &CreateModule<TXProbeModule>);
        ASSERT_NE(e, nullptr);
        Effect = e;
        Module = static_cast<TXProbeModule*>(e->User != nullptr ? e->User : e->AudioEffectPtr);
        Dispatch(effOpen);
    }
    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return Effect->Dispatcher(Effect, opcode, index, value, ptr, opt);
    }
    VstIntPtr OpenIn(Window parent)
    {
        return Dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)));
    }
    void Idle(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            Dispatch(effEditIdle);
    }
    TX11Backend* Backend()
    {
        TForm* form = Module->EditorForm();
        return form ? dynamic_cast<TX11Backend*>(&form->Backend()) : nullptr;
    }
    Window EditorWindow()
    {
        TX11Backend* b = Backend();
        return b ? static_cast<Window>(b->WindowId(Module->EditorForm()->Handle())) : 0;
    }
    /** Moves the pointer to a point of the editor's client area and lets the editor see it. */
    void PointAt(int x, int y)
    {
        Host->MoveTo(Parent, x, y);
        Idle();
    }

    std::unique_ptr<THostDisplay> Host;
    Window Parent = 0;
    TVSTEffect* Effect = nullptr;
    TXProbeModule* Module = nullptr;
};

std::vector<std::string> Kinds(const std::vector<TInput>& input)
{
    std::vector<std::string> out;
    for (const TInput& i : input)
        if (i.Kind != "move")
            out.push_back(i.Kind);
    return out;
}
}  // namespace

TEST_F(X11EditorTest, TheEditorIsADirectChildWithTheParentsVisualAndNoKeyEvents)
{
    ASSERT_EQ(OpenIn(Parent), 1);
    Idle();
    const Window editor = EditorWindow();
    ASSERT_NE(editor, 0u);
    EXPECT_EQ(Host->Children(Parent), std::vector<Window>{editor});
    XWindowAttributes p{}, a{};
    ASSERT_TRUE(XGetWindowAttributes(Host->Dpy, Parent, &p));
    ASSERT_TRUE(XGetWindowAttributes(Host->Dpy, editor, &a));
    EXPECT_EQ(a.depth, p.depth);
    EXPECT_EQ(XVisualIDFromVisual(a.visual), XVisualIDFromVisual(p.visual));
    EXPECT_EQ((std::vector<int>{a.x, a.y, a.width, a.height}), (std::vector<int>{0, 0, 860, 186}));
    EXPECT_EQ(a.map_state, IsViewable);
    EXPECT_EQ(a.border_width, 0);
    // Keys stay with the host: no client asks for them on the editor's window.
    EXPECT_EQ(a.all_event_masks & (KeyPressMask | KeyReleaseMask), 0);
    EXPECT_NE(a.all_event_masks & ButtonPressMask, 0);
    ASSERT_EQ(Dispatch(effEditClose), 0);
    EXPECT_TRUE(Host->Children(Parent).empty());
}

TEST_F(X11EditorTest, ASecondOpenWithoutACloseMovesTheEditorToTheNewParent)
{
    const Window other = Host->CreateParent(40, 300, 860, 186);
    ASSERT_EQ(OpenIn(Parent), 1);
    Idle();
    ASSERT_EQ(OpenIn(other), 1);
    Idle();
    // The first window and its connection went with the first form; one editor, one timer.
    EXPECT_TRUE(Host->Children(Parent).empty());
    EXPECT_EQ(Host->Children(other), std::vector<Window>{EditorWindow()});
    EXPECT_EQ(gLiveForms, 1);
    ASSERT_EQ(Dispatch(effEditClose), 0);
    EXPECT_TRUE(Host->Children(other).empty());
    Host->Destroy(other);
}

TEST_F(X11EditorTest, XTestInputReachesTheControlWithRealModifiers)
{
    ASSERT_EQ(OpenIn(Parent), 1);
    Idle();
    const int cy = 70;
    int cx = 90;
    struct TCase
    {
        const char* What;
        std::vector<KeySym> Held;
        unsigned Button;  // 0: none (wheel cases use 4 and 5)
        int DragY;
        std::vector<std::string> Expected;
        TShiftState DownShift;  // modifiers and buttons in the press
        int WheelDelta;
    };
    const TCase cases[] = {
        {"drag", {}, 1, -20, {"down L", "up L", "click"}, ssLeft, 0},
        {"shift-drag", {XK_Shift_L}, 1, 20, {"down L", "up L", "click"}, ssLeft | ssShift, 0},
        {"ctrl-click", {XK_Control_L}, 1, 0, {"down L", "click", "up L"}, ssLeft | ssCtrl, 0},
        {"right-drag", {}, 3, 12, {"down R", "up R"}, ssRight, 0},
        {"wheel up", {}, 4, 0, {"wheel"}, 0, 120},
        {"wheel down with shift", {XK_Shift_L}, 5, 0, {"wheel"}, ssShift, -120},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.What);
        cx += 8;  // each press elsewhere: two left presses within 4 px and 500 ms are a double click
        PointAt(cx, cy);
        gInput.clear();
        for (KeySym k : c.Held)
            Host->Key(k, true);
        Host->Button(c.Button, true);
        if (c.Button <= 3)
        {
            Host->MoveTo(Parent, cx, cy + c.DragY / 2);
            Host->MoveTo(Parent, cx, cy + c.DragY);
        }
        Host->Button(c.Button, false);
        for (KeySym k : c.Held)
            Host->Key(k, false);
        Idle();
        std::vector<std::string> kinds = Kinds(gInput);
        // The click comes before or after the release depending on the framework's order; compare sets.
        std::sort(kinds.begin(), kinds.end());
        std::vector<std::string> expected = c.Expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(kinds, expected);
        ASSERT_FALSE(gInput.empty());
        const TInput& first = gInput.front().Kind == "move" ? gInput[1] : gInput.front();
        EXPECT_EQ(first.Shift & (kModifiers | ssLeft | ssRight), c.DownShift);
        EXPECT_EQ(first.X, cx - kControl.Left);
        EXPECT_EQ(first.Y, cy - kControl.Top);
        EXPECT_EQ(first.Delta, c.WheelDelta);
        if (c.Button <= 3 && c.DragY != 0)
        {
            // The drag's moves carry the held button and modifiers, in control coordinates.
            std::vector<int> ys;
            for (const TInput& i : gInput)
                if (i.Kind == "move")
                {
                    ys.push_back(i.Y);
                    EXPECT_EQ(i.Shift & (kModifiers | ssLeft | ssRight), c.DownShift);
                }
            EXPECT_EQ(ys, (std::vector<int>{cy + c.DragY / 2 - kControl.Top, cy + c.DragY - kControl.Top}));
        }
    }
}

TEST_F(X11EditorTest, ThePointerEnteringAndLeavingTheWindowReachesTheControl)
{
    ASSERT_EQ(OpenIn(Parent), 1);
    Idle();
    PointAt(5, 5);
    gInput.clear();
    PointAt(110, 70);  // onto the control
    PointAt(300, 70);  // off it, still in the editor
    PointAt(110, 70);
    Host->MoveTo(Host->Root(), 10, 600);  // out of the editor's window altogether
    Idle();
    EXPECT_EQ(Kinds(gInput), (std::vector<std::string>{"enter", "leave", "enter", "leave"}));
}

TEST_F(X11EditorTest, WhatTheWindowShowsIsTheHeadlessRenderingPixelForPixel)
{
    ASSERT_EQ(OpenIn(Parent), 1);
    Idle(2);
    XImage* image = XGetImage(Host->Dpy, Parent, 0, 0, 860, 186, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);

    THeadlessBackend headless;
    SetWindowBackend(&headless);
    TForm* form = CreateForm<TXProbeForm>(nullptr);
    const std::uintptr_t host = headless.CreateHostWindow(860, 186);
    form->ParentTo(host);
    form->Show();
    headless.ProcessMessages();
    int differing = 0;
    for (int y = 0; y < 186; ++y)
        for (int x = 0; x < 860; ++x)
        {
            const unsigned long p = XGetPixel(image, x, y);
            const TColor shown =
                RGBColor(static_cast<std::uint8_t>((p >> 16) & 0xFF), static_cast<std::uint8_t>((p >> 8) & 0xFF),
                         static_cast<std::uint8_t>(p & 0xFF));
            if (shown != headless.PresentedPixel(*form, x, y) && differing++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": X " << std::hex << shown << ", headless "
                              << headless.PresentedPixel(*form, x, y);
        }
    EXPECT_EQ(differing, 0);
    TComponent::Free(form);
    SetWindowBackend(nullptr);
    XDestroyImage(image);
}

TEST_F(X11EditorTest, ExposedAreasAreShownAgain)
{
    ASSERT_EQ(OpenIn(Parent), 1);
    Idle(2);
    const Window editor = EditorWindow();
    // Something of the host's covers the editor and goes away: the server exposes that part.
    Window cover = XCreateSimpleWindow(Host->Dpy, Parent, 100, 20, 300, 100, 0, 0, 0xFF00FF);
    XMapRaised(Host->Dpy, cover);
    XSync(Host->Dpy, False);
    Host->Destroy(cover);
    Idle();
    XImage* image = XGetImage(Host->Dpy, editor, 150, 60, 1, 1, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    // The window has no background of its own: only our repaint of the exposed part removes the cover.
    EXPECT_EQ(XGetPixel(image, 0, 0) & 0xFFFFFF, (150ul << 16) | (60ul << 8) | (150ul ^ 60ul));
    XDestroyImage(image);
}

TEST_F(X11EditorTest, ATrueColourParentOfDepth32GetsOpaquePixels)
{
    XVisualInfo info{};
    if (!XMatchVisualInfo(Host->Dpy, DefaultScreen(Host->Dpy), 32, TrueColor, &info))
        GTEST_SKIP() << "this X server has no 32-bit visual";
    const Window deep = Host->CreateParent(40, 300, 860, 186, info.visual, 32);
    ASSERT_EQ(OpenIn(deep), 1);
    Idle(2);
    const Window editor = EditorWindow();
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(Host->Dpy, editor, &a));
    EXPECT_EQ(a.depth, 32);
    EXPECT_EQ(XVisualIDFromVisual(a.visual), info.visualid);
    EXPECT_NE(a.colormap, DefaultColormap(Host->Dpy, DefaultScreen(Host->Dpy)));
    XImage* image = XGetImage(Host->Dpy, editor, 0, 0, 860, 186, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    const unsigned long alphaMask = ~(info.red_mask | info.green_mask | info.blue_mask) & 0xFFFFFFFFul;
    EXPECT_EQ(XGetPixel(image, 5, 5) & alphaMask, alphaMask);
    EXPECT_EQ(XGetPixel(image, 100, 60) & alphaMask, alphaMask);
    EXPECT_EQ(XGetPixel(image, 5, 5) & 0xFFFFFF, (5ul << 16) | (5ul << 8) | 0ul);
    XDestroyImage(image);
    Dispatch(effEditClose);
    Host->Destroy(deep);
}

TEST_F(X11EditorTest, TimerTicksComeFromIdleAndALateIdleGivesOneTick)
{
    ASSERT_EQ(OpenIn(Parent), 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
    while (std::chrono::steady_clock::now() < until)
    {
        Idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // 700 ms of 20 ms ticks: about 35 (never more), a few fewer for a slow machine.
    EXPECT_LE(gTicks, 35);
    EXPECT_GE(gTicks, 20);
    const int before = gTicks;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(gTicks, before);  // nothing ticks between idle calls
    Idle();
    EXPECT_EQ(gTicks, before + 1);  // ten intervals late: one tick, no catch-up
    Idle();
    EXPECT_EQ(gTicks, before + 1);
}

TEST_F(X11EditorTest, AnUnknownWindowIdAnswersZeroAndTheHostHearsNothing)
{
    // Unknown ids; an id of another client's window seen through a pointer-wide value (cut to 32 bits on
    // the wire it would name the parent).
    const std::uintptr_t wide = (std::uintptr_t{1} << 32) | Parent;
    for (std::uintptr_t id : {std::uintptr_t{0x1FFFFFF0}, std::uintptr_t{0x3}, wide, std::uintptr_t{0x7FFF12345678ull}})
    {
        SCOPED_TRACE(id);
        EXPECT_EQ(Dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(id)), 0);
        EXPECT_EQ(Module->EditorForm(), nullptr);
        EXPECT_EQ(gLiveForms, 0);
    }
    // A good parent works afterwards.
    EXPECT_EQ(OpenIn(Parent), 1);
}

TEST_F(X11EditorTest, AParentDestroyedBeforeTheCloseRaisesNothingInTheHostsHandler)
{
    ASSERT_EQ(OpenIn(Parent), 1);
    Idle(2);
    const struct
    {
        const char* What;
        bool IdleFirst;
    } cases[] = {{"idle sees the destruction", true}, {"close straight away", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.What);
        if (!Module->EditorForm())
        {
            Parent = Host->CreateParent(40, 40, 860, 186);
            ASSERT_EQ(OpenIn(Parent), 1);
            Idle();
        }
        Host->Destroy(Parent);
        if (c.IdleFirst)
        {
            Idle(3);
            EXPECT_EQ(EditorWindow(), 0u);
        }
        EXPECT_EQ(Dispatch(effEditClose), 0);
        EXPECT_EQ(Module->EditorForm(), nullptr);
        EXPECT_EQ(THostXErrors::Errors(), 0);
        EXPECT_TRUE(THostXErrors::Installed());
        XSync(Host->Dpy, False);
    }
}

TEST_F(X11EditorTest, ErrorsOnTheHostsDisplayStillReachTheHostsHandler)
{
    ASSERT_EQ(OpenIn(Parent), 1);
    Idle();
    // The host's own bad request, its error read while the editor's handlers are not installed.
    XMapWindow(Host->Dpy, 0x7FFFFFF0);
    XSync(Host->Dpy, False);
    EXPECT_EQ(THostXErrors::Errors(), 1);
    THostXErrors::Errors() = 0;
}

TEST_F(X11EditorTest, ErrorsOfAnotherThreadsDisplayReachTheHostsHandlerWhileTheEditorWorks)
{
    ASSERT_EQ(OpenIn(Parent), 1);
    // The host's thread makes bad requests on its own connection while the editor's thread pumps: an
    // error that arrives while the editor's handler is installed is forwarded to the host's handler.
    constexpr int kBadRequests = 300;
    std::atomic<bool> done{false};
    std::thread hostThread([&] {
        for (int i = 0; i < kBadRequests; ++i)
        {
            XMapWindow(Host->Dpy, 0x1FFFFFF0);
            XSync(Host->Dpy, False);
        }
        done.store(true);
    });
    while (!done.load())
        Idle();
    hostThread.join();
    EXPECT_EQ(THostXErrors::Errors(), kBadRequests);
    THostXErrors::Errors() = 0;
}

TEST_F(X11EditorTest, NoDisplayAnswersZero)
{
    KSQ_Test::TScopedEnv noDisplay("DISPLAY", nullptr);
    EXPECT_EQ(OpenIn(Parent), 0);
    EXPECT_EQ(Module->EditorForm(), nullptr);
    Idle();
    EXPECT_EQ(Dispatch(effEditClose), 0);
}

TEST_F(X11EditorTest, TheServerKilledUnderAnOpenEditorLeavesItInert)
{
    KSQ_Test::TPrivateXServer server;
    KSQ_NEED_X_SERVER(server.Start(), "Xvfb could not be started");
    KSQ_Test::TScopedEnv display("DISPLAY", server.Name().c_str());
    {
        THostDisplay host(server.Name().c_str());
        ASSERT_TRUE(host.Ok());
        const Window parent = host.CreateParent(0, 0, 860, 186);
        ASSERT_EQ(OpenIn(parent), 1);
        Idle(2);
        ASSERT_NE(EditorWindow(), 0u);
        server.Kill();
        // The editor finds out on its next call; the host's handlers hear nothing of it.
        Idle(3);
        ASSERT_NE(Backend(), nullptr);
        EXPECT_FALSE(Backend()->Connected());
        EXPECT_EQ(THostXErrors::IOErrors(), 0);
        EXPECT_TRUE(THostXErrors::Installed());
        const int ticks = gTicks;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Idle();
        EXPECT_EQ(gTicks, ticks);  // inert: no more ticks, no paints
        EXPECT_EQ(Dispatch(effEditClose), 0);
        EXPECT_EQ(Module->EditorForm(), nullptr);
        // Opening again finds no server: 0, and the module works on.
        EXPECT_EQ(OpenIn(parent), 0);
        EXPECT_EQ(Dispatch(effGetVstVersion), 2400);
        // The host's own connection is broken as well.
        host.Abandon();
    }
}

namespace {
std::int64_t AllocatedBytes()
{
#if KSQ_TEST_SANITIZED_ALLOCATOR
    return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    return static_cast<std::int64_t>(mallinfo2().uordblks);
#endif
}
}  // namespace

TEST_F(X11EditorTest, CloseAndReopenTwoHundredTimesKeepsMemoryFlat)
{
    auto cycle = [&] {
        ASSERT_EQ(OpenIn(Parent), 1);
        Idle();
        ASSERT_EQ(Dispatch(effEditClose), 0);
    };
    for (int i = 0; i < 20; ++i)
        cycle();
    const int cycles = KSQ_Test::Rounds(200);
    const std::int64_t before = AllocatedBytes();
    for (int i = 0; i < cycles; ++i)
        cycle();
    const std::int64_t after = AllocatedBytes();
    EXPECT_LT(after - before, 64 * 1024) << "heap grew by " << (after - before) << " bytes over " << cycles
                                         << " cycles";
    EXPECT_TRUE(Host->Children(Parent).empty());
}

TEST_F(X11EditorTest, AClickOnTheLogoRunsXdgOpenWithTheAddress)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("ksq_xdg_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path record = dir / "opened.txt";
    {
        std::ofstream script(dir / "xdg-open");
        script << "#!/bin/sh\nprintf '%s|' \"$@\" >> '" << record.string() << "'\n";
    }
    fs::permissions(dir / "xdg-open", fs::perms::owner_all);
    const std::string path = dir.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    KSQ_Test::TScopedEnv env("PATH", path.c_str());

    ASSERT_EQ(OpenIn(Parent), 1);
    Idle();
    // Off the logo (its right edge is excluded): nothing; on it: one launch with the address alone.
    for (TPoint p : {TPoint{810, 90}, TPoint{700, 90}})
    {
        PointAt(p.X, p.Y);
        Host->Click(1);
        Idle();
    }
    std::string opened;
    for (int i = 0; i < 200 && opened.find('|') == std::string::npos; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Idle();
        std::ifstream in(record);
        opened.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_EQ(opened, std::string(kProjectWebAddress) + "|");
    Dispatch(effEditClose);
    for (int i = 0; i < 100 && ReapWebBrowserLaunchers() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    fs::remove_all(dir);
}

// On a DirectColor parent every channel of a pixel is looked up in the window's colormap: the editor's is
// a linear ramp per channel, so its true-colour pixels show as the colours they name (an unfilled
// colormap shows them all black).
TEST_F(X11EditorTest, ADirectColourParentGetsAColormapThatShowsItsColours)
{
    KSQ_Test::TPrivateXServer server;
    KSQ_NEED_X_SERVER(server.Start("1280x1024x24", {"-cc", "5"}), "Xvfb could not be started");
    KSQ_Test::TScopedEnv display("DISPLAY", server.Name().c_str());
    THostDisplay host(server.Name().c_str());
    ASSERT_TRUE(host.Ok());
    Visual* visual = DefaultVisual(host.Dpy, DefaultScreen(host.Dpy));
    if (visual->c_class != DirectColor)
        GTEST_SKIP() << "this Xvfb offers no DirectColor default visual";
    const Window parent = host.CreateParent(0, 0, 860, 186);
    ASSERT_EQ(OpenIn(parent), 1);
    Idle(2);
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(host.Dpy, EditorWindow(), &a));
    EXPECT_EQ(a.visual->c_class, DirectColor);
    struct TCase
    {
        unsigned long Pixel;
        unsigned short Red, Green, Blue;
    };
    const TCase cases[] = {
        {0xFF0000, 65535, 0, 0},         {0x00FF00, 0, 65535, 0},         {0x0000FF, 0, 0, 65535},
        {0x808080, 32896, 32896, 32896}, {0xFFFFFF, 65535, 65535, 65535}, {0x000000, 0, 0, 0},
    };
    for (const TCase& c : cases)
    {
        XColor colour{};
        colour.pixel = c.Pixel;
        XQueryColor(host.Dpy, a.colormap, &colour);
        EXPECT_EQ((std::vector<unsigned>{colour.red, colour.green, colour.blue}),
                  (std::vector<unsigned>{c.Red, c.Green, c.Blue}))
            << std::hex << c.Pixel;
    }
    EXPECT_EQ(Dispatch(effEditClose), 0);
}

// A server that accepts the connection and never answers, or refuses it: effEditOpen answers 0 within
// about 2 s, and the module works on.
TEST_F(X11EditorTest, AMuteOrRefusingServerGivesZeroWithinAboutTwoSeconds)
{
    struct TCase
    {
        const char* Name;
        const char* Reason;  // empty: mute
        double MaxSeconds;
    };
    const TCase cases[] = {
        {"mute", "", 4.0},
        {"refusing", "Maximum number of clients reached", 1.0},
    };
    for (const TCase& c : cases)
    {
        KSQ_Test::TFakeXServer fake(c.Reason);
        ASSERT_TRUE(fake.Ok()) << "no display number free for the fake server";
        KSQ_Test::TScopedEnv display("DISPLAY", fake.Name().c_str());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(OpenIn(Parent), 0) << c.Name;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, c.MaxSeconds) << c.Name;
        EXPECT_EQ(Module->EditorForm(), nullptr) << c.Name;
        EXPECT_EQ(Dispatch(effGetVstVersion), 2400) << c.Name;
        EXPECT_EQ(Dispatch(effEditClose), 0) << c.Name;
    }
}

#ifdef KSQ_VSTTOOL
#include "platform/KSQ_PngImage.h"
#include "tools/KSQ_ToolTestSupport.h"

namespace {
/** The probe editor rendered on the headless back-end, as R, G, B rows. */
std::vector<std::uint8_t> HeadlessProbeRgb()
{
    THeadlessBackend headless;
    SetWindowBackend(&headless);
    TForm* form = CreateForm<TXProbeForm>(nullptr);
    form->ParentTo(headless.CreateHostWindow(860, 186));
    form->Show();
    headless.ProcessMessages();
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < 186; ++y)
        for (int x = 0; x < 860; ++x)
        {
            const TColor c = headless.PresentedPixel(*form, x, y);
            rgb.insert(rgb.end(), {RedOf(c), GreenOf(c), BlueOf(c)});
        }
    TComponent::Free(form);
    SetWindowBackend(nullptr);
    return rgb;
}
}  // namespace

TEST(X11ScreenshotTest, TheScreenshotOfTheProbeEditorIsItsHeadlessRenderingPixelForPixel)
{
    {
        THostDisplay probe;
        KSQ_NEED_X_SERVER(probe.Ok(), "DISPLAY does not name a server that takes connections");
    }
    KSQ_ToolTest::TScratchFolder scratch;
    const std::string out = (scratch / "editor.png").string();
    const auto run = KSQ_ToolTest::RunVstTool({"screenshot", KSQ_EDITOR_PROBE_PLUGIN, out});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_NE(run.Out.find("860 x 186"), std::string::npos) << run.Out;
    const std::string bytes = KSQ_ToolTest::ReadText(out);
    const TPngPicture picture = DecodePng({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    ASSERT_EQ((std::vector<int>{picture.Width, picture.Height, picture.Channels}), (std::vector<int>{860, 186, 3}));
    const std::vector<std::uint8_t> expected = HeadlessProbeRgb();
    ASSERT_EQ(picture.Pixels.size(), expected.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
        differing += picture.Pixels[i] != expected[i];
    EXPECT_EQ(differing, 0u);
}

TEST(X11ScreenshotTest, RefusedRunsSayWhy)
{
    KSQ_ToolTest::TScratchFolder scratch;
    const std::string out = (scratch / "editor.png").string();
    {
        KSQ_Test::TScopedEnv noDisplay("DISPLAY", nullptr);
        const auto run = KSQ_ToolTest::RunVstTool({"screenshot", KSQ_EDITOR_PROBE_PLUGIN, out});
        EXPECT_EQ(run.ExitCode, 1);
        EXPECT_NE(run.Err.find("no X display"), std::string::npos) << run.Err;
    }
    EXPECT_EQ(KSQ_ToolTest::RunVstTool({"screenshot", KSQ_EDITOR_PROBE_PLUGIN}).ExitCode, 2);
    EXPECT_EQ(KSQ_ToolTest::RunVstTool({"screenshot", KSQ_EDITOR_PROBE_PLUGIN, out, "--bogus"}).ExitCode, 2);
    EXPECT_FALSE(std::filesystem::exists(out));
}

// What the tool refuses, with the cause in the one line: an OUT that is no .png or cannot be made, audio
// that process refuses, and a server's refusal as the server worded it.
TEST(X11ScreenshotTest, RefusalsNameTheirCause)
{
    KSQ_ToolTest::TScratchFolder scratch;
    WriteAudioFile((scratch / "many.wav").string(), KSQ_AudioFormat::Wav | KSQ_AudioFormat::Pcm16, 44100,
                   std::vector<std::vector<double>>(64, std::vector<double>(441, 0.0)));
    KSQ_Test::TFakeXServer refusing("Maximum number of clients reached");
    ASSERT_TRUE(refusing.Ok());
    struct TCase
    {
        const char* Name;
        std::string Out;
        std::vector<std::string> Extra;
        std::string Display;  // empty: ours
        const char* Message;
    };
    const TCase cases[] = {
        {"NotPng", (scratch / "editor.jpg").string(), {}, "", "give OUT the extension .png"},
        {"FolderMissing", (scratch / "no" / "editor.png").string(), {}, "", "cannot create a file in folder"},
        {"SixtyFourChannels",
         (scratch / "editor.png").string(),
         {"--audio", (scratch / "many.wav").string()},
         "",
         "many.wav: has 64 channels; only mono and stereo files can be processed"},
        {"ServerFull",
         (scratch / "editor.png").string(),
         {},
         refusing.Name(),
         "refused the connection: Maximum number of clients reached"},
    };
    for (const TCase& c : cases)
    {
        std::unique_ptr<KSQ_Test::TScopedEnv> display;
        if (!c.Display.empty())
            display = std::make_unique<KSQ_Test::TScopedEnv>("DISPLAY", c.Display.c_str());
        std::vector<std::string> args = {"screenshot", KSQ_EDITOR_PROBE_PLUGIN, c.Out};
        args.insert(args.end(), c.Extra.begin(), c.Extra.end());
        const auto run = KSQ_ToolTest::RunVstTool(args);
        EXPECT_EQ(run.ExitCode, 1) << c.Name << ": " << run.Err;
        const auto lines = KSQ_ToolTest::Lines(run.Err);
        ASSERT_EQ(lines.size(), 1u) << c.Name << ": " << run.Err;
        EXPECT_NE(lines[0].find(c.Message), std::string::npos) << c.Name << ": " << lines[0];
        EXPECT_FALSE(std::filesystem::exists(c.Out)) << c.Name;
    }
    EXPECT_EQ(KSQ_ToolTest::FolderEntries(scratch.Path()), std::vector<std::string>{"many.wav"});
}

// Servers whose default visual is not TrueColor (8-bit PseudoColor, DirectColor): the tool's parent is
// made on a TrueColor visual, and the editor opens in it.
TEST(X11ScreenshotTest, ServersWithoutATrueColourDefaultVisual)
{
    struct TCase
    {
        const char* Name;
        const char* Screen;
        std::vector<std::string> Extra;
    };
    const TCase cases[] = {
        {"EightBitPseudoColour", "1280x1024x8", {}},
        {"DirectColour", "1280x1024x24", {"-cc", "5"}},
    };
    for (const TCase& c : cases)
    {
        KSQ_Test::TPrivateXServer server;
        KSQ_NEED_X_SERVER(server.Start(c.Screen, c.Extra), "Xvfb could not be started");
        KSQ_Test::TScopedEnv display("DISPLAY", server.Name().c_str());
        KSQ_ToolTest::TScratchFolder scratch;
        const std::string out = (scratch / "editor.png").string();
        const auto run = KSQ_ToolTest::RunVstTool({"screenshot", KSQ_EDITOR_PROBE_PLUGIN, out});
        ASSERT_EQ(run.ExitCode, 0) << c.Name << ": " << run.Err;
        const std::string bytes = KSQ_ToolTest::ReadText(out);
        const TPngPicture picture = DecodePng({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        ASSERT_EQ((std::vector<int>{picture.Width, picture.Height}), (std::vector<int>{860, 186})) << c.Name;
        std::set<std::uint32_t> colours;
        for (std::size_t i = 0; i + 2 < picture.Pixels.size(); i += 3)
            colours.insert((picture.Pixels[i] << 16) | (picture.Pixels[i + 1] << 8) | picture.Pixels[i + 2]);
        EXPECT_GT(colours.size(), 8u) << c.Name << ": the picture holds hardly any colours";
    }
}
#endif
