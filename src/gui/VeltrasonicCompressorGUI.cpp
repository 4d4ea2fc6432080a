/*
 * Builds the compressor's editor form from a stored description and keeps its controls in step
 * with the module's parameters. AfterConstruction applies the description, which creates the child
 * objects by class name, then binds them to the form's fields and fires OnCreate, where pictures
 * and reset positions are filled in. A user's change runs from a control's OnChange to
 * EditorWriteParameter and on to the read-out. Changes made elsewhere arrive as pending bits that
 * the timer collects; they set the controls with OnChange detached, so nothing is echoed to the
 * module. The same timer smooths the gain reduction and picks the meter's frame.
 */
#include "gui/VeltrasonicCompressorGUI.h"

#include "gui/KSQ_GuiSharedPictures.h"
#include "host/KSQ_VSTCustomModule.h"
#include "platform/KSQ_Resources.h"
#include "platform/KSQ_WebAddress.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
using TFm = TFmVeltrasonicCompressor;
using TModuleSide = TVeltrasonicCompressorEditorModule;

// ---- the stored description ------------------------------------------------------------------------------

/** A child object of the form as stored: its class, its name, then its settings in order. */
TStoredItem Object(const char* className, const char* name, std::initializer_list<TStoredProperty> properties)
{
    // Class and Name must stay the first two entries, in this order: ReadObjects checks them by
    // position and cuts them off before it applies the rest.
    TStoredItem item{{"Class", Ident(className)}, {"Name", name}};
    item.Properties.insert(item.Properties.end(), properties);
    return item;
}

// A knob's reset goes to its parameter's start-up value, which FormCreate takes from the module: the
// description gives no DefaultPosition.
TStoredItem Knob(const char* name, int left, double min, double max, double position, double curveMapping,
                 const char* onChange)
{
    // DialImageIndex is -1 because the image list has no picture yet; FormCreate fills the strip
    // and then links the knob with index 0, which also replaces the GlyphCount given here. Max and
    // Min stand before Position, since the knob clamps its position to its range. The two gesture
    // handlers are the same for every knob and tell them apart by the sender.
    return Object("TGuiDial", name,
                  {
                      {"Left", left},
                      {"Top", 49},
                      {"Width", 60},
                      {"Height", 46},
                      {"AntiAlias", Ident("gaaNone")},
                      {"CircleColor", Ident("clWhite")},
                      {"CurveMapping", curveMapping},
                      {"DialImageIndex", -1},
                      {"DialImageList", Ident("GuiDialImageList")},
                      {"GlyphCount", 65},
                      {"Inertia", 0.0},
                      {"LineColor", Ident("clRed")},
                      {"LineWidth", 2},
                      {"Max", max},
                      {"Min", min},
                      {"PointerAngles.Start", 225},
                      {"PointerAngles.Range", 270},
                      {"PointerAngles.Resolution", 270.0},
                      {"Position", position},
                      {"RightMouseButton", Ident("rmbfCircular")},
                      {"ScrollRange_Pixel", 400.0},
                      {"StitchKind", Ident("skHorizontal")},
                      {"WheelStep", 1.0},
                      {"OnChange", Handler(onChange)},
                      {"OnGestureBegin", Handler("DialGestureBegin")},
                      {"OnGestureEnd", Handler("DialGestureEnd")},
                  });
}

// The default top of 105 puts the text 10 pixels under the knobs, which end at 49 + 46 = 95. The
// ratio's read-out passes its own top, as it belongs to the buttons and not to a knob.
TStoredItem ReadOut(const char* name, int left, int top = 105)
{
    return Object("TGuiLabel", name,
                  {
                      {"Left", left},
                      {"Top", top},
                      {"Width", 54},
                      {"Height", 15},
                      {"Alignment", Ident("taCenter")},
                      {"AntiAlias", Ident("gaaLinear3x")},
                      {"Font.Color", 2039583},  // dark grey: 31, 31, 31
                      {"Font.Height", -9},
                      {"Font.Name", "MS Sans Serif"},
                      {"Shadow.Color", Ident("clBlack")},
                      {"Shadow.Visible", false},
                      {"Transparent", true},
                  });
}

TStoredItem RatioButton(const char* name, int left, const char* onChange)
{
    // Frame 0 is the button switched off, frame 1 switched on. GlyphCount stands before GlyphNr
    // because the count limits the frame number. The buttons are 45 wide and placed 45 apart, from
    // 161 to 341, so they touch without overlapping.
    return Object("TGuiSwitch", name,
                  {
                      {"Left", left},
                      {"Top", 131},
                      {"Width", 45},
                      {"Height", 50},
                      {"AutoSize", true},
                      {"Color", Ident("clWhite")},
                      {"GlyphCount", 2},
                      {"DefaultGlyphNr", 0},
                      {"GlyphNr", 0},
                      {"LineColor", Ident("clRed")},
                      {"LineWidth", 2},
                      {"StitchKind", Ident("skHorizontal")},
                      {"OnChange", Handler(onChange)},
                  });
}

// The form's layout and settings. The objects are made in this order (the image list first, since the
// knobs name it); the handlers are the form's published methods.
const TStoredDescription& FormDescription()
{
    // Built once, on the first call, and shared by all forms of this class. A handler named here
    // needs an entry in PublishedMethods(), whose list is copied in at the end and handed to the
    // reader, and an object that BindControls looks up must keep its name and class.
    static const TStoredDescription description{
        "TFmVeltrasonicCompressor",
        {
            {"BorderStyle", Ident("bsNone")},
            {"Caption", "Veltrasonic Compressor"},
            {"ClientWidth", TFm::kClientWidth},
            {"ClientHeight", TFm::kClientHeight},
            {"Color", Ident("clWhite")},
            {"Font.Color", Ident("clBlack")},
            {"Font.Height", -19},
            {"Font.Name", "Tahoma"},
            {"OnActivate", Handler("FormActivate")},
            {"OnClick", Handler("FormClick")},
            {"OnCreate", Handler("FormCreate")},
            {"OnDeactivate", Handler("FormDeactivate")},
            {"OnDestroy", Handler("FormDestroy")},
            {"OnPaint", Handler("FormPaint")},
            {"OnShow", Handler("FormShow")},
            {"Components",
             Items({
                 Object("TGuiDialImageList", "GuiDialImageList",
                        {{"DialImages", Items({{{"DisplayName", "Dial"},
                                                {"GlyphCount", 63},
                                                {"StitchKind", Ident("skHorizontal")},
                                                {"Width", 60},
                                                {"Height", 46}}})}}),
                 // The knobs' own ranges, not the parameters': they differ on purpose (Release's knob
                 // stops at 0.1 ms, the parameter at 0.05 ms), so they stay here and are not taken from
                 // the module's parameter table.
                 Knob("DialAttack", 83, 0.01, 500.0, 10.0, -1.3, "DialAttackChange"),
                 Knob("DialRelease", 164, 0.1, 2000.0, 50.0, -1.3, "DialReleaseChange"),
                 Knob("DialThreshold", 243, -40.0, 10.0, 0.0, -1.8, "DialThresholdChange"),
                 Knob("DialKnee", 323, 0.0, 10.0, 3.0, -0.8, "DialKneeChange"),
                 Knob("DialMakeUpGain", 404, 0.0, 40.0, 3.0, -0.8, "DialMakeUpGainChange"),
                 ReadOut("LbAttackValue", 87),
                 ReadOut("LbReleaseValue", 167),
                 ReadOut("LbThresholdValue", 246),
                 ReadOut("LbKneeValue", 327),
                 ReadOut("LbMakeUpGainValue", 407),
                 // In the value window right of the ratio buttons.
                 ReadOut("LbRatioValue", TFm::kRatioReadOutRect.Left, TFm::kRatioReadOutRect.Top),
                 // The plug-in file's channel layout, under the name in the right-hand panel.
                 Object("TGuiLabel", "LbLayout",
                        {
                            {"Left", TFm::kLayoutLabelRect.Left},
                            {"Top", TFm::kLayoutLabelRect.Top},
                            {"Width", TFm::kLayoutLabelRect.Width()},
                            {"Height", TFm::kLayoutLabelRect.Height()},
                            {"Alignment", Ident("taCenter")},
                            {"AntiAlias", Ident("gaaLinear3x")},
                            {"Font.Color", 5263440},  // grey: 80, 80, 80
                            {"Font.Height", -9},
                            {"Font.Name", "MS Sans Serif"},
                            {"Font.Bold", true},
                            {"Shadow.Visible", false},
                            {"Transparent", true},
                        }),
                 RatioButton("SwRatioA", 161, "SwRatioAChange"),
                 RatioButton("SwRatioB", 206, "SwRatioBChange"),
                 RatioButton("SwRatioC", 251, "SwRatioCChange"),
                 RatioButton("SwRatioD", 296, "SwRatioDChange"),
                 RatioButton("SwRatioE", 341, "SwRatioEChange"),
                 Object("TGuiVUMeter", "GuiVUMeter",
                        {{"Left", 503},
                         {"Top", 4},
                         {"Width", 177},
                         {"Height", 177},
                         {"AutoSize", true},
                         {"GlyphIndex", 0},
                         {"NumGlyphs", 45},
                         {"StitchKind", Ident("skHorizontal")}}),
                 Object("TTimer", "Timer",
                        {{"Interval", TFm::kTimerIntervalMs}, {"Enabled", true}, {"OnTimer", Handler("TimerTimer")}}),
             })},
        },
        {TFm::PublishedMethods().begin(), TFm::PublishedMethods().end()},
    };
    return description;
}

std::span<const TPublishedProperty<TTimer>> TimerProperties()
{
    // The other classes bring a table of their own; the timer's is kept here. A further timer
    // setting in the description needs a row in it.
    static const TPublishedProperty<TTimer> table[] = {
        Publish<TTimer, &TTimer::SetInterval>("Interval"),
        Publish<TTimer, &TTimer::SetEnabled>("Enabled"),
        Publish<TTimer, &TTimer::OnTimer>("OnTimer"),
    };
    return table;
}

/** Makes one stored child object of class T on the form, named, parented when it is a control, in the
    loading state, and applies the rest of its settings. */
template <class T>
void ReadObject(TFm& form, const std::string& className, const std::string& name,
                const std::vector<TStoredProperty>& settings, std::span<const TPublishedProperty<T>> published,
                TDescriptionReader& reader)
{
    auto* object = new T(&form);  // owned by the form from here on
    object->Name = name;
    // The form's BeginLoadingTree ran before this object existed, so the object enters the loading
    // state by itself; EndLoadingTree in AfterConstruction comes after all objects are made. Until
    // then a stored setting such as a switch's GlyphNr raises no OnChange, which would otherwise
    // reach handlers whose control pointers are not bound yet.
    object->BeginLoading();
    // Decided at compile time, so that a class not derived from TControl needs no SetParent for
    // this template to compile.
    if constexpr (std::is_base_of_v<TControl, T>)
        object->SetParent(&form);
    reader.Apply<T>(*object, published, settings, className);
}

void ReadObjects(TFm& form, const TStoredValue& value, TDescriptionReader& reader)
{
    TDescriptionReader::RequireKind(value, TStoredValue::TKind::Items);
    for (const TStoredItem& item : value.Items)
    {
        // The size is tested first, so that p[0] and p[1] exist when their names and kinds are
        // compared. An entry that fails ends the whole reading with EReadError, and with it the
        // form's construction.
        const auto& p = item.Properties;
        if (p.size() < 2 || p[0].Name != "Class" || p[0].Value.Kind != TStoredValue::TKind::Identifier ||
            p[1].Name != "Name" || p[1].Value.Kind != TStoredValue::TKind::String)
            throw EReadError("an object begins with its Class and its Name");
        const std::string& className = p[0].Value.Text;
        const std::string& name = p[1].Value.Text;
        // Class and Name are no published properties, so just what follows them goes to the
        // reader.
        const std::vector<TStoredProperty> settings(p.begin() + 2, p.end());
        // A new kind of child object needs a branch here with its property table; a class name
        // without one raises EReadError.
        if (className == "TGuiDial")
            ReadObject<TGuiDial>(form, className, name, settings, TGuiDial::PublishedProperties(), reader);
        else if (className == "TGuiSwitch")
            ReadObject<TGuiSwitch>(form, className, name, settings, TGuiSwitch::PublishedProperties(), reader);
        else if (className == "TGuiLabel")
            ReadObject<TGuiLabel>(form, className, name, settings, TGuiLabel::PublishedProperties(), reader);
        else if (className == "TGuiVUMeter")
            ReadObject<TGuiVUMeter>(form, className, name, settings, TGuiVUMeter::PublishedProperties(), reader);
        else if (className == "TGuiDialImageList")
            ReadObject<TGuiDialImageList>(form, className, name, settings, TGuiDialImageList::PublishedProperties(),
                                          reader);
        else if (className == "TTimer")
            ReadObject<TTimer>(form, className, name, settings, TimerProperties(), reader);
        else
            throw EReadError("unknown class " + className);
    }
}

/** The component of class T called name among the form's, or EReadError. */
template <class T>
T* Field(TFm& form, const char* name)
{
    // A component with the right name but another class is passed over and the search goes on, so
    // a wrong class ends in the same error as a missing object.
    for (int i = 0; i < form.ComponentCount(); ++i)
        if (form.Components(i)->Name == name)
            if (auto* c = dynamic_cast<T*>(form.Components(i)))
                return c;
    throw EReadError(std::string("Error reading TFmVeltrasonicCompressor: no component ") + name);
}

/** Runs set with the control's OnChange detached (and re-attached, also when set throws). */
template <class TControlClass, class TSet>
void WithChangeDetached(TControlClass& control, TSet set)
{
    // Kept as a copy, since the next line clears the control's own handler. The copy is put back
    // whatever happens in between, so a handler that set itself assigned would be overwritten.
    const TObjectNotifyEvent handler = control.OnChange;
    control.OnChange = nullptr;
    try
    {
        set();
    }
    catch (...)
    {
        control.OnChange = handler;
        throw;
    }
    control.OnChange = handler;
}

/** The editor module of a form's owner chain: an owner implementing it, or the VST module whose editor
    owner holds the form. */
TModuleSide* ModuleOfOwner(const TComponent* owner) noexcept
{
    // The nearest owner that implements the interface wins. The cast goes sideways, because the
    // interface is not derived from TComponent, and so it needs the run-time type. If neither the
    // chain nor the module lookup yields one, the result is null and the form runs without a
    // module: its methods test FModule before they use it.
    for (const TComponent* c = owner; c != nullptr; c = c->Owner())
        if (auto* m = dynamic_cast<TModuleSide*>(const_cast<TComponent*>(c)))
            return m;
    return dynamic_cast<TModuleSide*>(TVSTModuleOwner::ModuleOf(owner));
}

// Entry i belongs to the i-th button from SwRatioA to SwRatioE, and the picture names in
// FormCreate follow the same order. A ratio of 1 has no button: it is the state with all five off.
constexpr int kRatioOfButton[5] = {2, 4, 8, 12, 20};
}  // namespace

// AfterConstruction finds the description by its class name, so the name given in FormDescription
// and the one looked up there must stay equal.
KSQ_REGISTER_STORED_DESCRIPTION(FormDescription);

// ---------------------------------------------------------------------------------------------------------
// Construction

TFmVeltrasonicCompressor::TFmVeltrasonicCompressor(TComponent* owner) : TForm(owner), FModule(ModuleOfOwner(owner))
{}

TFmVeltrasonicCompressor::~TFmVeltrasonicCompressor() = default;

const TFormClass& TFmVeltrasonicCompressor::FormClass() noexcept
{
    static const TFormClass formClass{"TFmVeltrasonicCompressor", &CreateForm<TFmVeltrasonicCompressor>, kClientWidth,
                                      kClientHeight};
    return formClass;
}

// The order of the steps matters: the description creates the child objects, BindControls finds
// them by name, and the inherited call comes last because it fires OnCreate, whose handler already
// uses the bound pointers. An exception from any step leaves the form unfinished and goes to
// whoever creates it.
void TFmVeltrasonicCompressor::AfterConstruction()
{
    const TStoredDescription* description = FindStoredDescription("TFmVeltrasonicCompressor");
    if (description == nullptr)
        throw EResNotFound("Resource TFmVeltrasonicCompressor not found");
    TDescriptionReader reader(*this, description->Methods);
    // While the tree is loading, the stored values are set without being taken for a user's
    // changes; no knob position from the description is written to the module.
    BeginLoadingTree();
    reader.Apply<TFm>(*this, PublishedProperties(), description->Properties, description->ClassName);
    EndLoadingTree();
    BindControls();
    TForm::AfterConstruction();  // OnCreate: FormCreate
}

// The pointers do not own anything: the form owns the components as their TComponent owner. Each
// lookup throws when the name or the class does not fit, so after this call none of these fields
// is null and the later code can use them without a test.
void TFmVeltrasonicCompressor::BindControls()
{
    DialAttack = Field<TGuiDial>(*this, "DialAttack");
    DialKnee = Field<TGuiDial>(*this, "DialKnee");
    DialMakeUpGain = Field<TGuiDial>(*this, "DialMakeUpGain");
    DialRelease = Field<TGuiDial>(*this, "DialRelease");
    DialThreshold = Field<TGuiDial>(*this, "DialThreshold");
    GuiDialImageList = Field<TGuiDialImageList>(*this, "GuiDialImageList");
    GuiVUMeter = Field<TGuiVUMeter>(*this, "GuiVUMeter");
    SwRatioA = Field<TGuiSwitch>(*this, "SwRatioA");
    SwRatioB = Field<TGuiSwitch>(*this, "SwRatioB");
    SwRatioC = Field<TGuiSwitch>(*this, "SwRatioC");
    SwRatioD = Field<TGuiSwitch>(*this, "SwRatioD");
    SwRatioE = Field<TGuiSwitch>(*this, "SwRatioE");
    LbAttackValue = Field<TGuiLabel>(*this, "LbAttackValue");
    LbReleaseValue = Field<TGuiLabel>(*this, "LbReleaseValue");
    LbThresholdValue = Field<TGuiLabel>(*this, "LbThresholdValue");
    LbKneeValue = Field<TGuiLabel>(*this, "LbKneeValue");
    LbMakeUpGainValue = Field<TGuiLabel>(*this, "LbMakeUpGainValue");
    LbRatioValue = Field<TGuiLabel>(*this, "LbRatioValue");
    LbLayout = Field<TGuiLabel>(*this, "LbLayout");
    Timer = Field<TTimer>(*this, "Timer");
}

std::span<const TPublishedProperty<TFmVeltrasonicCompressor>> TFmVeltrasonicCompressor::PublishedProperties()
{
    using T = TFmVeltrasonicCompressor;
    using V = TStoredValue;
    using R = TDescriptionReader;
    static const TPublishedProperty<T> table[] = {
        {"BorderStyle",
         [](T& form, const V& v, R&) {
             R::RequireKind(v, V::TKind::Identifier);
             static const TStoredName<TFormBorderStyle> kNames[] = {
                 {"bsNone", TFormBorderStyle::bsNone},
                 {"bsSingle", TFormBorderStyle::bsSingle},
                 {"bsSizeable", TFormBorderStyle::bsSizeable},
                 {"bsDialog", TFormBorderStyle::bsDialog},
                 {"bsToolWindow", TFormBorderStyle::bsToolWindow},
                 {"bsSizeToolWin", TFormBorderStyle::bsSizeToolWin},
             };
             // A match returns at once, so reaching the end of the loop means that the name is
             // unknown. The comparison is exact, upper and lower case included.
             for (const auto& n : kNames)
                 if (v.Text == n.Name)
                 {
                     form.SetBorderStyle(n.Value);
                     return;
                 }
             throw EReadError("unknown identifier " + v.Text);
         }},
        Publish<T, &TForm::Caption>("Caption"),
        Publish<T, &TForm::SetClientWidth>("ClientWidth"),
        Publish<T, &TForm::SetClientHeight>("ClientHeight"),
        {"Color", [](T& form, const V& v, R&) { form.SetColor(GuiColorFromStored(v)); }},
        {"Font.Color", [](T& form, const V& v, R&) { form.Font().SetColor(GuiColorFromStored(v)); }},
        {"Font.Height",
         [](T& form, const V& v, R& r) {
             // The sign is dropped, since SetPixelHeight is given a positive size: the stored -19
             // becomes 19 pixels.
             std::int32_t pixels = 0;
             FromStored(v, pixels, r);
             form.Font().SetPixelHeight(pixels < 0 ? -pixels : pixels);
         }},
        {"Font.Name",
         [](T& form, const V& v, R& r) {
             std::string name;
             FromStored(v, name, r);
             form.Font().SetName(name);
         }},
        Publish<T, &TForm::OnActivate>("OnActivate"),
        Publish<T, &TControl::OnClick>("OnClick"),
        Publish<T, &TForm::OnCreate>("OnCreate"),
        Publish<T, &TForm::OnDeactivate>("OnDeactivate"),
        Publish<T, &TForm::OnDestroy>("OnDestroy"),
        Publish<T, &TForm::OnPaint>("OnPaint"),
        Publish<T, &TForm::OnShow>("OnShow"),
        {"Components", [](T& form, const V& v, R& r) { ReadObjects(form, v, r); }},
    };
    return table;
}

std::span<const TPublishedMethod> TFmVeltrasonicCompressor::PublishedMethods()
{
    using T = TFmVeltrasonicCompressor;
    // Names the description can use as handlers. A method added to the form as a handler must be
    // listed here as well.
    static const TPublishedMethod methods[] = {
        KSQ_PUBLISHED_METHOD(T, FormCreate),        KSQ_PUBLISHED_METHOD(T, FormShow),
        KSQ_PUBLISHED_METHOD(T, FormPaint),         KSQ_PUBLISHED_METHOD(T, FormClick),
        KSQ_PUBLISHED_METHOD(T, FormActivate),      KSQ_PUBLISHED_METHOD(T, FormDeactivate),
        KSQ_PUBLISHED_METHOD(T, FormDestroy),       KSQ_PUBLISHED_METHOD(T, DialAttackChange),
        KSQ_PUBLISHED_METHOD(T, DialReleaseChange), KSQ_PUBLISHED_METHOD(T, DialThresholdChange),
        KSQ_PUBLISHED_METHOD(T, DialKneeChange),    KSQ_PUBLISHED_METHOD(T, DialMakeUpGainChange),
        KSQ_PUBLISHED_METHOD(T, DialGestureBegin),  KSQ_PUBLISHED_METHOD(T, DialGestureEnd),
        KSQ_PUBLISHED_METHOD(T, SwRatioAChange),    KSQ_PUBLISHED_METHOD(T, SwRatioBChange),
        KSQ_PUBLISHED_METHOD(T, SwRatioCChange),    KSQ_PUBLISHED_METHOD(T, SwRatioDChange),
        KSQ_PUBLISHED_METHOD(T, SwRatioEChange),    KSQ_PUBLISHED_METHOD(T, TimerTimer),
    };
    return methods;
}

// ---------------------------------------------------------------------------------------------------------
// Form events

void TFmVeltrasonicCompressor::FormCreate(TObject*)
{
    // The pictures are decoded once per process and shared by every editor; the strips assigned from them
    // share their pixels. The form holds them, so that the next editor finds them decoded (a missing or
    // damaged one raises the loader's or the decoder's error).
    const auto picture = [this](const char* name) -> const TBitmap& {
        // The vector may move its elements as it grows, but they are pointers to the bitmaps, so
        // the references returned earlier, and FBackground with them, stay valid until FormDestroy
        // clears the vector.
        FPictures.push_back(SharedPicture(name));
        return *FPictures.back();
    };

    FBackground = &picture("Background");

    TGuiDialImageCollectionItem& knobStrip = GuiDialImageList->Items(0);
    TCanvas& stripCanvas = knobStrip.DialBitmap().Canvas();
    stripCanvas.FillRect(stripCanvas.ClipRect());
    // The picture goes into the image list's one item and not into each knob, so the five knobs
    // draw from the same strip. It has to be there before the loop below links them, because
    // linking takes the frame's size from it.
    knobStrip.DialBitmap().Assign(picture("Knob"));
    // Linking gives each knob the strip's 63 frames and its horizontal layout, and sizes it to 60 x 46.
    for (TGuiDial* dial : {DialThreshold, DialKnee, DialAttack, DialRelease, DialMakeUpGain})
        dial->SetDialImageIndex(0);

    // The meter and the buttons keep their sizes: only their strips' contents change.
    GuiVUMeter->VUMeterBitmap().Assign(picture("VUMeter"));

    // Picture i must show the ratio in kRatioOfButton[i], which is what a click on button i
    // writes.
    const char* const kButtonPictures[5] = {"Ratio2to1", "Ratio4to1", "Ratio8to1", "Ratio12to1", "Ratio20to1"};
    TGuiSwitch* const buttons[5] = {SwRatioA, SwRatioB, SwRatioC, SwRatioD, SwRatioE};
    for (int i = 0; i < 5; ++i)
    {
        buttons[i]->DialBitmap().Assign(picture(kButtonPictures[i]));
    }

    // Without a module the knobs keep the reset position they were made with, and the layout label
    // gets no caption here. With one, a channel count other than 1 reads as STEREO.
    if (FModule)
    {
        for (const TKnobOfParameter& k : Knobs())
            k.Dial->SetDefaultPosition(FModule->EditorStartupValue(k.Index));
        LbLayout->SetCaption(FModule->EditorChannelCount() == 1 ? "MONO" : "STEREO");
    }
}

void TFmVeltrasonicCompressor::FormShow(TObject*)
{
    // Whatever was pending is shown by the full update below.
    if (FModule)
        FModule->TakePendingEditorUpdates();
    // The pending bits were cleared before these calls read the values. A change that arrives in
    // between sets its bit again and is shown by a later timer tick; with the order reversed, its
    // bit could be cleared without its value having been shown.
    UpdateAttack();
    UpdateRelease();
    UpdateThreshold();
    UpdateRatio();
    UpdateKnee();
    UpdateMakeUp();
}

void TFmVeltrasonicCompressor::FormPaint(TObject*)
{
    // Null until FormCreate has run and again after FormDestroy; a paint at such a time draws no
    // background.
    if (FBackground)
        Canvas().Draw(0, 0, *FBackground);
}

void TFmVeltrasonicCompressor::FormClick(TObject*)
{
    // The click comes before the release's MouseUp, with the release's position already seen.
    const TPoint p = CursorPos();
    if (kLogoRect.Contains(p) || kCreditRect.Contains(p))
        OpenProjectWebAddress();
}

void TFmVeltrasonicCompressor::FormActivate(TObject*)
{
    Timer->SetEnabled(true);
}

// With the timer off the module goes on collecting pending bits. The first tick after the next
// activation shows the current values, not the steps in between, and the meter stands still until
// then.
void TFmVeltrasonicCompressor::FormDeactivate(TObject*)
{
    Timer->SetEnabled(false);
}

// The gestures end first because EndGesture reaches the host through DialGestureEnd and FModule. A
// gesture left open would leave the host with a begin that has no end.
void TFmVeltrasonicCompressor::FormDestroy(TObject*)
{
    // A gesture the closing editor interrupts ends here, while the form and its module are whole.
    for (const TKnobOfParameter& k : Knobs())
        if (k.Dial)
            k.Dial->EndGesture();
    // Points to a bitmap that FPictures holds, so it is cleared before the pictures are released.
    FBackground = nullptr;
    FPictures.clear();  // the last editor's release frees the decoded pictures
}

void TFmVeltrasonicCompressor::TimerTimer(TObject*)
{
    // The parameters come by pending bits, so a tick without changes touches no knob or button.
    // The gain reduction has no such bit and is read on every tick.
    ConsumePendingUpdates();
    UpdateGainReduction();
}

// ---------------------------------------------------------------------------------------------------------
// Controls to module

void TFmVeltrasonicCompressor::WriteKnob(int index, const TGuiDial* dial)
{
    if (FModule)
        FModule->EditorWriteParameter(index, dial->Position());
}

// The one place that pairs knobs with parameters for reset values, gestures and their closing in
// FormDestroy. A knob missing here would still write its value, but without begin and end. The
// ratio is left out, since its buttons report their own gestures.
std::array<TFmVeltrasonicCompressor::TKnobOfParameter, 5> TFmVeltrasonicCompressor::Knobs() const noexcept
{
    return {{{DialAttack, TModuleSide::kEditorAttack},
             {DialRelease, TModuleSide::kEditorRelease},
             {DialThreshold, TModuleSide::kEditorThreshold},
             {DialKnee, TModuleSide::kEditorKnee},
             {DialMakeUpGain, TModuleSide::kEditorOutputGain}}};
}

// Finds the parameter by comparing the sender with each knob; a sender that is not in the table is
// ignored. The host uses the begin and the end to group the writes that a drag makes in between.
void TFmVeltrasonicCompressor::DialGesture(TObject* sender, bool begins)
{
    if (!FModule)
        return;
    for (const TKnobOfParameter& k : Knobs())
        if (k.Dial != nullptr && k.Dial == sender)
        {
            if (begins)
                FModule->EditorBeginEdit(k.Index);
            else
                FModule->EditorEndEdit(k.Index);
        }
}

void TFmVeltrasonicCompressor::DialGestureBegin(TObject* Sender)
{
    DialGesture(Sender, true);
}

void TFmVeltrasonicCompressor::DialGestureEnd(TObject* Sender)
{
    DialGesture(Sender, false);
}

// The write must come before the update, as the read-out's text is fetched from the module. Should
// the module hold another value than the knob wrote, UpdateKnob moves the knob there with OnChange
// detached, so this handler is not entered again. The other knob handlers work in the same way.
void TFmVeltrasonicCompressor::DialAttackChange(TObject*)
{
    WriteKnob(TModuleSide::kEditorAttack, DialAttack);
    UpdateAttack();
}

void TFmVeltrasonicCompressor::DialReleaseChange(TObject*)
{
    WriteKnob(TModuleSide::kEditorRelease, DialRelease);
    UpdateRelease();
}

void TFmVeltrasonicCompressor::DialThresholdChange(TObject*)
{
    WriteKnob(TModuleSide::kEditorThreshold, DialThreshold);
    UpdateThreshold();
}

void TFmVeltrasonicCompressor::DialKneeChange(TObject*)
{
    WriteKnob(TModuleSide::kEditorKnee, DialKnee);
    UpdateKnee();
}

void TFmVeltrasonicCompressor::DialMakeUpGainChange(TObject*)
{
    WriteKnob(TModuleSide::kEditorOutputGain, DialMakeUpGain);
    UpdateMakeUp();
}

// Runs after the switch has changed its frame, so GlyphNr is the new state. With SwRatioA lit, a
// click on SwRatioC writes 8 and then puts SwRatioA out; a second click on SwRatioC wraps it to
// frame 0 and writes 1, which is no compression.
void TFmVeltrasonicCompressor::RatioButtonChange(TGuiSwitch* button, int ratio)
{
    if (FModule)
    {
        // A click is a whole gesture: the host hears begin, the value, end.
        FModule->EditorBeginEdit(TModuleSide::kEditorRatio);
        try
        {
            FModule->EditorWriteParameter(TModuleSide::kEditorRatio,
                                          button->GlyphNr() == 1 ? static_cast<float>(ratio) : 1.0f);
        }
        catch (...)
        {
            // The gesture is closed on failure too; otherwise it would stay outstanding, and the
            // next begin for the ratio would do nothing.
            FModule->EditorEndEdit(TModuleSide::kEditorRatio);
            throw;
        }
        FModule->EditorEndEdit(TModuleSide::kEditorRatio);
        UpdateRatioReadOut();
    }
    // Makes the buttons exclude each other, with or without a module. Detaching is essential: a
    // button put out with its handler attached would run this method for itself and write 1 over
    // the ratio just chosen.
    for (TGuiSwitch* other : {SwRatioA, SwRatioB, SwRatioC, SwRatioD, SwRatioE})
        if (other != button)
            WithChangeDetached(*other, [other] { other->SetGlyphNr(0); });
}

void TFmVeltrasonicCompressor::SwRatioAChange(TObject*)
{
    RatioButtonChange(SwRatioA, kRatioOfButton[0]);
}

void TFmVeltrasonicCompressor::SwRatioBChange(TObject*)
{
    RatioButtonChange(SwRatioB, kRatioOfButton[1]);
}

void TFmVeltrasonicCompressor::SwRatioCChange(TObject*)
{
    RatioButtonChange(SwRatioC, kRatioOfButton[2]);
}

void TFmVeltrasonicCompressor::SwRatioDChange(TObject*)
{
    RatioButtonChange(SwRatioD, kRatioOfButton[3]);
}

void TFmVeltrasonicCompressor::SwRatioEChange(TObject*)
{
    RatioButtonChange(SwRatioE, kRatioOfButton[4]);
}

// ---------------------------------------------------------------------------------------------------------
// Module to controls

void TFmVeltrasonicCompressor::UpdateKnob(int index, TGuiDial* dial, TGuiLabel* label, float value)
{
    if (!FModule)
        return;
    // The knob clamps to its own range: detached, so the clamped position is never written back.
    if (value != dial->Position())
        WithChangeDetached(*dial, [dial, value] { dial->SetPosition(value); });
    // Set even when the knob did not move, and taken from the parameter, not from the knob. At a
    // release of 0.05 ms the knob stands at its own lower stop of 0.1, while the label shows the
    // module's text for the real value.
    label->SetCaption(FModule->EditorParameterDisplay(index) + " " + FModule->EditorParameterLabel(index));
}

// FModule is tested here as well as in UpdateKnob, because the value is read from it before that
// call. The next methods do the same.
void TFmVeltrasonicCompressor::UpdateAttack()
{
    if (FModule)
        UpdateKnob(TModuleSide::kEditorAttack, DialAttack, LbAttackValue,
                   FModule->EditorParameterValue(TModuleSide::kEditorAttack));
}

void TFmVeltrasonicCompressor::UpdateRelease()
{
    if (FModule)
        UpdateKnob(TModuleSide::kEditorRelease, DialRelease, LbReleaseValue,
                   FModule->EditorParameterValue(TModuleSide::kEditorRelease));
}

void TFmVeltrasonicCompressor::UpdateThreshold()
{
    if (FModule)
        UpdateKnob(TModuleSide::kEditorThreshold, DialThreshold, LbThresholdValue,
                   FModule->EditorParameterValue(TModuleSide::kEditorThreshold));
}

void TFmVeltrasonicCompressor::UpdateKnee()
{
    if (FModule)
        UpdateKnob(TModuleSide::kEditorKnee, DialKnee, LbKneeValue,
                   FModule->EditorParameterValue(TModuleSide::kEditorKnee));
}

void TFmVeltrasonicCompressor::UpdateMakeUp()
{
    // Takes the gain the compressor was last given and not the parameter's value, so the knob
    // shows what is in effect; the label's text still comes from the parameter.
    if (FModule)
        UpdateKnob(TModuleSide::kEditorOutputGain, DialMakeUpGain, LbMakeUpGainValue,
                   FModule->PublishedMakeUpGain_dB());
}

void TFmVeltrasonicCompressor::UpdateRatio()
{
    if (!FModule)
        return;
    // nearbyint under the default rounding mode: halves go to the even neighbour (2.5 -> 2, 3.5 -> 4).
    const double r = std::nearbyint(static_cast<double>(FModule->EditorParameterValue(TModuleSide::kEditorRatio)));
    TGuiSwitch* const buttons[5] = {SwRatioA, SwRatioB, SwRatioC, SwRatioD, SwRatioE};
    for (int i = 0; i < 5; ++i)
    {
        TGuiSwitch* button = buttons[i];
        // At most one button lights, since the five ratios differ. A ratio of 7.6 rounds to 8 and
        // lights SwRatioC; 6.3 rounds to 6 and lights none, and then just the read-out tells the
        // value.
        const int lit = r == kRatioOfButton[i] ? 1 : 0;
        WithChangeDetached(*button, [button, lit] { button->SetGlyphNr(lit); });
    }
    UpdateRatioReadOut();
}

std::string TFmVeltrasonicCompressor::RatioText(float ratio)
{
    // Two significant digits below 10 ("6.3", "0.73"), whole numbers from 10 on ("12", "100"); the
    // decimal point is always '.', whatever locale the host set. Values arrive clamped to the
    // parameter's range; anything else non-finite still gives digits. (printf's %.2g and %.0f, which
    // std::to_chars is defined by: its floating-point tables would add 180 KB to a Windows DLL.)
    if (!std::isfinite(ratio))
        ratio = std::isnan(ratio) || ratio < 0.0f ? 0.0f : std::numeric_limits<float>::max();
    // Large enough for the longest result: the greatest float has 39 digits under %.0f, plus a
    // sign and the terminator.
    char digits[64];
    const double r = ratio;
    // From 9.95 on, two significant digits would round to 10, so the whole-number form takes over
    // there: 9.94 gives "9.9" and 9.96 gives "10". Beyond that %.2g would turn 100 into "1e+02".
    std::snprintf(digits, sizeof(digits), std::fabs(r) < 9.95 ? "%.2g" : "%.0f", r);
    std::string text(digits);
    const char* point = std::localeconv()->decimal_point;
    // snprintf writes the decimal point of the current C locale, so "6,3" becomes "6.3" here. The
    // locale's point may be longer than one byte, hence strlen; a whole number such as "12"
    // contains none and stays as it is.
    if (point != nullptr && point[0] != '\0' && point[0] != '.')
        if (const std::size_t at = text.find(point); at != std::string::npos)
            text.replace(at, std::strlen(point), ".");
    return text + ":1";
}

void TFmVeltrasonicCompressor::UpdateRatioReadOut()
{
    if (!FModule)
        return;
    // Clamped first, so a NaN shows as the lowest ratio and an infinity as the end of the range on
    // its side. The text is made by RatioText, unlike the knobs' labels, which use the module's
    // display text.
    const float value = FModule->EditorParameterValue(TModuleSide::kEditorRatio);
    LbRatioValue->SetCaption(RatioText(FModule->EditorClampToRange(TModuleSide::kEditorRatio, value)));
}

void TFmVeltrasonicCompressor::ConsumePendingUpdates()
{
    // A tick that comes while the form is being destroyed must not touch its controls.
    if (!FModule || Destroying())
        return;
    // The call clears all bits at once, so a parameter without a test below would lose its update.
    // A result of 9 has bits 0 and 3 set and refreshes the attack and the ratio. Several changes
    // to one parameter between two ticks cost one update, which reads the latest value.
    const std::uint32_t pending = FModule->TakePendingEditorUpdates();
    if (pending & (1u << TModuleSide::kEditorAttack))
        UpdateAttack();
    if (pending & (1u << TModuleSide::kEditorRelease))
        UpdateRelease();
    if (pending & (1u << TModuleSide::kEditorThreshold))
        UpdateThreshold();
    if (pending & (1u << TModuleSide::kEditorRatio))
        UpdateRatio();
    if (pending & (1u << TModuleSide::kEditorKnee))
        UpdateKnee();
    if (pending & (1u << TModuleSide::kEditorOutputGain))
        UpdateMakeUp();
}

// ---------------------------------------------------------------------------------------------------------
// Meter

int TFmVeltrasonicCompressor::GainReductionFrame(float v) noexcept
{
    // The steps from -5.9 dB up, as upper bounds: frame 19 + i below kSteps[i].
    static constexpr double kSteps[] = {-5.9, -5.5, -5.3, -5.1, -4.8, -4.6, -4.2, -3.9, -3.6, -3.2, -2.9, -2.7, -2.5,
                                        -2.3, -2.1, -1.9, -1.7, -1.5, -1.3, -1.1, -0.9, -0.7, -0.5, -0.3, -0.1, -0.05};
    const double x = v;
    if (!(x >= -20.0))  // also NaN
        return 0;
    // From -20 up to -9.7 dB one frame stands for 1 dB: -15.2 gives 4.8 and so frame 5. This part
    // yields frames 0 to 10.
    if (x < -9.7)
        return static_cast<int>(std::nearbyint(x + 20.0));
    // A steeper line for the middle part, with 1.66 frames to a dB: -8 gives 14.38 and so frame
    // 14. It yields frames 12 to 17.
    if (x < -6.2)
        return static_cast<int>(std::nearbyint(1.66 * x + 27.66));
    // The first bound above x decides, so the table must stay in ascending order. For -3.0 that is
    // -2.9 at index 10, which gives frame 29. The 26 bounds cover frames 19 to 44.
    for (int i = 0; i < static_cast<int>(std::size(kSteps)); ++i)
        if (x < kSteps[i])
            return 19 + i;
    // Reached from -0.05 dB up, 0 included. The strip has 45 frames, 0 to 44; the meter accepts 45
    // as an index and shows its last frame for it.
    return 45;
}

// Each tick moves the shown value half the way to the reading: from 0 with a steady -8 it goes to
// -4, -6, -7. The meter's speed therefore depends on the timer's interval. Without a module the
// reading is 0 and the meter settles at rest.
void TFmVeltrasonicCompressor::UpdateGainReduction()
{
    const float g = FModule ? FModule->PublishedGainReduction_dB() : 0.0f;
    // A NaN or an infinity would stay in the smoothing for good: such a reading is skipped.
    if (std::isfinite(g))
        FGainReduction = static_cast<float>((static_cast<double>(g) + FGainReduction) * 0.5);
    // Called on every tick, also after a skipped reading; SetGlyphIndex returns early for an
    // unchanged frame, so a steady meter causes no repaint.
    GuiVUMeter->SetGlyphIndex(GainReductionFrame(FGainReduction));
}

// ---------------------------------------------------------------------------------------------------------
// Rendering

void TFmVeltrasonicCompressor::PaintEditorTo(TBitmap& bitmap)
{
    // Marks the whole form first, so that the paint below covers all of it and not just what was
    // waiting to be redrawn. The surface is copied last, when it holds the finished picture.
    Invalidate();
    PaintInvalidated();
    bitmap.Assign(Surface());
}
