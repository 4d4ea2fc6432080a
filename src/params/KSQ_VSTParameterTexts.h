// The texts of a parameter: the display of a value, the hooks that replace its label or display text or
// read a text typed into the host, and the built-in parser of such texts. Any thread; no state.
#pragma once

#include "platform/KSQ_Event.h"
#include "host/KSQ_VSTEffect.h"

#include <string>

class TCustomVSTModule;

// Text hooks of a parameter description; Sender is always the module.
/** Replaces the label (PreDefined holds the Units) or the display text of a parameter. */
using TCustomParameterLabelEvent = TMethod<void(TCustomVSTModule* Sender, VstInt32 Index, std::string& PreDefined)>;
using TCustomParameterDisplayEvent = TMethod<void(TCustomVSTModule* Sender, VstInt32 Index, std::string& PreDefined)>;
/** Converts text typed into the host to a real value (Value holds the current one). */
using TString2ParameterEvent =
    TMethod<void(TCustomVSTModule* Sender, VstInt32 Index, const std::string& ParameterString, float& Value)>;

/**
 * Shortest text of value with at most precision significant digits: trailing zeros dropped, no
 * separator for whole numbers, the C locale's (LC_NUMERIC) decimal separator. Fixed notation while the
 * integer digits fit the precision and |value| >= 1e-5; scientific "1.235E5" / "1E-6" otherwise.
 * NaN and infinities read "NAN", "INF", "-INF".
 */
std::string FloatToStrGeneral(double value, int precision);

/**
 * The built-in text parser of a parameter: trims, removes the first occurrence of units, takes the first
 * number (sign, digits, separators, an "E" exponent without sign) and applies a multiplier letter
 * found at or after its end (k 1000, K 1024, G 1048576, m 0.001, µ (code 181) 1e-6, c 0.01). False, with
 * value untouched, when the text holds no convertible number.
 */
bool ParseParameterText(const std::string& text, const std::string& units, double& value);
