// Helpers of the tool tests: run the built vsttool and capture what it prints, a scratch folder per test,
// and small test signals written and read through the tools' audio file unit.
#pragma once

#include "audiofile/KSQ_AudioFile.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace KSQ_ToolTest {
namespace fs = std::filesystem;

/** What one run of vsttool did. */
struct TToolRun
{
    int ExitCode = -1;  // 128 + signal when it was killed
    std::string Out;
    std::string Err;
};

inline std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/** A folder of its own for one test, removed with everything in it. */
class TScratchFolder
{
public:
    TScratchFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "ksq_tooltest_XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        FPath = pattern;
    }
    ~TScratchFolder()
    {
        std::error_code ec;
        fs::remove_all(FPath, ec);
    }
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    const fs::path& Path() const { return FPath; }
    fs::path operator/(const std::string& name) const { return FPath / name; }

private:
    fs::path FPath;
};

/** Points $TMPDIR at a folder for its lifetime (the tool's temporary files then show there). */
class TScopedTempDir
{
public:
    explicit TScopedTempDir(const fs::path& dir) : FHad(std::getenv("TMPDIR") != nullptr)
    {
        if (FHad)
            FOld = std::getenv("TMPDIR");
        ::setenv("TMPDIR", dir.c_str(), 1);
    }
    ~TScopedTempDir() { FHad ? ::setenv("TMPDIR", FOld.c_str(), 1) : ::unsetenv("TMPDIR"); }
    TScopedTempDir(const TScopedTempDir&) = delete;
    TScopedTempDir& operator=(const TScopedTempDir&) = delete;

private:
    bool FHad;
    std::string FOld;
};

/** Runs the built vsttool with these arguments; its output goes through files (no pipe can fill up),
    its standard input comes from `inputFile` (none: it inherits ours). */
inline TToolRun RunVstTool(const std::vector<std::string>& args, const std::string& inputFile = {})
{
    TScratchFolder capture;
    const std::string outFile = (capture / "stdout").string();
    const std::string errFile = (capture / "stderr").string();
    std::vector<std::string> argvText{KSQ_VSTTOOL};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvText)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!inputFile.empty())
        posix_spawn_file_actions_addopen(&actions, 0, inputFile.c_str(), O_RDONLY, 0);
    pid_t pid = 0;
    TToolRun run;
    const int spawned = posix_spawn(&pid, KSQ_VSTTOOL, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
    {
        run.Err = "cannot start " + std::string(KSQ_VSTTOOL);
        return run;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.Out = ReadText(outFile);
    run.Err = ReadText(errFile);
    return run;
}

/** The non-empty lines of a text. */
inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

/** Names in a folder, hidden ones included (the writer's temporary files are hidden). */
inline std::vector<std::string> FolderEntries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    return names;
}

/** A sine of this sine level (dBFS: a full-scale sine is 0 dBFS). */
inline std::vector<double> Sine(std::size_t frames, int rate, double frequencyHz, double levelDbfs)
{
    std::vector<double> s(frames);
    const double amplitude = std::pow(10.0, levelDbfs / 20.0);
    for (std::size_t i = 0; i < frames; ++i)
        s[i] = amplitude * std::sin(2.0 * M_PI * frequencyHz * static_cast<double>(i) / rate);
    return s;
}

/** Writes the same sine into every channel. */
inline void WriteSineFile(const fs::path& path, int format, int rate, int channels, double seconds, double levelDbfs,
                          double frequencyHz = 1000.0)
{
    const auto s = Sine(static_cast<std::size_t>(seconds * rate), rate, frequencyHz, levelDbfs);
    WriteAudioFile(path.string(), format, rate,
                   std::vector<std::vector<double>>(static_cast<std::size_t>(channels), s));
}

/** Sine level (dBFS) of samples from `first` on. */
inline double SineLevelDbfs(const std::vector<double>& samples, std::size_t first)
{
    double power = 0.0;
    for (std::size_t i = first; i < samples.size(); ++i)
        power += samples[i] * samples[i];
    return 10.0 * std::log10(2.0 * power / static_cast<double>(samples.size() - first));
}
/** Steady gain (dB) of our compressor for a sine of this peak level: make-up plus the hyperbolic soft knee
    g = b − sqrt(b² + knee²) with b = (level − threshold) · (1/ratio − 1) / 2, so that at the threshold the
    reduction equals the knee in dB. (The plug-in's peak detector sees the sine's crest.) */
inline double KneeCurveGainDb(double levelDbfs, double thresholdDb, double ratio, double kneeDb, double makeUpDb)
{
    const double b = (levelDbfs - thresholdDb) * 0.5 * (1.0 / ratio - 1.0);
    return makeUpDb + b - std::sqrt(b * b + kneeDb * kneeDb);
}
}  // namespace KSQ_ToolTest
