// The stored-description reader on a root that is no module (as an editor form will be): properties reach
// their setters in stored order, items of a collection are read into new items, handlers bind to the
// root's published methods only when the root is of their class, errors name the path of the property
// that failed, and the registry answers with the newest description of a name.
#include "platform/KSQ_StoredDescription.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace {
enum TShape
{
    shCircle,
    shSquare
};

constexpr TStoredName<TShape> kShapeNames[] = {{"shCircle", shCircle}, {"shSquare", shSquare}};

// The argument's value is ignored; its type alone picks the overload for this enum. The span
// points at a constant with static lifetime, so it stays valid after the return.
std::span<const TStoredName<TShape>> StoredNames(TShape)
{
    return kShapeNames;
}

class TPanel;
using TClickEvent = TMethod<void(TPanel* Sender)>;

/** An item of the panel's collection; it logs its setters into the panel's log. */
struct TKnob
{
    // Not owned, and null until the panel's item factory sets it; the setters use it without a
    // check.
    std::vector<std::string>* Log = nullptr;
    void SetName(const std::string& value) { Log->push_back("Knob.Name=" + value); }
    void SetSteps(std::int32_t value) { Log->push_back("Knob.Steps=" + std::to_string(value)); }

    static std::span<const TPublishedProperty<TKnob>> PublishedProperties()
    {
        static const TPublishedProperty<TKnob> kProperties[] = {
            Publish<TKnob, &TKnob::SetName>("Name"),
            Publish<TKnob, &TKnob::SetSteps>("Steps"),
        };
        return kProperties;
    }
};

class TPanel : public TStoredRoot
{
public:
    std::vector<std::string> Log;
    // A deque keeps references to its elements valid when push_back adds more, so a knob handed to
    // the reader is not moved by the next one.
    std::deque<TKnob> Knobs;
    float Scale = 0.0f;
    int Clicks = 0;
    // Published as a plain field, without a setter, so binding a handler leaves no line in Log.
    TClickEvent OnClick;

    void SetCaption(const std::string& value) { Log.push_back("Caption=" + value); }
    void SetWidth(std::int32_t value) { Log.push_back("Width=" + std::to_string(value)); }
    void SetScale(float value)
    {
        Scale = value;
        Log.push_back("Scale");
    }
    void SetShape(TShape value) { Log.push_back(value == shSquare ? "Shape=square" : "Shape=circle"); }
    void SetVisible(bool value) { Log.push_back(value ? "Visible=yes" : "Visible=no"); }
    // A call with the wrong sender adds 100, so a count of 1 proves exactly one call with the
    // right sender.
    void PanelClick(TPanel* sender) { Clicks += sender == this ? 1 : 100; }

    static std::span<const TPublishedProperty<TPanel>> PublishedProperties()
    {
        using T = TPanel;
        // Static because the returned span only refers to the table. Simple properties go through
        // a setter or field; Knobs has its own function, since its value is a list of items and
        // not a single value.
        static const TPublishedProperty<T> kProperties[] = {
            Publish<T, &T::SetCaption>("Caption"),
            Publish<T, &T::SetWidth>("Width"),
            Publish<T, &T::SetScale>("Scale"),
            Publish<T, &T::SetShape>("Shape"),
            Publish<T, &T::SetVisible>("Visible"),
            Publish<T, &T::OnClick>("OnClick"),
            {"Knobs",
             [](T& panel, const TStoredValue& value, TDescriptionReader& reader) {
                 // The reader calls this factory for a new item and then applies the item's
                 // properties to it. Each knob gets the panel's log, so knob and panel setters
                 // write into one list and their order can be compared.
                 reader.ReadItems<TKnob>(value, "TKnob", [&panel]() -> TKnob& {
                     panel.Knobs.push_back(TKnob{&panel.Log});
                     return panel.Knobs.back();
                 });
             }},
        };
        return kProperties;
    }

    /** Reads a description into this panel; the error text, or empty. */
    std::string Read(const std::vector<TStoredProperty>& properties, const std::vector<TPublishedMethod>& methods = {})
    {
        // Only EReadError becomes text; another exception leaves Read and fails the test. An empty
        // result therefore means that the whole description was applied.
        try
        {
            TDescriptionReader reader(*this, methods);
            reader.Apply<TPanel>(*this, PublishedProperties(), properties, "TPanel");
        }
        catch (const EReadError& e)
        {
            return e.what();
        }
        return {};
    }
};

/** Another root class, publishing a method of the same event type. */
class TOtherRoot : public TStoredRoot
{
public:
    // Takes the same argument as TClickEvent, so the class of the root is the only thing that
    // keeps it from being bound to a TPanel.
    void Click(TPanel*) {}
};

TEST(TStoredDescriptionReader, AppliesPropertiesThroughTheSettersInStoredOrder)
{
    TPanel panel;
    EXPECT_EQ(panel.Read({
                  {"Width", 10},
                  {"Caption", "first"},
                  {"Width", 20},  // a property may come twice; both reach the setter
                  {"Knobs", Items({{{"Steps", 3}, {"Name", "a"}}, {{"Name", "b"}}})},
                  {"Shape", Ident("shSquare")},
                  {"Visible", true},
                  {"Scale", 0.1},
              }),
              "");
    // The first knob logs Steps before Name although its property table lists Name first: the
    // stored order decides, not the table's. Both knobs are complete before Shape is read.
    const std::vector<std::string> expected = {"Width=10",     "Caption=first", "Width=20",
                                               "Knob.Steps=3", "Knob.Name=a",   "Knob.Name=b",
                                               "Shape=square", "Visible=yes",   "Scale"};
    EXPECT_EQ(panel.Log, expected);
    EXPECT_EQ(panel.Knobs.size(), 2u);
    EXPECT_EQ(panel.Scale, 0.1f);  // the stored number, rounded to Single once
}

TEST(TStoredDescriptionReader, HandlersBindToThePublishedMethodsOfTheRootsClass)
{
    TPanel panel;
    EXPECT_EQ(panel.Read({{"OnClick", Handler("PanelClick")}}, {KSQ_PUBLISHED_METHOD(TPanel, PanelClick)}), "");
    ASSERT_TRUE(panel.OnClick);
    // The handler must carry the panel that was read, not just the method, since the call below
    // runs on that object.
    EXPECT_EQ(panel.OnClick.Object(), &panel);
    panel.OnClick(&panel);
    EXPECT_EQ(panel.Clicks, 1);
}

TEST(TStoredDescriptionReader, ErrorsNameThePathOfTheFailingProperty)
{
    struct TCase
    {
        const char* Name;
        std::vector<TStoredProperty> Properties;
        std::vector<TPublishedMethod> Methods;
        const char* Error;
    };
    // The path names the item's class but no item index: in the first case knob "a" is read
    // without error and the second knob fails on Colour. 1LL << 31 is 2147483648, one more than
    // the largest std::int32_t.
    const TCase cases[] = {
        {"UnknownItemProperty",
         {{"Knobs", Items({{{"Name", "a"}}, {{"Colour", "red"}}})}},
         {},
         "Error reading TPanel.Knobs.TKnob.Colour: Property does not exist"},
        {"ItemIntegerOutOfRange",
         {{"Knobs", Items({{{"Steps", 1LL << 31}}})}},
         {},
         "Error reading TPanel.Knobs.TKnob.Steps: Invalid property value (integer out of range)"},
        {"NotACollection", {{"Knobs", "a"}}, {}, "Error reading TPanel.Knobs: Invalid property value (a text)"},
        {"UnknownIdentifier",
         {{"Shape", Ident("shStar")}},
         {},
         "Error reading TPanel.Shape: unknown identifier shStar"},
        {"MethodOfAnotherRootClass",
         {{"OnClick", Handler("Click")}},
         {PublishMethod<&TOtherRoot::Click>("Click")},
         "Error reading TPanel.OnClick: handler bound to a module of another class"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.Name);
        // A new panel for each case, so properties applied before an error do not carry over into
        // the next one.
        TPanel panel;
        EXPECT_EQ(panel.Read(c.Properties, c.Methods), c.Error);
    }
}

// The static local gives the description one fixed address, which the registry test compares. The
// newer description below has the same name and differs only in its caption.
const TStoredDescription& OlderPanelDescription()
{
    static const TStoredDescription d{"TRegisteredPanel", {{"Caption", "older"}}, {}};
    return d;
}

const TStoredDescription& NewerPanelDescription()
{
    static const TStoredDescription d{"TRegisteredPanel", {{"Caption", "newer"}}, {}};
    return d;
}

// Registers functions, not descriptions, and expects a lookup to give the address of the object
// the function returns. The older entry is looked up before the second registration, which shows
// that the newer one replaced a working answer. An unknown name gives null and a null function is
// refused.
TEST(TStoredDescriptionRegistry, TheNewestRegistrationOfANameWins)
{
    EXPECT_FALSE(RegisterStoredDescription(nullptr));
    ASSERT_TRUE(RegisterStoredDescription(&OlderPanelDescription));
    EXPECT_EQ(FindStoredDescription("TRegisteredPanel"), &OlderPanelDescription());
    ASSERT_TRUE(RegisterStoredDescription(&NewerPanelDescription));
    EXPECT_EQ(FindStoredDescription("TRegisteredPanel"), &NewerPanelDescription());
    EXPECT_EQ(FindStoredDescription("TUnregisteredPanel"), nullptr);
}
}  // namespace
