// Programs: named sets of real parameter values (presets), their collection, and the opaque chunk a
// program carries in chunk mode.
#pragma once

#include "platform/KSQ_Event.h"
#include "platform/KSQ_StoredDescription.h"
#include "platform/KSQ_Streams.h"
#include "params/KSQ_VSTCountedItems.h"
#include "params/KSQ_VSTParameterValues.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

class TCustomVstProgram;
class TCustomVstPrograms;
class TVstProgram;

/** A program's notification; Sender is the program. */
using TProgramNotifyEvent = TMethod<void(TCustomVstProgram* Sender)>;
/** Fill (store) or read (load) a program's Chunk; Sender is the program, Index its number, IsPreset
    true for a single program and false inside a bank. */
using TChunkEvent = TMethod<void(TCustomVstProgram* Sender, VstInt32 Index, bool IsPreset)>;

/**
 * One program: a name (up to 50 characters) and one real value per parameter, or an opaque chunk in
 * chunk mode. The values are lock-free slots: the host's automation and UI threads write them, the
 * audio path and the editor read them. The value array is as long as the module's parameter count
 * (its collection keeps it so); a program created in chunk mode has none and gets a chunk instead.
 */
class TCustomVstProgram
{
public:
    static constexpr std::size_t kMaxNameLength = 50;

    explicit TCustomVstProgram(TCustomVstPrograms& collection);
    virtual ~TCustomVstProgram();
    TCustomVstProgram(const TCustomVstProgram&) = delete;
    TCustomVstProgram& operator=(const TCustomVstProgram&) = delete;

    /** A copy of the name (host UI or automation thread; takes the name's own lock). Hosts ask for names
        from more than one thread while another one renames: the name is read and written only under its
        lock, and handed out as a copy. The audio thread never touches names. */
    std::string DisplayName() const;
    /** Cut to 50 characters (host UI or automation thread; takes the name's own lock). */
    void SetDisplayName(const std::string& value);

    /** The stored value (any thread); 0 outside 0..ParameterCount-1. */
    float ParameterValue(VstInt32 index) const noexcept;
    /** Stores a value (any thread); ignored while the collection is in chunk mode and outside
        0..ParameterCount-1. */
    void SetParameterValue(VstInt32 index, float value) noexcept;
    VstInt32 ParameterCount() const noexcept { return FParameter.Size(); }
    /** Resizes the value array (set-up only). */
    void SetParameterCount(VstInt32 value);
    /** Writes value k into slot k for every value given; "Parameter mismatch (%d)" (the number of
        values) when more are given than ParameterCount, and then nothing is written. */
    void SetParameters(std::span<const float> values);
    /** SetParameters with the values of program programNr of the same module. */
    void CopyParameters(VstInt32 programNr);
    /** Copies values (array sized to the source's first), a non-empty chunk with its position, the three
        events and the name. */
    void Assign(const TCustomVstProgram& source);

    /** The program's chunk; null outside chunk mode. */
    TMemoryStream* Chunk() noexcept { return FChunkData.get(); }
    const TMemoryStream* Chunk() const noexcept { return FChunkData.get(); }

    VstInt32 Index() const noexcept;

    TProgramNotifyEvent OnInitialize;
    TChunkEvent OnStoreChunk;
    TChunkEvent OnLoadChunk;

private:
    TCustomVstPrograms* FCollection;
    mutable std::mutex FNameLock;
    std::string FDisplayName = "Init";  // guarded by FNameLock
    TParameterValues FParameter;
    std::unique_ptr<TMemoryStream> FChunkData;
};

/** A program with its name and events published for the stored description. */
class TVstProgram final : public TCustomVstProgram
{
public:
    using TCustomVstProgram::TCustomVstProgram;
    /** DisplayName, OnInitialize, OnStoreChunk, OnLoadChunk. */
    static std::span<const TPublishedProperty<TVstProgram>> PublishedProperties();
};

/**
 * The module's programs. Changed on the host UI thread only; onCountChange follows every program added
 * or removed, also while the collection goes (the owner keeps what it binds alive until then).
 *
 * The owner passes its parameter count and chunk mode whenever either changes (SetParameterLayout):
 * new programs are made to fit them, and every program ignores value writes in chunk mode.
 */
class TCustomVstPrograms
{
public:
    explicit TCustomVstPrograms(TCountChangeEvent onCountChange = nullptr);
    ~TCustomVstPrograms();
    TCustomVstPrograms(const TCustomVstPrograms&) = delete;
    TCustomVstPrograms& operator=(const TCustomVstPrograms&) = delete;

    VstInt32 Count() const noexcept { return FItems.Count(); }
    TVstProgram& operator[](VstInt32 index) const { return FItems[index]; }
    /** A new program "Init" at the end (the module makes the first program created current). */
    TVstProgram& Add();
    /** A new program at index; "Index out of bounds (%d)" outside 0..Count. */
    TVstProgram& Insert(VstInt32 index);
    /** "Index out of bounds (%d)" outside 0..Count-1. */
    void Delete(VstInt32 index);
    void Clear();
    /** Makes this collection item-for-item a copy of source (program assignment). */
    void Assign(const TCustomVstPrograms& source);
    VstInt32 IndexOf(const TCustomVstProgram& program) const noexcept;

    /** The parameter count and chunk mode of the owner (host UI thread, set-up only). Outside chunk mode
        a larger count grows every program's value array to it; in either mode a smaller count shrinks
        each array by the difference. In chunk mode the arrays do not grow and value writes are
        ignored. */
    void SetParameterLayout(VstInt32 parameterCount, bool chunkMode);
    /** The count new programs' value arrays get. */
    VstInt32 ParameterCount() const noexcept { return FParameterCount; }
    /** Any thread: whether value writes are ignored. */
    bool ChunkMode() const noexcept { return FChunkMode.load(std::memory_order_relaxed); }

private:
    VstInt32 FParameterCount = 0;
    std::atomic<bool> FChunkMode{false};
    TCountedItems<TVstProgram> FItems;
};
