// What the fuzz targets of the plug-in module share: an instance made the entry point's way on a quiet
// host, the process-wide noise seeded per input (so an input replays to the same bits), blocks of a test
// signal through each entry with their outputs checked, and the checks every target makes of the state a
// run leaves (a failed check aborts, which libFuzzer and the replay tests report). Header-only, so each
// target stays one source file.
#pragma once

#include "plugin/VeltrasonicCompressorDM.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace KSQ_Fuzz {

using TDM = TVeltrasonicCompressorDataModule;

[[noreturn]] inline void Fail(const char* target, const char* what)
{
    std::fprintf(stderr, "%s fuzz: %s\n", target, what);
    std::abort();
}

/** A host that answers the version and its name and 0 to everything else. */
inline VstIntPtr KSQ_VSTCALLBACK QuietHost(TVSTEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
{
    switch (opcode)
    {
    case amVersion: return 2400;
    case amGetProductString: std::strcpy(static_cast<char*>(ptr), "Fuzz Host"); return 1;
    default: return 0;
    }
}

/** The module for 1 or 2 channels, opened at 48 kHz with mains on (unless told not to open). */
class TPluginInstance
{
public:
    explicit TPluginInstance(int channels, bool open = true)
        : FChannels(channels), FEffect(VstModuleMain(&QuietHost, &CreateModule<TDM>))
    {
        if (FEffect == nullptr)
            Fail("plug-in", "VstModuleMain gave no effect");
        FEffect->numInputs = FEffect->numOutputs = channels;  // what the entry point of the build writes
        SeedNoise(0x1234u);
        if (open)
        {
            Dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
            Dispatch(effSetBlockSize, 0, kMaxFrames);
            Dispatch(effOpen);
            Dispatch(effMainsChanged, 0, 1);
        }
    }
    ~TPluginInstance() { Dispatch(effClose); }
    TPluginInstance(const TPluginInstance&) = delete;
    TPluginInstance& operator=(const TPluginInstance&) = delete;

    static constexpr int kMaxFrames = 1024;

    TVSTEffect* Effect() const noexcept { return FEffect; }
    TDM& Module() const noexcept { return *static_cast<TDM*>(FEffect->User); }
    int Channels() const noexcept { return FChannels; }
    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return FEffect->Dispatcher(FEffect, opcode, index, value, ptr, opt);
    }
    void SeedNoise(std::uint32_t seed)
    {
        char key[TDM::kNoiseSeedKeyBytes + 1];
        std::memcpy(key, TDM::kNoiseSeedKey, sizeof(key));
        Dispatch(effVendorSpecific, TDM::kNoiseSeedRequest, static_cast<VstIntPtr>(seed), key);
    }

    /** Which entry a block goes through. */
    enum TEntry
    {
        kReplacing32,
        kReplacing64,
        kAccumulating32
    };

    /** frames (at most kMaxFrames, negative counts as they are) of
        a finite signal scaled by gain through one entry; aborts on a non-finite output sample. */
    void ProcessBlock(const char* target, TEntry entry, VstInt32 frames, double gain)
    {
        const int n = frames < 0 ? 0 : (frames > kMaxFrames ? kMaxFrames : frames);
        if (entry == kReplacing64)
            Run<double>(target, FEffect->Process64Replacing, frames, n, gain);
        else if (entry == kReplacing32)
            Run<float>(target, FEffect->Process32Replacing, frames, n, gain);
        else
            Run<float>(target, FEffect->Process, frames, n, gain);
    }

    /** Every parameter's value lies in its range, the host's normalised value in 0..1, both finite. */
    void CheckParameters(const char* target) const
    {
        TDM& m = Module();
        for (VstInt32 k = 0; k < TDM::kParameterCount; ++k)
        {
            const float value = m.ParameterValue(k);
            if (!std::isfinite(value) || m.ClampToParameterRange(k, value) != value)
                Fail(target, "a parameter value outside its range");
            const float normalised = FEffect->GetParameter(FEffect, k);
            if (!(normalised >= 0.0f && normalised <= 1.0f))
                Fail(target, "a normalised value outside 0..1");
        }
    }

private:
    template <typename Sample, typename Entry>
    void Run(const char* target, Entry entry, VstInt32 frames, int n, double gain)
    {
        std::vector<Sample> in(static_cast<std::size_t>(2 * kMaxFrames)), out(in.size(), Sample(0));
        for (int i = 0; i < 2 * kMaxFrames; ++i)
            in[static_cast<std::size_t>(i)] = Sample(gain * std::sin(0.05 * (FPhase + i)));
        FPhase += n;
        Sample* ins[2] = {in.data(), in.data() + kMaxFrames};
        Sample* outs[2] = {out.data(), out.data() + kMaxFrames};
        entry(FEffect, ins, outs, frames > kMaxFrames ? kMaxFrames : frames);  // negative counts pass
        for (Sample s : out)
            if (!std::isfinite(s))
                Fail(target, "non-finite output for a finite input");
    }

    int FChannels;
    TVSTEffect* FEffect;
    long FPhase = 0;
};

}  // namespace KSQ_Fuzz
