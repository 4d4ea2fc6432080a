#include "plugin/VeltrasonicCompressorLv2Ui.h"

#include "gui/VeltrasonicCompressorGUI.h"
#include "plugin/VeltrasonicCompressorDM.h"

#include <algorithm>

namespace
{
using TModule = TVeltrasonicCompressorDataModule;
using TSelf = TVeltrasonicCompressorLv2Ui;
}  // namespace

TLv2Ui* TVeltrasonicCompressorLv2Ui::Create(const TLv2UiHost& host)
{
    auto* ui = new TVeltrasonicCompressorLv2Ui(host);
    try
    {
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
    // A module of the UI's own for the texts: described, never opened, never processing.
    FTexts = static_cast<TModule*>(CreateModule<TModule>());
    OpenForm(TFmVeltrasonicCompressor::FormClass());
    auto& form = static_cast<TFmVeltrasonicCompressor&>(*Form());
    for (TControl* control : std::initializer_list<TControl*>{
             form.DialAttack, form.DialRelease, form.DialThreshold, form.DialKnee, form.DialMakeUpGain,
             form.SwRatioA, form.SwRatioB, form.SwRatioC, form.SwRatioD, form.SwRatioE})
        if (control != nullptr)
        {
            control->OnMouseDown = TMouseEvent::Bind<&TSelf::ControlMouseDown>(this);
            control->OnMouseUp = TMouseEvent::Bind<&TSelf::ControlMouseUp>(this);
        }
}

int TVeltrasonicCompressorLv2Ui::PortOfControl(const TObject* control) const noexcept
{
    const auto* form = static_cast<const TFmVeltrasonicCompressor*>(Form());
    if (form == nullptr || control == nullptr)
        return -1;
    const std::pair<const TObject*, int> kControls[] = {
        {form->DialAttack, TModule::kAttack},     {form->DialRelease, TModule::kRelease},
        {form->DialThreshold, TModule::kThreshold}, {form->DialKnee, TModule::kKnee},
        {form->DialMakeUpGain, TModule::kOutputGain}, {form->SwRatioA, TModule::kRatio},
        {form->SwRatioB, TModule::kRatio},        {form->SwRatioC, TModule::kRatio},
        {form->SwRatioD, TModule::kRatio},        {form->SwRatioE, TModule::kRatio},
    };
    for (const auto& [c, port] : kControls)
        if (c == control)
            return port;
    return -1;
}

void TVeltrasonicCompressorLv2Ui::ControlMouseDown(TObject* sender, TMouseButton, TShiftState, int, int)
{
    const int port = PortOfControl(sender);
    if (port < 0 || FGrabbed >= 0)
        return;  // one gesture at a time: the pressed control keeps the capture
    FGrabbed = port;
    TouchControl(static_cast<std::uint32_t>(port), true);
}

void TVeltrasonicCompressorLv2Ui::ControlMouseUp(TObject* sender, TMouseButton, TShiftState, int, int)
{
    if (FGrabbed < 0 || PortOfControl(sender) != FGrabbed)
        return;
    const auto port = static_cast<std::uint32_t>(FGrabbed);
    FGrabbed = -1;
    TouchControl(port, false);
}

// ---------------------------------------------------------------------------------------------------------
// Ports

void TVeltrasonicCompressorLv2Ui::PortEvent(std::uint32_t port, float value)
{
    if (port < TModule::kParameterCount)
    {
        FValues[port] = value;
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
    FTexts->Programs()[FTexts->CurrentProgram()].SetParameterValue(index, FValues[index]);
    return FTexts->EditorParameterLabel(index);
}

float TVeltrasonicCompressorLv2Ui::PublishedMakeUpGain_dB() const noexcept
{
    return FValues[TModule::kOutputGain];
}

std::uint32_t TVeltrasonicCompressorLv2Ui::TakePendingEditorUpdates() noexcept
{
    const std::uint32_t pending = FPending;
    FPending = 0;
    return pending;
}
