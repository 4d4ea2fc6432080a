// The plug-in's editor rendered headless in a known state, for tests that compare what a window shows
// (a native back-end's screenshot, the headless window) with it pixel for pixel. The including target
// links ksq_plugin_dm.
#pragma once

#include "gui/VeltrasonicCompressorGUI.h"
#include "platform/KSQ_HeadlessBackend.h"
#include "plugin/VeltrasonicCompressorDM.h"

#include <array>
#include <cstdint>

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
    TVSTEffect* effect = VstModuleMain(
        [](TVSTEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) -> VstIntPtr {
            return opcode == amVersion ? 2400 : 0;
        },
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
    const std::uintptr_t window = backend.CreateHostWindow(TFmVeltrasonicCompressor::kClientWidth,
                                                           TFmVeltrasonicCompressor::kClientHeight);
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

}  // namespace KSQ_Test
