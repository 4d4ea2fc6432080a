// Fuzz target: short dispatcher scripts against the plug-in module, as a careless or hostile host would
// send them. Input: one byte (bit 0: mono or stereo; bit 1: effOpen first or not), then records of
//     opcode, index, value, ptr shape, opt   (one byte each)
// where opcode 0..79 is a dispatcher request (effClose excepted: the script ends with it) and 80..95 one of
// the other entries (a block through each process entry, setParameter, getParameter); index is a signed
// byte or one of the extreme codes; value a small count or one of the extremes; opt one of a table of
// rates and hostile floats. The ptr shapes: null, a 256-byte buffer of zeros, a 256-byte buffer holding
// a text that the next bytes of the script give (a length byte, then that many bytes), or the record a
// request reads (an event list, a variable-I/O record) made from the script's bytes. Every text request
// gets its 256-byte buffer. Checked: no exception reaches the host (an escaping one ends the run), every
// text answer ends within its buffer, every block's output is finite for finite input, and at the end
// every parameter is in its range.
// Built with -DKSQ_FUZZ=ON under Clang; the normal test build replays saved inputs through
// FuzzDispatcherScript.
#include "KSQ_FuzzPlugin.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {
using namespace KSQ_Fuzz;
constexpr const char* kTarget = "Dispatcher";
constexpr std::size_t kBufferBytes = 256;

/** Reads the script a byte at a time; past its end every byte is 0. */
class TScript
{
public:
    TScript(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}
    bool AtEnd() const noexcept { return FPosition >= FSize; }
    std::uint8_t Byte() noexcept { return FPosition < FSize ? FData[FPosition++] : 0; }

private:
    const std::uint8_t* FData;
    std::size_t FSize;
    std::size_t FPosition = 0;
};

VstInt32 IndexFrom(std::uint8_t b)
{
    switch (b)
    {
    case 0x7F: return std::numeric_limits<VstInt32>::max();
    case 0x80: return std::numeric_limits<VstInt32>::min();
    case 0x7E: return TDM::kNoiseSeedRequest;
    default: return static_cast<std::int8_t>(b);
    }
}

VstIntPtr ValueFrom(std::uint8_t b)
{
    static constexpr VstIntPtr kExtremes[16] = {
        -1,
        -2,
        256,
        1024,
        4096,
        8192,
        65536,
        std::numeric_limits<VstInt32>::max(),
        std::numeric_limits<VstInt32>::min(),
        std::numeric_limits<VstIntPtr>::max(),
        std::numeric_limits<VstIntPtr>::min(),
        VstIntPtr{1} << 40,
        0x5EED,
        2,
        7,
        100000,
    };
    return b < 0x80 ? VstIntPtr{b} : kExtremes[b & 15];
}

float OptFrom(std::uint8_t b)
{
    static constexpr float kOpts[16] = {0.0f,       1.0f,      0.5f,   -1.0f, 44100.0f, 48000.0f, 96000.0f,  8000.0f,
                                        12345.678f, 2.8224e6f, 1e-30f, -0.0f, 1e30f,    7999.0f,  384000.0f, 0.25f};
    switch (b)
    {
    case 0xF0: return std::numeric_limits<float>::quiet_NaN();
    case 0xF1: return std::numeric_limits<float>::infinity();
    case 0xF2: return -std::numeric_limits<float>::infinity();
    case 0xF3: return std::numeric_limits<float>::denorm_min();
    default: return kOpts[b & 15];
    }
}

/** Requests whose ptr is a text the module writes: each gets its 256-byte buffer, checked for its NUL. */
bool WritesText(VstInt32 opcode)
{
    switch (opcode)
    {
    case effGetProgramName:
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName:
    case effGetProgramNameIndexed:
    case effGetEffectName:
    case effGetErrorText:
    case effGetVendorString:
    case effGetProductString:
    case effShellGetNextPlugin: return true;
    default: return false;
    }
}

/** Whether a text buffer still holds only the '#' it was preset with. */
bool Untouched(const char* buffer)
{
    for (std::size_t i = 0; i < kBufferBytes; ++i)
        if (buffer[i] != '#')
            return false;
    return true;
}

/** The memory one record hands the module; it lives until the next record. */
struct TRecordMemory
{
    std::vector<char> Buffer;
    std::vector<TVstMidiEvent> Midi;
    std::vector<TVstMidiSysexEvent> Sysex;
    std::vector<char> SysexBytes;
    std::vector<char> EventList;
    std::vector<float> Audio;
    float* Channels[4] = {};
    VstInt32 Processed[2] = {};
    TVstVariableIo VarIo{};
};

/** The ptr of one record, of the shape its byte asks for. */
void* MakePtr(TScript& script, std::uint8_t shape, VstInt32 opcode, VstIntPtr& value, TRecordMemory& memory)
{
    if (opcode == effProcessEvents && shape >= 2)
    {
        // An event list of up to three MIDI and system-exclusive events made from the script.
        const int count = script.Byte() % 4;
        memory.Midi.assign(static_cast<std::size_t>(count), TVstMidiEvent{});
        memory.Sysex.assign(static_cast<std::size_t>(count), TVstMidiSysexEvent{});
        memory.SysexBytes.assign(16, '\xF0');
        memory.EventList.assign(sizeof(TVstEvents) + 4 * sizeof(TVstEvent*), 0);
        auto* list = reinterpret_cast<TVstEvents*>(memory.EventList.data());
        list->NumEvents = count;
        for (int i = 0; i < count; ++i)
        {
            const std::uint8_t kind = script.Byte();
            TVstEvent* event = nullptr;
            if ((kind & 1) != 0)
            {
                TVstMidiSysexEvent& e = memory.Sysex[static_cast<std::size_t>(i)];
                e.EventType = etSysEx;
                e.ByteSize = sizeof(TVstMidiSysexEvent) - 8;
                e.DumpBytes = kind % 17;
                e.SysexDump = memory.SysexBytes.data();
                event = reinterpret_cast<TVstEvent*>(&e);
            }
            else
            {
                TVstMidiEvent& e = memory.Midi[static_cast<std::size_t>(i)];
                e.EventType = (kind & 2) != 0 ? etMidi : static_cast<VstInt32>(kind >> 4);
                e.ByteSize = sizeof(TVstMidiEvent) - 8;
                e.DeltaFrames = static_cast<std::int8_t>(script.Byte());
                for (char& c : e.MidiData)
                    c = static_cast<char>(script.Byte());
                event = reinterpret_cast<TVstEvent*>(&e);
            }
            std::memcpy(memory.EventList.data() + offsetof(TVstEvents, Events) +
                            static_cast<std::size_t>(i) * sizeof(TVstEvent*),
                        &event, sizeof(event));
        }
        return list;
    }
    if (opcode == effProcessVarIo && shape >= 2)
    {
        memory.Audio.assign(4 * 64, 0.25f);
        for (int c = 0; c < 4; ++c)
            memory.Channels[c] = memory.Audio.data() + 64 * c;
        memory.VarIo = TVstVariableIo{memory.Channels,    memory.Channels + 2,  script.Byte() % 65,
                                      script.Byte() % 65, &memory.Processed[0], &memory.Processed[1]};
        return &memory.VarIo;
    }
    switch (shape % 3)
    {
    case 0: return nullptr;
    case 1: memory.Buffer.assign(kBufferBytes, 0); break;
    default:
    {
        memory.Buffer.assign(kBufferBytes, 0);
        const std::size_t length = script.Byte();
        for (std::size_t i = 0; i < length; ++i)
        {
            const auto c = static_cast<char>(script.Byte());
            if (i < kBufferBytes - 1)
                memory.Buffer[i] = c;
        }
        break;
    }
    }
    // The host states how many bytes a chunk has: never more than the buffer holds.
    if (opcode == effSetChunk && (value < 0 || value > static_cast<VstIntPtr>(kBufferBytes)))
        value = static_cast<VstIntPtr>(kBufferBytes);
    if (WritesText(opcode))
        std::memset(memory.Buffer.data(), '#', kBufferBytes);
    return memory.Buffer.data();
}
}  // namespace

int FuzzDispatcherScript(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const int channels = (data[0] & 1) != 0 ? 2 : 1;
    TPluginInstance fx(channels, (data[0] & 2) != 0);
    TScript script(data + 1, size - 1);
    for (int records = 0; records < 64 && !script.AtEnd(); ++records)
    {
        const std::uint8_t op = script.Byte();
        const VstInt32 index = IndexFrom(script.Byte());
        VstIntPtr value = ValueFrom(script.Byte());
        const std::uint8_t shape = script.Byte();
        const float opt = OptFrom(script.Byte());
        if (op < kDispatcherOpcodeCount)
        {
            if (op == effClose)
                continue;
            TRecordMemory memory;
            void* ptr = MakePtr(script, shape, op, value, memory);
            fx.Dispatch(op, index, value, ptr, opt);
            // A request the module does not answer may leave the buffer as it was; one it writes ends
            // its text within the buffer.
            if (WritesText(op) && ptr != nullptr && !Untouched(static_cast<const char*>(ptr)) &&
                std::memchr(ptr, '\0', kBufferBytes) == nullptr)
                Fail(kTarget, "a text answer without its NUL in 256 bytes");
            continue;
        }
        const VstInt32 frames =
            static_cast<VstInt32>(value > TPluginInstance::kMaxFrames ? TPluginInstance::kMaxFrames : value);
        switch ((op - kDispatcherOpcodeCount) % 16)
        {
        case 0:
        case 1: fx.ProcessBlock(kTarget, TPluginInstance::kReplacing32, frames, 1.0); break;
        case 2:
        case 3: fx.ProcessBlock(kTarget, TPluginInstance::kReplacing64, frames, 1.0); break;
        case 4: fx.ProcessBlock(kTarget, TPluginInstance::kAccumulating32, frames, 1.0); break;
        case 5: fx.ProcessBlock(kTarget, TPluginInstance::kReplacing32, frames, 1e6); break;  // loud, still finite
        case 6:
        case 7:
        case 8:
        case 9: fx.Effect()->SetParameter(fx.Effect(), index, opt); break;
        case 10:
        {
            const float v = fx.Effect()->GetParameter(fx.Effect(), index);
            if (!(v >= 0.0f && v <= 1.0f))
                Fail(kTarget, "getParameter outside 0..1");
            break;
        }
        default: fx.ProcessBlock(kTarget, TPluginInstance::kReplacing32, frames, 1.0); break;
        }
    }
    fx.CheckParameters(kTarget);
    return 0;
}

#ifdef KSQ_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return FuzzDispatcherScript(data, size);
}
#endif
