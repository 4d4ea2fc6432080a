// The compressor plug-in's module: its identity and settings, parameters, programs and signal path.
#pragma once

#include "gui/VeltrasonicCompressorEditorModule.h"
#include "module/KSQ_VSTModule.h"
#include "platform/KSQ_CriticalSection.h"
#include "plugin/VeltrasonicCompressorParameters.h"
#include "plugin/VeltrasonicCompressorSignalPath.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class TReadOnlyMemoryStream;

/**
 * The plug-in module; one per plug-in instance. Its settings, parameters, categories and program names
 * come from its stored description (whose parameter rows and programs are made from the parameter
 * table); the signal path is built when the host opens it.
 *
 * Threads and the lock: the processing handlers run on the host's audio thread and hold FCriticalSection
 * for a whole block; the parameter change handlers run on whatever thread set the parameter and hold it
 * only while they set the compressor; the sample-rate handler holds it while it passes the rate on. Open
 * and close run on the host's UI thread while nothing is processed and take no lock. The handlers never
 * touch an editor: they mark per-parameter pending bits and publish the make-up gain, the audio thread
 * publishes the gain reduction once per block, and the editor reads those on its own thread (its timer,
 * and effEditIdle, which hands the pending bits to an open editor).
 */
class TVeltrasonicCompressorDataModule : public TVSTModule, public TVeltrasonicCompressorEditorModule
{
public:
    // The parameter table's constants (plugin/VeltrasonicCompressorParameters.h), published as the
    // module's: kAttack ... kOutputGain, kParameterCount, the start-up values and programs 1 to 10.
    using TParameter = VeltrasonicCompressorParameters::TParameter;
    using enum VeltrasonicCompressorParameters::TParameter;
    /** Start-up values written at open, in parameter order, each in its parameter's unit. */
    static constexpr const float (&kStartupValues)[kParameterCount] = VeltrasonicCompressorParameters::kStartupValues;
    /** Programs 1 to 10: name and values in parameter order. */
    static constexpr const auto& kProgramTable = VeltrasonicCompressorParameters::kProgramTable;
    // The editor form (gui, which may not include the plug-in) numbers the parameters of its controls in
    // its module interface; these tie its numbers to the table's.
    static_assert(int{kEditorAttack} == kAttack && int{kEditorRelease} == kRelease);
    static_assert(int{kEditorThreshold} == kThreshold && int{kEditorRatio} == kRatio);
    static_assert(int{kEditorKnee} == kKnee && int{kEditorOutputGain} == kOutputGain);
    static_assert(kParameterCount <= 32, "the editor learns of changes through one pending bit per parameter");

    /**
     * Deterministic noise for tests. Every input sample gets noise from two process-wide generators that
     * are seeded from a clock when the plug-in file is loaded, so two runs never give the same bits. A test
     * host that needs identical runs sends effVendorSpecific with index kNoiseSeedRequest, value the seed
     * and ptr pointing at the kNoiseSeedKeyBytes bytes of kNoiseSeedKey; the module answers
     * kNoiseSeedAnswer and seeds both generators between two blocks. All three must match, so no host
     * reaches this by accident (hosts send their vendor requests with their own codes, and never this
     * text), and nothing is exported for it. The generators are shared by every instance in the process,
     * so a test seeds right before the blocks it compares and runs its instances one after the other.
     */
    static constexpr VstInt32 kNoiseSeedRequest = 0x4B53516E;  // 'KSQn'
    static constexpr char kNoiseSeedKey[] = "ksq-noise-seed-1";
    static constexpr std::size_t kNoiseSeedKeyBytes = sizeof(kNoiseSeedKey) - 1;
    static constexpr VstIntPtr kNoiseSeedAnswer = 0x5EED;

    TVeltrasonicCompressorDataModule();
    ~TVeltrasonicCompressorDataModule() override;

    // ---- published handlers (bound by name in the stored description or at open) ---------------------
    /** Entry-point thread, once the description is read: gathers the preset resources and grows the
        program list so that every preset has a slot of its own number. */
    void VSTModuleCreate(TCustomVSTModule* Sender);
    /** Entry-point or host UI thread, just before the module is freed. */
    void VSTModuleDestroy(TCustomVSTModule* Sender);
    /** Host UI thread (effOpen), nothing processed yet, no lock: builds the signal path for numInputs
        channels at SampleRate, chooses the handlers, writes the start-up values, fills programs 1 to 10
        and loads the presets into their programs. */
    void VSTModuleOpen(TCustomVSTModule* Sender);
    /** Host UI thread (effClose), processing has ended, no lock: frees the signal path. */
    void VSTModuleClose(TCustomVSTModule* Sender);
    /** Host UI thread, takes the lock: moves the signal path to the new rate (0 is ignored). */
    void VSTModuleSampleRateChange(TCustomVSTModule* Sender, float SampleRate);

    // Audio thread, each takes the lock for the whole block; any frame count. The 32-bit handlers
    // replace the outputs; the accumulating one adds into them through the module's fixed scratch.
    void VSTModuleProcess32Mono(float** Inputs, float** Outputs, VstInt32 SampleFrames);
    void VSTModuleProcess64Mono(double** Inputs, double** Outputs, VstInt32 SampleFrames);
    void VSTModuleProcess32Stereo(float** Inputs, float** Outputs, VstInt32 SampleFrames);
    void VSTModuleProcess64Stereo(double** Inputs, double** Outputs, VstInt32 SampleFrames);
    void VSTModuleProcess32Accumulating(float** Inputs, float** Outputs, VstInt32 SampleFrames);

    // Change handlers: any thread that sets a parameter; each takes the lock only while it sets the
    // compressor (when the module is open), then marks the parameter for the editor. Value is kept.
    void ParameterAttackChange(TCustomVSTModule* Sender, VstInt32 Index, float& Value);
    void ParameterReleaseChange(TCustomVSTModule* Sender, VstInt32 Index, float& Value);
    void ParameterThresholdChange(TCustomVSTModule* Sender, VstInt32 Index, float& Value);
    void ParameterRatioChange(TCustomVSTModule* Sender, VstInt32 Index, float& Value);
    void ParameterKneeChange(TCustomVSTModule* Sender, VstInt32 Index, float& Value);
    /** Also publishes the make-up gain it set (PublishedMakeUpGain_dB). */
    void ParameterMakeUpGainChange(TCustomVSTModule* Sender, VstInt32 Index, float& Value);

    // Texts for the host (host UI thread): the value rounded to two decimals in 3 significant digits;
    // times switch to µs below 1 ms and to s from 1000 ms on. No lock.
    void ParameterTimeDisplay(TCustomVSTModule* Sender, VstInt32 Index, std::string& PreDefined);
    void ParameterThresholdDisplay(TCustomVSTModule* Sender, VstInt32 Index, std::string& PreDefined);
    void ParameterRatioDisplay(TCustomVSTModule* Sender, VstInt32 Index, std::string& PreDefined);
    void ParameterKneeDisplay(TCustomVSTModule* Sender, VstInt32 Index, std::string& PreDefined);
    void ParameterOutputGainDisplay(TCustomVSTModule* Sender, VstInt32 Index, std::string& PreDefined);
    /** "µs" (byte 181, then "s") below 1 ms, "s" from 1000 ms on, else the Units ("ms"). */
    void ParameterTimeLabel(TCustomVSTModule* Sender, VstInt32 Index, std::string& PreDefined);

    // ---- operations ------------------------------------------------------------------------------------
    /** Host UI thread, while opening: the handlers for numInputs channels (1 mono, 2 stereo); any other
        count raises "Unsupported Channel!" and changes nothing. */
    void ChooseProcessHandlers();
    /**
     * Reads one fxProgram (parameter values, big-endian) from the start of stream into program
     * programIndex: its name and its first n values, converted from normalised through each parameter's
     * mapping. A chunk-type file is ignored; n above numParams fails an assertion; a short stream raises
     * "Stream read error". No change handler runs. Host UI thread.
     */
    void LoadFxpProgram(TReadOnlyMemoryStream& stream, VstInt32 programIndex);

    /** Preset resource identifiers, in the order they are loaded. */
    const std::vector<int>& AddPrograms() const noexcept { return FAddPrograms; }

    // ---- what the editor reads (any thread, no lock) ---------------------------------------------------
    /** The compressor's gain reduction in dB after the last block (0 or negative; 0 before processing). */
    float PublishedGainReduction_dB() const noexcept override { return FSignalPath.PublishedGainReduction_dB(); }
    /** The make-up gain in dB the compressor was last given (0 until the module is open). */
    float PublishedMakeUpGain_dB() const noexcept override { return FMakeUpGain_dB.load(std::memory_order_relaxed); }
    /** Bit i set: parameter i changed since the last call; the bits are cleared. Editor thread. */
    std::uint32_t TakePendingEditorUpdates() noexcept override
    {
        return FEditorPending.exchange(0, std::memory_order_acquire);
    }
    // The editor's reads and writes (editor thread): the parameter layer's value, its write path (change
    // handlers, then amAutomate), and the texts as the host receives them (cut to 8 characters when
    // TruncateStrings is set).
    float EditorParameterValue(int index) const override { return ParameterValue(index); }
    void EditorWriteParameter(int index, float value) override { SetParameterValue(index, value); }
    std::string EditorParameterDisplay(int index) const override;
    std::string EditorParameterLabel(int index) const override;
    float EditorClampToRange(int index, float value) const override { return ClampToParameterRange(index, value); }
    /** kStartupValues[index]; 0 outside the table. */
    float EditorStartupValue(int index) const override;
    /** amBeginEdit / amEndEdit, paired per parameter (see the editor interface). */
    void EditorBeginEdit(int index) override;
    void EditorEndEdit(int index) override;
    int EditorChannelCount() const override { return numInputs(); }

    /** effEditIdle (host UI thread, no lock): the layers below, then an open editor takes the pending
        updates (the editor's own timer does so too, every 20 ms). */
    VstIntPtr HostCallEditIdle(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;

    /** The signal path (for inspection; its objects exist while the module is open). */
    const TVeltrasonicCompressorSignalPath& SignalPath() const noexcept { return FSignalPath; }

    /** effVendorSpecific: the test seed request (see kNoiseSeedRequest), else the layers below. */
    VstIntPtr HostCallVendorSpecific(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;

private:
    /** Sets one compressor property under the lock when the signal path is open, to the value parameter
        index holds now (read under the lock). A program switch on one host thread and a parameter change
        on another may run their handlers in either order; each handler takes the current value, so the
        last one to run leaves the compressor at what the current program holds. */
    template <typename TSetter>
    bool SetCompressor(VstInt32 index, TSetter setter);
    void MarkEditorPending(VstInt32 index) noexcept;
    void ValueDisplay(VstInt32 index, std::string& text) const;

    TCriticalSection FCriticalSection;
    std::vector<int> FAddPrograms;
    TVeltrasonicCompressorSignalPath FSignalPath;
    std::atomic<float> FMakeUpGain_dB{0.0f};
    std::atomic<std::uint32_t> FEditorPending{0};
    /** Bit i: the host was sent amBeginEdit for parameter i and no amEndEdit yet (editor thread only). */
    std::uint32_t FEditorGestures = 0;
};
