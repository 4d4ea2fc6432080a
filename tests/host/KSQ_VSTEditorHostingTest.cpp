// Editor hosting with a probe module and a probe form on the headless back-end: the effEdit* answers, the
// form's life (created owned by the module, embedded in the host's window, destroyed before the module's
// own objects), hosts that re-enter the editor from their callback or race it from a second thread, the
// key path that only a module asking for keys takes, and the key translation table.
#include "host/KSQ_VSTModuleWithMidi.h"
#include "platform/KSQ_HeadlessBackend.h"
#include "platform/KSQ_Timer.h"
#include "support/KSQ_FakeHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {
using KSQ_Test::FakeHostCallback;
using KSQ_Test::TFakeHost;

std::vector<std::string> gLog;
int gLiveForms = 0;
int gFormsMade = 0;
bool gFailCreate = false;
/** What a probe form does when it is destroyed (empty: nothing beyond the log). */
std::function<void(TForm* form)> gOnFormDestroy;
/** What the host does after answering a request, inside the module's call (empty: nothing). */
std::function<void(TVSTEffect* effect, VstInt32 opcode)> gOnHostRequest;

/** The fake host, and then whatever the test's host does on a request. */
VstIntPtr KSQ_VSTCALLBACK ActingHostCallback(TVSTEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                             void* ptr, float opt)
{
    const VstIntPtr answer = FakeHostCallback(effect, opcode, index, value, ptr, opt);
    if (gOnHostRequest)
        gOnHostRequest(effect, opcode);
    return answer;
}

/** The editor a probe module names: 860 x 186 with a 20 ms timer and one windowless control. */
class TProbeForm : public TForm
{
public:
    explicit TProbeForm(TComponent* owner) : TForm(owner)
    {
        ++gLiveForms;
        ++gFormsMade;
        SetClientSize(860, 186);
        Timer = new TTimer(this);
        Timer->SetInterval(20);
        Knob = new TGraphicControl(this);
        Knob->SetBounds(83, 49, 60, 46);
        Knob->SetParent(this);
        OnDestroy = TObjectNotifyEvent::Bind<&TProbeForm::FormDestroy>(this);
    }
    ~TProbeForm() override { --gLiveForms; }
    void AfterConstruction() override
    {
        if (gFailCreate)
            throw std::runtime_error("picture failed to decode");
        TForm::AfterConstruction();
    }
    void FormDestroy(TObject*)
    {
        gLog.push_back(Timer->Running() ? "form destroyed, timer running" : "form destroyed");
        if (gOnFormDestroy)
            gOnFormDestroy(this);
    }

    TTimer* Timer;
    TGraphicControl* Knob;
};

// The size is stated here as well as in the form's constructor, because effEditGetRect must answer
// from the class before any form exists. The two have to stay equal.
constexpr TFormClass kProbeFormClass{"TProbeForm", &CreateForm<TProbeForm>, 860, 186};

class TProbeModule : public TVSTModuleWithMidi
{
public:
    void Opened(TCustomVSTModule*) { SetEditorFormClass(&kProbeFormClass); }
    void Closed(TCustomVSTModule*) { gLog.push_back(EditorForm() ? "close handler, editor open" : "close handler"); }
};

class EditorHostingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TFakeHost::Reset();
        SetWindowBackend(&Backend);
        gLog.clear();
        gFailCreate = false;
        gOnHostRequest = nullptr;
        gOnFormDestroy = nullptr;
        TVSTEffect* e = VstModuleMain(ActingHostCallback, &CreateModule<TProbeModule>);
        ASSERT_NE(e, nullptr);
        Effect = e;
        Module = static_cast<TProbeModule*>(e->User != nullptr ? e->User : e->AudioEffectPtr);
        Module->SetFlags(TEffFlags{effFlagsHasEditor, effFlagsCanReplacing});
        Module->OnOpen = TNotifyEvent::Bind<&TProbeModule::Opened>(Module);
        Module->OnClose = TNotifyEvent::Bind<&TProbeModule::Closed>(Module);
        Host = Backend.CreateHostWindow(900, 200);
    }
    void TearDown() override
    {
        gOnHostRequest = nullptr;
        gOnFormDestroy = nullptr;
        if (Effect)
            Dispatch(effClose);
        EXPECT_EQ(gLiveForms, 0);
        EXPECT_EQ(Backend.RunningTimers(), 0);
        SetWindowBackend(nullptr);
    }

    // Everything goes through the record's own dispatcher, the way a host calls it, so the tests
    // see the answers a host would get.
    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return Effect->Dispatcher(Effect, opcode, index, value, ptr, opt);
    }
    void* HostWindow() const { return reinterpret_cast<void*>(Host); }
    VstIntPtr OpenEditor() { return Dispatch(effEditOpen, 0, 0, HostWindow()); }

    THeadlessBackend Backend;
    TVSTEffect* Effect = nullptr;
    TProbeModule* Module = nullptr;
    std::uintptr_t Host = 0;
};
}  // namespace

// ---- rectangle ---------------------------------------------------------------------------------------------

TEST_F(EditorHostingTest, RectComesFromTheFormClassOnceTheModuleIsOpen)
{
    ERect* rect = nullptr;
    EXPECT_EQ(Dispatch(effEditGetRect, 0, 0, nullptr), 0);
    // Before open: no class named; the host gets the address all the same, Top and Left 0.
    EXPECT_EQ(Dispatch(effEditGetRect, 0, 0, &rect), 0);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->Top, 0);
    EXPECT_EQ(rect->Left, 0);
    Dispatch(effOpen);
    ERect* again = nullptr;
    EXPECT_EQ(Dispatch(effEditGetRect, 0, 0, &again), 1);  // hosts size their window before opening
    EXPECT_EQ(again, rect);                                // one rectangle, living in the module
    EXPECT_EQ((std::vector<int>{rect->Top, rect->Left, rect->Bottom, rect->Right}), (std::vector<int>{0, 0, 186, 860}));
    ASSERT_EQ(OpenEditor(), 1);
    Module->EditorForm()->SetClientSize(400, 100);  // an open form answers with its own size
    EXPECT_EQ(Dispatch(effEditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ((std::vector<int>{rect->Top, rect->Left, rect->Bottom, rect->Right}), (std::vector<int>{0, 0, 100, 400}));
    // The flag is not looked at here.
    Module->SetFlags(TEffFlags{effFlagsCanReplacing});
    EXPECT_EQ(Dispatch(effEditGetRect, 0, 0, &rect), 1);
}

// ---- open --------------------------------------------------------------------------------------------------

TEST_F(EditorHostingTest, OpenEmbedsABorderlessChildOwnedByTheModule)
{
    Dispatch(effOpen);
    ASSERT_EQ(OpenEditor(), 1);
    TForm* form = Module->EditorForm();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(Module->EditorFormExists());
    EXPECT_EQ(TVSTModuleOwner::ModuleOf(form), Module);
    // The timer is owned by the form and not directly by the module, so this checks that the
    // module is also found through a longer chain of owners.
    EXPECT_EQ(TVSTModuleOwner::ModuleOf(static_cast<TProbeForm*>(form)->Timer), Module);
    EXPECT_EQ(form->BorderStyle(), TFormBorderStyle::bsNone);
    const auto* window = Backend.WindowOf(*form);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Parent, Host);
    EXPECT_TRUE(window->Visible);
    EXPECT_EQ(window->Bounds, (TRect{0, 0, 860, 186}));
    // Painting waits for the message loop, so the count is read only after the messages have been
    // processed.
    Backend.ProcessMessages();
    EXPECT_EQ(window->PresentCount, 1);  // painted once shown
    // Pixel 859, 185 is the last one of an 860 x 186 window and lies outside the knob, so it must
    // show the form's own colour. A picture presented one pixel short would fail here.
    EXPECT_EQ(Backend.PresentedPixel(*form, 859, 185), form->Color());
}

TEST_F(EditorHostingTest, RefusedOpensLeaveNoForm)
{
    struct TCase
    {
        const char* What;
        bool Opened, Flag, FailCreate;
        void* Parent;
        bool ThrowInOnEditOpen;
    };
    // A handle the back-end never gave out, to stand for a window that does not exist.
    void* unknownWindow = reinterpret_cast<void*>(std::uintptr_t{0x7FFF0000});
    // Each row breaks one condition and leaves the others good, so a refusal can be traced to that
    // condition alone.
    const TCase cases[] = {
        {"null parent", true, true, false, nullptr, false},
        {"no editor flag", true, false, false, HostWindow(), false},
        {"module not open", false, true, false, HostWindow(), false},
        {"creation fails (a picture)", true, true, true, HostWindow(), false},
        {"invalid parent window", true, true, false, unknownWindow, false},
        {"OnEditOpen throws", true, true, false, HostWindow(), true},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.What);
        // Every case gets a new module. Calling TearDown by hand also runs its checks for forms
        // and timers left by the case before.
        TearDown();
        SetUp();
        if (c.Opened)
            Dispatch(effOpen);
        // This replaces the whole flag set, so the second case has no flags at all.
        Module->SetFlags(c.Flag ? TEffFlags{effFlagsHasEditor} : TEffFlags{});
        gFailCreate = c.FailCreate;
        // FromCallable is given the address of the lambda, so the lambda is a named variable that
        // outlives the dispatch.
        auto thrower = [](TCustomVSTModule*, TForm*&, std::uintptr_t) { throw std::runtime_error("no"); };
        if (c.ThrowInOnEditOpen)
            Module->OnEditOpen = TEditOpenEvent::FromCallable(&thrower);
        // The exceptions from the form and from the handler must end inside the dispatcher and
        // turn into the answer 0, since a host cannot catch them.
        EXPECT_EQ(Dispatch(effEditOpen, 0, 0, c.Parent), 0);
        EXPECT_EQ(Module->EditorForm(), nullptr);
        EXPECT_EQ(gLiveForms, 0);
        EXPECT_EQ(Backend.WindowCount(), 0);
        EXPECT_EQ(Backend.RunningTimers(), 0);
    }
}

TEST_F(EditorHostingTest, SecondOpenDestroysTheFirstFormAndItsTimer)
{
    Dispatch(effOpen);
    ASSERT_EQ(OpenEditor(), 1);
    TForm* first = Module->EditorForm();
    ASSERT_EQ(OpenEditor(), 1);
    EXPECT_EQ(gLiveForms, 1);
    EXPECT_EQ(Backend.RunningTimers(), 1);
    EXPECT_EQ(Backend.WindowCount(), 1);
    // The owner's list is checked as well as the live count: the first form must also have left
    // the list, or it would be destroyed a second time with the module.
    EXPECT_EQ(Module->EditorOwner().ComponentCount(), 1);
    EXPECT_EQ(gLog, std::vector<std::string>{"form destroyed"});  // its timer stopped before it went
    (void)first;
}

TEST_F(EditorHostingTest, ParentWindowReachesOnEditOpenPointerSized)
{
    Dispatch(effOpen);
    std::uintptr_t seen = 0;
    auto record = [&](TCustomVSTModule*, TForm*&, std::uintptr_t parent) { seen = parent; };
    Module->OnEditOpen = TEditOpenEvent::FromCallable(&record);
    // On 64-bit systems the value needs more than 32 bits; passed through a 32-bit integer it
    // would arrive as 0x8ABCDEF0 and the comparison below would fail.
    const std::uintptr_t wide = sizeof(void*) == 8 ? std::uintptr_t(0x12345678ABCDEF0ULL) : std::uintptr_t(0x89ABCDEFu);
    // The open fails for want of such a window, yet the handler has seen the handle, so it runs
    // before the form is embedded.
    EXPECT_EQ(Dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(wide)), 0);  // no such window here
    EXPECT_EQ(seen, wide);
    // A form supplied by the handler is embedded like a created one.
    Module->SetEditorFormClass(nullptr);
    TForm* own = nullptr;
    auto supply = [&](TCustomVSTModule* m, TForm*& gui, std::uintptr_t) {
        // The handler makes the form with the module's editor owner, as the class path does, so
        // that it is found and destroyed in the same way. With no class set, the handler is the
        // only source of a form.
        gui = own = new TProbeForm(&m->EditorOwner());
    };
    Module->OnEditOpen = TEditOpenEvent::FromCallable(&supply);
    EXPECT_EQ(OpenEditor(), 1);
    EXPECT_EQ(Module->EditorForm(), own);
    // A handler that drops the form the class made: no editor, and no form left behind.
    Module->SetEditorFormClass(&kProbeFormClass);
    auto drop = [](TCustomVSTModule*, TForm*& gui, std::uintptr_t) { gui = nullptr; };
    Module->OnEditOpen = TEditOpenEvent::FromCallable(&drop);
    // The form supplied in the step before was still open here, so the zero counts below cover
    // both that one and the one the handler dropped.
    EXPECT_EQ(OpenEditor(), 0);
    EXPECT_EQ(gLiveForms, 0);
    EXPECT_EQ(Module->EditorOwner().ComponentCount(), 0);
}

// ---- close and idle ----------------------------------------------------------------------------------------

TEST_F(EditorHostingTest, CloseDestroysTheFormUnlessTheHandlerKeepsIt)
{
    Dispatch(effOpen);
    EXPECT_EQ(Dispatch(effEditClose), 0);  // nothing open
    ASSERT_EQ(OpenEditor(), 1);
    bool keep = true;
    // The handler decides through the reference: destroy set to false keeps the form open.
    auto onClose = [&](TCustomVSTModule*, bool& destroy) { destroy = !keep; };
    Module->OnEditClose = TEditCloseEvent::FromCallable(&onClose);
    // The answer to effEditClose is 0 whether or not the form goes, so only EditorForm tells the
    // outcomes apart.
    EXPECT_EQ(Dispatch(effEditClose), 0);
    EXPECT_NE(Module->EditorForm(), nullptr);
    Module->SetFlags(TEffFlags{});  // without the flag close does nothing
    keep = false;
    EXPECT_EQ(Dispatch(effEditClose), 0);
    EXPECT_NE(Module->EditorForm(), nullptr);
    Module->SetFlags(TEffFlags{effFlagsHasEditor});
    EXPECT_EQ(Dispatch(effEditClose), 0);
    EXPECT_EQ(Module->EditorForm(), nullptr);
    EXPECT_EQ(gLiveForms, 0);
    EXPECT_EQ(Backend.RunningTimers(), 0);
    EXPECT_EQ(Dispatch(effEditIdle), 0);  // idle after close
}

TEST_F(EditorHostingTest, IdleClearsThePendingUpdateOnlyWithAnEditor)
{
    Dispatch(effOpen);
    int idles = 0;
    auto onIdle = [&](TCustomVSTModule*) { ++idles; };
    Module->OnEditIdle = TNotifyEvent::FromCallable(&onIdle);
    // The update is posted before there is an editor, and the same pending mark is then followed
    // through three idles: no editor, editor without the flag, and editor with the flag. Only the
    // last may clear it.
    Module->EditorPostUpdate();
    EXPECT_EQ(Dispatch(effEditIdle), 0);
    EXPECT_TRUE(Module->EditorNeedUpdate());  // kept for the editor that will open
    EXPECT_EQ(idles, 0);
    ASSERT_EQ(OpenEditor(), 1);
    Module->SetFlags(TEffFlags{});
    Dispatch(effEditIdle);
    EXPECT_TRUE(Module->EditorNeedUpdate());
    Module->SetFlags(TEffFlags{effFlagsHasEditor});
    Dispatch(effEditIdle);
    EXPECT_FALSE(Module->EditorNeedUpdate());
    // The handler has run once for one posted update; the next idle finds nothing pending and must
    // not call it again.
    EXPECT_EQ(idles, 1);
    Dispatch(effEditIdle);  // nothing pending
    EXPECT_EQ(idles, 1);
    // Idle is where the back-end's waiting work is done: an invalidated editor is painted there.
    const int presents = Backend.WindowOf(*Module->EditorForm())->PresentCount;
    // The comparison is relative to the count just read, because earlier idles have already
    // painted the form.
    Module->EditorForm()->Invalidate();
    Dispatch(effEditIdle);
    EXPECT_EQ(Backend.WindowOf(*Module->EditorForm())->PresentCount, presents + 1);
}

TEST_F(EditorHostingTest, ModuleCloseAndDestructionTakeTheEditorFirst)
{
    Dispatch(effOpen);
    ASSERT_EQ(OpenEditor(), 1);
    Dispatch(effClose);
    // The module ended with effClose, so TearDown must not dispatch to it again.
    Effect = nullptr;
    // The plain "close handler" entry matters as much as the order: it shows that the module no
    // longer had an editor when its handler ran.
    EXPECT_EQ(gLog, (std::vector<std::string>{"form destroyed", "close handler"}));
    // A module ended without effClose (its host let go of it) takes the editor down the same way.
    gLog.clear();
    SetUp();
    Dispatch(effOpen);
    ASSERT_EQ(OpenEditor(), 1);
    Module->BeforeDestruction();
    // The close handler is not called on this path, so the form's entry stands alone. TearDown
    // still sends effClose later, after the log has been checked.
    EXPECT_EQ(gLog, std::vector<std::string>{"form destroyed"});
    EXPECT_EQ(gLiveForms, 0);
}

// ---- hosts that re-enter the editor or race it ---------------------------------------------------------------

namespace {
/** The answer of a request sent from a second thread, which the caller waits for (as a host's callback
    waits for its UI thread); a request that never returns (a deadlock) fails the test. */
VstIntPtr DispatchFromAnotherThread(TVSTEffect* e, VstInt32 opcode, void* ptr)
{
    std::packaged_task<VstIntPtr()> task([=] { return e->Dispatcher(e, opcode, 0, 0, ptr, 0.0f); });
    std::future<VstIntPtr> answer = task.get_future();
    std::thread thread(std::move(task));
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
    {
        thread.detach();
        ADD_FAILURE() << "the other thread's request never returned: the editor lock is held across the callback";
        return -99;
    }
    thread.join();
    return answer.get();
}
}  // namespace

TEST_F(EditorHostingTest, AHostThatClosesOrReopensFromItsCallbackFindsTheFormKeptUntilTheRequestReturns)
{
    // The editor reports a change (amAutomate, as a knob's drag does) and goes on using its form after the
    // report; the host answers it by closing or reopening the editor, on the thread of the call or on its
    // UI thread while the callback waits for it. The report comes from the idle handler (inside
    // effEditIdle, as X11 delivers input) or from the knob's mouse handler with input the back-end
    // delivers outside any request (as the host's message loop does on Windows).
    struct TCase
    {
        const char* What;
        std::vector<VstInt32> Requests;  // sent from the callback, in order
        bool FromAnotherThread;
        std::vector<VstIntPtr> Answers;
        bool OpenAfter;
        bool FromInput;
    };
    const TCase cases[] = {
        {"close from the callback", {effEditClose}, false, {0}, false, false},
        {"close from the host's UI thread", {effEditClose}, true, {0}, false, false},
        {"reopen from the callback", {effEditOpen}, false, {1}, true, false},
        {"reopen from the host's UI thread", {effEditOpen}, true, {1}, true, false},
        {"close, then reopen: the last one wins", {effEditClose, effEditOpen}, false, {0, 1}, true, false},
        {"reopen, then close", {effEditOpen, effEditClose}, true, {1, 0}, false, false},
        {"close from a message loop's input", {effEditClose}, false, {0}, false, true},
        {"reopen from a message loop's input", {effEditOpen}, false, {1}, true, true},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.What);
        TearDown();
        SetUp();
        Dispatch(effOpen);
        ASSERT_EQ(OpenEditor(), 1);
        const std::uintptr_t secondHost = Backend.CreateHostWindow(900, 200);
        const int made = gFormsMade;
        std::vector<VstIntPtr> answers;
        bool reported = false;
        gOnHostRequest = [&](TVSTEffect* e, VstInt32 opcode) {
            if (opcode != amAutomate || reported)
                return;
            reported = true;
            for (VstInt32 request : c.Requests)
            {
                void* ptr = request == effEditOpen ? reinterpret_cast<void*>(secondHost) : nullptr;
                answers.push_back(c.FromAnotherThread ? DispatchFromAnotherThread(e, request, ptr)
                                                      : e->Dispatcher(e, request, 0, 0, ptr, 0.0f));
            }
        };
        std::vector<bool> keptDuringTheReport;
        auto report = [&] {
            TForm* form = Module->EditorForm();
            Module->HostAutomate(0, 0.5f);
            keptDuringTheReport = {Module->EditorForm() == form, gLiveForms == 1, form->ClientWidth() == 860};
        };
        auto onIdle = [&](TCustomVSTModule*) { report(); };
        auto onKnobMove = [&](TObject*, TShiftState, int, int) { report(); };
        if (c.FromInput)
        {
            auto* form = static_cast<TProbeForm*>(Module->EditorForm());
            form->Knob->OnMouseMove = TMouseMoveEvent::FromCallable(&onKnobMove);
            Backend.SendMouseMove(*form, 0, 113, 72);
        }
        else
        {
            Module->OnEditIdle = TNotifyEvent::FromCallable(&onIdle);
            Module->EditorPostUpdate();
            EXPECT_EQ(Dispatch(effEditIdle), 0);
        }
        EXPECT_TRUE(reported);
        EXPECT_EQ(keptDuringTheReport, (std::vector<bool>{true, true, true}));
        EXPECT_EQ(answers, c.Answers);
        gOnHostRequest = nullptr;
        if (c.OpenAfter)
        {
            ASSERT_NE(Module->EditorForm(), nullptr);
            EXPECT_EQ(gFormsMade, made + 1);
            EXPECT_EQ(gLiveForms, 1);
            EXPECT_EQ(Backend.WindowCount(), 1);
            ASSERT_NE(Backend.WindowOf(*Module->EditorForm()), nullptr);
            EXPECT_EQ(Backend.WindowOf(*Module->EditorForm())->Parent, secondHost);
            EXPECT_EQ(Backend.RunningTimers(), 1);
        }
        else
        {
            EXPECT_EQ(Module->EditorForm(), nullptr);
            EXPECT_EQ(gLiveForms, 0);
            EXPECT_EQ(Backend.WindowCount(), 0);
            EXPECT_EQ(Backend.RunningTimers(), 0);
        }
    }
}

TEST_F(EditorHostingTest, RequestsDuringARunningOneAnswerWithoutReachingTheForm)
{
    Dispatch(effOpen);
    ASSERT_EQ(OpenEditor(), 1);
    Module->SetKeysRequired(true);
    int idles = 0;
    auto onIdle = [&](TCustomVSTModule* m) {
        ++idles;
        m->HostAutomate(0, 0.5f);
    };
    Module->OnEditIdle = TNotifyEvent::FromCallable(&onIdle);
    std::vector<VstIntPtr> answers;
    ERect* rect = nullptr;
    gOnHostRequest = [&](TVSTEffect* e, VstInt32 opcode) {
        if (opcode != amAutomate || !answers.empty())
            return;
        Module->EditorPostUpdate();
        answers.push_back(e->Dispatcher(e, effEditIdle, 0, 0, nullptr, 0.0f));       // already idling
        answers.push_back(e->Dispatcher(e, effEditKeyDown, 'a', 0, nullptr, 0.0f));  // the host keeps the key
        answers.push_back(e->Dispatcher(e, effEditGetRect, 0, 0, &rect, 0.0f));      // the size is answered
        answers.push_back(e->Dispatcher(e, effEditOpen, 0, 0, nullptr, 0.0f));       // no parent: nothing to defer
    };
    Module->EditorPostUpdate();
    Dispatch(effEditIdle);
    EXPECT_EQ(answers, (std::vector<VstIntPtr>{0, -1, 1, 0}));
    EXPECT_EQ(idles, 1);
    EXPECT_TRUE(Backend.KeyMessages.empty());
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ((std::vector<int>{rect->Bottom, rect->Right}), (std::vector<int>{186, 860}));
    EXPECT_NE(Module->EditorForm(), nullptr);
}

TEST_F(EditorHostingTest, AnOpenFromAnotherThreadWhileTheModuleEndsMakesNoForm)
{
    // The form going away at effClose reports to the host (a gesture's end, say); the host's other thread
    // sends effEditOpen meanwhile. It must neither reach the form being freed nor leave a new one behind.
    Dispatch(effOpen);
    ASSERT_EQ(OpenEditor(), 1);
    const std::uintptr_t secondHost = Backend.CreateHostWindow(900, 200);
    std::vector<VstIntPtr> answers;
    gOnFormDestroy = [&](TForm*) { Module->HostAutomate(0, 0.5f); };
    gOnHostRequest = [&](TVSTEffect* e, VstInt32 opcode) {
        if (opcode == amAutomate)
            answers.push_back(DispatchFromAnotherThread(e, effEditOpen, reinterpret_cast<void*>(secondHost)));
    };
    Dispatch(effClose);
    Effect = nullptr;
    EXPECT_EQ(answers, std::vector<VstIntPtr>{0});
    EXPECT_EQ(gLiveForms, 0);
    EXPECT_EQ(Backend.WindowCount(), 0);
}

TEST_F(EditorHostingTest, IdleOnOneThreadAndCloseOnAnotherForThreeHundredRounds)
{
    // Hosts run the editor's idle on a timer thread while their UI thread opens and closes it; the idle
    // paints and ticks through the form's windows and timers as the close frees them.
    Dispatch(effOpen);
    for (int round = 0; round < 300; ++round)
    {
        ASSERT_EQ(OpenEditor(), 1) << round;
        std::atomic<bool> stop{false};
        std::atomic<int> idles{0};
        std::thread idler([&] {
            while (!stop.load())
            {
                Dispatch(effEditIdle);
                idles.fetch_add(1);
            }
        });
        while (idles.load() < 1 + round % 3)
            std::this_thread::yield();
        Module->EditorPostUpdate();
        EXPECT_EQ(Dispatch(effEditClose), 0);
        stop = true;
        idler.join();
        ASSERT_EQ(gLiveForms, 0) << round;
        ASSERT_EQ(Backend.WindowCount(), 0) << round;
        ASSERT_EQ(Backend.RunningTimers(), 0) << round;
    }
}

// ---- keys --------------------------------------------------------------------------------------------------

TEST_F(EditorHostingTest, KeysAreRefusedUnlessTheModuleAsksForThem)
{
    Dispatch(effOpen);
    ASSERT_EQ(OpenEditor(), 1);
    // Here -1 means the key was not used and the host may handle it itself. No message may reach
    // the form in that case.
    EXPECT_EQ(Dispatch(effEditKeyDown, 'a', 0, nullptr, 0.0f), -1);
    EXPECT_EQ(Dispatch(effEditKeyUp, 'a', 0, nullptr, 0.0f), -1);
    EXPECT_TRUE(Backend.KeyMessages.empty());
    EXPECT_EQ(Dispatch(effKeysRequired), 1);  // "1: does not need keys"
    Module->SetKeysRequired(true);
    EXPECT_EQ(Dispatch(effKeysRequired), 0);
    Dispatch(effEditClose);
    // Once the module asks for keys, the missing editor gives 0 and not the -1 of a refused key.
    EXPECT_EQ(Dispatch(effEditKeyDown, 'a', 0, nullptr, 0.0f), 0);  // no editor
}

TEST_F(EditorHostingTest, RequiredKeysReachTheActiveControlAsWindowMessages)
{
    Dispatch(effOpen);
    ASSERT_EQ(OpenEditor(), 1);
    Module->SetKeysRequired(true);
    auto* form = static_cast<TProbeForm*>(Module->EditorForm());
    form->SetActiveControl(form->Knob);
    std::vector<int> checked;
    bool used = true;
    // Records what the check receives after translation. The cast to unsigned char keeps codes
    // above 127 from turning negative where char is signed.
    auto onCheck = [&](TCustomVSTModule*, char key) {
        checked.push_back(static_cast<unsigned char>(key));
        return used;
    };
    std::vector<TVstKeyCode> downs;
    auto onDown = [&](TCustomVSTModule*, TVstKeyCode& key) { downs.push_back(key); };
    Module->OnEditorKeyDown = TEditorKeyEvent::FromCallable(&onDown);

    struct TCase
    {
        const char* What;
        bool Down;
        VstInt32 Character;
        VstIntPtr Virt;
        float Modifier;
        bool CheckAssigned;
        VstIntPtr Answer;
        std::vector<TKeyMessageKind> Kinds;
        std::uintptr_t WParam;
        std::intptr_t LParam;
    };
    using K = TKeyMessageKind;
    // WParam holds the translated key and LParam the extra bits: 256 on the left arrow rows,
    // 0x2000 whenever alt is down. Alt also turns KeyDown and KeyUp into their system forms, while
    // the Char message keeps its kind. A modifier of 0.6 rounds to 1, which is shift, so b arrives
    // as B.
    const TCase cases[] = {
        {"shift + a", true, 'a', 0, 1.0f, true, 1, {K::KeyDown, K::Char}, 'A', 0},
        {"left arrow", true, 0, 11, 0.0f, true, 1, {K::KeyDown, K::Char}, 37, 256},
        {"alt + F1: system keys", true, 0, 40, 2.0f, true, 1, {K::SysKeyDown, K::Char}, 112, 0x2000},
        {"modifier rounds to the nearest", true, 'b', 0, 0.6f, true, 1, {K::KeyDown, K::Char}, 'B', 0},
        {"key up: no character", false, 0, 11, 0.0f, true, -1, {K::KeyUp}, 37, 256},
        {"alt key up", false, 'x', 0, 2.0f, true, -1, {K::SysKeyUp}, 'x', 0x2000},
        {"no check handler", true, 'q', 0, 0.0f, false, -1, {K::KeyDown, K::Char}, 'q', 0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.What);
        Backend.KeyMessages.clear();
        // Without a check handler the answer is -1 although the messages are still delivered, so
        // delivery and answer are independent.
        Module->OnCheckKey = c.CheckAssigned ? TCheckKeyEvent::FromCallable(&onCheck) : TCheckKeyEvent{};
        used = c.Answer == 1;
        // Key up answers through the same check; its answer here is "not used".
        if (!c.Down)
            used = false;
        // The character travels in the index, the virtual key in the value and the modifier in the
        // float argument.
        const VstIntPtr answer =
            Dispatch(c.Down ? effEditKeyDown : effEditKeyUp, c.Character, c.Virt, nullptr, c.Modifier);
        EXPECT_EQ(answer, c.Answer);
        // An ASSERT, because the loop below indexes the messages by the expected count.
        ASSERT_EQ(Backend.KeyMessages.size(), c.Kinds.size());
        for (std::size_t i = 0; i < c.Kinds.size(); ++i)
        {
            const auto& r = Backend.KeyMessages[i];
            EXPECT_EQ(r.Message.Kind, c.Kinds[i]);
            EXPECT_EQ(r.Message.WParam, c.WParam);
            EXPECT_EQ(r.Message.LParam, c.LParam);
            EXPECT_EQ(r.Target, form->Knob);
        }
    }
    ASSERT_FALSE(downs.empty());
    // The key-down handler gets the key as the host sent it, a small a with modifier 1, while the
    // check handler already sees the capital A.
    EXPECT_EQ(downs[0].Character, 'a');
    EXPECT_EQ(downs[0].Modifier, 1);
    EXPECT_EQ(checked.front(), 'A');
    // Without an active control the form's window takes them.
    form->SetActiveControl(nullptr);
    Backend.KeyMessages.clear();
    Dispatch(effEditKeyDown, 'k', 0, nullptr, 0.0f);
    ASSERT_FALSE(Backend.KeyMessages.empty());
    EXPECT_EQ(Backend.KeyMessages[0].Target, form);
}

TEST_F(EditorHostingTest, BadModifiersAndHandlerErrorsAnswerMinusOne)
{
    Dispatch(effOpen);
    ASSERT_EQ(OpenEditor(), 1);
    Module->SetKeysRequired(true);
    auto yes = [](TCustomVSTModule*, char) { return true; };
    Module->OnCheckKey = TCheckKeyEvent::FromCallable(&yes);
    // None of these fits a 32-bit integer (-3e9 lies below -2147483648), and converting such a
    // float is undefined in C++. They must be refused before any message is posted.
    for (float opt : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e12f, -3e9f})
    {
        SCOPED_TRACE(opt);
        Backend.KeyMessages.clear();
        EXPECT_EQ(Dispatch(effEditKeyDown, 'a', 0, nullptr, opt), -1);
        EXPECT_TRUE(Backend.KeyMessages.empty());
    }
    // 256 is 0x100, so its low byte is 0 and the key counts as having no modifier. The yes handler
    // then makes the answer 1.
    EXPECT_EQ(Dispatch(effEditKeyDown, 'a', 0, nullptr, 256.0f), 1);  // in range: its low byte, 0
    auto throwing = [](TCustomVSTModule*, TVstKeyCode&) { throw std::runtime_error("key handler failed"); };
    Module->OnEditorKeyDown = TEditorKeyEvent::FromCallable(&throwing);
    // The exception must not pass through the dispatcher into the host; the key is reported as not
    // used.
    EXPECT_EQ(Dispatch(effEditKeyDown, 'a', 0, nullptr, 0.0f), -1);
}

// ---- key translation ---------------------------------------------------------------------------------------

TEST(VstKeyTranslation, CharactersAndVirtualKeyNumbers)
{
    struct TCase
    {
        const char* What;
        TVstKeyCode Key;
        VstInt32 Expected;
    };
    constexpr TCase kCases[] = {
        {"plain character", {'a', 0, 0}, 'a'},
        {"shift makes a capital", {'a', 0, mkShift}, 'A'},
        {"shift on z", {'z', 0, mkShift}, 'Z'},
        {"shift leaves digits alone", {'1', 0, mkShift}, '1'},
        {"shift leaves capitals alone", {'A', 0, mkShift}, 'A'},
        {"shift leaves Latin-1 alone", {0xE4, 0, mkShift}, 0xE4},
        {"other modifiers do nothing", {'a', 0, mkAlternate | mkCommand}, 'a'},
        {"the character wins over Virt", {'c', 11, 0}, 'c'},
        {"back", {0, 1, 0}, 8},
        {"return", {0, 4, 0}, 13},
        {"left", {0, 11, 0}, 37},
        {"down", {0, 14, 0}, 40},
        {"page up", {0, 15, 0}, 33},
        {"page down", {0, 16, 0}, 34},
        {"enter", {0, 19, 0}, 13},
        {"help", {0, 23, 0}, 47},
        {"keypad 0", {0, 24, 0}, 48},
        {"keypad 9", {0, 33, 0}, 57},
        {"multiply", {0, 34, 0}, 106},
        {"divide", {0, 39, 0}, 111},
        {"F1", {0, 40, 0}, 112},
        {"F12", {0, 51, 0}, 123},
        {"num lock", {0, 52, 0}, 144},
        {"scroll lock", {0, 53, 0}, 145},
        {"shift key", {0, 54, 0}, 16},
        {"alt key", {0, 56, 0}, 18},
        {"equals", {0, 57, 0}, 93},
        {"none", {0, 0, 0}, 0},
        {"past the table", {0, 58, 0}, 0},
        {"far past", {0, 255, 0}, 0},
    };
    for (const TCase& c : kCases)
        EXPECT_EQ(VirtualKeyFromVstKey(c.Key), c.Expected) << c.What;
}
