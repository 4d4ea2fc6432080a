// ksq_demosynth: writes the demo's input signal, a drum-like loop with a bass line, as a stereo 16-bit WAV.
//
//   ksq_demosynth OUT.wav [--seconds S] [--rate R] [--float] [--left]
//
// --float writes 32-bit float samples (for bit-for-bit comparisons of processed output), --left the left
// channel alone as a mono file.
//
// 120 BPM, one bar = 2 s on a grid of sixteenth notes: kick, snare, hi-hats and a plucked bass. The third
// bar plays softer (ghost notes, a quieter bass) so that a compressor's gain reduction visibly changes
// over the loop. Every sample comes from fixed formulas and a seeded noise generator: the same command
// writes the same bytes on every machine. Peak -3 dBFS.
#include "audiofile/KSQ_AudioFile.h"
#include "demosynth/KSQ_DemoLoop.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {
int Usage()
{
    std::fprintf(stderr, "usage: ksq_demosynth OUT.wav [--seconds S] [--rate R] [--float] [--left]\n");
    return 2;
}
}  // namespace

int main(int argc, char** argv)
{
    std::string outPath;
    double seconds = 8.0;
    int rate = 44100;
    bool floatSamples = false, leftOnly = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (a == "--rate" && i + 1 < argc)
            rate = std::atoi(argv[++i]);
        else if (a == "--float")
            floatSamples = true;
        else if (a == "--left")
            leftOnly = true;
        else if (!a.empty() && a[0] != '-' && outPath.empty())
            outPath = a;
        else
            return Usage();
    }
    if (outPath.empty() || !(seconds > 0.0 && seconds <= 600.0) || rate < 8000 || rate > 384000)
        return Usage();

    TDemoLoop mix = MakeDemoLoop(seconds, rate);
    try
    {
        const int format = KSQ_AudioFormat::Wav | (floatSamples ? KSQ_AudioFormat::Float : KSQ_AudioFormat::Pcm16);
        if (leftOnly)
            WriteAudioFile(outPath, format, rate, {mix.Left});
        else
            WriteAudioFile(outPath, format, rate, {mix.Left, mix.Right});
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "ksq_demosynth: %s\n", e.what());
        return 1;
    }
    std::printf("%s: %.2f s, %d ch, %d Hz, %s WAV, peak %.1f dBFS\n", outPath.c_str(), seconds, leftOnly ? 1 : 2, rate,
                floatSamples ? "32-bit float" : "16-bit", kDemoLoopPeakDbfs);
    return 0;
}
