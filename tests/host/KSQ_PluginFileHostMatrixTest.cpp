// The built plug-in files under the habits of real hosts, as a table of host behaviours run at many sample
// rates: a different frame count on every call (also above the announced block size), 32- and 64-bit calls
// alternating, accumulating and in-place calls, mains switched off and on, rate and block-size changes
// between blocks, processing before open, before resume and while suspended. Whatever the host does, finite
// input gives finite output of a sane size; and loading, using and unloading a file 200 times in one process
// keeps neither memory nor descriptors.
#include "support/KSQ_Sanitizers.h"
#include "support/KSQ_TestHost.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <malloc.h>
#include <fstream>
#include <limits>
#include <string>
#include <vector>
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define KSQ_UNDER_VALGRIND() (RUNNING_ON_VALGRIND != 0)
#else
#define KSQ_UNDER_VALGRIND() false
#endif

namespace {
using KSQ_Test::kPluginBuilds;
using KSQ_Test::TPluginTableTest;

/** Small deterministic generator (the test must see the same calls on every run). */
class TCallDice
{
public:
    explicit TCallDice(std::uint32_t seed) : FState(seed * 2654435761u + 1u) {}
    std::uint32_t Next()
    {
        FState ^= FState << 13;
        FState ^= FState >> 17;
        FState ^= FState << 5;
        return FState;
    }
    int Between(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<std::uint32_t>(hi - lo + 1)); }

private:
    std::uint32_t FState;
};

/** Largest output magnitude we accept: the loudest program's make-up (40 dB = ×100) on a ±0.5 input,
    and room for the shaper and the filters' overshoot. */
constexpr double kSaneOutputBound = 100.0;

/** What one host behaviour does between two process calls. */
enum class TStep
{
    Nothing,
    MainsOffOn,       // suspend, resume
    ChangeRate,       // suspend, new rate, resume (as hosts do)
    ChangeRateLive,   // a rate change while running (hosts that do it anyway)
    ChangeBlockSize,  // suspend, new block size, resume
    HostileRate,      // 0, negative, NaN or an infinity: refused, the old rate stays
};

struct THostCase
{
    const char* Name;
    double RateHz;
};

void PrintTo(const THostCase& c, std::ostream* os)
{
    *os << c.Name;
}

const THostCase kHostCases[] = {
    {"Rate8k", 8000.0},      {"Rate11k", 11025.0},    {"Rate22k", 22050.0},   {"Rate44k", 44100.0},
    {"Rate48k", 48000.0},    {"Rate88k", 88200.0},    {"Rate96k", 96000.0},   {"Rate176k", 176400.0},
    {"Rate192k", 192000.0},  {"Rate352k", 352800.0},  {"Rate384k", 384000.0}, {"Odd7999", 7999.0},
    {"Odd12345", 12345.678}, {"Dsd2822k", 2822400.0},
};

struct TRun
{
    std::int64_t Calls = 0;
    std::int64_t NonFinite = 0;
    double Peak = 0.0;
};

/** One call of a random kind and length; input a sine sweep with a little noise, ±0.5 at most. */
class THostScript
{
public:
    THostScript(TVstPluginInstance& fx, int channels, std::uint32_t seed) : FFx(fx), FChannels(channels), FDice(seed) {}

    void Call(int frames, TRun& run)
    {
        const int kind = FDice.Between(0, 5);
        const bool wide = kind >= 3;
        const bool inPlace = kind == 2 || kind == 5;
        const bool accumulating = kind == 1;
        if (wide)
            Run<double>(frames, inPlace, false, run);
        else
            Run<float>(frames, inPlace, accumulating, run);
    }

private:
    template <typename Sample>
    void Run(int frames, bool inPlace, bool accumulating, TRun& run)
    {
        TVstAudioBuffer<Sample> in(FChannels, frames), out(FChannels, frames);
        for (int ch = 0; ch < FChannels; ++ch)
            for (int i = 0; i < frames; ++i, ++FPhase)
                in.At(ch, i) = Sample(0.45 * std::sin(1e-5 * FPhase * (1.0 + 1e-6 * FPhase)) +
                                      0.05 * ((FDice.Next() >> 8) / 8388608.0 - 1.0));
        TVstAudioBuffer<Sample>& target = inPlace ? in : out;
        if constexpr (std::is_same_v<Sample, double>)
            FFx.ProcessDoubleReplacing(in.Pointers(), target.Pointers(), frames);
        else if (accumulating)
            FFx.Process(in.Pointers(), target.Pointers(), frames);
        else
            FFx.ProcessReplacing(in.Pointers(), target.Pointers(), frames);
        ++run.Calls;
        for (Sample s : target.Data())
        {
            if (!std::isfinite(s))
                ++run.NonFinite;
            else
                run.Peak = std::max(run.Peak, std::fabs(static_cast<double>(s)));
        }
    }

    TVstPluginInstance& FFx;
    int FChannels;
    TCallDice FDice;
    std::int64_t FPhase = 0;
};

using PluginHostMatrix = TPluginTableTest<THostCase>;

TEST_P(PluginHostMatrix, FiniteSaneOutputWhateverTheHostDoes)
{
    const float rate = static_cast<float>(Case().RateHz);
    auto fx = Create();
    ASSERT_TRUE(fx->IsCreated());
    TRun run;
    THostScript script(*fx, Build().Channels, static_cast<std::uint32_t>(Case().RateHz));
    TCallDice dice(static_cast<std::uint32_t>(Case().RateHz) ^ 0xA5A5u);

    // Before open, before resume (a host that forgets it) and while suspended.
    script.Call(256, run);
    fx->SetSampleRate(rate);
    fx->SetBlockSize(512);
    fx->Open();
    script.Call(300, run);
    fx->Resume();
    fx->Suspend();
    script.Call(700, run);
    fx->Resume();

    const float hostile[] = {0.0f, -rate, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    VstInt32 blockSize = 512;
    for (int call = 0; call < 120; ++call)
    {
        // Mostly within the announced size, now and then past it, once in a while a single frame.
        const int roll = dice.Between(0, 99);
        const int frames = roll < 5 ? 1 : roll < 85 ? dice.Between(1, blockSize) : dice.Between(blockSize, 8192);
        script.Call(frames, run);
        switch (static_cast<TStep>(dice.Between(0, 14) < 9 ? 0 : dice.Between(1, 5)))
        {
        case TStep::Nothing: break;
        case TStep::MainsOffOn:
            fx->Suspend();
            fx->Resume();
            break;
        case TStep::ChangeRate:
            fx->Suspend();
            fx->SetSampleRate(call % 2 == 0 ? rate : 44100.0f);
            fx->Resume();
            break;
        case TStep::ChangeRateLive: fx->SetSampleRate(call % 2 == 0 ? 48000.0f : rate); break;
        case TStep::ChangeBlockSize:
            fx->Suspend();
            blockSize = dice.Between(1, 8192);
            fx->SetBlockSize(blockSize);
            fx->Resume();
            break;
        case TStep::HostileRate: fx->SetSampleRate(hostile[dice.Between(0, 4)]); break;
        }
    }
    fx->Suspend();
    EXPECT_EQ(fx->Close(), 1);
    EXPECT_EQ(run.Calls, 123);
    EXPECT_EQ(run.NonFinite, 0);
    EXPECT_LT(run.Peak, kSaneOutputBound);
}

INSTANTIATE_TEST_SUITE_P(Builds, PluginHostMatrix,
                         ::testing::Combine(::testing::ValuesIn(kPluginBuilds), ::testing::ValuesIn(kHostCases)),
                         KSQ_Test::BuildAndCaseName<THostCase>);

// ---- load and unload cycles --------------------------------------------------------------------------------

/** Resident memory of this process in KiB (VmRSS), or -1 where /proc is not there. Free heap pages go back
    to the system first, so that what is counted is what is still in use. */
long ResidentKiB()
{
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

int OpenDescriptors()
{
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd"))
    {
        while (::readdir(dir) != nullptr)
            ++count;
        ::closedir(dir);
    }
    return count;
}

using PluginLifeCycles = KSQ_Test::TPluginFileTest;

// A host that scans, opens and closes plug-ins all day: 200 rounds of load, create, open, process, close and
// unload. The file's memory and descriptors go with it every time (the sanitizer build checks the leaks; its
// own bookkeeping makes resident memory meaningless there, so only descriptors are compared; the same
// under valgrind, whose memcheck finds the leaks there). The readings are recorded as test properties.
TEST_P(PluginLifeCycles, TwoHundredLoadOpenProcessCloseUnloadRounds)
{
    const std::string path = KSQ_Test::PluginPath(Build());
    FFile.reset();
    auto round = [&] {
        auto file = TVstPluginFile::Load(path);
        auto fx = file->CreateInstance();
        ASSERT_TRUE(fx->IsCreated());
        KSQ_Test::OpenForPlaying(*fx, 48000.0f, 512);
        TVstAudioBuffer<float> in(Build().Channels, 512, 0.25f), out(Build().Channels, 512);
        for (int block = 0; block < 4; ++block)
            fx->ProcessReplacing(in, out);
        fx->Suspend();
        EXPECT_EQ(fx->Close(), 1);
    };
    // The first reading touches code and buffers of its own (the stream library's): read once before.
    ResidentKiB();
    OpenDescriptors();
    [[maybe_unused]] long rssAt20 = 0;  // read only where memory is measured
    int descriptorsAt20 = 0;
    for (int cycle = 1; cycle <= 200; ++cycle)
    {
        round();
        if (cycle == 20)
        {
            rssAt20 = ResidentKiB();
            descriptorsAt20 = OpenDescriptors();
        }
    }
    EXPECT_EQ(OpenDescriptors(), descriptorsAt20);
    RecordProperty("descriptors_at_20", descriptorsAt20);
#if !KSQ_TEST_SANITIZED_ALLOCATOR
    const long rssAt200 = ResidentKiB();
    RecordProperty("resident_kib_at_20", static_cast<int>(rssAt20));
    RecordProperty("resident_kib_at_200", static_cast<int>(rssAt200));
    // Under valgrind the resident memory is memcheck's (it keeps the code of every unloaded copy).
    if (rssAt20 >= 0 && !KSQ_UNDER_VALGRIND())
    {
        EXPECT_LE(rssAt200, rssAt20 + 64)
            << "resident memory grew from " << rssAt20 << " KiB to " << rssAt200 << " KiB";
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Builds, PluginLifeCycles, ::testing::ValuesIn(kPluginBuilds), KSQ_Test::BuildName);
}  // namespace
