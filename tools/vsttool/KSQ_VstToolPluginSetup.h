// What the audio commands of vsttool (process, curve, bench) share: finding our plug-in files, the
// --program / --preset / --param options and their checks, the open sequence of an offline host, and a
// block runner that feeds a plug-in planar doubles in 32- or 64-bit.
#pragma once

#include "vsthost/KSQ_VstHost.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

/** A refused command line or plug-in answer; the message is one line, printed after the command name. */
class EVstToolError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/** One --param Name=value as given. */
struct TVstParamSetting
{
    std::string Name;
    std::string Value;
};

/** How a command wants the plug-in set before it runs: a program (by number or name), then parameters. */
struct TVstPluginSettings
{
    int Program = -1;    // -1: keep the plug-in's current program
    std::string Preset;  // program name; empty: none
    std::vector<TVstParamSetting> Params;
    bool SeedNoise = false;  // --noise-seed N given: both noise states seeded before the first block
    std::uint32_t NoiseSeed = 0;
};

/** Consumes args[i] (and its value) when it is --program N, --preset NAME, --param Name=value or
    --noise-seed N; true
    then, with i on the last argument consumed. Throws EVstToolError for a missing or malformed value. */
bool TakePluginSettingOption(const std::vector<std::string>& args, std::size_t& i, TVstPluginSettings& settings);

/** Usage text of the three options, for the commands' usage lines. */
extern const char* const kPluginSettingUsage;

/** Our plug-in for this channel count (1 mono, 2 stereo): ../plugins/VeltrasonicCompressor{Mono,Stereo}.so
    relative to the folder of the running executable (the build tree's bin/). */
std::string DefaultPluginPath(int channels);

/** Throws EVstToolError unless our plug-ins take this host rate: they refuse 10 Hz and below (and keep
    their previous rate, which would process the file at a wrong rate without a word). */
void CheckHostSampleRate(double rateHz);

/** Whole number in min..max from an option's text; throws EVstToolError naming the option. */
int ParseIntOption(const std::string& option, const std::string& text, int min, int max);
/** Finite number in min..max from an option's text; throws EVstToolError naming the option. */
double ParseDoubleOption(const std::string& option, const std::string& text, double min, double max);

/** Loads a plug-in file once for all instances a command makes (as a DAW does: reloading the file per
    instance would run its static initialisers again). Throws EVstToolError when it does not load. */
std::shared_ptr<TVstPluginFile> LoadPluginFile(const std::string& path);
/** Runs the file's entry point with a quiet host (no request log). Throws EVstToolError when it returns
    no effect record. */
std::unique_ptr<TVstPluginInstance> CreatePluginInstance(const std::shared_ptr<TVstPluginFile>& file);

/** The offline host's open sequence: sample rate, block size, effOpen, the settings, the noise seed (when
    given), resume, start.
    Throws EVstToolError when a setting is refused (then the instance is closed). Returns the settings as
    the plug-in now shows them (see ApplyPluginSettings). */
std::string OpenPluginForProcessing(TVstPluginInstance& fx, float rateHz, int blockFrames,
                                    const TVstPluginSettings& settings);
/** stop, suspend, effClose. */
void ClosePlugin(TVstPluginInstance& fx);

/** Selects the program, then sets each parameter (on an open instance). Errors: unknown program number
    or name, unknown parameter name (case-insensitive), a value that is not a number, out of range, or a
    typed value for a parameter without text entry (then Name=norm:0..1 is the way). Returns what was set
    as the plug-in shows it: "program 7 (Heavy Compression); Threshold = -30 dB"; empty when nothing. */
std::string ApplyPluginSettings(TVstPluginInstance& fx, const TVstPluginSettings& settings);

/**
 * Runs a plug-in block by block on planar doubles, converting to and from 32-bit floats unless it runs the
 * 64-bit entry. Inputs past the main channels (a side-chain) receive silence, or a copy of main channel
 * (k mod mainChannels) with copySideChain. Output buffers are cleared before each call, so a plug-in that
 * writes nothing yields silence, not the last block again.
 */
class TVstBlockRunner
{
public:
    /** Throws EVstToolError when the plug-in's channel counts do not fit mainChannels (outputs must equal
        it, inputs must be at least it) or the 64-bit entry is asked for and missing. */
    TVstBlockRunner(TVstPluginInstance& fx, int mainChannels, int maxFrames, bool doublePrecision,
                    bool copySideChain = false);

    int MainChannels() const noexcept { return FMainChannels; }
    int MaxFrames() const noexcept { return FMaxFrames; }
    /** Where the caller puts main input channel ch (maxFrames samples). */
    double* Input(int ch) noexcept { return FDouble ? FIn64.Channel(ch) : FStageIn.Channel(ch); }
    /** Where Run leaves output channel ch. */
    const double* Output(int ch) const noexcept { return FStageOut.Channel(ch); }
    /** Processes frames (1..maxFrames) of the staged input. */
    void Run(int frames);

private:
    TVstPluginInstance& FFx;
    int FMainChannels;
    int FMaxFrames;
    bool FDouble;
    bool FCopySideChain;
    TVstAudioBuffer<double> FStageIn, FStageOut;  // main channels, as the caller sees them
    TVstAudioBuffer<double> FIn64, FOut64;        // all plug-in channels, 64-bit entry
    TVstAudioBuffer<float> FIn32, FOut32;         // all plug-in channels, 32-bit entry
};
