// The DSP module layer: a processing mode between the host's process calls and the author's handlers
// (pass through, fixed blocks with overlap, copy, mute, or a queue of processing components), and the
// components' sample rate and channel notifications.
#pragma once

#include "module/KSQ_ProcessingComponent.h"
#include "platform/KSQ_StoredDescription.h"
#include "params/KSQ_VSTModuleWithPrograms.h"

#include <cstdint>
#include <span>
#include <vector>

/** How the host's audio reaches the author's handlers. */
enum TProcessingMode : std::uint8_t
{
    pmNormal,     // the handlers get the host's buffers directly
    pmBlockSave,  // fixed blocks of BlockModeSize with BlockModeOverlap, one block of latency
    pmCopy,       // inputs copied to outputs
    pmMute,       // outputs silenced
    pmDspQueue,   // the direct processing component processes a copy of the inputs
};

std::span<const TStoredName<TProcessingMode>> StoredNames(TProcessingMode);

/** Owned per-channel sample arrays (channel, frame). */
using TKSQArrayOfSingleDynArray = std::vector<std::vector<float>>;
using TKSQArrayOfDoubleDynArray = std::vector<std::vector<double>>;

/**
 * Processing modes and processing components of a module.
 *
 * Threads: the mode, the block geometry, the handlers and the component list change while the module
 * does not process (host UI thread, typically while it is opened); the routines run on the audio thread,
 * work in buffers sized beforehand and allocate nothing.
 */
class TDspVSTModule : public TVSTModuleWithPrograms
{
public:
    /** Frames of the queue mode's scratch; longer host calls are processed in chunks of this size. */
    static constexpr VstInt32 kQueueScratchFrames = 1024;

    TDspVSTModule();
    ~TDspVSTModule() override;

    // ---- mode and block geometry (host UI thread, not while processing) -----------------------------
    TProcessingMode ProcessingMode() const noexcept { return FProcessingMode; }
    /** Recomputes all three effective handlers; entering pmBlockSave sizes the block buffers. */
    void SetProcessingMode(TProcessingMode value);
    VstInt32 BlockModeSize() const noexcept { return FBlockModeSize; }
    /** Block length in samples; values of 0 or less are ignored (the block restarts either way). */
    virtual void SetBlockModeSize(VstInt32 value);
    VstInt32 BlockModeOverlap() const noexcept { return FBlockModeOverlap; }
    /** Samples each block shares with the previous one; values not below BlockModeSize are ignored. A
        reported latency is only ever raised here, never lowered. */
    virtual void SetBlockModeOverlap(VstInt32 value);
    /** The fill position within the current block (pmBlockSave). */
    VstInt32 BlockPosition() const noexcept { return FBlockPosition; }

    // ---- processing components ----------------------------------------------------------------------
    void RegisterDSPItem(TKSQProcessingComponent* item);
    void UnRegisterDSPItem(TKSQProcessingComponent* item);
    const TKSQProcessingComponentList& DspQueueList() const noexcept { return FDspQueueList; }
    TKSQProcessingComponent* DspDirectProcessItem() const noexcept { return FDspDirectProcessItem; }
    /** A registered component becomes the direct item and switches to pmDspQueue; null clears it;
        an unregistered one raises "DspDirectProcessItem has to be the first item of a queue". */
    virtual void SetDspDirectProcessItem(TKSQProcessingComponent* value);

    // ---- the author's handlers (set while the module is opened) -------------------------------------
    const TProcessAudioEvent& OnProcess() const noexcept { return FOnProcess; }
    /** The accumulating entry's handler (this plug-in replaces the outputs in it). */
    void SetOnProcess(TProcessAudioEvent value);
    const TProcessAudioEvent& OnProcess32Replacing() const noexcept { return FOnProcess32Replacing; }
    void SetOnProcess32Replacing(TProcessAudioEvent value);
    const TProcessDoubleEvent& OnProcess64Replacing() const noexcept { return FOnProcess64Replacing; }
    void SetOnProcess64Replacing(TProcessDoubleEvent value);

    // ---- host services and requests -----------------------------------------------------------------
    /** Tells the host (amIOChanged), then every component its channel count. */
    bool IOChanged() override;
    /** Host UI thread: buffers are matched to the record's channel counts (the entry point writes them
        past the setters), then the open of the layers below. */
    VstIntPtr HostCallOpen(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;

protected:
    /** Sizes (pmBlockSave) or empties the block buffers. */
    virtual void BlockBuffersChanged();
    void SampleRateChanged() override;
    void NumInputsChanged() override;
    void NumOutputsChanged() override;
    void InitialDelayChanged() override;
    void ProcessMidiEvent(TVstMidiEvent& event) override;

private:
    template <typename Sample>
    struct TChannelBuffers
    {
        std::vector<std::vector<Sample>> Data;
        std::vector<Sample*> Pointers;
        void Resize(VstInt32 channels, VstInt32 frames);
        void Clear();
        VstInt32 Channels() const noexcept { return static_cast<VstInt32>(Data.size()); }
    };

    /** The handler a host entry gets in the current processing mode: the module's own (own), the block
        or queue routine around it, or the copy or mute routine of its sample type. */
    template <typename Sample, auto BlockRoutine, auto QueueRoutine, typename THandler>
    THandler RoutedHandler(const THandler& own) noexcept;
    void RouteAccumulating();
    void RouteReplacing32();
    void RouteReplacing64();
    void UpdateQueueScratch();
    VstInt32 EffectiveOverlap() const noexcept;
    VstInt32 MaxChannels() const noexcept;

    template <typename Sample, typename THandler>
    void ProcessBlocks(const THandler& handler, TChannelBuffers<Sample>& in, TChannelBuffers<Sample>& out,
                       Sample** inputs, Sample** outputs, VstInt32 frames);
    template <typename Sample, typename THandler>
    void ProcessQueue(const THandler& handler, TChannelBuffers<Sample>& scratch, Sample** inputs, Sample** outputs,
                      VstInt32 frames);

    // The routines the effective handlers are bound to (audio thread).
    void BlockProcess(float** inputs, float** outputs, VstInt32 frames);
    void BlockProcess32Replacing(float** inputs, float** outputs, VstInt32 frames);
    void BlockProcess64Replacing(double** inputs, double** outputs, VstInt32 frames);
    // Copy and mute write the outputs in every entry, the accumulating one included.
    template <typename Sample>
    void CopyProcess(Sample** inputs, Sample** outputs, VstInt32 frames);
    template <typename Sample>
    void MuteProcess(Sample** inputs, Sample** outputs, VstInt32 frames);
    void QueueProcess(float** inputs, float** outputs, VstInt32 frames);
    void QueueProcess32Replacing(float** inputs, float** outputs, VstInt32 frames);
    void QueueProcess64Replacing(double** inputs, double** outputs, VstInt32 frames);

    TProcessingMode FProcessingMode = pmNormal;
    VstInt32 FBlockModeSize = 1024;
    VstInt32 FBlockModeOverlap = 0;
    VstInt32 FBlockPosition = 0;
    TChannelBuffers<float> FBlockInBuffer32, FBlockOutBuffer32;
    TChannelBuffers<double> FBlockInBuffer64, FBlockOutBuffer64;
    TChannelBuffers<float> FQueueScratch32;
    TChannelBuffers<double> FQueueScratch64;
    TProcessAudioEvent FOnProcess;
    TProcessAudioEvent FOnProcess32Replacing;
    TProcessDoubleEvent FOnProcess64Replacing;
    TKSQProcessingComponentList FDspQueueList;
    TKSQProcessingComponent* FDspDirectProcessItem = nullptr;
};
