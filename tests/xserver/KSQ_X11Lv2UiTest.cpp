// The LV2 UI binary under a real X server, loaded by a small host of the test's own: the form embedded
// in the host's parent window, XTest drags giving plain values through write_function inside ui:touch
// grab and release, port_event of control values moving the knobs as host automation does on the VST 2
// editor (the two windows' pixels compared), the meter following port_event of the output, the idle
// answer once the window is gone, ids that are no windows refused, and 200 rounds flat in memory and
// descriptors.
#include "plugin/VeltrasonicCompressorDM.h"
#include "gui/VeltrasonicCompressorGUI.h"
#include "support/KSQ_Sanitizers.h"
#include "support/KSQ_TestRounds.h"
#include "support/KSQ_XServer.h"
#include "vsthost/KSQ_VstHost.h"

#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <dirent.h>
#include <dlfcn.h>
#include <malloc.h>
#include <string>
#include <thread>
#include <vector>

#if KSQ_TEST_SANITIZED_ALLOCATOR
// AllocatedBytes calls this when a sanitizer's allocator stands in for malloc, since glibc's own
// statistics do not count what that allocator hands out.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {
using KSQ_Test::THostDisplay;
using KSQ_Test::THostXErrors;
using TDM = TVeltrasonicCompressorDataModule;

// The host's parent windows are created at exactly the form's client size, so a point or a picture
// taken relative to the parent is also one of the form.
constexpr int kWidth = TFmVeltrasonicCompressor::kClientWidth;
constexpr int kHeight = TFmVeltrasonicCompressor::kClientHeight;
constexpr const char* kPluginUri = "https://ksq.invalid/lv2/veltrasonic-compressor/stereo";

/** What the UI asked of its host, in order: a write (port, value), a touch (port, grabbed), a resize. */
struct THostCall
{
    enum TKind
    {
        kWrite,
        kTouch,
        kResize
    } Kind;
    std::uint32_t Port;
    float Value;  // the written value, 1/0 for grab/release, the width for a resize
    int Height = 0;
};

// The host's side of the UI. One pointer to this struct serves as the controller for writes and as
// the handle of the touch and resize features, so all three callbacks append to the same list and
// a test can check their order against each other.
struct TUiHost
{
    std::vector<THostCall> Calls;
    static void Write(LV2UI_Controller controller, std::uint32_t port, std::uint32_t size, std::uint32_t format,
                      const void* buffer)
    {
        auto& host = *static_cast<TUiHost*>(controller);
        // A write that is not one float in format 0 is still recorded, but with this marker. It
        // lies below the -40 to 10 dB range and differs from the expected ratio, so the value
        // checks fail on it instead of missing the call.
        float value = -999.0f;
        if (size == sizeof(float) && format == 0)
            std::memcpy(&value, buffer, sizeof(value));
        host.Calls.push_back({THostCall::kWrite, port, value});
    }
    static void Touch(LV2UI_Feature_Handle handle, std::uint32_t port, bool grabbed)
    {
        static_cast<TUiHost*>(handle)->Calls.push_back({THostCall::kTouch, port, grabbed ? 1.0f : 0.0f});
    }
    static int Resize(LV2UI_Feature_Handle handle, int width, int height)
    {
        // A resize concerns no port, so the 0 here is only a filler; tell resizes by Kind, not by
        // Port.
        static_cast<TUiHost*>(handle)->Calls.push_back({THostCall::kResize, 0, static_cast<float>(width), height});
        return 0;
    }
    // Returns copies in call order, so the result stays valid while further callbacks grow Calls.
    std::vector<THostCall> Writes() const
    {
        std::vector<THostCall> w;
        for (const THostCall& c : Calls)
            if (c.Kind == THostCall::kWrite)
                w.push_back(c);
        return w;
    }
};

/** The UI binary, loaded once. */
const LV2UI_Descriptor* UiDescriptor()
{
    // The static keeps the library open until the process ends, so descriptor pointers stay valid
    // across tests. A failed load is remembered too: later calls return null without trying again.
    static void* library = dlopen(KSQ_LV2_BUNDLE_DIR "/VeltrasonicCompressorUI.so", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return nullptr;
    const auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library, "lv2ui_descriptor"));
    return entry != nullptr ? entry(0) : nullptr;
}

/** One UI instance in a parent of the host's; the features a host offers (parent, idle, touch, resize). */
class TUiInstance
{
public:
    // The feature list points into this object's own members, so they are filled before
    // instantiate runs and the object must stay where it was built. A refused parent shows as a
    // null Handle().
    TUiInstance(std::uintptr_t parent, TUiHost& host, bool withParent = true)
    {
        FTouch = {&host, &TUiHost::Touch};
        FResize = {&host, &TUiHost::Resize};
        // The window id itself travels as the pointer value; it is not the address of a variable
        // holding the id.
        FParent = {LV2_UI__parent, reinterpret_cast<void*>(parent)};
        FIdle = {LV2_UI__idleInterface, nullptr};
        FTouchFeature = {LV2_UI__touch, &FTouch};
        FResizeFeature = {LV2_UI__resize, &FResize};
        // LV2 ends a feature list at the first null. Without a parent the fourth entry is already
        // null, so the UI sees idle, touch and resize only.
        FFeatures = {&FIdle, &FTouchFeature, &FResizeFeature, withParent ? &FParent : nullptr, nullptr};
        const LV2UI_Descriptor* d = UiDescriptor();
        if (d != nullptr)
        {
            FHandle = d->instantiate(d, kPluginUri, KSQ_LV2_BUNDLE_DIR "/", &TUiHost::Write, &host, &FWidget,
                                     FFeatures.data());
            // The idle interface belongs to the descriptor, not to the instance, so it is fetched
            // whether or not instantiate gave a handle.
            FIdleInterface = static_cast<const LV2UI_Idle_Interface*>(d->extension_data(LV2_UI__idleInterface));
        }
    }
    // The handle is null after a refusal or an explicit Cleanup, so an instance is cleaned up once
    // at most from here.
    ~TUiInstance()
    {
        if (FHandle != nullptr)
            UiDescriptor()->cleanup(FHandle);
    }
    LV2UI_Handle Handle() const { return FHandle; }
    LV2UI_Widget Widget() const { return FWidget; }
    int Idle() { return FIdleInterface->idle(FHandle); }
    // Idles about every 5 ms, then once more after the deadline, so that work falling due during
    // the last sleep is still done before a picture is taken.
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
    void PortEvent(std::uint32_t port, float value)
    {
        // Format 0 is LV2's plain float protocol, which goes with a size of exactly one float.
        UiDescriptor()->port_event(FHandle, port, sizeof(float), 0, &value);
    }
    // Clears the handle so that the destructor does not clean up a second time. A test that wants
    // the stale handle has to copy it first.
    void Cleanup()
    {
        UiDescriptor()->cleanup(FHandle);
        FHandle = nullptr;
    }

private:
    LV2UI_Touch FTouch{};
    LV2UI_Resize FResize{};
    LV2_Feature FParent{}, FIdle{}, FTouchFeature{}, FResizeFeature{};
    std::vector<const LV2_Feature*> FFeatures;
    LV2UI_Handle FHandle = nullptr;
    LV2UI_Widget FWidget = nullptr;
    const LV2UI_Idle_Interface* FIdleInterface = nullptr;
};

// The whole editor's area, or a part of it.
std::vector<std::uint8_t> WindowRgb(Display* dpy, Window w, int x0 = 0, int y0 = 0, int width = kWidth,
                                    int height = kHeight)
{
    return KSQ_Test::WindowRgb(dpy, w, x0, y0, width, height);
}

using KSQ_Test::CountDifferences;

// Heap bytes in use, signed so that a difference between two readings may come out negative when
// memory was freed in between.
std::int64_t AllocatedBytes()
{
#if KSQ_TEST_SANITIZED_ALLOCATOR
    return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    return static_cast<std::int64_t>(mallinfo2().uordblks);
#endif
}

// The count includes the "." and ".." entries and the descriptor opendir itself holds. That
// surplus is the same at each call, so compare two results rather than reading one as an absolute
// number.
int OpenDescriptors()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd"))
    {
        while (readdir(d) != nullptr)
            ++n;
        closedir(d);
    }
    return n;
}

// Ui is declared after Host and Calls because it holds pointers into Calls and its window lives in
// Parent; members are destroyed in reverse, so it would go first even without TearDown.
class X11Lv2UiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Host = std::make_unique<THostDisplay>();
        KSQ_NEED_X_SERVER(Host->Ok(), "DISPLAY does not name a server that takes connections");
        ASSERT_TRUE(Host->HasXTest());
        ASSERT_NE(UiDescriptor(), nullptr) << dlerror();
        // Installed before the UI exists, so that X errors raised while it is being created are
        // counted as well.
        THostXErrors::Install();
        // Low on the screen, so that a drag of 120 pixels upwards stays on it.
        Parent = Host->CreateParent(40, 520, kWidth, kHeight);
        Ui = std::make_unique<TUiInstance>(Parent, Calls);
        ASSERT_NE(Ui->Handle(), nullptr);
        Ui->Idle();
    }
    void TearDown() override
    {
        // The UI goes before the count is read, so errors caused by its cleanup are included.
        // GoogleTest runs TearDown even when SetUp stopped early, hence the checks on Host below.
        Ui.reset();
        if (Host && Host->Ok())
        {
            EXPECT_EQ(THostXErrors::Errors(), 0);
            EXPECT_TRUE(THostXErrors::Installed());
        }
    }

    std::unique_ptr<THostDisplay> Host;
    Window Parent = 0;
    TUiHost Calls;
    std::unique_ptr<TUiInstance> Ui;
};

TEST_F(X11Lv2UiTest, TheFormIsAChildOfTheParentAndTheHostIsToldItsSize)
{
    EXPECT_EQ(Host->Children(Parent).size(), 1u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(Ui->Widget()), Host->Children(Parent).at(0));
    ASSERT_FALSE(Calls.Calls.empty());
    // The size has to be the first thing the host hears, ahead of any touch or write.
    EXPECT_EQ(Calls.Calls.front().Kind, THostCall::kResize);
    EXPECT_EQ(Calls.Calls.front().Value, static_cast<float>(kWidth));
    EXPECT_EQ(Calls.Calls.front().Height, kHeight);
}

TEST_F(X11Lv2UiTest, ADragOnThresholdWritesPlainValuesBetweenGrabAndRelease)
{
    // Drops the resize recorded during SetUp, so that the first entry below can be the grab.
    Calls.Calls.clear();
    // Threshold's knob centre is (273, 72); up 120 px in steps.
    Host->MoveTo(Parent, 273, 72);
    Ui->Idle();
    Host->Button(1, true);
    // From 72 up to -48 makes the 120 pixels. The last three points lie above the parent's top
    // edge, so the knob must keep following the pointer outside its window.
    for (const int y : {52, 32, 12, -8, -28, -48})
    {
        Host->MoveTo(Parent, 273, y);
        Ui->Idle();
    }
    Host->Button(1, false);
    Ui->Idle();
    const std::vector<THostCall>& calls = Calls.Calls;
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front().Kind, THostCall::kTouch);
    EXPECT_EQ(calls.front().Port, static_cast<std::uint32_t>(TDM::kThreshold));
    EXPECT_EQ(calls.front().Value, 1.0f);
    EXPECT_EQ(calls.back().Kind, THostCall::kTouch);
    EXPECT_EQ(calls.back().Port, static_cast<std::uint32_t>(TDM::kThreshold));
    EXPECT_EQ(calls.back().Value, 0.0f);
    const std::vector<THostCall> writes = Calls.Writes();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.size(), calls.size() - 2);  // only writes between the grab and the release
    // Starting from the startup value, each write must be strictly higher than the one before, so
    // a repeated value fails as much as a falling one.
    float previous = TDM::kStartupValues[TDM::kThreshold];
    for (const THostCall& w : writes)
    {
        EXPECT_EQ(w.Port, static_cast<std::uint32_t>(TDM::kThreshold));
        EXPECT_GE(w.Value, -40.0f);  // plain dB, not normalised
        EXPECT_LE(w.Value, 10.0f);
        EXPECT_GT(w.Value, previous);
        previous = w.Value;
    }
    EXPECT_GT(writes.back().Value, 0.0f);  // well up from -10 dB
}

TEST_F(X11Lv2UiTest, ARatioButtonWritesItsRatioBetweenGrabAndRelease)
{
    Calls.Calls.clear();
    Host->MoveTo(Parent, 273, 156);  // ratio button C: 8:1
    Ui->Idle();
    Host->Click(1);
    Ui->Idle();
    const auto ratio = static_cast<std::uint32_t>(TDM::kRatio);
    const std::vector<THostCall>& calls = Calls.Calls;
    // Exactly one write: a click sets the value once, unlike a drag, which may write at each step.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].Kind, THostCall::kTouch);
    EXPECT_EQ(calls[0].Port, ratio);
    EXPECT_EQ(calls[0].Value, 1.0f);
    EXPECT_EQ(calls[1].Kind, THostCall::kWrite);
    EXPECT_EQ(calls[1].Port, ratio);
    EXPECT_EQ(calls[1].Value, 8.0f);
    EXPECT_EQ(calls[2].Kind, THostCall::kTouch);
    EXPECT_EQ(calls[2].Port, ratio);
    EXPECT_EQ(calls[2].Value, 0.0f);
}

TEST_F(X11Lv2UiTest, PortEventsMoveTheKnobsAsHostAutomationDoesOnTheVstEditor)
{
    // The VST 2 editor in a second parent, through our host, under the same automation (normalised
    // values); the UI gets the same values as plain ones through port_event.
    const std::vector<float> known = {0.30f, 0.55f, 0.70f, 0.60f, 0.0f, 0.20f};  // a hard knee: no needle
    const Window vstParent = Host->CreateParent(40, 100, kWidth, kHeight);
    auto file = TVstPluginFile::Load(KSQ_STEREO_PLUGIN);
    auto fx = file->CreateInstance();
    fx->SetSampleRate(44100.0f);
    fx->SetBlockSize(512);
    fx->Open();
    ASSERT_EQ(fx->EditOpen(reinterpret_cast<void*>(static_cast<std::uintptr_t>(vstParent))), 1);
    TDM* mapping = static_cast<TDM*>(CreateModule<TDM>());
    // Taken before any value is sent; it proves below that the windows really changed, since two
    // editors that both ignored their input would also look alike.
    const std::vector<std::uint8_t> before = WindowRgb(Host->Dpy, Parent);
    for (int i = 0; i < TDM::kParameterCount; ++i)
    {
        fx->SetParameter(i, known[i]);
        Ui->PortEvent(static_cast<std::uint32_t>(i), mapping->NormalizedToParameter(i, known[i]));
    }
    mapping->BeforeDestruction();
    delete mapping;
    // Both editors are idled in turn for 735 ms, so each has the same time to show the new values
    // before the pictures are compared.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(35 * 21);
    while (std::chrono::steady_clock::now() < until)
    {
        fx->EditIdle();
        Ui->Idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    fx->EditIdle();
    Ui->Idle();
    const std::vector<std::uint8_t> after = WindowRgb(Host->Dpy, Parent);
    EXPECT_GT(CountDifferences(before, after), 100u);
    EXPECT_EQ(CountDifferences(after, WindowRgb(Host->Dpy, vstParent)), 0u);
    EXPECT_TRUE(Calls.Writes().empty()) << "showing a host's value wrote it back";
    // The editor closes while its parent still exists; only then is the parent destroyed.
    fx->EditClose();
    fx->Close();
    Host->Destroy(vstParent);
}

TEST_F(X11Lv2UiTest, TheMeterFollowsTheGainReductionOutput)
{
    // The needle's area: the meter lies in the form's right half (the knobs on the left).
    const auto meter = [&] { return WindowRgb(Host->Dpy, Parent, 480, 0, 200, kHeight); };
    Ui->IdleFor(35 * 21);
    const std::vector<std::uint8_t> rest = meter();
    // The meter's port comes straight after the controls: they take 0 to 5, so this is port 6.
    Ui->PortEvent(TDM::kParameterCount, -12.0f);
    Ui->IdleFor(35 * 21);
    const std::vector<std::uint8_t> reduced = meter();
    EXPECT_GT(CountDifferences(rest, reduced), 20u);
    Ui->PortEvent(TDM::kParameterCount, 0.0f);
    // The way back gets 1050 ms rather than 735, because the needle has to reach its resting
    // picture to the last pixel.
    Ui->IdleFor(50 * 21);
    EXPECT_EQ(CountDifferences(rest, meter()), 0u);
    // Port events of another size or format, or of no port, change nothing.
    const double wide = -30.0;
    UiDescriptor()->port_event(Ui->Handle(), TDM::kParameterCount, sizeof(wide), 0, &wide);
    UiDescriptor()->port_event(Ui->Handle(), 999, sizeof(float), 0, &wide);
    UiDescriptor()->port_event(Ui->Handle(), TDM::kParameterCount, sizeof(float), 1, &wide);
    Ui->IdleFor(10 * 21);
    EXPECT_EQ(CountDifferences(rest, meter()), 0u);
}

TEST_F(X11Lv2UiTest, IdleAnswersOneOnceTheParentIsGoneAndBadParentsAreRefused)
{
    EXPECT_EQ(Ui->Idle(), 0);
    Host->Destroy(Parent);
    // Destroying the parent destroys the form's window with it. This first idle may still be
    // taking in that news, so its answer is not checked; the next one must be 1.
    Ui->Idle();
    EXPECT_EQ(Ui->Idle(), 1);
    Ui.reset();
    // Three kinds of bad id: a window that has been destroyed, a well-formed id that names none,
    // and a value wider than the 32 bits of an X id, which cutting down would turn into
    // 0x12345678.
    for (const std::uintptr_t id :
         {std::uintptr_t{Parent}, std::uintptr_t{0x1FFFFFF0}, std::uintptr_t{0x7FFF12345678ull}})
    {
        TUiInstance refused(id, Calls);
        EXPECT_EQ(refused.Handle(), nullptr) << id;
    }
    TUiInstance noParent(0, Calls, false);
    EXPECT_EQ(noParent.Handle(), nullptr);
    Parent = Host->CreateParent(40, 520, kWidth, kHeight);
}

TEST_F(X11Lv2UiTest, NothingIsWrittenAfterCleanupAndStaleHandlesAreIgnored)
{
    const LV2UI_Handle stale = Ui->Handle();
    Ui->Cleanup();
    Calls.Calls.clear();
    Host->MoveTo(Parent, 273, 72);
    Host->Button(1, true);
    Host->MoveTo(Parent, 273, 12);
    Host->Button(1, false);
    const float value = -20.0f;
    // A port event, an idle and a second cleanup on a handle already cleaned up must all be
    // harmless; idle answers 1, as it does for a window that is gone.
    UiDescriptor()->port_event(stale, 2, sizeof(value), 0, &value);
    const auto* idle = static_cast<const LV2UI_Idle_Interface*>(UiDescriptor()->extension_data(LV2_UI__idleInterface));
    EXPECT_EQ(idle->idle(stale), 1);
    UiDescriptor()->cleanup(stale);
    EXPECT_TRUE(Calls.Calls.empty());
    EXPECT_TRUE(Host->Children(Parent).empty());
}

// A host's two threads at once: the audio thread runs the DSP binary's stereo instance while the UI
// thread drags a knob and feeds port events; the host carries the UI's writes to the control port
// between two runs (an atomic of its own), as LV2 hosts do. ThreadSanitizer watches both binaries.
TEST_F(X11Lv2UiTest, TheAudioThreadRunsWhileTheUiIsDriven)
{
    void* dsp = dlopen(KSQ_LV2_BUNDLE_DIR "/VeltrasonicCompressor.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(dsp, nullptr) << dlerror();
    const auto entry = reinterpret_cast<const LV2_Descriptor* (*)(std::uint32_t)>(dlsym(dsp, "lv2_descriptor"));
    ASSERT_NE(entry, nullptr);
    const LV2_Descriptor* d = entry(1);
    LV2_Handle fx = d->instantiate(d, 48000.0, KSQ_LV2_BUNDLE_DIR "/", nullptr);
    ASSERT_NE(fx, nullptr);
    constexpr std::uint32_t kFrames = 128;
    std::vector<float> controls(TDM::kStartupValues, TDM::kStartupValues + TDM::kParameterCount);
    controls.push_back(0.0f);  // the meter
    std::vector<float> left(kFrames), right(kFrames), outLeft(kFrames), outRight(kFrames);
    // The ports keep these addresses, so the meter had to be appended first: a later push_back
    // could move the vector's storage away from under the plug-in.
    for (std::uint32_t i = 0; i < controls.size(); ++i)
        d->connect_port(fx, i, &controls[i]);
    d->connect_port(fx, 7, left.data());
    d->connect_port(fx, 8, right.data());
    d->connect_port(fx, 9, outLeft.data());
    d->connect_port(fx, 10, outRight.data());
    d->activate(fx);

    // The threads share only these atomics while audio runs. The controls vector belongs to the
    // audio thread until the join.
    std::atomic<float> threshold{TDM::kStartupValues[TDM::kThreshold]};
    std::atomic<float> meter{0.0f};
    std::atomic<bool> stop{false};
    std::atomic<bool> finite{true};
    std::thread audio([&] {
        for (std::uint32_t block = 0; !stop.load(); ++block)
        {
            // The phase counts samples across blocks, so the sine has no jump at a border: block 1
            // starts at sample 128, at 3.84 radians.
            for (std::uint32_t i = 0; i < kFrames; ++i)
                left[i] = right[i] = 0.8f * std::sin(0.03f * static_cast<float>(block * kFrames + i));
            controls[TDM::kThreshold] = threshold.load();
            d->run(fx, kFrames);
            meter.store(controls[TDM::kParameterCount]);
            finite = finite && std::isfinite(outLeft[0]) && std::isfinite(outRight[kFrames - 1]);
        }
    });
    const auto carryWrites = [&] {
        // Replays the whole list each time; the last store wins, so threshold ends at the newest
        // write.
        for (const THostCall& w : Calls.Writes())
            if (w.Port == static_cast<std::uint32_t>(TDM::kThreshold))
                threshold.store(w.Value);
        Ui->PortEvent(TDM::kParameterCount, meter.load());
    };
    Host->MoveTo(Parent, 273, 72);
    Host->Button(1, true);
    for (const int y : {52, 32, 12, -8})
    {
        Host->MoveTo(Parent, 273, y);
        Ui->Idle();
        carryWrites();
    }
    Host->Button(1, false);
    // Keeps carrying values for about 100 ms after the release, with pauses that let the audio
    // thread pick up the final threshold.
    for (int i = 0; i < 20; ++i)
    {
        Ui->Idle();
        carryWrites();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
    // Only after the join may this thread read controls directly, as the threshold check below
    // does.
    audio.join();
    EXPECT_TRUE(finite.load());
    ASSERT_FALSE(Calls.Writes().empty());
    EXPECT_EQ(controls[TDM::kThreshold], Calls.Writes().back().Value);
    // The descriptor's code lives in the library, so dlclose has to come last.
    d->deactivate(fx);
    d->cleanup(fx);
    dlclose(dsp);
}

TEST_F(X11Lv2UiTest, TwoHundredRoundsKeepMemoryAndDescriptorsFlat)
{
    // Removes the fixture's own UI, so that the parent can be empty at the end.
    Ui.reset();
    const auto round = [&] {
        TUiInstance ui(Parent, Calls);
        // A failed ASSERT leaves only this lambda; the test is marked as failed but the remaining
        // rounds still run.
        ASSERT_NE(ui.Handle(), nullptr);
        ui.Idle();
    };
    // Ten rounds first, so that one-time allocations and descriptors are in place before the
    // baseline is read.
    for (int i = 0; i < 10; ++i)
        round();
    const std::int64_t before = AllocatedBytes();
    const int descriptors = OpenDescriptors();
    const int rounds = KSQ_Test::Rounds(200);
    for (int i = 0; i < rounds; ++i)
        round();
    // Some growth is expected, since Calls gains entries each round. Over 200 rounds the limit
    // works out at about 327 bytes a round; descriptors below get no such allowance.
    EXPECT_LT(AllocatedBytes() - before, 64 * 1024);
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_TRUE(Host->Children(Parent).empty());
}
}  // namespace
