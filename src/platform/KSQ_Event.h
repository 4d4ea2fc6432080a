// Method pointers: an optional handler bound to an object, the way the module's events and processing
// handlers are stored. Two stores (code and object), no allocation, callable from the audio thread.
#pragma once

#include <utility>

template <typename Signature>
class TMethod;

/** An optional bound method: code and object; calling an unassigned one is the caller's error. */
template <typename R, typename... Args>
class TMethod<R(Args...)>
{
public:
    using TCode = R (*)(void* object, Args... args);

    constexpr TMethod() noexcept = default;
    constexpr TMethod(std::nullptr_t) noexcept {}
    constexpr TMethod(TCode code, void* object) noexcept : FCode(code), FObject(object) {}

    /** Binds member function M of obj: `TMethod<...>::Bind<&TFoo::Bar>(this)`. */
    template <auto M, typename T>
    static TMethod Bind(T* obj) noexcept
    {
        return TMethod([](void* o, Args... args) -> R { return (static_cast<T*>(o)->*M)(std::forward<Args>(args)...); },
                       obj);
    }

    /** Binds a callable object that outlives the method (a test's lambda, say). */
    template <typename F>
    static TMethod FromCallable(F* callable) noexcept
    {
        return TMethod([](void* o, Args... args) -> R { return (*static_cast<F*>(o))(std::forward<Args>(args)...); },
                       callable);
    }

    constexpr explicit operator bool() const noexcept { return FCode != nullptr; }
    constexpr bool Assigned() const noexcept { return FCode != nullptr; }

    /** True when both call the same code, whatever object they are bound to. */
    constexpr bool SameCode(const TMethod& other) const noexcept { return FCode == other.FCode; }
    constexpr TCode Code() const noexcept { return FCode; }
    constexpr void* Object() const noexcept { return FObject; }

    R operator()(Args... args) const { return FCode(FObject, std::forward<Args>(args)...); }

private:
    TCode FCode = nullptr;
    void* FObject = nullptr;
};

/** The handler setters' rule: stores value in field unless both call the same code (the objects are not
    compared); true when it stored. */
template <typename Signature>
constexpr bool StoreIfOtherCode(TMethod<Signature>& field, const TMethod<Signature>& value) noexcept
{
    if (value.SameCode(field))
        return false;
    field = value;
    return true;
}

/** Root of the framework's objects, so that any of them can be an event's Sender. */
class TObject
{
public:
    virtual ~TObject() = default;
};

/** Notification: the sender alone (a bitmap's or font's change, a control's click, a timer's tick). */
using TObjectNotifyEvent = TMethod<void(TObject* Sender)>;
