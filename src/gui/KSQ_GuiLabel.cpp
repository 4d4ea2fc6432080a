/*
 * Keeps a label's caption and look, and paints them into the control's buffer. A setter ignores an
 * unchanged value, otherwise stores it and calls a virtual hook whose base version asks for a
 * repaint; changes to the shadow arrive at such a hook through its OnChange. UpdateBuffer prepares
 * font and background, then has RenderText draw either straight into the buffer or into an
 * enlarged bitmap that is scaled down afterwards.
 */
#include "gui/KSQ_GuiLabel.h"

TCustomGuiLabel::TCustomGuiLabel(TComponent* owner)
    : TBufferedGraphicControl(owner), FShadow(std::make_unique<TGUIShadow>())
{
    // Lets edits made directly through Shadow() reach ShadowChanged(), not just those made by
    // SetShadow.
    FShadow->OnChange = TObjectNotifyEvent::Bind<&TCustomGuiLabel::OnShadowChange>(this);
}

TCustomGuiLabel::~TCustomGuiLabel()
{
    // Unbound first, so that the shadow cannot call into a label that is already being taken
    // apart.
    FShadow->OnChange = nullptr;
}

void TCustomGuiLabel::SetCaption(const std::string& value)
{
    if (FCaption == value)
        return;
    FCaption = value;
    CaptionChanged();
}

void TCustomGuiLabel::SetAlignment(TGuiTextAlignment value)
{
    if (FAlignment == value)
        return;
    FAlignment = value;
    AlignmentChanged();
}

void TCustomGuiLabel::SetAntiAlias(TGuiAntiAlias value)
{
    if (FAntiAlias == value)
        return;
    FAntiAlias = value;
    AntiAliasChanged();
}

void TCustomGuiLabel::SetTransparent(bool value)
{
    if (FTransparent == value)
        return;
    FTransparent = value;
    TransparentChanged();
}

void TCustomGuiLabel::SetShadow(const TGUIShadow& shadow)
{
    // Copies into the existing object, so references obtained from Shadow() stay valid.
    FShadow->Assign(shadow);
}

void TCustomGuiLabel::OnShadowChange(TObject*)
{
    ShadowChanged();
}

void TCustomGuiLabel::AlignmentChanged()
{
    Invalidate();
}

void TCustomGuiLabel::AntiAliasChanged()
{
    // UpdateBuffer and RenderText both use this factor, so it has to be current before the
    // repaint.
    FOSFactor = GuiAntiAliasFactor(FAntiAlias);
    Invalidate();
}

void TCustomGuiLabel::CaptionChanged()
{
    Invalidate();
}

void TCustomGuiLabel::ShadowChanged()
{
    Invalidate();
}

void TCustomGuiLabel::TransparentChanged()
{
    Invalidate();
}

void TCustomGuiLabel::FontChanged()
{
    Invalidate();
    FBuffer->Canvas().Font().Assign(Font());
}

void TCustomGuiLabel::UpdateBuffer()
{
    if (Loading())
        return;
    TCanvas& canvas = FBuffer->Canvas();
    canvas.Brush().Style = TBrushStyle::bsSolid;  // the last RenderText left it clear
    canvas.Brush().Color = Color();
    canvas.Font().Assign(Font());
    // At a factor of 4, size 10 becomes 40. The Assign above starts again from the control's own
    // font; otherwise the enlargement would multiply with each repaint.
    canvas.Font().SetSize(Font().Size() * FOSFactor);

    if (FAntiAlias == gaaNone)
    {
        if (FTransparent)
            CopyParentImage(canvas);
        else
            canvas.FillRect(canvas.ClipRect());
        RenderText(*FBuffer);
        return;
    }

    TBitmap oversampled;
    oversampled.SetPixelFormat(TPixelFormat::pf32bit);
    oversampled.SetSize(FBuffer->Width() * FOSFactor, FBuffer->Height() * FOSFactor);
    TCanvas& big = oversampled.Canvas();
    // This font is already enlarged, so it must not be scaled again.
    big.Font().Assign(canvas.Font());
    big.Brush() = canvas.Brush();
    big.Pen() = canvas.Pen();
    if (FTransparent)
    {
        // The background is enlarged before the text is drawn, because the text already has its
        // enlarged size.
        CopyParentImage(big);
        UpsampleBitmapBy(oversampled, FAntiAlias);
    }
    else
        big.FillRect(big.ClipRect());
    RenderText(oversampled);
    DownsampleBitmapBy(oversampled, FAntiAlias);
    canvas.Draw(0, 0, oversampled);
}

void TCustomGuiLabel::RenderText(TBitmap& bitmap)
{
    TCanvas& canvas = bitmap.Canvas();
    // Measured in the bitmap's own, possibly enlarged, pixels. For a bitmap 400 wide and a text of
    // 100, right alignment gives x = 300 and centring 150. A text wider than the bitmap gives a
    // negative x, which cuts off its beginning.
    const int textWidth = canvas.TextWidth(FCaption);
    // With a clear brush TextOut leaves the background alone; a solid one would paint the
    // caption's box over the shadow.
    canvas.Brush().Style = TBrushStyle::bsClear;
    int x = 0;
    if (FAlignment == taRightJustify)
        x = bitmap.Width() - textWidth;
    else if (FAlignment == taCenter)
        x = (bitmap.Width() - textWidth) / 2;
    if (FShadow->Visible())
    {
        canvas.Font().SetColor(FShadow->Color());
        // Offsets are given in label pixels, so an offset of 2 at factor 4 moves the shadow by 8.
        // It is drawn first so that the caption lies on top.
        canvas.TextOut(x + FShadow->OffsetX() * FOSFactor, FShadow->OffsetY() * FOSFactor, FCaption);
        canvas.Font().SetColor(Font().Color());
    }
    canvas.TextOut(x, 0, FCaption);
}

namespace {
constexpr TStoredName<TGuiTextAlignment> kAlignmentNames[] = {
    {"taLeftJustify", taLeftJustify},
    {"taRightJustify", taRightJustify},
    {"taCenter", taCenter},
};

template <typename V>
V StoredAs(const TStoredValue& value, TDescriptionReader& reader)
{
    V out{};
    FromStored(value, out, reader);
    return out;
}

// A byte property: an integer 0..255.
std::uint8_t StoredByte(const TStoredValue& value, TDescriptionReader& reader)
{
    // Read at full width before narrowing: 256 raises an error here instead of wrapping to 0.
    const std::int32_t v = StoredAs<std::int32_t>(value, reader);
    if (v < 0 || v > 255)
        throw EReadError("byte out of range");
    return static_cast<std::uint8_t>(v);
}
}  // namespace

std::span<const TStoredName<TGuiTextAlignment>> StoredNames(TGuiTextAlignment)
{
    return kAlignmentNames;
}

std::span<const TPublishedProperty<TGuiLabel>> TGuiLabel::PublishedProperties()
{
    // Built once, on the first call. The Shadow rows use lambdas because their setters belong to
    // the shadow object, not to the label.
    static const std::vector<TPublishedProperty<TGuiLabel>> table = [] {
        using T = TGuiLabel;
        using R = TDescriptionReader;
        using V = TStoredValue;
        std::vector<TPublishedProperty<T>> t = GuiControlProperties<T>();
        t.insert(
            t.end(),
            {
                Publish<T, &TCustomGuiLabel::SetAlignment>("Alignment"),
                Publish<T, &TCustomGuiLabel::SetAntiAlias>("AntiAlias"),
                Publish<T, &TCustomGuiLabel::SetCaption>("Caption"),
                Publish<T, &TCustomGuiLabel::SetTransparent>("Transparent"),
                Publish<T, &TBufferedGraphicControl::OnPaint>("OnPaint"),
                {"Shadow.Blur", [](T& c, const V& v, R& r) { c.Shadow().SetBlur(StoredByte(v, r)); }},
                {"Shadow.OffsetX", [](T& c, const V& v, R& r) { c.Shadow().SetOffsetX(StoredAs<std::int32_t>(v, r)); }},
                {"Shadow.OffsetY", [](T& c, const V& v, R& r) { c.Shadow().SetOffsetY(StoredAs<std::int32_t>(v, r)); }},
                {"Shadow.Transparency", [](T& c, const V& v, R& r) { c.Shadow().SetTransparency(StoredByte(v, r)); }},
                {"Shadow.Visible", [](T& c, const V& v, R& r) { c.Shadow().SetVisible(StoredAs<bool>(v, r)); }},
                {"Shadow.Color", [](T& c, const V& v, R&) { c.Shadow().SetColor(GuiColorFromStored(v)); }},
            });
        return t;
    }();
    return table;
}
