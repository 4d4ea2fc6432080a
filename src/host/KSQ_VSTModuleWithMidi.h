// Event input from the host and a queue of output events sent to the host after each processed block.
#pragma once

#include "host/KSQ_VSTCustomModule.h"
#include "platform/KSQ_PageBuffer.h"

#include <cstddef>
#include <new>

class TVSTModuleWithMidi;

using TProcessEventsEvent = TMethod<void(TCustomVSTModule* Sender, TVstEvents* Events)>;
using TProcessEventEvent = TMethod<void(TCustomVSTModule* Sender, TVstEvent* Event)>;
using TProcessMidiEvent = TMethod<void(TCustomVSTModule* Sender, TVstMidiEvent* MidiEvent)>;
using TProcessMidiSysExEvent = TMethod<void(TCustomVSTModule* Sender, TVstMidiSysexEvent* SysExEvent)>;

/** Adds event input and a fixed queue of up to 1023 output MIDI events per block. */
class TVSTModuleWithMidi : public TCustomVSTModule
{
public:
    static constexpr int kMaxMidiEvents = 1024;

    TVSTModuleWithMidi();
    ~TVSTModuleWithMidi() override;

    /** Host UI or audio thread (effProcessEvents): raises the event input handlers; answers 1. */
    VstIntPtr HostCallProcessEvents(VstInt32 Index, VstIntPtr Value, void* ptr, float opt) override;

    /** Audio thread: the handler, then the queued output events go to the host. */
    void HostCallProcess(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void HostCallProcess32Replacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void HostCallProcess64Replacing(double** inputs, double** outputs, VstInt32 sampleFrames) override;

    /** Queues a three-byte MIDI message for the host (audio thread; no allocation). */
    void MidiOut(unsigned char status, unsigned char data1, unsigned char data2, VstInt32 deltaFrames = 0) noexcept;
    void MidiNoteOn(unsigned char channel, unsigned char note, unsigned char velocity, VstInt32 delta = 0) noexcept;
    void MidiNoteOff(unsigned char channel, unsigned char note, unsigned char velocity, VstInt32 delta = 0) noexcept;
    void MidiCC(unsigned char channel, unsigned char number, unsigned char value, VstInt32 delta = 0) noexcept;
    /** Events queued for the end of the current block. */
    VstInt32 QueuedMidiEvents() const noexcept { return FQueuedEvents; }

    TProcessEventsEvent OnProcessEvents;
    TProcessEventEvent OnProcessEvent;
    TProcessMidiEvent OnProcessMidi;
    TProcessMidiSysExEvent OnProcessMidiSysEx;

protected:
    /** One incoming MIDI event; raises OnProcessMidi. */
    virtual void ProcessMidiEvent(TVstMidiEvent& event);
    /** Sends the queued events, if any, and empties the queue (audio thread). */
    void FlushOutputEvents();

private:
    // The output list as the host reads it: a count, a reserved word and kMaxMidiEvents event pointers.
    struct TOutputEvents
    {
        VstInt32 NumEvents;
        VstIntPtr Reserved;
        TVstEvent* Events[kMaxMidiEvents];
    };
    // The host reads the list through TVstEvents, which declares only two of the pointers.
    static_assert(offsetof(TOutputEvents, NumEvents) == offsetof(TVstEvents, NumEvents) &&
                  offsetof(TOutputEvents, Reserved) == offsetof(TVstEvents, Reserved) &&
                  offsetof(TOutputEvents, Events) == offsetof(TVstEvents, Events));
    // The list and the events behind it, in pages of their own (40 KiB): a module that never sends MIDI
    // never touches them. The list's count is written only when a block is sent, so processing reads
    // nothing of these pages either.
    struct TOutputQueue
    {
        TOutputEvents List;
        TVstMidiEvent Events[kMaxMidiEvents];
    };
    TOutputQueue& Queue() const noexcept { return *std::launder(static_cast<TOutputQueue*>(FQueuePages.Data())); }

    TPageBuffer FQueuePages;
    VstInt32 FQueuedEvents = 0;  // audio thread
};
