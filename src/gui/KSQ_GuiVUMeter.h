// The filmstrip meter: shows one frame of its strip chosen by an integer index, and copies a frame into
// its buffer only when the index (or the strip, or the control's size) changed, so that a fast timer can
// drive it cheaply. Editor user-interface thread only.
#pragma once

#include "gui/KSQ_GuiBaseControl.h"

#include <memory>

/** A meter drawn from a filmstrip; no background of its own, no transparency. */
class TCustomGuiVUMeter : public TBufferedGraphicControl
{
public:
    explicit TCustomGuiVUMeter(TComponent* owner);
    ~TCustomGuiVUMeter() override;

    bool AutoSize() const noexcept { return FAutoSize; }
    /** Switching it on sizes the control to one frame. */
    void SetAutoSize(bool value);

    /** The strip; a change of its contents (after pixel-row writes, its Changed()) forgets the cached
        frame and repaints. SetVUMeterBitmap copies bitmap and also sizes the control to one frame. */
    TBitmap& VUMeterBitmap() noexcept { return *FVUMeterBitmap; }
    void SetVUMeterBitmap(const TBitmap& bitmap);

    int NumGlyphs() const noexcept { return FNumGlyphs; }
    /** Number of frames, 1 or more; other values are ignored. */
    void SetNumGlyphs(int value);
    int GlyphIndex() const noexcept { return FGlyphIndex; }
    /** Stored clamped to 0..NumGlyphs (NumGlyphs itself shows the last frame). */
    void SetGlyphIndex(int value);
    TGuiStitchKind StitchKind() const noexcept { return FStitchKind; }
    void SetStitchKind(TGuiStitchKind value);

    /** The frame the buffer holds, −1 for none. */
    int LastGlyph() const noexcept { return FLastGlyph; }

    /** Sizes the control to one frame; nothing while the strip is empty. */
    void DoAutoSize();

protected:
    virtual void BitmapChanged();
    virtual void AutoSizeChanged();
    virtual void NumGlyphsChanged();
    virtual void GlyphIndexChanged();
    virtual void StitchKindChanged();

    void UpdateBuffer() override;
    /** A new buffer size holds no frame: forget the cached one. */
    void ResizeBuffer() override;

private:
    void BitmapChange(TObject* sender);

    std::unique_ptr<TBitmap> FVUMeterBitmap;
    int FNumGlyphs = 1;
    int FLastGlyph = -1;
    int FGlyphIndex = 0;
    TGuiStitchKind FStitchKind = skHorizontal;
    bool FAutoSize = false;
};

/** The meter with its published properties. */
class TGuiVUMeter : public TCustomGuiVUMeter
{
public:
    using TCustomGuiVUMeter::TCustomGuiVUMeter;
    static std::span<const TPublishedProperty<TGuiVUMeter>> PublishedProperties();
};
