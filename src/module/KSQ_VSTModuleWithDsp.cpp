/*
 * Keeps the author's handlers in fields of its own and installs in the layer below whatever the
 * current mode calls for: the handler itself or a routine bound to this object. A new handler
 * rebuilds its own binding, a new mode rebuilds all three. Changes of mode, block size or channel
 * counts also resize the working buffers, so that the audio routines find them ready. Those
 * routines read the stored handlers, the geometry and the direct component at call time, and the
 * block routines share one fill position, so none of this may change during processing.
 */
#include "module/KSQ_VSTModuleWithDsp.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {
// A new mode needs an entry here as well as a case in RoutedHandler.
constexpr TStoredName<TProcessingMode> kProcessingModeNames[] = {
    {"pmNormal", pmNormal}, {"pmBlockSave", pmBlockSave}, {"pmCopy", pmCopy},
    {"pmMute", pmMute},     {"pmDspQueue", pmDspQueue},
};

// Uses memmove because the ranges may overlap: with a block of 8 and an overlap of 6,
// ProcessBlocks moves samples 2 to 7 onto 0 to 5. The test on count keeps a negative value from
// becoming a huge size_t.
template <typename Sample>
void CopySamples(Sample* to, const Sample* from, VstInt32 count) noexcept
{
    if (count > 0)
        std::memmove(to, from, sizeof(Sample) * static_cast<std::size_t>(count));
}

template <typename Sample>
void ZeroSamples(Sample* to, VstInt32 count) noexcept
{
    std::fill(to, to + count, Sample(0));
}
}  // namespace

// The argument only selects the overload; its value is not read.
std::span<const TStoredName<TProcessingMode>> StoredNames(TProcessingMode)
{
    return kProcessingModeNames;
}

template <typename Sample>
void TDspVSTModule::TChannelBuffers<Sample>::Resize(VstInt32 channels, VstInt32 frames)
{
    Data.resize(static_cast<std::size_t>(channels > 0 ? channels : 0));
    for (auto& channel : Data)
        channel.resize(static_cast<std::size_t>(frames > 0 ? frames : 0), Sample(0));  // contents kept
    // The pointers are taken after every channel has its final length, since resizing a vector can
    // move its storage. Any later change to Data needs them refreshed in the same way.
    Pointers.resize(Data.size());
    for (std::size_t ch = 0; ch < Data.size(); ++ch)
        Pointers[ch] = Data[ch].data();
}

template <typename Sample>
void TDspVSTModule::TChannelBuffers<Sample>::Clear()
{
    Data.clear();
    Pointers.clear();
}

// ---------------------------------------------------------------------------------------------------------
// Construction

TDspVSTModule::TDspVSTModule()
{
    FBlockPosition = FBlockModeOverlap;
}

TDspVSTModule::~TDspVSTModule() = default;

VstInt32 TDspVSTModule::MaxChannels() const noexcept
{
    return std::max(numInputs(), numOutputs());
}

// The upper limit of size - 1 guarantees that each block takes in at least one new sample, without
// which the loop in ProcessBlocks would not advance. With a size of 64, an overlap of 100 becomes
// 63 and one of -5 becomes 0.
VstInt32 TDspVSTModule::EffectiveOverlap() const noexcept
{
    // The setters let a negative overlap, or one a later smaller block size overtook, through; the routine
    // never works with either.
    return std::clamp(FBlockModeOverlap, VstInt32{0}, std::max(FBlockModeSize - 1, VstInt32{0}));
}

// ---------------------------------------------------------------------------------------------------------
// Routing

template <typename Sample, auto BlockRoutine, auto QueueRoutine, typename THandler>
THandler TDspVSTModule::RoutedHandler(const THandler& own) noexcept
{
    // The author's handler matters only in the first two modes. In pmBlockSave an empty one stays
    // empty, so the block routine never has to call an empty handler; the queue routine is bound
    // regardless and looks for its component on each call.
    switch (FProcessingMode)
    {
    case pmNormal: return own;
    case pmBlockSave: return own ? THandler::template Bind<BlockRoutine>(this) : own;
    case pmCopy: return THandler::template Bind<&TDspVSTModule::CopyProcess<Sample>>(this);
    case pmMute: return THandler::template Bind<&TDspVSTModule::MuteProcess<Sample>>(this);
    case pmDspQueue: return THandler::template Bind<QueueRoutine>(this);
    }
    return THandler();
}

void TDspVSTModule::RouteAccumulating()
{
    // The qualified name is essential: this class's own SetOnProcess would store the routed
    // handler over the author's and then route again.
    TCustomVSTModule::SetOnProcess(
        RoutedHandler<float, &TDspVSTModule::BlockProcess, &TDspVSTModule::QueueProcess>(FOnProcess));
}

void TDspVSTModule::RouteReplacing32()
{
    SetOnProcessReplacing(
        RoutedHandler<float, &TDspVSTModule::BlockProcess32Replacing, &TDspVSTModule::QueueProcess32Replacing>(
            FOnProcess32Replacing));
}

void TDspVSTModule::RouteReplacing64()
{
    SetOnProcessDoubleReplacing(
        RoutedHandler<double, &TDspVSTModule::BlockProcess64Replacing, &TDspVSTModule::QueueProcess64Replacing>(
            FOnProcess64Replacing));
}

void TDspVSTModule::SetOnProcess(TProcessAudioEvent value)
{
    // FOnProcess holds the author's handler apart from the installed one, so a later mode change
    // can route it afresh.
    if (StoreIfOtherCode(FOnProcess, value))
        RouteAccumulating();
}

void TDspVSTModule::SetOnProcess32Replacing(TProcessAudioEvent value)
{
    if (StoreIfOtherCode(FOnProcess32Replacing, value))
        RouteReplacing32();
}

void TDspVSTModule::SetOnProcess64Replacing(TProcessDoubleEvent value)
{
    if (StoreIfOtherCode(FOnProcess64Replacing, value))
        RouteReplacing64();
}

void TDspVSTModule::SetProcessingMode(TProcessingMode value)
{
    if (value == FProcessingMode)
        return;
    // Stored first, because the routing and both buffer updates below read the field.
    FProcessingMode = value;
    RouteAccumulating();
    RouteReplacing32();
    RouteReplacing64();
    BlockBuffersChanged();  // sizes them in pmBlockSave, frees them otherwise
    UpdateQueueScratch();
}

// ---------------------------------------------------------------------------------------------------------
// Block geometry and latency

void TDspVSTModule::InitialDelayChanged()
{
    // The reported delay is the larger of the configured one and the samples a block advances by.
    // With a size of 1024 and an overlap of 256 that advance is 768, so a configured 100 is
    // reported as 768 and a configured 2000 stays 2000.
    VstInt32 delay = FInitialDelay;
    if (FProcessingMode == pmBlockSave && FBlockModeSize - FBlockModeOverlap > FInitialDelay)
        delay = FBlockModeSize - FBlockModeOverlap;
    FEffect.InitialDelay = delay;
    if (HostProduct() != "energyXT")  // that host reloads the plug-in on every I/O change
        IOChanged();
}

void TDspVSTModule::BlockBuffersChanged()
{
    if (FProcessingMode != pmBlockSave)
    {
        FBlockInBuffer32.Clear();
        FBlockOutBuffer32.Clear();
        FBlockInBuffer64.Clear();
        FBlockOutBuffer64.Clear();
        return;
    }
    FBlockInBuffer32.Resize(numInputs(), FBlockModeSize);
    FBlockOutBuffer32.Resize(numOutputs(), FBlockModeSize);
    FBlockInBuffer64.Resize(numInputs(), FBlockModeSize);
    FBlockOutBuffer64.Resize(numOutputs(), FBlockModeSize);
    // Filling starts behind the overlap region, which stands for the tail of a preceding block; in
    // newly made buffers that region is silence.
    FBlockPosition = EffectiveOverlap();
    if (FEffect.InitialDelay < FBlockModeSize - FBlockModeOverlap)
        InitialDelayChanged();
}

void TDspVSTModule::SetBlockModeSize(VstInt32 value)
{
    if (value > 0)
        FBlockModeSize = value;
    // Needed here as well, because BlockBuffersChanged returns before its own reset in the other
    // modes.
    FBlockPosition = EffectiveOverlap();
    BlockBuffersChanged();
}

void TDspVSTModule::SetBlockModeOverlap(VstInt32 value)
{
    // The fill position is left alone; if it now lies below the overlap, ProcessBlocks raises it
    // on its next call.
    if (value < FBlockModeSize)
        FBlockModeOverlap = value;
    if (FProcessingMode == pmBlockSave && FEffect.InitialDelay < FBlockModeSize - FBlockModeOverlap)
        InitialDelayChanged();
}

void TDspVSTModule::UpdateQueueScratch()
{
    if (FProcessingMode == pmDspQueue)
    {
        // The component works in place on one set of channels, so the scratch has to fit the wider
        // side: 2 inputs and 6 outputs give 6 channels.
        FQueueScratch32.Resize(MaxChannels(), kQueueScratchFrames);
        FQueueScratch64.Resize(MaxChannels(), kQueueScratchFrames);
    }
    else
    {
        FQueueScratch32.Clear();
        FQueueScratch64.Clear();
    }
}

// ---------------------------------------------------------------------------------------------------------
// Notifications

void TDspVSTModule::SampleRateChanged()
{
    FDspQueueList.SetSampleRate(SampleRate());
    TVSTModuleWithPrograms::SampleRateChanged();
}

bool TDspVSTModule::IOChanged()
{
    // The answer from below is kept for the caller, but the components get their channel count
    // whether it is true or false.
    const bool result = TVSTModuleWithPrograms::IOChanged();
    FDspQueueList.SetChannels(MaxChannels());
    return result;
}

void TDspVSTModule::NumInputsChanged()
{
    TVSTModuleWithPrograms::NumInputsChanged();
    // Both updates check the mode themselves, so at most one of them allocates and the other just
    // empties its buffers.
    BlockBuffersChanged();
    UpdateQueueScratch();
}

void TDspVSTModule::NumOutputsChanged()
{
    TVSTModuleWithPrograms::NumOutputsChanged();
    BlockBuffersChanged();
    UpdateQueueScratch();
}

VstIntPtr TDspVSTModule::HostCallOpen(VstInt32 Index, VstIntPtr Value, void* ptr, float opt)
{
    // Checking the 32-bit buffers is enough, since the 64-bit ones are resized together with them.
    if (FProcessingMode == pmBlockSave &&
        (FBlockInBuffer32.Channels() != numInputs() || FBlockOutBuffer32.Channels() != numOutputs()))
        BlockBuffersChanged();
    if (FProcessingMode == pmDspQueue && FQueueScratch32.Channels() != MaxChannels())
        UpdateQueueScratch();
    return TVSTModuleWithPrograms::HostCallOpen(Index, Value, ptr, opt);
}

void TDspVSTModule::ProcessMidiEvent(TVstMidiEvent& event)
{
    TKSQMidiEvent copy{};
    // The casts keep the bit pattern: a status byte of 0x90 held as -112 in a signed char becomes
    // 144.
    for (int i = 0; i < 3; ++i)
        copy.MidiData[i] = static_cast<unsigned char>(event.MidiData[i]);
    copy.DeltaFrames = event.DeltaFrames;
    copy.NoteOffset = event.NoteOffset;
    copy.NoteLength = event.NoteLength;
    copy.Detune = static_cast<unsigned char>(event.Detune);
    copy.NoteOffVelocity = static_cast<unsigned char>(event.NoteOffVelocity);
    // An event the queue reports as handled stops here; otherwise the layers below get the
    // original, not the copy.
    if (!FDspQueueList.ProcessMidiEventQueue(copy))
        TVSTModuleWithPrograms::ProcessMidiEvent(event);
}

// ---------------------------------------------------------------------------------------------------------
// Components

void TDspVSTModule::RegisterDSPItem(TKSQProcessingComponent* item)
{
    if (item == nullptr)
        return;
    // Registering a component twice does not list it twice, but it still receives the current rate
    // and channel count below.
    if (FDspQueueList.IndexOf(item) < 0)
    {
        FDspQueueList.Add(item);
        if (FProcessingMode == pmDspQueue && FDspDirectProcessItem == nullptr)
            FDspDirectProcessItem = item;
    }
    item->SetSampleRate(SampleRate());
    item->SetChannels(MaxChannels());
}

void TDspVSTModule::UnRegisterDSPItem(TKSQProcessingComponent* item)
{
    // The queue routines call through this plain pointer, so a component has to be unregistered
    // before it is destroyed. When the direct one leaves, the list's First() takes its place.
    if (FDspQueueList.Remove(item) >= 0 && item == FDspDirectProcessItem)
        FDspDirectProcessItem = FDspQueueList.First();
}

void TDspVSTModule::SetDspDirectProcessItem(TKSQProcessingComponent* value)
{
    if (value == FDspDirectProcessItem)
        return;
    // Clearing leaves the mode as it is; in pmDspQueue the inputs then pass to the outputs
    // unprocessed.
    if (value == nullptr)
    {
        FDspDirectProcessItem = nullptr;
        return;
    }
    if (FDspQueueList.IndexOf(value) < 0)
        throw std::invalid_argument("DspDirectProcessItem has to be the first item of a queue");
    FDspDirectProcessItem = value;
    SetProcessingMode(pmDspQueue);
}

// ---------------------------------------------------------------------------------------------------------
// Routines (audio thread)

template <typename Sample, typename THandler>
void TDspVSTModule::ProcessBlocks(const THandler& handler, TChannelBuffers<Sample>& in, TChannelBuffers<Sample>& out,
                                  Sample** inputs, Sample** outputs, VstInt32 frames)
{
    const VstInt32 size = FBlockModeSize;
    const VstInt32 overlap = EffectiveOverlap();
    const VstInt32 inChannels = std::min(in.Channels(), numInputs());
    const VstInt32 outChannels = std::min(out.Channels(), numOutputs());
    const bool ready = !in.Data.empty() || !out.Data.empty();
    // Looking at channel 0 is sufficient, because Resize gives all channels of a buffer the same
    // length.
    if (!ready || (in.Channels() > 0 && static_cast<VstInt32>(in.Data[0].size()) != size) ||
        (out.Channels() > 0 && static_cast<VstInt32>(out.Data[0].size()) != size))
    {
        // Buffers not made for this geometry (cannot happen after a set-up outside processing).
        for (VstInt32 ch = 0; ch < numOutputs(); ++ch)
            ZeroSamples(outputs[ch], frames);
        return;
    }
    if (FBlockPosition < overlap || FBlockPosition >= size)
        FBlockPosition = overlap;

    // Example with size 8, overlap 2, position 2 and 10 frames: the first round takes 6 samples,
    // completes the block and returns to position 2; the remaining 4 are stored up to position 6,
    // and the next call needs 2 more to complete the block.
    VstInt32 done = 0;
    while (done < frames)
    {
        const VstInt32 rest = frames - done;
        // Strictly less: when the remaining frames fill the block exactly, the handler runs in
        // this call and not in the next.
        if (rest + FBlockPosition < size)
        {
            // All inputs are saved before any output is written, so a host may pass the same
            // buffers for both.
            for (VstInt32 ch = 0; ch < inChannels; ++ch)
                CopySamples(in.Pointers[ch] + FBlockPosition, inputs[ch] + done, rest);
            for (VstInt32 ch = 0; ch < outChannels; ++ch)
                CopySamples(outputs[ch] + done, out.Pointers[ch] + FBlockPosition, rest);
            FBlockPosition += rest;
            return;
        }
        const VstInt32 n = size - FBlockPosition;
        for (VstInt32 ch = 0; ch < inChannels; ++ch)
            CopySamples(in.Pointers[ch] + FBlockPosition, inputs[ch] + done, n);
        // Hands out results of the previous block, so it has to come before the handler overwrites
        // them. A sample therefore comes out size - overlap samples after it went in.
        for (VstInt32 ch = 0; ch < outChannels; ++ch)
            CopySamples(outputs[ch] + done, out.Pointers[ch] + FBlockPosition, n);
        handler(in.Pointers.data(), out.Pointers.data(), size);
        // Moves the block's tail to the front as history for the next one: with size 8 and overlap
        // 2, samples 6 and 7 become 0 and 1.
        for (VstInt32 ch = 0; ch < in.Channels(); ++ch)
            CopySamples(in.Pointers[ch], in.Pointers[ch] + size - overlap, overlap);
        FBlockPosition = overlap;
        done += n;
    }
}

template <typename Sample, typename THandler>
void TDspVSTModule::ProcessQueue(const THandler& handler, TChannelBuffers<Sample>& scratch, Sample** inputs,
                                 Sample** outputs, VstInt32 frames)
{
    const VstInt32 channels = scratch.Channels();
    const VstInt32 inChannels = std::min(channels, numInputs());
    const VstInt32 outChannels = std::min(channels, numOutputs());
    for (VstInt32 done = 0; done < frames;)
    {
        // A host call of 2500 frames is handled as 1024, 1024 and 452.
        const VstInt32 n = std::min(frames - done, kQueueScratchFrames);
        // The previous chunk left processed audio in the scratch; without clearing, channels that
        // have no input would feed it back into the component.
        for (VstInt32 ch = 0; ch < channels; ++ch)
            ZeroSamples(scratch.Pointers[ch], n);
        for (VstInt32 ch = 0; ch < inChannels; ++ch)
            CopySamples(scratch.Pointers[ch], inputs[ch] + done, n);
        // Without a handler the scratch still holds the inputs, which are then copied out
        // unchanged.
        if (handler)
            handler(scratch.Pointers.data(), n);
        for (VstInt32 ch = 0; ch < outChannels; ++ch)
            CopySamples(outputs[ch] + done, scratch.Pointers[ch], n);
        // Output channels the scratch lacks (a count changed behind the setters) stay silent.
        for (VstInt32 ch = outChannels; ch < numOutputs(); ++ch)
            ZeroSamples(outputs[ch] + done, n);
        done += n;
    }
}

// Shares its buffers with the 32-bit replacing entry and the fill position with all block entries,
// so one stream has to stay with one entry.
void TDspVSTModule::BlockProcess(float** inputs, float** outputs, VstInt32 frames)
{
    ProcessBlocks(FOnProcess, FBlockInBuffer32, FBlockOutBuffer32, inputs, outputs, frames);
}

void TDspVSTModule::BlockProcess32Replacing(float** inputs, float** outputs, VstInt32 frames)
{
    ProcessBlocks(FOnProcess32Replacing, FBlockInBuffer32, FBlockOutBuffer32, inputs, outputs, frames);
}

void TDspVSTModule::BlockProcess64Replacing(double** inputs, double** outputs, VstInt32 frames)
{
    ProcessBlocks(FOnProcess64Replacing, FBlockInBuffer64, FBlockOutBuffer64, inputs, outputs, frames);
}

template <typename Sample>
void TDspVSTModule::CopyProcess(Sample** inputs, Sample** outputs, VstInt32 frames)
{
    const VstInt32 channels = std::min(numInputs(), numOutputs());
    for (VstInt32 ch = 0; ch < channels; ++ch)
        CopySamples(outputs[ch], inputs[ch], frames);
}

template <typename Sample>
void TDspVSTModule::MuteProcess(Sample**, Sample** outputs, VstInt32 frames)
{
    for (VstInt32 ch = 0; ch < numOutputs(); ++ch)
        ZeroSamples(outputs[ch], frames);
}

// Sharing the replacing routine means that this entry overwrites the outputs as well, instead of
// adding to them.
void TDspVSTModule::QueueProcess(float** inputs, float** outputs, VstInt32 frames)
{
    QueueProcess32Replacing(inputs, outputs, frames);
}

void TDspVSTModule::QueueProcess32Replacing(float** inputs, float** outputs, VstInt32 frames)
{
    // The component's handler is fetched on every call, so a new direct item takes effect without
    // routing again.
    ProcessQueue(FDspDirectProcessItem != nullptr ? FDspDirectProcessItem->ProcessQueueSAA() : TProcessChannelsSingle{},
                 FQueueScratch32, inputs, outputs, frames);
}

void TDspVSTModule::QueueProcess64Replacing(double** inputs, double** outputs, VstInt32 frames)
{
    ProcessQueue(FDspDirectProcessItem != nullptr ? FDspDirectProcessItem->ProcessQueueDAA() : TProcessChannelsDouble{},
                 FQueueScratch64, inputs, outputs, frames);
}
