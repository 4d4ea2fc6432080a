/*
 * Keeps a local copy of the control port values and presents it to the editor form as its module.
 * A port event from the host stores the value and sets a pending bit, which the form collects at
 * the next idle. Edits in the form go the other way, into the copy and out to the control port.
 * Texts come from a separate module instance, whose current program is given the value before each
 * request.
 */
#include "plugin/VeltrasonicCompressorLv2Ui.h"

#include "gui/VeltrasonicCompressorGUI.h"
#include "plugin/VeltrasonicCompressorDM.h"
#include "plugin/VeltrasonicCompressorLv2Uris.h"

#include <algorithm>
#include <cstring>

namespace {
using TModule = TVeltrasonicCompressorDataModule;
}  // namespace

TLv2Ui* TVeltrasonicCompressorLv2Ui::Create(const TLv2UiHost& host)
{
    auto* ui = new TVeltrasonicCompressorLv2Ui(host);
    try
    {
        // Runs after the constructor has finished, so if it throws, the object is complete and its
        // destructor can release a text module already made.
        ui->Open();
    }
    catch (...)
    {
        TComponent::Free(ui);
        throw;
    }
    return ui;
}

TVeltrasonicCompressorLv2Ui::TVeltrasonicCompressorLv2Ui(const TLv2UiHost& host) : TLv2Ui(host)
{
    // FValues has no initialiser, so this gives reads before the first port event a defined value.
    std::copy(std::begin(TModule::kStartupValues), std::end(TModule::kStartupValues), FValues);
}

TVeltrasonicCompressorLv2Ui::~TVeltrasonicCompressorLv2Ui()
{
    if (FTexts != nullptr)
    {
        FTexts->BeforeDestruction();
        delete FTexts;
    }
}

void TVeltrasonicCompressorLv2Ui::Open()
{
    // A module of the UI's own for the texts, ranges and start-up values: described, never opened, never
    // processing.
    FTexts = static_cast<TModule*>(CreateModule<TModule>());
    // The text module must exist by now: while FTexts is null, clamping returns the value
    // unchanged and start-up values read 0.
    OpenForm(TFmVeltrasonicCompressor::FormClass());
}

void TVeltrasonicCompressorLv2Ui::EditorBeginEdit(int index)
{
    if (index < 0 || index >= TModule::kParameterCount)
        return;
    const std::uint32_t bit = std::uint32_t{1} << index;
    // Index 2 gives bit 4; a repeated begin finds it set and sends no second grab.
    if (FGrabbed & bit)
        return;
    FGrabbed |= bit;
    TouchControl(static_cast<std::uint32_t>(index), true);
}

void TVeltrasonicCompressorLv2Ui::EditorEndEdit(int index)
{
    if (index < 0 || index >= TModule::kParameterCount)
        return;
    const std::uint32_t bit = std::uint32_t{1} << index;
    if (!(FGrabbed & bit))
        return;
    FGrabbed &= ~bit;
    TouchControl(static_cast<std::uint32_t>(index), false);
}

int TVeltrasonicCompressorLv2Ui::EditorChannelCount() const
{
    return std::strcmp(Host().PluginUri, KSQ_VELTRASONIC_LV2_MONO_URI) == 0 ? 1 : 2;
}

float TVeltrasonicCompressorLv2Ui::EditorClampToRange(int index, float value) const
{
    return FTexts != nullptr ? FTexts->EditorClampToRange(index, value) : value;
}

float TVeltrasonicCompressorLv2Ui::EditorStartupValue(int index) const
{
    return FTexts != nullptr ? FTexts->EditorStartupValue(index) : 0.0f;
}

// ---------------------------------------------------------------------------------------------------------
// Ports

void TVeltrasonicCompressorLv2Ui::PortEvent(std::uint32_t port, float value)
{
    if (port < TModule::kParameterCount)
    {
        FValues[port] = value;
        // Several events for one port before an idle leave one bit and the latest value.
        FPending |= std::uint32_t{1} << port;
    }
    else if (port == kMeterPort)
        FGainReduction_dB = value;
}

void TVeltrasonicCompressorLv2Ui::IdleUpdate()
{
    if (auto* form = static_cast<TFmVeltrasonicCompressor*>(Form()))
        form->ConsumePendingUpdates();
}

float TVeltrasonicCompressorLv2Ui::EditorParameterValue(int index) const
{
    return index >= 0 && index < TModule::kParameterCount ? FValues[index] : 0.0f;
}

void TVeltrasonicCompressorLv2Ui::EditorWriteParameter(int index, float value)
{
    if (index < 0 || index >= TModule::kParameterCount)
        return;
    // No pending bit is set here, since the edit came from the form itself.
    FValues[index] = value;
    WriteControl(static_cast<std::uint32_t>(index), value);
}

std::string TVeltrasonicCompressorLv2Ui::EditorParameterDisplay(int index) const
{
    if (FTexts == nullptr || index < 0 || index >= TModule::kParameterCount || FTexts->CurrentProgram() < 0)
        return {};
    // The text module's current program holds the value; its display handlers read it from there.
    FTexts->Programs()[FTexts->CurrentProgram()].SetParameterValue(index, FValues[index]);
    return FTexts->EditorParameterDisplay(index);
}

std::string TVeltrasonicCompressorLv2Ui::EditorParameterLabel(int index) const
{
    if (FTexts == nullptr || index < 0 || index >= TModule::kParameterCount || FTexts->CurrentProgram() < 0)
        return {};
    // The label can depend on the value (a time of 0.5 ms is labelled in µs), so the value is
    // stored first.
    FTexts->Programs()[FTexts->CurrentProgram()].SetParameterValue(index, FValues[index]);
    return FTexts->EditorParameterLabel(index);
}

float TVeltrasonicCompressorLv2Ui::PublishedMakeUpGain_dB() const noexcept
{
    return FValues[TModule::kOutputGain];
}

std::uint32_t TVeltrasonicCompressorLv2Ui::TakePendingEditorUpdates() noexcept
{
    // A plain read and clear is enough because port events and the form share the UI thread.
    const std::uint32_t pending = FPending;
    FPending = 0;
    return pending;
}
