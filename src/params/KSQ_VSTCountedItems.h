// The owned, ordered item list the parameter and program collections are built on, the count change it
// raises, and the one error of an index outside a collection or outside the parameters.
#pragma once

#include "platform/KSQ_Event.h"
#include "host/KSQ_VSTEffect.h"

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

/** A collection's item count changed (an item was added or removed); Count is the new count. */
using TCountChangeEvent = TMethod<void(VstInt32 Count)>;

/** The error of an index outside a collection or outside the parameters: std::out_of_range with the
    text "Index out of bounds (<index>)". */
std::out_of_range IndexOutOfBounds(VstInt32 index);

/**
 * The owned, ordered items of a collection (parameter descriptions, programs) and the count change it
 * raises after every item added or removed. Changed on the host UI thread only.
 */
template <typename TItem>
class TCountedItems
{
public:
    explicit TCountedItems(TCountChangeEvent onCountChange) noexcept : FOnCountChange(onCountChange) {}
    TCountedItems(const TCountedItems&) = delete;
    TCountedItems& operator=(const TCountedItems&) = delete;

    VstInt32 Count() const noexcept { return static_cast<VstInt32>(FItems.size()); }
    bool Empty() const noexcept { return FItems.empty(); }
    /** The item at index (0..Count-1; checked by the caller). */
    TItem& operator[](VstInt32 index) const { return *FItems[static_cast<std::size_t>(index)]; }
    /** The item at index; "Index out of bounds (%d)" outside 0..Count-1. */
    TItem& At(VstInt32 index) const
    {
        if (index < 0 || index >= Count())
            throw IndexOutOfBounds(index);
        return (*this)[index];
    }
    /** A new item made of args at index, then the count change; "Index out of bounds (%d)" outside
        0..Count. */
    template <typename... TArgs>
    TItem& Insert(VstInt32 index, TArgs&&... args)
    {
        if (index < 0 || index > Count())
            throw IndexOutOfBounds(index);
        auto created = std::make_unique<TItem>(std::forward<TArgs>(args)...);
        TItem& item = *created;
        FItems.insert(FItems.begin() + index, std::move(created));
        CountChanged();
        return item;
    }
    /** Destroys the item at index, then the count change; "Index out of bounds (%d)" outside
        0..Count-1. */
    void Delete(VstInt32 index)
    {
        if (index < 0 || index >= Count())
            throw IndexOutOfBounds(index);
        FItems.erase(FItems.begin() + index);
        CountChanged();
    }
    /** Position of item, -1 when it is none of these. */
    template <typename TBase>
    VstInt32 IndexOf(const TBase& item) const noexcept
    {
        for (std::size_t i = 0; i < FItems.size(); ++i)
            if (static_cast<const TBase*>(FItems[i].get()) == &item)
                return static_cast<VstInt32>(i);
        return -1;
    }

    auto begin() const noexcept { return FItems.begin(); }
    auto end() const noexcept { return FItems.end(); }

private:
    void CountChanged()
    {
        if (FOnCountChange)
            FOnCountChange(Count());
    }

    TCountChangeEvent FOnCountChange;
    std::vector<std::unique_ptr<TItem>> FItems;
};
