// The plug-in's editor rendered headless in a known state, for tests that compare what a window shows
// (a native back-end's screenshot, the headless window) with it pixel for pixel, and the gestures a native
// host replays. The including target links ksq_plugin_dm.
#pragma once

#include "gui/VeltrasonicCompressorGUI.h"
#include "platform/KSQ_HeadlessBackend.h"
#include "plugin/VeltrasonicCompressorDM.h"
#include "support/KSQ_EditorCases.h"
#include "support/KSQ_FakeHost.h"

#include <array>
#include <cstdint>
#include <vector>

namespace KSQ_Test {

/** A state of the editor: the parameter values in their units (parameter order; the start-up values
    unless given), and how many timer ticks run before the picture is taken (the meter settles from rest;
    without audio it stays there). */
struct TEditorState
{
    std::array<float, TVeltrasonicCompressorDataModule::kParameterCount> Values =
        std::to_array(TVeltrasonicCompressorDataModule::kStartupValues);
    int Ticks = 30;
};

/** Opens a stereo module at 44100 Hz without a host, writes the values through the parameter path,
    opens the editor on a headless back-end of its own, runs the ticks and paints the editor into out
    (860 x 186, 24 bits). The process-wide window back-end is the default again afterwards. */
inline void RenderEditorHeadless(const TEditorState& state, TBitmap& out)
{
    THeadlessBackend backend;
    SetWindowBackend(&backend);
    TVSTEffect* effect = VstModuleMain([](TVSTEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*,
                                          float) -> VstIntPtr { return opcode == amVersion ? 2400 : 0; },
                                       &CreateModule<TVeltrasonicCompressorDataModule>);
    if (effect == nullptr)
    {
        SetWindowBackend(nullptr);
        return;
    }
    const auto dispatch = [effect](VstInt32 opcode, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f) {
        return effect->Dispatcher(effect, opcode, 0, value, ptr, opt);
    };
    effect->numInputs = effect->numOutputs = 2;
    dispatch(effSetSampleRate, 0, nullptr, 44100.0f);
    dispatch(effOpen);
    auto& module = *static_cast<TVeltrasonicCompressorDataModule*>(effect->User);
    for (VstInt32 i = 0; i < TVeltrasonicCompressorDataModule::kParameterCount; ++i)
        module.SetParameterValue(i, state.Values[static_cast<std::size_t>(i)]);
    const std::uintptr_t window =
        backend.CreateHostWindow(TFmVeltrasonicCompressor::kClientWidth, TFmVeltrasonicCompressor::kClientHeight);
    if (dispatch(effEditOpen, 0, reinterpret_cast<void*>(window)) == 1)
    {
        for (int t = 0; t < state.Ticks; ++t)
        {
            backend.AdvanceTime(TFmVeltrasonicCompressor::kTimerIntervalMs);
            dispatch(effEditIdle);
        }
        if (auto* editor = dynamic_cast<TFmVeltrasonicCompressor*>(module.EditorForm()))
            editor->PaintEditorTo(out);
        dispatch(effEditClose);
    }
    dispatch(effClose);
    SetWindowBackend(nullptr);
}

/** Opens the stereo module as the Windows probe opens the DLL (44100 Hz, blocks of 512, the noise seeded),
    chooses the case's program, writes its normalised values through setParameter, processes its audio,
    opens the editor on a headless back-end, runs the ticks (an effEditIdle after each) and paints the
    editor into out (860 x 186, 24 bits). The process-wide window back-end is the default again afterwards. */
inline void RenderEditorCaseHeadless(const KSQ_EditorCases::TEditorCase& c, TBitmap& out)
{
    namespace EC = KSQ_EditorCases;
    using TModule = TVeltrasonicCompressorDataModule;
    THeadlessBackend backend;
    SetWindowBackend(&backend);
    TVSTEffect* effect = VstModuleMain([](TVSTEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*,
                                          float) -> VstIntPtr { return opcode == amVersion ? 2400 : 0; },
                                       &CreateModule<TModule>);
    if (effect == nullptr)
    {
        SetWindowBackend(nullptr);
        return;
    }
    const auto dispatch = [effect](VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                                   float opt = 0.0f) {
        return effect->Dispatcher(effect, opcode, index, value, ptr, opt);
    };
    effect->numInputs = effect->numOutputs = 2;
    dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(EC::kRate));
    dispatch(effSetBlockSize, 0, EC::kBlock);
    dispatch(effOpen);
    char key[sizeof(TModule::kNoiseSeedKey)];
    std::memcpy(key, TModule::kNoiseSeedKey, sizeof(key));
    dispatch(effVendorSpecific, TModule::kNoiseSeedRequest, EC::kNoiseSeed, key);
    if (c.Program >= 0)
        dispatch(effSetProgram, 0, c.Program);
    if (c.SetValues)
        for (VstInt32 i = 0; i < EC::kParameterCount; ++i)
            effect->SetParameter(effect, i, c.Normalised[static_cast<std::size_t>(i)]);
    dispatch(effMainsChanged, 0, 1);
    std::vector<float> left(EC::kBlock), right(EC::kBlock), outLeft(EC::kBlock), outRight(EC::kBlock);
    float* inputs[] = {left.data(), right.data()};
    float* outputs[] = {outLeft.data(), outRight.data()};
    for (int b = 0; b < c.AudioBlocks; ++b)
    {
        for (int i = 0; i < EC::kBlock; ++i)
        {
            left[static_cast<std::size_t>(i)] = EC::SignalSample(0, b * EC::kBlock + i);
            right[static_cast<std::size_t>(i)] = EC::SignalSample(1, b * EC::kBlock + i);
        }
        effect->Process32Replacing(effect, inputs, outputs, EC::kBlock);
    }
    const std::uintptr_t window = backend.CreateHostWindow(EC::kWidth, EC::kHeight);
    if (dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(window)) == 1)
    {
        for (int t = 0; t < EC::kTicks; ++t)
        {
            backend.AdvanceTime(TFmVeltrasonicCompressor::kTimerIntervalMs);
            dispatch(effEditIdle);
        }
        auto& module = *static_cast<TModule*>(effect->User);
        if (auto* editor = dynamic_cast<TFmVeltrasonicCompressor*>(module.EditorForm()))
            editor->PaintEditorTo(out);
        dispatch(effEditClose);
    }
    dispatch(effMainsChanged, 0, 0);
    dispatch(effClose);
    SetWindowBackend(nullptr);
}

/** The name of a gesture request ("automate", "begin", "end"); null for other requests. */
inline const char* GestureCallName(VstInt32 opcode)
{
    return opcode == amAutomate ? "automate" : opcode == amBeginEdit ? "begin" : opcode == amEndEdit ? "end" : nullptr;
}

/** The gestures on the stereo module's editor in-process (headless back-end, the fake host recording the
    automation), a second of time between gestures (no two presses make a double click). */
inline KSQ_EditorCases::TGestureOutcome RunGesturesHeadless(
    const std::vector<KSQ_EditorCases::TEditorGesture>& gestures)
{
    namespace EC = KSQ_EditorCases;
    EC::TGestureOutcome outcome;
    TFakeHost::Reset();
    THeadlessBackend backend;
    SetWindowBackend(&backend);
    TVSTEffect* e = VstModuleMain(FakeHostCallback, &CreateModule<TVeltrasonicCompressorDataModule>);
    e->numInputs = e->numOutputs = 2;
    e->Dispatcher(e, effSetSampleRate, 0, 0, nullptr, static_cast<float>(EC::kRate));
    e->Dispatcher(e, effOpen, 0, 0, nullptr, 0.0f);
    const std::uintptr_t host = backend.CreateHostWindow(EC::kWidth, EC::kHeight);
    e->Dispatcher(e, effEditOpen, 0, 0, reinterpret_cast<void*>(host), 0.0f);
    auto& module = *static_cast<TVeltrasonicCompressorDataModule*>(e->User);
    TForm& form = *module.EditorForm();
    TFakeHost::Instance().Automations.clear();
    TFakeHost::Instance().Calls.clear();
    for (const EC::TEditorGesture& g : gestures)
    {
        const TShiftState shift = (g.Shift ? TShiftState(ssShift) : 0) | (g.Ctrl ? TShiftState(ssCtrl) : 0);
        backend.SendMouseMove(form, shift, g.From.X, g.From.Y);
        if (g.Button == 4 || g.Button == 5)
            backend.SendMouseWheel(form, shift, g.Button == 4 ? 1 : -1, g.From.X, g.From.Y);
        else
        {
            const TMouseButton b = g.Button == 1   ? TMouseButton::mbLeft
                                   : g.Button == 3 ? TMouseButton::mbRight
                                                   : TMouseButton::mbMiddle;
            backend.SendMouseDown(form, b, shift, g.From.X, g.From.Y);
            EC::TPoint2 last = g.From;
            for (EC::TPoint2 p : g.Path)
            {
                backend.SendMouseMove(form, shift, p.X, p.Y);
                last = p;
            }
            backend.SendMouseUp(form, b, shift, last.X, last.Y);
        }
        e->Dispatcher(e, effEditIdle, 0, 0, nullptr, 0.0f);
        std::vector<float> values;
        for (int i = 0; i < EC::kParameterCount; ++i)
            values.push_back(e->GetParameter(e, i));
        outcome.Values.push_back(values);
        backend.AdvanceTime(1000);
    }
    for (const TAutomation& a : TFakeHost::Instance().Automations)
        outcome.Automations.push_back({a.Index, a.Value});
    for (const THostCall& c : TFakeHost::Instance().Calls)
        if (const char* what = GestureCallName(c.Opcode))
            outcome.Record(what, c.Index);
    e->Dispatcher(e, effEditClose, 0, 0, nullptr, 0.0f);
    e->Dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
    SetWindowBackend(nullptr);
    return outcome;
}

}  // namespace KSQ_Test
