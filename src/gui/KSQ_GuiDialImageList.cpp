/*
 * Lets several controls share one filmstrip: an item owns the bitmap, its frame count and its
 * stitch direction, and pushes changes of them to every control linked to it. A link is a pair of
 * raw pointers, the control in the item's vector and the item in the control, so both ends must
 * change together; LinkStitchedControl and UnLinkStitchedControl do that. Ownership runs from list
 * to collection to items, while controls are only referenced. Whichever item or list is destroyed
 * therefore first tells its controls to forget it.
 */
#include "gui/KSQ_GuiDialImageList.h"

#include "gui/KSQ_GuiDial.h"
#include "platform/KSQ_Assertions.h"
#include "platform/KSQ_Form.h"

#include <algorithm>

// ---------------------------------------------------------------------------------------------------------
// TGuiDialImageCollectionItem

TGuiDialImageCollectionItem::TGuiDialImageCollectionItem(TGuiDialImageCollection* collection)
    : FCollection(collection), FDialBitmap(std::make_unique<TBitmap>())
{
    // The format is set before the handler is bound, so this setup step does not run
    // DialBitmapChanged.
    FDialBitmap->SetPixelFormat(TPixelFormat::pf24bit);
    FDialBitmap->OnChange = TObjectNotifyEvent::Bind<&TGuiDialImageCollectionItem::DialBitmapChanged>(this);
    TGuiDialImageList* list = collection != nullptr ? collection->List() : nullptr;
    // Only a list owned directly by a form passes on a colour; otherwise the brush keeps its
    // default.
    if (auto* form = list != nullptr ? dynamic_cast<TForm*>(list->Owner()) : nullptr)
        FDialBitmap->Canvas().Brush().Color = form->Color();
}

TGuiDialImageCollectionItem::~TGuiDialImageCollectionItem()
{
    // The links are moved to a local vector first, so a call back into UnLinkStitchedControl would
    // edit the emptied member and not the vector being walked.
    const std::vector<TCustomGuiStitchedControl*> linked = std::move(FLinkedDials);
    FLinkedDials.clear();
    for (TCustomGuiStitchedControl* control : linked)
        control->ForgetDialImageItem(this);
}

void TGuiDialImageCollectionItem::SetDialBitmap(const TBitmap& bitmap)
{
    FDialBitmap->Assign(bitmap);  // reports the change: DialBitmapChanged
}

void TGuiDialImageCollectionItem::DialBitmapChanged(TObject*)
{
    for (TCustomGuiStitchedControl* control : FLinkedDials)
    {
        control->SetGlyphCount(FGlyphCount);
        control->SetStitchKind(FStitchKind);
        // Needed even when count and direction are unchanged, because the pixels may differ.
        control->Invalidate();
    }
}

void TGuiDialImageCollectionItem::SetGlyphCount(int value)
{
    // Throws before anything changes; LinkStitchedControl divides by this count, so zero must not
    // get in.
    if (value < 1)
        throw EGuiError("GlyphCount must be > 0!");
    if (value == FGlyphCount)
        return;
    FGlyphCount = value;
    for (TCustomGuiStitchedControl* control : FLinkedDials)
        control->SetGlyphCount(value);
}

void TGuiDialImageCollectionItem::SetStitchKind(TGuiStitchKind value)
{
    if (value == FStitchKind)
        return;
    FStitchKind = value;
    for (TCustomGuiStitchedControl* control : FLinkedDials)
        control->SetStitchKind(value);
}

int TGuiDialImageCollectionItem::Width() const noexcept
{
    return FDialBitmap->Width();
}

int TGuiDialImageCollectionItem::Height() const noexcept
{
    return FDialBitmap->Height();
}

void TGuiDialImageCollectionItem::SetWidth(int value)
{
    // A negative size is ignored silently, unlike a bad GlyphCount, which throws.
    if (value >= 0)
        FDialBitmap->SetWidth(value);
}

void TGuiDialImageCollectionItem::SetHeight(int value)
{
    if (value >= 0)
        FDialBitmap->SetHeight(value);
}

int TGuiDialImageCollectionItem::Index() const noexcept
{
    return FCollection != nullptr ? FCollection->IndexOf(this) : -1;
}

void TGuiDialImageCollectionItem::LinkStitchedControl(TCustomGuiStitchedControl* control)
{
    // Linking the same control again does nothing, so it is neither listed twice nor resized
    // again.
    if (control == nullptr || std::find(FLinkedDials.begin(), FLinkedDials.end(), control) != FLinkedDials.end())
        return;
    // A control has at most one item; leaving it in the old item's vector would let that item keep
    // overwriting its settings.
    if (control->FDialImageItem != nullptr && control->FDialImageItem != this)
        control->FDialImageItem->UnLinkStitchedControl(control);
    FLinkedDials.push_back(control);
    control->FDialImageItem = this;
    control->SetGlyphCount(FGlyphCount);
    control->SetStitchKind(FStitchKind);
    // Sizes the control to one frame: a horizontal 640 x 64 strip of 10 frames gives 64 x 64. The
    // division drops any remainder, so a width of 100 with 3 frames gives 33.
    if (FStitchKind == skHorizontal)
        control->SetBounds(control->Left(), control->Top(), Width() / FGlyphCount, Height());
    else
        control->SetBounds(control->Left(), control->Top(), Width(), Height() / FGlyphCount);
}

void TGuiDialImageCollectionItem::UnLinkStitchedControl(TCustomGuiStitchedControl* control) noexcept
{
    std::erase(FLinkedDials, control);
    // Cleared only if it still points here, so a call on an item the control has already left
    // cannot cut its newer link.
    if (control != nullptr && control->FDialImageItem == this)
        control->FDialImageItem = nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// TGuiDialImageCollection, TGuiDialImageList

TGuiDialImageCollection::~TGuiDialImageCollection()
{
    while (!FItems.empty())
        FItems.pop_back();
}

TGuiDialImageCollectionItem& TGuiDialImageCollection::Add()
{
    // Items live on the heap, so the returned reference survives growth of the vector and ends
    // only with the item.
    FItems.push_back(std::make_unique<TGuiDialImageCollectionItem>(this));
    return *FItems.back();
}

TGuiDialImageCollectionItem& TGuiDialImageCollection::Insert(int index)
{
    // An index equal to Count() is valid here and appends.
    if (index < 0 || index > Count())
        throw EGuiError(IndexOutOfBoundsText(index));
    auto it = FItems.insert(FItems.begin() + index, std::make_unique<TGuiDialImageCollectionItem>(this));
    return **it;
}

void TGuiDialImageCollection::Delete(int index)
{
    if (index < 0 || index >= Count())
        throw EGuiError(IndexOutOfBoundsText(index));
    // Taking the item out first delays its destructor until the function returns; by then the slot
    // is gone and Index() on it yields -1.
    std::unique_ptr<TGuiDialImageCollectionItem> item = std::move(FItems[static_cast<std::size_t>(index)]);
    FItems.erase(FItems.begin() + index);
}

TGuiDialImageCollectionItem& TGuiDialImageCollection::Items(int index) const
{
    if (index < 0 || index >= Count())
        throw EGuiError(IndexOutOfBoundsText(index));
    return *FItems[static_cast<std::size_t>(index)];
}

int TGuiDialImageCollection::IndexOf(const TGuiDialImageCollectionItem* item) const noexcept
{
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == item)
            return static_cast<int>(i);
    return -1;
}

TGuiDialImageList::TGuiDialImageList(TComponent* owner)
    : TComponent(owner), FDialImageCollection(std::make_unique<TGuiDialImageCollection>(this))
{}

TGuiDialImageList::~TGuiDialImageList()
{
    // Items go first, while the list and its users still exist; only then do the controls drop
    // their pointer to the list itself.
    FDialImageCollection.reset();  // the items unlink their controls
    const std::vector<TCustomGuiStitchedControl*> users = std::move(FUsers);
    FUsers.clear();
    for (TCustomGuiStitchedControl* control : users)
        control->ForgetDialImageList(this);
}
