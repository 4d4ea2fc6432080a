#include "dsp/KSQ_Classes.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Line numbers the consistency checks of this unit report; callers and logs compare them.
constexpr int kUnpairedEndUpdateLine = 206;
constexpr int kDuplicate32Line = 436;
constexpr int kDuplicate64Line = 445;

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

std::int32_t Register(std::vector<TDspPersistentClass>& registry, TDspPersistentClass processorClass, int line)
{
    if (std::find(registry.begin(), registry.end(), processorClass) != registry.end())
        throw EDspAssertionFailed("Processor class already registered", "KSQ_Classes", line);
    registry.push_back(processorClass);
    return static_cast<std::int32_t>(registry.size());
}

} // namespace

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
    if (FUpdateCount <= 0)
        throw EDspAssertionFailed("Unpaired TThreadPersistent.EndUpdate", "KSQ_Classes", kUnpairedEndUpdateLine);
    --FUpdateCount;
}

void TNotifiablePersistent::AssignTo(TPersistent& dest) const
{
    if (auto* notifiable = dynamic_cast<TNotifiablePersistent*>(&dest)) {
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
    if (magnitude != FSampleRate) {
        FSampleRate = magnitude;
        SampleRateChanged();
    }
}

void TDspSampleRatePersistent::AssignTo(TPersistent& dest) const
{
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
    return Register(Registry32(), processorClass, kDuplicate32Line);
}

std::int32_t RegisterDspProcessor64(TDspPersistentClass processorClass)
{
    return Register(Registry64(), processorClass, kDuplicate64Line);
}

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
