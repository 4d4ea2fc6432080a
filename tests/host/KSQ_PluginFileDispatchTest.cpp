// The dispatcher of the built plug-in files as a host sees it: the answer of every opcode whose answer the
// host binding fixes, before and after open; canDo; pin properties; the identity texts and their lengths;
// and bad input (unknown opcodes, wild indices, null pointers, a null record) that must never crash.
#include "platform/KSQ_WindowBackend.h"
#include "plugin/VeltrasonicCompressorParameters.h"
#include "support/KSQ_TestHost.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {
using KSQ_Test::kPluginBuilds;
using KSQ_Test::TPluginBuild;
using KSQ_Test::TPluginFileTest;
using KSQ_Test::TPluginTableTest;

// What a row wants passed as pointer. The rows are constant data and cannot hold addresses of
// storage made per run, so they name a kind and TDispatchArguments::For turns it into a real
// pointer.
enum class TPtrKind
{
    Null,
    Text,         // a zeroed 256-byte buffer
    Pin,          // a pin properties record
    Events,       // an event list of two MIDI events
    // For replaces the row's Value with an address for this kind, so whatever such a row states as
    // Value is never sent.
    Arrangement,  // value and ptr both point to speaker arrangement blocks
};

/** One dispatcher request with its expected answer in the created and in the open state. */
struct TDispatchCase
{
    const char* Name;
    VstInt32 Opcode;
    VstInt32 Index;
    // Passed on unchanged, except for TPtrKind::Arrangement.
    VstIntPtr Value;
    TPtrKind Ptr;
    float Opt;
    // Expected answer before effOpen, as Open is the one after it. In every row of the table the
    // two are equal, so opening the module must change none of these answers; a request that does
    // depend on the state would differ here.
    VstIntPtr Created;
    VstIntPtr Open;
    // False means that the row must cause no host request at all; true means exactly one. Resume
    // is the only row that sets it.
    bool AsksForEvents;  // the only host request a row may cause: amWantMidi (value 1)
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failing case would be shown as the raw bytes of the struct.
void PrintTo(const TDispatchCase& c, std::ostream* out)
{
    *out << c.Name;
}

// The constant does not fit a signed 32-bit integer, so it is written unsigned and cast. The row
// that sends it as index casts once more, since a braced initializer refuses a narrowing
// conversion: 0xDEADBEF0 arrives as -559038736, with the same 32 bits.
constexpr VstIntPtr kCockosVendorQuery = static_cast<VstIntPtr>(0xDEADBEF0u);

// Requests of the program, parameter and editor layers are left to those layers' tests.
const TDispatchCase kDispatchCases[] = {
    // life cycle and audio set-up
    {"SetSampleRate", effSetSampleRate, 0, 0, TPtrKind::Null, 48000.0f, 1, 1, false},
    {"SetBlockSize", effSetBlockSize, 0, 512, TPtrKind::Null, 0.0f, 0, 0, false},
    {"SetBlockSizeAndSampleRate", effSetBlockSizeAndSampleRate, 0, 256, TPtrKind::Null, 96000.0f, 1, 1, false},
    {"Suspend", effMainsChanged, 0, 0, TPtrKind::Null, 0.0f, 0, 0, false},
    {"Resume", effMainsChanged, 0, 1, TPtrKind::Null, 0.0f, 0, 0, true},
    {"StartProcess", effStartProcess, 0, 0, TPtrKind::Null, 0.0f, 0, 0, false},
    {"StopProcess", effStopProcess, 0, 0, TPtrKind::Null, 0.0f, 0, 0, false},
    {"SetProcessPrecision64", effSetProcessPrecision, 0, pp64, TPtrKind::Null, 0.0f, pp32, pp32, false},
    {"SetProcessPrecision32", effSetProcessPrecision, 0, pp32, TPtrKind::Null, 0.0f, pp32, pp32, false},
    {"SetTotalSampleToProcess", effSetTotalSampleToProcess, 0, 4096, TPtrKind::Null, 0.0f, 4096, 4096, false},
    {"SetTotalSampleToProcessNegative", effSetTotalSampleToProcess, 0, -5, TPtrKind::Null, 0.0f, -5, -5, false},
    {"SetBypass", effSetBypass, 0, 1, TPtrKind::Null, 0.0f, 0, 0, false},
    {"SetPanLaw", effSetPanLaw, 0, 1, TPtrKind::Null, 0.7071f, 0, 0, false},
    {"ProcessEventsNull", effProcessEvents, 0, 0, TPtrKind::Null, 0.0f, 1, 1, false},
    {"ProcessEventsList", effProcessEvents, 0, 0, TPtrKind::Events, 0.0f, 1, 1, false},
    // identity and capabilities
    {"Identify", effIdentify, 0, 0, TPtrKind::Null, 0.0f, kEffectIdentify, kEffectIdentify, false},
    {"GetEffectName", effGetEffectName, 0, 0, TPtrKind::Text, 0.0f, 1, 1, false},
    {"GetEffectNameNull", effGetEffectName, 0, 0, TPtrKind::Null, 0.0f, 0, 0, false},
    {"GetVendorString", effGetVendorString, 0, 0, TPtrKind::Text, 0.0f, 1, 1, false},
    {"GetVendorStringNull", effGetVendorString, 0, 0, TPtrKind::Null, 0.0f, 0, 0, false},
    {"GetProductString", effGetProductString, 0, 0, TPtrKind::Text, 0.0f, 1, 1, false},
    {"GetProductStringNull", effGetProductString, 0, 0, TPtrKind::Null, 0.0f, 0, 0, false},
    {"GetVendorVersion", effGetVendorVersion, 0, 0, TPtrKind::Null, 0.0f, 1002, 1002, false},
    {"GetPlugCategory", effGetPlugCategory, 0, 0, TPtrKind::Null, 0.0f, vpcEffect, vpcEffect, false},
    {"GetVstVersion", effGetVstVersion, 0, 0, TPtrKind::Null, 0.0f, 2400, 2400, false},
    {"GetTailSize", effGetTailSize, 0, 0, TPtrKind::Null, 0.0f, 0, 0, false},
    {"KeysRequired", effKeysRequired, 0, 0, TPtrKind::Null, 0.0f, 1, 1, false},
    {"CanDoNull", effCanDo, 0, 0, TPtrKind::Null, 0.0f, 0, 0, false},
    {"GetVu", effGetVu, 0, 0, TPtrKind::Null, 0.0f, 0, 0, false},
    {"VendorSpecific", effVendorSpecific, 1, 2, TPtrKind::Null, 3.0f, 0, 0, false},
    {"VendorSpecificCockosDisplay", effVendorSpecific, 7, 0, TPtrKind::Text, 0.5f, 0, 0, false},
    {"VendorSpecificCockosRange", effVendorSpecific, static_cast<VstInt32>(kCockosVendorQuery), 0, TPtrKind::Text, 0.0f,
     0, 0, false},
    // channels and speakers
    {"ConnectInput", effConnectInput, 0, 1, TPtrKind::Null, 0.0f, 1, 1, false},
    {"ConnectOutputOutOfRange", effConnectOutput, 9, 0, TPtrKind::Null, 0.0f, 1, 1, false},
    {"GetInputProperties", effGetInputProperties, 0, 0, TPtrKind::Pin, 0.0f, 1, 1, false},
    {"GetOutputProperties", effGetOutputProperties, 0, 0, TPtrKind::Pin, 0.0f, 1, 1, false},
    {"GetInputPropertiesNull", effGetInputProperties, 0, 0, TPtrKind::Null, 0.0f, 0, 0, false},
    {"SetSpeakerArrangement", effSetSpeakerArrangement, 0, 0, TPtrKind::Arrangement, 0.0f, 1, 1, false},
    {"SetSpeakerArrangementNull", effSetSpeakerArrangement, 0, 0, TPtrKind::Null, 0.0f, 0, 0, false},
    {"GetSpeakerArrangement", effGetSpeakerArrangement, 0, 0, TPtrKind::Arrangement, 0.0f, 0, 0, false},
    {"ProcessVarIo", effProcessVarIo, 0, 0, TPtrKind::Null, 0.0f, 0, 0, false},
    // editor requests answered by the binding itself
    {"EditTop", effEditTop, 0, 0, TPtrKind::Null, 0.0f, 0, 0, false},
    {"EditSleep", effEditSleep, 0, 0, TPtrKind::Null, 0.0f, 0, 0, false},
    {"SetEditKnobMode", effSetEditKnobMode, 0, 2, TPtrKind::Null, 0.0f, 0, 0, false},
    // MIDI programs, offline, shell
    {"GetMidiProgramName", effGetMidiProgramName, 0, 0, TPtrKind::Text, 0.0f, 0, 0, false},
    {"GetCurrentMidiProgram", effGetCurrentMidiProgram, 0, 0, TPtrKind::Text, 0.0f, -1, -1, false},
    {"GetMidiProgramCategory", effGetMidiProgramCategory, 0, 0, TPtrKind::Text, 0.0f, 0, 0, false},
    {"HasMidiProgramsChanged", effHasMidiProgramsChanged, 0, 0, TPtrKind::Null, 0.0f, 0, 0, false},
    {"GetMidiKeyName", effGetMidiKeyName, 0, 0, TPtrKind::Text, 0.0f, 0, 0, false},
    {"GetNumMidiInputChannels", effGetNumMidiInputChannels, 0, 0, TPtrKind::Null, 0.0f, 0, 0, false},
    {"GetNumMidiOutputChannels", effGetNumMidiOutputChannels, 0, 0, TPtrKind::Null, 0.0f, 0, 0, false},
    {"OfflineNotify", effOfflineNotify, 0, 0, TPtrKind::Null, 0.0f, 0, 0, false},
    {"OfflinePrepare", effOfflinePrepare, 0, 0, TPtrKind::Null, 0.0f, 0, 0, false},
    {"OfflineRun", effOfflineRun, 0, 0, TPtrKind::Null, 0.0f, 0, 0, false},
    {"ShellGetNextPlugin", effShellGetNextPlugin, 0, 0, TPtrKind::Text, 0.0f, 0, 0, false},
    // requests without function
    {"EditDraw", effEditDraw, 0, 0, TPtrKind::Null, 0.0f, 0, 0, false},
    {"EditMouse", effEditMouse, 10, 20, TPtrKind::Null, 0.0f, 0, 0, false},
    {"EditKey", effEditKey, 0, 65, TPtrKind::Null, 0.0f, 0, 0, false},
    {"CopyProgram", effCopyProgram, 1, 0, TPtrKind::Null, 0.0f, 0, 0, false},
    {"GetCurrentPosition", effGetCurrentPosition, 0, 0, TPtrKind::Null, 0.0f, 0, 0, false},
    {"GetDestinationBuffer", effGetDestinationBuffer, 0, 0, TPtrKind::Null, 0.0f, 0, 0, false},
    {"GetErrorText", effGetErrorText, 0, 0, TPtrKind::Text, 0.0f, 0, 0, false},
    {"Idle", effIdle, 0, 0, TPtrKind::Null, 0.0f, 0, 0, false},
    {"GetIcon", effGetIcon, 0, 0, TPtrKind::Null, 0.0f, 0, 0, false},
    {"SetViewPosition", effSetViewPosition, 10, 10, TPtrKind::Null, 0.0f, 0, 0, false},
    // opcodes outside 0..79
    {"Opcode80", kDispatcherOpcodeCount, 0, 0, TPtrKind::Null, 0.0f, 0, 0, false},
    {"Opcode1000", 1000, 0, 0, TPtrKind::Text, 0.0f, 0, 0, false},
    {"OpcodeMinusOne", -1, 0, 0, TPtrKind::Null, 0.0f, 0, 0, false},
    {"OpcodeIntMax", INT32_MAX, 0, 0, TPtrKind::Null, 0.0f, 0, 0, false},
    {"OpcodeIntMin", INT32_MIN, 0, 0, TPtrKind::Null, 0.0f, 0, 0, false},
};

/** The storage a row's pointers refer to. */
struct TDispatchArguments
{
    // A row that passes text hands over exactly these 256 bytes, with no length beside them, so
    // the module has to know for itself how much it may write.
    std::vector<unsigned char> Text = std::vector<unsigned char>(256, 0);
    TVstPinProperties Pin{};
    // The event list refers to these two by address, so they must live as long as the list does.
    TVstMidiEvent Midi[2]{};
    // Empty until For builds a TVstEvents in it; only rows of kind Events use it.
    std::vector<unsigned char> EventList;
    // Sent as an integer in the value argument, while OutputArrangement goes in ptr. The interface
    // has only one pointer argument, and the speaker requests need two blocks.
    std::vector<unsigned char> InputArrangement = std::vector<unsigned char>(1024, 0);
    std::vector<unsigned char> OutputArrangement = std::vector<unsigned char>(1024, 0);

    /** The (value, ptr) a row passes. */
    std::pair<VstIntPtr, void*> For(const TDispatchCase& c)
    {
        // Every non-null pointer returned here points into this object. It must therefore outlive
        // the dispatcher call, and a second call for an Events row rebuilds the list that the
        // first one returned.
        switch (c.Ptr)
        {
        case TPtrKind::Null: return {c.Value, nullptr};
        case TPtrKind::Text: return {c.Value, Text.data()};
        case TPtrKind::Pin: return {c.Value, &Pin};
        case TPtrKind::Events:
        {
            // Both events are the same MIDI message: status 0x90 (note on, first channel), note
            // 60, velocity 100. The status byte needs the cast because 0x90 is 144, above the 127
            // a signed char can hold; the bits stay as they are.
            for (TVstMidiEvent& m : Midi)
            {
                m.EventType = etMidi;
                m.ByteSize = sizeof(TVstMidiEvent);
                m.MidiData[0] = static_cast<char>(0x90);
                m.MidiData[1] = 60;
                m.MidiData[2] = 100;
            }
            // assign sets size and content anew, so the fields not written below are zero even
            // when an earlier call has used the block.
            EventList.assign(sizeof(TVstEvents), 0);
            auto* list = reinterpret_cast<TVstEvents*>(EventList.data());
            list->NumEvents = 2;
            // The list holds pointers to the general event type. The receiver tells from
            // EventType, set to etMidi above, that it may read the event as a MIDI event.
            list->Events[0] = reinterpret_cast<TVstEvent*>(&Midi[0]);
            list->Events[1] = reinterpret_cast<TVstEvent*>(&Midi[1]);
            return {c.Value, list};
        }
        case TPtrKind::Arrangement:
            return {reinterpret_cast<VstIntPtr>(InputArrangement.data()), OutputArrangement.data()};
        }
        // Reached only if Ptr holds none of the enumerators; it gives the function a result on
        // that path too.
        return {c.Value, nullptr};
    }
};

using PluginDispatch = TPluginTableTest<TDispatchCase>;

// Runs once for each pair of build and table row. One module gets the same request twice, first as
// created and then after effOpen, so the second pass also shows that having served the request
// early does not spoil the answer later.
TEST_P(PluginDispatch, AnswerBeforeAndAfterOpen)
{
    const TDispatchCase& c = Case();
    auto fx = Create();
    ASSERT_TRUE(fx->IsCreated());
    for (bool opened : {false, true})
    {
        SCOPED_TRACE(opened ? "open" : "created");
        if (opened)
            fx->Open();
        // Has to follow Open: requests the module makes while it is created or opened are dropped
        // here, and what is counted below comes from the row's own call.
        fx->ClearRequests();
        // New for each pass, so the open pass does not find text or pin data that the created pass
        // left behind.
        TDispatchArguments args;
        const auto [value, ptr] = args.For(c);
        // For example, SetProcessPrecision64 sends pp64 as value and expects pp32 back in both
        // passes, while SetTotalSampleToProcessNegative sends -5 and expects -5.
        EXPECT_EQ(fx->Dispatch(c.Opcode, c.Index, value, ptr, c.Opt), opened ? c.Open : c.Created);

        // Taken before the version query at the end of the pass, so that call cannot add to what
        // is checked here.
        const std::vector<TVstHostRequest> requests = fx->Requests();
        if (c.AsksForEvents)
        {
            // An ASSERT and not an EXPECT, because the next lines read the first element and must
            // not run on an empty list.
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].Opcode, amWantMidi);
            EXPECT_EQ(requests[0].Value, 1);
        }
        else
        {
            EXPECT_TRUE(requests.empty()) << requests.size() << " requests, first "
                                          << AudioMasterOpcodeName(requests.empty() ? 0 : requests[0].Opcode);
        }
        EXPECT_EQ(fx->VstVersion(), 2400);  // the module is still alive and answering
    }
}

// Combine forms every pair of build and row. GoogleTest demands unique names made of letters,
// digits and underscores, which is why the rows carry names like OpcodeMinusOne instead of the
// bare number.
INSTANTIATE_TEST_SUITE_P(Builds, PluginDispatch,
                         ::testing::Combine(::testing::ValuesIn(kPluginBuilds), ::testing::ValuesIn(kDispatchCases)),
                         KSQ_Test::BuildAndCaseName<TDispatchCase>);

// ---- canDo -----------------------------------------------------------------------------------------------

struct TCanDoCase
{
    // The order matters: the capability texts of the interface come first, in the order of
    // kVstPluginCanDoTexts, and the strangers follow. The test compares the two lists index by
    // index, so a new stranger belongs at the end.
    const char* Text;
    // 1 is yes, -1 is no, 0 is "don't know". A known keyword that the plug-in declines gives -1
    // and an unknown text gives 0; hasCockosExtensions is the one keyword in the table that is
    // answered 0 as well.
    VstIntPtr Expected;
};

// Both builds keep the framework's default set, the mono build too: channel insert, send, 2in2out.
constexpr TCanDoCase kCanDoCases[] = {
    {"receiveVstEvents", -1},
    {"receiveVstMidiEvent", -1},
    {"receiveVstTimeInfo", -1},
    {"sendVstEvents", -1},
    {"sendVstMidiEvent", -1},
    {"sendVstTimeInfo", -1},
    {"offline", -1},
    {"plugAsChannelInsert", 1},
    {"plugAsSend", 1},
    {"mixDryWet", -1},
    {"noRealTime", -1},
    {"multipass", -1},
    {"metapass", -1},
    {"1in1out", -1},
    {"1in2out", -1},
    {"2in1out", -1},
    {"2in2out", 1},
    {"2in4out", -1},
    {"4in2out", -1},
    {"4in4out", -1},
    {"4in8out", -1},
    {"8in4out", -1},
    {"8in8out", -1},
    {"midiProgramNames", -1},
    {"conformsToWindowRules", -1},
    {"LiveWithoutToolbar", -1},
    {"bypass", -1},
    {"hasCockosExtensions", 0},
    // texts equal to no keyword
    {"", 0},
    {"2IN2OUT", 0},
    {"2in2out ", 0},
    {" 2in2out", 0},
    {"plugAsSen", 0},
    {"receiveVstEvent", 0},
    {"liveWithoutToolbar", 0},
    {"hasCockosExtension", 0},
    {"fuzzyLogic", 0},
};

using PluginCanDo = TPluginFileTest;

// Asks every text of the table in both states and then checks the table itself against the
// interface's list, so a capability text added there without a row here makes the test fail. The
// near misses in the table (other case, a blank before or after, a missing last letter) show that
// only an exact match counts.
TEST_P(PluginCanDo, EveryKeywordAndSomeStrangers)
{
    auto fx = Create();
    ASSERT_TRUE(fx->IsCreated());
    // Far longer than any keyword; it must be compared without harm and answered like any other
    // unknown text.
    const std::string longText(4000, 'x');
    for (bool opened : {false, true})
    {
        if (opened)
            fx->Open();
        for (const TCanDoCase& c : kCanDoCases)
            EXPECT_EQ(fx->CanDo(c.Text), c.Expected) << '"' << c.Text << '"' << (opened ? " open" : " created");
        EXPECT_EQ(fx->CanDo(longText), 0);
    }
    // The table covers every capability text a host may ask.
    EXPECT_EQ(std::size(kCanDoCases) - 9, kVstPluginCanDoTextCount);
    // The table has 37 rows, and the last 9 are strangers, which leaves 28 keywords. Whoever adds
    // or removes a stranger has to change the 9 above as well.
    for (std::size_t i = 0; i < kVstPluginCanDoTextCount; ++i)
        EXPECT_STREQ(kCanDoCases[i].Text, kVstPluginCanDoTexts[i]);
}

// ---- pin properties --------------------------------------------------------------------------------------

using PluginPins = TPluginFileTest;

// Asks a module that was never opened, since hosts may read the pins before effOpen. Each valid
// pin is checked for both directions.
TEST_P(PluginPins, LabelsArrangementAndFlagsPerPin)
{
    const int channels = Build().Channels;
    auto fx = Create();
    ASSERT_TRUE(fx->IsCreated());
    for (bool input : {true, false})
    {
        for (VstInt32 index = 0; index < channels; ++index)
        {
            SCOPED_TRACE(std::string(input ? "input " : "output ") + std::to_string(index));
            TVstPinProperties pin;
            // Fills the record with a pattern instead of zeros, so a field that the module leaves
            // alone can be told from one it sets to zero.
            std::memset(&pin, 0x5A, sizeof(pin));
            const VstIntPtr result = input ? fx->InputProperties(index, pin) : fx->OutputProperties(index, pin);
            EXPECT_EQ(result, 1);
            // Indices count from 0 but labels from 1: input 0 must read "Input #1" and "In1",
            // output 1 "Output #2" and "Out2".
            const std::string number = std::to_string(index + 1);
            EXPECT_STREQ(pin.Caption, ((input ? "Input #" : "Output #") + number).c_str());
            EXPECT_STREQ(pin.ShortLabel, ((input ? "In" : "Out") + number).c_str());
            EXPECT_EQ(pin.ArrangementType, channels == 1 ? satMono : satStereo);
            // A two-channel build marks both of its pins as stereo, not just the first of the
            // pair; a mono build has the active flag alone.
            EXPECT_EQ(pin.Flags, channels == 2 ? (vppIsActive | vppIsStereo) : vppIsActive);
            for (unsigned char b : pin.Future)
                EXPECT_EQ(b, 0x5A);  // nothing written past the fields
        }
    }
}

// The counterpart of the test above: a refused index must not only answer 0 but also leave the
// caller's record as it was, byte for byte, in both states.
TEST_P(PluginPins, PinsOutOfRangeAnswerZeroAndTouchNothing)
{
    const int channels = Build().Channels;
    auto fx = Create();
    ASSERT_TRUE(fx->IsCreated());
    // Starts with the first index past the end, which depends on the build: 1 for one channel, 2
    // for two. The rest are further out, negative, or at the limits of the type.
    const VstInt32 kIndices[] = {channels, channels + 1, 64, -1, -2, INT32_MIN, INT32_MAX};
    for (bool opened : {false, true})
    {
        if (opened)
            fx->Open();
        for (bool input : {true, false})
            for (VstInt32 index : kIndices)
            {
                SCOPED_TRACE(std::string(input ? "input " : "output ") + std::to_string(index));
                TVstPinProperties pin, untouched;
                std::memset(&pin, 0x5A, sizeof(pin));
                // Copies the raw bytes, padding included, so the memcmp below compares like with
                // like and sees a write anywhere in the record.
                std::memcpy(&untouched, &pin, sizeof(pin));
                EXPECT_EQ(input ? fx->InputProperties(index, pin) : fx->OutputProperties(index, pin), 0);
                EXPECT_EQ(std::memcmp(&pin, &untouched, sizeof(pin)), 0);
            }
    }
}

// ---- identity texts --------------------------------------------------------------------------------------

using PluginIdentity = TPluginFileTest;

// Each text is fetched with room to spare and with exactly the allowed room, and both must give
// the whole text. The effect name, for instance, has 22 characters and takes 23 bytes with its
// NUL, which may not exceed Capacity.
TEST_P(PluginIdentity, TextsFitTheInterfaceLengths)
{
    struct TCase
    {
        const char* Name;
        VstInt32 Opcode;
        const char* Expected;
        std::size_t Capacity;  // bytes the interface allows, NUL included
    };
    constexpr TCase kCases[] = {
        {"EffectName", effGetEffectName, "Veltrasonic Compressor", kVstMaxEffectNameLen},
        {"Vendor", effGetVendorString, "Marrow ASIO & VST Project", kVstMaxVendorStrLen},
        {"Product", effGetProductString, "KSQ Dynamic Examples", kVstMaxProductStrLen},
    };
    auto fx = Create();
    ASSERT_TRUE(fx->IsCreated());
    for (const TCase& c : kCases)
    {
        SCOPED_TRACE(c.Name);
        // A generous buffer shows how much is written; one of exactly the interface's size shows (in the
        // sanitizer build) that nothing lands past it.
        for (std::size_t bufferSize : {std::size_t{256}, c.Capacity})
        {
            // The last argument is the size of the buffer offered; 0 makes the request go out with
            // a null pointer, as in the check after this loop.
            const TVstTextAnswer a = fx->DispatchText(c.Opcode, 0, 0, 0.0f, bufferSize);
            EXPECT_EQ(a.Result, 1);
            EXPECT_EQ(a.Text, c.Expected);
            EXPECT_TRUE(a.Terminated);
            EXPECT_LE(a.BytesWritten, c.Capacity);
        }
        EXPECT_EQ(fx->DispatchText(c.Opcode, 0, 0, 0.0f, 0).Result, 0);  // null ptr
    }
}

// ---- bad input -------------------------------------------------------------------------------------------

using PluginEditor = TPluginFileTest;

// Follows the editor requests in the order a host sends them: rectangle and open on a module not
// yet open, then on an open one three rounds of open, idle, key and close with a parent that
// cannot work.
TEST_P(PluginEditor, IsSizedOnceTheModuleIsOpenAndRefusesAParentThatIsNoWindow)
{
    // The editor is sized before effOpen is answered 0, after it 860 x 186. A buffer is no window: under
    // X no such id exists (and without a display nothing opens), so effEditOpen answers 0 and the module
    // goes on; keys stay with the host. Real parents: tests/xserver.
    auto fx = Create();
    // The request takes the address of this pointer and sets it. The rectangle belongs to the
    // module, so the test reads it but never frees it.
    ERect* rect = nullptr;
    EXPECT_EQ(fx->Dispatch(effEditGetRect, 0, 0, &rect, 0.0f), 0);
    // The answer 0 does not mean that no rectangle was given: the pointer must be set all the
    // same, and the checks below read through it.
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->Top, 0);
    EXPECT_EQ(rect->Left, 0);
    char window[64] = {};
    EXPECT_EQ(fx->Dispatch(effEditOpen, 0, 0, window, 0.0f), 0);  // not open yet
    KSQ_Test::OpenForPlaying(*fx);
    // Serves both as the expected answer of effEditGetRect and as the condition for the checks
    // that need an editor. It is 0 on a platform where the editor cannot be embedded.
    const VstIntPtr embeds = EditorEmbeddingSupported() ? 1 : 0;
    EXPECT_EQ(fx->Dispatch(effEditGetRect, 0, 0, &rect, 0.0f), embeds);
    // A host that sees the flag sizes a window by the rectangle: the two agree on every build.
    EXPECT_EQ(fx->Flags().Contains(effFlagsHasEditor), embeds == 1);
    if (embeds)
    {
        EXPECT_EQ(rect->Bottom, 186);
        EXPECT_EQ(rect->Right, 860);
    }
    // Repeated to show that a refused open leaves nothing behind: idle, a parameter change and
    // close must all work with no editor there, and the next round must get the same answers as
    // the one before.
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        EXPECT_EQ(fx->Dispatch(effEditOpen, 0, 0, window, 0.0f), 0);
        EXPECT_EQ(fx->Dispatch(effEditIdle, 0, 0, nullptr, 0.0f), 0);
        fx->SetParameter(1, 0.0f);  // automation with no editor open
        EXPECT_EQ(fx->Dispatch(effEditIdle, 0, 0, nullptr, 0.0f), 0);
        // The character goes in the index argument. The answer -1, unlike the 0 of the other
        // requests, says that the key was not used.
        EXPECT_EQ(fx->Dispatch(effEditKeyDown, 'a', 0, nullptr, 0.0f), -1);
        EXPECT_EQ(fx->Dispatch(effEditGetRect, 0, 0, &rect, 0.0f), embeds);
        EXPECT_EQ(fx->Dispatch(effEditClose, 0, 0, nullptr, 0.0f), 0);
    }
    // Must come before Close, as effClose ends the module and nothing may be asked of it
    // afterwards.
    EXPECT_EQ(fx->VstVersion(), 2400);
    EXPECT_EQ(fx->Close(), 1);
}

using PluginBadInput = TPluginFileTest;

// A sweep for survival: the answers are not looked at, only whether the module still replies at
// the end of each pass. Each pass makes 1640 calls: 82 opcodes, with five indices, two values, and
// a null or a real pointer.
TEST_P(PluginBadInput, EveryOpcodeSurvivesWildIndicesAndNullPointers)
{
    // effEditOpen gets buffers for windows: the editor refuses them (under X: no such window id) and
    // answers 0; effEditClose follows in the sweep.
    const VstInt32 kIndices[] = {0, -1, INT32_MIN, INT32_MAX, 1 << 20};
    const VstIntPtr kValues[] = {0, -1};
    auto fx = Create();
    ASSERT_TRUE(fx->IsCreated());
    for (bool opened : {false, true})
    {
        if (opened)
            KSQ_Test::OpenForPlaying(*fx);
        // Runs a little past the known range: with 80 known opcodes it covers 0 to 83, so the last
        // four have no meaning.
        for (VstInt32 opcode = 0; opcode < kDispatcherOpcodeCount + 4; ++opcode)
        {
            // These two change the state that the sweep relies on. effOpen would open the module
            // in the created pass, and effClose would end it while calls still follow.
            if (opcode == effOpen || opcode == effClose)
                continue;
            for (VstInt32 index : kIndices)
                for (VstIntPtr value : kValues)
                    for (bool withBuffer : {false, true})
                    {
                        // Made anew for each call and gone right after it, so no request finds
                        // what another wrote, and an address that the module kept would no longer
                        // be valid at the next call.
                        std::vector<unsigned char> buffer(4096, 0);
                        fx->Dispatch(opcode, index, value, withBuffer ? buffer.data() : nullptr, 0.0f);
                    }
        }
        ASSERT_EQ(fx->VstVersion(), 2400) << "module no longer answers";
    }
    EXPECT_EQ(fx->Close(), 1);
}

TEST_P(PluginBadInput, ParameterEntriesWithIndicesOutOfRange)
{
    // kParameterCount is the first index past the end, as valid ones run from 0 to kParameterCount
    // - 1.
    const VstInt32 kIndices[] = {-1, INT32_MIN, INT32_MAX, VeltrasonicCompressorParameters::kParameterCount, 1000};
    auto fx = Create();
    ASSERT_TRUE(fx->IsCreated());
    for (bool opened : {false, true})
    {
        if (opened)
            fx->Open();
        for (VstInt32 index : kIndices)
        {
            SCOPED_TRACE(index);
            // The value is deliberately not 0, so the read below would show it if the module had
            // stored it somewhere under this index.
            fx->SetParameter(index, 0.5f);
            EXPECT_EQ(fx->GetParameter(index), 0.0f);
        }
    }
}

// Calls the function pointers of the record directly, because the record argument itself has to be
// null. Entries with a result must answer 0, and those without one must return and leave the
// buffers alone.
TEST_P(PluginBadInput, EntriesIgnoreANullRecord)
{
    auto fx = Create();
    ASSERT_TRUE(fx->IsCreated());
    // A reference and not a copy: effOpen puts other process entries into the record, and the
    // second pass must call those instead of the ones present at creation.
    TVSTEffect& e = *fx->Effect();
    // Shared by both passes, which works only because no call here may write to the outputs; a
    // write in the first pass would fail the second one too.
    KSQ_Test::TProcessBuffers<float> buffers(Build().Channels, 64);
    KSQ_Test::TProcessBuffers<double> doubles(Build().Channels, 64);
    for (bool opened : {false, true})
    {
        SCOPED_TRACE(opened ? "open" : "created");
        if (opened)
            fx->Open();
        char text[256] = {};
        EXPECT_EQ(e.Dispatcher(nullptr, effGetVstVersion, 0, 0, nullptr, 0.0f), 0);
        EXPECT_EQ(e.Dispatcher(nullptr, effGetEffectName, 0, 0, text, 0.0f), 0);
        // The buffer starts out zeroed, so a first byte still 0 shows that no name was written.
        EXPECT_EQ(text[0], 0);
        EXPECT_EQ(e.GetParameter(nullptr, 0), 0.0f);
        e.SetParameter(nullptr, 0, 1.0f);
        e.Process(nullptr, buffers.In.Pointers(), buffers.Out.Pointers(), 64);
        e.Process32Replacing(nullptr, buffers.In.Pointers(), buffers.Out.Pointers(), 64);
        e.Process64Replacing(nullptr, doubles.In.Pointers(), doubles.Out.Pointers(), 64);
        EXPECT_TRUE(buffers.OutputsUntouched());
        EXPECT_TRUE(doubles.OutputsUntouched());
    }
}

// A TEST_P suite runs only for the values it is instantiated with, so a new suite needs its own
// line here. The suite takes its name from the alias, not from the common TPluginFileTest behind
// it, so the alias must be spelled as in its TEST_P.
INSTANTIATE_TEST_SUITE_P(Builds, PluginCanDo, ::testing::ValuesIn(kPluginBuilds), KSQ_Test::BuildName);
INSTANTIATE_TEST_SUITE_P(Builds, PluginPins, ::testing::ValuesIn(kPluginBuilds), KSQ_Test::BuildName);
INSTANTIATE_TEST_SUITE_P(Builds, PluginIdentity, ::testing::ValuesIn(kPluginBuilds), KSQ_Test::BuildName);
INSTANTIATE_TEST_SUITE_P(Builds, PluginEditor, ::testing::ValuesIn(kPluginBuilds), KSQ_Test::BuildName);
INSTANTIATE_TEST_SUITE_P(Builds, PluginBadInput, ::testing::ValuesIn(kPluginBuilds), KSQ_Test::BuildName);
}  // namespace
