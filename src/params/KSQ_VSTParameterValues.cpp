/*
 * Keeps parameter values in an array of atomic floats, where reads outside the range give 0 and
 * writes outside it are dropped; Resize replaces the whole array.
 */
#include "params/KSQ_VSTParameterValues.h"

#include <cstddef>
#include <utility>

void TParameterValues::Resize(VstInt32 size)
{
    if (size < 0)
        size = 0;
    if (size == FSize)
        return;
    auto values = size > 0 ? std::make_unique<std::atomic<float>[]>(static_cast<std::size_t>(size)) : nullptr;
    // Load still reads the old array here, so FValues and FSize may change only after this loop.
    for (VstInt32 i = 0; i < size; ++i)
        values[static_cast<std::size_t>(i)].store(i < FSize ? Load(i) : 0.0f, std::memory_order_relaxed);
    FValues = std::move(values);
    FSize = size;
}

float TParameterValues::Load(VstInt32 index) const noexcept
{
    if (index < 0 || index >= FSize)
        return 0.0f;
    return FValues[static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
}

void TParameterValues::Store(VstInt32 index, float value) noexcept
{
    if (index < 0 || index >= FSize)
        return;
    FValues[static_cast<std::size_t>(index)].store(value, std::memory_order_relaxed);
}
