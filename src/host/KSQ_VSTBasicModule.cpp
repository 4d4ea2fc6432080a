#include "host/KSQ_VSTBasicModule.h"

#include "platform/KSQ_Application.h"

#include <cstring>
#include <memory>

namespace
{
TBasicVSTModule* ModuleFromUser(TVSTEffect* e) noexcept
{
    if (e == nullptr || !TBasicVSTModule::IsModule(e->User))
        return nullptr;
    return static_cast<TBasicVSTModule*>(e->User);
}

TBasicVSTModule* ModuleFromAEP(TVSTEffect* e) noexcept
{
    if (e == nullptr || !TBasicVSTModule::IsModule(e->AudioEffectPtr))
        return nullptr;
    return static_cast<TBasicVSTModule*>(e->AudioEffectPtr);
}

VstIntPtr Dispatch(TBasicVSTModule* m, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                   float opt) noexcept
{
    if (m == nullptr)
        return 0;
    try
    {
        return m->HostCallDispatch(opcode, index, value, ptr, opt);
    }
    catch (...)
    {
        return 0;
    }
}

float GetParameter(TBasicVSTModule* m, VstInt32 index) noexcept
{
    if (m == nullptr)
        return 0.0f;
    try
    {
        return m->HostCallGetParameter(index);
    }
    catch (...)
    {
        return 0.0f;
    }
}

void SetParameter(TBasicVSTModule* m, VstInt32 index, float value) noexcept
{
    if (m == nullptr)
        return;
    try
    {
        m->HostCallSetParameter(index, value);
    }
    catch (...)
    {
    }
}

template <typename Sample>
bool ProcessArgumentsValid(Sample** inputs, Sample** outputs, VstInt32 frames) noexcept
{
    // A negative count is as meaningless as 0; the module never sees either.
    return frames > 0 && inputs != nullptr && outputs != nullptr;
}

template <typename Sample, void (TBasicVSTModule::*Method)(Sample**, Sample**, VstInt32)>
void ProcessThrough(TBasicVSTModule* m, Sample** inputs, Sample** outputs, VstInt32 frames) noexcept
{
    if (m == nullptr || !ProcessArgumentsValid(inputs, outputs, frames))
        return;
    try
    {
        (m->*Method)(inputs, outputs, frames);
    }
    catch (...)
    {
    }
}
}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Construction

TBasicVSTModule::TBasicVSTModule()
{
    FEffect.Magic = kEffectMagic;
    FEffect.EffectFlags = TEffFlags{effFlagsCanReplacing}.Bits;
    FEffect.ReservedForHost = 0;
    FEffect.Resvd2 = 0;
    FEffect.AudioEffectPtr = nullptr;
    FEffect.User = this;
    FEffect.UniqueID = kEffectUnknownId;
    FEffect.IORatio = 1.0f;
    FEffect.numParams = 0;
    FEffect.numPrograms = 0;
    FEffect.numInputs = 2;
    FEffect.numOutputs = 2;
    FEffect.Dispatcher = EffectDispatcher;
    FEffect.SetParameter = EffectSetParameter;
    FEffect.GetParameter = EffectGetParameter;
    FEffect.Process = EffectProcessGuard;
    FEffect.Process32Replacing = EffectProcess32ReplacingGuard;
    FEffect.Process64Replacing = EffectProcess64ReplacingGuard;
    FUseAudioEffectPtr = false;
}

TBasicVSTModule::~TBasicVSTModule()
{
    // A record that outlives its module by mistake must not lead a stale entry back into freed memory.
    FCookie = 0;
}

bool TBasicVSTModule::IsModule(const void* p) noexcept
{
    return p != nullptr && static_cast<const TBasicVSTModule*>(p)->FCookie == kModuleCookie;
}

void TBasicVSTModule::SetAudioMaster(TAudioMasterCallback callback)
{
    FAudioMaster = callback;
    if (CallAudioMaster(amVersion, 0, 0, nullptr, 0.0f) == 0)
        throw EVstError("AudioMaster Error");

    char product[256];
    std::memset(product, 0, sizeof(product));
    CallAudioMaster(amGetProductString, 0, 0, product, 0.0f);
    product[sizeof(product) - 1] = '\0';  // a host that fills all 256 bytes must not make us read past them

    // These two hosts look the module up through AudioEffectPtr and expect User to stay theirs.
    if (std::strstr(product, "energyXT") != nullptr || std::strstr(product, "Sound Forge Pro 10.0") != nullptr)
    {
        FUseAudioEffectPtr = true;
        FEffect.AudioEffectPtr = this;
        FEffect.User = nullptr;
        FEffect.Dispatcher = EffectDispatcherAEP;
        FEffect.SetParameter = EffectSetParameterAEP;
        FEffect.GetParameter = EffectGetParameterAEP;
    }
}

VstIntPtr TBasicVSTModule::CallAudioMaster(TAudioMasterOpcode opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                           float opt)
{
    if (FAudioMaster == nullptr)
        return 0;
    return FAudioMaster(&FEffect, opcode, index, value, ptr, opt);
}

// ---------------------------------------------------------------------------------------------------------
// Dispatch

VstIntPtr TBasicVSTModule::HostCallDispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    switch (opcode)
    {
#define KSQ_DISPATCH_CASE(Name, Opcode) \
    case Opcode:                        \
        return HostCall##Name(index, value, ptr, opt);
        KSQ_DISPATCHER_HANDLERS(KSQ_DISPATCH_CASE)
#undef KSQ_DISPATCH_CASE
    default:
        try
        {
            throw EVstError("Unknown OpCode");
        }
        catch (const EVstError&)
        {
        }
        return 0;
    }
}

VstIntPtr TBasicVSTModule::HostCallOpen(VstInt32, VstIntPtr, void*, float)
{
    // Hosts bound through AudioEffectPtr keep the entries the binding installed; their process entries
    // are installed here too, or their audio would never reach the module.
    InstallOpenEntries();
    return 0;
}

VstIntPtr TBasicVSTModule::HostCallClose(VstInt32, VstIntPtr, void*, float)
{
    try
    {
        InstallClosedEntries();
        FDestroyPending = true;
    }
    catch (...)
    {
        return 0;
    }
    return 1;
}

VstIntPtr TBasicVSTModule::HostCallIdentify(VstInt32, VstIntPtr, void*, float)
{
    return kEffectIdentify;
}

VstIntPtr TBasicVSTModule::HostCallGetVstVersion(VstInt32, VstIntPtr, void*, float)
{
    return kVstVersion;
}

#define KSQ_DEFINE_DEFAULT(Name, Opcode)                                         \
    VstIntPtr TBasicVSTModule::HostCall##Name(VstInt32, VstIntPtr, void*, float) \
    {                                                                            \
        return 0;                                                                \
    }
// Handlers with their own definition above are left out of the default list.
#define KSQ_DEFAULTS(X)                                                                                        \
    X(SetProgram, 0) X(GetProgram, 0) X(SetProgramName, 0) X(GetProgramName, 0) X(GetParamLabel, 0)             \
    X(GetParamDisplay, 0) X(GetParamName, 0) X(GetVu, 0) X(SetSampleRate, 0) X(SetBlockSize, 0)                 \
    X(MainsChanged, 0) X(EditGetRect, 0) X(EditOpen, 0) X(EditClose, 0) X(EditDraw, 0) X(EditMouse, 0)          \
    X(EditKey, 0) X(EditIdle, 0) X(EditTop, 0) X(EditSleep, 0) X(GetChunk, 0) X(SetChunk, 0)                    \
    X(ProcessEvents, 0) X(CanBeAutomated, 0) X(String2Parameter, 0) X(GetNumProgramCategories, 0)               \
    X(GetProgramNameIndexed, 0) X(CopyProgram, 0) X(ConnectInput, 0) X(ConnectOutput, 0)                        \
    X(GetInputProperties, 0) X(GetOutputProperties, 0) X(GetPlugCategory, 0) X(GetCurrentPosition, 0)           \
    X(GetDestinationBuffer, 0) X(OfflineNotify, 0) X(OfflinePrepare, 0) X(OfflineRun, 0) X(ProcessVarIo, 0)     \
    X(SetSpeakerArrangement, 0) X(SetBlockSizeAndSampleRate, 0) X(SetBypass, 0) X(GetEffectName, 0)             \
    X(GetErrorText, 0) X(GetVendorString, 0) X(GetProductString, 0) X(GetVendorVersion, 0)                      \
    X(VendorSpecific, 0) X(CanDo, 0) X(GetTailSize, 0) X(Idle, 0) X(GetIcon, 0) X(SetViewPosition, 0)           \
    X(GetParameterProperties, 0) X(KeysRequired, 0) X(EditKeyDown, 0) X(EditKeyUp, 0) X(SetEditKnobMode, 0)     \
    X(GetMidiProgramName, 0) X(GetCurrentMidiProgram, 0) X(GetMidiProgramCategory, 0)                           \
    X(HasMidiProgramsChanged, 0) X(GetMidiKeyName, 0) X(BeginSetProgram, 0) X(EndSetProgram, 0)                 \
    X(GetSpeakerArrangement, 0) X(ShellGetNextPlugin, 0) X(StartProcess, 0) X(StopProcess, 0)                   \
    X(SetTotalSampleToProcess, 0) X(SetPanLaw, 0) X(BeginLoadBank, 0) X(BeginLoadProgram, 0)                    \
    X(SetProcessPrecision, 0) X(GetNumMidiInputChannels, 0) X(GetNumMidiOutputChannels, 0)
KSQ_DEFAULTS(KSQ_DEFINE_DEFAULT)
#undef KSQ_DEFAULTS
#undef KSQ_DEFINE_DEFAULT

float TBasicVSTModule::HostCallGetParameter(VstInt32)
{
    return 0.0f;
}

void TBasicVSTModule::HostCallSetParameter(VstInt32, float)
{
}

void TBasicVSTModule::InstallOpenEntries() noexcept
{
    if (FUseAudioEffectPtr)
    {
        FEffect.Process = EffectProcessAEP;
        FEffect.Process32Replacing = EffectProcess32ReplacingAEP;
        FEffect.Process64Replacing = EffectProcess64ReplacingAEP;
        return;
    }
    FEffect.GetParameter = EffectGetParameter;
    FEffect.SetParameter = EffectSetParameter;
    FEffect.Process = EffectProcess;
    FEffect.Process32Replacing = EffectProcess32Replacing;
    FEffect.Process64Replacing = EffectProcess64Replacing;
}

void TBasicVSTModule::InstallClosedEntries() noexcept
{
    FEffect.GetParameter = ClosedGetParameter;
    FEffect.SetParameter = ClosedSetParameter;
    FEffect.Process = ClosedProcess;
    FEffect.Process32Replacing = ClosedProcess;
    FEffect.Process64Replacing = ClosedProcessDouble;
    if (FUseAudioEffectPtr)
        FEffect.AudioEffectPtr = nullptr;
    else
        FEffect.User = nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// Entry point

struct TBasicVSTModuleAccess
{
    static bool DestroyPending(const TBasicVSTModule& m) noexcept { return m.FDestroyPending; }
};

TVSTEffect* VstModuleMain(TAudioMasterCallback callback, TModuleFactory moduleClass) noexcept
{
    if (moduleClass == nullptr)
        return nullptr;
    TBasicVSTModule* module = nullptr;
    try
    {
        module = moduleClass();
        module->SetAudioMaster(callback);
        return module->Effect();
    }
    catch (...)
    {
        if (module != nullptr)
            module->BeforeDestruction();
        delete module;  // the host never saw it
        return nullptr;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Record entries

namespace
{
// effClose asks for the module's end; it is carried out here, after the handler chain has returned,
// so no handler runs on a destroyed object.
VstIntPtr DispatchAndFinish(TBasicVSTModule* m, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                            float opt) noexcept
{
    VstIntPtr result = Dispatch(m, opcode, index, value, ptr, opt);
    if (m != nullptr && opcode == effClose && TBasicVSTModuleAccess::DestroyPending(*m))
    {
        try
        {
            m->BeforeDestruction();
            delete m;
        }
        catch (...)
        {
            return 0;
        }
    }
    return result;
}
}  // namespace

extern "C" {

VstIntPtr KSQ_VSTCALLBACK EffectDispatcher(TVSTEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                           void* ptr, float opt)
{
    return DispatchAndFinish(ModuleFromUser(e), opcode, index, value, ptr, opt);
}

float KSQ_VSTCALLBACK EffectGetParameter(TVSTEffect* e, VstInt32 index)
{
    return GetParameter(ModuleFromUser(e), index);
}

void KSQ_VSTCALLBACK EffectSetParameter(TVSTEffect* e, VstInt32 index, float value)
{
    SetParameter(ModuleFromUser(e), index, value);
}

VstIntPtr KSQ_VSTCALLBACK EffectDispatcherAEP(TVSTEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                              void* ptr, float opt)
{
    return DispatchAndFinish(ModuleFromAEP(e), opcode, index, value, ptr, opt);
}

float KSQ_VSTCALLBACK EffectGetParameterAEP(TVSTEffect* e, VstInt32 index)
{
    return GetParameter(ModuleFromAEP(e), index);
}

void KSQ_VSTCALLBACK EffectSetParameterAEP(TVSTEffect* e, VstInt32 index, float value)
{
    SetParameter(ModuleFromAEP(e), index, value);
}

// Guards sit in the process slots from creation on. A host that copied them before effOpen is forwarded
// to whatever open entry the slot holds now; before open they do nothing.
void KSQ_VSTCALLBACK EffectProcessGuard(TVSTEffect* e, float** inputs, float** outputs, VstInt32 frames)
{
    if (e != nullptr && (e->Process == EffectProcess || e->Process == EffectProcessAEP))
        e->Process(e, inputs, outputs, frames);
}

void KSQ_VSTCALLBACK EffectProcess32ReplacingGuard(TVSTEffect* e, float** inputs, float** outputs,
                                                   VstInt32 frames)
{
    if (e != nullptr &&
        (e->Process32Replacing == EffectProcess32Replacing || e->Process32Replacing == EffectProcess32ReplacingAEP))
        e->Process32Replacing(e, inputs, outputs, frames);
}

void KSQ_VSTCALLBACK EffectProcess64ReplacingGuard(TVSTEffect* e, double** inputs, double** outputs,
                                                   VstInt32 frames)
{
    if (e != nullptr &&
        (e->Process64Replacing == EffectProcess64Replacing || e->Process64Replacing == EffectProcess64ReplacingAEP))
        e->Process64Replacing(e, inputs, outputs, frames);
}

void KSQ_VSTCALLBACK EffectProcess(TVSTEffect* e, float** inputs, float** outputs, VstInt32 frames)
{
    ProcessThrough<float, &TBasicVSTModule::HostCallProcess>(ModuleFromUser(e), inputs, outputs, frames);
}

void KSQ_VSTCALLBACK EffectProcess32Replacing(TVSTEffect* e, float** inputs, float** outputs, VstInt32 frames)
{
    ProcessThrough<float, &TBasicVSTModule::HostCallProcess32Replacing>(ModuleFromUser(e), inputs, outputs, frames);
}

void KSQ_VSTCALLBACK EffectProcess64Replacing(TVSTEffect* e, double** inputs, double** outputs, VstInt32 frames)
{
    ProcessThrough<double, &TBasicVSTModule::HostCallProcess64Replacing>(ModuleFromUser(e), inputs, outputs, frames);
}

void KSQ_VSTCALLBACK EffectProcessAEP(TVSTEffect* e, float** inputs, float** outputs, VstInt32 frames)
{
    ProcessThrough<float, &TBasicVSTModule::HostCallProcess>(ModuleFromAEP(e), inputs, outputs, frames);
}

void KSQ_VSTCALLBACK EffectProcess32ReplacingAEP(TVSTEffect* e, float** inputs, float** outputs, VstInt32 frames)
{
    ProcessThrough<float, &TBasicVSTModule::HostCallProcess32Replacing>(ModuleFromAEP(e), inputs, outputs, frames);
}

void KSQ_VSTCALLBACK EffectProcess64ReplacingAEP(TVSTEffect* e, double** inputs, double** outputs,
                                                 VstInt32 frames)
{
    ProcessThrough<double, &TBasicVSTModule::HostCallProcess64Replacing>(ModuleFromAEP(e), inputs, outputs, frames);
}

float KSQ_VSTCALLBACK ClosedGetParameter(TVSTEffect*, VstInt32)
{
    return 0.0f;
}

void KSQ_VSTCALLBACK ClosedSetParameter(TVSTEffect*, VstInt32, float)
{
}

void KSQ_VSTCALLBACK ClosedProcess(TVSTEffect*, float**, float**, VstInt32)
{
}

void KSQ_VSTCALLBACK ClosedProcessDouble(TVSTEffect*, double**, double**, VstInt32)
{
}

}  // extern "C"

bool CopyHostText(void* dest, const std::string& text, std::size_t capacity) noexcept
{
    if (dest == nullptr || capacity == 0)
        return false;
    const std::size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(dest, text.data(), n);
    static_cast<char*>(dest)[n] = '\0';
    return true;
}
