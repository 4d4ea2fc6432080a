// The compressor's parameter table and factory programs: every fact of a parameter written once. The
// module (VeltrasonicCompressorDM) makes its index enum, its start-up values, the rows of its stored
// description and its published handlers from these rows; the preset generator and the tests read the
// count, the start-up values and the programs from here. Plain constants on the standard library only,
// so that a tool may include it without the module.
//
// Adding a parameter: a row at the end of KSQ_COMPRESSOR_PARAMETERS (a new handler also needs its
// declaration and definition in the module), a value in every program row, and, if the editor shows
// it, an index and a control in the editor form (its index is tied to this table in the module's
// header). docs/NOTES.md has the recipe.
#pragma once

#include <cstddef>
#include <cstdint>

// One row per parameter, in index order:
//   X(Member, StartupValue, DisplayName, ShortLabel, Units, Category, Curve, CurveFactor, Min, Max,
//     MinInteger, MaxInteger, LargeStepInteger, TextEntry, OnChange, OnDisplay[, OnLabel])
// Member names the index k<Member>; StartupValue is in the parameter's unit (written at open); Curve is
// the identifier of the value mapping; TextEntry says whether effString2Parameter parses typed text
// through the default handler; the handlers are the module's published methods (the label handler only
// where the unit text changes with the value). The values are the ones the stored description gives:
// Min, Max and CurveFactor as written, the integer range and large step for hosts that step in integers.
// The table keeps its rows as written (the layout tool would run them together).
// clang-format off
#define KSQ_COMPRESSOR_PARAMETERS(X)                                                                        \
    X(Attack, 15.0f, "Attack", "Attack", "ms", "Time Constants", ctLogarithmic, 100000.0, 0.01, 500.0, 0,  \
      500, 10, false, ParameterAttackChange, ParameterTimeDisplay, ParameterTimeLabel)                     \
    X(Release, 75.0f, "Release", "Release", "ms", "Time Constants", ctLogarithmic, 100000.0, 0.05, 2000.0, \
      0, 2000, 10, false, ParameterReleaseChange, ParameterTimeDisplay, ParameterTimeLabel)                \
    X(Threshold, -10.0f, "Threshold", "Thresho", "dB", "Characteristic", ctLinear, 1.0, -40.0, 10.0, -40, \
      10, 10, true, ParameterThresholdChange, ParameterThresholdDisplay)                                   \
    X(Ratio, 4.0f, "Ratio", "Ratio", "", "Characteristic", ctLogarithmic, 10000.0, 0.01, 100.0, 1, 100,   \
      10, true, ParameterRatioChange, ParameterRatioDisplay)                                               \
    X(Knee, 2.0f, "Knee", "Knee", "dB", "Characteristic", ctLinear, 1.0, 0.0, 10.0, 0, 10, 10, true,      \
      ParameterKneeChange, ParameterKneeDisplay)                                                           \
    X(OutputGain, 6.0f, "Output Gain", "Gain", "dB", "Characteristic", ctLinear, 1.0, 0.0, 40.0, 0, 40, 2, \
      true, ParameterMakeUpGainChange, ParameterOutputGainDisplay)
// clang-format on

namespace VeltrasonicCompressorParameters {
#define KSQ_COMPRESSOR_PARAMETER_INDEX(Member, ...) k##Member,
/** Parameter indices, the order of the rows. */
enum TParameter : std::int32_t
{
    KSQ_COMPRESSOR_PARAMETERS(KSQ_COMPRESSOR_PARAMETER_INDEX) kParameterCount
};
#undef KSQ_COMPRESSOR_PARAMETER_INDEX

#define KSQ_COMPRESSOR_PARAMETER_STARTUP(Member, StartupValue, ...) StartupValue,
/** Start-up values in parameter order, each in its parameter's unit (ms, ms, dB, ratio, dB, dB). */
inline constexpr float kStartupValues[kParameterCount] = {KSQ_COMPRESSOR_PARAMETERS(KSQ_COMPRESSOR_PARAMETER_STARTUP)};
#undef KSQ_COMPRESSOR_PARAMETER_STARTUP

/** One factory program: its name and its values in parameter order (units as kStartupValues). */
struct TFactoryProgram
{
    /** A value for every parameter, or the row does not compile (a value left out would read as 0). */
    template <typename... TValues>
    constexpr TFactoryProgram(const char* name, TValues... values) : Name(name), Values{values...}
    {
        static_assert(sizeof...(TValues) == kParameterCount, "a program gives every parameter a value");
    }

    const char* Name;
    float Values[kParameterCount];
};

/** Programs 1 to 10 (program 0 is "Default", with the start-up values). */
inline constexpr TFactoryProgram kProgramTable[] = {
    {"Soft Compression", 50.0f, 500.0f, -10.0f, 2.0f, 4.0f, 3.0f},
    {"Light Compression", 20.0f, 100.0f, -12.0f, 4.0f, 2.5f, 6.0f},
    {"Moderate Compression", 20.0f, 80.0f, -15.0f, 8.0f, 2.0f, 8.0f},
    {"Independent", 5.0f, 60.0f, -20.0f, 8.0f, 3.0f, 13.0f},
    {"Pumpkin", 1.0f, 50.0f, -30.0f, 4.0f, 2.0f, 18.0f},
    {"More Compression", 8.0f, 64.0f, -30.0f, 12.0f, 5.0f, 17.0f},
    {"Heavy Compression", 16.0f, 78.0f, -24.0f, 20.0f, 1.8f, 19.0f},
    {"Percussive", 1.0f, 20.0f, -14.0f, 4.0f, 3.0f, 8.0f},
    {"Difference", 3.0f, 44.0f, -17.0f, 8.0f, 1.0f, 9.0f},
    {"Potentials", 8.0f, 56.0f, -11.0f, 12.0f, 4.0f, 5.0f},
};
inline constexpr std::size_t kProgramTableSize = sizeof(kProgramTable) / sizeof(kProgramTable[0]);
}  // namespace VeltrasonicCompressorParameters
