// Loading the built plug-in files through our host, for the tests of every layer: the two builds as a
// table, fixtures that load a build by name, and process buffers that tell whether a plug-in wrote them.
//
// The including test target defines KSQ_PLUGIN_DIR (the folder of the built plug-in files) and links
// ksq_vsthost.
#pragma once

#include "vsthost/KSQ_VstHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>

#ifndef KSQ_PLUGIN_DIR
#error "KSQ_PLUGIN_DIR must name the folder of the built plug-in files"
#endif
#ifndef KSQ_PLUGIN_SUFFIX
#define KSQ_PLUGIN_SUFFIX ".so"
#endif

namespace KSQ_Test {

/** Whether an opened plug-in writes its outputs: every frame of every valid call, whatever block size
    the host announced (the outputs stay as the host left them only before open and after close). */
inline constexpr bool kPluginProcessesAudio = true;

/** One of the two plug-in files built from the code base. */
struct TPluginBuild
{
    const char* Name;      // "Mono", "Stereo": used in test names
    const char* BaseName;  // file name without the suffix
    int Channels;          // inputs = outputs
    const char* UniqueId;  // the record's four-character code
};

inline constexpr TPluginBuild kPluginBuilds[] = {
    {"Mono", "VeltrasonicCompressorMono", 1, "KRP1"},
    {"Stereo", "VeltrasonicCompressorStereo", 2, "KRP2"},
};

/** Keeps test listings readable: a build prints as its name. */
inline void PrintTo(const TPluginBuild& build, std::ostream* out)
{
    *out << build.Name;
}

inline std::string PluginPath(const TPluginBuild& build)
{
    return std::string(KSQ_PLUGIN_DIR) + "/" + build.BaseName + KSQ_PLUGIN_SUFFIX;
}

/** The build called name ("Mono" or "Stereo"). */
inline const TPluginBuild& PluginBuild(std::string_view name)
{
    for (const TPluginBuild& b : kPluginBuilds)
        if (name == b.Name)
            return b;
    throw std::invalid_argument("no plug-in build called " + std::string(name));
}

inline std::shared_ptr<TVstPluginFile> LoadPluginBuild(const TPluginBuild& build)
{
    return TVstPluginFile::Load(PluginPath(build));
}

/** The block size a plug-in starts with, and the one OpenForPlaying announces by default. */
inline constexpr VstInt32 kDefaultBlockFrames = 1024;

/** Sets the instance up as a DAW does before playing: rate, block size, open, resume. */
inline void OpenForPlaying(TVstPluginInstance& fx, float rateHz = 44100.0f, VstInt32 blockFrames = kDefaultBlockFrames)
{
    fx.SetSampleRate(rateHz);
    fx.SetBlockSize(blockFrames);
    fx.Open();
    fx.Resume();
}

/** Names a test instance after its build. */
inline std::string BuildName(const ::testing::TestParamInfo<TPluginBuild>& info)
{
    return info.param.Name;
}

/** A fixture per build: the build's file is loaded for each test. */
class TPluginFileTest : public ::testing::TestWithParam<TPluginBuild>
{
protected:
    void SetUp() override { FFile = LoadPluginBuild(GetParam()); }
    const TPluginBuild& Build() const { return GetParam(); }
    std::unique_ptr<TVstPluginInstance> Create(const TVstHostConfig& config = {})
    {
        return FFile->CreateInstance(config);
    }

    std::shared_ptr<TVstPluginFile> FFile;
};

/** A fixture per build and table row: TestWithParam<tuple<build, row>>; rows carry a Name. */
template <typename TCase>
class TPluginTableTest : public ::testing::TestWithParam<std::tuple<TPluginBuild, TCase>>
{
protected:
    void SetUp() override { FFile = LoadPluginBuild(Build()); }
    const TPluginBuild& Build() const { return std::get<0>(this->GetParam()); }
    const TCase& Case() const { return std::get<1>(this->GetParam()); }
    std::unique_ptr<TVstPluginInstance> Create(const TVstHostConfig& config = {})
    {
        return FFile->CreateInstance(config);
    }

    std::shared_ptr<TVstPluginFile> FFile;
};

/** Names a build-and-row test instance "Build_Row". */
template <typename TCase>
std::string BuildAndCaseName(const ::testing::TestParamInfo<std::tuple<TPluginBuild, TCase>>& info)
{
    return std::string(std::get<0>(info.param).Name) + "_" + std::get<1>(info.param).Name;
}

/** Host buffers for one process call: inputs hold a quiet sine, outputs a sentinel the plug-in would
    never write, and every channel has spare frames past the call's count that must stay untouched. The
    sentinel is tiny, so that the accumulating entry, which adds its result to it, visibly changes every
    frame it writes (even one whose result is close to zero, where a large sentinel would absorb it). */
template <typename Sample>
class TProcessBuffers
{
public:
    static constexpr Sample kSentinel = Sample(-7.77e-20);
    static constexpr int kSpareFrames = 16;

    TProcessBuffers(int channels, int frames)
        : FFrames(frames), In(channels, frames + kSpareFrames), Out(channels, frames + kSpareFrames, kSentinel)
    {
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < frames + kSpareFrames; ++i)
                In.At(ch, i) = Sample(0.25 * std::sin(0.05 * (i + 7 * ch)));
    }

    int Frames() const noexcept { return FFrames; }
    void ResetOutputs() { Out.Fill(kSentinel); }

    /** Every output sample still holds the sentinel. */
    bool OutputsUntouched() const
    {
        for (Sample s : Out.Data())
            if (s != kSentinel)
                return false;
        return true;
    }

    /** The first writtenFrames frames (all of the call's by default) hold finite samples other than the
        sentinel; every frame from there on, the spare ones included, is untouched. */
    bool OutputsWritten(int writtenFrames = -1) const
    {
        const int written = writtenFrames < 0 ? FFrames : writtenFrames;
        for (int ch = 0; ch < Out.Channels(); ++ch)
            for (int i = 0; i < FFrames + kSpareFrames; ++i)
            {
                const Sample s = Out.At(ch, i);
                if (i < written ? (s == kSentinel || !std::isfinite(s)) : s != kSentinel)
                    return false;
            }
        return true;
    }

    /** What the outputs must show after a valid call on an opened plug-in: every frame of the call
        written, the spare frames untouched. The argument (the frames a caller expected from the announced
        block size) is not used: nothing of the signal path is sized by the block size, so frames past it
        are processed like any other. */
    bool OutputsAsAnOpenPluginLeavesThem([[maybe_unused]] int announcedFrames = -1) const
    {
        return kPluginProcessesAudio ? OutputsWritten() : OutputsUntouched();
    }

private:
    int FFrames;

public:
    TVstAudioBuffer<Sample> In;
    TVstAudioBuffer<Sample> Out;
};

}  // namespace KSQ_Test
