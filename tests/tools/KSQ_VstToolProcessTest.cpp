// vsttool process, run as a user runs it: refused input ends with one line on stderr, a non-zero exit and
// nothing left in the output folder; accepted files come back in their own format with the plug-in's gain.
#include "tools/KSQ_ToolTestSupport.h"

#include <sndfile.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <limits>
#include <thread>

#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace KSQ_ToolTest;

namespace {
constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int kWavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

void WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Le16(unsigned v)
{
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
std::string Le32(unsigned v)
{
    return Le16(v & 0xFFFF) + Le16(v >> 16);
}

/** A WAV whose fmt chunk states 0 channels, with some data after it. */
void MakeZeroChannelWav(const fs::path& path)
{
    const std::string data(400, '\0');
    const std::string fmt = Le16(1) + Le16(0) + Le32(44100) + Le32(0) + Le16(0) + Le16(16);
    const std::string body = "WAVE" + std::string("fmt ") + Le32(16) + fmt + "data" + Le32(400) + data;
    WriteBytes(path, "RIFF" + Le32(static_cast<unsigned>(body.size())) + body);
}

/** A file of the format cut to 60 % of its length: the header promises more than there is. */
void MakeTruncated(const fs::path& path, int format)
{
    WriteSineFile(path, format, 44100, 2, 0.5, -20.0);
    fs::resize_file(path, fs::file_size(path) * 6 / 10);
}

struct TBadInputCase
{
    const char* Name;
    const char* Input;                          // file name in the input folder
    std::function<void(const fs::path&)> Make;  // makes the input file (or not)
    std::vector<std::string> Args;              // after IN OUT
    const char* Message;                        // part of the one-line error
    const char* Output = "out/result.wav";      // OUT, relative to the scratch folder
};

void MakeGoodStereo(const fs::path& p)
{
    WriteSineFile(p, kWav16, 44100, 2, 0.2, -20.0);
}

const std::vector<TBadInputCase>& BadInputCases()
{
    static const std::vector<TBadInputCase> cases = {
        {"MissingFile", "none.wav", [](const fs::path&) {}, {}, "no such file"},
        {"EmptyFile", "empty.wav", [](const fs::path& p) { WriteBytes(p, ""); }, {}, "empty file"},
        {"NotAudio",
         "notes.wav",
         [](const fs::path& p) { WriteBytes(p, "a text file, not audio\n"); },
         {},
         "not an audio file"},
        {"NoFrames",
         "silent.wav",
         [](const fs::path& p) {
             WriteAudioFile(p.string(), kWav16, 44100, {{}, {}});
         },
         {},
         "no audio frames"},
        {"TruncatedWav", "cut.wav", [](const fs::path& p) { MakeTruncated(p, kWav16); }, {}, "truncated"},
        {"TruncatedAiff",
         "cut.aiff",
         [](const fs::path& p) { MakeTruncated(p, SF_FORMAT_AIFF | SF_FORMAT_PCM_16); },
         {},
         "truncated"},
        // FLAC has no chunk sizes to check up front: the cut is found while processing, after the output
        // file was started, so this case also shows that the partial output goes.
        {"TruncatedFlac",
         "cut.flac",
         [](const fs::path& p) { MakeTruncated(p, SF_FORMAT_FLAC | SF_FORMAT_PCM_16); },
         {},
         "truncated or damaged",
         "out/result.flac"},
        {"ZeroChannels", "none.wav", MakeZeroChannelWav, {}, "Channel count is zero"},
        {"ThreeChannels",
         "three.wav",
         [](const fs::path& p) { WriteSineFile(p, kWav16, 44100, 3, 0.1, -20.0); },
         {},
         "has 3 channels"},
        {"RateBelowLimit",
         "slow.wav",
         [](const fs::path& p) { WriteSineFile(p, kWav16, 8, 1, 4.0, -20.0, 1.0); },
         {},
         "sample rate 8 Hz is refused"},
        {"RateAtLimit",
         "slow.wav",
         [](const fs::path& p) { WriteSineFile(p, kWav16, 10, 1, 4.0, -20.0, 1.0); },
         {},
         "sample rate 10 Hz is refused"},
        {"UnknownParameter", "in.wav", MakeGoodStereo, {"--param", "Loudness=3"}, "unknown parameter 'Loudness'"},
        {"ValueAboveRange", "in.wav", MakeGoodStereo, {"--param", "Threshold=50"}, "Threshold=50 is out of range"},
        {"ValueBelowRange", "in.wav", MakeGoodStereo, {"--param", "Ratio=0"}, "Ratio=0 is out of range"},
        {"ValueNotANumber", "in.wav", MakeGoodStereo, {"--param", "Knee=soft"}, "Knee=soft: not a number"},
        {"ValueInAnotherUnit",
         "in.wav",
         MakeGoodStereo,
         {"--param", "Threshold=-20 ms"},
         "not a number in the parameter's unit"},
        {"TypedValueWithoutParser", "in.wav", MakeGoodStereo, {"--param", "Attack=5"}, "does not take typed values"},
        {"NormalisedAboveOne", "in.wav", MakeGoodStereo, {"--param", "Attack=norm:1.5"}, "out of range"},
        {"UnknownProgram", "in.wav", MakeGoodStereo, {"--program", "16"}, "no program 16"},
        {"UnknownPreset",
         "in.wav",
         MakeGoodStereo,
         {"--preset", "Tape Saturation"},
         "no program named 'Tape Saturation'"},
        {"ProgramAndPreset", "in.wav", MakeGoodStereo, {"--program", "1", "--preset", "Bass Compressor"}, "not both"},
        {"BlockOfZero", "in.wav", MakeGoodStereo, {"--block", "0"}, "--block needs a whole number"},
        {"NoiseSeedNotANumber", "in.wav", MakeGoodStereo, {"--noise-seed", "x1"}, "--noise-seed needs a whole number"},
        {"NoiseSeedNegative", "in.wav", MakeGoodStereo, {"--noise-seed", "-1"}, "--noise-seed needs a whole number"},
        {"NoiseSeedAbove32Bits",
         "in.wav",
         MakeGoodStereo,
         {"--noise-seed", "4294967296"},
         "--noise-seed needs a whole number"},
        {"PluginMissing", "in.wav", MakeGoodStereo, {"--plugin", "/nonexistent/plugin.so"}, "cannot load plug-in file"},
        {"LevelTableFolderMissing",
         "in.wav",
         MakeGoodStereo,
         {"--levels", "no-such-folder/levels.csv"},
         "cannot be written"},
        {"OutputFolderMissing",
         "in.wav",
         MakeGoodStereo,
         {},
         "cannot create a file in folder",
         "out/missing/result.wav"},
        {"OutputIsAFolder", "in.wav", MakeGoodStereo, {}, "is a folder", "out"},
        {"OutputExtensionUnknown", "in.wav", MakeGoodStereo, {}, "unknown output extension '.mp3'", "out/result.mp3"},
    };
    return cases;
}

void PrintTo(const TBadInputCase& c, std::ostream* os)
{
    *os << c.Name;
}

class TProcessBadInputTest : public ::testing::TestWithParam<TBadInputCase>
{};

TEST_P(TProcessBadInputTest, OneLineErrorAndNoOutputLeft)
{
    const TBadInputCase& c = GetParam();
    TScratchFolder scratch;
    fs::create_directory(scratch / "in");
    fs::create_directory(scratch / "out");
    const fs::path input = scratch.Path() / "in" / c.Input;
    c.Make(input);
    const std::vector<std::string> inputsBefore = FolderEntries(scratch / "in");

    std::vector<std::string> args{"process", input.string(), (scratch.Path() / c.Output).string()};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const TToolRun run = RunVstTool(args);

    EXPECT_NE(run.ExitCode, 0);
    EXPECT_NE(run.ExitCode, 2) << "a usage error instead of the intended refusal: " << run.Err;
    const auto lines = Lines(run.Err);
    ASSERT_EQ(lines.size(), 1u) << run.Err;
    EXPECT_NE(lines[0].find(c.Message), std::string::npos) << lines[0];
    EXPECT_TRUE(run.Out.empty()) << run.Out;
    EXPECT_TRUE(FolderEntries(scratch / "out").empty()) << "left behind: " << FolderEntries(scratch / "out")[0];
    EXPECT_EQ(FolderEntries(scratch / "in"), inputsBefore);
}

INSTANTIATE_TEST_SUITE_P(Tools, TProcessBadInputTest, ::testing::ValuesIn(BadInputCases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------------------------------------
// Accepted files

struct TRoundTripCase
{
    const char* Name;
    const char* Extension;
    int Format;
    int Rate;
    int Channels;
};

constexpr TRoundTripCase kRoundTripCases[] = {
    {"Wav16Stereo44k", ".wav", kWav16, 44100, 2},
    {"WavFloatMono48k", ".wav", kWavFloat, 48000, 1},
    {"Flac24Stereo96k", ".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 96000, 2},
    {"Aiff16Mono22k", ".aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 22050, 1},
};

void PrintTo(const TRoundTripCase& c, std::ostream* os)
{
    *os << c.Name;
}

class TProcessRoundTripTest : public ::testing::TestWithParam<TRoundTripCase>
{};

// Format, encoding, rate, channels and length come back as they went in, and the default program's gain
// (make-up 6 dB, a little less by the soft knee's tail) reaches the file in both builds.
TEST_P(TProcessRoundTripTest, KeepsFormatAndAppliesThePlugin)
{
    const TRoundTripCase& c = GetParam();
    TScratchFolder scratch;
    const fs::path in = scratch / (std::string("in") + c.Extension);
    const fs::path out = scratch / (std::string("out") + c.Extension);
    WriteSineFile(in, c.Format, c.Rate, c.Channels, 0.3, -30.0);

    const TToolRun run = RunVstTool({"process", in.string(), out.string()});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const auto lines = Lines(run.Out);
    ASSERT_EQ(lines.size(), 1u) << run.Out;
    double peakIn = 0.0;
    const auto at = lines[0].find("peak in ");
    ASSERT_NE(at, std::string::npos) << lines[0];
    ASSERT_EQ(std::sscanf(lines[0].c_str() + at + 8, "%lf", &peakIn), 1) << lines[0];
    EXPECT_NEAR(peakIn, -30.0, 0.05);  // the sampled sine misses its crest by a little
    EXPECT_NE(lines[0].find("largest gain reduction"), std::string::npos) << lines[0];

    const TAudioFileData original = ReadAudioFile(in.string());
    const TAudioFileData processed = ReadAudioFile(out.string());
    EXPECT_EQ(processed.Info.Format, original.Info.Format);
    EXPECT_EQ(processed.Info.SampleRate, c.Rate);
    EXPECT_EQ(processed.Info.Channels, c.Channels);
    EXPECT_EQ(processed.Info.Frames, original.Info.Frames);
    const std::size_t settled = processed.Channels[0].size() / 2;
    for (int ch = 0; ch < c.Channels; ++ch)
        EXPECT_NEAR(SineLevelDbfs(processed.Channels[static_cast<std::size_t>(ch)], settled),
                    -30.0 + KneeCurveGainDb(-30.0, -10.0, 4.0, 2.0, 6.0), 0.2)
            << "channel " << ch;
    EXPECT_EQ(FolderEntries(scratch.Path()).size(), 2u);  // no temporary file beside the output
}

INSTANTIATE_TEST_SUITE_P(Tools, TProcessRoundTripTest, ::testing::ValuesIn(kRoundTripCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The output's container follows OUT's extension; the input's encoding stays where the container takes it.
TEST(TProcessOutputFormatTest, ContainerFromTheExtension)
{
    struct TCase
    {
        const char* Output;
        int InputFormat;
        int ExpectedFormat;
    };
    const TCase cases[] = {
        {"out.flac", kWav16, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"out.FLAC", kWavFloat, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},  // FLAC holds no float: 24-bit
        {"out.aif", kWav16, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"out.aiff", kWavFloat, SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
        {"out.wav", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {"out", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},  // no extension: the input's
    };
    for (const TCase& c : cases)
    {
        TScratchFolder scratch;
        const fs::path in = scratch / "in.audio";
        WriteSineFile(in, c.InputFormat, 44100, 1, 0.1, -20.0);
        const TToolRun run = RunVstTool({"process", in.string(), (scratch / c.Output).string()});
        ASSERT_EQ(run.ExitCode, 0) << c.Output << ": " << run.Err;
        const TAudioFileData out = ReadAudioFile((scratch / c.Output).string());
        EXPECT_EQ(out.Info.Format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), c.ExpectedFormat) << c.Output;
    }
}

// Targets that are not regular files: a symbolic link keeps being a link and its target gets the audio (also
// a dangling one); a FIFO and standard output get the file's bytes, with the summary moved to stderr; a
// device stays a device; a device that refuses the data makes the run fail.
TEST(TProcessOutputTargetTest, LinksFifosDevicesAndStandardOutput)
{
    TScratchFolder scratch;
    const fs::path in = scratch / "in.wav";
    WriteSineFile(in, kWav16, 44100, 2, 0.1, -20.0);
    // The tool's temporary files go to a folder of this test's, where nothing else writes.
    const fs::path temp = scratch / "tmp";
    fs::create_directory(temp);
    struct TTempDir
    {
        std::string Old;
        bool Had;
        explicit TTempDir(const fs::path& dir) : Had(std::getenv("TMPDIR") != nullptr)
        {
            if (Had)
                Old = std::getenv("TMPDIR");
            ::setenv("TMPDIR", dir.c_str(), 1);
        }
        ~TTempDir() { Had ? ::setenv("TMPDIR", Old.c_str(), 1) : ::unsetenv("TMPDIR"); }
    } tempDir(temp);

    {  // a link to an existing file, and a dangling link
        WriteBytes(scratch / "old.wav", "old");
        fs::create_symlink("old.wav", scratch / "link.wav");
        fs::create_symlink("new.wav", scratch / "dangling.wav");
        for (const char* link : {"link.wav", "dangling.wav"})
        {
            const TToolRun run = RunVstTool({"process", in.string(), (scratch / link).string()});
            ASSERT_EQ(run.ExitCode, 0) << link << ": " << run.Err;
            EXPECT_TRUE(fs::is_symlink(fs::symlink_status(scratch / link))) << link;
            EXPECT_EQ(ReadAudioFile((scratch / link).string()).Info.Frames, 4410) << link;
        }
        EXPECT_TRUE(fs::is_regular_file(scratch / "new.wav"));
    }
    {  // a FIFO, read by a thread of ours
        const fs::path fifo = scratch / "pipe";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::string received;
        std::thread reader([&] { received = ReadText(fifo); });
        const TToolRun run = RunVstTool({"process", in.string(), fifo.string()});
        reader.join();
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_TRUE(fs::is_fifo(fifo));
        EXPECT_EQ(received.substr(0, 4), "RIFF");
        EXPECT_EQ(received.size(), fs::file_size(in));
    }
    {  // standard output
        const TToolRun run = RunVstTool({"process", in.string(), "-"});
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(run.Out.substr(0, 4), "RIFF");
        EXPECT_EQ(run.Out.size(), fs::file_size(in));
        EXPECT_NE(run.Err.find("peak in"), std::string::npos) << run.Err;
    }
    // Devices of our own (null and full), so that a fault here can never replace the system's.
    const fs::path null = scratch / "null";
    const fs::path full = scratch / "full";
    if (::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        ::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
    {
        EXPECT_TRUE(FolderEntries(temp).empty()) << "left in the temporary folder: " << FolderEntries(temp)[0];
        GTEST_SKIP() << "no device nodes can be made here (not root, or a nodev file system)";
    }
    {
        const TToolRun run = RunVstTool({"process", in.string(), null.string()});
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        struct stat st
        {};
        ASSERT_EQ(::lstat(null.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced";
    }
    {
        const TToolRun run = RunVstTool({"process", in.string(), full.string()});
        EXPECT_NE(run.ExitCode, 0);
        EXPECT_NE(run.Err.find("cannot write the output"), std::string::npos) << run.Err;
        struct stat st
        {};
        ASSERT_EQ(::lstat(full.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced";
    }
    EXPECT_TRUE(FolderEntries(temp).empty()) << "left in the temporary folder: " << FolderEntries(temp)[0];
}

TEST(TVstToolHelpTest, DashDashHelpAnswersLikeHelp)
{
    const TToolRun help = RunVstTool({"help"});
    const TToolRun dashed = RunVstTool({"--help"});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_EQ(dashed.ExitCode, 0);
    EXPECT_EQ(dashed.Out, help.Out);
    EXPECT_NE(help.Out.find("process"), std::string::npos);
}

// With the noise seeded, two runs give the same samples in both precisions, and another seed other ones:
// what makes before/after comparisons of the plug-ins' output possible.
TEST(TProcessNoiseSeedTest, SameSeedSameBitsOtherSeedOtherBits)
{
    TScratchFolder scratch;
    const fs::path in = scratch / "in.wav";
    WriteSineFile(in, kWavFloat, 44100, 2, 0.3, -20.0);
    for (const bool doublePrecision : {false, true})
    {
        std::vector<std::vector<double>> runs;
        for (const char* seed : {"7", "7", "8"})
        {
            const fs::path out = scratch / (std::string("out") + std::to_string(runs.size()) + ".wav");
            std::vector<std::string> args{"process", in.string(), out.string(), "--noise-seed", seed};
            if (doublePrecision)
                args.push_back("--double");
            const TToolRun run = RunVstTool(args);
            ASSERT_EQ(run.ExitCode, 0) << run.Err;
            runs.push_back(ReadAudioFile(out.string()).Channels[0]);
        }
        EXPECT_EQ(runs[0], runs[1]) << (doublePrecision ? "64-bit" : "32-bit");
        EXPECT_NE(runs[0], runs[2]) << (doublePrecision ? "64-bit" : "32-bit");
    }
}

// Programs, presets and typed or normalised values reach the plug-in: the gain of a −30 dBFS sine is the
// curve's gain for the settings each case selects.
TEST(TProcessSettingsTest, ProgramsPresetsAndParametersReachThePlugin)
{
    struct TCase
    {
        const char* Name;
        std::vector<std::string> Args;
        double ThresholdDb, Ratio, KneeDb, MakeUpDb;
    };
    const TCase cases[] = {
        {"Defaults", {}, -10, 4, 2, 6},
        {"TypedOutputGainAnyCase", {"--param", "output gain=0"}, -10, 4, 2, 0},
        {"TypedWithUnit", {"--param", "Output Gain=12 dB"}, -10, 4, 2, 12},
        // 6 dB above the threshold the envelope matters: a near-instant attack and the longest release
        // hold it at the sine's crest, which the curve assumes.
        {"TypedThreshold",
         {"--param", "Threshold=-36", "--param", "Attack=norm:0", "--param", "Release=norm:1"},
         -36,
         4,
         2,
         6},
        {"Normalised", {"--param", "Output Gain=norm:0.5"}, -10, 4, 2, 20},  // 0..40 dB, linear
        {"Program", {"--program", "1"}, -10, 2, 4, 3},                       // Soft Compression
        {"PresetByName", {"--preset", "bass compressor"}, -14.52, 8, 1.729, 1.875},
        {"ParameterAfterProgram", {"--program", "7", "--param", "Output Gain=1"}, -24, 20, 1.8, 1},
    };
    TScratchFolder scratch;
    const fs::path in = scratch / "in.wav";
    WriteSineFile(in, kWavFloat, 44100, 2, 0.3, -30.0);
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        const fs::path out = scratch / "out.wav";
        std::vector<std::string> args{"process", in.string(), out.string()};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const TToolRun run = RunVstTool(args);
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        const TAudioFileData processed = ReadAudioFile(out.string());
        EXPECT_NEAR(SineLevelDbfs(processed.Channels[0], processed.Channels[0].size() / 2),
                    -30.0 + KneeCurveGainDb(-30.0, c.ThresholdDb, c.Ratio, c.KneeDb, c.MakeUpDb), 0.2);
    }
}

// The summary's gain reduction, against the gain of a quiet sine: program 7 (threshold −24 dB, ratio 20,
// knee 1.8 dB) with the envelope held at the crest (0.01 ms attack, 2 s release) takes a −6 dBFS sine
// 17.3 dB down (the quiet sine itself loses 0.1 dB); a −50 dBFS sine with the defaults loses about as
// little as the quiet one.
TEST(TProcessSettingsTest, SummaryReportsTheGainReduction)
{
    struct TCase
    {
        const char* Name;
        double LevelDbfs;
        std::vector<std::string> Args;
        double LowDb, HighDb;
    };
    const TCase cases[] = {
        {"Compressed", -6.0, {"--program", "7", "--param", "Attack=norm:0", "--param", "Release=norm:1"}, 16.7, 17.7},
        {"BelowKnee", -50.0, {}, 0.0, 0.2},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        TScratchFolder scratch;
        WriteSineFile(scratch / "in.wav", kWavFloat, 44100, 1, 1.0, c.LevelDbfs);
        std::vector<std::string> args{"process", (scratch / "in.wav").string(), (scratch / "out.wav").string()};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const TToolRun run = RunVstTool(args);
        ASSERT_EQ(run.ExitCode, 0) << run.Err;
        double reduction = -1.0;
        const auto at = run.Out.find("largest gain reduction ");
        ASSERT_NE(at, std::string::npos) << run.Out;
        ASSERT_EQ(std::sscanf(run.Out.c_str() + at + 23, "%lf", &reduction), 1) << run.Out;
        EXPECT_GE(reduction, c.LowDb);
        EXPECT_LE(reduction, c.HighDb);
    }
}

// The host loop's blocks, the last partial one included, do not show in the output; the 64-bit entry
// gives the same signal to within the precisions' difference. The plug-in's noise (about 1e-8) differs
// from run to run, so equality is to 1e-5.
TEST(TProcessSettingsTest, BlockSizeAndPrecisionDoNotChangeTheSignal)
{
    TScratchFolder scratch;
    const fs::path in = scratch / "in.wav";
    std::vector<double> left = Sine(12345, 44100, 440.0, -8.0), right = Sine(12345, 44100, 3000.0, -14.0);
    WriteAudioFile(in.string(), kWavFloat, 44100, {left, right});
    const auto render = [&](const std::vector<std::string>& extra) {
        const fs::path out = scratch / "out.wav";
        std::vector<std::string> args{"process", in.string(), out.string(), "--program", "7"};
        args.insert(args.end(), extra.begin(), extra.end());
        const TToolRun run = RunVstTool(args);
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        return ReadAudioFile(out.string()).Channels;
    };
    const auto reference = render({"--block", "512"});
    struct TCase
    {
        const char* Name;
        std::vector<std::string> Args;
        double Tolerance;
    };
    const TCase cases[] = {
        {"Block1", {"--block", "1"}, 1e-5},
        {"Block100", {"--block", "100"}, 1e-5},
        {"Block65536", {"--block", "65536"}, 1e-5},
        {"Double", {"--double"}, 1e-4},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        const auto other = render(c.Args);
        ASSERT_EQ(other.size(), reference.size());
        double worst = 0.0;
        for (std::size_t ch = 0; ch < reference.size(); ++ch)
        {
            ASSERT_EQ(other[ch].size(), reference[ch].size());
            for (std::size_t i = 0; i < reference[ch].size(); ++i)
                worst = std::max(worst, std::fabs(other[ch][i] - reference[ch][i]));
        }
        EXPECT_LT(worst, c.Tolerance);
    }
}

// --levels: one row per 10 ms window, the last partial one included, with the levels of each window.
TEST(TProcessSettingsTest, LevelTableHasOneRowPerWindow)
{
    TScratchFolder scratch;
    const auto sine = Sine(11200, 44100, 1000.0, -12.0);  // 25 windows of 441 frames and 175 frames
    WriteAudioFile((scratch / "in.wav").string(), kWav16, 44100, {sine, sine});
    const TToolRun run = RunVstTool({"process", (scratch / "in.wav").string(), (scratch / "out.wav").string(),
                                     "--program", "7", "--levels", (scratch / "levels.csv").string()});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const auto rows = Lines(ReadText(scratch / "levels.csv"));
    ASSERT_EQ(rows.size(), 1u + 26u);
    EXPECT_EQ(rows[0], "time_s,in_min,in_max,out_min,out_max,in_rms_dbfs,out_rms_dbfs,gain_reduction_db");
    // The partial window is listed, too short to measure a gain reduction in.
    EXPECT_EQ(rows.back().substr(0, 7), "0.2500,");
    EXPECT_EQ(rows.back().substr(rows.back().size() - 4), ",nan");
    const std::string& full = rows[rows.size() - 2];
    double t = 0, inMin = 0, inMax = 0, outMin = 0, outMax = 0, inDb = 0, outDb = 0, reduction = 0;
    ASSERT_EQ(std::sscanf(full.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf", &t, &inMin, &inMax, &outMin, &outMax, &inDb,
                          &outDb, &reduction),
              8)
        << full;
    EXPECT_NEAR(t, 0.24, 1e-9);
    EXPECT_NEAR(inMax, std::pow(10.0, -12.0 / 20.0), 1e-3);
    EXPECT_NEAR(inDb, -15.01, 0.05);  // RMS of a −12 dBFS sine
    EXPECT_GT(reduction, 5.0);        // 12 dB over a −24 dB threshold at ratio 20
}

// Input that cannot seek: WAV, FLAC and AIFF through a FIFO and through standard input come through whole
// (read from a temporary copy that is gone afterwards).
TEST(TProcessInputTest, FormatsThroughAFifoAndStandardInput)
{
    TScratchFolder scratch;
    const fs::path temp = scratch / "tmp";
    fs::create_directory(temp);
    const TScopedTempDir tempDir(temp);
    struct TCase
    {
        const char* Name;
        int Format;
    };
    const TCase cases[] = {
        {"in.wav", kWav16},
        {"in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    };
    for (const TCase& c : cases)
    {
        const fs::path source = scratch / c.Name;
        WriteSineFile(source, c.Format, 44100, 2, 0.2, -20.0);
        const fs::path fifo = scratch / "fifo";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << ReadText(source); });
        const TToolRun run = RunVstTool({"process", fifo.string(), (scratch / "out.wav").string()});
        writer.join();
        fs::remove(fifo);
        ASSERT_EQ(run.ExitCode, 0) << c.Name << ": " << run.Err;
        EXPECT_EQ(ReadAudioFile((scratch / "out.wav").string()).Info.Frames, 8820) << c.Name;

        const TToolRun piped = RunVstTool({"process", "-", (scratch / "out.wav").string()}, source.string());
        ASSERT_EQ(piped.ExitCode, 0) << c.Name << " on standard input: " << piped.Err;
        EXPECT_EQ(ReadAudioFile((scratch / "out.wav").string()).Info.Frames, 8820) << c.Name;
    }
    const TToolRun empty = RunVstTool({"process", "-", (scratch / "out.wav").string()}, "/dev/null");
    EXPECT_EQ(empty.ExitCode, 1);
    EXPECT_NE(empty.Err.find("-: empty file (0 bytes)"), std::string::npos) << empty.Err;
    EXPECT_TRUE(FolderEntries(temp).empty()) << "left in the temporary folder: " << FolderEntries(temp)[0];
}

// Input that is NaN or infinite has no level: the summary says so instead of calling it quiet.
TEST(TProcessInputTest, NonFiniteInputIsNamedSo)
{
    TScratchFolder scratch;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct TCase
    {
        const char* Name;
        std::vector<double> Samples;
        const char* Expected;
    };
    const TCase cases[] = {
        {"AllNaN", std::vector<double>(4410, nan),
         "largest gain reduction n/a (input is not finite); 4410 non-finite input samples"},
        {"AllInfinite", std::vector<double>(4410, -inf),
         "largest gain reduction n/a (input is not finite); 4410 non-finite input samples"},
        {"Silence", std::vector<double>(4410, 0.0), "largest gain reduction n/a (input too quiet)"},
    };
    for (const TCase& c : cases)
    {
        WriteAudioFile((scratch / "in.wav").string(), kWavFloat, 44100, {c.Samples});
        const TToolRun run = RunVstTool({"process", (scratch / "in.wav").string(), (scratch / "out.wav").string()});
        ASSERT_EQ(run.ExitCode, 0) << c.Name << ": " << run.Err;
        EXPECT_NE(run.Out.find(c.Expected), std::string::npos) << c.Name << ": " << run.Out;
    }
}
}  // namespace
