/*
 * Keeps the ordered list of parameter groups and, for each, how many parameter descriptions name
 * it. Descriptions and groups are tied by the name text alone, so renaming a group neither moves
 * its descriptions nor alters a count. A description that changes its category calls
 * CountParameterOut with the old name and CountParameterIn with the new one, while
 * CheckParametersInUse rebuilds the counts from the descriptions. The descriptions are referenced
 * here, not owned.
 */
#include "params/KSQ_VSTParameterCategories.h"

#include "params/KSQ_VSTCountedItems.h"
#include "params/KSQ_VSTParameterProperties.h"
#include "platform/KSQ_Assertions.h"

TCustomVstParameterCategory::TCustomVstParameterCategory(TCustomVstParameterCategories& collection)
    : FCollection(&collection)
{}

void TCustomVstParameterCategory::SetDisplayName(const std::string& value)
{
    FDisplayName = value.substr(0, 24);
}

VstInt32 TCustomVstParameterCategory::ParametersInCategory() const noexcept
{
    // The entry is found by address, since names may repeat; a category that is not in the
    // collection answers 0.
    for (VstInt32 i = 0; i < FCollection->Count(); ++i)
        if (&(*FCollection)[i] == this)
            return FCollection->ParametersInCategory(i);
    return 0;
}

std::span<const TPublishedProperty<TVstParameterCategory>> TVstParameterCategory::PublishedProperties()
{
    static const TPublishedProperty<TVstParameterCategory> kProperties[] = {
        Publish<TVstParameterCategory, &TCustomVstParameterCategory::SetDisplayName>("DisplayName"),
    };
    return kProperties;
}

TCustomVstParameterCategories::TCustomVstParameterCategories(TCustomVstParameterProperties& parameters)
    : FParameters(parameters)
{}

TCustomVstParameterCategories::~TCustomVstParameterCategories() = default;

TVstParameterCategory& TCustomVstParameterCategories::Add()
{
    FItems.push_back({std::make_unique<TVstParameterCategory>(*this)});
    TVstParameterCategory& item = *FItems.back().Category;
    // Count() already includes the new entry, so the first one is called "Category 1".
    item.SetDisplayName("Category " + std::to_string(Count()));
    return item;
}

void TCustomVstParameterCategories::Delete(VstInt32 index)
{
    if (index < 0 || index >= Count())
        throw IndexOutOfBounds(index);
    const std::string name = FItems[static_cast<std::size_t>(index)].Category->DisplayName();
    // Must run before the erase: SetCategory("") comes back through CountParameterOut, which looks
    // up the name and lowers the count of the entry it finds.
    for (VstInt32 i = 0; i < FParameters.Count(); ++i)
        if (FParameters[i].Category() == name)
            FParameters[i].SetCategory("");
    FItems.erase(FItems.begin() + index);
}

void TCustomVstParameterCategories::Clear()
{
    FItems.clear();
}

bool TCustomVstParameterCategories::CategoryExists(const std::string& name) const noexcept
{
    return CategoryIndex(name) >= 0;
}

VstInt32 TCustomVstParameterCategories::CategoryIndex(const std::string& name) const noexcept
{
    // With duplicate names the first entry wins, so it alone receives the counts.
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].Category->DisplayName() == name)
            return static_cast<VstInt32>(i);
    return -1;
}

void TCustomVstParameterCategories::CheckParametersInUse()
{
    for (TEntry& e : FItems)
        e.ParametersInCategory = 0;
    for (VstInt32 i = 0; i < FParameters.Count(); ++i)
    {
        const VstInt32 index = CategoryIndex(FParameters[i].Category());
        // The empty test keeps descriptions without a category from counting in a category whose
        // own name is empty. Unlike CountParameterIn, an unknown name creates nothing here.
        if (!FParameters[i].Category().empty() && index >= 0)
            ++FItems[static_cast<std::size_t>(index)].ParametersInCategory;
    }
}

VstInt32 TCustomVstParameterCategories::ParametersInCategory(VstInt32 index) const noexcept
{
    return FItems[static_cast<std::size_t>(index)].ParametersInCategory;
}

void TCustomVstParameterCategories::CountParameterIn(const std::string& name)
{
    if (name.empty())
        return;
    VstInt32 index = CategoryIndex(name);
    if (index < 0)
    {
        Add().SetDisplayName(name);
        index = Count() - 1;
    }
    ++FItems[static_cast<std::size_t>(index)].ParametersInCategory;
}

void TCustomVstParameterCategories::CountParameterOut(const std::string& name)
{
    if (name.empty())
        return;
    const VstInt32 index = CategoryIndex(name);
    if (index < 0)
        return;
    VstInt32& count = FItems[static_cast<std::size_t>(index)].ParametersInCategory;
    // Each Out must pair with an earlier In or a recount.
    KSQ_ASSERT(count > 0);
    --count;
}
