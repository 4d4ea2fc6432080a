// The current real values of the parameters: one lock-free float slot per parameter, shared by the host's
// threads, the audio path and the editor.
#pragma once

#include "host/KSQ_VSTEffect.h"

#include <atomic>
#include <memory>

static_assert(std::atomic<float>::is_always_lock_free, "parameter values must be lock-free");

/** A fixed-length array of lock-free float slots: written by the host's automation and UI threads,
    read by the audio path and the editor. Resized only during set-up, never while processing. */
class TParameterValues
{
public:
    TParameterValues() = default;
    TParameterValues(const TParameterValues&) = delete;
    TParameterValues& operator=(const TParameterValues&) = delete;

    VstInt32 Size() const noexcept { return FSize; }
    /** Keeps the first values, zeroes new ones (set-up only). */
    void Resize(VstInt32 size);
    /** 0 for an index outside 0..Size-1. */
    float Load(VstInt32 index) const noexcept;
    /** Ignored for an index outside 0..Size-1. */
    void Store(VstInt32 index, float value) noexcept;

private:
    std::unique_ptr<std::atomic<float>[]> FValues;
    VstInt32 FSize = 0;
};
