/*
 * Cuts bitmaps into cells of the current size and keeps each as its own bitmap, addressed by
 * position. Deleting one moves later indices down by one, and a new size empties the list.
 * OnChange comes last, so a handler sees the finished change.
 */
#include "platform/KSQ_ImageList.h"

#include "platform/KSQ_Assertions.h"

#include <algorithm>
#include <stdexcept>

TCustomImageList::TCustomImageList(TComponent* owner) : TComponent(owner)
{}

TCustomImageList::~TCustomImageList() = default;

void TCustomImageList::Changed()
{
    if (OnChange)
        OnChange(this);
}

void TCustomImageList::SetSize(int width, int height)
{
    if (width < 1 || height < 1 || (width == FWidth && height == FHeight))
        return;
    // Checked like a bitmap before anything changes.
    TBitmap probe;
    probe.SetSize(width, height);
    FWidth = width;
    FHeight = height;
    FImages.clear();
    Changed();
}

int TCustomImageList::Add(const TBitmap& image)
{
    const int first = Count();
    // Division drops a partial last slice: at width 16, a 40-wide image gives 2 and loses 8
    // columns.
    const int slices = std::max(1, image.Width() / FWidth);
    for (int i = 0; i < slices; ++i)
    {
        auto slice = std::make_unique<TBitmap>(FWidth, FHeight);
        slice->Canvas().Brush().Color = clBlack;
        slice->Canvas().FillRect(slice->BoundsRect());
        // At width 16, slice 2 draws at x = -32, bringing image column 32 to 0.
        slice->Canvas().Draw(-i * FWidth, 0, image);
        FImages.push_back(std::move(slice));
    }
    Changed();
    return first;
}

void TCustomImageList::Delete(int index)
{
    if (index < 0 || index >= Count())
        throw std::out_of_range(IndexOutOfBoundsText(index));
    FImages.erase(FImages.begin() + index);
    Changed();
}

void TCustomImageList::Clear()
{
    if (FImages.empty())
        return;
    FImages.clear();
    Changed();
}

const TBitmap& TCustomImageList::Image(int index) const
{
    if (index < 0 || index >= Count())
        throw std::out_of_range(IndexOutOfBoundsText(index));
    // Add leaves this reference valid, since vector growth moves only the pointers; deleting the
    // image, Clear or a new size ends it.
    return *FImages[static_cast<std::size_t>(index)];
}

void TCustomImageList::Draw(TCanvas& canvas, int x, int y, int index) const
{
    if (index < 0 || index >= Count())
        return;
    canvas.Draw(x, y, *FImages[static_cast<std::size_t>(index)]);
}
