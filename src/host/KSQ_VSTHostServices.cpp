// The host services of TCustomVSTModule: the module's requests to the host through its callback (identity,
// automation and edit gestures, I/O and display changes, time, offline processing, windows). Each hands one
// request to CallAudioMaster (0 without a host) and passes the answer on, as a truth value where it returns
// bool; HostProduct and HostVendor keep the text once known, GetHostVstVersion reads no answer as 1. They
// run on the caller's thread and take no lock; SendVstEventsToHost is the one called on the audio thread.
#include "host/KSQ_VSTCustomModule.h"

#include <cstring>

// Answers from cache while it holds a known name and otherwise asks the host with opcode.
// HostProduct and HostVendor each lend their own field as the cache, so one text never stands in
// for the other.
std::string TCustomVSTModule::HostIdentity(TAudioMasterOpcode opcode, std::string& cache)
{
    // The placeholder "Unknown" does not count as known. A call made before the host can answer
    // therefore does not fix the name: the next call asks again.
    if (!cache.empty() && cache != "Unknown")
        return cache;
    char buffer[256];
    // Zeroed first, so a host that answers non-zero but writes nothing gives an empty text. That
    // is cached as empty, and the next call asks again.
    std::memset(buffer, 0, sizeof(buffer));
    // Stays in place both without a host and when the host answers 0.
    std::string text = "Unknown";
    if (CallAudioMaster(opcode, 0, 0, buffer, 0.0f) != 0)
    {
        buffer[sizeof(buffer) - 1] = '\0';  // a host that fills the whole buffer gets no over-read
        text = buffer;
    }
    // The cut comes before the text is cached: with the flag set, a 70-character name is stored
    // and returned as its first 64. Changing the flag later does not alter a name already known.
    if (FTruncateStrings && text.size() > 64)
        text.resize(64);
    // Only an empty or "Unknown" cache is ever overwritten here, so a failed request cannot
    // replace a known name.
    cache = text;
    return cache;
}

std::string TCustomVSTModule::HostProduct()
{
    return HostIdentity(amGetProductString, FHostProduct);
}

std::string TCustomVSTModule::HostVendor()
{
    return HostIdentity(amGetVendorString, FHostVendor);
}

// Asked afresh on every call, unlike the two names. The answer is narrowed to 32 bits, and 0 may
// mean no host or a host that gives no version.
VstInt32 TCustomVSTModule::HostVersion()
{
    return static_cast<VstInt32>(CallAudioMaster(amGetVendorVersion, 0, 0, nullptr, 0.0f));
}

// The value travels in the float argument and the parameter's number in index. This only tells the
// host; nothing here stores the value in the module.
bool TCustomVSTModule::HostAutomate(VstInt32 index, float normalisedValue)
{
    return CallAudioMaster(amAutomate, index, 0, nullptr, normalisedValue) != 0;
}

bool TCustomVSTModule::IOChanged()
{
    return CallAudioMaster(amIOChanged, 0, 0, nullptr, 0.0f) != 0;
}

bool TCustomVSTModule::UpdateDisplay()
{
    return CallAudioMaster(amUpdateDisplay, 0, 0, nullptr, 0.0f) != 0;
}

VstIntPtr TCustomVSTModule::WantEvents()
{
    return CallAudioMaster(amWantMidi, 0, 1, nullptr, 0.0f);
}

// The test is for exactly 1, where the other truth values here accept any non-zero answer.
// FlushOutputEvents ignores the result.
bool TCustomVSTModule::SendVstEventsToHost(TVstEvents* events)
{
    return CallAudioMaster(amProcessEvents, 0, 0, events, 0.0f) == 1;
}

VstIntPtr TCustomVSTModule::GetHostVstVersion()
{
    const VstIntPtr answer = CallAudioMaster(amVersion, 0, 0, nullptr, 0.0f);
    // Callers never see 0, so a host that answers 0 looks the same as no host. Any other answer,
    // such as 2400, passes unchanged.
    return answer == 0 ? 1 : answer;
}

VstIntPtr TCustomVSTModule::GetCurrentUniqueId()
{
    return CallAudioMaster(amCurrentId, 0, 0, nullptr, 0.0f);
}

VstIntPtr TCustomVSTModule::HostIdle()
{
    return CallAudioMaster(amIdle, 0, 0, nullptr, 0.0f);
}

// The pin's number goes in index, and value picks the side: 0 for inputs, 1 for outputs.
bool TCustomVSTModule::IsInputConnected(VstInt32 input)
{
    // The test is inverted because the host answers 0 for a connected pin. Without a host
    // CallAudioMaster also gives 0, so every pin then counts as connected.
    return CallAudioMaster(amPinConnected, input, 0, nullptr, 0.0f) == 0;
}

bool TCustomVSTModule::IsOutputConnected(VstInt32 output)
{
    return CallAudioMaster(amPinConnected, output, 1, nullptr, 0.0f) == 0;
}

// The filter goes in value, not in index. The answer is the address of the host's time record as
// an integer, so test it for 0 before casting it.
VstIntPtr TCustomVSTModule::GetTimeInfo(VstInt32 filter)
{
    return CallAudioMaster(amGetTime, 0, filter, nullptr, 0.0f);
}

VstIntPtr TCustomVSTModule::SetTimeInfo(VstInt32 filter, TVstTimeInfo* info)
{
    return CallAudioMaster(amSetTime, 0, filter, info, 0.0f);
}

VstIntPtr TCustomVSTModule::TempoAt(VstInt32 position)
{
    return CallAudioMaster(amTempoAt, 0, position, nullptr, 0.0f);
}

VstIntPtr TCustomVSTModule::GetNumAutomatableParameters()
{
    return CallAudioMaster(amGetNumAutomatableParameters, 0, 0, nullptr, 0.0f);
}

VstIntPtr TCustomVSTModule::GetParameterQuantization()
{
    return CallAudioMaster(amGetParameterQuantization, 0, 0, nullptr, 0.0f);
}

VstIntPtr TCustomVSTModule::GetInputLatency()
{
    return CallAudioMaster(amGetInputLatency, 0, 0, nullptr, 0.0f);
}

VstIntPtr TCustomVSTModule::GetOutputLatency()
{
    return CallAudioMaster(amGetOutputLatency, 0, 0, nullptr, 0.0f);
}

VstIntPtr TCustomVSTModule::GetPreviousPlug(VstInt32 pin)
{
    return CallAudioMaster(amGetPreviousPlug, 0, pin, nullptr, 0.0f);
}

VstIntPtr TCustomVSTModule::GetNextPlug(VstInt32 pin)
{
    return CallAudioMaster(amGetNextPlug, 0, pin, nullptr, 0.0f);
}

VstIntPtr TCustomVSTModule::WillReplaceOrAccumulate()
{
    return CallAudioMaster(amWillReplaceOrAccumulate, 0, 0, nullptr, 0.0f);
}

VstIntPtr TCustomVSTModule::GetCurrentProcessLevel()
{
    return CallAudioMaster(amGetCurrentProcessLevel, 0, 0, nullptr, 0.0f);
}

VstIntPtr TCustomVSTModule::GetAutomationState()
{
    return CallAudioMaster(amGetAutomationState, 0, 0, nullptr, 0.0f);
}

// The parameters come in another order than CallAudioMaster takes them: index and value go first
// there, ptr after them.
bool TCustomVSTModule::OfflineStart(void* ptr, VstIntPtr value, VstInt32 index)
{
    return CallAudioMaster(amOfflineStart, index, value, ptr, 0.0f) != 0;
}

// The flag travels in index, as 1 for true and 0 for false; OfflineWrite has no such choice and
// leaves index at 0.
bool TCustomVSTModule::OfflineRead(void* ptr, VstIntPtr value, bool readSource)
{
    return CallAudioMaster(amOfflineRead, readSource ? 1 : 0, value, ptr, 0.0f) != 0;
}

bool TCustomVSTModule::OfflineWrite(void* ptr, VstIntPtr value)
{
    return CallAudioMaster(amOfflineWrite, 0, value, ptr, 0.0f) != 0;
}

VstIntPtr TCustomVSTModule::OfflineGetCurrentPass()
{
    return CallAudioMaster(amOfflineGetCurrentPass, 0, 0, nullptr, 0.0f);
}

VstIntPtr TCustomVSTModule::OfflineGetCurrentMetaPass()
{
    return CallAudioMaster(amOfflineGetCurrentMetaPass, 0, 0, nullptr, 0.0f);
}

// The rate goes in the float argument, the only one this request fills.
VstIntPtr TCustomVSTModule::SetOutputSampleRate(float rate)
{
    return CallAudioMaster(amSetOutputSampleRate, 0, 0, nullptr, rate);
}

VstIntPtr TCustomVSTModule::GetOutputSpeakerArrangement()
{
    return CallAudioMaster(amGetOutputSpeakerArrangement, 0, 0, nullptr, 0.0f);
}

VstIntPtr TCustomVSTModule::GetInputSpeakerArrangement()
{
    return CallAudioMaster(amGetInputSpeakerArrangement, 0, 0, nullptr, 0.0f);
}

// Passes all four arguments through unchanged, so their meaning is a matter between the caller and
// the particular host.
VstIntPtr TCustomVSTModule::HostVendorSpecific(VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    return CallAudioMaster(amVendorSpecific, index, value, ptr, opt);
}

VstIntPtr TCustomVSTModule::CanHostDo(const char* text)
{
    // The cast is needed only because the request's pointer argument is not const. The text may be
    // a literal, so nothing may write through it. An answer of 0 can also mean that there is no
    // host.
    return CallAudioMaster(amCanDo, 0, 0, const_cast<char*>(text), 0.0f);
}

VstIntPtr TCustomVSTModule::GetHostLanguage()
{
    return CallAudioMaster(amGetLanguage, 0, 0, nullptr, 0.0f);
}

VstIntPtr TCustomVSTModule::OpenWindow(void* window)
{
    return CallAudioMaster(amOpenWindow, 0, 0, window, 0.0f);
}

bool TCustomVSTModule::CloseWindow(void* window)
{
    return CallAudioMaster(amCloseWindow, 0, 0, window, 0.0f) != 0;
}

VstIntPtr TCustomVSTModule::GetDirectory()
{
    return CallAudioMaster(amGetDirectory, 0, 0, nullptr, 0.0f);
}

bool TCustomVSTModule::NeedIdle()
{
    return CallAudioMaster(amNeedIdle, 0, 0, nullptr, 0.0f) != 0;
}

// Width goes in index and height in value; swapping them would still compile.
bool TCustomVSTModule::SizeWindow(VstInt32 width, VstInt32 height)
{
    return CallAudioMaster(amSizeWindow, width, height, nullptr, 0.0f) != 0;
}

// Opens an edit gesture for one parameter. Values sent with HostAutomate belong between this call
// and EndEdit with the same index.
bool TCustomVSTModule::BeginEdit(VstInt32 index)
{
    return CallAudioMaster(amBeginEdit, index, 0, nullptr, 0.0f) != 0;
}

bool TCustomVSTModule::EndEdit(VstInt32 index)
{
    return CallAudioMaster(amEndEdit, index, 0, nullptr, 0.0f) != 0;
}

bool TCustomVSTModule::OpenFileSelector(void* selector)
{
    return CallAudioMaster(amOpenFileSelector, 0, 0, selector, 0.0f) != 0;
}
