// The demo's input signal, a drum-like loop with a bass line (our own code, deterministic): used by
// ksq_demosynth to write it and by vsttool screenshot as its built-in audio.
//
// 120 BPM, one bar = 2 s on a grid of sixteenth notes: kick, snare, hi-hats and a plucked bass. The third
// bar plays softer (ghost notes, a quieter bass) so that a compressor's gain reduction visibly changes
// over the loop. Every sample comes from fixed formulas and a seeded noise generator: the same call gives
// the same samples on every machine. Peak -3 dBFS.
#pragma once

#include <vector>

struct TDemoLoop
{
    int Rate = 44100;
    std::vector<double> Left, Right;  // full scale +-1
};

/** seconds > 0, rate in hertz. */
TDemoLoop MakeDemoLoop(double seconds, int rate);

/** The loop's peak in dBFS (every sample at most this loud). */
inline constexpr double kDemoLoopPeakDbfs = -3.0;
