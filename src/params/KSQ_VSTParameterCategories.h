// Parameter categories: named groups of parameters, in the order reported to hosts, each with the number
// of descriptions that name it.
#pragma once

#include "platform/KSQ_StoredDescription.h"
#include "host/KSQ_VSTEffect.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

class TCustomVstParameterProperties;
class TCustomVstParameterCategories;

/** A named group of parameters; its collection counts the descriptions that name it. */
class TCustomVstParameterCategory
{
public:
    explicit TCustomVstParameterCategory(TCustomVstParameterCategories& collection);
    virtual ~TCustomVstParameterCategory() = default;
    TCustomVstParameterCategory(const TCustomVstParameterCategory&) = delete;
    TCustomVstParameterCategory& operator=(const TCustomVstParameterCategory&) = delete;

    const std::string& DisplayName() const noexcept { return FDisplayName; }
    /** Cut to 24 characters. */
    void SetDisplayName(const std::string& value);
    /** The number of descriptions whose Category is this name (as last counted). */
    VstInt32 ParametersInCategory() const noexcept;

private:
    TCustomVstParameterCategories* FCollection;
    std::string FDisplayName;
};

/** A category with its name published for the stored description ("DisplayName"). */
class TVstParameterCategory final : public TCustomVstParameterCategory
{
public:
    using TCustomVstParameterCategory::TCustomVstParameterCategory;
    static std::span<const TPublishedProperty<TVstParameterCategory>> PublishedProperties();
};

/**
 * The module's parameter categories, in the order reported to hosts (1-based there), with the number of
 * descriptions that name each. The descriptions given here (which may be constructed after this
 * collection, and must not be used by it before) keep the counts through CountParameterIn/Out.
 */
class TCustomVstParameterCategories
{
public:
    explicit TCustomVstParameterCategories(TCustomVstParameterProperties& parameters);
    ~TCustomVstParameterCategories();
    TCustomVstParameterCategories(const TCustomVstParameterCategories&) = delete;
    TCustomVstParameterCategories& operator=(const TCustomVstParameterCategories&) = delete;

    VstInt32 Count() const noexcept { return static_cast<VstInt32>(FItems.size()); }
    TVstParameterCategory& operator[](VstInt32 index) const
    {
        return *FItems[static_cast<std::size_t>(index)].Category;
    }
    TVstParameterCategory& Add();
    /** Removes a category and clears Category of every description that names it. */
    void Delete(VstInt32 index);
    /** Removes every category; the descriptions keep their Category names. */
    void Clear();
    /** Exact, case-sensitive comparison. */
    bool CategoryExists(const std::string& name) const noexcept;
    /** 0-based index of the category called name, -1 when absent. */
    VstInt32 CategoryIndex(const std::string& name) const noexcept;
    /** Recounts every category's parameters from scratch. */
    void CheckParametersInUse();
    /** The count of the category at index (0..Count-1; checked by the caller). */
    VstInt32 ParametersInCategory(VstInt32 index) const noexcept;
    /** A description now names the category called name: its count goes up; a name no category has
        gets a new category with a count of 1; an empty name counts nowhere. */
    void CountParameterIn(const std::string& name);
    /** A description no longer names the category called name: its count goes down (an internal
        assertion when it is already 0); an empty or unknown name counts nowhere. */
    void CountParameterOut(const std::string& name);

private:
    struct TEntry
    {
        std::unique_ptr<TVstParameterCategory> Category;
        VstInt32 ParametersInCategory = 0;
    };

    TCustomVstParameterProperties& FParameters;
    std::vector<TEntry> FItems;
};
