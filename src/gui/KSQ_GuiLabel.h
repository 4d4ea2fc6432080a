// The value read-out: a one-line caption drawn through the control's buffer, optionally antialiased
// (rendered with an enlarged font into an enlarged bitmap and averaged back down), with a shadow, and
// transparent (drawn over a copy of what lies beneath). Editor user-interface thread only.
#pragma once

#include "gui/KSQ_GuiBaseControl.h"

#include <memory>
#include <string>

/** Horizontal placement of the caption inside the label. */
enum TGuiTextAlignment : std::uint8_t
{
    taLeftJustify,
    taRightJustify,
    taCenter,
};

std::span<const TStoredName<TGuiTextAlignment>> StoredNames(TGuiTextAlignment);

/** A caption in the control's font (8-bit Latin-1 text), its top at the label's top. */
class TCustomGuiLabel : public TBufferedGraphicControl
{
public:
    explicit TCustomGuiLabel(TComponent* owner);
    ~TCustomGuiLabel() override;

    const std::string& Caption() const noexcept { return FCaption; }
    void SetCaption(const std::string& value);
    TGuiTextAlignment Alignment() const noexcept { return FAlignment; }
    void SetAlignment(TGuiTextAlignment value);
    TGuiAntiAlias AntiAlias() const noexcept { return FAntiAlias; }
    void SetAntiAlias(TGuiAntiAlias value);
    bool Transparent() const noexcept { return FTransparent; }
    virtual void SetTransparent(bool value);

    TGUIShadow& Shadow() noexcept { return *FShadow; }
    /** Copies the settings of shadow into the label's own. */
    void SetShadow(const TGUIShadow& shadow);

protected:
    /** Draws the caption into bitmap with the bitmap canvas's current (possibly enlarged) font. */
    virtual void RenderText(TBitmap& bitmap);
    virtual void AlignmentChanged();
    virtual void AntiAliasChanged();
    virtual void CaptionChanged();
    virtual void ShadowChanged();
    virtual void TransparentChanged();

    void FontChanged() override;
    void UpdateBuffer() override;

private:
    void OnShadowChange(TObject* sender);

    TGuiAntiAlias FAntiAlias = gaaNone;
    TGuiTextAlignment FAlignment = taLeftJustify;
    std::string FCaption;
    int FOSFactor = 1;
    bool FTransparent = false;
    std::unique_ptr<TGUIShadow> FShadow;
};

/** The label with its published properties. */
class TGuiLabel : public TCustomGuiLabel
{
public:
    using TCustomGuiLabel::TCustomGuiLabel;
    /** Shadow as Shadow.Blur, .OffsetX, .OffsetY, .Transparency, .Visible, .Color. */
    static std::span<const TPublishedProperty<TGuiLabel>> PublishedProperties();
};
