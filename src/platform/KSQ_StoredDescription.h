// Stored descriptions: the published settings of a class kept as data (a table in C++), found under the
// class name when an object of it is created and applied property by property, in stored order, through
// the setters of the objects they describe. Event bindings name a handler method of the root object's
// concrete class (a module, an editor form); the class publishes its handlers by name next to its
// description. This unit knows no type of the objects it reads into: the layers that own a type publish
// its properties, and the names of its enumerations through StoredNames (found by argument lookup).
//
// A description, as a module class writes it:
//
//   const TStoredDescription& MyModuleDescription()
//   {
//       static const TStoredDescription d{"TMyModule",
//           {
//               {"OldCreateOrder", true},
//               {"Flags", Set({"effFlagsHasEditor", "effFlagsCanReplacing"})},
//               {"EffectName", "My Effect"},
//               {"PlugCategory", Ident("vpcEffect")},
//               {"ParameterProperties", Items({
//                   {{"DisplayName", "Gain"}, {"Min", 0.0}, {"Max", 40.0}, {"Units", "dB"},
//                    {"OnParameterChange", Handler("ParameterGainChange")}},
//               })},
//               {"OnOpen", Handler("VSTModuleOpen")},
//           },
//           {
//               KSQ_PUBLISHED_METHOD(TMyModule, ParameterGainChange),
//               KSQ_PUBLISHED_METHOD(TMyModule, VSTModuleOpen),
//           }};
//       return d;
//   }
//   KSQ_REGISTER_STORED_DESCRIPTION(MyModuleDescription);
#pragma once

#include "platform/KSQ_Event.h"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

/** The object a stored description is read into, whose class publishes the handler methods that the
    description names (a module, an editor form). Polymorphic, so that binding a handler can check that
    the object is of the handler's class. */
class TStoredRoot
{
public:
    virtual ~TStoredRoot() = default;
};

/** No stored description exists for a class: "Resource %s not found" with the class name. */
class EResNotFound : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/** A stored description names a property, value or handler that does not fit the class it describes. */
class EReadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct TStoredItem;

/** One stored value: a Boolean, an integer, a number, a text, an identifier (an enumeration member),
    a set of identifiers, the name of a handler method, or a list of collection items. */
struct TStoredValue
{
    enum class TKind
    {
        Boolean,
        Integer,
        Float,
        String,
        Identifier,
        Set,
        Handler,
        Items
    };

    // Defined below TStoredItem: a constructor must be able to destroy Items, which needs the item type
    // complete.
    TStoredValue(bool value);
    TStoredValue(int value);
    TStoredValue(long long value);
    /** A number as written; a property of type Single rounds it to float in its setter. */
    TStoredValue(double value);
    TStoredValue(const char* text);
    TStoredValue(std::string text);

    TKind Kind;
    bool Bool = false;
    long long Integer = 0;
    double Float = 0.0;
    std::string Text;                // String, Identifier, Handler
    std::vector<std::string> Names;  // Set
    std::vector<TStoredItem> Items;  // Items

    /** A short description of the kind for error messages ("a text", "a set"). */
    const char* KindName() const noexcept;
};

/** One stored property: its published name and its value. */
struct TStoredProperty
{
    std::string Name;
    TStoredValue Value;
};

/** One item of a stored collection (a parameter description, a category, a program). */
struct TStoredItem
{
    TStoredItem(std::initializer_list<TStoredProperty> properties) : Properties(properties) {}
    std::vector<TStoredProperty> Properties;
};

inline TStoredValue::TStoredValue(bool value) : Kind(TKind::Boolean), Bool(value)
{}
inline TStoredValue::TStoredValue(int value) : Kind(TKind::Integer), Integer(value)
{}
inline TStoredValue::TStoredValue(long long value) : Kind(TKind::Integer), Integer(value)
{}
inline TStoredValue::TStoredValue(double value) : Kind(TKind::Float), Float(value)
{}
inline TStoredValue::TStoredValue(const char* text) : Kind(TKind::String), Text(text != nullptr ? text : "")
{}
inline TStoredValue::TStoredValue(std::string text) : Kind(TKind::String), Text(std::move(text))
{}

/** An enumeration member by name: `Ident("ctLogarithmic")`. */
TStoredValue Ident(const char* name);
/** A set of enumeration members: `Set({"effFlagsHasEditor", "effFlagsCanReplacing"})`; `Set({})` is empty. */
TStoredValue Set(std::initializer_list<const char*> names);
/** A handler method of the root object's concrete class, by its published name. */
TStoredValue Handler(const char* methodName);
/** The items of a collection, in order. */
TStoredValue Items(std::initializer_list<TStoredItem> items);

/** A handler method published by a class: its name, its event type and how to bind it. */
struct TPublishedMethod
{
    std::string Name;
    const std::type_info* EventType;                  // typeid of the TMethod<...> it binds to
    void (*Bind)(TStoredRoot& root, void* eventOut);  // writes the method bound to root into *eventOut
};

namespace KSQ_StoredDetail {
template <typename M>
struct TMethodTraits;
template <typename C, typename R, typename... A>
struct TMethodTraits<R (C::*)(A...)>
{
    using TClass = C;
    using TSignature = R(A...);
};
template <typename C, typename R, typename... A>
struct TMethodTraits<R (C::*)(A...) noexcept>
{
    using TClass = C;
    using TSignature = R(A...);
};
}  // namespace KSQ_StoredDetail

/** Publishes method M of a class under a name; prefer KSQ_PUBLISHED_METHOD(Class, Method). The binding
    checks at read time that the root object is of M's class (EReadError otherwise). */
template <auto M, class TRootClass = typename KSQ_StoredDetail::TMethodTraits<decltype(M)>::TClass>
TPublishedMethod PublishMethod(const char* name)
{
    using TEvent = TMethod<typename KSQ_StoredDetail::TMethodTraits<decltype(M)>::TSignature>;
    return TPublishedMethod{name, &typeid(TEvent), [](TStoredRoot& root, void* eventOut) {
                                auto* object = dynamic_cast<TRootClass*>(&root);
                                if (object == nullptr)
                                    throw EReadError("handler bound to a module of another class");
                                *static_cast<TEvent*>(eventOut) = TEvent::template Bind<M>(object);
                            }};
}

#define KSQ_PUBLISHED_METHOD(Class, Method) PublishMethod<&Class::Method, Class>(#Method)

/** The stored description of one class: its name, its settings in order, its published handlers. */
struct TStoredDescription
{
    std::string ClassName;
    std::vector<TStoredProperty> Properties;
    std::vector<TPublishedMethod> Methods;
};

using TStoredDescriptionSource = const TStoredDescription& (*)();

/** Registers a description (built on first use by source) under its class name; any thread, normally
    during static initialisation. A later registration of the same name replaces the earlier one. */
bool RegisterStoredDescription(TStoredDescriptionSource source);
/** The description registered under className, or null. */
const TStoredDescription* FindStoredDescription(const std::string& className);

#define KSQ_STORED_CONCAT2(a, b) a##b
#define KSQ_STORED_CONCAT(a, b) KSQ_STORED_CONCAT2(a, b)
/** Registers a description source at static initialisation of the unit that defines it. */
#define KSQ_REGISTER_STORED_DESCRIPTION(source)                                                     \
    [[maybe_unused]] static const bool KSQ_STORED_CONCAT(kStoredDescriptionRegistered_, __LINE__) = \
        RegisterStoredDescription(&source)

// ---------------------------------------------------------------------------------------------------------
// Reading

class TDescriptionReader;

/** One published property of class T: its name and how a stored value reaches T's setter. */
template <class T>
struct TPublishedProperty
{
    const char* Name;
    void (*Apply)(T& object, const TStoredValue& value, TDescriptionReader& reader);
};

/** An enumeration member's published name. */
template <typename E>
struct TStoredName
{
    const char* Name;
    E Value;
};

/** Applies stored properties to objects, resolving handler names against the root's published methods. */
class TDescriptionReader
{
public:
    TDescriptionReader(TStoredRoot& root, std::span<const TPublishedMethod> methods) noexcept
        : FRoot(root), FMethods(methods)
    {}

    /** Applies each stored property in order through the published entry of the same name. Raises
        EReadError("Error reading Class.Property: ...") for an unknown name or an unfitting value. */
    template <class T>
    void Apply(T& object, std::span<const TPublishedProperty<T>> published, const std::vector<TStoredProperty>& stored,
               const std::string& className)
    {
        for (const TStoredProperty& p : stored)
        {
            const TPublishedProperty<T>* entry = nullptr;
            for (const TPublishedProperty<T>& candidate : published)
            {
                if (p.Name == candidate.Name)
                {
                    entry = &candidate;
                    break;
                }
            }
            if (entry == nullptr)
                Fail(className, p.Name, "Property does not exist");
            try
            {
                entry->Apply(object, p.Value, *this);
            }
            catch (const EReadError& e)
            {
                Rethrow(className, p.Name, e.what());
            }
        }
    }

    /** Reads a list of items: for each stored item, add() gives a new item, then its properties apply. */
    template <class TItem, class TAdd>
    void ReadItems(const TStoredValue& value, const std::string& itemClassName, TAdd add)
    {
        RequireKind(value, TStoredValue::TKind::Items);
        for (const TStoredItem& item : value.Items)
        {
            TItem& created = add();
            Apply<TItem>(created, TItem::PublishedProperties(), item.Properties, itemClassName);
        }
    }

    /** The handler a stored Handler value names, bound to the root; EReadError when the class publishes
        no method of that name or the method's type differs from the event's. */
    template <class TEvent>
    TEvent ResolveHandler(const TStoredValue& value) const
    {
        RequireKind(value, TStoredValue::TKind::Handler);
        const TPublishedMethod& method = FindMethod(value.Text);
        if (*method.EventType != typeid(TEvent))
            throw EReadError("method " + value.Text + " does not fit the event");
        TEvent bound;
        method.Bind(FRoot, &bound);
        return bound;
    }

    TStoredRoot& Root() const noexcept { return FRoot; }

    static void RequireKind(const TStoredValue& value, TStoredValue::TKind kind);

private:
    const TPublishedMethod& FindMethod(const std::string& name) const;
    [[noreturn]] static void Fail(const std::string& className, const std::string& property, const char* reason);
    [[noreturn]] static void Rethrow(const std::string& className, const std::string& property, const char* reason);

    TStoredRoot& FRoot;
    std::span<const TPublishedMethod> FMethods;
};

// ---- conversions of stored values to setter arguments (found by overload resolution and ADL) ------------

// The layer that owns a type adds its overload next to the type (a set of flags, say); an enumeration
// only needs its names: `std::span<const TStoredName<E>> StoredNames(E)`.

void FromStored(const TStoredValue& value, bool& out, TDescriptionReader& reader);
/** A 32-bit integer property; EReadError for a stored integer out of its range. */
void FromStored(const TStoredValue& value, std::int32_t& out, TDescriptionReader& reader);
/** A Single property: the stored number rounded to float here, once. */
void FromStored(const TStoredValue& value, float& out, TDescriptionReader& reader);
void FromStored(const TStoredValue& value, double& out, TDescriptionReader& reader);
void FromStored(const TStoredValue& value, std::string& out, TDescriptionReader& reader);

/** The member of E called name; EReadError when there is none. */
template <typename E>
E EnumFromStoredName(const std::string& name)
{
    for (const TStoredName<E>& n : StoredNames(E{}))
        if (name == n.Name)
            return n.Value;
    throw EReadError("unknown identifier " + name);
}

/** An enumeration property: an identifier. */
template <typename E>
    requires std::is_enum_v<E>
void FromStored(const TStoredValue& value, E& out, TDescriptionReader&)
{
    TDescriptionReader::RequireKind(value, TStoredValue::TKind::Identifier);
    out = EnumFromStoredName<E>(value.Text);
}

/** The members named by a Set value, each looked up in E's names. */
template <typename E>
std::vector<E> EnumSetFromStored(const TStoredValue& value)
{
    TDescriptionReader::RequireKind(value, TStoredValue::TKind::Set);
    std::vector<E> members;
    for (const std::string& name : value.Names)
        members.push_back(EnumFromStoredName<E>(name));
    return members;
}

/** An event property: a handler of the root object's class. */
template <typename Signature>
void FromStored(const TStoredValue& value, TMethod<Signature>& out, TDescriptionReader& reader)
{
    out = reader.ResolveHandler<TMethod<Signature>>(value);
}

namespace KSQ_StoredDetail {
template <typename M>
struct TMemberTraits;
template <typename C, typename A>
struct TMemberTraits<void (C::*)(A)>
{
    using TArg = std::remove_cvref_t<A>;
    static constexpr bool kIsSetter = true;
};
template <typename C, typename A>
struct TMemberTraits<void (C::*)(A) noexcept>
{
    using TArg = std::remove_cvref_t<A>;
    static constexpr bool kIsSetter = true;
};
template <typename C, typename F>
struct TMemberTraits<F C::*>
{
    using TArg = F;
    static constexpr bool kIsSetter = false;
};
}  // namespace KSQ_StoredDetail

/** Publishes member M of T (a setter taking one argument, or an event field) under a name. */
template <class T, auto M>
constexpr TPublishedProperty<T> Publish(const char* name)
{
    return TPublishedProperty<T>{name, [](T& object, const TStoredValue& value, TDescriptionReader& reader) {
                                     using Traits = KSQ_StoredDetail::TMemberTraits<decltype(M)>;
                                     typename Traits::TArg argument{};
                                     FromStored(value, argument, reader);
                                     if constexpr (Traits::kIsSetter)
                                         (object.*M)(argument);
                                     else
                                         object.*M = argument;
                                 }};
}
