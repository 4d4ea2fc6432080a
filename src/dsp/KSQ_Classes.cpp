/*
 * Gives processing objects change notification, copying and a checked sample rate, and keeps two
 * process-wide lists of processor classes. A new rate is stored before SampleRateChanged runs,
 * which by default leads to Changed and so to the bound handler, unless an update is open. Copying
 * starts in the source's most derived AssignTo and climbs through the base versions until one
 * accepts the destination or TPersistent throws.
 */
#include "dsp/KSQ_Classes.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Built on the first call, so a static initializer in another source file can register a class
// whatever the initialization order.
std::vector<TDspPersistentClass>& Registry32()
{
    static std::vector<TDspPersistentClass> registry;
    return registry;
}

std::vector<TDspPersistentClass>& Registry64()
{
    static std::vector<TDspPersistentClass> registry;
    return registry;
}

// Compares pointers, not names: two info objects with the same Name count as different classes.
bool Registered(const std::vector<TDspPersistentClass>& registry, TDspPersistentClass processorClass)
{
    return std::find(registry.begin(), registry.end(), processorClass) != registry.end();
}

std::int32_t Append(std::vector<TDspPersistentClass>& registry, TDspPersistentClass processorClass)
{
    registry.push_back(processorClass);
    return static_cast<std::int32_t>(registry.size());
}

}  // namespace

void TPersistent::AssignTo(TPersistent& dest) const
{
    throw EDspError(std::string("Cannot assign a ") + ClassName() + " to a " + dest.ClassName());
}

void TNotifiablePersistent::Changed()
{
    if (FUpdateCount == 0 && FOnChange)
        FOnChange.Code(FOnChange.Object, this);
}

void TNotifiablePersistent::BeginUpdate()
{
    ++FUpdateCount;
}

void TNotifiablePersistent::EndUpdate()
{
    KSQ_DSP_ASSERT(FUpdateCount > 0, "Unpaired TThreadPersistent.EndUpdate");
    --FUpdateCount;
}

// The count is copied too: a source with one open update leaves the destination silent until its
// own EndUpdate.
void TNotifiablePersistent::AssignTo(TPersistent& dest) const
{
    if (auto* notifiable = dynamic_cast<TNotifiablePersistent*>(&dest))
    {
        notifiable->FUpdateCount = FUpdateCount;
        notifiable->FOnChange = FOnChange;
        return;
    }
    TPersistent::AssignTo(dest);
}

void TDspSampleRatePersistent::SetSampleRate(double value)
{
    if (value == 0.0)
        throw EDspError("Invalid Samplerate!");
    const double magnitude = std::fabs(value);
    if (magnitude != FSampleRate)
    {
        FSampleRate = magnitude;
        SampleRateChanged();
    }
}

void TDspSampleRatePersistent::AssignTo(TPersistent& dest) const
{
    // A destination without a sample rate is no error here; it still gets the notifiable part.
    if (auto* rateAware = dynamic_cast<TDspSampleRatePersistent*>(&dest))
        rateAware->FSampleRate = FSampleRate;
    TDspPersistent::AssignTo(dest);
}

void TDspSampleRatePersistent::SampleRateChanged()
{
    Changed();
}

std::int32_t RegisterDspProcessor32(TDspPersistentClass processorClass)
{
    KSQ_DSP_ASSERT(!Registered(Registry32(), processorClass), "Processor class already registered");
    return Append(Registry32(), processorClass);
}

std::int32_t RegisterDspProcessor64(TDspPersistentClass processorClass)
{
    KSQ_DSP_ASSERT(!Registered(Registry64(), processorClass), "Processor class already registered");
    return Append(Registry64(), processorClass);
}

// Registers one by one, so a duplicate throws midway and the classes before it stay in the list.
void RegisterDspProcessors32(std::initializer_list<TDspPersistentClass> processorClasses)
{
    for (TDspPersistentClass c : processorClasses)
        RegisterDspProcessor32(c);
}

void RegisterDspProcessors64(std::initializer_list<TDspPersistentClass> processorClasses)
{
    for (TDspPersistentClass c : processorClasses)
        RegisterDspProcessor64(c);
}

const std::vector<TDspPersistentClass>& DspProcessors32()
{
    return Registry32();
}

const std::vector<TDspPersistentClass>& DspProcessors64()
{
    return Registry64();
}
