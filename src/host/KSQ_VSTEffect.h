// The VST 2.4 binary interface as this plug-in speaks it: the effect record, the dispatcher and host
// request codes, the flags and the records that pass between host and plug-in.
//
// Written from the published behaviour of the interface. Every integer that the 64-bit interface widens
// to pointer size (dispatcher and callback value and result, the two host-reserved fields, window handles)
// is a `VstIntPtr`, so the i686 build has exactly the 32-bit layout and the x86-64 build the 64-bit one;
// the offsets are asserted at the end of this file for both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#if defined(_WIN32) && !defined(_WIN64)
#define KSQ_VSTCALLBACK __cdecl
#else
#define KSQ_VSTCALLBACK
#endif

using VstInt16 = std::int16_t;
using VstInt32 = std::int32_t;
using VstIntPtr = std::intptr_t;

/** Four-byte code that the host reads as one 32-bit integer, first character most significant. */
constexpr VstInt32 FourCharCode(char a, char b, char c, char d) noexcept
{
    return static_cast<VstInt32>((static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
                                 (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
                                 (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) |
                                 static_cast<std::uint32_t>(static_cast<unsigned char>(d)));
}

constexpr VstInt32 kEffectMagic = FourCharCode('V', 's', 't', 'P');
constexpr VstInt32 kEffectIdentify = FourCharCode('N', 'v', 'E', 'f');
constexpr VstInt32 kEffectUnknownId = FourCharCode('N', 'o', 'E', 'f');
constexpr VstInt32 kVstVersion = 2400;

// Interface text lengths, terminating NUL included.
constexpr int kVstMaxProgNameLen = 24;
constexpr int kVstMaxParamStrLen = 8;
constexpr int kVstMaxVendorStrLen = 64;
constexpr int kVstMaxProductStrLen = 64;
constexpr int kVstMaxEffectNameLen = 32;
constexpr int kVstMaxLabelLen = 64;
constexpr int kVstMaxShortLabelLen = 8;
constexpr int kVstMaxCategLabelLen = 24;

struct TVSTEffect;

using TAudioMasterCallback = VstIntPtr(KSQ_VSTCALLBACK*)(TVSTEffect* effect, VstInt32 opcode, VstInt32 index,
                                                         VstIntPtr value, void* ptr, float opt);
using TDispatcherProc = VstIntPtr(KSQ_VSTCALLBACK*)(TVSTEffect* effect, VstInt32 opcode, VstInt32 index,
                                                    VstIntPtr value, void* ptr, float opt);
using TProcessProc = void(KSQ_VSTCALLBACK*)(TVSTEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames);
using TProcessDoubleProc = void(KSQ_VSTCALLBACK*)(TVSTEffect* effect, double** inputs, double** outputs,
                                                  VstInt32 sampleFrames);
using TSetParameterProc = void(KSQ_VSTCALLBACK*)(TVSTEffect* effect, VstInt32 index, float parameter);
using TGetParameterProc = float(KSQ_VSTCALLBACK*)(TVSTEffect* effect, VstInt32 index);

/** The effect record handed to the host; embedded in the module, so it lives exactly as long as the module. */
struct TVSTEffect
{
    VstInt32 Magic;                  // kEffectMagic
    TDispatcherProc Dispatcher;      // host requests
    TProcessProc Process;            // accumulating 32-bit processing
    TSetParameterProc SetParameter;  // normalised value 0..1
    TGetParameterProc GetParameter;  // normalised value 0..1
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 numInputs;
    VstInt32 numOutputs;
    VstInt32 EffectFlags;       // TEffFlags in the low 16 bits
    VstIntPtr ReservedForHost;  // belongs to the host
    VstIntPtr Resvd2;           // belongs to the host
    VstInt32 InitialDelay;      // latency in samples
    VstInt32 RealQualities;
    VstInt32 OffQualities;
    float IORatio;
    void* AudioEffectPtr;  // the module, for hosts bound through this field
    void* User;            // the module, for every other host
    VstInt32 UniqueID;     // four-character code
    VstInt32 Version;
    TProcessProc Process32Replacing;        // replacing 32-bit processing
    TProcessDoubleProc Process64Replacing;  // replacing 64-bit processing
    char Future[56];
};

// The interface's enumerations, each written once as a table from which the enumeration, the plug-in's
// handlers and answers and the host library's name tables are made. A row names a member without its
// prefix: X(Open) is effOpen, whose handler is HostCallOpen and whose printed name is "effOpen".

/** Dispatcher request codes 0..79, in interface order. */
// The table keeps its rows as written (the layout tool would run them together).
// clang-format off
#define KSQ_DISPATCHER_OPCODES(X)                                                                              \
    X(Open) X(Close) X(SetProgram) X(GetProgram) X(SetProgramName) X(GetProgramName) X(GetParamLabel)           \
    X(GetParamDisplay) X(GetParamName) X(GetVu) X(SetSampleRate) X(SetBlockSize) X(MainsChanged)                \
    X(EditGetRect) X(EditOpen) X(EditClose) X(EditDraw) X(EditMouse) X(EditKey) X(EditIdle) X(EditTop)          \
    X(EditSleep) X(Identify) X(GetChunk) X(SetChunk) X(ProcessEvents) X(CanBeAutomated) X(String2Parameter)     \
    X(GetNumProgramCategories) X(GetProgramNameIndexed) X(CopyProgram) X(ConnectInput) X(ConnectOutput)         \
    X(GetInputProperties) X(GetOutputProperties) X(GetPlugCategory) X(GetCurrentPosition)                      \
    X(GetDestinationBuffer) X(OfflineNotify) X(OfflinePrepare) X(OfflineRun) X(ProcessVarIo)                   \
    X(SetSpeakerArrangement) X(SetBlockSizeAndSampleRate) X(SetBypass) X(GetEffectName) X(GetErrorText)         \
    X(GetVendorString) X(GetProductString) X(GetVendorVersion) X(VendorSpecific) X(CanDo) X(GetTailSize)        \
    X(Idle) X(GetIcon) X(SetViewPosition) X(GetParameterProperties) X(KeysRequired) X(GetVstVersion)            \
    X(EditKeyDown) X(EditKeyUp) X(SetEditKnobMode) X(GetMidiProgramName) X(GetCurrentMidiProgram)              \
    X(GetMidiProgramCategory) X(HasMidiProgramsChanged) X(GetMidiKeyName) X(BeginSetProgram)                   \
    X(EndSetProgram) X(GetSpeakerArrangement) X(ShellGetNextPlugin) X(StartProcess) X(StopProcess)              \
    X(SetTotalSampleToProcess) X(SetPanLaw) X(BeginLoadBank) X(BeginLoadProgram) X(SetProcessPrecision)         \
    X(GetNumMidiInputChannels) X(GetNumMidiOutputChannels)
// clang-format on

/** Host request codes 0..49, in interface order (amAutomate ...). */
// The table keeps its rows as written (the layout tool would run them together).
// clang-format off
#define KSQ_AUDIO_MASTER_OPCODES(X)                                                                            \
    X(Automate) X(Version) X(CurrentId) X(Idle) X(PinConnected) X(Unused) X(WantMidi) X(GetTime)                \
    X(ProcessEvents) X(SetTime) X(TempoAt) X(GetNumAutomatableParameters) X(GetParameterQuantization)          \
    X(IOChanged) X(NeedIdle) X(SizeWindow) X(GetSampleRate) X(GetBlockSize) X(GetInputLatency)                  \
    X(GetOutputLatency) X(GetPreviousPlug) X(GetNextPlug) X(WillReplaceOrAccumulate) X(GetCurrentProcessLevel)  \
    X(GetAutomationState) X(OfflineStart) X(OfflineRead) X(OfflineWrite) X(OfflineGetCurrentPass)              \
    X(OfflineGetCurrentMetaPass) X(SetOutputSampleRate) X(GetOutputSpeakerArrangement) X(GetVendorString)       \
    X(GetProductString) X(GetVendorVersion) X(VendorSpecific) X(SetIcon) X(CanDo) X(GetLanguage)                \
    X(OpenWindow) X(CloseWindow) X(GetDirectory) X(UpdateDisplay) X(BeginEdit) X(EndEdit)                       \
    X(OpenFileSelector) X(CloseFileSelector) X(EditFile) X(GetChunkFile) X(GetInputSpeakerArrangement)
// clang-format on

/** Effect flags in bit order (effFlagsHasEditor is bit 0). */
// The table keeps its rows as written (the layout tool would run them together).
// clang-format off
#define KSQ_EFFECT_FLAGS(X)                                                                                    \
    X(HasEditor) X(HasClip) X(HasVu) X(CanMono) X(CanReplacing) X(ProgramChunks) X(Unused1) X(Unused2)          \
    X(IsSynth) X(NoSoundInStop) X(ExtIsAsync) X(ExtHasBuffer) X(CanDoubleReplacing)
// clang-format on

/** Plug-in categories in ordinal order (vpcUnknown is 0). */
// The table keeps its rows as written (the layout tool would run them together).
// clang-format off
#define KSQ_PLUGIN_CATEGORIES(X)                                                                               \
    X(Unknown) X(Effect) X(Synth) X(Analysis) X(Mastering) X(Spacializer) X(RoomFx) X(SurroundFx)              \
    X(Restoration) X(OfflineProcess) X(Shell) X(Generator)
// clang-format on

/** Capabilities: X(member without "vcd", bit in TVstCanDos, the host's effCanDo question). Rows are in
    the order the plug-in compares a question with them and the host library lists them; the bits give
    the members' values. */
// The table keeps its rows as written (the layout tool would run them together).
// clang-format off
#define KSQ_PLUGIN_CAN_DOS(X)                                                                                  \
    X(ReceiveVstEvents, 3, "receiveVstEvents") X(ReceiveVstMidiEvent, 4, "receiveVstMidiEvent")                \
    X(ReceiveVstTimeInfo, 5, "receiveVstTimeInfo") X(SendVstEvents, 0, "sendVstEvents")                        \
    X(SendVstMidiEvent, 1, "sendVstMidiEvent") X(SendVstTimeInfo, 2, "sendVstTimeInfo")                        \
    X(Offline, 6, "offline") X(PlugAsChannelInsert, 7, "plugAsChannelInsert") X(PlugAsSend, 8, "plugAsSend")   \
    X(MixDryWet, 9, "mixDryWet") X(NoRealTime, 10, "noRealTime") X(Multipass, 11, "multipass")                 \
    X(Metapass, 12, "metapass") X(1in1out, 13, "1in1out") X(1in2out, 14, "1in2out") X(2in1out, 15, "2in1out")  \
    X(2in2out, 16, "2in2out") X(2in4out, 17, "2in4out") X(4in2out, 18, "4in2out") X(4in4out, 19, "4in4out")    \
    X(4in8out, 20, "4in8out") X(8in4out, 21, "8in4out") X(8in8out, 22, "8in8out")                              \
    X(MidiProgramNames, 23, "midiProgramNames") X(ConformsToWindowRules, 25, "conformsToWindowRules")          \
    X(LiveWithoutToolbar, 24, "LiveWithoutToolbar") X(Bypass, 26, "bypass")                                    \
    X(CockosExtension, 27, "hasCockosExtensions")
// clang-format on

#define KSQ_VST_COUNT_ROW(...) +1

/** Dispatcher request codes, 0..79, in interface order. */
enum TDispatcherOpcode : VstInt32
{
#define KSQ_VST_MEMBER(Name) eff##Name,
    KSQ_DISPATCHER_OPCODES(KSQ_VST_MEMBER)
#undef KSQ_VST_MEMBER
};
constexpr int kDispatcherOpcodeCount = 0 KSQ_DISPATCHER_OPCODES(KSQ_VST_COUNT_ROW);
static_assert(kDispatcherOpcodeCount == 80 && effGetNumMidiOutputChannels == kDispatcherOpcodeCount - 1);

/** Host request codes, 0..49, in interface order. */
enum TAudioMasterOpcode : VstInt32
{
#define KSQ_VST_MEMBER(Name) am##Name,
    KSQ_AUDIO_MASTER_OPCODES(KSQ_VST_MEMBER)
#undef KSQ_VST_MEMBER
};
constexpr int kAudioMasterOpcodeCount = 0 KSQ_AUDIO_MASTER_OPCODES(KSQ_VST_COUNT_ROW);
static_assert(kAudioMasterOpcodeCount == 50 && amGetInputSpeakerArrangement == kAudioMasterOpcodeCount - 1);

/** Effect flags; member n is bit n of the record's EffectFlags. */
enum TEffFlag : VstInt32
{
#define KSQ_VST_MEMBER(Name) effFlags##Name,
    KSQ_EFFECT_FLAGS(KSQ_VST_MEMBER)
#undef KSQ_VST_MEMBER
};
constexpr int kEffectFlagCount = 0 KSQ_EFFECT_FLAGS(KSQ_VST_COUNT_ROW);
static_assert(effFlagsCanDoubleReplacing == 12 && kEffectFlagCount == 13);

/** A set of TEffFlag held in the low 16 bits of a 32-bit integer. */
struct TEffFlags
{
    VstInt32 Bits = 0;

    constexpr TEffFlags() noexcept = default;
    constexpr explicit TEffFlags(VstInt32 bits) noexcept : Bits(bits) {}
    constexpr TEffFlags(std::initializer_list<TEffFlag> flags) noexcept
    {
        for (TEffFlag f : flags)
            Bits |= (1 << f);
    }
    constexpr bool Contains(TEffFlag f) const noexcept { return (Bits >> f) & 1; }
    constexpr TEffFlags& Include(TEffFlag f) noexcept
    {
        Bits |= (1 << f);
        return *this;
    }
    constexpr TEffFlags& Exclude(TEffFlag f) noexcept
    {
        Bits &= ~(1 << f);
        return *this;
    }
    constexpr bool operator==(const TEffFlags&) const noexcept = default;
};

/** Plug-in category as answered to effGetPlugCategory. */
enum TVstPluginCategory : VstInt32
{
#define KSQ_VST_MEMBER(Name) vpc##Name,
    KSQ_PLUGIN_CATEGORIES(KSQ_VST_MEMBER)
#undef KSQ_VST_MEMBER
};
constexpr int kPluginCategoryCount = 0 KSQ_PLUGIN_CATEGORIES(KSQ_VST_COUNT_ROW);
static_assert(vpcGenerator == 11 && kPluginCategoryCount == 12);

/** Capabilities answered to effCanDo; the value is the member's bit in TVstCanDos. */
enum TVstCanDo : VstInt32
{
#define KSQ_VST_MEMBER(Name, Bit, Text) vcd##Name = Bit,
    KSQ_PLUGIN_CAN_DOS(KSQ_VST_MEMBER)
#undef KSQ_VST_MEMBER
};
constexpr int kVstCanDoCount = 0 KSQ_PLUGIN_CAN_DOS(KSQ_VST_COUNT_ROW);
// The bits are 0..27, each taken once.
#define KSQ_VST_BIT(Name, Bit, Text) | (1u << Bit)
static_assert(kVstCanDoCount == 28 && (0u KSQ_PLUGIN_CAN_DOS(KSQ_VST_BIT)) == (1u << 28) - 1);
#undef KSQ_VST_BIT
#undef KSQ_VST_COUNT_ROW

/** A set of TVstCanDo stored in 32 bits. */
struct TVstCanDos
{
    std::uint32_t Bits = 0;

    constexpr TVstCanDos() noexcept = default;
    constexpr TVstCanDos(std::initializer_list<TVstCanDo> items) noexcept
    {
        for (TVstCanDo c : items)
            Bits |= (1u << c);
    }
    constexpr bool Contains(TVstCanDo c) const noexcept { return (Bits >> c) & 1u; }
    constexpr TVstCanDos& Include(TVstCanDo c) noexcept
    {
        Bits |= (1u << c);
        return *this;
    }
    constexpr bool operator==(const TVstCanDos&) const noexcept = default;
};

// A host extension behind vcdCockosExtension: the plug-in answers its canDo question with
// kCockosCanDoAnswer, and the extension's vendor-specific queries (effVendorSpecific with Index
// effGetParamDisplay for a parameter text, or kCockosRangeQuery for a parameter range) with
// kCockosVendorAnswer. Two answers with two values, each what its own request expects.
constexpr VstIntPtr kCockosCanDoAnswer = static_cast<VstIntPtr>(0xBEEF0000u);
constexpr VstIntPtr kCockosVendorAnswer = 0xBEEF;  // 48879
constexpr std::uint32_t kCockosRangeQuery = 0xDEADBEF0u;

/** Sample precision the host announces with effSetProcessPrecision. */
enum TProcessPrecision : VstInt32
{
    pp32 = 0,
    pp64 = 1
};

// ---------------------------------------------------------------------------------------------------------
// Events

enum TVstEventType : VstInt32
{
    etMidi = 1,
    etAudio,
    etVideo,
    etParameter,
    etTrigger,
    etSysEx
};

/** Header shared by every event; byteSize counts the bytes after the first two fields. */
struct TVstEvent
{
    VstInt32 EventType;
    VstInt32 ByteSize;
    VstInt32 DeltaFrames;
    VstInt32 Flags;
    char Data[16];
};

/** A MIDI event (type etMidi, byte size 24). */
struct TVstMidiEvent
{
    VstInt32 EventType;
    VstInt32 ByteSize;
    VstInt32 DeltaFrames;
    VstInt32 Flags;
    VstInt32 NoteLength;
    VstInt32 NoteOffset;
    char MidiData[4];
    char Detune;
    char NoteOffVelocity;
    char Reserved1;
    char Reserved2;
};

/** A system-exclusive event (type etSysEx). */
struct TVstMidiSysexEvent
{
    VstInt32 EventType;
    VstInt32 ByteSize;
    VstInt32 DeltaFrames;
    VstInt32 Flags;
    VstInt32 DumpBytes;
    VstIntPtr Resvd1;
    char* SysexDump;
    VstIntPtr Resvd2;
};

/** An event list: a count and then that many event pointers (the array is declared with two). */
struct TVstEvents
{
    VstInt32 NumEvents;
    VstIntPtr Reserved;
    TVstEvent* Events[2];
};

// ---------------------------------------------------------------------------------------------------------
// Records of the dispatcher

/** Editor rectangle answered to effEditGetRect. */
struct ERect
{
    VstInt16 Top;
    VstInt16 Left;
    VstInt16 Bottom;
    VstInt16 Right;
};

/** Pin property flags. */
enum TVstPinPropertiesFlag : VstInt32
{
    vppIsActive = 1,
    vppIsStereo = 2,
    vppUseSpeaker = 4
};

/** Arrangement types written into pin properties. */
enum TVstSpeakerArrangementType : VstInt32
{
    satMono = 0,
    satStereo = 1,
    satMusic40 = 11
};

/** Pin properties of effGetInputProperties / effGetOutputProperties. */
struct TVstPinProperties
{
    char Caption[kVstMaxLabelLen];
    VstInt32 Flags;
    VstInt32 ArrangementType;
    char ShortLabel[kVstMaxShortLabelLen];
    char Future[48];
};

/** Parameter properties of effGetParameterProperties. */
struct TVstParameterProperties
{
    float StepFloat;
    float SmallStepFloat;
    float LargeStepFloat;
    char Caption[kVstMaxLabelLen];
    VstInt32 Flags;
    VstInt32 MinInteger;
    VstInt32 MaxInteger;
    VstInt32 StepInteger;
    VstInt32 LargeStepInteger;
    char ShortLabel[kVstMaxShortLabelLen];
    VstInt16 DisplayIndex;
    VstInt16 Category;
    VstInt16 NumParametersInCategory;
    VstInt16 Reserved;
    char CategoryLabel[kVstMaxCategLabelLen];
    char Future[16];
};

/** Variable-I/O processing record of effProcessVarIo. */
struct TVstVariableIo
{
    float** Inputs;
    float** Outputs;
    VstInt32 NumSamplesInput;
    VstInt32 NumSamplesOutput;
    VstInt32* NumSamplesInputProcessed;
    VstInt32* NumSamplesOutputProcessed;
};

/** Patch-chunk information of effBeginLoadBank / effBeginLoadProgram. */
struct TVstPatchChunkInfo
{
    VstInt32 Version;
    VstInt32 PluginUniqueID;
    VstInt32 PluginVersion;
    VstInt32 NumElements;
    char Future[48];
};

/** A key stroke the host forwards with effEditKeyDown / effEditKeyUp: a character, or one of the SDK's
    virtual key numbers (Virt) when Character is 0, and the modifier bits (TVstModifierKey). */
struct TVstKeyCode
{
    VstInt32 Character;
    std::uint8_t Virt;
    std::uint8_t Modifier;
};

/** Modifier bits of TVstKeyCode: Shift, Alt (the system key), Command (Ctrl on Windows), Ctrl (Mac). */
enum TVstModifierKey : std::uint8_t
{
    mkShift = 1,
    mkAlternate = 2,
    mkCommand = 4,
    mkControl = 8
};

/** The Windows virtual-key code of a forwarded key: the character itself (Shift makes a to z capitals;
    other characters stay), or for Character 0 the code of the SDK's virtual key number; 0 for any
    number the table lacks. */
constexpr VstInt32 VirtualKeyFromVstKey(const TVstKeyCode& key) noexcept
{
    if (key.Character != 0)
    {
        if ((key.Modifier & mkShift) && key.Character >= 'a' && key.Character <= 'z')
            return key.Character - 32;
        return key.Character;
    }
    // Numbers 1..57 in order: back, tab, clear, return, pause, escape, space, next, end, home, left, up,
    // right, down, page up, page down (VK_PRIOR 33 and VK_NEXT 34), select, print, enter, snapshot,
    // insert, delete, help, keypad 0..9, keypad * + separator - . /, F1..F12, num lock, scroll lock,
    // shift, control, alt, equals.
    constexpr std::uint8_t kCodes[] = {8,   9,   12,  13,  19,  27,  32,  34,  35,  36,  37,  38,  39,  40,  33,
                                       34,  41,  42,  13,  44,  45,  46,  47,  48,  49,  50,  51,  52,  53,  54,
                                       55,  56,  57,  106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117,
                                       118, 119, 120, 121, 122, 123, 144, 145, 16,  17,  18,  93};
    static_assert(sizeof(kCodes) == 57);
    return key.Virt >= 1 && key.Virt <= 57 ? kCodes[key.Virt - 1] : 0;
}

/** Speaker arrangement and time information: no field of them is read here. */
struct TVstSpeakerArrangement;
struct TVstTimeInfo;

// ---------------------------------------------------------------------------------------------------------
// Layout checks: the i686 build must have the 32-bit record, the 64-bit builds the 64-bit one.

#define KSQ_OFFSET(type, field) offsetof(type, field)
#if INTPTR_MAX == INT32_MAX
static_assert(sizeof(TVSTEffect) == 144);
static_assert(KSQ_OFFSET(TVSTEffect, Dispatcher) == 4);
static_assert(KSQ_OFFSET(TVSTEffect, numPrograms) == 20);
static_assert(KSQ_OFFSET(TVSTEffect, EffectFlags) == 36);
static_assert(KSQ_OFFSET(TVSTEffect, ReservedForHost) == 40);
static_assert(KSQ_OFFSET(TVSTEffect, InitialDelay) == 48);
static_assert(KSQ_OFFSET(TVSTEffect, IORatio) == 60);
static_assert(KSQ_OFFSET(TVSTEffect, AudioEffectPtr) == 64);
static_assert(KSQ_OFFSET(TVSTEffect, User) == 68);
static_assert(KSQ_OFFSET(TVSTEffect, UniqueID) == 72);
static_assert(KSQ_OFFSET(TVSTEffect, Version) == 76);
static_assert(KSQ_OFFSET(TVSTEffect, Process32Replacing) == 80);
static_assert(KSQ_OFFSET(TVSTEffect, Process64Replacing) == 84);
static_assert(KSQ_OFFSET(TVSTEffect, Future) == 88);
static_assert(sizeof(TVstEvents) == 16);
static_assert(sizeof(TVstMidiSysexEvent) == 32);
#elif INTPTR_MAX == INT64_MAX
static_assert(sizeof(TVSTEffect) == 192);
static_assert(KSQ_OFFSET(TVSTEffect, Dispatcher) == 8);
static_assert(KSQ_OFFSET(TVSTEffect, numPrograms) == 40);
static_assert(KSQ_OFFSET(TVSTEffect, EffectFlags) == 56);
static_assert(KSQ_OFFSET(TVSTEffect, ReservedForHost) == 64);
static_assert(KSQ_OFFSET(TVSTEffect, InitialDelay) == 80);
static_assert(KSQ_OFFSET(TVSTEffect, IORatio) == 92);
static_assert(KSQ_OFFSET(TVSTEffect, AudioEffectPtr) == 96);
static_assert(KSQ_OFFSET(TVSTEffect, User) == 104);
static_assert(KSQ_OFFSET(TVSTEffect, UniqueID) == 112);
static_assert(KSQ_OFFSET(TVSTEffect, Version) == 116);
static_assert(KSQ_OFFSET(TVSTEffect, Process32Replacing) == 120);
static_assert(KSQ_OFFSET(TVSTEffect, Process64Replacing) == 128);
static_assert(KSQ_OFFSET(TVSTEffect, Future) == 136);
static_assert(sizeof(TVstEvents) == 32);
static_assert(sizeof(TVstMidiSysexEvent) == 48);
#endif
static_assert(sizeof(TVstMidiEvent) == 32);
static_assert(sizeof(TVstEvent) == 32);
static_assert(sizeof(ERect) == 8);
static_assert(sizeof(TVstPinProperties) == 128);
static_assert(sizeof(TVstParameterProperties) == 152);
static_assert(KSQ_OFFSET(TVstParameterProperties, Flags) == 76);
static_assert(KSQ_OFFSET(TVstParameterProperties, ShortLabel) == 96);
static_assert(KSQ_OFFSET(TVstParameterProperties, CategoryLabel) == 112);
static_assert(sizeof(TVstPatchChunkInfo) == 64);
#undef KSQ_OFFSET
