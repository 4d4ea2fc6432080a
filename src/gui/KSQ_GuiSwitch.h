// The switch: a filmstrip control (gui/KSQ_GuiDial.h) whose frames are its states, stepped by clicks.
//
// All of it runs on the editor's user-interface thread and takes no lock but the buffer canvas's.
#pragma once

#include "gui/KSQ_GuiDial.h"

#include <string>
#include <vector>

/** The multi-state button: a left click advances GlyphNr (the last state wraps to 0), a right click
    steps back; ReadOnly ignores clicks. */
class TCustomGuiSwitch : public TCustomGuiStitchedControl
{
public:
    explicit TCustomGuiSwitch(TComponent* owner);
    ~TCustomGuiSwitch() override;

    int GlyphNr() const noexcept { return FGlyphNr; }
    /** Clamped to 0..GlyphCount−1; a change raises OnChange unless loading. */
    void SetGlyphNr(int value);
    int DefaultGlyphNr() const noexcept { return FDefaultGlyphNr; }
    void SetDefaultGlyphNr(int value);
    const std::vector<std::string>& StringList() const noexcept { return FStringList; }
    /** One text per state; without a strip, GlyphCount becomes the number of texts (at least 1). */
    void SetStringList(const std::vector<std::string>& texts);
    bool ReadOnly = false;

    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;

protected:
    int GetGlyphNr() const override { return FGlyphNr; }
    void GlyphCountChanged() override;
    void RenderGraphics(TBitmap& bitmap) override;

private:
    std::vector<std::string> FStringList;
    int FGlyphNr = 0;
    int FDefaultGlyphNr = 0;
};

/** The switch with its published properties (StringList as one text, a line per state; GlyphCount
    belongs before GlyphNr in a description, which the count clamps). */
class TGuiSwitch : public TCustomGuiSwitch
{
public:
    using TCustomGuiSwitch::TCustomGuiSwitch;
    static std::span<const TPublishedProperty<TGuiSwitch>> PublishedProperties();
};
