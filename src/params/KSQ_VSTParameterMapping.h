// The value mapping of a parameter: the curve and range that turn a host's normalised value 0..1 into a
// real value (milliseconds, decibels, a ratio) and back.
#pragma once

#include "platform/KSQ_StoredDescription.h"

#include <cstdint>
#include <span>

/** Mapping curve between normalised and real values (one byte, as stored). */
enum TCurveType : std::uint8_t
{
    ctLinear = 0,
    ctLogarithmic = 1,
    ctExponential = 2,
    ctFrequencyScale = 3,
};

std::span<const TStoredName<TCurveType>> StoredNames(TCurveType);

/**
 * One parameter's mapping as its description holds it, for one conversion. Any thread; no state (the
 * description's smoother follows the normalised-to-real direction on its own).
 */
struct TVstParameterMapping
{
    TCurveType Curve = ctLinear;
    float Min = 0.0f;             // real value at normalised 0
    float Max = 1.0f;             // real value at normalised 1
    float CurveFactor = 1.0f;     // curve steepness
    float InvCurveFactor = 1.0f;  // 1 / CurveFactor, kept as a Single

    /** Normalised to real: Min + (Max - Min) * curve(normalised). No clamping. */
    float RealValue(float normalised) const;
    /** Real to normalised through the curve, clamped to 0..1 (NaN gives 0). */
    float NormalisedValue(float real) const;
};
