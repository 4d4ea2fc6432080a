/*
 * Hands the host's incoming events to the handlers by type, and gathers outgoing MIDI messages in
 * a fixed queue. MidiOut fills the slots, and each process entry runs the base class's processing
 * and then sends what has gathered. FQueuedEvents alone says how many slots are valid; it is kept
 * outside the queue's pages and has no lock, so queueing and flushing must stay on the audio
 * thread.
 */
#include "host/KSQ_VSTModuleWithMidi.h"

#include <type_traits>

// The queue's pages are not written here: MidiOut writes each event and its pointer in full when it
// queues it, and FlushOutputEvents the list's count and reserved word before the host reads them.
TVSTModuleWithMidi::TVSTModuleWithMidi() : FQueuePages(sizeof(TOutputQueue))
{
    // Default-initialised, which writes nothing; nothing to destroy at the end either.
    static_assert(std::is_trivially_default_constructible_v<TOutputQueue> &&
                  std::is_trivially_destructible_v<TOutputQueue>);
    // Starts the queue's lifetime in the raw pages; Queue() relies on an object being there when
    // it casts their address.
    new (FQueuePages.Data()) TOutputQueue;
}

TVSTModuleWithMidi::~TVSTModuleWithMidi() = default;

VstIntPtr TVSTModuleWithMidi::HostCallProcessEvents(VstInt32, VstIntPtr, void* ptr, float)
{
    if (ptr == nullptr)
        return 1;
    auto* events = static_cast<TVstEvents*>(ptr);
    // The whole list is offered before it is split up. The handler gets it by pointer, and the
    // loop reads the count and the events afterwards, so it sees changes the handler made.
    if (OnProcessEvents)
        OnProcessEvents(this, events);
    for (VstInt32 i = 0; i < events->NumEvents; ++i)
    {
        TVstEvent* event = events->Events[i];
        if (event == nullptr)
            continue;
        // EventType must be tested before the cast, since it tells which structure lies behind the
        // pointer. A SysEx event without a SysEx handler is dropped; it does not fall through to
        // OnProcessEvent.
        if (event->EventType == etMidi)
            ProcessMidiEvent(*reinterpret_cast<TVstMidiEvent*>(event));
        else if (event->EventType == etSysEx)
        {
            if (OnProcessMidiSysEx)
                OnProcessMidiSysEx(this, reinterpret_cast<TVstMidiSysexEvent*>(event));
        }
        else if (OnProcessEvent)
            OnProcessEvent(this, event);
    }
    return 1;
}

void TVSTModuleWithMidi::ProcessMidiEvent(TVstMidiEvent& event)
{
    if (OnProcessMidi)
        OnProcessMidi(this, &event);
}

void TVSTModuleWithMidi::FlushOutputEvents()
{
    if (FQueuedEvents > 0)
    {
        TOutputEvents& list = Queue().List;
        list.NumEvents = FQueuedEvents;
        list.Reserved = 0;
        // The queue is emptied whatever the host answers: a refused block is not sent again.
        SendVstEventsToHost(reinterpret_cast<TVstEvents*>(&list));
        FQueuedEvents = 0;
    }
}

void TVSTModuleWithMidi::HostCallProcess(float** inputs, float** outputs, VstInt32 sampleFrames)
{
    // The flush must follow the processing: messages queued by a handler during this block would
    // otherwise wait until the next one.
    TCustomVSTModule::HostCallProcess(inputs, outputs, sampleFrames);
    FlushOutputEvents();
}

void TVSTModuleWithMidi::HostCallProcess32Replacing(float** inputs, float** outputs, VstInt32 sampleFrames)
{
    TCustomVSTModule::HostCallProcess32Replacing(inputs, outputs, sampleFrames);
    FlushOutputEvents();
}

void TVSTModuleWithMidi::HostCallProcess64Replacing(double** inputs, double** outputs, VstInt32 sampleFrames)
{
    TCustomVSTModule::HostCallProcess64Replacing(inputs, outputs, sampleFrames);
    FlushOutputEvents();
}

void TVSTModuleWithMidi::MidiOut(unsigned char status, unsigned char data1, unsigned char data2,
                                 VstInt32 deltaFrames) noexcept
{
    // The last block is overwritten once 1023 events wait: the host gets at most 1023 per block.
    TOutputQueue& queue = Queue();
    const VstInt32 slot = FQueuedEvents;
    TVstMidiEvent* event = &queue.Events[slot];
    *event = TVstMidiEvent{};
    event->EventType = etMidi;
    event->ByteSize = 24;
    queue.List.Events[slot] = reinterpret_cast<TVstEvent*>(event);
    event->MidiData[0] = static_cast<char>(status);
    event->MidiData[1] = static_cast<char>(data1);
    event->MidiData[2] = static_cast<char>(data2);
    event->MidiData[3] = 0;
    event->DeltaFrames = deltaFrames;
    // The count stops at 1023, so slot stays within the array. Message 1023 takes slot 1022 and
    // raises the count to 1023; every later one lands in slot 1023, which the sent count never
    // covers.
    if (FQueuedEvents < kMaxMidiEvents - 1)
        ++FQueuedEvents;
}

void TVSTModuleWithMidi::MidiNoteOn(unsigned char channel, unsigned char note, unsigned char velocity,
                                    VstInt32 delta) noexcept
{
    // Values out of range wrap instead of being limited: channel 2 gives status 0x92, channel 17
    // gives 0x91, and note 130 becomes 2.
    MidiOut(static_cast<unsigned char>(0x90 | (channel & 0x0F)), note & 0x7F, velocity & 0x7F, delta);
}

void TVSTModuleWithMidi::MidiNoteOff(unsigned char channel, unsigned char note, unsigned char velocity,
                                     VstInt32 delta) noexcept
{
    MidiOut(static_cast<unsigned char>(0x80 | (channel & 0x0F)), note & 0x7F, velocity & 0x7F, delta);
}

void TVSTModuleWithMidi::MidiCC(unsigned char channel, unsigned char number, unsigned char value,
                                VstInt32 delta) noexcept
{
    // The same masking applies here: a value of 200 is sent as 72.
    MidiOut(static_cast<unsigned char>(0xB0 | (channel & 0x0F)), number & 0x7F, value & 0x7F, delta);
}
