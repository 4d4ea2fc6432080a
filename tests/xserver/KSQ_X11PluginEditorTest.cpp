// The built stereo plug-in's editor under a real X server, through our host as a DAW drives it: gestures
// sent with XTest (Shift and Ctrl held as real keys) give the parameter values and automation calls that
// the same gestures give the editor on the headless back-end in-process; host automation moves the knobs
// and read-outs on screen (the window's pixels equal the headless rendering of that state); the
// screenshot of a known state equals the headless rendering pixel for pixel; the logo opens the web
// address through xdg-open; 200 reopenings keep memory flat; a host that closes or reopens the editor
// from the automation callback of a drag, and one that idles on a timer thread while its UI thread closes,
// free nothing under the editor; a destroyed parent and ids that are no windows raise nothing in the
// host's error handler.
#include "platform/KSQ_HeadlessBackend.h"
#include "platform/KSQ_PngImage.h"
#include "gui/VeltrasonicCompressorGUI.h"
#include "plugin/VeltrasonicCompressorDM.h"
#include "support/KSQ_EditorCases.h"
#include "support/KSQ_EditorRendering.h"
#include "support/KSQ_FakeHost.h"
#include "support/KSQ_Sanitizers.h"
#include "support/KSQ_TestRounds.h"
#include "support/KSQ_XServer.h"
#include "tools/KSQ_ToolTestSupport.h"
#include "vsthost/KSQ_VstHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <optional>
#include <string>
#include <vector>

#if KSQ_TEST_SANITIZED_ALLOCATOR
// The sanitizer runtimes' count of the bytes in use (GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {
using KSQ_Test::THostDisplay;
using KSQ_Test::THostXErrors;

constexpr int kWidth = TFmVeltrasonicCompressor::kClientWidth;
constexpr int kHeight = TFmVeltrasonicCompressor::kClientHeight;
constexpr int kParams = TVeltrasonicCompressorDataModule::kParameterCount;

namespace EC = KSQ_EditorCases;
/** What a run of gestures left: every parameter (normalised) after each, the automation reports, and
    the gesture requests in order ("begin 2", "automate 2", "end 2"). */
using TOutcome = EC::TGestureOutcome;

/** No parameter has two begins outstanding, and no end comes without its begin. */
void ExpectPairedGestures(const std::vector<std::string>& calls)
{
    std::vector<int> open(kParams, 0);
    for (const std::string& c : calls)
    {
        const int index = std::stoi(c.substr(c.find(' ') + 1));
        if (c.rfind("begin", 0) == 0)
            EXPECT_EQ(open[static_cast<std::size_t>(index)]++, 0) << c;
        else if (c.rfind("end", 0) == 0)
            EXPECT_EQ(open[static_cast<std::size_t>(index)]--, 1) << c;
        else
            EXPECT_EQ(open[static_cast<std::size_t>(index)], 1) << c << " outside a gesture";
    }
    for (int n : open)
        EXPECT_EQ(n, 0);
}

/** The built stereo plug-in through our host, its editor in a parent window of the shared X server. */
class X11PluginEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Host = std::make_unique<THostDisplay>();
        KSQ_NEED_X_SERVER(Host->Ok(), "DISPLAY does not name a server that takes connections");
        ASSERT_TRUE(Host->HasXTest());
        THostXErrors::Install();
        // Low on the screen, so that a drag of 400 pixels upwards stays on it.
        Parent = Host->CreateParent(40, 520, kWidth, kHeight);
        File = TVstPluginFile::Load(KSQ_STEREO_PLUGIN);
        StartInstance({});
    }
    /** A new instance with that host's answers, its editor open in Parent. */
    void StartInstance(const TVstHostConfig& config)
    {
        if (Fx)
        {
            Fx->EditClose();
            Fx->Close();
        }
        Fx = File->CreateInstance(config);
        ASSERT_TRUE(Fx->IsCreated());
        Fx->SetSampleRate(44100.0f);
        Fx->SetBlockSize(512);
        Fx->Open();
        ASSERT_EQ(Fx->EditOpen(ParentHandle()), 1);
        Idle(3);
    }
    void* ParentHandle() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(Parent)); }
    /** A left drag from one editor point through others, each followed by an idle. */
    void Drag(TPoint from, const std::vector<TPoint>& path)
    {
        Host->MoveTo(Parent, from.X, from.Y);
        Idle();
        Host->Button(1, true);
        for (TPoint p : path)
        {
            Host->MoveTo(Parent, p.X, p.Y);
            Idle();
        }
        Host->Button(1, false);
        Idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(550));  // no double click with the next
    }
    void TearDown() override
    {
        if (Fx)
        {
            Fx->EditClose();
            Fx->Close();
        }
        if (Host && Host->Ok())
        {
            EXPECT_EQ(THostXErrors::Errors(), 0);
            EXPECT_TRUE(THostXErrors::Installed());
        }
    }
    void Idle(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            Fx->EditIdle();
    }
    /** Every tick of the editor's timer in that time (and the paints after them). */
    void IdleFor(int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until)
        {
            Idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        Idle();
    }
    /** Before a left press at p: if the last left gesture pressed at the same spot, waits until 550 ms
        after it ended, so the two make no double click (the editor takes a second left press within
        500 ms and 4 px for one). Presses elsewhere, and other buttons, go at once. */
    void WaitOutDoubleClickBefore(TPoint p)
    {
        constexpr int kSameSpotPx = 16;
        const bool sameSpot =
            std::abs(p.X - FLastLeftAt.X) <= kSameSpotPx && std::abs(p.Y - FLastLeftAt.Y) <= kSameSpotPx;
        if (FLastLeftEnd && sameSpot)
            std::this_thread::sleep_until(*FLastLeftEnd + std::chrono::milliseconds(550));
        FLastLeftAt = p;
    }
    /** After the left gesture that WaitOutDoubleClickBefore was called for has ended. */
    void LeftGestureEnded() { FLastLeftEnd = std::chrono::steady_clock::now(); }

    TOutcome RunX(const std::vector<EC::TEditorGesture>& gestures)
    {
        TOutcome outcome;
        Fx->ClearRequests();
        for (const EC::TEditorGesture& g : gestures)
        {
            std::vector<KeySym> held;
            if (g.Shift)
                held.push_back(XK_Shift_L);
            if (g.Ctrl)
                held.push_back(XK_Control_L);
            Host->MoveTo(Parent, g.From.X, g.From.Y);
            Idle();
            for (KeySym k : held)
                Host->Key(k, true);
            if (g.Button == 1)
                WaitOutDoubleClickBefore(TPoint{g.From.X, g.From.Y});
            if (g.Button == 4 || g.Button == 5)
                Host->Click(g.Button);
            else
            {
                Host->Button(g.Button, true);
                for (EC::TPoint2 p : g.Path)
                {
                    Host->MoveTo(Parent, p.X, p.Y);
                    Idle();
                }
                Host->Button(g.Button, false);
            }
            for (KeySym k : held)
                Host->Key(k, false);
            Idle();
            std::vector<float> values;
            for (int i = 0; i < kParams; ++i)
                values.push_back(Fx->GetParameter(i));
            outcome.Values.push_back(values);
            if (g.Button == 1)
                LeftGestureEnded();
        }
        for (const TVstHostRequest& r : Fx->RequestsOf(amAutomate))
            outcome.Automations.push_back({r.Index, r.Opt});
        for (const TVstHostRequest& r : Fx->Requests())
            if (const char* what = KSQ_Test::GestureCallName(r.Opcode))
                outcome.Record(what, r.Index);
        return outcome;
    }
    std::vector<std::uint8_t> WindowRgb() { return KSQ_Test::WindowRgb(Host->Dpy, Parent, 0, 0, kWidth, kHeight); }

    std::unique_ptr<THostDisplay> Host;
    Window Parent = 0;
    std::shared_ptr<TVstPluginFile> File;
    std::unique_ptr<TVstPluginInstance> Fx;

private:
    std::optional<std::chrono::steady_clock::time_point> FLastLeftEnd;
    TPoint FLastLeftAt{};
};

/** A known state: every parameter's normalised value, as a host's automation sets it. */
// Ratio 2.51 and a hard knee: silence is not reduced, so the needle rests as in a rendering without audio.
const std::vector<float> kKnownState = {0.30f, 0.55f, 0.70f, 0.60f, 0.0f, 0.20f};

/** The editor in that state rendered headless in-process (the values set through setParameter before
    the editor opens, then 30 ticks without audio), as R, G, B rows. */
std::vector<std::uint8_t> HeadlessRgb(const std::vector<float>& normalised)
{
    THeadlessBackend backend;
    SetWindowBackend(&backend);
    TVSTEffect* e = VstModuleMain([](TVSTEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*,
                                     float) -> VstIntPtr { return opcode == amVersion ? 2400 : 0; },
                                  &CreateModule<TVeltrasonicCompressorDataModule>);
    e->numInputs = e->numOutputs = 2;
    e->Dispatcher(e, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    e->Dispatcher(e, effOpen, 0, 0, nullptr, 0.0f);
    for (int i = 0; i < kParams; ++i)
        e->SetParameter(e, i, normalised[static_cast<std::size_t>(i)]);
    const std::uintptr_t host = backend.CreateHostWindow(kWidth, kHeight);
    TBitmap bitmap;
    if (e->Dispatcher(e, effEditOpen, 0, 0, reinterpret_cast<void*>(host), 0.0f) == 1)
    {
        for (int t = 0; t < 30; ++t)
        {
            backend.AdvanceTime(TFmVeltrasonicCompressor::kTimerIntervalMs);
            e->Dispatcher(e, effEditIdle, 0, 0, nullptr, 0.0f);
        }
        auto& module = *static_cast<TVeltrasonicCompressorDataModule*>(e->User);
        if (auto* editor = dynamic_cast<TFmVeltrasonicCompressor*>(module.EditorForm()))
            editor->PaintEditorTo(bitmap);
        e->Dispatcher(e, effEditClose, 0, 0, nullptr, 0.0f);
    }
    e->Dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
    SetWindowBackend(nullptr);
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
        {
            const TColor c = bitmap.Pixel(x, y);
            rgb.insert(rgb.end(), {RedOf(c), GreenOf(c), BlueOf(c)});
        }
    return rgb;
}

std::int64_t AllocatedBytes()
{
#if KSQ_TEST_SANITIZED_ALLOCATOR
    return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    return static_cast<std::int64_t>(mallinfo2().uordblks);
#endif
}

using KSQ_Test::CountDifferences;
}  // namespace

TEST_F(X11PluginEditorTest, GesturesWithRealModifiersGiveTheHeadlessEditorsValuesAndAutomation)
{
    // The table the Windows probe replays too (it names the knob centres and ratio buttons).
    const std::vector<EC::TEditorGesture>& gestures = EC::EditorGestures();
    const TOutcome x = RunX(gestures);
    const TOutcome headless = KSQ_Test::RunGesturesHeadless(gestures);
    ASSERT_EQ(x.Values.size(), gestures.size());
    for (std::size_t i = 0; i < gestures.size(); ++i)
    {
        SCOPED_TRACE(gestures[i].What);
        EXPECT_EQ(x.Values[i], headless.Values[i]);
        // Every gesture changed something (none was lost on the way).
        if (i > 0)
        {
            EXPECT_NE(headless.Values[i], headless.Values[i - 1]);
        }
    }
    EXPECT_EQ(x.Automations, headless.Automations);
    EXPECT_FALSE(x.Automations.empty());
    // Each gesture is one begin and one end around its automation, in the same order on both.
    EXPECT_EQ(x.Calls, headless.Calls);
    ExpectPairedGestures(x.Calls);
    const auto isBegin = [](const std::string& c) { return c.rfind("begin", 0) == 0; };
    const auto begins = std::count_if(x.Calls.begin(), x.Calls.end(), isBegin);
    EXPECT_EQ(begins, static_cast<std::ptrdiff_t>(gestures.size()));
    // The right-drag points at 12 o'clock: -35.5 dB on the -40..10 knob with its curve of -1.8.
    EXPECT_EQ(Fx->ParameterDisplay(2), "-35.5");
    EXPECT_EQ(Fx->ParameterDisplay(3), "8");  // ratio button C
}

TEST_F(X11PluginEditorTest, HostAutomationMovesTheKnobsAndReadOutsOnScreen)
{
    const std::vector<std::uint8_t> before = WindowRgb();
    for (int i = 0; i < kParams; ++i)
        Fx->SetParameter(i, kKnownState[static_cast<std::size_t>(i)]);
    IdleFor(TFmVeltrasonicCompressor::kTimerIntervalMs * 35);
    const std::vector<std::uint8_t> after = WindowRgb();
    EXPECT_GT(CountDifferences(before, after), 100u);  // knobs, read-outs and buttons moved
    EXPECT_EQ(CountDifferences(after, HeadlessRgb(kKnownState)), 0u);
}

TEST(X11PluginScreenshotTest, AKnownStateEqualsTheHeadlessRenderingPixelForPixel)
{
    {
        THostDisplay probe;
        KSQ_NEED_X_SERVER(probe.Ok(), "DISPLAY does not name a server that takes connections");
    }
    KSQ_ToolTest::TScratchFolder scratch;
    // Silence: the needle stays at rest, as in the headless rendering without audio.
    const auto silence = scratch / "silence.wav";
    KSQ_ToolTest::WriteSineFile(silence, 0x010002 /* WAV, 16 bit */, 44100, 2, 1.0, -400.0);
    std::vector<std::string> args = {"screenshot", KSQ_STEREO_PLUGIN, (scratch / "editor.png").string(), "--audio",
                                     silence.string()};
    const char* names[] = {"Attack", "Release", "Threshold", "Ratio", "Knee", "Output Gain"};
    for (int i = 0; i < kParams; ++i)
    {
        args.push_back("--param");
        args.push_back(std::string(names[i]) + "=norm:" + std::to_string(kKnownState[static_cast<std::size_t>(i)]));
    }
    const auto run = KSQ_ToolTest::RunVstTool(args);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const std::string bytes = KSQ_ToolTest::ReadText(scratch / "editor.png");
    const TPngPicture picture = DecodePng({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    ASSERT_EQ((std::vector<int>{picture.Width, picture.Height, picture.Channels}),
              (std::vector<int>{kWidth, kHeight, 3}));
    const std::vector<std::uint8_t> expected = HeadlessRgb(kKnownState);
    EXPECT_EQ(CountDifferences(picture.Pixels, expected), 0u);
    if (picture.Pixels.size() == expected.size())
    {
        int left = kWidth, top = kHeight, right = -1, bottom = -1;
        for (std::size_t i = 0; i < expected.size(); ++i)
            if (picture.Pixels[i] != expected[i])
            {
                const int x = static_cast<int>(i / 3) % kWidth, y = static_cast<int>(i / 3) / kWidth;
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
                bottom = std::max(bottom, y);
            }
        EXPECT_EQ(right, -1) << "differences within (" << left << ", " << top << ") - (" << right << ", " << bottom
                             << ")";
    }
    // The ratio read-out (2.51:1 in its value window) and the layout label are on the screen.
    using TFm = TFmVeltrasonicCompressor;
    for (const TRect r : {TFm::kRatioReadOutRect, TFm::kLayoutLabelRect})
    {
        int ink = 0;
        for (int y = r.Top; y < r.Bottom; ++y)
            for (int x = r.Left; x < r.Right; ++x)
            {
                const std::size_t i = (static_cast<std::size_t>(y) * kWidth + x) * 3;
                ink += i + 2 < picture.Pixels.size() &&
                       std::max({picture.Pixels[i], picture.Pixels[i + 1], picture.Pixels[i + 2]}) < 120;
            }
        EXPECT_GT(ink, 10) << "no text at (" << r.Left << ", " << r.Top << ")";
    }
}

TEST_F(X11PluginEditorTest, AClickOnTheLogoRunsXdgOpenAndOneOnItsRightEdgeDoesNot)
{
    namespace fs = std::filesystem;
    KSQ_ToolTest::TScratchFolder scratch;
    const fs::path record = scratch / "opened.txt";
    {
        std::ofstream script(scratch / "xdg-open");
        script << "#!/bin/sh\nprintf '%s|' \"$@\" >> '" << record.string() << "'\n";
    }
    fs::permissions(scratch / "xdg-open", fs::perms::owner_all);
    const std::string path = scratch.Path().string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
    KSQ_Test::TScopedEnv env("PATH", path.c_str());
    // (810, 90) lies on the logo's excluded right edge; (700, 90) on the logo.
    for (TPoint p : {TPoint{810, 90}, TPoint{700, 90}})
    {
        Host->MoveTo(Parent, p.X, p.Y);
        Idle();
        WaitOutDoubleClickBefore(p);
        Host->Click(1);
        Idle();
        LeftGestureEnded();
    }
    std::string opened;
    for (int i = 0; i < 300 && opened.find('|') == std::string::npos; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Idle();
        opened = KSQ_ToolTest::ReadText(record);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Idle();  // the launcher is reaped here
    EXPECT_EQ(KSQ_ToolTest::ReadText(record), "https://veltrasonic.example/|");
}

TEST_F(X11PluginEditorTest, CloseAndReopenTwoHundredTimesKeepsMemoryFlat)
{
    const auto cycle = [&] {
        ASSERT_EQ(Fx->EditClose(), 0);
        ASSERT_EQ(Fx->EditOpen(reinterpret_cast<void*>(static_cast<std::uintptr_t>(Parent))), 1);
        Idle();
    };
    for (int i = 0; i < 10; ++i)
        cycle();
    const int cycles = KSQ_Test::Rounds(200);
    const std::int64_t before = AllocatedBytes();
    for (int i = 0; i < cycles; ++i)
        cycle();
    const std::int64_t after = AllocatedBytes();
    EXPECT_LT(after - before, 64 * 1024) << "heap grew by " << (after - before) << " bytes over " << cycles
                                         << " cycles";
    EXPECT_EQ(Host->Children(Parent).size(), 1u);
}

TEST_F(X11PluginEditorTest, AHostThatClosesOrReopensTheEditorFromADragsAutomationFreesNothingUnderIt)
{
    // The knob's drag handler reports amAutomate from inside the X event dispatch of effEditIdle; the host
    // closes or reopens the editor right there. The form, its dial and the back-end must outlive the
    // handler; the request takes effect when the idle returns.
    // Outside the loop: the last round's instance (and its host) goes at the next one's start.
    bool armed = false;
    VstIntPtr answer = -1;
    for (const bool reopen : {false, true})
    {
        SCOPED_TRACE(reopen ? "reopens" : "closes");
        TVstHostConfig config;
        config.OnRequest = [&armed, &answer, reopen, this](TVstPluginInstance& fx, const TVstHostRequest& request) {
            if (request.Opcode != amAutomate || !armed)
                return;
            armed = false;
            answer = reopen ? fx.EditOpen(ParentHandle()) : fx.EditClose();
        };
        StartInstance(config);
        ASSERT_EQ(Host->Children(Parent).size(), 1u);
        armed = true;
        Drag({273, 72}, {{273, 52}, {273, 32}, {273, 12}});
        EXPECT_FALSE(armed);  // the drag reported a change, and the host acted on it
        EXPECT_EQ(answer, reopen ? 1 : 0);
        // A reopened editor is a new window (in the same parent: its id may be the old one's again).
        EXPECT_EQ(Host->Children(Parent).size(), reopen ? 1u : 0u);
        if (!reopen)
            continue;
        // The reopened editor is the live one: its knobs answer a drag.
        Fx->ClearRequests();
        Drag({434, 72}, {{434, 112}, {434, 152}});
        EXPECT_FALSE(Fx->RequestsOf(amAutomate).empty());
    }
    StartInstance({});  // the fixture's own host for the tear-down
}

TEST_F(X11PluginEditorTest, IdleOnATimerThreadAndCloseOnTheUiThreadForThreeHundredRounds)
{
    // Hosts idle their editors on a timer thread; the UI thread's close frees the back-end's timers and
    // windows the idle walks through.
    Fx->EditClose();
    const int rounds = KSQ_Test::Rounds(300, 3);  // at least one round of each idle count (1..3)
    for (int round = 0; round < rounds; ++round)
    {
        ASSERT_EQ(Fx->EditOpen(ParentHandle()), 1) << round;
        std::atomic<bool> stop{false};
        std::atomic<int> idles{0};
        std::thread timer([&] {
            while (!stop.load())
            {
                Fx->EditIdle();
                idles.fetch_add(1);
                std::this_thread::yield();  // the UI thread's close gets its turn
            }
        });
        while (idles.load() < 1 + round % 3)
            std::this_thread::yield();
        EXPECT_EQ(Fx->EditClose(), 0);
        stop = true;
        timer.join();
        ASSERT_TRUE(Host->Children(Parent).empty()) << round;
    }
    ASSERT_EQ(Fx->EditOpen(ParentHandle()), 1);
}

TEST_F(X11PluginEditorTest, AParentDestroyedBeforeTheCloseAndUnknownIdsRaiseNothingInTheHostsHandler)
{
    Host->Destroy(Parent);
    Idle(3);
    EXPECT_EQ(Fx->EditClose(), 0);
    for (std::uintptr_t id : {std::uintptr_t{Parent}, std::uintptr_t{0x1FFFFFF0}, std::uintptr_t{0x7FFF12345678ull}})
        EXPECT_EQ(Fx->EditOpen(reinterpret_cast<void*>(id)), 0) << id;
    Parent = Host->CreateParent(40, 520, kWidth, kHeight);
    EXPECT_EQ(Fx->EditOpen(reinterpret_cast<void*>(static_cast<std::uintptr_t>(Parent))), 1);
    EXPECT_EQ(THostXErrors::Errors(), 0);
}
