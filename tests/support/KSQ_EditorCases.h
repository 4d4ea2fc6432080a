// Editor cases that a native host (the Windows probe, under wine) and the in-process headless editor play
// alike, so that their results can be held side by side: states to picture, gestures to replay, the
// signal that moves the meter and the text both sides write their results in. Standard library only: the
// Windows probe includes it without the plug-in's headers.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace KSQ_EditorCases {

constexpr int kWidth = 860;
constexpr int kHeight = 186;
constexpr int kParameterCount = 6;
constexpr int kRate = 44100;
constexpr int kBlock = 512;
/** Timer ticks (with an effEditIdle after each) before a picture is taken. */
constexpr int kTicks = 30;
/** The noise seed both sides send (the plug-in's vendor-specific request). */
constexpr int kNoiseSeed = 1;

/** A state of the stereo plug-in's editor: a program (-1: none chosen), then normalised values (when
    SetValues), then AudioBlocks blocks of Signal() processed before the editor opens. */
struct TEditorCase
{
    const char* Name;
    int Program;
    bool SetValues;
    std::array<float, kParameterCount> Normalised;
    int AudioBlocks;
};

// A hard knee and ratio 2.51: silence is not reduced, so the needle rests. Program 7 on the loud signal
// moves it.
inline constexpr std::array<float, kParameterCount> kKnownState = {0.30f, 0.55f, 0.70f, 0.60f, 0.0f, 0.20f};

inline const std::vector<TEditorCase>& EditorCases()
{
    static const std::vector<TEditorCase> cases = {
        {"KnownState", -1, true, kKnownState, 0},
        {"Program7", 7, false, {}, 0},
        {"Program7AfterAudio", 7, false, {}, 80},
    };
    return cases;
}

/** The signal that moves the meter: two sines and a decaying burst, the channels a little apart. */
inline float SignalSample(int channel, int frame)
{
    const double t = static_cast<double>(frame) / kRate;
    const int phase = frame % 8192;
    const double burst = phase < 2048 ? std::exp(-phase / 400.0) : 0.0;
    return static_cast<float>(0.5 * std::sin(2 * 3.141592653589793 * (110.0 + 20 * channel) * t) +
                              0.4 * burst * std::sin(2 * 3.141592653589793 * 2500.0 * t));
}

/** One gesture in editor coordinates: the modifiers held, the button (1 left, 2 middle, 3 right; 4 and 5
    the wheel up and down), the press point and the points the pointer passes before the release. */
struct TPoint2
{
    int X, Y;
};
struct TEditorGesture
{
    const char* What;
    bool Shift, Ctrl;
    int Button;
    TPoint2 From;
    std::vector<TPoint2> Path;
};

// Knob centres: Attack (113, 72), Release (194, 72), Threshold (273, 72), Knee (353, 72), Output Gain
// (434, 72); ratio buttons at y 156, C at x 273. The drags leave the client area (y -48, 192): the capture
// holds them.
inline const std::vector<TEditorGesture>& EditorGestures()
{
    static const std::vector<TEditorGesture> gestures = {
        {"drag Threshold up 120 px", false, false, 1, {273, 72}, {{273, 32}, {273, -8}, {273, -48}}},
        {"shift-drag Threshold down 120 px", true, false, 1, {273, 72}, {{273, 112}, {273, 152}, {273, 192}}},
        {"wheel up on Knee", false, false, 4, {353, 72}, {}},
        {"wheel down on Attack", false, false, 5, {113, 72}, {}},
        {"ctrl-click Threshold (back to its start-up value)", false, true, 1, {273, 72}, {}},
        {"right-drag Threshold to 12 o'clock", false, false, 3, {273, 72}, {{280, 60}, {273, 50}}},
        {"drag Output Gain down 80 px", false, false, 1, {434, 72}, {{434, 112}, {434, 152}}},
        {"ratio button C", false, false, 1, {273, 156}, {}},
    };
    return gestures;
}

/** What a run of gestures left: the normalised parameters after each gesture, the automation calls, and
    the gesture requests in order ("begin 2", "automate 2", "end 2"). */
struct TGestureOutcome
{
    std::vector<std::vector<float>> Values;
    std::vector<std::pair<int, float>> Automations;
    std::vector<std::string> Calls;

    /** One host request of a gesture: what ("begin", "automate", "end") and the parameter. */
    void Record(const char* what, int index) { Calls.push_back(std::string(what) + " " + std::to_string(index)); }

    /** "values V0 .. V5" per gesture, "automate INDEX VALUE" per automation call, then "call WHAT INDEX"
        per gesture request; each value as the hex digits of its bits (exact, and alike in every C library)
        and, after a colon, readable. */
    std::string Text() const
    {
        std::string text;
        for (const std::vector<float>& v : Values)
        {
            text += "values";
            for (float f : v)
                text.append(" ").append(Exact(f));
            text += "\n";
        }
        for (const auto& [index, value] : Automations)
            text.append("automate ").append(std::to_string(index)).append(" ").append(Exact(value)).append("\n");
        for (const std::string& call : Calls)
            text.append("call ").append(call).append("\n");
        return text;
    }
    static std::string Exact(float f)
    {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof(bits));
        char text[48];
        std::snprintf(text, sizeof(text), "%08lx:%.6g", static_cast<unsigned long>(bits), static_cast<double>(f));
        return text;
    }
};

}  // namespace KSQ_EditorCases
