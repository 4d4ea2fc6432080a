// The plug-in module under a host's threads at once: eight instances (mono and stereo) processing on eight
// audio threads while two other threads set parameters, switch programs, set and read program names, read
// display texts and type values in. Run by every build; the ThreadSanitizer stage of the test command is
// where it shows a race. Once the writers stop, every instance agrees with itself: the normalised value the
// host reads, the current program's value and the compressor's setting after the next block.
// The plug-in does not use chunk mode, so chunk requests run on the chunk-mode probe module
// (support/KSQ_ChunkProbeModule.h, state layout): one thread gets and sets program and bank chunks while
// another switches programs, sets parameters and names, and an audio thread per instance processes.
#include "plugin/VeltrasonicCompressorDM.h"
#include "support/KSQ_ChunkProbeModule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {
using TDM = TVeltrasonicCompressorDataModule;

// Instances get their channel count from the index: even ones are mono, odd ones stereo, so eight
// gives four of each.
constexpr int kInstances = 8;
constexpr int kWriters = 2;
constexpr int kBlockFrames = 256;

/** A host callback that may be called from any thread: it counts and answers, nothing more. */
std::atomic<int> gHostRequests{0};

VstIntPtr KSQ_VSTCALLBACK ThreadSafeHost(TVSTEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
{
    // Relaxed order is enough, because the counter guards no other data and requests may arrive
    // from several threads at once.
    gHostRequests.fetch_add(1, std::memory_order_relaxed);
    switch (opcode)
    {
    case amVersion: return 2400;
    case amGetProductString: std::strcpy(static_cast<char*>(ptr), "Threads Test Host"); return 1;
    default: return 0;
    }
}

/** An instance made by the entry point's way, opened as a host opens it, closed with effClose. */
class TInstance
{
public:
    // A null effect leaves the object half built: the constructor returns early, the destructor
    // then does nothing, and the tests must check Effect() before any other call, as Dispatch and
    // Module dereference it unchecked. Otherwise the channel count, sample rate and block size are
    // set before effOpen, and processing is switched on last.
    explicit TInstance(int channels) : FChannels(channels), FEffect(VstModuleMain(&ThreadSafeHost, &CreateModule<TDM>))
    {
        if (FEffect == nullptr)
            return;
        FEffect->numInputs = FEffect->numOutputs = channels;  // what the entry point of the build writes
        Dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
        Dispatch(effSetBlockSize, 0, kBlockFrames);
        Dispatch(effOpen);
        Dispatch(effMainsChanged, 0, 1);
    }
    // Undoes the constructor in reverse: processing goes off before effClose. FEffect is not
    // touched after effClose, and no thread may still be using the instance here, so the tests
    // join their threads before the vector of instances goes away.
    ~TInstance()
    {
        if (FEffect != nullptr)
        {
            Dispatch(effMainsChanged, 0, 0);
            Dispatch(effClose);
        }
    }
    TInstance(const TInstance&) = delete;
    TInstance& operator=(const TInstance&) = delete;

    TVSTEffect* Effect() const noexcept { return FEffect; }
    // The cast is unchecked. It holds because the constructor built the effect with
    // CreateModule<TDM>, so User must point to that same module type.
    TDM& Module() const noexcept { return *static_cast<TDM*>(FEffect->User); }
    int Channels() const noexcept { return FChannels; }
    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return FEffect->Dispatcher(FEffect, opcode, index, value, ptr, opt);
    }

    /** One block through the 32- or 64-bit replacing entry. */
    void ProcessBlock(bool wide, std::uint32_t& phase)
    {
        if (wide)
            Run<double>(FEffect->Process64Replacing, phase);
        else
            Run<float>(FEffect->Process32Replacing, phase);
    }

private:
    // Sample is passed explicitly and Entry is deduced from the function pointer, so one body
    // serves both widths. The buffers are new for each call and belong to the calling thread; only
    // FEffect and the failure counter are shared.
    template <typename Sample, typename Entry>
    void Run(Entry entry, std::uint32_t& phase)
    {
        // The channels lie one after the other in a single buffer: 256 samples for mono, 512 for
        // stereo with the second channel starting at sample 256.
        std::vector<Sample> in(static_cast<std::size_t>(FChannels * kBlockFrames));
        std::vector<Sample> out(in.size());
        // The phase runs on through the whole buffer and across calls, so the second channel of a
        // stereo block carries on the sine where the first ended instead of repeating it. The peak
        // is 0.5.
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = Sample(0.5 * std::sin(0.01 * ++phase));
        // For a mono instance the second pointer is one past the end of the buffer. It may be
        // formed but not read or written, which is why numInputs and numOutputs have to match
        // FChannels.
        Sample* ins[2] = {in.data(), in.data() + kBlockFrames};
        Sample* outs[2] = {out.data(), out.data() + kBlockFrames};
        entry(FEffect, ins, outs, kBlockFrames);
        // Failures are counted rather than asserted, since this runs on an audio thread; the test
        // reads the total after joining it.
        for (Sample s : out)
            if (!std::isfinite(s))
                FNonFinite.fetch_add(1, std::memory_order_relaxed);
    }

    int FChannels;
    TVSTEffect* FEffect;

public:
    std::atomic<int> FNonFinite{0};
};

/** The compressor property behind each parameter, as the change handlers set it. */
double CompressorSetting(const TDM& m, int index)
{
    // Reads the live compressor directly with no synchronisation of its own, so the test calls it
    // only after the writer and audio threads have been joined.
    const TLightweightSoftKneeCompressor& c = *m.SignalPath().Compressor();
    switch (index)
    {
    case 0: return c.Attack();
    case 1: return c.Release();
    case 2: return c.Threshold_dB();
    case 3: return c.Ratio();
    case 4: return c.Knee_dB();
    // Stands for index 5, the last parameter. A parameter added to the module needs its own case,
    // or it would be compared with the make-up gain.
    default: return c.MakeUpGain_dB();
    }
}

TEST(PluginThreads, EightInstancesProcessWhileTwoThreadsChangeEverything)
{
    std::vector<std::unique_ptr<TInstance>> fx;
    for (int i = 0; i < kInstances; ++i)
    {
        fx.push_back(std::make_unique<TInstance>(i % 2 == 0 ? 1 : 2));
        // The assertion returns from the test on failure. That is harmless here because no thread
        // has started yet; destroying a joinable std::thread would end the process.
        ASSERT_NE(fx.back()->Effect(), nullptr);
    }

    std::atomic<bool> writing{true}, processing{true};
    std::atomic<std::int64_t> blocks{0}, writes{0};
    std::vector<std::thread> threads;
    // The index is captured by value because the loop goes on changing it while the thread runs.
    // Everything else is captured by reference and outlives the joins below.
    for (int i = 0; i < kInstances; ++i)
        threads.emplace_back([&, i] {
            std::uint32_t phase = static_cast<std::uint32_t>(i) * 1000u;
            bool wide = false;
            while (processing.load(std::memory_order_acquire))
            {
                // The flag flips before the call, so a thread starts with a 64-bit block and then
                // alternates, making both entries run against the same module state.
                fx[static_cast<std::size_t>(i)]->ProcessBlock(wide = !wide, phase);
                blocks.fetch_add(1, std::memory_order_relaxed);
            }
        });
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&, w] {
            // The seeds are fixed and differ per writer, so the sequence of draws repeats from run
            // to run while the interleaving does not. A seed must not be zero, because the shifts
            // and exclusive ors would then give zero for ever.
            std::uint32_t dice = 0x9E3779B9u * static_cast<std::uint32_t>(w + 1);
            auto next = [&dice] {
                dice ^= dice << 13;
                dice ^= dice >> 17;
                dice ^= dice << 5;
                return dice;
            };
            char text[256];
            for (int op = 0; op < 4000; ++op)
            {
                // Both writers draw from all eight instances, so they can hit the same one at the
                // same moment, also between another writer's begin and end of a program switch.
                TInstance& f = *fx[next() % kInstances];
                const auto index = static_cast<VstInt32>(next() % TDM::kParameterCount);
                switch (next() % 8)
                {
                case 0:
                    // Drawing from 1001 steps includes both ends of the range: 0 gives 0.0 and
                    // 1000 gives 1.0.
                    f.Effect()->SetParameter(f.Effect(), index, static_cast<float>((next() % 1001) / 1000.0));
                    break;
                case 1:
                    f.Dispatch(effBeginSetProgram);
                    f.Dispatch(effSetProgram, 0, static_cast<VstIntPtr>(next() % 16));
                    f.Dispatch(effEndSetProgram);
                    break;
                case 2:
                    // The longest name, such as "Name 999 from writer 1", has 22 characters, well
                    // below the 64 the final check allows.
                    std::snprintf(text, sizeof(text), "Name %u from writer %d", next() % 1000, w);
                    f.Dispatch(effSetProgramName, 0, 0, text);
                    break;
                case 3: f.Dispatch(effGetProgramName, 0, 0, text); break;
                case 4: f.Dispatch(effGetProgramNameIndexed, static_cast<VstInt32>(next() % 16), 0, text); break;
                case 5: f.Dispatch(effGetParamDisplay, index, 0, text); break;
                case 6:
                    // Gives whole numbers from -10 to 9. The cast comes before the subtraction
                    // because a draw of 3 must give -7, while unsigned arithmetic would wrap to a
                    // huge value.
                    std::snprintf(text, sizeof(text), "%d", static_cast<int>(next() % 20) - 10);
                    f.Dispatch(effString2Parameter, index, 0, text);
                    break;
                default: (void)f.Effect()->GetParameter(f.Effect(), index); break;
                }
                writes.fetch_add(1, std::memory_order_relaxed);
            }
        });
    // The writers were added after the audio threads, so they sit at indices 8 and 9. They are
    // joined first, while the audio threads keep processing.
    for (int w = 0; w < kWriters; ++w)
        threads[static_cast<std::size_t>(kInstances + w)].join();
    writing = false;
    // Every instance runs at least one more block after the last write.
    const std::int64_t blocksAtStop = blocks.load();
    while (blocks.load() < blocksAtStop + 4 * kInstances)
        std::this_thread::yield();
    // An audio thread looks at this flag only between blocks, so it finishes the block in hand
    // before it leaves its loop and can be joined.
    processing.store(false, std::memory_order_release);
    for (int i = 0; i < kInstances; ++i)
        threads[static_cast<std::size_t>(i)].join();

    EXPECT_EQ(writes.load(), kWriters * 4000);
    RecordProperty("blocks", static_cast<int>(blocks.load()));
    RecordProperty("host_calls", static_cast<int>(writes.load()));
    for (int i = 0; i < kInstances; ++i)
    {
        SCOPED_TRACE("instance " + std::to_string(i));
        TInstance& f = *fx[static_cast<std::size_t>(i)];
        EXPECT_EQ(f.FNonFinite.load(), 0);
        TDM& m = f.Module();
        // All threads are joined by now, so the program can be held by reference and compared
        // without another thread changing it.
        const auto& program = m.Programs()[m.CurrentProgram()];
        for (int p = 0; p < TDM::kParameterCount; ++p)
        {
            SCOPED_TRACE("parameter " + std::to_string(p));
            const float value = m.ParameterValue(p);
            EXPECT_EQ(value, program.ParameterValue(p));
            const float normalised = f.Effect()->GetParameter(f.Effect(), p);
            // The tolerance is absolute near zero and relative for large values: at -20 it is 1e-4
            // times 21, or 0.0021. It leaves room for rounding on the way to the 0..1 range and
            // back.
            EXPECT_NEAR(m.NormalizedToParameter(p, normalised), value, 1e-4 * (1.0 + std::fabs(value)));
            // A hundred times tighter than the check above, since this comparison involves no trip
            // through the 0..1 range.
            EXPECT_NEAR(CompressorSetting(m, p), value, 1e-6 * (1.0 + std::fabs(value)));
        }
        char name[256] = {};
        f.Dispatch(effGetProgramName, 0, 0, name);
        EXPECT_LT(std::strlen(name), 64u);
    }
}

// ---- chunk requests on the chunk-mode probe module -------------------------------------------------------

using KSQ_Test::TChunkProbeModule;

// The caller owns the state, so threads with their own variable need no locking. The new state is
// also the returned value, and a state of zero would stay zero.
std::uint32_t NextDice(std::uint32_t& dice)
{
    dice ^= dice << 13;
    dice ^= dice >> 17;
    dice ^= dice << 5;
    return dice;
}

/** A probe instance in the state layout, opened, with one mono audio entry. */
class TProbeInstance
{
public:
    TProbeInstance() : FEffect(VstModuleMain(&ThreadSafeHost, &CreateModule<TChunkProbeModule>))
    {
        if (FEffect == nullptr)
            return;
        // The layout is chosen before the instance is opened and before any other thread can reach
        // it, so chunk requests see one format throughout.
        Module().SetStateLayout(true);
        Dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
        Dispatch(effSetBlockSize, 0, kBlockFrames);
        Dispatch(effOpen);
        Dispatch(effMainsChanged, 0, 1);
    }
    ~TProbeInstance()
    {
        if (FEffect != nullptr)
        {
            Dispatch(effMainsChanged, 0, 0);
            Dispatch(effClose);
        }
    }
    TProbeInstance(const TProbeInstance&) = delete;
    TProbeInstance& operator=(const TProbeInstance&) = delete;

    TVSTEffect* Effect() const noexcept { return FEffect; }
    TChunkProbeModule& Module() const noexcept { return *static_cast<TChunkProbeModule*>(FEffect->User); }
    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return FEffect->Dispatcher(FEffect, opcode, index, value, ptr, opt);
    }
    /** One block; counts outputs that are not the input times a level within 0..1. */
    void ProcessBlock(std::uint32_t& phase)
    {
        float in[kBlockFrames], out[kBlockFrames];
        for (float& x : in)
            x = static_cast<float>(0.5 * std::sin(0.01 * ++phase));
        float* ins[1] = {in};
        float* outs[1] = {out};
        FEffect->Process32Replacing(FEffect, ins, outs, kBlockFrames);
        // A gain within 0..1 can never make a sample larger: an input of 0.4 allows outputs from
        // -0.4 to 0.4, and an input of 0 allows only 0. The finite test is needed separately
        // because any comparison with NaN is false and would let it pass.
        for (int i = 0; i < kBlockFrames; ++i)
            if (!std::isfinite(out[i]) || std::fabs(out[i]) > std::fabs(in[i]))
                BadSamples.fetch_add(1, std::memory_order_relaxed);
    }

    std::atomic<int> BadSamples{0};

private:
    TVSTEffect* FEffect;
};

/** Whether a chunk handed out is whole: the state layout, a name one of the threads gave, values 0..1. */
bool WholeProgramChunk(const char* data, std::size_t size)
{
    std::string name;
    std::vector<float> values;
    if (!TChunkProbeModule::DecodeState(data, size, name, values) || values.size() != TChunkProbeModule::kParameters)
        return false;
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    for (float v : values)
        if (!(v >= 0.0f && v <= 1.0f))
            return false;
    // The extra character catches text after the number: "Named 12" converts one item and passes,
    // "Named 12x" converts two and fails.
    unsigned number = 0;
    char tail = 0;
    return name == "Alpha" || name == "Beta" || name == "Gamma" ||
           std::sscanf(name.c_str(), "Named %u%c", &number, &tail) == 1 ||
           std::sscanf(name.c_str(), "Chunk %u%c", &number, &tail) == 1;
}

// Walks a bank made of kPrograms entries, each a four-byte length followed by a program chunk of
// that length. The lengths must lead exactly to the end, so a bank that is cut short or has bytes
// left over is refused.
bool WholeBank(const char* data, std::size_t size)
{
    std::size_t position = 0;
    for (int k = 0; k < TChunkProbeModule::kPrograms; ++k)
    {
        if (position + 4 > size)
            return false;
        std::uint32_t length = 0;
        // The length is stored lowest byte first, so it is put together from the fourth byte down:
        // 2C 01 00 00 gives 0x12C, or 300. The unsigned cast keeps bytes above 7F from being
        // sign-extended into the higher bits.
        for (int i = 3; i >= 0; --i)
            length = (length << 8) | static_cast<unsigned char>(data[position + static_cast<std::size_t>(i)]);
        position += 4;
        // The bounds check has to stand first, so that the decoder is never handed a range
        // reaching past the chunk.
        if (position + length > size || !WholeProgramChunk(data + position, length))
            return false;
        position += length;
    }
    return position == size;
}

TEST(PluginThreads, ChunkRequestsOnOneThreadWhileAnotherSwitchesSetsAndNames)
{
    constexpr int kProbes = 2;
    constexpr int kOperations = 20000;
    std::vector<std::unique_ptr<TProbeInstance>> fx;
    for (int i = 0; i < kProbes; ++i)
    {
        fx.push_back(std::make_unique<TProbeInstance>());
        ASSERT_NE(fx.back()->Effect(), nullptr);
    }

    std::atomic<bool> processing{true};
    std::atomic<std::int64_t> blocks{0};
    std::atomic<int> brokenChunks{0}, refusedSets{0}, chunkCalls{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kProbes; ++i)
        threads.emplace_back([&, i] {
            std::uint32_t phase = static_cast<std::uint32_t>(i) * 777u;
            while (processing.load(std::memory_order_acquire))
            {
                fx[static_cast<std::size_t>(i)]->ProcessBlock(phase);
                blocks.fetch_add(1, std::memory_order_relaxed);
            }
        });
    // The chunk thread: the host's save and load of programs and banks.
    threads.emplace_back([&] {
        std::uint32_t dice = 0x2545F491u;
        for (int op = 0; op < kOperations; ++op)
        {
            // The instance, value, name and operation are drawn on every pass, even when a get
            // ignores some of them, so each pass uses four draws whatever it does.
            TProbeInstance& f = *fx[NextDice(dice) % kProbes];
            void* data = nullptr;
            const float v = static_cast<float>(NextDice(dice) % 1001) / 1000.0f;
            const std::string name = "Chunk " + std::to_string(NextDice(dice) % 100000);
            // All three values stay within 0..1, as WholeProgramChunk requires when they are read
            // back: 0.8 gives 0.8, 0.2 and 0.4.
            const std::vector<char> program =
                TChunkProbeModule::EncodeState(name, std::vector<float>{v, 1.0f - v, v * 0.5f});
            switch (NextDice(dice) % 5)
            {
            case 0:
            {
                // Index 1 asks for the current program and index 0 for the whole bank. The
                // returned pointer is not freed here, and its bytes are checked while the other
                // thread goes on changing the module, so a buffer altered after being handed out
                // could show up as broken.
                const VstIntPtr size = f.Dispatch(effGetChunk, 1, 0, &data);
                if (size <= 0 || !WholeProgramChunk(static_cast<const char*>(data), static_cast<std::size_t>(size)))
                    brokenChunks.fetch_add(1);
                break;
            }
            case 1:
            {
                const VstIntPtr size = f.Dispatch(effGetChunk, 0, 0, &data);
                if (size <= 0 || !WholeBank(static_cast<const char*>(data), static_cast<std::size_t>(size)))
                    brokenChunks.fetch_add(1);
                break;
            }
            case 2:
            case 3:
                // A set counts as accepted only if the call returns the full byte count. Two of
                // the five draws come here, so single programs are loaded twice as often as banks.
                if (f.Dispatch(effSetChunk, 1, static_cast<VstIntPtr>(program.size()),
                               const_cast<char*>(program.data())) != static_cast<VstIntPtr>(program.size()))
                    refusedSets.fetch_add(1);
                break;
            default:
            {
                // Builds the layout WholeBank reads, with the same program in every slot, so one
                // accepted load gives all programs the same name and values.
                std::vector<char> bank;
                for (int k = 0; k < TChunkProbeModule::kPrograms; ++k)
                {
                    // Writes the length lowest byte first: a size of 300 becomes 2C 01 00 00.
                    for (int shift = 0; shift < 32; shift += 8)
                        bank.push_back(static_cast<char>((program.size() >> shift) & 0xFF));
                    bank.insert(bank.end(), program.begin(), program.end());
                }
                if (f.Dispatch(effSetChunk, 0, static_cast<VstIntPtr>(bank.size()), bank.data()) !=
                    static_cast<VstIntPtr>(bank.size()))
                    refusedSets.fetch_add(1);
                break;
            }
            }
            chunkCalls.fetch_add(1, std::memory_order_relaxed);
        }
    });
    // The other thread: program switches, parameters, names and texts.
    threads.emplace_back([&] {
        std::uint32_t dice = 0x9E3779B9u;
        char text[256];
        for (int op = 0; op < kOperations; ++op)
        {
            TProbeInstance& f = *fx[NextDice(dice) % kProbes];
            const auto index = static_cast<VstInt32>(NextDice(dice) % TChunkProbeModule::kParameters);
            switch (NextDice(dice) % 6)
            {
            case 0:
                f.Effect()->SetParameter(f.Effect(), index, static_cast<float>(NextDice(dice) % 1001) / 1000.0f);
                break;
            case 1:
                f.Dispatch(effBeginSetProgram);
                f.Dispatch(effSetProgram, 0, static_cast<VstIntPtr>(NextDice(dice) % 4));
                f.Dispatch(effEndSetProgram);
                break;
            case 2:
                // The wording has to match the pattern in WholeProgramChunk; a name of another
                // form would make good chunks count as broken.
                std::snprintf(text, sizeof(text), "Named %u", NextDice(dice) % 100000);
                f.Dispatch(effSetProgramName, 0, 0, text);
                break;
            case 3: f.Dispatch(effGetProgramNameIndexed, static_cast<VstInt32>(NextDice(dice) % 3), 0, text); break;
            case 4: f.Dispatch(effGetParamDisplay, index, 0, text); break;
            default: (void)f.Effect()->GetParameter(f.Effect(), index); break;
            }
        }
    });
    // The chunk thread and the other control thread follow the audio threads in the vector, at
    // indices kProbes and kProbes + 1.
    threads[kProbes].join();
    threads[kProbes + 1].join();
    const std::int64_t blocksAtStop = blocks.load();
    while (blocks.load() < blocksAtStop + 4 * kProbes)
        std::this_thread::yield();
    processing.store(false, std::memory_order_release);
    for (int i = 0; i < kProbes; ++i)
        threads[static_cast<std::size_t>(i)].join();

    EXPECT_EQ(chunkCalls.load(), kOperations);
    RecordProperty("blocks", static_cast<int>(blocks.load()));
    RecordProperty("host_calls", 2 * kOperations);
    EXPECT_EQ(brokenChunks.load(), 0);
    EXPECT_EQ(refusedSets.load(), 0);
    for (int i = 0; i < kProbes; ++i)
    {
        SCOPED_TRACE("probe " + std::to_string(i));
        TProbeInstance& f = *fx[static_cast<std::size_t>(i)];
        TChunkProbeModule& m = f.Module();
        EXPECT_EQ(f.BadSamples.load(), 0);
        EXPECT_EQ(m.RejectedChunks(), 0);
        EXPECT_EQ(m.MismatchedChunkCalls(), 0);
        // At rest the host's value, the module's and the program chunk say the same.
        const VstInt32 current = m.CurrentProgram();
        void* data = nullptr;
        const VstIntPtr size = f.Dispatch(effGetChunk, 1, 0, &data);
        std::string name;
        std::vector<float> values;
        // Asserted rather than expected, because the comparisons below mean nothing without a
        // decoded name and values. All threads are joined, so leaving the test here is harmless.
        ASSERT_TRUE(TChunkProbeModule::DecodeState(static_cast<const char*>(data), static_cast<std::size_t>(size), name,
                                                   values));
        EXPECT_EQ(name, m.Programs()[current].DisplayName());
        // Must stop the test on a mismatch, since the loop below indexes values up to kParameters.
        ASSERT_EQ(values.size(), std::size_t{TChunkProbeModule::kParameters});
        for (VstInt32 k = 0; k < TChunkProbeModule::kParameters; ++k)
        {
            SCOPED_TRACE("parameter " + std::to_string(k));
            // Compares the bit patterns, so the chunk must carry the stored float unchanged: 0.0
            // and -0.0, equal as floats, would differ here.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(values[static_cast<std::size_t>(k)]),
                      std::bit_cast<std::uint32_t>(m.StoredValue(current, k)));
            EXPECT_EQ(m.ParameterValue(k), m.StoredValue(current, k));
            // An exact comparison: the host's read has to give the very float that the module's
            // own mapping makes of the stored value.
            EXPECT_EQ(f.Effect()->GetParameter(f.Effect(), k), m.ParameterToNormalized(k, m.StoredValue(current, k)));
        }
    }
}
}  // namespace
