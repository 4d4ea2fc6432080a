/*
 * Renders a drum and bass pattern into two channels of doubles and scales the result to a fixed
 * peak. MakeDemoLoop walks a grid of sixteenth steps and calls the voice functions, each of which
 * renders a whole note from its start frame and adds it through TMix::Add, so notes may overlap
 * freely. Snare and hi-hat draw from one shared TNoise, so the order of their calls and the length
 * of each note are part of the result: changing one note alters the noise of those after it.
 * Levels inside the voices are only relative, because the gain is set at the end.
 */
#include "demosynth/KSQ_DemoLoop.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <utility>

namespace {
constexpr double kTempoBpm = 120.0;
constexpr int kStepsPerBar = 16;

constexpr double kTwoPi = 6.283185307179586;

/** Seeded xorshift32, uniform in [-1, 1). */
class TNoise
{
public:
    // The seed must not be 0: the shifts and XORs map 0 to 0, and Next would return -1 for ever.
    explicit TNoise(std::uint32_t seed) : FState(seed) {}
    double Next()
    {
        FState ^= FState << 13;
        FState ^= FState >> 17;
        FState ^= FState << 5;
        // Dividing by 2^31 spreads the 32-bit state over a width of 2: a state of 2147483648 gives
        // 0.0, and the largest gives just under 1.
        return static_cast<double>(FState) / 2147483648.0 - 1.0;
    }

private:
    std::uint32_t FState;
};

/** A stereo mix bus; voices add into it at a start frame with a pan position (-1 left .. 1 right). */
struct TMix
{
    int Rate;
    std::vector<double> Left, Right;

    TMix(int rate, std::size_t frames) : Rate(rate), Left(frames, 0.0), Right(frames, 0.0) {}

    void Add(std::size_t frame, double value, double pan)
    {
        // Notes near the end ring past the last frame; the excess is dropped, not wrapped to the
        // start. The voices rely on this and do no bounds check.
        if (frame >= Left.size())
            return;
        // Constant-power pan.
        const double angle = (pan + 1.0) * 0.25 * 3.141592653589793;
        // Pan -1 gives angle 0, all left; pan 0 gives a quarter of pi, about 0.707 on both sides.
        // The squares of the two factors add up to 1 at every position.
        Left[frame] += value * std::cos(angle);
        Right[frame] += value * std::sin(angle);
    }
};

void Kick(TMix& mix, std::size_t start, double velocity)
{
    const int length = static_cast<int>(0.45 * mix.Rate);
    double phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double t = static_cast<double>(i) / mix.Rate;
        const double frequency = 45.0 + 85.0 * std::exp(-t / 0.035);  // the pitch drop of a kick drum
        // The phase is summed sample by sample because the frequency falls from 130 Hz towards 45
        // Hz; sin(2 pi f t) with a changing f would give the wrong pitch.
        phase += kTwoPi * frequency / mix.Rate;
        const double body = std::sin(phase) * std::exp(-t / 0.16);
        const double click = t < 0.004 ? (1.0 - t / 0.004) * 0.5 : 0.0;
        mix.Add(start + static_cast<std::size_t>(i), velocity * (body + click), 0.0);
    }
}

void Snare(TMix& mix, TNoise& noise, std::size_t start, double velocity)
{
    const int length = static_cast<int>(0.3 * mix.Rate);
    double low = 0.0;  // one-pole low-pass state; noise minus it is the high-passed rattle
    const double a = std::exp(-kTwoPi * 900.0 / mix.Rate);
    for (int i = 0; i < length; ++i)
    {
        const double t = static_cast<double>(i) / mix.Rate;
        // One value is drawn per sample even where Add drops the frame, so the noise sequence does
        // not depend on where the loop ends.
        const double n = noise.Next();
        low = a * low + (1.0 - a) * n;
        const double rattle = (n - low) * std::exp(-t / 0.07);
        const double tone = std::sin(kTwoPi * 185.0 * t) * std::exp(-t / 0.03);
        mix.Add(start + static_cast<std::size_t>(i), velocity * (0.55 * rattle + 0.5 * tone), -0.15);
    }
}

void HiHat(TMix& mix, TNoise& noise, std::size_t start, double velocity, double decaySeconds)
{
    // Six decay times bring the envelope down to exp(-6), about 0.25 %, so the cut is inaudible; a
    // decay of 0.018 s gives 0.108 s of sound.
    const int length = static_cast<int>(6.0 * decaySeconds * mix.Rate);
    double low = 0.0;
    const double a = std::exp(-kTwoPi * 6000.0 / mix.Rate);
    for (int i = 0; i < length; ++i)
    {
        const double t = static_cast<double>(i) / mix.Rate;
        const double n = noise.Next();
        low = a * low + (1.0 - a) * n;
        mix.Add(start + static_cast<std::size_t>(i), velocity * 0.35 * (n - low) * std::exp(-t / decaySeconds), 0.35);
    }
}

/** A plucked bass note: a few harmonics of a saw with a falling brightness. */
void Bass(TMix& mix, std::size_t start, double frequencyHz, double seconds, double velocity)
{
    const int length = static_cast<int>(seconds * mix.Rate);
    for (int i = 0; i < length; ++i)
    {
        const double t = static_cast<double>(i) / mix.Rate;
        const double brightness = std::exp(-t / 0.08);
        double value = 0.0;
        // Partials fall off as 1/h like a saw. Brightness fades only those above the fundamental,
        // so the note darkens without losing its pitch.
        for (int h = 1; h <= 6; ++h)
            value += std::sin(kTwoPi * frequencyHz * h * t) / h * (h == 1 ? 1.0 : brightness);
        const double release = std::min(1.0, (seconds - t) / 0.01);  // no click at the note's end
        const double attack = std::min(1.0, t / 0.003);
        mix.Add(start + static_cast<std::size_t>(i), velocity * 0.45 * value * attack * release * std::exp(-t / 0.5),
                0.0);
    }
}

}  // namespace

TDemoLoop MakeDemoLoop(double seconds, int rate)
{
    const std::size_t frames = static_cast<std::size_t>(seconds * rate);
    TMix mix(rate, frames);
    TNoise noise(0x5EEDu);
    const double stepSeconds = 60.0 / kTempoBpm / 4.0;  // a sixteenth note
    // Rounded up so that a partial last step still sounds: 8 s gives 64 steps, 0.3 s gives 3, the
    // last cut off by TMix::Add.
    const int steps = static_cast<int>(std::ceil(seconds / stepSeconds));
    // Bass roots per bar (E1, E1, G1, A1) and the rhythm of its eighth notes within a bar.
    const double roots[] = {41.20, 41.20, 49.00, 55.00};
    // Runs parallel to bassIntervals: entry k of one belongs to entry k of the other, so both need
    // the same length. Step 6 in the first bar plays 41.20 * 1.498, about 61.7 Hz.
    const int bassSteps[] = {0, 3, 6, 8, 10, 14};
    const double bassIntervals[] = {1.0, 1.0, 1.498, 1.0, 2.0, 1.335};  // root, fifth, octave, fourth

    for (int s = 0; s < steps; ++s)
    {
        const int bar = s / kStepsPerBar;
        const int step = s % kStepsPerBar;
        const bool soft = bar % 4 == 2;  // the quiet bar
        const double level = soft ? 0.3 : 1.0;
        // Computed afresh from s, so truncation never accumulates: at 44100 Hz step 1 starts at
        // frame 5512 (from 5512.5) and step 2 at exactly 11025.
        const std::size_t at = static_cast<std::size_t>(s * stepSeconds * rate);
        if (step == 0 || step == 8 || (step == 10 && bar % 2 == 1))
            Kick(mix, at, level * (step == 0 ? 1.0 : 0.85));
        if (step == 4 || step == 12)
            Snare(mix, noise, at, level * 0.9);
        if (soft && (step == 7 || step == 15))
            Snare(mix, noise, at, 0.12);  // ghost notes
        if (step % 2 == 0)
            HiHat(mix, noise, at, (step % 4 == 0 ? 0.6 : 0.9) * (soft ? 0.6 : 1.0), step == 14 ? 0.09 : 0.018);
        for (std::size_t k = 0; k < std::size(bassSteps); ++k)
            if (step == bassSteps[k])
                Bass(mix, at, roots[bar % 4] * bassIntervals[k], stepSeconds * 1.8, soft ? 0.45 : 0.9);
    }

    double peak = 0.0;
    for (std::size_t i = 0; i < frames; ++i)
        peak = std::max({peak, std::fabs(mix.Left[i]), std::fabs(mix.Right[i])});
    // One gain for both channels keeps the stereo balance. -3 dBFS is a factor of about 0.708, so
    // a peak of 1.4 gives a gain near 0.506; a silent mix keeps gain 1 and avoids a division by
    // zero.
    const double gain = peak > 0.0 ? std::pow(10.0, kDemoLoopPeakDbfs / 20.0) / peak : 1.0;
    for (std::size_t i = 0; i < frames; ++i)
    {
        mix.Left[i] *= gain;
        mix.Right[i] *= gain;
    }
    return {rate, std::move(mix.Left), std::move(mix.Right)};
}
