// A small VST 2 host: loads a plug-in file, calls its entry point with a host callback that records
// every request and answers like a DAW, and wraps the returned effect record in an instance object with
// typed helpers for every dispatcher request and the process entries.
//
// Used by the tests of every layer, by vsttool, by the benchmarks and by offline processing. It speaks
// the binary interface of KSQ_VSTEffect.h and nothing else of the plug-in.
//
// Typical use:
//   auto file = TVstPluginFile::Load("plugins/VeltrasonicCompressorStereo.so");
//   auto fx = file->CreateInstance();          // the entry point runs here; fx->Effect() may be null
//   fx->SetSampleRate(48000.0f); fx->SetBlockSize(512); fx->Open(); fx->Resume();
//   TVstAudioBuffer<float> in(2, 512), out(2, 512);
//   fx->ProcessReplacing(in, out);
//   fx->Close();                               // the record is gone; fx touches it no more
#pragma once

#include "host/KSQ_VSTEffect.h"
#include "vsthost/KSQ_VstHostCommon.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

/** The plug-in's entry point as the host calls it. */
using TVstPluginMainProc = TVSTEffect*(KSQ_VSTCALLBACK*)(TAudioMasterCallback audioMaster);

class TVstPluginInstance;
struct TVstHostRequest;

/** The host's answers to the plug-in's requests; fixed per instance before the entry point runs. */
struct TVstHostConfig
{
    /** Passes a null callback to the entry point (a broken host); no request can then be seen. */
    bool NullCallback = false;

    /** amVersion; 0 makes the plug-in refuse the binding. */
    VstIntPtr VersionAnswer = 2400;
    /** amGetProductString / amGetVendorString: text written into the plug-in's buffer, and the answer. */
    std::string ProductString = "KSQ Test Host";
    VstIntPtr ProductAnswer = 1;
    std::string VendorString = "KSQ";
    VstIntPtr VendorAnswer = 1;
    /** Bytes of the identity buffer the host writes: 0 writes the text and its NUL; n > 0 writes exactly
        n bytes, the text cut or padded with IdentityFillChar, and no NUL (256: a host that fills the
        plug-in's whole 256-byte buffer). */
    int ProductBufferFill = 0;
    int VendorBufferFill = 0;
    char IdentityFillChar = '#';
    /** amGetVendorVersion. */
    VstIntPtr VendorVersionAnswer = 1000;

    VstIntPtr AutomateAnswer = 1;        // amAutomate
    VstIntPtr IOChangedAnswer = 1;       // amIOChanged
    VstIntPtr UpdateDisplayAnswer = 1;   // amUpdateDisplay
    VstIntPtr SampleRateAnswer = 44100;  // amGetSampleRate (an integer rate in hertz)
    VstIntPtr BlockSizeAnswer = 1024;    // amGetBlockSize
    VstIntPtr WantMidiAnswer = 1;        // amWantMidi
    VstIntPtr ProcessEventsAnswer = 1;   // amProcessEvents
    VstIntPtr LanguageAnswer = 1;        // amGetLanguage (1: English)
    /** amCanDo: the answer per question text; any other text answers 0. */
    std::map<std::string, VstIntPtr> HostCanDos = {
        {"sendVstEvents", 1}, {"sendVstMidiEvent", 1}, {"receiveVstMidiEvent", 1}, {"sizeWindow", 1}};
    /** Answers of every other request (and overrides of the named ones above); unlisted ones answer 0. */
    std::map<VstInt32, VstIntPtr> OtherAnswers;

    /** Keep a log of the requests (TVstPluginInstance::Requests). Off for benchmarks. */
    bool RecordRequests = true;
    /** Runs after each request is answered and logged, inside the plug-in's call on its thread: a host
        that acts on what it is told (closes or reopens the editor from amAutomate, say). It may call
        into the instance; whatever it throws is dropped. */
    std::function<void(TVstPluginInstance& instance, const TVstHostRequest& request)> OnRequest;
};

/** One request the plug-in sent through the host callback. */
struct TVstHostRequest
{
    VstInt32 Opcode = 0;  // TAudioMasterOpcode, or whatever the plug-in sent
    VstInt32 Index = 0;
    VstIntPtr Value = 0;
    float Opt = 0.0f;  // for amAutomate: the parameter's normalised value 0..1
    bool PtrWasNull = true;
    const TVSTEffect* Effect = nullptr;  // the record pointer the plug-in passed
    std::string Text;                    // amCanDo: the question
    VstInt32 EventCount = -1;            // amProcessEvents: NumEvents of the list; -1 otherwise
    VstIntPtr Answer = 0;                // what the host answered
};

/** Result of a dispatcher request that writes text into a host buffer. */
struct TVstTextAnswer
{
    VstIntPtr Result = 0;
    std::string Text;              // up to the first NUL within the buffer
    bool Terminated = false;       // a NUL was found within the buffer
    std::size_t BytesWritten = 0;  // one past the last byte the plug-in changed (0: nothing changed)
};

/** Planar audio: per channel a contiguous array of frames, and the channel pointer array the process
    entries take. Sized once; never reallocates while processing. */
template <typename Sample>
class TVstAudioBuffer
{
public:
    TVstAudioBuffer() = default;
    TVstAudioBuffer(int channels, int frames, Sample value = Sample(0)) { Resize(channels, frames, value); }

    void Resize(int channels, int frames, Sample value = Sample(0))
    {
        FChannels = channels > 0 ? channels : 0;
        FFrames = frames > 0 ? frames : 0;
        FData.assign(static_cast<std::size_t>(FChannels) * static_cast<std::size_t>(FFrames), value);
        FPointers.resize(static_cast<std::size_t>(FChannels));
        for (int ch = 0; ch < FChannels; ++ch)
            FPointers[static_cast<std::size_t>(ch)] = FData.data() + static_cast<std::size_t>(ch) * FFrames;
    }
    void Fill(Sample value) { FData.assign(FData.size(), value); }

    int Channels() const noexcept { return FChannels; }
    int Frames() const noexcept { return FFrames; }
    /** The channel array handed to a process entry. */
    Sample** Pointers() noexcept { return FPointers.data(); }
    Sample* Channel(int ch) noexcept { return FPointers[static_cast<std::size_t>(ch)]; }
    const Sample* Channel(int ch) const noexcept { return FPointers[static_cast<std::size_t>(ch)]; }
    Sample& At(int ch, int frame) noexcept { return Channel(ch)[frame]; }
    Sample At(int ch, int frame) const noexcept { return Channel(ch)[frame]; }
    /** All samples, channel after channel. */
    const std::vector<Sample>& Data() const noexcept { return FData; }

private:
    int FChannels = 0;
    int FFrames = 0;
    std::vector<Sample> FData;
    std::vector<Sample*> FPointers;
};

/** A loaded plug-in file and its entry point. Unloaded when the last owner lets go; every instance
    made from it is one of the owners, so the code stays mapped while a record is alive. */
class TVstPluginFile : public std::enable_shared_from_this<TVstPluginFile>
{
public:
    /** Loads the file and finds `VSTPluginMain`, else `main`. Throws EVstHostError with the reason. */
    static std::shared_ptr<TVstPluginFile> Load(const std::string& path);
    ~TVstPluginFile();
    TVstPluginFile(const TVstPluginFile&) = delete;
    TVstPluginFile& operator=(const TVstPluginFile&) = delete;

    const std::string& Path() const noexcept { return FPath; }
    TVstPluginMainProc Entry() const noexcept { return FEntry; }
    /** "VSTPluginMain" or "main": the name the entry point was found under. */
    const std::string& EntryName() const noexcept { return FEntryName; }
    /** Looks up an exported symbol; null when the file exports no such name. */
    void* FindSymbol(const std::string& name) const noexcept;

    /** Calls the entry point once with a callback answering as config says. Always returns an instance,
        whose Effect() is null when the entry point returned null; its requests can be read either way. */
    std::unique_ptr<TVstPluginInstance> CreateInstance(const TVstHostConfig& config = {});

private:
    TVstPluginFile() = default;

    std::string FPath;
    void* FHandle = nullptr;
    TVstPluginMainProc FEntry = nullptr;
    std::string FEntryName;
};

/**
 * One plug-in instance as a DAW holds it: the effect record, the host answers and the log of requests.
 *
 * Threads: the dispatcher helpers on one control thread; the process helpers may run on another thread
 * at the same time (as in a DAW). The request log is thread-safe. After Close (or when creation failed)
 * the record is never touched again: every helper then answers 0 (or the empty text) and calls nothing.
 */
class TVstPluginInstance
{
public:
    /** Closes the record if it is still alive (effClose), as a DAW does before unloading. */
    ~TVstPluginInstance();
    TVstPluginInstance(const TVstPluginInstance&) = delete;
    TVstPluginInstance& operator=(const TVstPluginInstance&) = delete;

    // ---- state --------------------------------------------------------------------------------------
    /** The plug-in's record; null when the entry point returned null or after Close. */
    TVSTEffect* Effect() const noexcept { return FEffect; }
    bool IsCreated() const noexcept { return FEffect != nullptr; }
    bool IsOpen() const noexcept { return FEffect != nullptr && FOpen; }
    /** The record pointer the entry point returned (kept after Close for comparison only, never read). */
    const TVSTEffect* ReturnedEffect() const noexcept { return FReturnedEffect; }
    const TVstHostConfig& Config() const noexcept { return FConfig; }
    const std::shared_ptr<TVstPluginFile>& File() const noexcept { return FFile; }
    int NumInputs() const noexcept { return FEffect ? FEffect->numInputs : 0; }
    int NumOutputs() const noexcept { return FEffect ? FEffect->numOutputs : 0; }
    int NumParams() const noexcept { return FEffect ? FEffect->numParams : 0; }
    int NumPrograms() const noexcept { return FEffect ? FEffect->numPrograms : 0; }
    TEffFlags Flags() const noexcept { return TEffFlags(FEffect ? FEffect->EffectFlags : 0); }
    /** The record's UniqueID as four characters, most significant first (a 0 byte shows as '.'). */
    std::string UniqueIdText() const;

    // ---- raw dispatcher -----------------------------------------------------------------------------
    /** One dispatcher request; 0 without a record. effClose must go through Close(). */
    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f);
    /** A request that writes text: ptr is a buffer of bufferSize bytes preset with a pattern, so the
        answer tells how many bytes the plug-in wrote. bufferSize 0 passes a null ptr. */
    TVstTextAnswer DispatchText(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, float opt = 0.0f,
                                std::size_t bufferSize = 256);

    // ---- life cycle ---------------------------------------------------------------------------------
    VstIntPtr Open();
    /** effClose; afterwards the instance no longer touches the record, whatever the answer. */
    VstIntPtr Close();
    VstIntPtr SetSampleRate(float rateHz);
    VstIntPtr SetBlockSize(VstIntPtr frames);
    VstIntPtr SetBlockSizeAndSampleRate(VstIntPtr frames, float rateHz);
    /** effMainsChanged: Resume() sends 1, Suspend() sends 0. */
    VstIntPtr MainsChanged(VstIntPtr value);
    VstIntPtr Resume() { return MainsChanged(1); }
    VstIntPtr Suspend() { return MainsChanged(0); }
    VstIntPtr SetProcessPrecision(TProcessPrecision precision);
    VstIntPtr StartProcess();
    VstIntPtr StopProcess();

    // ---- parameters ---------------------------------------------------------------------------------
    /** Normalised value 0..1 through the record's getParameter entry; 0 without a record. */
    float GetParameter(VstInt32 index);
    void SetParameter(VstInt32 index, float normalisedValue);
    std::string ParameterName(VstInt32 index);
    std::string ParameterLabel(VstInt32 index);
    std::string ParameterDisplay(VstInt32 index);
    bool CanBeAutomated(VstInt32 index);
    /** effString2Parameter with the text; the dispatcher's answer (1: taken). */
    VstIntPtr StringToParameter(VstInt32 index, const std::string& text);
    /** effGetParameterProperties; the answer (1: filled). */
    VstIntPtr ParameterProperties(VstInt32 index, TVstParameterProperties& properties);

    // ---- programs -----------------------------------------------------------------------------------
    VstIntPtr SetProgram(VstInt32 program);
    VstInt32 GetProgram();
    std::string ProgramName();
    VstIntPtr SetProgramName(const std::string& name);
    /** effGetProgramNameIndexed; *answer (when given) receives the dispatcher's result. */
    std::string ProgramNameIndexed(VstInt32 program, VstIntPtr* answer = nullptr);
    /** effGetChunk: a copy of the chunk the plug-in hands out (empty when it answers 0). */
    std::vector<char> GetChunk(bool isProgram);
    VstIntPtr SetChunk(bool isProgram, std::vector<char> chunk);

    // ---- identity and capabilities ------------------------------------------------------------------
    std::string EffectName();
    std::string VendorString();
    std::string ProductString();
    VstIntPtr VendorVersion() { return Dispatch(effGetVendorVersion); }
    VstIntPtr VstVersion() { return Dispatch(effGetVstVersion); }
    VstIntPtr PlugCategory() { return Dispatch(effGetPlugCategory); }
    VstIntPtr TailSize() { return Dispatch(effGetTailSize); }
    /** effCanDo with the text (1 yes, -1 no, 0 unknown). */
    VstIntPtr CanDo(const std::string& text);
    /** effGetInputProperties / effGetOutputProperties into properties; the dispatcher's answer. */
    VstIntPtr InputProperties(VstInt32 index, TVstPinProperties& properties);
    VstIntPtr OutputProperties(VstInt32 index, TVstPinProperties& properties);

    // ---- editor -------------------------------------------------------------------------------------
    /** effEditGetRect; false when the plug-in answers 0 or hands out no rectangle. */
    bool EditorRect(ERect& rect);
    VstIntPtr EditOpen(void* parentWindow);
    VstIntPtr EditClose();
    VstIntPtr EditIdle();

    // ---- events and audio (audio thread) ------------------------------------------------------------
    VstIntPtr ProcessEvents(TVstEvents* events);
    /** The record's accumulating entry on the host's planar arrays; nothing without a record. */
    void Process(float** inputs, float** outputs, VstInt32 frames);
    void ProcessReplacing(float** inputs, float** outputs, VstInt32 frames);
    void ProcessDoubleReplacing(double** inputs, double** outputs, VstInt32 frames);
    /** The same on whole buffers: frames = the smaller of the two buffers' frame counts. */
    void Process(TVstAudioBuffer<float>& inputs, TVstAudioBuffer<float>& outputs);
    void ProcessReplacing(TVstAudioBuffer<float>& inputs, TVstAudioBuffer<float>& outputs);
    void ProcessDoubleReplacing(TVstAudioBuffer<double>& inputs, TVstAudioBuffer<double>& outputs);

    // ---- requests seen by the host (any thread) -----------------------------------------------------
    std::vector<TVstHostRequest> Requests() const;
    /** The requests with this opcode, in order. */
    std::vector<TVstHostRequest> RequestsOf(VstInt32 opcode) const;
    std::size_t CountRequests(VstInt32 opcode) const;
    std::size_t RequestCount() const;
    void ClearRequests();

    /** Requests that reached the callback with a record pointer no live instance owns (a plug-in calling
        after its close, or from a thread other than the creating one before its record was returned).
        Process-wide; they are answered with the default configuration. */
    static std::size_t OrphanRequestCount() noexcept;

private:
    friend class TVstPluginFile;
    friend struct TVstHostCallbackAccess;
    TVstPluginInstance(std::shared_ptr<TVstPluginFile> file, const TVstHostConfig& config);

    /** The answer to one request (callback thread); records it. Never throws. */
    VstIntPtr Answer(TVSTEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                     float opt) noexcept;
    void Forget() noexcept;

    std::shared_ptr<TVstPluginFile> FFile;
    TVstHostConfig FConfig;
    TVSTEffect* FEffect = nullptr;
    const TVSTEffect* FReturnedEffect = nullptr;
    bool FOpen = false;

    mutable std::mutex FLogLock;  // guards FLog; taken by the callback on any thread
    std::vector<TVstHostRequest> FLog;
};

// ---------------------------------------------------------------------------------------------------------
// Interface tables shared by the tools and the tests

/** The capability texts a host asks with effCanDo, in the order plug-ins compare them. */
extern const char* const kVstPluginCanDoTexts[];
extern const std::size_t kVstPluginCanDoTextCount;

/** Name of a dispatcher or host request code ("effOpen", "amVersion"); "?" when out of range. */
const char* DispatcherOpcodeName(VstInt32 opcode) noexcept;
const char* AudioMasterOpcodeName(VstInt32 opcode) noexcept;
/** Name of an effect flag bit ("effFlagsHasEditor"); null for an unnamed bit. */
const char* EffectFlagName(int bit) noexcept;
/** Name of a plug-in category ("vpcEffect"); "?" when out of range. */
const char* PlugCategoryName(VstIntPtr category) noexcept;
/** A four-character code as text, most significant byte first; non-printable bytes show as '.'. */
std::string FourCharText(VstInt32 code);
