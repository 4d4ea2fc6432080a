#include "params/KSQ_VSTParameterMapping.h"

#include <cmath>

namespace {
// Max/Min of the frequency scale; Max alone when Min is 0 (the scale then starts at 0 Hz).
double FrequencyRatio(float minValue, float maxValue)
{
    return minValue != 0.0f ? static_cast<double>(maxValue) / minValue : static_cast<double>(maxValue);
}

constexpr TStoredName<TCurveType> kCurveNames[] = {
    {"ctLinear", ctLinear},
    {"ctLogarithmic", ctLogarithmic},
    {"ctExponential", ctExponential},
    {"ctFrequencyScale", ctFrequencyScale},
};
}  // namespace

std::span<const TStoredName<TCurveType>> StoredNames(TCurveType)
{
    return kCurveNames;
}

float TVstParameterMapping::NormalisedValue(float real) const
{
    // The position within the range is held as a Single before the curve bends it.
    float x = static_cast<float>((static_cast<double>(real) - Min) / (static_cast<double>(Max) - Min));
    const double factor = CurveFactor;
    switch (Curve)
    {
    case ctLinear: break;
    case ctLogarithmic: x = static_cast<float>(std::log2(x * factor + 1.0) / std::log2(factor + 1.0)); break;
    case ctExponential:
        // The exact inverse of the normalised-to-real direction below.
        x = static_cast<float>((std::pow(factor + 1.0, static_cast<double>(x)) - 1.0) / factor);
        break;
    case ctFrequencyScale:
    {
        const double ratio = FrequencyRatio(Min, Max);
        x = static_cast<float>(std::log2(x * ratio + 1.0) / std::log2(ratio + 1.0));
        break;
    }
    }
    if (!(x >= 0.0f))
        return 0.0f;  // also NaN
    if (x > 1.0f)
        return 1.0f;
    return x;
}

float TVstParameterMapping::RealValue(float normalised) const
{
    const double n = normalised;
    const double factor = CurveFactor;
    float u = normalised;
    switch (Curve)
    {
    case ctLinear: break;
    case ctLogarithmic:
        // ((CurveFactor + 1)^n - 1) / CurveFactor with the stored Single inverse of the factor.
        u = static_cast<float>((std::exp(std::log(factor + 1.0) * n) - 1.0) * static_cast<double>(InvCurveFactor));
        break;
    case ctExponential: u = static_cast<float>(std::log2(factor * n + 1.0) / std::log2(factor + 1.0)); break;
    case ctFrequencyScale:
    {
        const double ratio = FrequencyRatio(Min, Max);
        u = static_cast<float>((std::pow(ratio + 1.0, n) - 1.0) / ratio);
        break;
    }
    }
    return static_cast<float>(Min + (static_cast<double>(Max) - Min) * u);
}
