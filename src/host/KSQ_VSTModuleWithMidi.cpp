#include "host/KSQ_VSTModuleWithMidi.h"

#include <cstring>

// The queue's 40 KiB (kMaxMidiEvents events and their pointers) are allocated but not written here: a
// module that never sends MIDI never touches them, so they cost address space, not resident memory.
// MidiOut writes each event and its pointer in full when it queues it.
TVSTModuleWithMidi::TVSTModuleWithMidi()
    : FMidiEventList(new TOutputEvents), FMidiEvent(FMidiEventList.get()),
      FMidiEventBlocks(new TVstMidiEvent[kMaxMidiEvents])
{
    FMidiEvent->NumEvents = 0;
    FMidiEvent->Reserved = 0;
}

TVSTModuleWithMidi::~TVSTModuleWithMidi() = default;

VstIntPtr TVSTModuleWithMidi::HostCallProcessEvents(VstInt32, VstIntPtr, void* ptr, float)
{
    if (ptr == nullptr)
        return 1;
    auto* events = static_cast<TVstEvents*>(ptr);
    if (OnProcessEvents)
        OnProcessEvents(this, events);
    for (VstInt32 i = 0; i < events->NumEvents; ++i)
    {
        TVstEvent* event = events->Events[i];
        if (event == nullptr)
            continue;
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
    if (FMidiEvent->NumEvents > 0)
    {
        // The queue is emptied whatever the host answers: a refused block is not sent again.
        SendVstEventsToHost(reinterpret_cast<TVstEvents*>(FMidiEvent));
        FMidiEvent->NumEvents = 0;
    }
}

void TVSTModuleWithMidi::HostCallProcess(float** inputs, float** outputs, VstInt32 sampleFrames)
{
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
    const VstInt32 slot = FMidiEvent->NumEvents;
    TVstMidiEvent* event = &FMidiEventBlocks[slot];
    *event = TVstMidiEvent{};
    event->EventType = etMidi;
    event->ByteSize = 24;
    FMidiEvent->Events[slot] = reinterpret_cast<TVstEvent*>(event);
    event->MidiData[0] = static_cast<char>(status);
    event->MidiData[1] = static_cast<char>(data1);
    event->MidiData[2] = static_cast<char>(data2);
    event->MidiData[3] = 0;
    event->DeltaFrames = deltaFrames;
    if (FMidiEvent->NumEvents < kMaxMidiEvents - 1)
        ++FMidiEvent->NumEvents;
}

void TVSTModuleWithMidi::MidiNoteOn(unsigned char channel, unsigned char note, unsigned char velocity,
                                    VstInt32 delta) noexcept
{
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
    MidiOut(static_cast<unsigned char>(0xB0 | (channel & 0x0F)), number & 0x7F, value & 0x7F, delta);
}
