// The chunk-mode probe module and its stored description (registered at static initialisation).
#include "support/KSQ_ChunkProbeModule.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace KSQ_Test {

namespace {
// Builds a stored description that ties handler names to member functions, and implements those
// handlers for two chunk layouts. Each chunk handler branches on StateLayout(): the names layout
// records calls in Log, while the state layout keeps values in the atomic FValues table. Storing
// goes from FValues through EncodeState into the sender's chunk; loading goes back through
// DecodeState and a clamp into FValues. Parameter reads and changes use the same table, at the row
// of the current program.
void AppendLittleEndian32(std::vector<char>& bytes, std::uint32_t value)
{
    // The low byte goes first whatever the machine's byte order: 0x3F800000 (1.0f) is appended as
    // 00 00 80 3F.
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::uint32_t LittleEndian32(const char* p)
{
    std::uint32_t value = 0;
    // Starts at the last byte, the most significant, so 78 56 34 12 gives 0x12345678. Without the
    // unsigned char cast a byte of 0x80 or more could sign-extend and overwrite the higher bits.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(p[i]);
    return value;
}

const TStoredDescription& ChunkProbeDescription()
{
    // Built once, on the first call; later calls return the same object, so the reference stays
    // valid until static destruction.
    static const TStoredDescription description = [] {
        using T = TChunkProbeModule;
        // Serves as a pattern: each program below is a copy of it with its own DisplayName put in
        // front, so all three share the same two chunk handlers.
        TStoredItem program{{"OnStoreChunk", Handler("StoreChunk")}, {"OnLoadChunk", Handler("LoadChunk")}};
        TStoredValue programs = Items({});
        for (const char* name : {"Alpha", "Beta", "Gamma"})
        {
            TStoredItem item = program;
            item.Properties.insert(item.Properties.begin(), {"DisplayName", name});
            programs.Items.push_back(item);
        }
        TStoredValue parameters = Items({});
        for (const char* name : {"Level", "Drive", "Mix"})
            parameters.Items.push_back(
                TStoredItem{{"DisplayName", name}, {"OnParameterChange", Handler("ParameterChange")}});
        return TStoredDescription{
            "TChunkProbeModule",
            {
                {"Flags", Set({"effFlagsCanReplacing", "effFlagsProgramChunks"})},  // before the programs
                {"UniqueID", "Chnk"},
                {"ParameterProperties", parameters},
                {"Programs", programs},
                {"OnGetChunkParameter", Handler("GetChunkParameter")},
                {"OnProcessReplacing", Handler("Process")},
            },
            {
                KSQ_PUBLISHED_METHOD(T, StoreChunk),
                KSQ_PUBLISHED_METHOD(T, LoadChunk),
                KSQ_PUBLISHED_METHOD(T, GetChunkParameter),
                KSQ_PUBLISHED_METHOD(T, ParameterChange),
                KSQ_PUBLISHED_METHOD(T, Process),
            }};
    }();
    return description;
}
KSQ_REGISTER_STORED_DESCRIPTION(ChunkProbeDescription);

bool ValidProgram(VstInt32 program) noexcept
{
    return program >= 0 && program < TChunkProbeModule::kPrograms;
}
bool ValidParameter(VstInt32 index) noexcept
{
    return index >= 0 && index < TChunkProbeModule::kParameters;
}
}  // namespace

TChunkProbeModule::TChunkProbeModule()
{
    // Gives each of the nine slots a start value: program 1, parameter 2 gets 0.1 × 2 + 0.2 × 2 =
    // 0.6.
    for (VstInt32 p = 0; p < kPrograms; ++p)
        for (VstInt32 k = 0; k < kParameters; ++k)
            FValues[static_cast<std::size_t>(p)][static_cast<std::size_t>(k)].store(0.1f * static_cast<float>(p + 1) +
                                                                                    0.2f * static_cast<float>(k));
}

float TChunkProbeModule::StoredValue(VstInt32 program, VstInt32 index) const noexcept
{
    // Must come before the casts, which would turn a negative number into a huge array index.
    if (!ValidProgram(program) || !ValidParameter(index))
        return 0.0f;
    return FValues[static_cast<std::size_t>(program)][static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
}

std::vector<char> TChunkProbeModule::EncodeState(const std::string& name, std::span<const float> values)
{
    // Longer names are cut to 50 bytes, so the length fits its single byte and DecodeState accepts
    // it.
    const std::size_t nameBytes = name.size() < kMaxNameBytes ? name.size() : kMaxNameBytes;
    std::vector<char> bytes(1 + nameBytes);
    bytes[0] = static_cast<char>(nameBytes);
    std::memcpy(bytes.data() + 1, name.data(), nameBytes);
    // The count is written as given, not capped: more than three values make a chunk that
    // DecodeState refuses. "Beta" with three values takes 1 + 4 + 4 + 12 = 21 bytes.
    AppendLittleEndian32(bytes, static_cast<std::uint32_t>(values.size()));
    for (float v : values)
        AppendLittleEndian32(bytes, std::bit_cast<std::uint32_t>(v));
    return bytes;
}

bool TChunkProbeModule::DecodeState(const char* data, std::size_t size, std::string& name, std::vector<float>& values)
{
    if (size < 1)
        return false;
    const std::size_t nameBytes = static_cast<unsigned char>(data[0]);
    // Proves that the four count bytes exist before they are read. The shortest chunk that passes
    // is five bytes: an empty name and a count of zero.
    if (nameBytes > kMaxNameBytes || size < 1 + nameBytes + 4)
        return false;
    const std::uint32_t count = LittleEndian32(data + 1 + nameBytes);
    // Limiting count first keeps the size arithmetic small; the exact comparison then refuses both
    // cut-off values and trailing bytes.
    if (count > static_cast<std::uint32_t>(kParameters) || size != 1 + nameBytes + 4 + 4 * std::size_t{count})
        return false;
    // The outputs are touched only from here on, after every check has passed, which is what
    // leaves them unchanged on a refusal.
    name.assign(data + 1, nameBytes);
    values.clear();
    for (std::uint32_t k = 0; k < count; ++k)
        values.push_back(std::bit_cast<float>(LittleEndian32(data + 1 + nameBytes + 4 + 4 * k)));
    return true;
}

void TChunkProbeModule::StoreChunk(TCustomVstProgram* sender, VstInt32 index, bool isPreset)
{
    // A mismatch is only counted and the call goes on: the name then comes from sender, the values
    // from index.
    if (sender->Index() != index)
        FMismatched.fetch_add(1, std::memory_order_relaxed);
    sender->Chunk()->Clear();
    if (!StateLayout())
    {
        Log.push_back("Store" + std::to_string(index) + (isPreset ? "P" : "B"));
        const std::string bytes = sender->DisplayName();
        sender->Chunk()->Write(bytes.data(), bytes.size());
        return;
    }
    std::vector<float> values;
    for (VstInt32 k = 0; k < kParameters; ++k)
        values.push_back(StoredValue(index, k));
    const std::vector<char> bytes = EncodeState(sender->DisplayName(), values);
    sender->Chunk()->Write(bytes.data(), bytes.size());
}

void TChunkProbeModule::LoadChunk(TCustomVstProgram* sender, VstInt32 index, bool isPreset)
{
    if (sender->Index() != index)
        FMismatched.fetch_add(1, std::memory_order_relaxed);
    if (!StateLayout())
    {
        Log.push_back("Load" + std::to_string(index) + (isPreset ? "P" : "B"));
        return;
    }
    std::string name;
    std::vector<float> values;
    // The index is checked first, so FValues is never reached with a bad one. An empty chunk is
    // refused by its size before its memory is read.
    if (!ValidProgram(index) || !DecodeState(sender->Chunk()->Memory(), sender->Chunk()->Size(), name, values))
    {
        FRejected.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    sender->SetDisplayName(name);
    // Only the values present are replaced: a chunk with a count of 1 leaves parameters 1 and 2 as
    // they were. Slots are stored one at a time, so a reader on another thread can see old and new
    // values together.
    for (std::size_t k = 0; k < values.size(); ++k)
    {
        // What a host's file holds is taken only within the parameters' range, NaN as the minimum.
        const float v = ClampToParameterRange(static_cast<VstInt32>(k), values[k]);
        FValues[static_cast<std::size_t>(index)][k].store(v, std::memory_order_relaxed);
    }
}

float TChunkProbeModule::GetChunkParameter(TCustomVSTModule*, VstInt32 index)
{
    if (!StateLayout())
        return ChunkValue + static_cast<float>(index);
    // StoredValue checks both numbers, so a current program outside the table answers 0.
    return StoredValue(CurrentProgram(), index);
}

void TChunkProbeModule::ParameterChange(TCustomVSTModule*, VstInt32 index, float& value)
{
    if (!StateLayout())
    {
        Log.push_back("Change" + std::to_string(index) + "=" + FloatToStrGeneral(value, 4));
        return;
    }
    const VstInt32 program = CurrentProgram();
    // Unlike in LoadChunk, the value is kept as passed in, without a clamp; a change outside the
    // table is dropped.
    if (ValidProgram(program) && ValidParameter(index))
        FValues[static_cast<std::size_t>(program)][static_cast<std::size_t>(index)].store(value,
                                                                                          std::memory_order_relaxed);
}

void TChunkProbeModule::Process(float** inputs, float** outputs, VstInt32 sampleFrames)
{
    // Read once per call, so the whole block gets one gain and a later change is heard from the
    // next block.
    const float level = ParameterValue(0);
    for (VstInt32 i = 0; i < sampleFrames; ++i)
        outputs[0][i] = inputs[0][i] * level;
}

}  // namespace KSQ_Test
