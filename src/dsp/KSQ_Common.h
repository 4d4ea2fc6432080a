// Shared types, constants, errors and decibel conversions of the DSP library.
//
// Everything here is plain standard C++; the library depends on nothing else of ours.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

// Block arguments: a pointer to a contiguous array of samples, processed in place.
using PKSQSingleFixedArray = float*;
using PKSQDoubleFixedArray = double*;

/** A complex number as two doubles (real, imaginary). */
struct TComplexDouble
{
    double Re = 0.0;
    double Im = 0.0;
};

// ---------------------------------------------------------------------------------------------------------
// Constants (process-wide, read-only)

/** Added to magnitudes and filter inputs so logarithms and recursions never reach 0 or denormals (Single). */
inline constexpr float DenormalOffset32 = 1e-24f;
/** The same for 64-bit paths. */
inline constexpr double DenormalOffset64 = 1e-34;
/** The stereo detector's channel mean factor. */
inline constexpr float Half32 = 0.5f;
/** log2(10) / 20 as a Single: decibels to base-2 logarithm units of amplitude. */
inline constexpr float DecibelToLog2Factor = 0.16609640419483185f;
/** ln 2, for the exact time-constant formulas. */
inline constexpr double Ln2 = 0.693147180559945309417232121458176568;
/** ln(10) / 20: decibels to natural-logarithm units of amplitude, in extended precision (DecibelToAmplitude
    forms the product and the exponential in it and rounds once to double). */
inline constexpr long double DecibelToLnFactor = 0.1151292546497022842L;

// ---------------------------------------------------------------------------------------------------------
// Errors

/** Error raised by setup code of the DSP objects; the message is fixed English text callers may compare. */
class EDspError : public std::runtime_error
{
public:
    explicit EDspError(const std::string& message) : std::runtime_error(message) {}
};

/**
 * Failed internal consistency check: what() is "<check text>: Assertion fehlgeschlagen (<unit>, line <n>)",
 * the unit being the source file's name without folder and extension and n the line of the check. The
 * platform's assertion error reports the same way; this library keeps its own so that it depends on nothing.
 */
class EDspAssertionFailed : public std::logic_error
{
public:
    EDspAssertionFailed(const std::string& message, std::string unit, int line);
    const std::string& Unit() const noexcept { return FUnit; }
    int Line() const noexcept { return FLine; }
    /** The check's own text, without unit and line. */
    const std::string& CheckMessage() const noexcept { return FCheckMessage; }

private:
    std::string FCheckMessage;
    std::string FUnit;
    int FLine;
};

/** Raises EDspAssertionFailed with message for the unit of file (a source path) and for line. */
[[noreturn]] void KSQ_DspAssertionFailed(const char* message, const char* file, int line);

/** Checks an invariant of the calling code; a failure raises EDspAssertionFailed with this line. */
#define KSQ_DSP_ASSERT(condition, message)                         \
    do                                                             \
    {                                                              \
        if (!(condition))                                          \
            KSQ_DspAssertionFailed((message), __FILE__, __LINE__); \
    } while (false)

// ---------------------------------------------------------------------------------------------------------
// Decibel conversions (setup-time; they call the library's exp and log10)

/** e^(dB · ln 10 / 20); exactly 0 for dB <= -1000. */
double DecibelToAmplitude(double dB) noexcept;

/** 20 · log10(amplitude), no guard: callers add DenormalOffset32 where the amplitude can be 0. */
double AmplitudeToDecibel(double amplitude) noexcept;
