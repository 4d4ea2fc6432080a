/*
 * Turns the host's requests into changes of the effect record and of the module's own settings,
 * and into calls of the author's handlers. Requests enter at HostCallDispatch, which separates
 * effClose and the editor's requests and sends the rest through the inherited dispatcher to the
 * HostCall handlers, then to OnDispatcher. The audio set-up setters store a value that differs and
 * then run a virtual hook, which raises the author's event or tells the host. Process calls bypass
 * the dispatcher and go straight to the stored processing handlers. A replacing handler can also
 * serve the accumulating entry, through a scratch buffer that effOpen has to allocate first.
 */
#include "host/KSQ_VSTCustomModule.h"

#include "platform/KSQ_DenormalGuard.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {
// Pairs a text the host may ask about with the member of FCanDos that decides the answer;
// HostCallCanDo searches the table made of these.
struct TCanDoKeyword
{
    const char* Text;
    TVstCanDo Member;
};

// Compared in this order; the first equal keyword decides.
constexpr TCanDoKeyword kCanDoKeywords[] = {
#define KSQ_CAN_DO_KEYWORD(Name, Bit, Text) {Text, vcd##Name},
    KSQ_PLUGIN_CAN_DOS(KSQ_CAN_DO_KEYWORD)
#undef KSQ_CAN_DO_KEYWORD
};

// Cuts by bytes, and only on request: with length 32, a name of 40 bytes keeps its first 32. The
// setters call it when a name is stored, so a later SetTruncateStrings leaves names already stored
// as they are.
std::string Cut(const std::string& s, bool truncate, std::size_t length)
{
    return truncate && s.size() > length ? s.substr(0, length) : s;
}
}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Construction

TCustomVSTModule::TCustomVSTModule()
{
    // Brings the record in line with the default numbers 1, 0, 0, which give 1000; without it the
    // record would hold no version until a setter changed one.
    UpdateVersion();
    std::srand(static_cast<unsigned>(std::time(nullptr)));
}

// The last place an editor can go. CreateModule deletes a module whose AfterConstruction threw
// without calling BeforeDestruction, so this path cannot rely on the earlier teardown.
TCustomVSTModule::~TCustomVSTModule()
{
    DestroyEditor();
}

void TCustomVSTModule::SetAudioMaster(TAudioMasterCallback callback)
{
    // Must come first: it raises EVstError when the binding fails, and the identity request below
    // needs a bound callback.
    TBasicVSTModule::SetAudioMaster(callback);
    HostProduct();  // fills the identity cache once
    // A shell category set before binding is turned into unknown here; one set afterwards stays,
    // and HostCallGetPlugCategory reports it.
    if (FPlugCategory == vpcShell)
        FPlugCategory = vpcUnknown;
}

// ---------------------------------------------------------------------------------------------------------
// Audio set-up

void TCustomVSTModule::SetSampleRate(float value)
{
    // NaN, infinities, 0, negative and tiny rates would reach the DSP objects and leave them unstable
    // for good; such a request keeps the previous rate.
    if (!std::isfinite(value) || !(value > kMinSampleRateHz))
        return;
    if (value != FSampleRate)
    {
        // Stored before the hook runs, so that a handler calling SampleRate() already reads the
        // new rate. A host repeating the same rate raises nothing.
        FSampleRate = value;
        SampleRateChanged();
    }
}

void TCustomVSTModule::SetBlockSize(VstInt32 value)
{
    if (value < 1)
        return;
    if (value != FBlockSize)
    {
        FBlockSize = value;
        BlockSizeChanged();
    }
}

void TCustomVSTModule::SetNumInputs(VstInt32 value)
{
    if (value != FEffect.numInputs)
    {
        FEffect.numInputs = value;
        NumInputsChanged();
    }
}

void TCustomVSTModule::SetNumOutputs(VstInt32 value)
{
    if (value != FEffect.numOutputs)
    {
        FEffect.numOutputs = value;
        NumOutputsChanged();
    }
}

// Compares with FInitialDelay, while InitialDelay() reads the record. The record gets the value in
// InitialDelayChanged, so an override of that hook has to call the inherited one.
void TCustomVSTModule::SetInitialDelay(VstInt32 value)
{
    if (value != FInitialDelay)
    {
        FInitialDelay = value;
        InitialDelayChanged();
    }
}

double TCustomVSTModule::UpdateSampleRate()
{
    const VstIntPtr answer = CallAudioMaster(amGetSampleRate, 0, 0, nullptr, 0.0f);
    if (answer > 0)
        SetSampleRate(static_cast<float>(answer));
    // The host's raw answer, even when it was not taken: an answer of 8 passes the test above, is
    // refused by SetSampleRate, and is still returned while SampleRate() keeps the old rate.
    return static_cast<double>(answer);
}

VstInt32 TCustomVSTModule::UpdateBlockSize()
{
    const VstIntPtr answer = CallAudioMaster(amGetBlockSize, 0, 0, nullptr, 0.0f);
    // The range is tested before narrowing; a 64-bit answer above INT32_MAX would otherwise lose
    // its upper half and could pass for a plausible size.
    if (answer > 0 && answer <= INT32_MAX)
        SetBlockSize(static_cast<VstInt32>(answer));
    return static_cast<VstInt32>(answer);
}

void TCustomVSTModule::SampleRateChanged()
{
    if (OnSampleRateChange)
        OnSampleRateChange(this, FSampleRate);
}

void TCustomVSTModule::BlockSizeChanged()
{
    if (OnBlockSizeChange)
        OnBlockSizeChange(this, FBlockSize);
}

void TCustomVSTModule::NumInputsChanged()
{
    IOChanged();
}

void TCustomVSTModule::NumOutputsChanged()
{
    IOChanged();
    // Once open, the scratch has to follow the channel count: AccumulateThroughScratch adds
    // nothing when it finds fewer scratch channels than outputs. Before that, HostCallOpen makes
    // the allocation.
    if (FOpened)
        AllocateScratch();
}

void TCustomVSTModule::InitialDelayChanged()
{
    FEffect.InitialDelay = FInitialDelay;
    if (HostProduct() != "energyXT")  // that host reloads the plug-in on every I/O change
        IOChanged();
}

// ---------------------------------------------------------------------------------------------------------
// Identity

void TCustomVSTModule::SetFlags(TEffFlags value)
{
    if (value.Bits != FEffect.EffectFlags)
    {
        // The record keeps the low 16 bits; higher ones are dropped.
        FEffect.EffectFlags = value.Bits & 0xFFFF;
        FlagsChanged();
    }
}

std::string TCustomVSTModule::UniqueID() const
{
    std::string id;
    // Unsigned, so that the shifts bring in zeros when the top bit of the ID is set. The result
    // has four characters in every case, NULs included.
    const auto v = static_cast<std::uint32_t>(FEffect.UniqueID);
    for (int shift = 24; shift >= 0; shift -= 8)
        id += static_cast<char>((v >> shift) & 0xFF);
    return id;
}

void TCustomVSTModule::SetUniqueID(const std::string& value)
{
    // Shorter texts are filled with zero bytes and characters after the fourth are ignored: "AB"
    // gives 0x41420000. The cast to unsigned char keeps characters above 127 from spreading their
    // sign over the bytes before them.
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v = (v << 8) | (i < value.size() ? static_cast<unsigned char>(value[i]) : 0u);
    FEffect.UniqueID = static_cast<VstInt32>(v);
}

void TCustomVSTModule::SetVersionMajor(VstInt32 value)
{
    SetVersionPart(FVersionMajor, value);
}

void TCustomVSTModule::SetVersionMinor(VstInt32 value)
{
    SetVersionPart(FVersionMinor, value);
}

void TCustomVSTModule::SetVersionRelease(VstInt32 value)
{
    SetVersionPart(FVersionRelease, value);
}

// part is a reference to one of the three version fields, so the new number is in place when
// UpdateVersion combines them.
void TCustomVSTModule::SetVersionPart(VstInt32& part, VstInt32 value)
{
    if (value == part)
        return;
    part = value;
    UpdateVersion();
}

void TCustomVSTModule::UpdateVersion()
{
    // Two encodings, chosen by the release number. 1.2.3 becomes 3 + 1000 + 200 = 1203; 1.2.100 no
    // longer fits the decimal form and becomes 100 + 65536 + 512 = 66148.
    if (FVersionRelease < 100)
        FEffect.Version = FVersionRelease + FVersionMajor * 1000 + FVersionMinor * 100;
    else
        FEffect.Version = FVersionRelease + FVersionMajor * 65536 + FVersionMinor * 256;
}

void TCustomVSTModule::SetEffectName(const std::string& value)
{
    FEffectName = Cut(value, FTruncateStrings, 32);
}

void TCustomVSTModule::SetVendorName(const std::string& value)
{
    FVendorName = Cut(value, FTruncateStrings, 64);
}

void TCustomVSTModule::SetProductName(const std::string& value)
{
    FProductName = Cut(value, FTruncateStrings, 64);
}

void TCustomVSTModule::SetKeysRequired(bool value)
{
    FKeysRequired = value;
    UpdateDisplay();
}

// ---------------------------------------------------------------------------------------------------------
// Processing handlers

void TCustomVSTModule::SetOnProcess(TProcessAudioEvent value)
{
    // The handler is replaced without a lock, so the audio thread must not be processing
    // meanwhile. The hook runs when StoreIfOtherCode returns true.
    if (StoreIfOtherCode(FOnProcessEx, value))
        OnProcessChanged();
}

void TCustomVSTModule::SetOnProcessReplacing(TProcessAudioEvent value)
{
    if (StoreIfOtherCode(FOnProcess32ReplacingEx, value))
        OnProcessReplacingChanged();
}

void TCustomVSTModule::SetOnProcessDoubleReplacing(TProcessDoubleEvent value)
{
    if (StoreIfOtherCode(FOnProcess64ReplacingEx, value))
        OnProcessDoubleReplacingChanged();
}

void TCustomVSTModule::AllocateScratch()
{
    // A negative count becomes 0, because converting it to size_t would ask for an enormous
    // buffer.
    const VstInt32 channels = numOutputs() > 0 ? numOutputs() : 0;
    // One block holds all channels one after another: two channels take 2 * 1024 * 4 = 8192 bytes,
    // and channel 1 starts at sample 1024. The pointers below must be rebuilt each time, since the
    // old ones refer to the replaced buffer.
    FScratch = TPageBuffer(sizeof(float) * static_cast<std::size_t>(channels) * kScratchFrames);
    FScratchPtrs.resize(static_cast<std::size_t>(channels));
    float* const samples = static_cast<float*>(FScratch.Data());
    for (VstInt32 ch = 0; ch < channels; ++ch)
        FScratchPtrs[static_cast<std::size_t>(ch)] = samples + static_cast<std::size_t>(ch) * kScratchFrames;
}

void TCustomVSTModule::AccumulateThroughScratch(const TProcessAudioEvent& handler, float** inputs, float** outputs,
                                                VstInt32 sampleFrames)
{
    const std::size_t channels = FScratchPtrs.size();
    if (channels == 0 || channels < static_cast<std::size_t>(numOutputs()))
        return;  // no scratch: the module was never opened
    // Per-chunk views of the host's inputs; as many as the record announces.
    float* chunkInputs[64];
    const VstInt32 inputCount = numInputs() < 64 ? (numInputs() > 0 ? numInputs() : 0) : 64;
    for (VstInt32 done = 0; done < sampleFrames;)
    {
        // A block longer than the scratch is split: 2500 frames run as 1024, 1024 and 452, so the
        // handler may be called several times for one host call.
        const VstInt32 n = sampleFrames - done < kScratchFrames ? sampleFrames - done : kScratchFrames;
        for (VstInt32 ch = 0; ch < inputCount; ++ch)
            chunkInputs[ch] = inputs[ch] + done;
        // A handler may leave a channel unwritten; without clearing, the samples of the previous
        // chunk would be added to the output again.
        for (std::size_t ch = 0; ch < channels; ++ch)
            std::memset(FScratchPtrs[ch], 0, sizeof(float) * static_cast<std::size_t>(n));
        handler(chunkInputs, FScratchPtrs.data(), n);
        for (VstInt32 ch = 0; ch < numOutputs(); ++ch)
        {
            float* out = outputs[ch] + done;
            const float* scratch = FScratchPtrs[static_cast<std::size_t>(ch)];
            // Adds instead of assigning, because the accumulating entry has to preserve what the
            // host's buffer already holds.
            for (VstInt32 i = 0; i < n; ++i)
                out[i] += scratch[i];
        }
        done += n;
    }
}

void TCustomVSTModule::HostCallProcess(float** inputs, float** outputs, VstInt32 sampleFrames)
{
    // Declared first so that it lives until the handler has returned.
    TDenormalGuard denormals;
    // The accumulating handler is preferred. A replacing one is the fallback and takes the detour
    // through the scratch, since called directly it would overwrite the host's mix.
    if (FOnProcessEx)
        FOnProcessEx(inputs, outputs, sampleFrames);
    else if (FOnProcess32ReplacingEx)
        AccumulateThroughScratch(FOnProcess32ReplacingEx, inputs, outputs, sampleFrames);
}

void TCustomVSTModule::HostCallProcess32Replacing(float** inputs, float** outputs, VstInt32 sampleFrames)
{
    TDenormalGuard denormals;
    if (FOnProcess32ReplacingEx)
        FOnProcess32ReplacingEx(inputs, outputs, sampleFrames);
}

void TCustomVSTModule::HostCallProcess64Replacing(double** inputs, double** outputs, VstInt32 sampleFrames)
{
    TDenormalGuard denormals;
    if (FOnProcess64ReplacingEx)
        FOnProcess64ReplacingEx(inputs, outputs, sampleFrames);
}

// ---------------------------------------------------------------------------------------------------------
// Dispatcher handlers

VstIntPtr TCustomVSTModule::HostCallDispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    if (opcode == effClose)
        return TBasicVSTModule::HostCallDispatch(opcode, index, value, ptr, opt);  // the module ends with it
    // The editor's requests go by way of the editor lock; the others are dispatched without it.
    if (IsEditorRequest(opcode))
        return DispatchEditorRequest(opcode, index, value, ptr, opt);
    return DispatchAndNotify(opcode, index, value, ptr, opt);
}

VstIntPtr TCustomVSTModule::DispatchAndNotify(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    const VstIntPtr result = TBasicVSTModule::HostCallDispatch(opcode, index, value, ptr, opt);
    // The handler has run by now, so OnDispatcher sees its effects. The range test keeps numbers
    // that are no opcode from being cast to the enumeration.
    if (OnDispatcher && opcode >= 0 && opcode < kDispatcherOpcodeCount)
        OnDispatcher(this, static_cast<TDispatcherOpcode>(opcode));
    return result;
}

VstIntPtr TCustomVSTModule::HostCallOpen(VstInt32 Index, VstIntPtr Value, void* ptr, float opt)
{
    // Has to precede the inherited handler, which installs the open process entries: from then on
    // the host can reach the accumulating path.
    AllocateScratch();
    // Set before OnOpen, so that a handler changing the number of outputs gets a new scratch
    // through NumOutputsChanged.
    FOpened = true;
    const VstIntPtr result = TBasicVSTModule::HostCallOpen(Index, Value, ptr, opt);
    if (OnOpen)
        OnOpen(this);
    return result;
}

VstIntPtr TCustomVSTModule::HostCallClose(VstInt32 Index, VstIntPtr Value, void* ptr, float opt)
{
    // The editor reads the objects the close handler frees: it goes first, its timer stopped.
    DestroyEditorForModuleEnd();
    // The author's handler still finds a complete module; the inherited handler then installs the
    // inert entries and asks for the module's end, which follows after dispatch.
    if (OnClose)
        OnClose(this);
    return TBasicVSTModule::HostCallClose(Index, Value, ptr, opt);
}

void TCustomVSTModule::BeforeDestruction() noexcept
{
    // After effClose this repeats the teardown of HostCallClose; after a failed binding it is the
    // first one.
    DestroyEditorForModuleEnd();
    TBasicVSTModule::BeforeDestruction();
}

VstIntPtr TCustomVSTModule::HostCallMainsChanged(VstInt32, VstIntPtr Value, void*, float)
{
    if (Value == 0)
    {
        if (OnSuspend)
            OnSuspend(this);
    }
    else
    {
        if (OnResume)
            OnResume(this);
        // Sent on every resume, after OnResume and whether or not that is assigned.
        WantEvents();
    }
    return 0;
}

VstIntPtr TCustomVSTModule::HostCallSetSampleRate(VstInt32, VstIntPtr, void*, float opt)
{
    // The rate arrives in opt. The answer is 1 even when SetSampleRate refuses the value.
    SetSampleRate(opt);
    return 1;
}

VstIntPtr TCustomVSTModule::HostCallSetBlockSize(VstInt32, VstIntPtr Value, void*, float)
{
    // Value is pointer-sized; tested before narrowing, since on 64-bit systems 4294967808 would
    // turn into 512.
    if (Value >= 1 && Value <= INT32_MAX)
        SetBlockSize(static_cast<VstInt32>(Value));
    return 0;
}

VstIntPtr TCustomVSTModule::HostCallSetBlockSizeAndSampleRate(VstInt32, VstIntPtr Value, void*, float opt)
{
    // The two values are taken independently, the rate first: OnSampleRateChange runs while
    // BlockSize() still gives the previous size.
    SetSampleRate(opt);
    if (Value >= 1 && Value <= INT32_MAX)
        SetBlockSize(static_cast<VstInt32>(Value));
    return 1;
}

VstIntPtr TCustomVSTModule::HostCallStartProcess(VstInt32, VstIntPtr, void*, float)
{
    return RaiseForHost(OnStartProcess, this);
}

VstIntPtr TCustomVSTModule::HostCallStopProcess(VstInt32, VstIntPtr, void*, float)
{
    return RaiseForHost(OnStopProcess, this);
}

VstIntPtr TCustomVSTModule::HostCallSetProcessPrecision(VstInt32, VstIntPtr, void*, float)
{
    // Reports the stored precision; the one the host names in Value is not looked at.
    return FProcessPrecisition;
}

VstIntPtr TCustomVSTModule::HostCallSetTotalSampleToProcess(VstInt32, VstIntPtr Value, void*, float)
{
    return Value;
}

VstIntPtr TCustomVSTModule::HostCallSetBypass(VstInt32, VstIntPtr Value, void*, float)
{
    return RaiseForHost(OnSoftBypass, this, Value != 0);
}

VstIntPtr TCustomVSTModule::HostCallSetPanLaw(VstInt32, VstIntPtr Value, void*, float opt)
{
    return RaiseForHost(OnSetPanLaw, this, static_cast<TVstPanLawType>(Value), opt);
}

VstIntPtr TCustomVSTModule::HostCallProcessEvents(VstInt32, VstIntPtr, void*, float)
{
    return 1;
}

VstIntPtr TCustomVSTModule::HostCallGetEffectName(VstInt32, VstIntPtr, void* ptr, float)
{
    return CopyHostText(ptr, FEffectName, kVstMaxEffectNameLen) ? 1 : 0;
}

VstIntPtr TCustomVSTModule::HostCallGetVendorString(VstInt32, VstIntPtr, void* ptr, float)
{
    return CopyHostText(ptr, FVendorName, kVstMaxVendorStrLen) ? 1 : 0;
}

VstIntPtr TCustomVSTModule::HostCallGetProductString(VstInt32, VstIntPtr, void* ptr, float)
{
    // Without a product name the effect name stands in for it.
    return CopyHostText(ptr, FProductName.empty() ? FEffectName : FProductName, kVstMaxProductStrLen) ? 1 : 0;
}

VstIntPtr TCustomVSTModule::HostCallGetVendorVersion(VstInt32, VstIntPtr, void*, float)
{
    return FEffect.Version;
}

VstIntPtr TCustomVSTModule::HostCallGetPlugCategory(VstInt32, VstIntPtr, void*, float)
{
    return FPlugCategory;
}

VstIntPtr TCustomVSTModule::HostCallGetTailSize(VstInt32, VstIntPtr, void*, float)
{
    return FTailSize;
}

VstIntPtr TCustomVSTModule::HostCallKeysRequired(VstInt32, VstIntPtr, void*, float)
{
    // The answer is inverted: 1 means that keys are not required, which is what the default gives.
    return FKeysRequired ? 0 : 1;
}

VstIntPtr TCustomVSTModule::HostCallCanDo(VstInt32, VstIntPtr, void* ptr, float)
{
    if (ptr == nullptr)
        return 0;
    const char* text = static_cast<const char*>(ptr);
    // Three answers are possible: 1 for a member of FCanDos, such as vcd2in2out by default, -1 for
    // a known keyword outside the set, and 0 for a text not in the table.
    VstIntPtr result = 0;  // a question that is no keyword
    for (const TCanDoKeyword& k : kCanDoKeywords)
    {
        if (std::strcmp(text, k.Text) == 0)
        {
            // The extension's question has its own yes and answers 0, not -1, for no.
            if (k.Member == vcdCockosExtension)
                result = FCanDos.Contains(k.Member) ? kCockosCanDoAnswer : 0;
            else
                result = FCanDos.Contains(k.Member) ? 1 : -1;
            break;
        }
    }
    // Told of every question, unknown ones included, once the answer is settled; what the handler
    // returns does not change it.
    if (OnCanDo)
        OnCanDo(this, text);
    return result;
}

VstIntPtr TCustomVSTModule::HostCallGetVu(VstInt32, VstIntPtr, void*, float)
{
    if (!OnGetVU)
        return 0;
    float vu = 0.0f;
    OnGetVU(vu);
    const double scaled = static_cast<double>(vu) * 32767.0;
    // NaN, infinities and values beyond 32 bits answer 0, because converting them to an integer
    // could be undefined. In range, a level of 1.0 gives 32767 and 0.5 gives 16383.5, rounded to
    // 16384.
    if (!std::isfinite(scaled) || std::fabs(scaled) > 2147483647.0)
        return 0;
    return static_cast<VstIntPtr>(std::nearbyint(scaled));  // ties to even in the default rounding mode
}

VstIntPtr TCustomVSTModule::HostCallVendorSpecific(VstInt32 Index, VstIntPtr Value, void* ptr, float opt)
{
    return OnVendorSpecific ? OnVendorSpecific(this, Index, Value, ptr, opt) : 0;
}

VstIntPtr TCustomVSTModule::HostCallConnectInput(VstInt32 Index, VstIntPtr Value, void*, float)
{
    if (OnInConnected)
        OnInConnected(this, Index, Value != 0);
    return 1;
}

VstIntPtr TCustomVSTModule::HostCallConnectOutput(VstInt32 Index, VstIntPtr Value, void*, float)
{
    if (OnOutConnected)
        OnOutConnected(this, Index, Value != 0);
    return 1;
}

VstIntPtr TCustomVSTModule::AnswerPinProperties(bool isInput, VstInt32 index, void* ptr)
{
    const VstInt32 channels = isInput ? numInputs() : numOutputs();
    if (index < 0 || index >= channels || ptr == nullptr)
        return 0;
    auto& pin = *static_cast<TVstPinProperties*>(ptr);
    // The host counts pins from 0, the captions from 1: input 0 is labelled "Input #1" and "In1".
    const std::string number = std::to_string(static_cast<long long>(index) + 1);
    CopyHostText(pin.Caption, (isInput ? "Input #" : "Output #") + number, sizeof(pin.Caption));
    CopyHostText(pin.ShortLabel, (isInput ? "In" : "Out") + number, sizeof(pin.ShortLabel));
    // For other channel counts ArrangementType keeps what the host's record contained.
    if (channels == 1)
        pin.ArrangementType = satMono;
    else if (channels == 2)
        pin.ArrangementType = satStereo;
    else if (channels == 4)
        pin.ArrangementType = satMusic40;
    pin.Flags = vppIsActive | (channels == 2 ? vppIsStereo : 0);
    // The handler receives the record already filled and may change it. When it returns false the
    // answer is 0, though the defaults have been written.
    const TPinPropertiesEvent& handler = isInput ? OnInputProperties : OnOutputProperties;
    if (handler)
        return handler(this, index, pin) ? 1 : 0;
    return 1;
}

VstIntPtr TCustomVSTModule::HostCallGetInputProperties(VstInt32 Index, VstIntPtr, void* ptr, float)
{
    return AnswerPinProperties(true, Index, ptr);
}

VstIntPtr TCustomVSTModule::HostCallGetOutputProperties(VstInt32 Index, VstIntPtr, void* ptr, float)
{
    return AnswerPinProperties(false, Index, ptr);
}

VstIntPtr TCustomVSTModule::HostCallSetSpeakerArrangement(VstInt32, VstIntPtr Value, void* ptr, float)
{
    // Value carries the address of the input arrangement and ptr that of the output arrangement;
    // both are needed before the handler is called.
    if (Value == 0 || ptr == nullptr)
        return 0;
    if (OnSpeakerArrangementChanged)
        OnSpeakerArrangementChanged(this, reinterpret_cast<TVstSpeakerArrangement*>(Value),
                                    static_cast<TVstSpeakerArrangement*>(ptr));
    return 1;
}

VstIntPtr TCustomVSTModule::HostCallProcessVarIo(VstInt32, VstIntPtr, void* ptr, float)
{
    // ptr is passed on as it came, so the handler may receive null.
    return RaiseForHost(OnProcessVarIO, this, static_cast<TVstVariableIo*>(ptr));
}

VstIntPtr TCustomVSTModule::HostCallGetCurrentMidiProgram(VstInt32, VstIntPtr, void*, float)
{
    // A negative number, because 0 would be a valid program index.
    return -1;
}
