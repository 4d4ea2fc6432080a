/*
 * Keeps the switch's current state as a glyph number. Clicks, stored values and changes of the
 * glyph count all go through SetGlyphNr, which limits the number, raises OnChange and asks for a
 * repaint.
 */
#include "gui/KSQ_GuiSwitch.h"

#include <algorithm>

TCustomGuiSwitch::TCustomGuiSwitch(TComponent* owner) : TCustomGuiStitchedControl(owner)
{}

TCustomGuiSwitch::~TCustomGuiSwitch()
{
    FDestroying = true;
}

void TCustomGuiSwitch::SetGlyphNr(int value)
{
    value = GuiClampGlyph(value, GlyphCount());
    if (value == FGlyphNr)
        return;
    FGlyphNr = value;
    // While loading or being destroyed, the state changes without notice to the owner's handler.
    if (!Loading() && !FDestroying && !Destroying() && OnChange)
        OnChange(this);
    Invalidate();
}

void TCustomGuiSwitch::SetDefaultGlyphNr(int value)
{
    FDefaultGlyphNr = GuiClampGlyph(value, GlyphCount());
}

void TCustomGuiSwitch::SetStringList(const std::vector<std::string>& texts)
{
    FStringList = texts;
    // Without a bitmap the texts define the states; an empty list still leaves one.
    if (DialBitmap().Empty())
        SetGlyphCount(std::max(1, static_cast<int>(FStringList.size())));
    Invalidate();
}

void TCustomGuiSwitch::GlyphCountChanged()
{
    TCustomGuiStitchedControl::GlyphCountChanged();
    // Setting both numbers again fits them to the new count.
    SetDefaultGlyphNr(FDefaultGlyphNr);
    SetGlyphNr(FGlyphNr);
}

void TCustomGuiSwitch::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    if (Enabled() && !ReadOnly)
    {
        const int count = GlyphCount();
        // Both directions wrap: with three glyphs, left goes from 2 to 0 and right from 0 to 2.
        if (button == TMouseButton::mbLeft)
            SetGlyphNr(FGlyphNr + 1 >= count ? 0 : FGlyphNr + 1);
        else if (button == TMouseButton::mbRight)
            SetGlyphNr(FGlyphNr <= 0 ? count - 1 : FGlyphNr - 1);
    }
    TCustomGuiStitchedControl::MouseDown(button, shift, x, y);
}

void TCustomGuiSwitch::RenderGraphics(TBitmap& bitmap)
{
    TCanvas& canvas = bitmap.Canvas();
    canvas.Brush().Color = Color();
    canvas.Font().Assign(Font());
    canvas.Font().SetSize(Font().Size() * FOSValue);
    // A state without a text shows its number.
    const std::string text = FGlyphNr >= 0 && FGlyphNr < static_cast<int>(FStringList.size())
                                 ? FStringList[static_cast<std::size_t>(FGlyphNr)]
                                 : std::to_string(FGlyphNr);
    canvas.TextOut((bitmap.Width() - canvas.TextWidth(text)) / 2, 0, text);
}
