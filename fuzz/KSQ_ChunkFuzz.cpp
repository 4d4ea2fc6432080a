// Fuzz target: program and bank chunks (effSetChunk) on the chunk-mode probe module in its state layout
// (tests/support/KSQ_ChunkProbeModule.h), since the plug-in does not use chunk mode. Input: one selector
// byte (bit 0: bank or program chunk; bits 1-2: the current program), then the chunk. Checked against a
// reading of our own: a bank is taken exactly when every program's size field and bytes lie within the
// bytes given, and then each program holds its span; otherwise nothing changes. A program chunk is always
// taken. Afterwards the chunks handed back (program and bank) are whole, every value lies in 0..1 and the
// host's values agree with the module's.
// Built with -DKSQ_FUZZ=ON under Clang; the normal test build replays saved inputs through FuzzChunks.
#include "support/KSQ_ChunkProbeModule.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
using KSQ_Test::TChunkProbeModule;
constexpr const char* kTarget = "Chunk";

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "%s fuzz: %s\n", kTarget, what);
    std::abort();
}

VstIntPtr KSQ_VSTCALLBACK QuietHost(TVSTEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == amVersion ? 2400 : 0;
}

std::uint32_t LittleEndian32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

/** The spans of a bank as the interface lays it out, or false when a size field or its bytes run past. */
bool SplitBank(const std::uint8_t* data, std::size_t size, std::vector<std::string>& spans)
{
    std::size_t position = 0;
    for (int k = 0; k < TChunkProbeModule::kPrograms; ++k)
    {
        if (size - position < 4)
            return false;
        const std::uint32_t length = LittleEndian32(data + position);
        position += 4;
        if (length > size - position)
            return false;
        spans.emplace_back(reinterpret_cast<const char*>(data + position), length);
        position += length;
    }
    return true;
}

std::string ChunkBytes(const TCustomVstProgram& program)
{
    return std::string(program.Chunk()->Memory(), program.Chunk()->Size());
}

void CheckWholeProgramChunk(const char* data, std::size_t size)
{
    std::string name;
    std::vector<float> values;
    if (!TChunkProbeModule::DecodeState(data, size, name, values) || values.size() != TChunkProbeModule::kParameters)
        Fail("a chunk handed out is not whole");
    for (float v : values)
        if (!(v >= 0.0f && v <= 1.0f))
            Fail("a value outside 0..1 in a chunk handed out");
}
}  // namespace

int FuzzChunks(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const bool bank = (data[0] & 1) != 0;
    const VstInt32 current = static_cast<VstInt32>((data[0] >> 1) & 3) % TChunkProbeModule::kPrograms;
    // Exactly the chunk's bytes, so the address sanitizer sees any read past them.
    const std::vector<std::uint8_t> chunk(data + 1, data + size);
    const std::size_t chunkBytes = chunk.size();
    std::uint8_t none = 0;  // the pointer an empty chunk comes with

    TVSTEffect* effect = VstModuleMain(&QuietHost, &CreateModule<TChunkProbeModule>);
    if (effect == nullptr)
        Fail("VstModuleMain gave no effect");
    auto dispatch = [effect](VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr) {
        return effect->Dispatcher(effect, opcode, index, value, ptr, 0.0f);
    };
    TChunkProbeModule& m = *static_cast<TChunkProbeModule*>(effect->User);
    m.SetStateLayout(true);
    dispatch(effOpen);
    dispatch(effSetProgram, 0, current);
    void* handed = nullptr;
    dispatch(effGetChunk, 0, 0, &handed);  // every program's chunk filled from its state
    std::vector<std::string> before;
    for (VstInt32 p = 0; p < TChunkProbeModule::kPrograms; ++p)
        before.push_back(ChunkBytes(m.Programs()[p]));

    void* ptr = chunkBytes > 0 ? const_cast<std::uint8_t*>(chunk.data()) : &none;
    const VstIntPtr answer = dispatch(effSetChunk, bank ? 0 : 1, static_cast<VstIntPtr>(chunkBytes), ptr);
    if (bank)
    {
        std::vector<std::string> spans;
        const bool fits = SplitBank(static_cast<const std::uint8_t*>(ptr), chunkBytes, spans);
        if (answer != (fits ? static_cast<VstIntPtr>(chunkBytes) : 0))
            Fail("bank answer disagrees with the layout");
        for (VstInt32 p = 0; p < TChunkProbeModule::kPrograms; ++p)
            if (ChunkBytes(m.Programs()[p]) !=
                (fits ? spans[static_cast<std::size_t>(p)] : before[static_cast<std::size_t>(p)]))
                Fail(fits ? "a program does not hold its span" : "a refused bank changed a program");
    }
    else
    {
        if (answer != static_cast<VstIntPtr>(chunkBytes))
            Fail("program chunk refused");
        if (ChunkBytes(m.Programs()[current]) != std::string(static_cast<const char*>(ptr), chunkBytes))
            Fail("the program does not hold the chunk");
    }

    // What the host gets back is whole, and the values agree.
    const VstIntPtr programSize = dispatch(effGetChunk, 1, 0, &handed);
    CheckWholeProgramChunk(static_cast<const char*>(handed), static_cast<std::size_t>(programSize));
    const VstIntPtr bankSize = dispatch(effGetChunk, 0, 0, &handed);
    std::vector<std::string> spans;
    if (bankSize <= 0 ||
        !SplitBank(static_cast<const std::uint8_t*>(handed), static_cast<std::size_t>(bankSize), spans))
        Fail("the bank handed out does not split");
    for (const std::string& span : spans)
        CheckWholeProgramChunk(span.data(), span.size());
    for (VstInt32 k = 0; k < TChunkProbeModule::kParameters; ++k)
    {
        const float value = m.StoredValue(current, k);
        if (m.ParameterValue(k) != value || effect->GetParameter(effect, k) != m.ParameterToNormalized(k, value))
            Fail("host and module disagree on a value");
    }
    char display[256];
    std::memset(display, '#', sizeof(display));
    dispatch(effGetParamDisplay, 0, 0, display);
    if (std::memchr(display, '\0', sizeof(display)) == nullptr)
        Fail("display text without its NUL in 256 bytes");
    dispatch(effClose);
    return 0;
}

#ifdef KSQ_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return FuzzChunks(data, size);
}
#endif
