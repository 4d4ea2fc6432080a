// A module in chunk mode (the plug-in itself does not use it): three programs "Alpha", "Beta" and
// "Gamma", three parameters ("Level" first), handlers bound by name from its stored description. Shared by
// the chunk tests, the threads test and the chunk fuzz target, so it needs nothing but the module layer.
//
// Two chunk layouts:
//  - names (the default, for the layout and order tests): a program's chunk is its name; loading only
//    logs; every value is ChunkValue + index, and changes are logged, not kept. One thread only (Log).
//  - state (SetStateLayout(true)), the way a real chunk-mode module keeps its programs: the module holds
//    each program's values and a chunk is
//        [name length: 1 byte, at most 50][name][value count: 4 bytes LE, at most 3][values: f32 LE]
//    with nothing after the last value. Loading parses it into the program the chunk handler names (name
//    and values; a chunk that does not fit this layout changes nothing and is counted), a change goes into
//    the current program, and nothing is logged: every handler may run on any thread, the values are
//    lock-free slots and the audio thread reads them without a lock.
#pragma once

#include "module/KSQ_VSTModule.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace KSQ_Test {

class TChunkProbeModule : public TVSTModule
{
public:
    static constexpr VstInt32 kPrograms = 3;
    static constexpr VstInt32 kParameters = 3;
    static constexpr std::size_t kMaxNameBytes = 50;

    /** Program p starts with value 0.1 × (p + 1) + 0.2 × index for each parameter index. */
    TChunkProbeModule();

    // ---- names layout -----------------------------------------------------------------------------------
    /** The handlers' calls ("Store1P", "Load0B", "Change0=0.75"); names layout only, one thread. */
    std::vector<std::string> Log;
    /** Value of parameter 0; parameter i answers ChunkValue + i. */
    float ChunkValue = 0.25f;

    // ---- state layout -----------------------------------------------------------------------------------
    /** Switches the layout (before any other thread uses the module). */
    void SetStateLayout(bool value) noexcept { FStateLayout.store(value, std::memory_order_relaxed); }
    bool StateLayout() const noexcept { return FStateLayout.load(std::memory_order_relaxed); }
    /** Any thread: the value program keeps for parameter index (0 outside the ranges). */
    float StoredValue(VstInt32 program, VstInt32 index) const noexcept;
    /** Chunks the state layout refused since creation. */
    int RejectedChunks() const noexcept { return FRejected.load(std::memory_order_relaxed); }
    /** Chunk handler calls whose index was not the sender's own number (a program switch on another
        thread between the caller's two looks at the current program). */
    int MismatchedChunkCalls() const noexcept { return FMismatched.load(std::memory_order_relaxed); }

    /** A chunk of the state layout. */
    static std::vector<char> EncodeState(const std::string& name, std::span<const float> values);
    /** Parses a chunk of the state layout; false (and nothing written) when the bytes do not fit it. */
    static bool DecodeState(const char* data, std::size_t size, std::string& name, std::vector<float>& values);

    // ---- published handlers ---------------------------------------------------------------------------
    /** Host UI thread (effGetChunk): fills the program's chunk from its name (and values). */
    void StoreChunk(TCustomVstProgram* sender, VstInt32 index, bool isPreset);
    /** Host UI thread (effSetChunk): logs, or takes name and values from the chunk into program index. */
    void LoadChunk(TCustomVstProgram* sender, VstInt32 index, bool isPreset);
    /** Any thread, the audio thread included, no lock: the current program's value. */
    float GetChunkParameter(TCustomVSTModule* sender, VstInt32 index);
    /** Any thread that sets a parameter, no lock: logs, or keeps the value in the current program. */
    void ParameterChange(TCustomVSTModule* sender, VstInt32 index, float& value);
    /** Audio thread, the module's block lock only: one channel, output = input × Level. */
    void Process(float** inputs, float** outputs, VstInt32 sampleFrames);

private:
    std::atomic<bool> FStateLayout{false};
    std::atomic<int> FRejected{0};
    std::atomic<int> FMismatched{0};
    std::array<std::array<std::atomic<float>, kParameters>, kPrograms> FValues{};
};

}  // namespace KSQ_Test
