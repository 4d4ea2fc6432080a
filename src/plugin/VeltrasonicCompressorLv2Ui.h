// The compressor's LV2 UI: the editor form over the plug-in's ports. The form's module interface is
// implemented here by a proxy of the control ports; the texts come from a module instance of the UI's
// own, which never processes (the UI never reaches the DSP instance).
#pragma once

#include "gui/VeltrasonicCompressorEditorModule.h"
#include "lv2/KSQ_Lv2Ui.h"

#include <cstdint>

class TVeltrasonicCompressorDataModule;

/**
 * One UI instance. Port numbers are the plug-in's: control input i is parameter i, then the gain
 * reduction output. Threads: the host's UI thread for everything (the form's timer runs in the idle pump).
 */
class TVeltrasonicCompressorLv2Ui : public TLv2Ui, public TVeltrasonicCompressorEditorModule
{
public:
    /** The port of the gain-reduction output. */
    static constexpr std::uint32_t kMeterPort = 6;

    /** A new UI with its form open in the host's parent (TLv2UiFactory); throws as OpenForm does. */
    static TLv2Ui* Create(const TLv2UiHost& host);

    explicit TVeltrasonicCompressorLv2Ui(const TLv2UiHost& host);
    ~TVeltrasonicCompressorLv2Ui() override;

    /** A control input's value from the host: the knob and read-out follow at the next idle (pending
        bits, as host automation on the VST 2 files); the gain-reduction output drives the meter. */
    void PortEvent(std::uint32_t port, float value) override;

    // ---- the form's module interface, over the ports ----------------------------------------------------
    float EditorParameterValue(int index) const override;
    /** A gesture's value: kept, and written to the control port (plain units). */
    void EditorWriteParameter(int index, float value) override;
    float EditorClampToRange(int index, float value) const override;
    float EditorStartupValue(int index) const override;
    /** ui:touch grab and release around a gesture (where the host offers ui:touch), paired per port. */
    void EditorBeginEdit(int index) override;
    void EditorEndEdit(int index) override;
    /** 1 for the mono plug-in's URI, else 2. */
    int EditorChannelCount() const override;
    std::string EditorParameterDisplay(int index) const override;
    std::string EditorParameterLabel(int index) const override;
    float PublishedGainReduction_dB() const noexcept override { return FGainReduction_dB; }
    float PublishedMakeUpGain_dB() const noexcept override;
    std::uint32_t TakePendingEditorUpdates() noexcept override;

protected:
    void IdleUpdate() override;

private:
    void Open();

    TVeltrasonicCompressorDataModule* FTexts = nullptr;
    float FValues[6];
    float FGainReduction_dB = 0.0f;
    std::uint32_t FPending = 0;
    std::uint32_t FGrabbed = 0;  // bit i: port i is grabbed
};
