// Processing-object base classes: change notification with a suspendable update count, copy semantics
// through AssignTo, sample-rate aware objects, the processor interfaces and the processor registries.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "dsp/KSQ_Common.h"

class TNotifiablePersistent;

/** Optional change callback: code and object, the sender as argument; no allocation. */
struct TDspNotifyEvent
{
    using TCode = void (*)(void* object, TNotifiablePersistent* sender);

    TCode Code = nullptr;
    void* Object = nullptr;

    /** Binds member function M of obj: `TDspNotifyEvent::Bind<&TFoo::OnFilterChange>(this)`. */
    template <auto M, typename T>
    static TDspNotifyEvent Bind(T* obj) noexcept
    {
        return {[](void* o, TNotifiablePersistent* sender) { (static_cast<T*>(o)->*M)(sender); }, obj};
    }

    /** Binds a callable that outlives the event (a test's lambda). */
    template <typename F>
    static TDspNotifyEvent FromCallable(F* callable) noexcept
    {
        return {[](void* o, TNotifiablePersistent* sender) { (*static_cast<F*>(o))(sender); }, callable};
    }

    explicit operator bool() const noexcept { return Code != nullptr; }
    bool operator==(const TDspNotifyEvent&) const = default;
};

/** Root of the copyable objects: Assign asks the source to AssignTo the destination. */
class TPersistent
{
public:
    TPersistent() = default;
    TPersistent(const TPersistent&) = delete;
    TPersistent& operator=(const TPersistent&) = delete;
    virtual ~TPersistent() = default;

    /** Class name for messages, e.g. "TButterworthLowPassFilter". */
    virtual const char* ClassName() const noexcept { return "TPersistent"; }

    /** Copies source into this object through source.AssignTo(*this); setup thread. */
    void Assign(const TPersistent& source) { source.AssignTo(*this); }

    /** Copies this object's state into dest; the base reports the assignment as unsupported (EDspError). */
    virtual void AssignTo(TPersistent& dest) const;
};

/** Persistent with an OnChange notification that BeginUpdate/EndUpdate suspend. */
class TNotifiablePersistent : public TPersistent
{
public:
    const char* ClassName() const noexcept override { return "TNotifiablePersistent"; }

    /** Calls OnChange(this) unless an update is in progress; setup thread. */
    virtual void Changed();
    /** Suspends Changed until the matching EndUpdate (which sends no catch-up notification). */
    virtual void BeginUpdate();
    /** Ends one BeginUpdate; unpaired, it fails an assertion and leaves the count as it is. */
    virtual void EndUpdate();

    /** Copies the update count and OnChange into a notifiable destination; others: unsupported. */
    void AssignTo(TPersistent& dest) const override;

    const TDspNotifyEvent& OnChange() const noexcept { return FOnChange; }
    void SetOnChange(const TDspNotifyEvent& handler) noexcept { FOnChange = handler; }
    std::int32_t UpdateCount() const noexcept { return FUpdateCount; }

protected:
    std::int32_t FUpdateCount = 0;
    TDspNotifyEvent FOnChange;
};

/** Root type of every processing object. */
class TDspPersistent : public TNotifiablePersistent
{
public:
    const char* ClassName() const noexcept override { return "TDspPersistent"; }
};

/** Class reference of a processing object: its name and a factory of default instances. */
struct TDspPersistentClassInfo
{
    const char* Name;
    std::unique_ptr<TDspPersistent> (*CreateInstance)();
};
using TDspPersistentClass = const TDspPersistentClassInfo*;

/** Processing object that depends on the sample rate (hertz, always stored positive, default 44100). */
class TDspSampleRatePersistent : public TDspPersistent
{
public:
    const char* ClassName() const noexcept override { return "TDspSampleRatePersistent"; }

    double SampleRate() const noexcept { return FSampleRate; }
    /**
     * Sample rate in Hz; a negative rate is taken by its magnitude; an unchanged value does nothing.
     * 0 raises EDspError "Invalid Samplerate!" and keeps the previous rate. Setup thread, under the
     * owner's lock; callers on a host path catch or never pass 0.
     */
    void SetSampleRate(double value);

    /** Copies the sample rate (no hook runs on dest), then the notifiable part. */
    void AssignTo(TPersistent& dest) const override;

protected:
    /** Runs after every accepted rate change; default: Changed. */
    virtual void SampleRateChanged();

    double FSampleRate = 44100.0;
};

// ---------------------------------------------------------------------------------------------------------
// Processor interfaces: a class can process samples of one format. Blocks are in place; count <= 0 does
// nothing. Audio thread, under the owner's lock.

class IDspProcessor64
{
public:
    virtual void ProcessBlock64(double* data, std::int32_t sampleCount) = 0;
    virtual double ProcessSample64(double input) = 0;

protected:
    ~IDspProcessor64() = default;
};

class IDspProcessor32
{
public:
    virtual void ProcessBlock32(float* data, std::int32_t sampleCount) = 0;
    virtual float ProcessSample32(float input) = 0;

protected:
    ~IDspProcessor32() = default;
};

// ---------------------------------------------------------------------------------------------------------
// Processor class registries: filled while the library loads, read by nobody in the plug-in.

/** Appends a 32-bit processor class, returns the new entry count; a duplicate fails an assertion. */
std::int32_t RegisterDspProcessor32(TDspPersistentClass processorClass);
/** Appends a 64-bit processor class, returns the new entry count; a duplicate fails an assertion. */
std::int32_t RegisterDspProcessor64(TDspPersistentClass processorClass);
void RegisterDspProcessors32(std::initializer_list<TDspPersistentClass> processorClasses);
void RegisterDspProcessors64(std::initializer_list<TDspPersistentClass> processorClasses);
const std::vector<TDspPersistentClass>& DspProcessors32();
const std::vector<TDspPersistentClass>& DspProcessors64();
