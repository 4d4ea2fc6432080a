/*
 * Shows one frame of a filmstrip in a buffered control and skips the copy when the buffer already
 * holds the wanted frame. The setters of single values drop an unchanged value, store a new one
 * and call a virtual hook, which repaints, resizes or forgets the cached frame. UpdateBuffer then
 * turns the index into a source rectangle on the strip and copies it. FLastGlyph ties these
 * together: whatever makes the buffer's picture stale, be it a new strip, frame count, layout or
 * buffer size, must set it to -1.
 */
#include "gui/KSQ_GuiVUMeter.h"

TCustomGuiVUMeter::TCustomGuiVUMeter(TComponent* owner)
    : TBufferedGraphicControl(owner), FVUMeterBitmap(std::make_unique<TBitmap>())
{
    FVUMeterBitmap->SetPixelFormat(TPixelFormat::pf24bit);
    FVUMeterBitmap->OnChange = TObjectNotifyEvent::Bind<&TCustomGuiVUMeter::BitmapChange>(this);
}

TCustomGuiVUMeter::~TCustomGuiVUMeter() = default;

void TCustomGuiVUMeter::SetAutoSize(bool value)
{
    if (FAutoSize == value)
        return;
    FAutoSize = value;
    AutoSizeChanged();
}

void TCustomGuiVUMeter::AutoSizeChanged()
{
    if (FAutoSize)
        DoAutoSize();
}

void TCustomGuiVUMeter::SetVUMeterBitmap(const TBitmap& bitmap)
{
    FVUMeterBitmap->Assign(bitmap);  // reports the change: BitmapChanged
    DoAutoSize();
}

void TCustomGuiVUMeter::BitmapChange(TObject*)
{
    BitmapChanged();
}

void TCustomGuiVUMeter::BitmapChanged()
{
    FVUMeterBitmap->Canvas().Brush().Color = Color();
    Invalidate();
    FLastGlyph = -1;
}

void TCustomGuiVUMeter::SetNumGlyphs(int value)
{
    if (value < 1 || value == FNumGlyphs)
        return;
    FNumGlyphs = value;
    NumGlyphsChanged();
}

void TCustomGuiVUMeter::NumGlyphsChanged()
{
    FLastGlyph = -1;
    DoAutoSize();
}

void TCustomGuiVUMeter::SetGlyphIndex(int value)
{
    if (value < 0)
        value = 0;
    if (value > FNumGlyphs)
        value = FNumGlyphs;
    if (value == FGlyphIndex)
        return;
    FGlyphIndex = value;
    GlyphIndexChanged();
}

void TCustomGuiVUMeter::GlyphIndexChanged()
{
    Invalidate();
}

void TCustomGuiVUMeter::SetStitchKind(TGuiStitchKind value)
{
    if (value == FStitchKind)
        return;
    FStitchKind = value;
    StitchKindChanged();
}

void TCustomGuiVUMeter::StitchKindChanged()
{
    FLastGlyph = -1;
    DoAutoSize();
}

// Does not look at FAutoSize: a new strip, frame count or layout resizes the control even with
// AutoSize off. The flag is tested just in AutoSizeChanged.
void TCustomGuiVUMeter::DoAutoSize()
{
    SizeToFilmstripFrame(*FVUMeterBitmap, FNumGlyphs, FStitchKind);
}

void TCustomGuiVUMeter::ResizeBuffer()
{
    FLastGlyph = -1;
    TBufferedGraphicControl::ResizeBuffer();
}

void TCustomGuiVUMeter::UpdateBuffer()
{
    TCanvas& canvas = FBuffer->Canvas();
    const TRect client{0, 0, FBuffer->Width(), FBuffer->Height()};
    if (Width() <= 0 && Height() <= 0)
    {
        canvas.Brush().Color = Color();
        canvas.FillRect(client);
        return;
    }
    // SetNumGlyphs leaves FGlyphIndex as it was, so an index stored under a larger count is
    // brought into range here, as is the value NumGlyphs that SetGlyphIndex lets through.
    const int glyph = GuiClampGlyph(FGlyphIndex, FNumGlyphs);
    if (glyph == FLastGlyph)
        return;
    TRect source = client;
    if (FStitchKind == skHorizontal)
    {
        source.Left = GuiFrameOffset(glyph, FVUMeterBitmap->Width(), FNumGlyphs);
        // The right edge is the next frame's offset, so neighbouring frames meet without a gap or
        // an overlap.
        source.Right = GuiFrameOffset(glyph + 1, FVUMeterBitmap->Width(), FNumGlyphs);
    }
    else
    {
        source.Top = GuiFrameOffset(glyph, FVUMeterBitmap->Height(), FNumGlyphs);
        source.Bottom = GuiFrameOffset(glyph + 1, FVUMeterBitmap->Height(), FNumGlyphs);
    }
    {
        TCanvasLockGuard lock(canvas);
        canvas.CopyRect(client, FVUMeterBitmap->Canvas(), source);
    }
    // Set after the copy, so that a copy that throws leaves the old value and the next update
    // tries again.
    FLastGlyph = glyph;
}

std::span<const TPublishedProperty<TGuiVUMeter>> TGuiVUMeter::PublishedProperties()
{
    static const std::vector<TPublishedProperty<TGuiVUMeter>> table = [] {
        using T = TGuiVUMeter;
        std::vector<TPublishedProperty<T>> t = GuiControlProperties<T>();
        t.insert(t.end(), {
                              Publish<T, &TCustomGuiVUMeter::SetAutoSize>("AutoSize"),
                              Publish<T, &TCustomGuiVUMeter::SetNumGlyphs>("NumGlyphs"),
                              Publish<T, &TCustomGuiVUMeter::SetGlyphIndex>("GlyphIndex"),
                              Publish<T, &TCustomGuiVUMeter::SetStitchKind>("StitchKind"),
                              Publish<T, &TBufferedGraphicControl::OnPaint>("OnPaint"),
                          });
        return t;
    }();
    return table;
}
