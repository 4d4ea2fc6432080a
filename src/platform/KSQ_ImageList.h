// The form framework's image list: images of one size cut from strips, drawn by index.
//
// Threads: everything here belongs to the editor's thread (the host's UI thread).
#pragma once

#include "platform/KSQ_Components.h"
#include "platform/KSQ_Event.h"
#include "platform/KSQ_Graphics.h"

#include <memory>
#include <vector>

/**
 * The framework's image list: images of one size (Width x Height), added from bitmaps that hold one or
 * more images side by side. Changing the size clears the list. Every change raises OnChange.
 */
class TCustomImageList : public TComponent
{
public:
    explicit TCustomImageList(TComponent* owner);
    ~TCustomImageList() override;

    int Width() const noexcept { return FWidth; }
    int Height() const noexcept { return FHeight; }
    /** Values below 1 are ignored; a changed size clears the images. */
    void SetSize(int width, int height);
    void SetWidth(int value) { SetSize(value, FHeight); }
    void SetHeight(int value) { SetSize(FWidth, value); }
    int Count() const noexcept { return static_cast<int>(FImages.size()); }

    /** Adds Width-wide slices of image (at least one; a narrower or shorter image is padded with black);
        returns the index of the first. */
    int Add(const TBitmap& image);
    void Delete(int index);
    void Clear();
    /** Image index, or throws std::out_of_range("Index out of bounds (%d)"). */
    const TBitmap& Image(int index) const;
    /** Draws image index with its top-left at (x, y); an index outside the list draws nothing. */
    void Draw(TCanvas& canvas, int x, int y, int index) const;

    TObjectNotifyEvent OnChange;

private:
    void Changed();

    int FWidth = 16, FHeight = 16;
    std::vector<std::unique_ptr<TBitmap>> FImages;
};
