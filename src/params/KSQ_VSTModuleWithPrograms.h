// The module layer of parameters and programs: the parameter descriptions and categories, the current
// real values (in the current program, or in the module while there are no programs), program switching,
// the texts and properties answered to hosts, text entry, and program and bank chunks in chunk mode.
#pragma once

#include "host/KSQ_VSTModuleWithMidi.h"
#include "params/KSQ_VSTParameterCategories.h"
#include "params/KSQ_VSTParameterProperties.h"
#include "params/KSQ_VSTParameterValues.h"
#include "params/KSQ_VSTPrograms.h"

#include <atomic>
#include <memory>
#include <span>
#include <string>
#include <vector>

/** effBeginLoadBank / effBeginLoadProgram: the host's patch-chunk information. */
using TPatchChunkInfoEvent = TMethod<void(TCustomVSTModule* Sender, const TVstPatchChunkInfo& PatchChunkInfo)>;

/**
 * Parameters and programs of a module.
 *
 * Threads: the dispatcher handlers run on the host's UI thread, getParameter/setParameter on its UI or
 * automation thread, the editor on the UI thread, processing on the audio thread, possibly all at once.
 * This layer takes no lock: each value is a lock-free atomic slot (relaxed), so a block being processed
 * sees either the old or the new value of each parameter; the plug-in's change handlers take its block
 * lock around their DSP updates. Descriptions, categories and the program list change only while the
 * module is created (and programs may be added before processing starts).
 */
class TVSTModuleWithPrograms : public TVSTModuleWithMidi
{
public:
    /** Bytes of an effGetParamLabel/Display/Name text at most (NUL included): the texts are answered
        uncut, up to this guard against runaway handler texts, in the host's encoding (UTF-8 on Linux,
        the 8-bit bytes on Windows; see CopyHostDisplayText). */
    static constexpr std::size_t kMaxHostTextBytes = 256;

    TVSTModuleWithPrograms();

    // ---- parameter descriptions ---------------------------------------------------------------------
    TCustomVstParameterProperties& ParameterProperties() noexcept { return FParameterProperties; }
    const TCustomVstParameterProperties& ParameterProperties() const noexcept { return FParameterProperties; }
    TCustomVstParameterCategories& ParameterCategories() noexcept { return FParameterCategories; }
    const TCustomVstParameterCategories& ParameterCategories() const noexcept { return FParameterCategories; }
    VstInt32 numParams() const noexcept { return FEffect.numParams; }
    /** Ignores the value: numParams is always the description count. */
    virtual void SetNumParams(VstInt32 value);
    /** Sets the length of the module's own value array (used while there are no programs). */
    void SetParameterCount(VstInt32 value);

    // ---- values (any thread unless noted) -----------------------------------------------------------
    /** The current real value of a parameter; 0 outside 0..numParams-1. */
    virtual float ParameterValue(VstInt32 index) const;
    /** Stores a real value, runs the change handlers and, for a parameter that can be automated, reports
        the normalised value to the host (amAutomate); nothing for an invalid index. The editor's path. */
    virtual void SetParameterValue(VstInt32 index, float value);
    /** Stores a real value and runs the parameter's and the module's change handlers (in that order, each
        may change the value in place), without telling the host; "Index out of bounds (%d)" outside
        0..count-1. */
    virtual void StoreParameterValue(VstInt32 index, float value);
    /** Real to normalised through the description's curve (clamped 0..1); 0 for an invalid index. */
    float ParameterToNormalized(VstInt32 index, float value) const;
    /** Normalised to real through the curve and the smoother; 0 for an invalid index. */
    float NormalizedToParameter(VstInt32 index, float value);
    /** Text entry: the built-in parser (when the description enables it) and OnStringToParameter, then
        the value is written back through SetParameterValue; true when either handler exists. A parsed
        value is clamped to Min..Max; a text that gives no finite number leaves the value unchanged.
        "Index out of bounds (%d)" outside 0..numParams-1. Host UI thread. */
    bool StringToParameter(VstInt32 index, const std::string& text);

    // ---- texts as the host receives them (host UI thread) -------------------------------------------
    /** DisplayName; "undefined" for an invalid index. */
    std::string ParameterName(VstInt32 index) const;
    /** Units, then OnCustomParameterLabel; "undefined" for an invalid index. */
    std::string ParameterLabel(VstInt32 index) const;
    /** The value in general format (4 digits; 15 in chunk mode), then OnCustomParameterDisplay. */
    std::string ParameterDisplay(VstInt32 index) const;

    // ---- programs (host UI thread) ------------------------------------------------------------------
    TCustomVstPrograms& Programs() noexcept { return FVstPrograms; }
    const TCustomVstPrograms& Programs() const noexcept { return FVstPrograms; }
    /** Assigns the given collection's programs item by item to the own collection. */
    void SetPrograms(const TCustomVstPrograms& programs);
    VstInt32 numPrograms() const noexcept { return FEffect.numPrograms; }
    /** Ignores the value: numPrograms is always the program count. */
    virtual void SetNumPrograms(VstInt32 value);
    /** -1 until a program exists. */
    VstInt32 CurrentProgram() const noexcept { return FCurProgram.load(std::memory_order_relaxed); }
    /** Selects a program: OnBeforeProgramChange, the switch, OnAfterProgramChange, then the new program's
        values are applied (not at the very first selection). Ignored when p is invalid or current. */
    virtual void SetCurrentProgram(VstInt32 p);
    /** Runs StoreParameterValue for every slot of the current program in order (errors end it quietly),
        then marks the editor for an update and asks the host to redraw. */
    virtual void ApplyCurrentProgram();
    /** value within the range of parameter index (NaN as its minimum); unchanged for an invalid index. */
    float ClampToParameterRange(VstInt32 index, float value) const noexcept;
    /** The current program's name; empty without a current program. */
    virtual std::string CurrentProgramName() const;
    /** Renames the current program (when there is one) and asks the host to redraw. */
    virtual void SetCurrentProgramName(const std::string& value);
    /** Writes values into program programIndex (no handlers run); "Parameter mismatch (%d)" when more
        values than numParams are given, "Index out of bounds (%d)" for an invalid program. */
    virtual void SetProgramParameters(VstInt32 programIndex, std::span<const float> values);
    /** The module's own chunk stream (not used by the chunk requests). */
    TMemoryStream& Chunk() noexcept { return FChunkData; }
    /** Whether the record's flags contain effFlagsProgramChunks. */
    bool ChunkMode() const noexcept { return Flags().Contains(effFlagsProgramChunks); }

    // ---- events -------------------------------------------------------------------------------------
    TNotifyEvent OnBeforeProgramChange, OnAfterProgramChange;
    TNotifyEvent OnBeginSetProgram, OnEndSetProgram;
    /** setParameter with an index outside 0..numParams-1. */
    TNotifyEvent OnParameterSizeFailed;
    TGetChunkParameterEvent OnGetChunkParameter;
    /** Module-wide change handler, run after the parameter's own. */
    TParameterChangeEvent OnParameterChange;
    TPatchChunkInfoEvent OnBeginLoadBank, OnBeginLoadProgram;

    // ---- requests from the host ---------------------------------------------------------------------
    /** Host UI or automation thread: normalised value of a valid parameter, else 0. */
    float HostCallGetParameter(VstInt32 index) override;
    /** Host UI or automation thread: NaN is ignored, other values are clamped to 0..1, mapped to the
        real value and stored (handlers run, no host report); an invalid index raises
        OnParameterSizeFailed. */
    void HostCallSetParameter(VstInt32 index, float value) override;

    // All of the following run on the host's UI thread.
    VstIntPtr HostCallSetProgram(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallGetProgram(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    /** Reads at most 50 bytes of the host's text. */
    VstIntPtr HostCallSetProgramName(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    /** Writes at most 24 bytes (NUL included), in the host's encoding and cut at a character's start;
        the program keeps its full name (and so does effGetProgramNameIndexed). */
    VstIntPtr HostCallGetProgramName(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallGetProgramNameIndexed(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallGetNumProgramCategories(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallGetParamLabel(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallGetParamDisplay(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallGetParamName(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallCanBeAutomated(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallString2Parameter(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallGetParameterProperties(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallVendorSpecific(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallEditOpen(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallBeginSetProgram(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallEndSetProgram(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallBeginLoadBank(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    VstIntPtr HostCallBeginLoadProgram(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    /** Chunk mode only: ptr receives the address of the current program's chunk (Index != 0) or of the
        bank buffer (Index 0), which stays valid until the next bank request or the module's end. */
    VstIntPtr HostCallGetChunk(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;
    /** Chunk mode only: Value bytes at ptr into the current program (Index != 0) or, when every embedded
        size fits the bytes given, into every program (Index 0); answers Value, or 0 with nothing changed. */
    VstIntPtr HostCallSetChunk(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;

protected:
    /** Runs once the stored description has been read: recounts the categories, raises OnInitialize. */
    virtual void Loaded();
    /** Raises OnInitialize of every program that exists before the description is read. */
    void InitializePrograms();
    /** Chunk mode may have come or gone: the programs learn it. */
    void FlagsChanged() override;

private:
    // Count changes of the collections (set-up only; also while the collections go, so they touch only
    // members declared before the collections and the effect record).
    /** numParams follows; outside chunk mode a grown count sizes the value storage (the module's own
        array without programs, else every program's and the module's at least as long); the programs
        learn the count and chunk mode. */
    void ParameterCountChanged(VstInt32 count);
    /** numPrograms follows; the first program becomes current, a removed current one falls back to the
        last that is left (-1 when none is). */
    void ProgramCountChanged(VstInt32 count);

    /** A bank or program is about to load (ptr: its patch chunk info): event raised; 1 when the patch
        is this plug-in's (same unique ID), -1 when not, 0 without info. */
    VstIntPtr AnswerBeginLoad(const TPatchChunkInfoEvent& event, void* ptr);
    /** The current program when one is valid, else null. */
    TCustomVstProgram* CurrentProgramObject() const noexcept;
    /** Program index when it is valid, else null. */
    TCustomVstProgram* ProgramObject(VstInt32 index) const noexcept;
    /** Copies a host text in the host's encoding (UTF-8 on Linux, CopyHostDisplayText), cut to
        kMaxHostTextBytes (and to 8 characters, 8 bytes at most, with TruncateStrings). */
    VstIntPtr AnswerParameterText(void* ptr, const std::string& text) const;

    // Teardown runs in reverse: the descriptions go first (their last count changes still reach the
    // programs and the categories), then the categories, the programs (their count changes reach
    // FCurProgram) and the rest.
    std::atomic<VstInt32> FCurProgram{-1};  // read by the audio path through ParameterValue
    TCustomVstPrograms FVstPrograms;
    TParameterValues FParameter;
    TMemoryStream FChunkData;
    TCustomVstParameterCategories FParameterCategories;  // holds FParameterProperties before it is built
    TCustomVstParameterProperties FParameterProperties;
    std::vector<char> FBankChunk;  // the last bank handed out by effGetChunk
};
