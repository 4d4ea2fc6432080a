// What the compressor's editor form needs of its module, and nothing more: the plug-in module implements
// it, so the form (in gui) never includes the plug-in. The parameter indices are the plug-in's.
#pragma once

#include <cstdint>
#include <string>

/**
 * The module side of the compressor's editor.
 *
 * Threads: the form calls everything on the editor's thread. The module's own change handlers may run on
 * any thread; they only mark pending bits and publish values, which TakePendingEditorUpdates and the two
 * Published* readers hand over without a lock.
 */
class TVeltrasonicCompressorEditorModule
{
public:
    /** The indices of the parameters the form's controls show, as the module numbers them (gui may not
        include the plug-in: the plug-in's module header asserts that these equal its table's). */
    enum TEditorParameter : int
    {
        kEditorAttack = 0,
        kEditorRelease = 1,
        kEditorThreshold = 2,
        kEditorRatio = 3,
        kEditorKnee = 4,
        kEditorOutputGain = 5,
    };

    /** The current real value of a parameter in its own unit (ms, dB, ratio). No lock. */
    virtual float EditorParameterValue(int index) const = 0;
    /** A user's gesture: stores the value, runs the parameter's change handlers and reports it to the
        host as automation. Takes the module's lock only where it touches the signal path. */
    virtual void EditorWriteParameter(int index, float value) = 0;
    /** value within the parameter's range: NaN and -inf as its minimum, +inf as its maximum. No lock. */
    virtual float EditorClampToRange(int index, float value) const = 0;
    /** The value the module starts with, in the parameter's unit: where a knob's reset goes. */
    virtual float EditorStartupValue(int index) const = 0;
    /** A user's gesture on a parameter begins and ends (the host groups its writes: amBeginEdit and
        amEndEdit). A begin while one is outstanding for the parameter, and an end without one, do
        nothing. Editor thread. */
    virtual void EditorBeginEdit(int index) = 0;
    virtual void EditorEndEdit(int index) = 0;
    /** The plug-in file's channel layout: 1 (mono) or 2 (stereo). */
    virtual int EditorChannelCount() const = 0;
    /** The display text and the unit label exactly as the host receives them (cut as for the host). */
    virtual std::string EditorParameterDisplay(int index) const = 0;
    virtual std::string EditorParameterLabel(int index) const = 0;
    /** The compressor's gain reduction in dB after the last block (0 or negative; it may be any float,
        a NaN included, if the signal path produced one). */
    virtual float PublishedGainReduction_dB() const noexcept = 0;
    /** The make-up gain in dB the compressor was last given. */
    virtual float PublishedMakeUpGain_dB() const noexcept = 0;
    /** Bit i set: parameter i changed since the last call; the bits are cleared. Editor thread. */
    virtual std::uint32_t TakePendingEditorUpdates() noexcept = 0;

protected:
    ~TVeltrasonicCompressorEditorModule() = default;
};
