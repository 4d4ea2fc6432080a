// The bottom of the module chain: the embedded effect record, the C entries the host calls, the
// dispatcher that turns each request into one virtual handler, and the host callback.
#pragma once

#include "host/KSQ_VSTEffect.h"
#include "platform/KSQ_StoredDescription.h"

#include <stdexcept>
#include <string>

/** Errors of the host binding ("AudioMaster Error", "Unknown OpCode"); caught before any C entry returns. */
class EVstError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/**
 * Base of every module: owns the effect record the host holds, binds the host callback and dispatches.
 * A stored root: the module layer reads the concrete class's stored description into it.
 *
 * Threads: the dispatcher and parameter entries run on the host's UI or automation threads, the process
 * entries on its audio thread, possibly at the same time. Nothing here takes a lock. The record's entries
 * change only in effOpen and effClose, while the host does not process.
 */
class TBasicVSTModule : public TStoredRoot
{
public:
    TBasicVSTModule();
    ~TBasicVSTModule() override;
    TBasicVSTModule(const TBasicVSTModule&) = delete;
    TBasicVSTModule& operator=(const TBasicVSTModule&) = delete;

    // ---- construction and binding -------------------------------------------------------------------
    /** The embedded record whose address the host holds. */
    TVSTEffect* Effect() noexcept { return &FEffect; }
    const TVSTEffect* Effect() const noexcept { return &FEffect; }

    TAudioMasterCallback AudioMaster() const noexcept { return FAudioMaster; }
    /** Binds the host callback (entry-point thread); raises EVstError("AudioMaster Error") when the host
        answers 0 to the version request or the callback is null. */
    virtual void SetAudioMaster(TAudioMasterCallback callback);

    /** True when the module is reached through the record's AudioEffectPtr instead of User. */
    bool UseAudioEffectPtr() const noexcept { return FUseAudioEffectPtr; }

    /** Whether p refers to a live module (not null, and carries the module's cookie). */
    static bool IsModule(const void* p) noexcept;

    /** Runs once the most derived constructor has finished (CreateModule), so that virtual calls and
        handlers bound to the concrete class see a complete object; the module layer reads its stored
        description here. Entry-point thread; may throw (the module is then freed). */
    virtual void AfterConstruction() {}
    /** Runs just before the module is deleted by its owner (effClose, a failed binding), while the
        object is still complete. Must not throw. */
    virtual void BeforeDestruction() noexcept {}

    // ---- requests to the host -----------------------------------------------------------------------
    /** Sends one request to the host (caller's thread); 0 without a bound callback. */
    virtual VstIntPtr CallAudioMaster(TAudioMasterOpcode opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

    // ---- requests from the host ---------------------------------------------------------------------
    /** Dispatcher entry (host UI thread): one handler per opcode; 0 for unknown opcodes. May destroy the
        module (effClose): nothing of it may be touched afterwards. */
    virtual VstIntPtr HostCallDispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

    // One handler per opcode, in opcode order: HostCallOpen for effOpen, and so on (KSQ_VSTEffect.h).
    // Here they answer as BaseHandler does.
#define KSQ_DECLARE_HANDLER(Name) \
    virtual VstIntPtr HostCall##Name(VstInt32 Index, VstIntPtr Value, void* ptr, float opt);
    KSQ_DISPATCHER_OPCODES(KSQ_DECLARE_HANDLER)
#undef KSQ_DECLARE_HANDLER

    /** getParameter entry (host UI or automation thread): normalised value 0..1. */
    virtual float HostCallGetParameter(VstInt32 index);
    /** setParameter entry (host UI or automation thread): normalised value 0..1. */
    virtual void HostCallSetParameter(VstInt32 index, float value);

    /** Process entries (audio thread; no lock here): the record's open entries have checked that the
        frame count is not 0 and that both channel arrays are present. */
    virtual void HostCallProcess(float** inputs, float** outputs, VstInt32 sampleFrames) = 0;
    virtual void HostCallProcess32Replacing(float** inputs, float** outputs, VstInt32 sampleFrames) = 0;
    virtual void HostCallProcess64Replacing(double** inputs, double** outputs, VstInt32 sampleFrames) = 0;

protected:
    /** Puts the open process and parameter entries into the record (effOpen). */
    void InstallOpenEntries() noexcept;
    /** Puts the inert entries into the record and clears the field the module is reached through. */
    void InstallClosedEntries() noexcept;

    TVSTEffect FEffect{};
    TAudioMasterCallback FAudioMaster = nullptr;
    bool FUseAudioEffectPtr = false;

private:
    /** The base class's answer to every opcode: effOpen installs the open entries (0), effClose the
        closed ones and asks for the module's end (1; 0 when that fails), effIdentify and effGetVstVersion
        answer the interface's constants, every other opcode 0. */
    VstIntPtr BaseHandler(TDispatcherOpcode opcode) noexcept;

    friend struct TBasicVSTModuleAccess;
    static constexpr unsigned kModuleCookie = 0x4B53514Du;  // "KSQM"
    unsigned FCookie = kModuleCookie;
    bool FDestroyPending = false;
};

/** A module class as the entry point knows it: a function that makes a new module. */
using TModuleFactory = TBasicVSTModule* (*)();

template <class T>
TBasicVSTModule* CreateModule()
{
    T* module = new T();
    try
    {
        module->AfterConstruction();
    }
    catch (...)
    {
        delete module;
        throw;
    }
    return module;
}

/** Creates a module, binds the callback and returns its record; null on any failure (the module is freed). */
TVSTEffect* VstModuleMain(TAudioMasterCallback callback, TModuleFactory moduleClass) noexcept;

/** Copies text into a host buffer of capacity bytes (NUL included), cut to fit; false when dest is null. */
bool CopyHostText(void* dest, const std::string& text, std::size_t capacity) noexcept;

/** A text of the module's (8-bit, each byte its Latin-1 character: "µs" is B5 73) in the encoding hosts
    read: UTF-8 on Linux ("µs" as C2 B5 73), the bytes unchanged on Windows (the ANSI code page). */
std::string HostEncodedText(const std::string& text);

/** CopyHostText of HostEncodedText(text): cut to fit capacity bytes (NUL included) at the start of a
    character, so that a cut never leaves half a UTF-8 sequence; false when dest is null or capacity 0. */
bool CopyHostDisplayText(void* dest, const std::string& text, std::size_t capacity) noexcept;
