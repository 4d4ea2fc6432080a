// Processing components: DSP stages a module can register, keep informed of sample rate and channel
// count, offer MIDI events to, and hand its audio to in the queue mode. This system defines no concrete
// component; the class fixes the shape a component has.
#pragma once

#include "platform/KSQ_Event.h"
#include "host/KSQ_VSTEffect.h"

#include <cstddef>
#include <vector>

/** A MIDI event as the components see it. */
struct TKSQMidiEvent
{
    unsigned char MidiData[4];
    VstInt32 DeltaFrames;
    VstInt32 NoteOffset;
    VstInt32 NoteLength;
    unsigned char Detune;
    unsigned char NoteOffVelocity;
};

// Processing entries of a component: one sample (by reference) of a channel; one channel's array of
// frames; all channels' arrays.
using TProcessSampleSingle = TMethod<void(float& Sample, VstInt32 Channel)>;
using TProcessSampleDouble = TMethod<void(double& Sample, VstInt32 Channel)>;
using TProcessArraySingle = TMethod<void(float* Data, VstInt32 Channel, VstInt32 SampleFrames)>;
using TProcessArrayDouble = TMethod<void(double* Data, VstInt32 Channel, VstInt32 SampleFrames)>;
using TProcessChannelsSingle = TMethod<void(float** Data, VstInt32 SampleFrames)>;
using TProcessChannelsDouble = TMethod<void(double** Data, VstInt32 SampleFrames)>;

/**
 * Abstract processing component. Settings are changed while the module does not process (host UI
 * thread); the processing entries run on the audio thread and must not allocate or lock.
 */
class TKSQProcessingComponent
{
public:
    TKSQProcessingComponent() = default;
    virtual ~TKSQProcessingComponent() = default;
    TKSQProcessingComponent(const TKSQProcessingComponent&) = delete;
    TKSQProcessingComponent& operator=(const TKSQProcessingComponent&) = delete;

    bool Bypass() const noexcept { return FBypass; }
    bool Enabled() const noexcept { return FEnabled; }
    float SampleRate() const noexcept { return FSampleRate; }
    VstInt32 Channels() const noexcept { return FChannels; }
    VstInt32 TrailingSamples() const noexcept { return FTrailingSamples; }

    /** Trailing samples of this component and the ones queued behind it. */
    virtual VstInt32 TrailingSamplesQueue() const = 0;
    virtual void SetBypass(bool value) = 0;
    virtual void SetEnabled(bool value) = 0;
    virtual void SetSampleRate(float value) = 0;
    virtual void SetChannels(VstInt32 value) = 0;
    virtual void SetTrailingSamples(VstInt32 value) = 0;
    virtual void Init() = 0;
    virtual void Reset() = 0;
    virtual void ResetQueue() = 0;
    virtual void NoteOff() = 0;
    virtual void NoteOffQueue() = 0;
    /** Offers an event to this component; FilterEvent set true keeps it from the module's handlers. */
    virtual void ProcessMidiEvent(const TKSQMidiEvent& MidiEvent, bool& FilterEvent) = 0;
    virtual void ProcessMidiEventQueue(const TKSQMidiEvent& MidiEvent, bool& FilterEvent) = 0;

    // The processing entries a concrete component provides (unassigned ones are not called).
    const TProcessSampleSingle& ProcessS() const noexcept { return FProcessS; }
    const TProcessSampleDouble& ProcessD() const noexcept { return FProcessD; }
    const TProcessArraySingle& ProcessSA() const noexcept { return FProcessSA; }
    const TProcessArrayDouble& ProcessDA() const noexcept { return FProcessDA; }
    const TProcessChannelsSingle& ProcessSAA() const noexcept { return FProcessSAA; }
    const TProcessChannelsDouble& ProcessDAA() const noexcept { return FProcessDAA; }
    const TProcessSampleSingle& ProcessQueueS() const noexcept { return FProcessQueueS; }
    const TProcessSampleDouble& ProcessQueueD() const noexcept { return FProcessQueueD; }
    const TProcessArraySingle& ProcessQueueSA() const noexcept { return FProcessQueueSA; }
    const TProcessArrayDouble& ProcessQueueDA() const noexcept { return FProcessQueueDA; }
    /** All channels through this component and the ones queued behind it (the queue mode's entry). */
    const TProcessChannelsSingle& ProcessQueueSAA() const noexcept { return FProcessQueueSAA; }
    const TProcessChannelsDouble& ProcessQueueDAA() const noexcept { return FProcessQueueDAA; }

protected:
    bool FBypass = false;
    bool FEnabled = true;
    float FSampleRate = 44100.0f;
    VstInt32 FChannels = 2;
    VstInt32 FTrailingSamples = 0;

    TProcessSampleSingle FProcessS;
    TProcessSampleDouble FProcessD;
    TProcessArraySingle FProcessSA;
    TProcessArrayDouble FProcessDA;
    TProcessChannelsSingle FProcessSAA;
    TProcessChannelsDouble FProcessDAA;
    TProcessSampleSingle FProcessQueueS;
    TProcessSampleDouble FProcessQueueD;
    TProcessArraySingle FProcessQueueSA;
    TProcessArrayDouble FProcessQueueDA;
    TProcessChannelsSingle FProcessQueueSAA;
    TProcessChannelsDouble FProcessQueueDAA;
};

/** A list of component references; it does not own them. Broadcasts run from the last item to the first. */
class TKSQProcessingComponentList
{
public:
    VstInt32 Count() const noexcept { return static_cast<VstInt32>(FItems.size()); }
    TKSQProcessingComponent* operator[](VstInt32 index) const { return FItems.at(static_cast<std::size_t>(index)); }
    VstInt32 Add(TKSQProcessingComponent* item);
    void Insert(VstInt32 index, TKSQProcessingComponent* item);
    /** Removes item and returns it; null when it is not in the list. */
    TKSQProcessingComponent* Extract(TKSQProcessingComponent* item);
    TKSQProcessingComponent* First() const noexcept { return FItems.empty() ? nullptr : FItems.front(); }
    TKSQProcessingComponent* Last() const noexcept { return FItems.empty() ? nullptr : FItems.back(); }
    /** -1 when absent. */
    VstInt32 IndexOf(const TKSQProcessingComponent* item) const noexcept;
    /** Index the item had, or -1. */
    VstInt32 Remove(TKSQProcessingComponent* item);

    void SetSampleRate(float value);
    void SetChannels(VstInt32 value);
    void SetEnabled(bool value);
    void SetBypass(bool value);
    void NoteOffQueue();
    /** Offers the event to every item; true when any of them filtered it. */
    bool ProcessMidiEventQueue(const TKSQMidiEvent& event);
    /** The largest TrailingSamplesQueue of the items; 0 for an empty list. */
    VstInt32 TrailingSamplesQueue() const;

private:
    /** Calls Method with args on every item, the last one first. */
    template <auto Method, typename... TArgs>
    void ForEachLastFirst(TArgs... args);

    std::vector<TKSQProcessingComponent*> FItems;
};
