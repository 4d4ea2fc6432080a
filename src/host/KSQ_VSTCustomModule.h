// The module class a plug-in author works on: audio set-up, identity, capabilities, host services, the
// routing of the host's three process calls to the author's processing handlers, and the hosting of the
// editor form inside the host's window. One class in three files: KSQ_VSTCustomModule.cpp (set-up,
// identity, processing and the other dispatcher requests), KSQ_VSTHostServices.cpp (the requests to the
// host) and KSQ_VSTEditorHosting.cpp (the editor owner, the editor lock, the effEdit* requests,
// DestroyEditor).
#pragma once

#include "platform/KSQ_Event.h"
#include "platform/KSQ_Form.h"
#include "platform/KSQ_PageBuffer.h"
#include "host/KSQ_VSTBasicModule.h"

#include <cstdint>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class TCustomVSTModule;

using TNotifyEvent = TMethod<void(TCustomVSTModule* Sender)>;
/** Processing handler: per channel a pointer to SampleFrames contiguous samples of the host's buffers. */
using TProcessAudioEvent = TMethod<void(float** Inputs, float** Outputs, VstInt32 SampleFrames)>;
using TProcessDoubleEvent = TMethod<void(double** Inputs, double** Outputs, VstInt32 SampleFrames)>;
using TSampleRateChangeEvent = TMethod<void(TCustomVSTModule* Sender, float SampleRate)>;
using TBlockSizeChangeEvent = TMethod<void(TCustomVSTModule* Sender, VstInt32 BlockSize)>;
using TDispatcherEvent = TMethod<void(TCustomVSTModule* Sender, TDispatcherOpcode Opcode)>;
using TGetVUEvent = TMethod<void(float& VU)>;
using TConnectedEvent = TMethod<void(TCustomVSTModule* Sender, VstInt32 Index, bool State)>;
using TPinPropertiesEvent = TMethod<bool(TCustomVSTModule* Sender, VstInt32 Index, TVstPinProperties& Properties)>;
using TSoftBypassEvent = TMethod<void(TCustomVSTModule* Sender, bool IsBypass)>;
enum TVstPanLawType : VstInt32
{
    plLinear = 0,
    plEqualPower = 1
};
using TSetPanLawEvent = TMethod<void(TCustomVSTModule* Sender, TVstPanLawType LawType, float Value)>;
using TVendorSpecificEvent =
    TMethod<VstIntPtr(TCustomVSTModule* Sender, VstInt32 Index, VstIntPtr Value, void* ptr, float opt)>;
using TCanDoEvent = TMethod<VstIntPtr(TCustomVSTModule* Sender, const char* CanDo)>;
using TSpeakerArrangementEvent =
    TMethod<void(TCustomVSTModule* Sender, TVstSpeakerArrangement* Input, TVstSpeakerArrangement* Output)>;
using TProcessVarIOEvent = TMethod<void(TCustomVSTModule* Sender, TVstVariableIo* VarIO)>;
using TEditorKnobModeEvent = TMethod<void(TCustomVSTModule* Sender, VstIntPtr Value)>;
/** May create or replace the editor (the module destroys whatever form it leaves in GUI when the editor
    closes); ParentWindow is the host's window handle, pointer-sized. */
using TEditOpenEvent = TMethod<void(TCustomVSTModule* Sender, TForm*& GUI, std::uintptr_t ParentWindow)>;
/** May keep the form alive by clearing DestroyForm. */
using TEditCloseEvent = TMethod<void(TCustomVSTModule* Sender, bool& DestroyForm)>;
using TEditorKeyEvent = TMethod<void(TCustomVSTModule* Sender, TVstKeyCode& KeyCode)>;
/** True when the editor used the key (the translated virtual key or character). */
using TCheckKeyEvent = TMethod<bool(TCustomVSTModule* Sender, char Key)>;

/** The module as the owner of its editor form: a form finds its module through Module(). */
class TVSTModuleOwner : public TComponent
{
public:
    explicit TVSTModuleOwner(TCustomVSTModule& module) : TComponent(nullptr), FModule(module) {}
    TCustomVSTModule& Module() const noexcept { return FModule; }
    /** The module that owns component (directly or through its owners), or null. */
    static TCustomVSTModule* ModuleOf(const TComponent* component) noexcept;

private:
    TCustomVSTModule& FModule;
};

/**
 * Audio set-up, identity and processing routing of a module.
 *
 * Sample rate and block size may change at any time, open or not (host UI thread); the processing
 * handlers are exchanged only while the module is opened. The editor's requests are serialised by the
 * editor lock (KSQ_VSTEditorHosting.cpp), which the audio thread never takes; nothing else here locks.
 */
class TCustomVSTModule : public TBasicVSTModule
{
public:
    /** Frames of the fixed scratch through which a replacing handler serves the accumulating entry. */
    static constexpr VstInt32 kScratchFrames = 1024;
    /** Rates at or below this cannot be processed (the detector's 10 Hz high-pass turns unstable). */
    static constexpr float kMinSampleRateHz = 10.0f;

    TCustomVSTModule();
    ~TCustomVSTModule() override;

    // ---- binding ------------------------------------------------------------------------------------
    void SetAudioMaster(TAudioMasterCallback callback) override;
    /** Sends one request to the host (caller's thread). From inside an editor request the editor lock is
        let go for the call and taken again after it (KSQ_VSTEditorHosting.cpp). */
    VstIntPtr CallAudioMaster(TAudioMasterOpcode opcode, VstInt32 index, VstIntPtr value, void* ptr,
                              float opt) override;

    // ---- audio set-up (host UI thread unless noted) -------------------------------------------------
    float SampleRate() const noexcept { return FSampleRate; }
    /** Hertz; kept unless finite and above kMinSampleRateHz; a change raises OnSampleRateChange. */
    void SetSampleRate(float value);
    VstInt32 BlockSize() const noexcept { return FBlockSize; }
    /** Largest block the host announced; values below 1 are ignored. */
    void SetBlockSize(VstInt32 value);
    VstInt32 numInputs() const noexcept { return FEffect.numInputs; }
    void SetNumInputs(VstInt32 value);
    VstInt32 numOutputs() const noexcept { return FEffect.numOutputs; }
    void SetNumOutputs(VstInt32 value);
    /** Latency in samples; reading gives the record's value. */
    VstInt32 InitialDelay() const noexcept { return FEffect.InitialDelay; }
    void SetInitialDelay(VstInt32 value);
    /** Asks the host for its rate and takes an answer above 0 (through SetSampleRate); returns the answer. */
    double UpdateSampleRate();
    /** Asks the host for its block size and takes an answer above 0; returns the answer. */
    VstInt32 UpdateBlockSize();

    TProcessPrecision ProcessPrecisition() const noexcept { return FProcessPrecisition; }
    void SetProcessPrecisition(TProcessPrecision value) noexcept { FProcessPrecisition = value; }
    VstInt32 TailSize() const noexcept { return FTailSize; }
    void SetTailSize(VstInt32 value) noexcept { FTailSize = value; }
    float Tempo() const noexcept { return FTempo; }

    // ---- identity and capabilities ------------------------------------------------------------------
    TEffFlags Flags() const noexcept { return TEffFlags(FEffect.EffectFlags); }
    void SetFlags(TEffFlags value);
    /** Up to four characters, the first the most significant byte. */
    std::string UniqueID() const;
    void SetUniqueID(const std::string& value);
    float IORatio() const noexcept { return FEffect.IORatio; }
    void SetIORatio(float value) noexcept { FEffect.IORatio = value; }
    VstInt32 RealQualities() const noexcept { return FEffect.RealQualities; }
    void SetRealQualities(VstInt32 value) noexcept { FEffect.RealQualities = value; }
    VstInt32 OffQualities() const noexcept { return FEffect.OffQualities; }
    void SetOffQualities(VstInt32 value) noexcept { FEffect.OffQualities = value; }
    VstInt32 VersionMajor() const noexcept { return FVersionMajor; }
    void SetVersionMajor(VstInt32 value);
    VstInt32 VersionMinor() const noexcept { return FVersionMinor; }
    void SetVersionMinor(VstInt32 value);
    VstInt32 VersionRelease() const noexcept { return FVersionRelease; }
    void SetVersionRelease(VstInt32 value);
    const std::string& Version() const noexcept { return FVersion; }
    void SetVersion(const std::string& value) { FVersion = value; }

    const std::string& EffectName() const noexcept { return FEffectName; }
    void SetEffectName(const std::string& value);
    const std::string& VendorName() const noexcept { return FVendorName; }
    void SetVendorName(const std::string& value);
    const std::string& ProductName() const noexcept { return FProductName; }
    void SetProductName(const std::string& value);
    bool TruncateStrings() const noexcept { return FTruncateStrings; }
    void SetTruncateStrings(bool value) noexcept { FTruncateStrings = value; }
    TVstPluginCategory PlugCategory() const noexcept { return FPlugCategory; }
    void SetPlugCategory(TVstPluginCategory value) noexcept { FPlugCategory = value; }
    TVstCanDos CanDos() const noexcept { return FCanDos; }
    void SetCanDos(TVstCanDos value) noexcept { FCanDos = value; }
    bool KeysRequired() const noexcept { return FKeysRequired; }
    /** Stores the value and asks the host to update its display. */
    void SetKeysRequired(bool value);
    VstInt32 numCategories() const noexcept { return FNumCategories; }
    void SetNumCategories(VstInt32 value) noexcept { FNumCategories = value; }

    // ---- host services (caller's thread; KSQ_VSTHostServices.cpp) ------------------------------------
    /** The host's product text, cached once it is known; "Unknown" when the host gives none. */
    std::string HostProduct();
    std::string HostVendor();
    VstInt32 HostVersion();
    bool HostAutomate(VstInt32 index, float normalisedValue);
    virtual bool IOChanged();
    bool UpdateDisplay();
    VstIntPtr WantEvents();
    /** Hands an event list to the host (amProcessEvents; audio thread, right after a block; no lock); true
        when the host answers 1. */
    bool SendVstEventsToHost(TVstEvents* events);
    VstIntPtr GetHostVstVersion();
    VstIntPtr GetCurrentUniqueId();
    VstIntPtr HostIdle();
    bool IsInputConnected(VstInt32 input);
    bool IsOutputConnected(VstInt32 output);
    VstIntPtr GetTimeInfo(VstInt32 filter);
    VstIntPtr SetTimeInfo(VstInt32 filter, TVstTimeInfo* info);
    VstIntPtr TempoAt(VstInt32 position);
    VstIntPtr GetNumAutomatableParameters();
    VstIntPtr GetParameterQuantization();
    VstIntPtr GetInputLatency();
    VstIntPtr GetOutputLatency();
    VstIntPtr GetPreviousPlug(VstInt32 pin);
    VstIntPtr GetNextPlug(VstInt32 pin);
    VstIntPtr WillReplaceOrAccumulate();
    VstIntPtr GetCurrentProcessLevel();
    VstIntPtr GetAutomationState();
    bool OfflineStart(void* ptr, VstIntPtr value, VstInt32 index);
    bool OfflineRead(void* ptr, VstIntPtr value, bool readSource);
    bool OfflineWrite(void* ptr, VstIntPtr value);
    VstIntPtr OfflineGetCurrentPass();
    VstIntPtr OfflineGetCurrentMetaPass();
    VstIntPtr SetOutputSampleRate(float rate);
    VstIntPtr GetOutputSpeakerArrangement();
    VstIntPtr GetInputSpeakerArrangement();
    VstIntPtr HostVendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt);
    VstIntPtr CanHostDo(const char* text);
    VstIntPtr GetHostLanguage();
    VstIntPtr OpenWindow(void* window);
    bool CloseWindow(void* window);
    VstIntPtr GetDirectory();
    bool NeedIdle();
    bool SizeWindow(VstInt32 width, VstInt32 height);
    bool BeginEdit(VstInt32 index);
    bool EndEdit(VstInt32 index);
    bool OpenFileSelector(void* selector);

    // ---- processing handlers (set while the module is being opened) ---------------------------------
    const TProcessAudioEvent& OnProcessEx() const noexcept { return FOnProcessEx; }
    void SetOnProcess(TProcessAudioEvent value);
    const TProcessAudioEvent& OnProcessReplacing() const noexcept { return FOnProcess32ReplacingEx; }
    void SetOnProcessReplacing(TProcessAudioEvent value);
    const TProcessDoubleEvent& OnProcessDoubleReplacing() const noexcept { return FOnProcess64ReplacingEx; }
    void SetOnProcessDoubleReplacing(TProcessDoubleEvent value);

    // ---- editor (host UI thread, under the editor lock; KSQ_VSTEditorHosting.cpp) ----------------------
    /** Set by parameter and program changes; the editor consumes it on its own thread. */
    bool EditorNeedUpdate() const noexcept { return FEditorNeedUpdate.load(std::memory_order_relaxed); }
    void SetEditorNeedUpdate(bool value) noexcept { FEditorNeedUpdate.store(value, std::memory_order_relaxed); }
    /** Asks for OnEditIdle at the next effEditIdle (any thread). */
    void EditorPostUpdate() noexcept { SetEditorNeedUpdate(true); }
    /** The class effEditOpen makes the editor of; none at construction (the plug-in names it in its open
        handler, host UI thread). */
    const TFormClass* EditorFormClass() const noexcept { return FEditorFormClass; }
    void SetEditorFormClass(const TFormClass* formClass) noexcept { FEditorFormClass = formClass; }
    /** The open editor, or null (host UI thread; the form belongs to that thread). */
    TForm* EditorForm() const noexcept { return FEditorForm; }
    /** Whether an editor form is open; the parameter layer replays values into it on effEditOpen. */
    virtual bool EditorFormExists() const noexcept { return FEditorForm != nullptr; }
    /** Destroys the open editor (its timers stop first; it paints nothing more). From an editor request
        (under the editor lock) or the module's end; the request path defers it while the editor runs. */
    void DestroyEditor() noexcept;
    /** The owner of the editor form. */
    TVSTModuleOwner& EditorOwner() noexcept { return FEditorOwner; }

    // ---- events -------------------------------------------------------------------------------------
    TNotifyEvent OnOpen, OnClose, OnSuspend, OnResume, OnStartProcess, OnStopProcess, OnEditTop, OnEditSleep;
    TNotifyEvent OnInitialize;
    TDispatcherEvent OnDispatcher;
    TGetVUEvent OnGetVU;
    TConnectedEvent OnInConnected, OnOutConnected;
    TPinPropertiesEvent OnInputProperties, OnOutputProperties;
    TSoftBypassEvent OnSoftBypass;
    TSetPanLawEvent OnSetPanLaw;
    TVendorSpecificEvent OnVendorSpecific;
    TCanDoEvent OnCanDo;
    TSpeakerArrangementEvent OnSpeakerArrangementChanged;
    TProcessVarIOEvent OnProcessVarIO;
    TEditorKnobModeEvent OnEditorKnobMode;
    TEditOpenEvent OnEditOpen;
    TEditCloseEvent OnEditClose;
    TNotifyEvent OnEditIdle;
    TEditorKeyEvent OnEditorKeyDown, OnEditorKeyUp;
    TCheckKeyEvent OnCheckKey;
    TSampleRateChangeEvent OnSampleRateChange;
    TBlockSizeChangeEvent OnBlockSizeChange;

    // ---- requests from the host ---------------------------------------------------------------------
    /** Host UI thread: the inherited dispatch, then OnDispatcher (not after effClose); the editor's
        requests (IsEditorRequest) under the editor lock. */
    VstIntPtr HostCallDispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;
    /** The requests the editor lock serialises: effEditGetRect, effEditOpen, effEditClose, effEditDraw,
        effEditMouse, effEditKey, effEditIdle, effEditTop, effEditSleep, effEditKeyDown, effEditKeyUp. */
    static bool IsEditorRequest(VstInt32 opcode) noexcept;

    /** Host UI thread: allocates the accumulating scratch, then installs the open entries. */
    VstIntPtr HostCallOpen(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    /** Host UI thread: destroys an open editor under the editor lock (once another thread's editor request
        has returned), then OnClose, then the inert entries; the module ends once dispatch returns. */
    VstIntPtr HostCallClose(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    /** Destroys an open editor before anything else of the module goes. */
    void BeforeDestruction() noexcept override;

    // Editor requests (KSQ_VSTEditorHosting.cpp): host UI thread (or its timer thread), under the editor
    // lock, which HostCallDispatch takes. One that arrives while another editor request runs (from the
    // host's callback, or from another thread while that callback runs) is not handled by these: an open
    // or a close is deferred until the running request returns, a rectangle is answered, the rest are
    // answered as unused. Open, close and idle need effFlagsHasEditor.
    /** ptr: where to write the address of the module's rectangle. 1 with the size of the open form, or
        of the named form class once the module is open; 0 otherwise (and for a null ptr). */
    VstIntPtr HostCallEditGetRect(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    /** ptr: the host's parent window (on Linux its X window id). Destroys an editor that is still open,
        makes the form (class, then OnEditOpen) on the system's own windows (or the installed back-end)
        and embeds it borderless at 0, 0. 1 when a form is embedded; 0 with no form left for a null
        parent, a module not open, no form, no display, an unknown parent, or any error on the way. */
    VstIntPtr HostCallEditOpen(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    /** OnEditClose may keep the form; otherwise it is destroyed. 0. */
    VstIntPtr HostCallEditClose(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    /** With an editor: its back-end handles what is waiting (for X11: window events, timer ticks once
        each, paints); with a pending update too, OnEditIdle, then the update is no longer pending. 0. */
    VstIntPtr HostCallEditIdle(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    /** Index: the character, Value: the SDK's virtual key number, opt: the modifier bits. -1 unless
        KeysRequired; 0 without an editor; otherwise the key messages go to the form's active control and
        the answer is OnCheckKey's (1 used, -1 not), -1 without it or on any error. */
    VstIntPtr HostCallEditKeyDown(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallEditKeyUp(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    /** OnEditTop, OnEditSleep: raised when assigned; 0. */
    VstIntPtr HostCallEditTop(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallEditSleep(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    /** Value: the host's knob mode, handed to OnEditorKnobMode; 1 when it is assigned, else 0. */
    VstIntPtr HostCallSetEditKnobMode(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    // Every handler below runs on the thread the host dispatches on (its UI thread; effProcessEvents may
    // come from its audio thread) and takes no lock; the plug-in's own handlers lock what they touch.
    /** Suspend raises OnSuspend; resume raises OnResume and asks the host for events. */
    VstIntPtr HostCallMainsChanged(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallSetSampleRate(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallSetBlockSize(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallSetBlockSizeAndSampleRate(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallStartProcess(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallStopProcess(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallSetProcessPrecision(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallSetTotalSampleToProcess(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallSetBypass(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallSetPanLaw(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallProcessEvents(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallGetEffectName(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallGetVendorString(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallGetProductString(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallGetVendorVersion(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallGetPlugCategory(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallGetTailSize(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallKeysRequired(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallCanDo(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallGetVu(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallVendorSpecific(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallConnectInput(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallConnectOutput(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallGetInputProperties(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallGetOutputProperties(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallSetSpeakerArrangement(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallProcessVarIo(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallGetCurrentMidiProgram(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;

    /** Audio thread; no lock here (the author's handler takes the module's block lock). */
    void HostCallProcess(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void HostCallProcess32Replacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void HostCallProcess64Replacing(double** inputs, double** outputs, VstInt32 sampleFrames) override;

protected:
    /** The answer of a host call that only raises an event: 1 once it is raised with args, 0 when none
        is assigned. */
    template <typename TEvent, typename... TArgs>
    static VstIntPtr RaiseForHost(const TEvent& event, TArgs&&... args)
    {
        if (!event)
            return 0;
        event(std::forward<TArgs>(args)...);
        return 1;
    }

    // Change hooks, called after a change has been stored.
    virtual void SampleRateChanged();
    virtual void BlockSizeChanged();
    virtual void NumInputsChanged();
    virtual void NumOutputsChanged();
    virtual void InitialDelayChanged();
    virtual void FlagsChanged() {}
    virtual void OnProcessChanged() {}
    virtual void OnProcessReplacingChanged() {}
    virtual void OnProcessDoubleReplacingChanged() {}

    /** Runs a replacing handler for an accumulating call: through the fixed scratch, in chunks of
        kScratchFrames, adding every result into the host's outputs. Audio thread; allocates nothing. */
    void AccumulateThroughScratch(const TProcessAudioEvent& handler, float** inputs, float** outputs,
                                  VstInt32 sampleFrames);
    /** (Re)allocates the scratch for numOutputs channels; never called on the audio thread. */
    void AllocateScratch();

    /** Fills a pin record for effGetInputProperties / effGetOutputProperties. */
    VstIntPtr AnswerPinProperties(bool isInput, VstInt32 index, void* ptr);
    void UpdateVersion();
    /** Major, minor or release number: a change recomputes the record's version. */
    void SetVersionPart(VstInt32& part, VstInt32 value);
    /** The key requests' shared path (down: key-down and character messages; up: key-up). */
    VstIntPtr ForwardEditorKey(bool down, VstInt32 index, VstIntPtr value, float opt);
    /** The inherited dispatch of one request, then OnDispatcher. */
    VstIntPtr DispatchAndNotify(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

    float FSampleRate = 44100.0f;
    VstInt32 FBlockSize = 1024;
    VstInt32 FInitialDelay = 0;
    TProcessPrecision FProcessPrecisition = pp32;
    VstInt32 FTailSize = 0;
    TVstPluginCategory FPlugCategory = vpcUnknown;
    TVstCanDos FCanDos{vcdPlugAsChannelInsert, vcdPlugAsSend, vcd2in2out};
    bool FKeysRequired = false;
    std::string FEffectName, FVendorName, FProductName;
    bool FTruncateStrings = false;
    std::string FVersion = "1.0";
    VstInt32 FVersionMajor = 1, FVersionMinor = 0, FVersionRelease = 0;
    VstInt32 FNumCategories = 1;
    float FTempo = 0.0f;
    std::string FHostProduct, FHostVendor;
    ERect FEditorRect{};
    std::atomic<bool> FEditorNeedUpdate{false};
    const TFormClass* FEditorFormClass = nullptr;
    std::unique_ptr<TWindowBackend> FEditorBackend;  // the open editor's native back-end, or null; outlives its form
    TVSTModuleOwner FEditorOwner{*this};
    TForm* FEditorForm = nullptr;  // owned through FEditorOwner

    TProcessAudioEvent FOnProcessEx;
    TProcessAudioEvent FOnProcess32ReplacingEx;
    TProcessDoubleEvent FOnProcess64ReplacingEx;

private:
    std::string HostIdentity(TAudioMasterOpcode opcode, std::string& cache);

    // ---- the editor lock (KSQ_VSTEditorHosting.cpp) -------------------------------------------------
    /** An open or close that arrived while an editor request ran, carried out when it returns. */
    enum class TDeferredEditorRequest
    {
        None,
        Open,
        Close
    };
    class TEditorLockOwnership;
    class TEditorLockRelease;
    /** One editor request under the editor lock (HostCallDispatch). */
    VstIntPtr DispatchEditorRequest(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
    /** The answer to an editor request that arrives while another one runs (under the lock). */
    VstIntPtr AnswerDuringEditorRequest(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
    /** Carries out what was deferred, then ends the running request (under the lock). */
    void FinishEditorRequest() noexcept;
    /** effClose's and the module end's teardown of the editor under the lock. */
    void DestroyEditorForModuleEnd() noexcept;

    /** The editor form's dispatch guard: a delivery from outside the editor's requests (the host's message
        loop on Windows) becomes one, or joins the running one of its own thread. */
    class TEditorDispatchGuard final : public TFormDispatchGuard
    {
    public:
        explicit TEditorDispatchGuard(TCustomVSTModule& module) noexcept : FModule(module) {}
        int EnterDispatch() noexcept override;
        void LeaveDispatch(int token) noexcept override;

    private:
        TCustomVSTModule& FModule;
    };

    std::mutex FEditorLock;
    std::condition_variable FEditorRequestEnded;  // signalled when the running editor request returns
    // The thread holding FEditorLock when an editor path took it (CurrentThreadIdentity), else 0.
    std::atomic<std::uintptr_t> FEditorLockOwner{0};
    static_assert(std::atomic<std::uintptr_t>::is_always_lock_free, "the audio thread compares it");
    // Under FEditorLock:
    bool FEditorRequestRunning = false;
    bool FEditorEnding = false;  // the running request is the module end's teardown
    std::uintptr_t FEditorRequestThread = 0;
    TDeferredEditorRequest FDeferredEditorRequest = TDeferredEditorRequest::None;
    void* FDeferredEditorParent = nullptr;
    TEditorDispatchGuard FEditorDispatchGuard{*this};

    // numOutputs channels of kScratchFrames samples, in pages of their own (each chunk is cleared before
    // the handler writes it), so only a host that calls the accumulating entry makes them resident.
    TPageBuffer FScratch;
    std::vector<float*> FScratchPtrs;  // one pointer per channel into FScratch
    bool FOpened = false;
};
