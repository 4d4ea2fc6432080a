/*
 * Keeps an ordered list of processing components and passes settings, note-offs and MIDI events on
 * to them. The setters and NoteOffQueue share one helper that walks from the last item to the
 * first, and ProcessMidiEventQueue walks the same way while gathering the filter answers. The list
 * holds plain pointers, so a component must be removed before it is destroyed.
 */
#include "module/KSQ_ProcessingComponent.h"

#include "params/KSQ_VSTCountedItems.h"

#include <algorithm>
#include <stdexcept>

VstInt32 TKSQProcessingComponentList::Add(TKSQProcessingComponent* item)
{
    FItems.push_back(item);
    return Count() - 1;
}

void TKSQProcessingComponentList::Insert(VstInt32 index, TKSQProcessingComponent* item)
{
    // An index equal to Count is allowed and appends: with 3 items, 0 to 3 are valid.
    if (index < 0 || index > Count())
        throw IndexOutOfBounds(index);
    FItems.insert(FItems.begin() + index, item);
}

TKSQProcessingComponent* TKSQProcessingComponentList::Extract(TKSQProcessingComponent* item)
{
    return Remove(item) >= 0 ? item : nullptr;
}

VstInt32 TKSQProcessingComponentList::IndexOf(const TKSQProcessingComponent* item) const noexcept
{
    const auto it = std::find(FItems.begin(), FItems.end(), item);
    return it == FItems.end() ? -1 : static_cast<VstInt32>(it - FItems.begin());
}

VstInt32 TKSQProcessingComponentList::Remove(TKSQProcessingComponent* item)
{
    // Only the first match goes: removing A from A, B, A returns 0 and leaves B, A.
    const VstInt32 index = IndexOf(item);
    if (index >= 0)
        FItems.erase(FItems.begin() + index);
    return index;
}

// Method is fixed at compile time. A called component must not add or remove items, since that
// would invalidate the iterators.
template <auto Method, typename... TArgs>
void TKSQProcessingComponentList::ForEachLastFirst(TArgs... args)
{
    for (auto it = FItems.rbegin(); it != FItems.rend(); ++it)
        ((*it)->*Method)(args...);
}

void TKSQProcessingComponentList::SetSampleRate(float value)
{
    ForEachLastFirst<&TKSQProcessingComponent::SetSampleRate>(value);
}

void TKSQProcessingComponentList::SetChannels(VstInt32 value)
{
    ForEachLastFirst<&TKSQProcessingComponent::SetChannels>(value);
}

void TKSQProcessingComponentList::SetEnabled(bool value)
{
    ForEachLastFirst<&TKSQProcessingComponent::SetEnabled>(value);
}

void TKSQProcessingComponentList::SetBypass(bool value)
{
    ForEachLastFirst<&TKSQProcessingComponent::SetBypass>(value);
}

void TKSQProcessingComponentList::NoteOffQueue()
{
    ForEachLastFirst<&TKSQProcessingComponent::NoteOffQueue>();
}

bool TKSQProcessingComponentList::ProcessMidiEventQueue(const TKSQMidiEvent& event)
{
    bool filtered = false;
    for (auto it = FItems.rbegin(); it != FItems.rend(); ++it)
    {
        // Every component gets its own copy; one component's filter answer does not hide the event
        // from the others.
        bool filter = false;
        const TKSQMidiEvent copy = event;
        (*it)->ProcessMidiEventQueue(copy, filter);
        filtered = filtered || filter;
    }
    return filtered;
}

VstInt32 TKSQProcessingComponentList::TrailingSamplesQueue() const
{
    // Takes the maximum, not the sum: 100, 300 and 200 give 300.
    VstInt32 result = 0;
    for (const TKSQProcessingComponent* item : FItems)
        result = std::max(result, item->TrailingSamplesQueue());
    return result;
}
