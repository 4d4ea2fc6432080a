// The dial image list: a component holding shared filmstrips (its collection of items), so that several
// knobs and switches show one strip. Items and controls link both ways and unlink when either goes away.
//
// All of it runs on the editor's user-interface thread and takes no lock but the buffer canvas's.
#pragma once

#include "gui/KSQ_GuiCommon.h"
#include "platform/KSQ_Components.h"
#include "platform/KSQ_Event.h"
#include "platform/KSQ_Graphics.h"
#include "platform/KSQ_StoredDescription.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

class TCustomGuiStitchedControl;
class TGuiDialImageList;
class TGuiDialImageCollection;

/** One shared filmstrip: its bitmap, frame count and layout, and the controls linked to it (not owned;
    an item and its controls unlink both ways when either goes away). */
class TGuiDialImageCollectionItem
{
public:
    explicit TGuiDialImageCollectionItem(TGuiDialImageCollection* collection);
    ~TGuiDialImageCollectionItem();
    TGuiDialImageCollectionItem(const TGuiDialImageCollectionItem&) = delete;
    TGuiDialImageCollectionItem& operator=(const TGuiDialImageCollectionItem&) = delete;

    /** The strip; every change of its contents (after pixel-row writes, its Changed()) passes frame
        count and layout on to the linked controls and repaints them. */
    TBitmap& DialBitmap() noexcept { return *FDialBitmap; }
    void SetDialBitmap(const TBitmap& bitmap);

    int GlyphCount() const noexcept { return FGlyphCount; }
    /** 1 or more, else EGuiError "GlyphCount must be > 0!"; passed on to the linked controls. */
    void SetGlyphCount(int value);
    TGuiStitchKind StitchKind() const noexcept { return FStitchKind; }
    void SetStitchKind(TGuiStitchKind value);
    int Width() const noexcept;
    int Height() const noexcept;
    /** Resize the strip; negative values are ignored. */
    void SetWidth(int value);
    void SetHeight(int value);
    std::string DisplayName;
    TObjectNotifyEvent OnChange;  // kept for stored descriptions; the item does not raise it
    static std::span<const TPublishedProperty<TGuiDialImageCollectionItem>> PublishedProperties();

    /** The item's place in its collection. */
    int Index() const noexcept;
    TGuiDialImageCollection* Collection() const noexcept { return FCollection; }

    /** Links control both ways (unlinking it from any other item), gives it the item's frame count and
        layout and sizes it to one frame; nothing when it is linked already. */
    void LinkStitchedControl(TCustomGuiStitchedControl* control);
    void UnLinkStitchedControl(TCustomGuiStitchedControl* control) noexcept;
    const std::vector<TCustomGuiStitchedControl*>& LinkedControls() const noexcept { return FLinkedDials; }

private:
    void DialBitmapChanged(TObject* sender);

    TGuiDialImageCollection* FCollection;
    std::unique_ptr<TBitmap> FDialBitmap;
    int FGlyphCount = 1;
    TGuiStitchKind FStitchKind = skHorizontal;
    std::vector<TCustomGuiStitchedControl*> FLinkedDials;
};

/** The items of an image list, owned, in order. */
class TGuiDialImageCollection
{
public:
    explicit TGuiDialImageCollection(TGuiDialImageList* list) : FList(list) {}
    ~TGuiDialImageCollection();
    TGuiDialImageCollection(const TGuiDialImageCollection&) = delete;
    TGuiDialImageCollection& operator=(const TGuiDialImageCollection&) = delete;

    int Count() const noexcept { return static_cast<int>(FItems.size()); }
    TGuiDialImageCollectionItem& Add();
    /** A new item at index 0..Count, else EGuiError "Index out of bounds (%d)". */
    TGuiDialImageCollectionItem& Insert(int index);
    /** Destroys the item at index (its controls unlinked), else "Index out of bounds (%d)". */
    void Delete(int index);
    TGuiDialImageCollectionItem& Items(int index) const;
    int IndexOf(const TGuiDialImageCollectionItem* item) const noexcept;
    TGuiDialImageList* List() const noexcept { return FList; }

private:
    TGuiDialImageList* FList;
    std::vector<std::unique_ptr<TGuiDialImageCollectionItem>> FItems;
};

/** A component holding shared filmstrips for knobs and switches. */
class TGuiDialImageList : public TComponent
{
public:
    explicit TGuiDialImageList(TComponent* owner);
    ~TGuiDialImageList() override;

    TGuiDialImageCollection& DialImages() noexcept { return *FDialImageCollection; }
    int Count() const noexcept { return FDialImageCollection->Count(); }
    /** The item at index, else EGuiError "Index out of bounds (%d)". */
    TGuiDialImageCollectionItem& Items(int index) const { return FDialImageCollection->Items(index); }
    /** DialImages: the items, each with its own properties. */
    static std::span<const TPublishedProperty<TGuiDialImageList>> PublishedProperties();

private:
    friend class TCustomGuiStitchedControl;
    std::unique_ptr<TGuiDialImageCollection> FDialImageCollection;
    std::vector<TCustomGuiStitchedControl*> FUsers;  // controls whose DialImageList is this list
};
