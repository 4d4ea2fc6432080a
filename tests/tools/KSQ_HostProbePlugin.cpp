// A probe plug-in for the tests of our host: it lets a test send any host request through the host
// callback and see exactly what the host wrote. Not a product; built only with the tests.
//
//   creation             asks amVersion (0: returns null) and amGetProductString into a 256-byte buffer
//                        preset with 0xEE, and keeps that buffer
//   effVendorSpecific    sends host request (index & 0xFFFF) with host index (index >> 16) and the
//                        request's value, ptr and opt; returns the host's answer
//   kProbeCreationBuffer copies the kept 256-byte buffer into ptr; returns 256
//   kProbeOrphanRequest  sends host request `index` with a null record pointer
//   kProbeOpenRecords    returns how many records of this file are alive (made, not yet closed)
//   process entries      copy (replacing) or add (accumulating) inputs to outputs; the 32-bit replacing
//                        entry also sends amAutomate(index = frame count, opt = first input sample)
// KSQ_PROBE_ENTRY selects the exported entry: 1 VSTPluginMain (and main), 2 main only, 0 none.
#include "host/KSQ_VSTEffect.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {
constexpr VstInt32 kProbeCreationBuffer = 1000;
constexpr VstInt32 kProbeOrphanRequest = 1001;
constexpr VstInt32 kProbeOpenRecords = 1002;
constexpr int kChannels = 2;

// Records made and not yet closed (some tests make and close them on several threads at once).
std::atomic<int> gOpenRecords{0};

struct TProbe
{
    TVSTEffect Effect{};
    TAudioMasterCallback Host = nullptr;
    unsigned char CreationBuffer[256];
};

TProbe* ProbeOf(TVSTEffect* e)
{
    return e != nullptr ? static_cast<TProbe*>(e->User) : nullptr;
}

VstIntPtr KSQ_VSTCALLBACK ProbeDispatcher(TVSTEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                          float opt)
{
    TProbe* probe = ProbeOf(e);
    if (probe == nullptr)
        return 0;
    switch (opcode)
    {
    case effClose:
        delete probe;
        --gOpenRecords;
        return 1;
    case effVendorSpecific: return probe->Host(e, index & 0xFFFF, index >> 16, value, ptr, opt);
    case kProbeCreationBuffer:
        std::memcpy(ptr, probe->CreationBuffer, sizeof(probe->CreationBuffer));
        return sizeof(probe->CreationBuffer);
    case kProbeOrphanRequest: return probe->Host(nullptr, index, 0, value, ptr, opt);
    case kProbeOpenRecords: return gOpenRecords.load();
    default: return 0;
    }
}

void KSQ_VSTCALLBACK ProbeProcess(TVSTEffect*, float** in, float** out, VstInt32 frames)
{
    for (int ch = 0; ch < kChannels; ++ch)
        for (VstInt32 i = 0; i < frames; ++i)
            out[ch][i] += in[ch][i];
}

void KSQ_VSTCALLBACK ProbeProcessReplacing(TVSTEffect* e, float** in, float** out, VstInt32 frames)
{
    for (int ch = 0; ch < kChannels; ++ch)
        for (VstInt32 i = 0; i < frames; ++i)
            out[ch][i] = in[ch][i];
    TProbe* probe = ProbeOf(e);
    probe->Host(e, amAutomate, frames, 0, nullptr, frames > 0 ? in[0][0] : 0.0f);
}

void KSQ_VSTCALLBACK ProbeProcessDouble(TVSTEffect*, double** in, double** out, VstInt32 frames)
{
    for (int ch = 0; ch < kChannels; ++ch)
        for (VstInt32 i = 0; i < frames; ++i)
            out[ch][i] = in[ch][i];
}

float KSQ_VSTCALLBACK ProbeGetParameter(TVSTEffect*, VstInt32)
{
    return 0.5f;
}

void KSQ_VSTCALLBACK ProbeSetParameter(TVSTEffect*, VstInt32, float)
{}

TVSTEffect* ProbeMain(TAudioMasterCallback host)
{
    if (host == nullptr)
        return nullptr;
    if (host(nullptr, amVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    TProbe* probe = new (std::nothrow) TProbe();
    if (probe == nullptr)
        return nullptr;
    probe->Host = host;
    ++gOpenRecords;
    std::memset(probe->CreationBuffer, 0xEE, sizeof(probe->CreationBuffer));
    host(&probe->Effect, amGetProductString, 0, 0, probe->CreationBuffer, 0.0f);

    TVSTEffect& e = probe->Effect;
    e.Magic = kEffectMagic;
    e.Dispatcher = ProbeDispatcher;
    e.Process = ProbeProcess;
    e.SetParameter = ProbeSetParameter;
    e.GetParameter = ProbeGetParameter;
    e.numParams = 1;
    e.numInputs = kChannels;
    e.numOutputs = kChannels;
    e.EffectFlags = 1 << effFlagsCanReplacing;
    e.IORatio = 1.0f;
    e.User = probe;
    e.UniqueID = FourCharCode('K', 'P', 'R', 'B');
    e.Process32Replacing = ProbeProcessReplacing;
    e.Process64Replacing = ProbeProcessDouble;
    return &e;
}
}  // namespace

#if KSQ_PROBE_ENTRY == 1
extern "C" __attribute__((visibility("default"))) TVSTEffect* KSQ_VSTCALLBACK VSTPluginMain(TAudioMasterCallback h)
{
    return ProbeMain(h);
}
#elif KSQ_PROBE_ENTRY == 2
// Exported as `main` by the linker (C++ cannot define that name with this signature).
extern "C" __attribute__((visibility("default"))) TVSTEffect* KSQ_VSTCALLBACK ProbeLegacyEntry(TAudioMasterCallback h)
{
    return ProbeMain(h);
}
#else
extern "C" __attribute__((visibility("default"))) int ProbeNoEntry()
{
    return ProbeMain(nullptr) == nullptr ? 0 : 1;
}
#endif
