#include "params/KSQ_VSTPrograms.h"

#include "params/KSQ_VSTModuleWithPrograms.h"

#include <cstring>
#include <stdexcept>

namespace
{
std::string IndexOutOfBounds(VstInt32 index)
{
    return "Index out of bounds (" + std::to_string(index) + ")";
}
}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Memory stream

void TMemoryStream::Clear() noexcept
{
    FData.clear();
    FPosition = 0;
}

void TMemoryStream::Write(const void* data, std::size_t count)
{
    if (count == 0)
        return;
    if (FPosition + count > FData.size())
        FData.resize(FPosition + count, 0);
    std::memcpy(FData.data() + FPosition, data, count);
    FPosition += count;
}

std::size_t TMemoryStream::Read(void* data, std::size_t count) noexcept
{
    if (FPosition >= FData.size())
        return 0;
    const std::size_t n = count < FData.size() - FPosition ? count : FData.size() - FPosition;
    if (n > 0)
        std::memcpy(data, FData.data() + FPosition, n);
    FPosition += n;
    return n;
}

// ---------------------------------------------------------------------------------------------------------
// Program

TCustomVstProgram::TCustomVstProgram(TCustomVstPrograms& collection) : FCollection(&collection)
{
}

TCustomVstProgram::~TCustomVstProgram() = default;

TVSTModuleWithPrograms& TCustomVstProgram::VSTModule() const noexcept
{
    return FCollection->VSTModule();
}

VstInt32 TCustomVstProgram::Index() const noexcept
{
    return FCollection->IndexOf(*this);
}

void TCustomVstProgram::SetDisplayName(const std::string& value)
{
    FDisplayName = value.substr(0, kMaxNameLength);
}

float TCustomVstProgram::ParameterValue(VstInt32 index) const noexcept
{
    if (index < 0 || index >= VSTModule().numParams())
        return 0.0f;
    return FParameter.Load(index);
}

void TCustomVstProgram::SetParameterValue(VstInt32 index, float value) noexcept
{
    if (VSTModule().ChunkMode() || index < 0 || index >= VSTModule().numParams())
        return;
    FParameter.Store(index, value);
}

void TCustomVstProgram::SetParameterCount(VstInt32 value)
{
    FParameter.Resize(value);
}

void TCustomVstProgram::SetParameters(std::span<const float> values)
{
    if (values.size() > static_cast<std::size_t>(ParameterCount()))
        throw std::invalid_argument("Parameter mismatch (" + std::to_string(values.size()) + ")");
    for (std::size_t k = 0; k < values.size(); ++k)
        SetParameterValue(static_cast<VstInt32>(k), values[k]);
}

void TCustomVstProgram::CopyParameters(VstInt32 programNr)
{
    const TCustomVstPrograms& programs = VSTModule().Programs();
    if (programNr < 0 || programNr >= programs.Count())
        throw std::out_of_range(IndexOutOfBounds(programNr));
    const TCustomVstProgram& source = programs[programNr];
    std::vector<float> values(static_cast<std::size_t>(source.ParameterCount()));
    for (VstInt32 k = 0; k < source.ParameterCount(); ++k)
        values[static_cast<std::size_t>(k)] = source.FParameter.Load(k);
    SetParameters(values);
}

void TCustomVstProgram::Assign(const TCustomVstProgram& source)
{
    if (&source == this)
        return;
    SetParameterCount(source.ParameterCount());
    for (VstInt32 k = 0; k < source.ParameterCount(); ++k)
        SetParameterValue(k, source.FParameter.Load(k));
    if (source.FChunkData != nullptr && source.FChunkData->Size() > 0)
    {
        if (FChunkData == nullptr)
            FChunkData = std::make_unique<TMemoryStream>();
        FChunkData->Clear();
        FChunkData->Write(source.FChunkData->Memory(), source.FChunkData->Size());
        FChunkData->SetPosition(source.FChunkData->Position());
    }
    OnInitialize = source.OnInitialize;
    OnStoreChunk = source.OnStoreChunk;
    OnLoadChunk = source.OnLoadChunk;
    SetDisplayName(source.DisplayName());
}

std::span<const TPublishedProperty<TVstProgram>> TVstProgram::PublishedProperties()
{
    using T = TVstProgram;
    using C = TCustomVstProgram;
    static const TPublishedProperty<T> kProperties[] = {
        Publish<T, &C::SetDisplayName>("DisplayName"),
        Publish<T, &C::OnInitialize>("OnInitialize"),
        Publish<T, &C::OnStoreChunk>("OnStoreChunk"),
        Publish<T, &C::OnLoadChunk>("OnLoadChunk"),
    };
    return kProperties;
}

// ---------------------------------------------------------------------------------------------------------
// Collection

TCustomVstPrograms::TCustomVstPrograms(TVSTModuleWithPrograms& module) : FModule(module)
{
}

TCustomVstPrograms::~TCustomVstPrograms()
{
    // Deleted one by one from the front, as the module's record follows the count.
    try
    {
        while (!FItems.empty())
            Delete(0);
    }
    catch (...)
    {
    }
}

TVstProgram& TCustomVstPrograms::Add()
{
    return Insert(Count());
}

TVstProgram& TCustomVstPrograms::Insert(VstInt32 index)
{
    if (index < 0 || index > Count())
        throw std::out_of_range(IndexOutOfBounds(index));
    auto created = std::make_unique<TVstProgram>(*this);
    TVstProgram& program = *created;
    if (FModule.ChunkMode())
        program.FChunkData = std::make_unique<TMemoryStream>();
    else
        program.SetParameterCount(FModule.numParams());
    FItems.insert(FItems.begin() + index, std::move(created));
    FModule.ProgramAdded();
    return program;
}

void TCustomVstPrograms::Delete(VstInt32 index)
{
    if (index < 0 || index >= Count())
        throw std::out_of_range(IndexOutOfBounds(index));
    FItems.erase(FItems.begin() + index);
    FModule.ProgramRemoved();
}

void TCustomVstPrograms::Clear()
{
    while (!FItems.empty())
        Delete(0);
}

void TCustomVstPrograms::Assign(const TCustomVstPrograms& source)
{
    if (&source == this)
        return;
    while (Count() > source.Count())
        Delete(Count() - 1);
    while (Count() < source.Count())
        Add();
    for (VstInt32 i = 0; i < source.Count(); ++i)
        (*this)[i].Assign(source[i]);
}

VstInt32 TCustomVstPrograms::IndexOf(const TCustomVstProgram& program) const noexcept
{
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == &program)
            return static_cast<VstInt32>(i);
    return -1;
}
