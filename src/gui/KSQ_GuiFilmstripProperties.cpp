/*
 * Turns stored names and values into calls on knobs, switches, dial image lists and their items.
 * Each PublishedProperties() returns a span over a table held in a function-local static, so the
 * view stays valid after the call. The knob and switch tables are put together in layers: the
 * general control rows, then the filmstrip rows, then the rows of the class itself. A row names a
 * setter or data member through Publish, or carries a small lambda where the value must first be
 * looked up, converted, split or passed to a nested object.
 */
#include "gui/KSQ_GuiFilmstripProperties.h"

#include <string>
#include <vector>

namespace {
// The left-hand strings are the spellings found in stored layouts, so renaming an enumerator must
// not change its string.
constexpr TStoredName<TGuiDialRMBFunc> kRightButtonNames[] = {
    {"rmbfReset", rmbfReset},
    {"rmbfCircular", rmbfCircular},
};

// The properties knob and switch share through their filmstrip base.
template <class T>
std::vector<TPublishedProperty<T>> StitchedProperties()
{
    using TApply = void (*)(T&, const TStoredValue&, TDescriptionReader&);
    // Spelling out the function-pointer type lets the lambdas below convert to it. They must stay
    // without captures, since a capturing lambda has no such conversion.
    auto entry = [](const char* name, TApply apply) { return TPublishedProperty<T>{name, apply}; };
    // A fresh vector on each call, so knob and switch can append their own rows without touching
    // each other's table.
    std::vector<TPublishedProperty<T>> table = GuiControlProperties<T>();
    table.insert(table.end(),
                 {
                     Publish<T, &TCustomGuiBaseAntialiasedControl::SetAntiAlias>("AntiAlias"),
                     Publish<T, &TCustomGuiStitchedControl::SetAutoSize>("AutoSize"),
                     Publish<T, &TCustomGuiStitchedControl::SetGlyphCount>("GlyphCount"),
                     Publish<T, &TCustomGuiStitchedControl::SetStitchKind>("StitchKind"),
                     Publish<T, &TCustomGuiBaseControl::SetLineWidth>("LineWidth"),
                     Publish<T, &TCustomGuiBaseControl::SetTransparent>("Transparent"),
                     Publish<T, &TCustomGuiStitchedControl::OnChange>("OnChange"),
                     entry("LineColor", [](T& c, const TStoredValue& v,
                                           TDescriptionReader&) { c.SetLineColor(GuiColorFromStored(v)); }),
                     entry("DialImageList",
                           [](T& c, const TStoredValue& v, TDescriptionReader& r) {
                               // The cast gives null for a component of another class, and also
                               // for a null pointer, so either case ends in EReadError before the
                               // control is changed.
                               auto* list = dynamic_cast<TGuiDialImageList*>(GuiComponentFromStored(v, r));
                               if (list == nullptr)
                                   throw EReadError("not a dial image list: " + v.Text);
                               c.SetDialImageList(list);
                           }),
                     Publish<T, &TCustomGuiStitchedControl::SetDialImageIndex>("DialImageIndex"),
                     entry("ImageList",
                           [](T& c, const TStoredValue& v, TDescriptionReader& r) {
                               // TGuiDialImageList is not a TCustomImageList, so naming a dial
                               // image list under ImageList is refused here, and the reverse is
                               // refused in the row above.
                               auto* list = dynamic_cast<TCustomImageList*>(GuiComponentFromStored(v, r));
                               if (list == nullptr)
                                   throw EReadError("not an image list: " + v.Text);
                               c.SetImageList(list);
                           }),
                 });
    return table;
}

// Callers write T explicitly because it cannot be deduced from a lambda; with T known, the lambda
// converts to the plain function pointer.
template <class T>
TPublishedProperty<T> AngleProperty(const char* name, void (*apply)(T&, const TStoredValue&, TDescriptionReader&))
{
    return TPublishedProperty<T>{name, apply};
}
}  // namespace

// The argument is never read: its type alone selects this overload. The span refers to the
// constant array above, so it may be kept.
std::span<const TStoredName<TGuiDialRMBFunc>> StoredNames(TGuiDialRMBFunc)
{
    return kRightButtonNames;
}

std::span<const TPublishedProperty<TGuiDial>> TGuiDial::PublishedProperties()
{
    // The lambda runs on the first call only. Because the finished vector is const, it cannot grow
    // and move its rows away from spans already handed out.
    static const std::vector<TPublishedProperty<TGuiDial>> table = [] {
        using T = TGuiDial;
        // Instantiated for TGuiDial, so the shared rows accept a TGuiDial& even though their
        // setters belong to its base classes.
        std::vector<TPublishedProperty<T>> t = StitchedProperties<T>();
        t.insert(t.end(), {
                              TPublishedProperty<T>{"CircleColor",
                                                    [](T& c, const TStoredValue& v, TDescriptionReader&) {
                                                        c.SetCircleColor(GuiColorFromStored(v));
                                                    }},
                              Publish<T, &TCustomGuiDial::SetAutoColor>("AutoColor"),
                              Publish<T, &TCustomGuiDial::SetCurveMapping>("CurveMapping"),
                              Publish<T, &TCustomGuiDial::SetDefaultPosition>("DefaultPosition"),
                              Publish<T, &TCustomGuiDial::SetInertia>("Inertia"),
                              Publish<T, &TCustomGuiDial::SetMax>("Max"),
                              Publish<T, &TCustomGuiDial::SetMin>("Min"),
                              Publish<T, &TCustomGuiDial::SetPosition>("Position"),
                              Publish<T, &TCustomGuiDial::SetRightMouseButton>("RightMouseButton"),
                              Publish<T, &TCustomGuiDial::SetScrollRangePixel>("ScrollRange_Pixel"),
                              Publish<T, &TCustomGuiDial::SetWheelStep>("WheelStep"),
                              Publish<T, &TCustomGuiDial::OnQuantizeValue>("OnQuantizeValue"),
                              Publish<T, &TCustomGuiDial::OnGestureBegin>("OnGestureBegin"),
                              Publish<T, &TCustomGuiDial::OnGestureEnd>("OnGestureEnd"),
                              AngleProperty<T>("PointerAngles.Start",
                                               [](T& c, const TStoredValue& v, TDescriptionReader& r) {
                                                   // The dotted name is a single row of the knob's
                                                   // table. The value is read into a local first and
                                                   // then set on the object behind PointerAngles(),
                                                   // which a pointer to a member of the knob could not
                                                   // reach.
                                                   std::int32_t degrees = 0;
                                                   FromStored(v, degrees, r);
                                                   c.PointerAngles().SetStart(degrees);
                                               }),
                              AngleProperty<T>("PointerAngles.Range",
                                               [](T& c, const TStoredValue& v, TDescriptionReader& r) {
                                                   std::int32_t degrees = 0;
                                                   FromStored(v, degrees, r);
                                                   c.PointerAngles().SetRange(degrees);
                                               }),
                              AngleProperty<T>("PointerAngles.Resolution",
                                               [](T& c, const TStoredValue& v, TDescriptionReader& r) {
                                                   // Read as a double, unlike Start and Range, so that
                                                   // a fraction such as 0.5 is kept.
                                                   double resolution = 0.0;
                                                   FromStored(v, resolution, r);
                                                   c.PointerAngles().SetResolution(resolution);
                                               }),
                          });
        return t;
    }();
    return table;
}

std::span<const TPublishedProperty<TGuiSwitch>> TGuiSwitch::PublishedProperties()
{
    static const std::vector<TPublishedProperty<TGuiSwitch>> table = [] {
        using T = TGuiSwitch;
        std::vector<TPublishedProperty<T>> t = StitchedProperties<T>();
        t.insert(t.end(), {
                              Publish<T, &TCustomGuiSwitch::SetDefaultGlyphNr>("DefaultGlyphNr"),
                              Publish<T, &TCustomGuiSwitch::SetGlyphNr>("GlyphNr"),
                              Publish<T, &TCustomGuiSwitch::ReadOnly>("ReadOnly"),
                              TPublishedProperty<T>{"StringList",
                                                    [](T& c, const TStoredValue& v, TDescriptionReader& r) {
                                                        std::string text;
                                                        FromStored(v, text, r);
                                                        std::vector<std::string> lines;
                                                        // Splits the text at line feeds. "On\nOff" gives
                                                        // "On" (start 0, end 2), then "Off" (start 3, end
                                                        // 6), and start 7 ends the loop. An empty line in
                                                        // the middle is kept as an empty string, a single
                                                        // line feed at the end adds no further line, and an
                                                        // empty text gives no lines at all.
                                                        for (std::size_t start = 0; start < text.size();)
                                                        {
                                                            std::size_t end = text.find('\n', start);
                                                            // The last line may have no line feed. Without this
                                                            // replacement, end + 1 would wrap round to 0 and the
                                                            // loop would start over for ever.
                                                            if (end == std::string::npos)
                                                                end = text.size();
                                                            lines.push_back(text.substr(start, end - start));
                                                            start = end + 1;
                                                        }
                                                        // The lines go over in one call because
                                                        // SetStringList replaces the whole list and, while
                                                        // the switch has no bitmap, takes the glyph count
                                                        // from its size: three lines make three states.
                                                        c.SetStringList(lines);
                                                    }},
                          });
        return t;
    }();
    return table;
}

std::span<const TPublishedProperty<TGuiDialImageCollectionItem>> TGuiDialImageCollectionItem::PublishedProperties()
{
    using T = TGuiDialImageCollectionItem;
    // There are no inherited rows to join, so a plain array serves instead of a vector.
    // DisplayName and OnChange are data members, which Publish accepts in the same way as setters.
    static const TPublishedProperty<T> table[] = {
        Publish<T, &T::DisplayName>("DisplayName"),  Publish<T, &T::SetGlyphCount>("GlyphCount"),
        Publish<T, &T::SetStitchKind>("StitchKind"), Publish<T, &T::SetWidth>("Width"),
        Publish<T, &T::SetHeight>("Height"),         Publish<T, &T::OnChange>("OnChange"),
    };
    return table;
}

std::span<const TPublishedProperty<TGuiDialImageList>> TGuiDialImageList::PublishedProperties()
{
    using T = TGuiDialImageList;
    static const TPublishedProperty<T> table[] = {
        {"DialImages",
         [](T& list, const TStoredValue& v, TDescriptionReader& r) {
             // The callback supplies the object to be filled: a new item already owned by this
             // list's collection. Nothing here empties the collection first, so the items read are
             // added to those it already holds.
             r.ReadItems<TGuiDialImageCollectionItem>(
                 v, "TGuiDialImageCollectionItem",
                 [&list]() -> TGuiDialImageCollectionItem& { return list.DialImages().Add(); });
         }},
    };
    return table;
}
