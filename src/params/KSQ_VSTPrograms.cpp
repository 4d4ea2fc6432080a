/*
 * Holds an ordered set of programs, each carrying parameter values or a chunk, and keeps their
 * arrays in step with the owner's layout. The collection passes itself to each program it makes;
 * the program reads chunk mode and parameter count from it on construction, and returns to it for
 * its index, the write check and its siblings' values. SetParameterLayout therefore belongs before
 * the first Add, or that program starts with an empty array. Names are guarded by one mutex per
 * program, apart from the value slots.
 */
#include "params/KSQ_VSTPrograms.h"

#include <stdexcept>

// ---------------------------------------------------------------------------------------------------------
// Program

TCustomVstProgram::TCustomVstProgram(TCustomVstPrograms& collection) : FCollection(&collection)
{
    if (collection.ChunkMode())
        FChunkData = std::make_unique<TMemoryStream>();
    else
        FParameter.Resize(collection.ParameterCount());
}

TCustomVstProgram::~TCustomVstProgram() = default;

// Looked up on each call instead of stored, so it stays right when programs before this one are
// inserted or deleted.
VstInt32 TCustomVstProgram::Index() const noexcept
{
    return FCollection->IndexOf(*this);
}

std::string TCustomVstProgram::DisplayName() const
{
    std::lock_guard<std::mutex> guard(FNameLock);
    return FDisplayName;
}

void TCustomVstProgram::SetDisplayName(const std::string& value)
{
    // The cut copy is made before locking and only swapped in under the lock. As name is declared
    // before guard, the old text is freed after the lock is released.
    std::string name = value.substr(0, kMaxNameLength);
    std::lock_guard<std::mutex> guard(FNameLock);
    FDisplayName.swap(name);
}

float TCustomVstProgram::ParameterValue(VstInt32 index) const noexcept
{
    return FParameter.Load(index);
}

void TCustomVstProgram::SetParameterValue(VstInt32 index, float value) noexcept
{
    // SetParameters, CopyParameters and Assign all write through here, so in chunk mode they run
    // through without storing a value.
    if (FCollection->ChunkMode())
        return;
    FParameter.Store(index, value);
}

void TCustomVstProgram::SetParameterCount(VstInt32 value)
{
    FParameter.Resize(value);
}

void TCustomVstProgram::SetParameters(std::span<const float> values)
{
    // Checked ahead of the loop, so a refused call changes nothing. Fewer values are fine: 3
    // values for 8 slots leave slots 3 to 7 as they were.
    if (values.size() > static_cast<std::size_t>(ParameterCount()))
        throw std::invalid_argument("Parameter mismatch (" + std::to_string(values.size()) + ")");
    for (std::size_t k = 0; k < values.size(); ++k)
        SetParameterValue(static_cast<VstInt32>(k), values[k]);
}

void TCustomVstProgram::CopyParameters(VstInt32 programNr)
{
    const TCustomVstPrograms& programs = *FCollection;
    if (programNr < 0 || programNr >= programs.Count())
        throw IndexOutOfBounds(programNr);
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
    // Has to come before the values: writes past the old end would be ignored.
    SetParameterCount(source.ParameterCount());
    for (VstInt32 k = 0; k < source.ParameterCount(); ++k)
        SetParameterValue(k, source.FParameter.Load(k));
    // A source with no chunk data leaves this program's own chunk as it is.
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
    // DisplayName returns a copy and releases the source's lock before this program's lock is
    // taken. The two are not held together, so opposite assignments cannot deadlock.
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

TCustomVstPrograms::TCustomVstPrograms(TCountChangeEvent onCountChange) : FItems(onCountChange)
{}

TCustomVstPrograms::~TCustomVstPrograms()
{
    // Deleted one by one from the front, so that the owner's count follows to the end.
    try
    {
        // An exception must not leave a destructor. If Delete throws, the loop ends and what
        // remains is left to the destructor of FItems.
        while (!FItems.Empty())
            Delete(0);
    }
    catch (...)
    {}
}

TVstProgram& TCustomVstPrograms::Add()
{
    return Insert(Count());
}

TVstProgram& TCustomVstPrograms::Insert(VstInt32 index)
{
    return FItems.Insert(index, *this);
}

void TCustomVstPrograms::Delete(VstInt32 index)
{
    FItems.Delete(index);
}

void TCustomVstPrograms::Clear()
{
    while (!FItems.Empty())
        Delete(0);
}

void TCustomVstPrograms::Assign(const TCustomVstPrograms& source)
{
    if (&source == this)
        return;
    // Only the end is trimmed or extended, so programs present on both sides remain the same
    // objects. Going from 5 to 3 deletes index 4, then 3, and assigns 0 to 2.
    while (Count() > source.Count())
        Delete(Count() - 1);
    while (Count() < source.Count())
        Add();
    for (VstInt32 i = 0; i < source.Count(); ++i)
        (*this)[i].Assign(source[i]);
}

VstInt32 TCustomVstPrograms::IndexOf(const TCustomVstProgram& program) const noexcept
{
    return FItems.IndexOf(program);
}

void TCustomVstPrograms::SetParameterLayout(VstInt32 parameterCount, bool chunkMode)
{
    if (parameterCount < 0)
        parameterCount = 0;
    FChunkMode.store(chunkMode, std::memory_order_relaxed);
    if (parameterCount < FParameterCount)
    {
        // Parameters went: every array loses as many slots from its end.
        const VstInt32 removed = FParameterCount - parameterCount;
        // Each array shrinks from its own length, which may differ from the old count. Going from
        // 10 to 7 removes 3: an array of 10 becomes 7, and one of 2 or none becomes empty.
        for (const auto& program : FItems)
            program->SetParameterCount(program->ParameterCount() > removed ? program->ParameterCount() - removed : 0);
    }
    else if (parameterCount > FParameterCount && !chunkMode)
    {
        for (const auto& program : FItems)
            program->SetParameterCount(parameterCount);
    }
    // Updated last, because the comparisons above need the old count.
    FParameterCount = parameterCount;
}
