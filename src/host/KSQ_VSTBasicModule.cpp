#include "host/KSQ_VSTBasicModule.h"

#include "host/KSQ_VSTRealignedEntry.h"

#include "platform/KSQ_Application.h"

#include <cstring>
#include <memory>

struct TBasicVSTModuleAccess
{
    static bool DestroyPending(const TBasicVSTModule& m) noexcept { return m.FDestroyPending; }
};

namespace {
// The module a record entry serves: the field the binding chose (User, or AudioEffectPtr for the hosts
// that keep User for themselves), when it holds a live module.
template <void* TVSTEffect::*Field>
TBasicVSTModule* ModuleFrom(TVSTEffect* e) noexcept
{
    if (e == nullptr || !TBasicVSTModule::IsModule(e->*Field))
        return nullptr;
    return static_cast<TBasicVSTModule*>(e->*Field);
}

VstIntPtr Dispatch(TBasicVSTModule* m, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) noexcept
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

float ReadParameter(TBasicVSTModule* m, VstInt32 index) noexcept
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

void WriteParameter(TBasicVSTModule* m, VstInt32 index, float value) noexcept
{
    if (m == nullptr)
        return;
    try
    {
        m->HostCallSetParameter(index, value);
    }
    catch (...)
    {}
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
    {}
}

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

// ---------------------------------------------------------------------------------------------------------
// Record entries. Each catches everything and answers 0 / 0.0 / nothing.

/** The open entries of a module reached through the record's field Field; one set for User, one for
    AudioEffectPtr (the two hosts of SetAudioMaster). */
template <void* TVSTEffect::*Field>
struct TOpenEntries
{
    static VstIntPtr KSQ_VSTCALLBACK Dispatcher(TVSTEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                                void* ptr, float opt)
    {
        return DispatchAndFinish(ModuleFrom<Field>(e), opcode, index, value, ptr, opt);
    }
    static float KSQ_VSTCALLBACK GetParameter(TVSTEffect* e, VstInt32 index)
    {
        return ReadParameter(ModuleFrom<Field>(e), index);
    }
    static void KSQ_VSTCALLBACK SetParameter(TVSTEffect* e, VstInt32 index, float value)
    {
        WriteParameter(ModuleFrom<Field>(e), index, value);
    }
    static void KSQ_VSTCALLBACK Process(TVSTEffect* e, float** inputs, float** outputs, VstInt32 frames)
    {
        ProcessThrough<float, &TBasicVSTModule::HostCallProcess>(ModuleFrom<Field>(e), inputs, outputs, frames);
    }
    static void KSQ_VSTCALLBACK Process32Replacing(TVSTEffect* e, float** inputs, float** outputs, VstInt32 frames)
    {
        ProcessThrough<float, &TBasicVSTModule::HostCallProcess32Replacing>(ModuleFrom<Field>(e), inputs, outputs,
                                                                            frames);
    }
    static void KSQ_VSTCALLBACK Process64Replacing(TVSTEffect* e, double** inputs, double** outputs, VstInt32 frames)
    {
        ProcessThrough<double, &TBasicVSTModule::HostCallProcess64Replacing>(ModuleFrom<Field>(e), inputs, outputs,
                                                                             frames);
    }
};

using TUserEntries = TOpenEntries<&TVSTEffect::User>;
using TAudioEffectPtrEntries = TOpenEntries<&TVSTEffect::AudioEffectPtr>;
}  // namespace

// The open entries as the record holds them: the functions themselves, or on 64-bit Windows stubs that
// realign the stack first (host/KSQ_VSTRealignedEntry.h), each over an extern "C" forward to the entry.
// The row: the entry set, the entry, its return type, its parameters, the call's arguments.
// The table keeps its rows as written (the layout tool would run them together).
// clang-format off
#define KSQ_OPEN_ENTRIES(X)                                                                                     \
    X(User, Dispatcher, VstIntPtr, (TVSTEffect * e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, \
                                    float opt), (e, opcode, index, value, ptr, opt))                             \
    X(User, GetParameter, float, (TVSTEffect * e, VstInt32 index), (e, index))                                  \
    X(User, SetParameter, void, (TVSTEffect * e, VstInt32 index, float value), (e, index, value))               \
    X(User, Process, void, (TVSTEffect * e, float** in, float** out, VstInt32 n), (e, in, out, n))              \
    X(User, Process32Replacing, void, (TVSTEffect * e, float** in, float** out, VstInt32 n), (e, in, out, n))   \
    X(User, Process64Replacing, void, (TVSTEffect * e, double** in, double** out, VstInt32 n), (e, in, out, n)) \
    X(AudioEffectPtr, Dispatcher, VstIntPtr, (TVSTEffect * e, VstInt32 opcode, VstInt32 index, VstIntPtr value,  \
                                              void* ptr, float opt), (e, opcode, index, value, ptr, opt))        \
    X(AudioEffectPtr, GetParameter, float, (TVSTEffect * e, VstInt32 index), (e, index))                        \
    X(AudioEffectPtr, SetParameter, void, (TVSTEffect * e, VstInt32 index, float value), (e, index, value))     \
    X(AudioEffectPtr, Process, void, (TVSTEffect * e, float** in, float** out, VstInt32 n), (e, in, out, n))    \
    X(AudioEffectPtr, Process32Replacing, void, (TVSTEffect * e, float** in, float** out, VstInt32 n),          \
      (e, in, out, n))                                                                                          \
    X(AudioEffectPtr, Process64Replacing, void, (TVSTEffect * e, double** in, double** out, VstInt32 n),        \
      (e, in, out, n))
// clang-format on

#if KSQ_REALIGNED_ENTRIES
#define KSQ_DECLARE_REALIGNED(Set, Name, Result, Parameters, Arguments)                  \
    extern "C" __attribute__((used)) Result KSQ_##Set##Name##Forward Parameters noexcept \
    {                                                                                    \
        return T##Set##Entries::Name Arguments;                                          \
    }                                                                                    \
    extern "C" Result KSQ_##Set##Name##Realigned Parameters noexcept;                    \
    KSQ_REALIGNED_ENTRY_STUB(KSQ_##Set##Name##Realigned, KSQ_##Set##Name##Forward);
KSQ_OPEN_ENTRIES(KSQ_DECLARE_REALIGNED)
#undef KSQ_DECLARE_REALIGNED
#define KSQ_ENTRY(Set, Name) (&KSQ_##Set##Name##Realigned)
#else
#define KSQ_ENTRY(Set, Name) (&T##Set##Entries::Name)
#endif

namespace {

// Guards sit in the process slots from creation on. A host that copied them before effOpen is forwarded
// to whatever open entry the slot holds now; before open they do nothing.
template <auto Slot, auto UserEntry, auto AudioEffectPtrEntry, typename Sample>
void KSQ_VSTCALLBACK ProcessGuard(TVSTEffect* e, Sample** inputs, Sample** outputs, VstInt32 frames)
{
    if (e != nullptr && (e->*Slot == UserEntry || e->*Slot == AudioEffectPtrEntry))
        (e->*Slot)(e, inputs, outputs, frames);
}

constexpr TProcessProc kAccumulatingGuard =
    ProcessGuard<&TVSTEffect::Process, KSQ_ENTRY(User, Process), KSQ_ENTRY(AudioEffectPtr, Process), float>;
constexpr TProcessProc kReplacing32Guard =
    ProcessGuard<&TVSTEffect::Process32Replacing, KSQ_ENTRY(User, Process32Replacing),
                 KSQ_ENTRY(AudioEffectPtr, Process32Replacing), float>;
constexpr TProcessDoubleProc kReplacing64Guard =
    ProcessGuard<&TVSTEffect::Process64Replacing, KSQ_ENTRY(User, Process64Replacing),
                 KSQ_ENTRY(AudioEffectPtr, Process64Replacing), double>;

// The entries of a closed module (after effClose): they touch nothing.
float KSQ_VSTCALLBACK ClosedGetParameter(TVSTEffect*, VstInt32)
{
    return 0.0f;
}

void KSQ_VSTCALLBACK ClosedSetParameter(TVSTEffect*, VstInt32, float)
{}

void KSQ_VSTCALLBACK ClosedProcess(TVSTEffect*, float**, float**, VstInt32)
{}

void KSQ_VSTCALLBACK ClosedProcessDouble(TVSTEffect*, double**, double**, VstInt32)
{}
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
    FEffect.Dispatcher = KSQ_ENTRY(User, Dispatcher);
    FEffect.SetParameter = KSQ_ENTRY(User, SetParameter);
    FEffect.GetParameter = KSQ_ENTRY(User, GetParameter);
    FEffect.Process = kAccumulatingGuard;
    FEffect.Process32Replacing = kReplacing32Guard;
    FEffect.Process64Replacing = kReplacing64Guard;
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
        FEffect.Dispatcher = KSQ_ENTRY(AudioEffectPtr, Dispatcher);
        FEffect.SetParameter = KSQ_ENTRY(AudioEffectPtr, SetParameter);
        FEffect.GetParameter = KSQ_ENTRY(AudioEffectPtr, GetParameter);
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
#define KSQ_DISPATCH_CASE(Name) \
    case eff##Name: return HostCall##Name(index, value, ptr, opt);
        KSQ_DISPATCHER_OPCODES(KSQ_DISPATCH_CASE)
#undef KSQ_DISPATCH_CASE
    default:
        try
        {
            throw EVstError("Unknown OpCode");
        }
        catch (const EVstError&)
        {}
        return 0;
    }
}

VstIntPtr TBasicVSTModule::BaseHandler(TDispatcherOpcode opcode) noexcept
{
    switch (opcode)
    {
    case effOpen:
        // Hosts bound through AudioEffectPtr keep the entries the binding installed; their process entries
        // are installed here too, or their audio would never reach the module.
        InstallOpenEntries();
        return 0;
    case effClose:
        InstallClosedEntries();
        FDestroyPending = true;
        return 1;
    case effIdentify: return kEffectIdentify;
    case effGetVstVersion: return kVstVersion;
    default: return 0;
    }
}

#define KSQ_DEFINE_HANDLER(Name)                                                 \
    VstIntPtr TBasicVSTModule::HostCall##Name(VstInt32, VstIntPtr, void*, float) \
    {                                                                            \
        return BaseHandler(eff##Name);                                           \
    }
KSQ_DISPATCHER_OPCODES(KSQ_DEFINE_HANDLER)
#undef KSQ_DEFINE_HANDLER

float TBasicVSTModule::HostCallGetParameter(VstInt32)
{
    return 0.0f;
}

void TBasicVSTModule::HostCallSetParameter(VstInt32, float)
{}

void TBasicVSTModule::InstallOpenEntries() noexcept
{
    if (FUseAudioEffectPtr)
    {
        FEffect.Process = KSQ_ENTRY(AudioEffectPtr, Process);
        FEffect.Process32Replacing = KSQ_ENTRY(AudioEffectPtr, Process32Replacing);
        FEffect.Process64Replacing = KSQ_ENTRY(AudioEffectPtr, Process64Replacing);
        return;
    }
    FEffect.GetParameter = KSQ_ENTRY(User, GetParameter);
    FEffect.SetParameter = KSQ_ENTRY(User, SetParameter);
    FEffect.Process = KSQ_ENTRY(User, Process);
    FEffect.Process32Replacing = KSQ_ENTRY(User, Process32Replacing);
    FEffect.Process64Replacing = KSQ_ENTRY(User, Process64Replacing);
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

bool CopyHostText(void* dest, const std::string& text, std::size_t capacity) noexcept
{
    if (dest == nullptr || capacity == 0)
        return false;
    const std::size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(dest, text.data(), n);
    static_cast<char*>(dest)[n] = '\0';
    return true;
}

std::string HostEncodedText(const std::string& text)
{
#ifdef _WIN32
    return text;
#else
    std::string out;
    out.reserve(text.size() + 4);
    for (const char ch : text)
    {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x80)
            out.push_back(ch);
        else
        {
            out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return out;
#endif
}

bool CopyHostDisplayText(void* dest, const std::string& text, std::size_t capacity) noexcept
{
    if (dest == nullptr || capacity == 0)
        return false;
    try
    {
        const std::string encoded = HostEncodedText(text);
        std::size_t n = encoded.size() < capacity - 1 ? encoded.size() : capacity - 1;
#ifndef _WIN32
        // Back to the first byte of the character the cut falls into (UTF-8 continuation bytes: 10xxxxxx).
        if (n < encoded.size())
            while (n > 0 && (static_cast<unsigned char>(encoded[n]) & 0xC0) == 0x80)
                --n;
#endif
        std::memcpy(dest, encoded.data(), n);
        static_cast<char*>(dest)[n] = '\0';
        return true;
    }
    catch (...)
    {
        static_cast<char*>(dest)[0] = '\0';  // out of memory for a few bytes: an empty answer
        return true;
    }
}
