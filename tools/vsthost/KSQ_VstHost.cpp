/*
 * Hosts VST plug-ins: loads the library, creates instances through its entry point, answers their
 * requests and wraps the calls a host makes to them. TVstPluginFile owns the library, and each
 * instance holds a share of it, so the code stays loaded while an instance lives. All plug-ins get
 * the same HostCallback, which finds the instance by a thread-local pointer while the entry point
 * runs and by a locked map of effect records afterwards. Calls go the other way through Dispatch
 * or the record's function pointers. Closing ends the record's use: the instance leaves the map
 * and later calls do nothing.
 */
#include "vsthost/KSQ_VstHost.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <unordered_map>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

// ---------------------------------------------------------------------------------------------------------
// Loading a library: one back-end per platform behind three functions.

namespace {
#if defined(_WIN32)
using KSQ_VstHostDetail::PathOfUtf8;

void* OpenLibrary(const std::string& path, std::string& error)
{
    // The wide-character call takes the path as Unicode, whatever the system's code page is.
    HMODULE handle = ::LoadLibraryW(PathOfUtf8(path).c_str());
    if (handle == nullptr)
        error = "LoadLibrary failed (error " + std::to_string(::GetLastError()) + ")";
    return reinterpret_cast<void*>(handle);
}

void* LibrarySymbol(void* handle, const char* name) noexcept
{
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle), name));
}

void CloseLibrary(void* handle) noexcept
{
    ::FreeLibrary(static_cast<HMODULE>(handle));
}
#else
// On failure returns null and leaves the loader's reason in error; on success error is not
// touched.
void* OpenLibrary(const std::string& path, std::string& error)
{
    // Without a slash dlopen would search the library path instead of opening the file named.
    const std::string name = path.find('/') == std::string::npos ? "./" + path : path;
    ::dlerror();
    // RTLD_NOW makes a missing dependency fail here, with a message, instead of at some later
    // call. RTLD_LOCAL keeps the plug-in's names from serving libraries loaded after it.
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        // Fetched once and kept, because reading the message also clears it.
        const char* why = ::dlerror();
        error = why != nullptr ? why : "dlopen failed";
    }
    return handle;
}

void* LibrarySymbol(void* handle, const char* name) noexcept
{
    return ::dlsym(handle, name);
}

void CloseLibrary(void* handle) noexcept
{
    ::dlclose(handle);
}
#endif

// ---------------------------------------------------------------------------------------------------------
// Finding the instance behind a callback.

// Records whose entry point has returned, with the instance that owns each. The callback may come from
// any thread, so the map has its own lock.
struct TInstanceRegistry
{
    std::mutex Lock;
    // Holds plain pointers and owns nothing: an instance must take its entry out before it goes
    // away, which Forget does.
    std::unordered_map<const TVSTEffect*, TVstPluginInstance*> Instances;
};

// The first call creates the registry; the language guarantees a single creation even when several
// threads arrive together.
TInstanceRegistry& Registry()
{
    static TInstanceRegistry* registry = new TInstanceRegistry();  // outlives every static destructor
    return *registry;
}

// The instance whose entry point is running on this thread: the plug-in asks its first questions
// (version, product) before the host knows the record's address.
thread_local TVstPluginInstance* tInstanceBeingCreated = nullptr;

// Counts the callbacks for which no instance was found, over the whole process.
std::atomic<std::size_t> gOrphanRequests{0};

constexpr unsigned char kTextPattern = 0xA5;       // preset into text buffers to see what the plug-in wrote
constexpr std::size_t kIdentityBufferBytes = 256;  // what the plug-in hands the host for its identity

/** Writes the host's identity text into the plug-in's buffer as config asks. */
void WriteIdentity(void* ptr, const std::string& text, int fill, char fillChar) noexcept
{
    char* out = static_cast<char*>(ptr);
    // Without a fill length the text is written as a normal C string, cut to leave room for the
    // NUL: 300 characters become 255 and the terminator.
    if (fill <= 0)
    {
        const std::size_t n = std::min(text.size(), kIdentityBufferBytes - 1);
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
        return;
    }
    // With a fill length exactly that many bytes are written, up to the buffer size, and no
    // terminator is added. "Host" with a fill of 6 and 'x' gives "Hostxx".
    const std::size_t n = std::min(static_cast<std::size_t>(fill), kIdentityBufferBytes);
    // A NUL inside the text is replaced by the fill character as well, so the text cannot end the
    // string early.
    for (std::size_t i = 0; i < n; ++i)
        out[i] = i < text.size() && text[i] != '\0' ? text[i] : fillChar;
}

using KSQ_VstHostDetail::BoundedLength;

/** The answer of a host configured as config; fills the request's detail fields. */
VstIntPtr ComputeAnswer(const TVstHostConfig& config, VstInt32 opcode, void* ptr, TVstHostRequest& request)
{
    // Opcodes without a case keep 0, unless OtherAnswers has an entry for them.
    VstIntPtr answer = 0;
    switch (opcode)
    {
    case amVersion: answer = config.VersionAnswer; break;
    case amGetProductString:
        // A null buffer leaves the answer at 0, whatever the configuration holds.
        if (ptr != nullptr)
        {
            WriteIdentity(ptr, config.ProductString, config.ProductBufferFill, config.IdentityFillChar);
            answer = config.ProductAnswer;
        }
        break;
    case amGetVendorString:
        if (ptr != nullptr)
        {
            WriteIdentity(ptr, config.VendorString, config.VendorBufferFill, config.IdentityFillChar);
            answer = config.VendorAnswer;
        }
        break;
    case amGetVendorVersion: answer = config.VendorVersionAnswer; break;
    case amAutomate: answer = config.AutomateAnswer; break;
    case amIOChanged: answer = config.IOChangedAnswer; break;
    case amUpdateDisplay: answer = config.UpdateDisplayAnswer; break;
    case amGetSampleRate: answer = config.SampleRateAnswer; break;
    case amGetBlockSize: answer = config.BlockSizeAnswer; break;
    case amWantMidi: answer = config.WantMidiAnswer; break;
    case amGetLanguage: answer = config.LanguageAnswer; break;
    case amProcessEvents:
        if (ptr != nullptr)
        {
            // Notes only the number of events, because the list belongs to the plug-in and may be
            // gone after the callback.
            request.EventCount = static_cast<const TVstEvents*>(ptr)->NumEvents;
            answer = config.ProcessEventsAnswer;
        }
        break;
    case amCanDo:
        if (ptr != nullptr)
        {
            const char* text = static_cast<const char*>(ptr);
            request.Text.assign(text, BoundedLength(text, 256));
            // A question the configuration does not list gets 0.
            const auto it = config.HostCanDos.find(request.Text);
            answer = it != config.HostCanDos.end() ? it->second : 0;
        }
        break;
    default: break;
    }
    // Looked up last, so an entry here overrides the cases above. It replaces only the answer:
    // text already written into the plug-in's buffer stays there.
    const auto it = config.OtherAnswers.find(opcode);
    if (it != config.OtherAnswers.end())
        answer = it->second;
    return answer;
}
}  // namespace

// Gives the callback a way to Answer through a type that a header can name, which a function in an
// unnamed namespace does not offer.
struct TVstHostCallbackAccess
{
    static VstIntPtr Answer(TVstPluginInstance& instance, TVSTEffect* effect, VstInt32 opcode, VstInt32 index,
                            VstIntPtr value, void* ptr, float opt) noexcept
    {
        return instance.Answer(effect, opcode, index, value, ptr, opt);
    }
};

namespace {
/** The one callback every instance gets; finds the instance and lets it answer. No exception leaves. */
VstIntPtr KSQ_VSTCALLBACK HostCallback(TVSTEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                       float opt)
{
    // The caller is plug-in code behind a C-style interface, so an exception must not pass through
    // its frames.
    try
    {
        // While an entry point runs on this thread, its requests are its instance's, whatever record
        // pointer they carry (a new record may reuse the address of one whose owner has not closed it).
        TVstPluginInstance* instance = tInstanceBeingCreated;
        if (instance == nullptr)
        {
            TInstanceRegistry& registry = Registry();
            // Held for the lookup only. The answer is given after the lock is released, so a
            // request handler can create or close instances without blocking on the map.
            std::lock_guard<std::mutex> guard(registry.Lock);
            const auto it = registry.Instances.find(effect);
            if (it != registry.Instances.end())
                instance = it->second;
        }
        if (instance != nullptr)
            return TVstHostCallbackAccess::Answer(*instance, effect, opcode, index, value, ptr, opt);

        // Reached for a null or unregistered record outside any entry point. The plug-in still
        // gets the answers of a default configuration, and the count lets a caller notice the
        // request.
        gOrphanRequests.fetch_add(1, std::memory_order_relaxed);
        static const TVstHostConfig kDefaultConfig;
        TVstHostRequest ignored;
        return ComputeAnswer(kDefaultConfig, opcode, ptr, ignored);
    }
    catch (...)
    {
        return 0;
    }
}

/** Marks the instance whose entry point runs on this thread, for as long as it runs. */
class TCreationScope
{
public:
    // Keeps the previous pointer, because creations can nest: a request handler called from one
    // entry point may create another instance on the same thread.
    explicit TCreationScope(TVstPluginInstance* instance) noexcept : FPrevious(tInstanceBeingCreated)
    {
        tInstanceBeingCreated = instance;
    }
    // Runs on an exception too, so a failed entry point does not leave a pointer to a destroyed
    // instance behind.
    ~TCreationScope() { tInstanceBeingCreated = FPrevious; }
    TCreationScope(const TCreationScope&) = delete;
    TCreationScope& operator=(const TCreationScope&) = delete;

private:
    TVstPluginInstance* FPrevious;
};
}  // namespace

// ---------------------------------------------------------------------------------------------------------
// TVstPluginFile

std::shared_ptr<TVstPluginFile> TVstPluginFile::Load(const std::string& path)
{
    std::string error;
    void* handle = OpenLibrary(path, error);
    if (handle == nullptr)
        throw EVstHostError("cannot load plug-in file " + path + ": " + error);

    // Takes over the handle before the search for an entry point, so the throw below also closes
    // the library, through the destructor.
    std::shared_ptr<TVstPluginFile> file(new TVstPluginFile());
    file->FPath = path;
    file->FHandle = handle;
    // The order is a preference: "main" is tried only when "VSTPluginMain" is not there.
    for (const char* name : {"VSTPluginMain", "main"})
    {
        if (void* symbol = LibrarySymbol(handle, name))
        {
            file->FEntry = reinterpret_cast<TVstPluginMainProc>(symbol);
            file->FEntryName = name;
            break;
        }
    }
    if (file->FEntry == nullptr)
        throw EVstHostError("no entry point (VSTPluginMain or main) in " + path);
    return file;
}

// Instances hold a shared pointer to the file, so the library is not unloaded under a live one.
TVstPluginFile::~TVstPluginFile()
{
    if (FHandle != nullptr)
        CloseLibrary(FHandle);
}

// Gives null for an unknown name. The address is valid only while the library stays loaded.
void* TVstPluginFile::FindSymbol(const std::string& name) const noexcept
{
    return FHandle != nullptr ? LibrarySymbol(FHandle, name.c_str()) : nullptr;
}

// Runs the entry point and registers the record it returns. If the entry point returns null, the
// caller still gets an instance, whose calls then do nothing or give 0.
std::unique_ptr<TVstPluginInstance> TVstPluginFile::CreateInstance(const TVstHostConfig& config)
{
    // Made before the entry point runs, because the plug-in may already ask the host questions
    // that this instance has to answer and log.
    std::unique_ptr<TVstPluginInstance> instance(new TVstPluginInstance(shared_from_this(), config));
    TVSTEffect* effect = nullptr;
    try
    {
        // Ends with the try block, so the thread-local pointer is back to its former value before
        // the record is registered.
        TCreationScope scope(instance.get());
        effect = FEntry(config.NullCallback ? nullptr : &HostCallback);
    }
    catch (...)
    {
        // FEffect is still null here, so destroying the instance sends no effClose to a plug-in
        // that was never set up.
        throw EVstHostError("the entry point of " + FPath + " let an exception escape");
    }
    // Keeps what the entry point returned, null included; Forget clears FEffect but not this.
    instance->FReturnedEffect = effect;
    if (effect != nullptr)
    {
        TInstanceRegistry& registry = Registry();
        std::lock_guard<std::mutex> guard(registry.Lock);
        // Assigns instead of inserting, so a new record at a reused address takes the place of an
        // old entry.
        registry.Instances[effect] = instance.get();
        instance->FEffect = effect;
    }
    return instance;
}

// ---------------------------------------------------------------------------------------------------------
// TVstPluginInstance: state and requests

TVstPluginInstance::TVstPluginInstance(std::shared_ptr<TVstPluginFile> file, const TVstHostConfig& config)
    : FFile(std::move(file)), FConfig(config)
{}

// An instance already closed has a null FEffect, so effClose is not sent a second time.
TVstPluginInstance::~TVstPluginInstance()
{
    if (FEffect != nullptr)
        Close();
}

// Takes the instance out of the map and drops its record. Compares the record's address but never
// reads through it, since the plug-in may have freed the record by then.
void TVstPluginInstance::Forget() noexcept
{
    if (FEffect == nullptr)
        return;
    TInstanceRegistry& registry = Registry();
    std::lock_guard<std::mutex> guard(registry.Lock);
    const auto it = registry.Instances.find(FEffect);
    // If a newer instance was given the same address, the entry is now that one's and must stay.
    if (it != registry.Instances.end() && it->second == this)
        registry.Instances.erase(it);
    FEffect = nullptr;
    FOpen = false;
}

// Works out the answer, logs the request, then tells the handler, all on the thread the plug-in
// called from.
VstIntPtr TVstPluginInstance::Answer(TVSTEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                     float opt) noexcept
{
    try
    {
        TVstHostRequest request;
        request.Opcode = opcode;
        request.Index = index;
        request.Value = value;
        request.Opt = opt;
        request.PtrWasNull = ptr == nullptr;
        request.Effect = effect;
        // Also fills the request's text or event count, so it has to come before the request is
        // logged.
        const VstIntPtr answer = ComputeAnswer(FConfig, opcode, ptr, request);
        request.Answer = answer;
        if (FConfig.RecordRequests)
        {
            // Covers the log entry only. The handler runs without the lock and can therefore call
            // Requests() or ClearRequests().
            std::lock_guard<std::mutex> guard(FLogLock);
            FLog.push_back(request);
        }
        if (FConfig.OnRequest)
            FConfig.OnRequest(*this, request);
        return answer;
    }
    catch (...)
    {
        // Also reached when the handler throws: the plug-in then gets 0, although the log already
        // holds the computed answer.
        return 0;
    }
}

// Returns a copy made under the lock, since the plug-in may add requests from another thread at
// any moment.
std::vector<TVstHostRequest> TVstPluginInstance::Requests() const
{
    std::lock_guard<std::mutex> guard(FLogLock);
    return FLog;
}

std::vector<TVstHostRequest> TVstPluginInstance::RequestsOf(VstInt32 opcode) const
{
    std::lock_guard<std::mutex> guard(FLogLock);
    std::vector<TVstHostRequest> result;
    std::copy_if(FLog.begin(), FLog.end(), std::back_inserter(result),
                 [opcode](const TVstHostRequest& r) { return r.Opcode == opcode; });
    return result;
}

std::size_t TVstPluginInstance::CountRequests(VstInt32 opcode) const
{
    std::lock_guard<std::mutex> guard(FLogLock);
    return static_cast<std::size_t>(
        std::count_if(FLog.begin(), FLog.end(), [opcode](const TVstHostRequest& r) { return r.Opcode == opcode; }));
}

std::size_t TVstPluginInstance::RequestCount() const
{
    std::lock_guard<std::mutex> guard(FLogLock);
    return FLog.size();
}

void TVstPluginInstance::ClearRequests()
{
    std::lock_guard<std::mutex> guard(FLogLock);
    FLog.clear();
}

std::size_t TVstPluginInstance::OrphanRequestCount() noexcept
{
    // Relaxed order is enough, because no other data is published through the counter.
    return gOrphanRequests.load(std::memory_order_relaxed);
}

std::string TVstPluginInstance::UniqueIdText() const
{
    return FEffect != nullptr ? FourCharText(FEffect->UniqueID) : std::string();
}

// ---------------------------------------------------------------------------------------------------------
// Dispatcher helpers

VstIntPtr TVstPluginInstance::Dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    // A missing record or dispatcher gives 0, which the caller cannot tell from a plug-in that
    // answers 0.
    if (FEffect == nullptr || FEffect->Dispatcher == nullptr)
        return 0;
    // Closing has to go through Close, or the map and FEffect would keep a record the plug-in has
    // freed. The other arguments are dropped.
    if (opcode == effClose)
        return Close();
    return FEffect->Dispatcher(FEffect, opcode, index, value, ptr, opt);
}

// Sends a request that expects text and reports what reached the buffer: how far the plug-in
// wrote, whether it ended the text, and the text itself.
TVstTextAnswer TVstPluginInstance::DispatchText(VstInt32 opcode, VstInt32 index, VstIntPtr value, float opt,
                                                std::size_t bufferSize)
{
    TVstTextAnswer answer;
    // A size of 0 sends a null pointer, to see how the plug-in takes a request without a buffer.
    if (bufferSize == 0)
    {
        answer.Result = Dispatch(opcode, index, value, nullptr, opt);
        return answer;
    }
    std::vector<unsigned char> buffer(bufferSize, kTextPattern);
    answer.Result = Dispatch(opcode, index, value, buffer.data(), opt);
    // Looks from the end for the last byte that differs from the pattern: "Hz" and its NUL in an
    // 8-byte buffer give 3. A final byte that happens to equal the pattern is not counted.
    for (std::size_t i = bufferSize; i > 0; --i)
    {
        if (buffer[i - 1] != kTextPattern)
        {
            answer.BytesWritten = i;
            break;
        }
    }
    // Without a NUL the text takes in the whole buffer, pattern bytes included, so check
    // Terminated before relying on it.
    const auto nul = std::find(buffer.begin(), buffer.end(), 0);
    answer.Terminated = nul != buffer.end();
    answer.Text.assign(buffer.begin(), nul);
    if (answer.BytesWritten == 0)
        answer.Text.clear();  // nothing written: the pattern is no text
    return answer;
}

VstIntPtr TVstPluginInstance::Open()
{
    if (FEffect == nullptr)
        return 0;
    const VstIntPtr result = Dispatch(effOpen);
    // Set whatever the plug-in answered; the result is only passed on.
    FOpen = true;
    return result;
}

// Sends effClose even if Open was never called, because the record exists from the entry point on.
// A second call finds no record and returns 0.
VstIntPtr TVstPluginInstance::Close()
{
    if (FEffect == nullptr || FEffect->Dispatcher == nullptr)
    {
        Forget();
        return 0;
    }
    // The instance stays registered during the request: the plug-in may still ask the host while closing.
    const VstIntPtr result = FEffect->Dispatcher(FEffect, effClose, 0, 0, nullptr, 0.0f);
    // From here on the record must not be used, since a plug-in normally frees it during effClose.
    Forget();
    return result;
}

// The rate travels in the float argument, while block sizes go in the value argument.
VstIntPtr TVstPluginInstance::SetSampleRate(float rateHz)
{
    return Dispatch(effSetSampleRate, 0, 0, nullptr, rateHz);
}

VstIntPtr TVstPluginInstance::SetBlockSize(VstIntPtr frames)
{
    return Dispatch(effSetBlockSize, 0, frames);
}

VstIntPtr TVstPluginInstance::SetBlockSizeAndSampleRate(VstIntPtr frames, float rateHz)
{
    return Dispatch(effSetBlockSizeAndSampleRate, 0, frames, nullptr, rateHz);
}

// Passes the value on unchanged; by the interface 0 switches processing off and 1 switches it on.
VstIntPtr TVstPluginInstance::MainsChanged(VstIntPtr value)
{
    return Dispatch(effMainsChanged, 0, value);
}

VstIntPtr TVstPluginInstance::SetProcessPrecision(TProcessPrecision precision)
{
    return Dispatch(effSetProcessPrecision, 0, precision);
}

VstIntPtr TVstPluginInstance::StartProcess()
{
    return Dispatch(effStartProcess);
}

VstIntPtr TVstPluginInstance::StopProcess()
{
    return Dispatch(effStopProcess);
}

// Uses the record's own function pointer instead of the dispatcher. Without a record or function
// it returns 0, which is also a valid parameter value.
float TVstPluginInstance::GetParameter(VstInt32 index)
{
    if (FEffect == nullptr || FEffect->GetParameter == nullptr)
        return 0.0f;
    return FEffect->GetParameter(FEffect, index);
}

void TVstPluginInstance::SetParameter(VstInt32 index, float normalisedValue)
{
    if (FEffect != nullptr && FEffect->SetParameter != nullptr)
        FEffect->SetParameter(FEffect, index, normalisedValue);
}

std::string TVstPluginInstance::ParameterName(VstInt32 index)
{
    return DispatchText(effGetParamName, index).Text;
}

std::string TVstPluginInstance::ParameterLabel(VstInt32 index)
{
    return DispatchText(effGetParamLabel, index).Text;
}

std::string TVstPluginInstance::ParameterDisplay(VstInt32 index)
{
    return DispatchText(effGetParamDisplay, index).Text;
}

bool TVstPluginInstance::CanBeAutomated(VstInt32 index)
{
    return Dispatch(effCanBeAutomated, index) != 0;
}

// Hands over a terminated, writable copy, because the interface takes a non-const pointer and the
// caller's string must not change.
VstIntPtr TVstPluginInstance::StringToParameter(VstInt32 index, const std::string& text)
{
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    return Dispatch(effString2Parameter, index, 0, buffer.data());
}

VstIntPtr TVstPluginInstance::ParameterProperties(VstInt32 index, TVstParameterProperties& properties)
{
    return Dispatch(effGetParameterProperties, index, 0, &properties);
}

// The program number goes in the value argument here, but in the index argument for
// effGetProgramNameIndexed.
VstIntPtr TVstPluginInstance::SetProgram(VstInt32 program)
{
    return Dispatch(effSetProgram, 0, program);
}

VstInt32 TVstPluginInstance::GetProgram()
{
    return static_cast<VstInt32>(Dispatch(effGetProgram));
}

std::string TVstPluginInstance::ProgramName()
{
    return DispatchText(effGetProgramName).Text;
}

VstIntPtr TVstPluginInstance::SetProgramName(const std::string& name)
{
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    return Dispatch(effSetProgramName, 0, 0, buffer.data());
}

// The answer is optional, for callers that need to know whether the plug-in knew the program; the
// name alone may be empty either way.
std::string TVstPluginInstance::ProgramNameIndexed(VstInt32 program, VstIntPtr* answer)
{
    const TVstTextAnswer text = DispatchText(effGetProgramNameIndexed, program);
    if (answer != nullptr)
        *answer = text.Result;
    return text.Text;
}

// Asks for the state of one program or, with false, of the whole bank. The plug-in keeps ownership
// of the memory it points to, so the bytes are copied before any further call can change them.
std::vector<char> TVstPluginInstance::GetChunk(bool isProgram)
{
    void* data = nullptr;
    const VstIntPtr size = Dispatch(effGetChunk, isProgram ? 1 : 0, 0, &data);
    // A size without data, or data without a positive size, counts as no chunk.
    if (size <= 0 || data == nullptr)
        return {};
    const char* bytes = static_cast<const char*>(data);
    return std::vector<char>(bytes, bytes + size);
}

// Takes the chunk by value, so the plug-in works on a private copy. That copy is gone after the
// call, so the plug-in has to copy what it wants to keep.
VstIntPtr TVstPluginInstance::SetChunk(bool isProgram, std::vector<char> chunk)
{
    return Dispatch(effSetChunk, isProgram ? 1 : 0, static_cast<VstIntPtr>(chunk.size()), chunk.data());
}

std::string TVstPluginInstance::EffectName()
{
    return DispatchText(effGetEffectName).Text;
}

std::string TVstPluginInstance::VendorString()
{
    return DispatchText(effGetVendorString).Text;
}

std::string TVstPluginInstance::ProductString()
{
    return DispatchText(effGetProductString).Text;
}

VstIntPtr TVstPluginInstance::CanDo(const std::string& text)
{
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    return Dispatch(effCanDo, 0, 0, buffer.data());
}

VstIntPtr TVstPluginInstance::InputProperties(VstInt32 index, TVstPinProperties& properties)
{
    return Dispatch(effGetInputProperties, index, 0, &properties);
}

VstIntPtr TVstPluginInstance::OutputProperties(VstInt32 index, TVstPinProperties& properties)
{
    return Dispatch(effGetOutputProperties, index, 0, &properties);
}

bool TVstPluginInstance::EditorRect(ERect& rect)
{
    // The plug-in answers with a pointer to a rectangle of its own, so the request passes the
    // address of a pointer and the contents are copied out. On false, rect is unchanged.
    ERect* answer = nullptr;
    if (Dispatch(effEditGetRect, 0, 0, &answer) == 0 || answer == nullptr)
        return false;
    rect = *answer;
    return true;
}

VstIntPtr TVstPluginInstance::EditOpen(void* parentWindow)
{
    return Dispatch(effEditOpen, 0, 0, parentWindow);
}

VstIntPtr TVstPluginInstance::EditClose()
{
    return Dispatch(effEditClose);
}

VstIntPtr TVstPluginInstance::EditIdle()
{
    return Dispatch(effEditIdle);
}

// ---------------------------------------------------------------------------------------------------------
// Events and audio

VstIntPtr TVstPluginInstance::ProcessEvents(TVstEvents* events)
{
    return Dispatch(effProcessEvents, 0, 0, events);
}

// By the interface this older call adds to the outputs instead of overwriting them, so the caller
// has to clear them first. The pointer overloads do not check channel counts.
void TVstPluginInstance::Process(float** inputs, float** outputs, VstInt32 frames)
{
    if (FEffect != nullptr && FEffect->Process != nullptr)
        FEffect->Process(FEffect, inputs, outputs, frames);
}

// If the plug-in lacks this function, nothing happens and the outputs keep their old contents.
void TVstPluginInstance::ProcessReplacing(float** inputs, float** outputs, VstInt32 frames)
{
    if (FEffect != nullptr && FEffect->Process32Replacing != nullptr)
        FEffect->Process32Replacing(FEffect, inputs, outputs, frames);
}

void TVstPluginInstance::ProcessDoubleReplacing(double** inputs, double** outputs, VstInt32 frames)
{
    if (FEffect != nullptr && FEffect->Process64Replacing != nullptr)
        FEffect->Process64Replacing(FEffect, inputs, outputs, frames);
}

namespace {
/** The plug-in indexes as many channel pointers as its record announces: the buffers must have them. */
template <typename Sample>
VstInt32 CheckedFrames(const TVstPluginInstance& instance, const TVstAudioBuffer<Sample>& inputs,
                       const TVstAudioBuffer<Sample>& outputs)
{
    // More channels than announced are fine; fewer would let the plug-in read past the end of the
    // pointer array.
    if (inputs.Channels() < instance.NumInputs() || outputs.Channels() < instance.NumOutputs())
        throw EVstHostError("audio buffers have fewer channels than the plug-in announces");
    // The shorter buffer sets the length: 512 input frames and 256 output frames process 256.
    return std::min(inputs.Frames(), outputs.Frames());
}
}  // namespace

void TVstPluginInstance::Process(TVstAudioBuffer<float>& inputs, TVstAudioBuffer<float>& outputs)
{
    Process(inputs.Pointers(), outputs.Pointers(), CheckedFrames(*this, inputs, outputs));
}

void TVstPluginInstance::ProcessReplacing(TVstAudioBuffer<float>& inputs, TVstAudioBuffer<float>& outputs)
{
    ProcessReplacing(inputs.Pointers(), outputs.Pointers(), CheckedFrames(*this, inputs, outputs));
}

void TVstPluginInstance::ProcessDoubleReplacing(TVstAudioBuffer<double>& inputs, TVstAudioBuffer<double>& outputs)
{
    ProcessDoubleReplacing(inputs.Pointers(), outputs.Pointers(), CheckedFrames(*this, inputs, outputs));
}

// ---------------------------------------------------------------------------------------------------------
// Interface tables

const char* const kVstPluginCanDoTexts[] = {
#define KSQ_CAN_DO_TEXT(Name, Bit, Text) Text,
    KSQ_PLUGIN_CAN_DOS(KSQ_CAN_DO_TEXT)
#undef KSQ_CAN_DO_TEXT
};
// Taken from the table, so it follows when the macro list grows.
const std::size_t kVstPluginCanDoTextCount = std::size(kVstPluginCanDoTexts);

namespace {
// The names as the interface header spells its members, made from its tables.
constexpr const char* kDispatcherOpcodeNames[] = {
#define KSQ_NAME(Name) "eff" #Name,
    KSQ_DISPATCHER_OPCODES(KSQ_NAME)
#undef KSQ_NAME
};

// Position in the table is the opcode, so the names are right only as long as the macro list has
// an entry for each number in order.
constexpr const char* kAudioMasterOpcodeNames[] = {
#define KSQ_NAME(Name) "am" #Name,
    KSQ_AUDIO_MASTER_OPCODES(KSQ_NAME)
#undef KSQ_NAME
};

constexpr const char* kEffectFlagNames[] = {
#define KSQ_NAME(Name) "effFlags" #Name,
    KSQ_EFFECT_FLAGS(KSQ_NAME)
#undef KSQ_NAME
};

constexpr const char* kPlugCategoryNames[] = {
#define KSQ_NAME(Name) "vpc" #Name,
    KSQ_PLUGIN_CATEGORIES(KSQ_NAME)
#undef KSQ_NAME
};

// Takes the table by reference, so its length N is part of the type. The index is tested for a
// negative value before the cast, which would turn -1 into a huge number.
template <std::size_t N>
const char* NameOf(const char* const (&names)[N], VstIntPtr index, const char* missing) noexcept
{
    return index >= 0 && static_cast<std::size_t>(index) < N ? names[index] : missing;
}
}  // namespace

const char* DispatcherOpcodeName(VstInt32 opcode) noexcept
{
    return NameOf(kDispatcherOpcodeNames, opcode, "?");
}

const char* AudioMasterOpcodeName(VstInt32 opcode) noexcept
{
    return NameOf(kAudioMasterOpcodeNames, opcode, "?");
}

// Returns null for a bit without a name, unlike the other lookups with their "?", so callers must
// test before printing.
const char* EffectFlagName(int bit) noexcept
{
    return NameOf(kEffectFlagNames, bit, nullptr);
}

const char* PlugCategoryName(VstIntPtr category) noexcept
{
    return NameOf(kPlugCategoryNames, category, "?");
}

// Spells the code from its highest byte down: 0x4B525043 gives "KRPC". Bytes outside printable
// ASCII become dots, so the result always has four characters.
std::string FourCharText(VstInt32 code)
{
    std::string text;
    // Unsigned, so that codes with the top bit set shift without sign extension.
    const auto bits = static_cast<std::uint32_t>(code);
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        const auto c = static_cast<unsigned char>((bits >> shift) & 0xFF);
        text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
    }
    return text;
}
