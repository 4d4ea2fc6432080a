/*
 * Feeds stored property lists to GUI controls through a description reader and checks the values
 * that arrive. The form is both the root in which component names are looked up and the receiver
 * of the change handler, so the components are created and named before the reader runs. The first
 * test applies a whole layout between BeginLoadingTree and EndLoadingTree, then confirms that
 * ordinary setters raise events again. The second applies one unfitting property at a time and
 * expects a read error.
 */
#include "gui/KSQ_GuiFilmstripProperties.h"
#include "gui/KSQ_GuiLabel.h"
#include "gui/KSQ_GuiVUMeter.h"

#include "support/KSQ_GuiTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// A form that is the root of a stored layout and publishes one change handler.
class TLayoutForm : public TForm, public TStoredRoot
{
public:
    using TForm::TForm;
    // Counts handler calls, which lets a test tell silent loading from a real change.
    int Changes = 0;
    void ControlChange(TObject*) { ++Changes; }
    static std::span<const TPublishedMethod> Methods()
    {
        // Static storage keeps the table alive after the return, as the span merely points at it.
        static const TPublishedMethod methods[] = {KSQ_PUBLISHED_METHOD(TLayoutForm, ControlChange)};
        return methods;
    }
};

// Creates a component with the form as owner and gives it the name by which stored references find
// it. The parent is set just for types derived from TControl; the compile-time test keeps the
// SetParent call out of the others.
template <class C>
C& Named(TForm& form, const char* name)
{
    auto* control = new C(&form);
    control->Name = name;
    if constexpr (std::is_base_of_v<TControl, C>)
        control->SetParent(&form);
    return *control;
}

using TGuiStoredLayoutTest = TGuiFormTest;

TEST_F(TGuiStoredLayoutTest, ALayoutIsAppliedWithoutChangeEventsOrOrderChecks)
{
    TLayoutForm* form = static_cast<TLayoutForm*>(CreateForm<TLayoutForm>(nullptr));
    auto& list = Named<TGuiDialImageList>(*form, "GuiDialImageList");
    auto& dial = Named<TGuiDial>(*form, "DialThreshold");
    auto& release = Named<TGuiDial>(*form, "DialRelease");
    auto& sw = Named<TGuiSwitch>(*form, "SwRatioA");
    auto& label = Named<TGuiLabel>(*form, "LbThresholdValue");
    auto& meter = Named<TGuiVUMeter>(*form, "GuiVUMeter");
    // Identifiers that name components are resolved against the form, handler names against the
    // method table.
    TDescriptionReader reader(*form, TLayoutForm::Methods());

    // Loading has to begin before the first Apply: properties arrive in stored order, so a value
    // can precede the limits it belongs to. DefaultPosition -15 comes before Min -40, for
    // instance, and must not be checked against the old minimum.
    form->BeginLoadingTree();
    reader.Apply<TGuiDialImageList>(list, TGuiDialImageList::PublishedProperties(),
                                    {{"DialImages", Items({{{"DisplayName", "Dial"},
                                                            {"GlyphCount", 63},
                                                            {"StitchKind", Ident("skHorizontal")},
                                                            {"Width", 60},
                                                            {"Height", 46}}})}},
                                    "TGuiDialImageList");
    // The image list is linked by name, but index -1 selects no picture, so the dial keeps its own
    // GlyphCount of 65 although the list's item has 63. Dotted names such as PointerAngles.Start
    // reach into a nested object.
    reader.Apply<TGuiDial>(dial, TGuiDial::PublishedProperties(),
                           {{"Left", 243},
                            {"Top", 49},
                            {"Width", 60},
                            {"Height", 46},
                            {"CircleColor", Ident("clWhite")},
                            {"CurveMapping", -1.8},
                            {"DefaultPosition", -15.0},  // below the Min of 0 still in force
                            {"DialImageList", Ident("GuiDialImageList")},
                            {"DialImageIndex", -1},
                            {"GlyphCount", 65},
                            {"LineColor", Ident("clRed")},
                            {"LineWidth", 2},
                            {"Max", 10.0},
                            {"Min", -40.0},
                            {"PointerAngles.Start", 225},
                            {"PointerAngles.Range", 270},
                            {"PointerAngles.Resolution", 270.0},
                            {"Position", -5.0},
                            {"RightMouseButton", Ident("rmbfCircular")},
                            {"ScrollRange_Pixel", 400.0},
                            {"StitchKind", Ident("skHorizontal")},
                            {"WheelStep", 1.0},
                            {"OnChange", Handler("ControlChange")}},
                           "TGuiDial");
    reader.Apply<TGuiDial>(release, TGuiDial::PublishedProperties(),
                           {{"Min", 200.0}, {"Max", 2000.0}, {"OnChange", Handler("ControlChange")}},
                           "TGuiDial");  // Min above the Max of 100 still in force
    // GlyphNr 1 is the last of two glyphs, counted from 0. The line break in StringList separates
    // two entries, off and on.
    reader.Apply<TGuiSwitch>(sw, TGuiSwitch::PublishedProperties(),
                             {{"Left", 161},
                              {"Top", 131},
                              {"Width", 45},
                              {"Height", 50},
                              {"GlyphCount", 2},
                              {"GlyphNr", 1},
                              {"AutoSize", true},
                              {"Color", Ident("clWhite")},
                              {"StringList", "off\non"},
                              {"OnChange", Handler("ControlChange")}},
                             "TGuiSwitch");
    // Font.Color 2039583 is 0x1F1F1F, which is 31 for red, green and blue. A negative Font.Height
    // gives the character height in pixels, so -9 is read back as a PixelHeight of 9.
    reader.Apply<TGuiLabel>(label, TGuiLabel::PublishedProperties(),
                            {{"Left", 246},
                             {"Top", 105},
                             {"Width", 54},
                             {"Height", 15},
                             {"Alignment", Ident("taCenter")},
                             {"AntiAlias", Ident("gaaLinear3x")},
                             {"Caption", "-10 dB"},
                             {"Transparent", true},
                             {"Font.Color", 2039583},
                             {"Font.Height", -9},
                             {"Font.Name", "MS Sans Serif"},
                             {"Shadow.Color", Ident("clBlack")},
                             {"Shadow.Visible", false}},
                            "TGuiLabel");
    reader.Apply<TGuiVUMeter>(meter, TGuiVUMeter::PublishedProperties(),
                              {{"Left", 503},
                               {"Top", 4},
                               {"Width", 177},
                               {"Height", 177},
                               {"AutoSize", true},
                               {"GlyphIndex", 0},
                               {"NumGlyphs", 45},
                               {"StitchKind", Ident("skHorizontal")}},
                              "TGuiVUMeter");
    form->EndLoadingTree();

    // Three controls received OnChange together with new values, and the switch and first dial had
    // their positions set, yet no call may have been counted up to here.
    EXPECT_EQ(form->Changes, 0);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0).DisplayName, "Dial");
    EXPECT_EQ(list.Items(0).GlyphCount(), 63);
    EXPECT_EQ(dial.BoundsRect(), Bounds(243, 49, 60, 46));
    EXPECT_EQ(dial.Min(), -40);
    EXPECT_EQ(dial.Max(), 10);
    EXPECT_EQ(dial.DefaultPosition(), -15);
    EXPECT_EQ(dial.Position(), -5);
    // The f suffix matters: -1.8 has no exact binary form, so a float property would not equal the
    // double literal.
    EXPECT_EQ(dial.CurveMapping(), -1.8f);
    EXPECT_EQ(dial.CircleColor(), clWhite);
    EXPECT_EQ(dial.LineWidth(), 2);
    EXPECT_EQ(dial.GlyphCount(), 65);
    // Compares addresses: the stored name must have led to this very list, not to a copy.
    EXPECT_EQ(dial.DialImageList(), &list);
    EXPECT_EQ(dial.DialImageIndex(), -1);
    EXPECT_EQ(dial.PointerAngles().Start(), 225);
    EXPECT_EQ(dial.PointerAngles().Range(), 270);
    EXPECT_EQ(release.Min(), 200);
    EXPECT_EQ(release.Max(), 2000);
    EXPECT_EQ(sw.GlyphNr(), 1);
    EXPECT_EQ(sw.StringList(), (std::vector<std::string>{"off", "on"}));
    EXPECT_EQ(sw.Color(), clWhite);
    EXPECT_TRUE(sw.AutoSize());
    EXPECT_EQ(label.Caption(), "-10 dB");
    EXPECT_EQ(label.Alignment(), taCenter);
    EXPECT_EQ(label.Font().PixelHeight(), 9);
    EXPECT_EQ(label.Font().Color(), RGBColor(31, 31, 31));
    EXPECT_EQ(meter.NumGlyphs(), 45);
    // The buffer must have taken on the stored width too, not just the label's bounds.
    EXPECT_EQ(label.Buffer().Width(), 54);

    dial.SetDialImageIndex(0);  // as the editor links its knobs once the picture is in
    // Selecting item 0 replaces the dial's own count of 65 with the item's 63.
    EXPECT_EQ(dial.GlyphCount(), 63);
    // Moves the dial from -5 to 0 and then the switch from 1 to 0, one event each. The total of 2
    // also shows that linking the picture raised none.
    dial.SetPosition(0);
    sw.SetGlyphNr(0);
    EXPECT_EQ(form->Changes, 2);
    TComponent::Free(form);
}

TEST_F(TGuiStoredLayoutTest, UnfittingValuesAreReadErrors)
{
    TLayoutForm* form = static_cast<TLayoutForm*>(CreateForm<TLayoutForm>(nullptr));
    // The name matters: one of the cases below refers to this dial where an image list is
    // expected.
    auto& dial = Named<TGuiDial>(*form, "Dial");
    TDescriptionReader reader(*form, TLayoutForm::Methods());
    struct TCase
    {
        const char* Name;
        TStoredProperty Property;
    };
    // Each entry breaks one rule. 0x01000000 is one more than the largest 24-bit colour, 0xFFFFFF;
    // Nowhere names no component, whereas Dial names an existing one of the wrong class; and
    // Position gets text in place of a number.
    const TCase cases[] = {
        {"UnknownProperty", {"Bogus", 1}},
        {"UnknownColour", {"CircleColor", Ident("clPlaid")}},
        {"ColourOutOfRange", {"LineColor", 0x01000000}},
        {"MissingComponent", {"DialImageList", Ident("Nowhere")}},
        {"ComponentOfAnotherClass", {"DialImageList", Ident("Dial")}},
        {"UnknownIdentifier", {"RightMouseButton", Ident("rmbfSpin")}},
        {"UnknownHandler", {"OnChange", Handler("Nothing")}},
        {"WrongKind", {"Position", "ten"}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // The error must come out of Apply itself; no loading phase is opened here, so nothing can
        // be put off until its end. The same reader and dial go on to the next case after a throw.
        EXPECT_THROW(reader.Apply<TGuiDial>(dial, TGuiDial::PublishedProperties(), {c.Property}, "TGuiDial"),
                     EReadError);
    }
    // The rejected text must have left the position at its initial 0.
    EXPECT_EQ(dial.Position(), 0);
    TComponent::Free(form);
}
}  // namespace
