/*
 * Turns a freshly constructed module into a configured one. AfterConstruction takes the concrete
 * class's name from run-time type information, looks up the stored description under it and has a
 * reader apply the values through the table of published setters and events. Because the table
 * also fills in the handlers and the OldCreateOrder flag, the creation handler can only be
 * considered once reading is over. Destruction goes the opposite way: the editor, then the
 * destruction handler, then the layers below. Handler exceptions at both ends are passed to the
 * application object instead of leaving the method.
 */
#include "module/KSQ_VSTModule.h"

#include "host/KSQ_VSTStoredNames.h"
#include "platform/KSQ_Application.h"

#include <exception>
#include <typeinfo>

#if defined(__GNUC__) || defined(__clang__)
#include <cstdlib>
#include <cxxabi.h>
#endif

namespace {
// The text of type_info::name() depends on the compiler: GCC and Clang give a mangled symbol,
// while the other branch expects a readable name with a leading keyword. Both branches must end in
// the same spelling, because the result becomes the key for the description lookup.
std::string DemangledName(const std::type_info& type)
{
    std::string name = type.name();
#if defined(__GNUC__) || defined(__clang__)
    int status = 0;
    // With a null output buffer the function allocates the result with malloc, so it has to be
    // released with free and not delete. On failure it returns null, name keeps the mangled text,
    // and free accepts the null.
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    if (status == 0 && demangled != nullptr)
        name = demangled;
    std::free(demangled);
#else
    for (const char* prefix : {"class ", "struct "})
        if (name.rfind(prefix, 0) == 0)
            name.erase(0, std::string(prefix).size());
#endif
    return name;
}

// The name without namespaces ("(anonymous namespace)::TFoo" -> "TFoo"); template arguments are kept.
std::string UnqualifiedName(const std::string& name)
{
    // Counts open angle and round brackets, so that only a "::" outside them moves the start. For
    // "a::TFoo<b::TBar>" start becomes 3 at the first "::", the second one is met at depth 1 and
    // ignored, and the result is "TFoo<b::TBar>".
    int depth = 0;
    std::size_t start = 0;
    // Writing the bound as i + 1 keeps name[i + 1] in range and, unlike size() - 1, does not wrap
    // around for an empty name.
    for (std::size_t i = 0; i + 1 < name.size(); ++i)
    {
        const char c = name[i];
        if (c == '<' || c == '(')
            ++depth;
        else if (c == '>' || c == ')')
            --depth;
        else if (depth == 0 && c == ':' && name[i + 1] == ':')
            start = i + 2;
    }
    return name.substr(start);
}

// The collection is emptied before reading, so stored items replace those the constructor added
// instead of following them. If reading throws, the earlier items are already gone.
template <class TItem, class TCollection>
void ReadCollection(TCollection& collection, const TStoredValue& value, TDescriptionReader& reader,
                    const char* itemClassName)
{
    collection.Clear();
    reader.ReadItems<TItem>(value, itemClassName, [&collection]() -> TItem& { return collection.Add(); });
}
}  // namespace

TVSTModule::TVSTModule() = default;

TVSTModule::~TVSTModule() = default;

std::string TVSTModule::ClassName() const
{
    // typeid on the dereferenced object yields the dynamic type, which is the concrete class only
    // once its constructor has begun. Called from this class's own constructor it would give
    // "TVSTModule", hence the call from AfterConstruction.
    return UnqualifiedName(DemangledName(typeid(*this)));
}

void TVSTModule::AfterConstruction()
{
    TDspVSTModule::AfterConstruction();
    const std::string className = ClassName();
    if (className == "TVSTModule")
        return;  // the framework class itself has no description
    // Only EResNotFound is caught here; an exception of an unrelated type raised while the
    // description is applied leaves AfterConstruction, and OnCreate does not run.
    try
    {
        const TStoredDescription* description = FindStoredDescription(className);
        if (description == nullptr)
            throw EResNotFound("Resource " + className + " not found");
        ReadStoredDescription(*description);
    }
    catch (const EResNotFound&)
    {
        // No description: the module goes on with the constructor defaults.
    }
    // Has to follow the reading, which sets both the flag and the handler. The flag starts as
    // false, so a module without a description runs OnCreate only if its own code set the flag.
    if (FOldCreateOrder && OnCreate)
    {
        try
        {
            OnCreate(this);
        }
        catch (...)
        {
            TApplication::Instance().HandleException(std::current_exception());
        }
    }
}

// Being noexcept, this method would end the process if an exception escaped it, so the handler
// call needs its own catch-all.
void TVSTModule::BeforeDestruction() noexcept
{
    // The editor reads what the destruction handler frees: it goes first, its timer stopped.
    DestroyEditor();
    if (OnDestroy)
    {
        try
        {
            OnDestroy(this);
        }
        catch (...)
        {
            TApplication::Instance().HandleException(std::current_exception());
        }
    }
    // Comes last, so that the destruction handler still finds the layers below in working order;
    // AfterConstruction correspondingly runs the base part first.
    TDspVSTModule::BeforeDestruction();
}

void TVSTModule::ReadStoredDescription(const TStoredDescription& description)
{
    // The order matters: programs are initialised before the first property is applied, and Loaded
    // runs after the last one. If Apply throws, Loaded is not reached.
    InitializePrograms();
    TDescriptionReader reader(*this, description.Methods);
    reader.Apply<TVSTModule>(*this, PublishedProperties(), description.Properties, description.ClassName);
    Loaded();
}

std::span<const TPublishedProperty<TVSTModule>> TVSTModule::PublishedProperties()
{
    using T = TVSTModule;
    // Built once, on the first call, and kept for the life of the program, so the returned span
    // stays valid. The strings are the stored spelling and need not follow the C++ names:
    // "numInputs" leads to SetNumInputs. Renaming a setter is harmless, but changing a string
    // breaks the match with existing descriptions.
    static const TPublishedProperty<T> kProperties[] = {
        // creation
        Publish<T, &T::SetOldCreateOrder>("OldCreateOrder"),
        // identity and capabilities
        Publish<T, &T::SetFlags>("Flags"),
        Publish<T, &T::SetVersion>("Version"),
        Publish<T, &T::SetVersionMajor>("VersionMajor"),
        Publish<T, &T::SetVersionMinor>("VersionMinor"),
        Publish<T, &T::SetVersionRelease>("VersionRelease"),
        Publish<T, &T::SetEffectName>("EffectName"),
        Publish<T, &T::SetProductName>("ProductName"),
        Publish<T, &T::SetVendorName>("VendorName"),
        Publish<T, &T::SetTruncateStrings>("TruncateStrings"),
        Publish<T, &T::SetPlugCategory>("PlugCategory"),
        Publish<T, &T::SetUniqueID>("UniqueID"),
        Publish<T, &T::SetIORatio>("IORatio"),
        Publish<T, &T::SetRealQualities>("RealQualities"),
        Publish<T, &T::SetOffQualities>("OffQualities"),
        Publish<T, &T::SetCanDos>("CanDos"),
        Publish<T, &T::SetKeysRequired>("KeysRequired"),
        Publish<T, &T::SetNumCategories>("numCategories"),
        Publish<T, &T::SetProcessPrecisition>("ProcessPrecisition"),
        Publish<T, &T::SetTailSize>("TailSize"),
        // audio set-up
        Publish<T, &T::SetSampleRate>("SampleRate"),
        Publish<T, &T::SetBlockSize>("BlockSize"),
        Publish<T, &T::SetNumInputs>("numInputs"),
        Publish<T, &T::SetNumOutputs>("numOutputs"),
        Publish<T, &T::SetInitialDelay>("InitialDelay"),
        Publish<T, &T::SetProcessingMode>("ProcessingMode"),
        Publish<T, &T::SetBlockModeSize>("BlockModeSize"),
        Publish<T, &T::SetBlockModeOverlap>("BlockModeOverlap"),
        // parameters and programs
        {"ParameterProperties",
         [](T& m, const TStoredValue& v, TDescriptionReader& r) {
             // The collections are filled in place through their accessors, so these entries use a
             // function of their own instead of Publish.
             ReadCollection<TVstParameterProperty>(m.ParameterProperties(), v, r, "TVstParameterProperty");
         }},
        {"ParameterCategories",
         [](T& m, const TStoredValue& v, TDescriptionReader& r) {
             ReadCollection<TVstParameterCategory>(m.ParameterCategories(), v, r, "TVstParameterCategory");
             m.ParameterCategories().CheckParametersInUse();  // the counts stay exact while reading goes on
         }},
        {"Programs", [](T& m, const TStoredValue& v,
                        TDescriptionReader& r) { ReadCollection<TVstProgram>(m.Programs(), v, r, "TVstProgram"); }},
        {"ShellPlugins",
         [](T&, const TStoredValue& v, TDescriptionReader&) {
             // The kind is checked before Items is looked at. An empty list is accepted, so a
             // description may name the property as long as it holds no items.
             TDescriptionReader::RequireKind(v, TStoredValue::TKind::Items);
             if (!v.Items.empty())
                 throw EReadError("shell plug-ins are not supported");
         }},
        Publish<T, &T::SetNumParams>("numParams"),
        Publish<T, &T::SetNumPrograms>("numPrograms"),
        Publish<T, &T::SetCurrentProgram>("CurrentProgram"),
        Publish<T, &T::SetCurrentProgramName>("CurrentProgramName"),
        // processing handlers: OnProcess and the 32/64-bit ones of the DSP layer; OnProcessReplacing and
        // OnProcessDoubleReplacing go straight to the module core, past the processing mode
        Publish<T, &T::SetOnProcess>("OnProcess"),
        Publish<T, &T::SetOnProcess32Replacing>("OnProcess32Replacing"),
        Publish<T, &T::SetOnProcess64Replacing>("OnProcess64Replacing"),
        Publish<T, &TCustomVSTModule::SetOnProcessReplacing>("OnProcessReplacing"),
        Publish<T, &TCustomVSTModule::SetOnProcessDoubleReplacing>("OnProcessDoubleReplacing"),
        // events
        Publish<T, &T::OnCreate>("OnCreate"),
        Publish<T, &T::OnDestroy>("OnDestroy"),
        Publish<T, &T::OnInitialize>("OnInitialize"),
        Publish<T, &T::OnOpen>("OnOpen"),
        Publish<T, &T::OnClose>("OnClose"),
        Publish<T, &T::OnSuspend>("OnSuspend"),
        Publish<T, &T::OnResume>("OnResume"),
        Publish<T, &T::OnStartProcess>("OnStartProcess"),
        Publish<T, &T::OnStopProcess>("OnStopProcess"),
        Publish<T, &T::OnEditTop>("OnEditTop"),
        Publish<T, &T::OnEditSleep>("OnEditSleep"),
        Publish<T, &T::OnDispatcher>("OnDispatcher"),
        Publish<T, &T::OnGetVU>("OnGetVU"),
        Publish<T, &T::OnInConnected>("OnInConnected"),
        Publish<T, &T::OnOutConnected>("OnOutConnected"),
        Publish<T, &T::OnInputProperties>("OnInputProperties"),
        Publish<T, &T::OnOutputProperties>("OnOutputProperties"),
        Publish<T, &T::OnSoftBypass>("OnSoftBypass"),
        Publish<T, &T::OnSetPanLaw>("OnSetPanLaw"),
        Publish<T, &T::OnVendorSpecific>("OnVendorSpecific"),
        Publish<T, &T::OnCanDo>("OnCanDo"),
        Publish<T, &T::OnSpeakerArrangementChanged>("OnSpeakerArrangementChanged"),
        Publish<T, &T::OnProcessVarIO>("OnProcessVarIO"),
        Publish<T, &T::OnEditorKnobMode>("OnEditorKnobMode"),
        Publish<T, &T::OnSampleRateChange>("OnSampleRateChange"),
        Publish<T, &T::OnBlockSizeChange>("OnBlockSizeChange"),
        Publish<T, &T::OnProcessEvents>("OnProcessEvents"),
        Publish<T, &T::OnProcessEvent>("OnProcessEvent"),
        Publish<T, &T::OnProcessMidi>("OnProcessMidi"),
        Publish<T, &T::OnProcessMidiSysEx>("OnProcessMidiSysEx"),
        Publish<T, &T::OnBeforeProgramChange>("OnBeforeProgramChange"),
        Publish<T, &T::OnAfterProgramChange>("OnAfterProgramChange"),
        Publish<T, &T::OnBeginSetProgram>("OnBeginSetProgram"),
        Publish<T, &T::OnEndSetProgram>("OnEndSetProgram"),
        Publish<T, &T::OnParameterSizeFailed>("OnParameterSizeFailed"),
        Publish<T, &T::OnGetChunkParameter>("OnGetChunkParameter"),
        Publish<T, &T::OnParameterChange>("OnParameterChange"),
        Publish<T, &T::OnBeginLoadBank>("OnBeginLoadBank"),
        Publish<T, &T::OnBeginLoadProgram>("OnBeginLoadProgram"),
    };
    return kProperties;
}
