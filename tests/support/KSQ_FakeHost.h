// The host callback of the module tests that create a module in-process: it answers from settings a test
// may change and records what the module asked of it. One host per test program (the callback carries no
// object): a fixture calls TFakeHost::Reset() in its SetUp. The plug-in file tests use the host library
// instead (support/KSQ_TestHost.h).
#pragma once

#include "host/KSQ_VSTEffect.h"

#include <cstring>
#include <string>
#include <vector>

namespace KSQ_Test {

/** One amAutomate request. */
struct TAutomation
{
    VstInt32 Index;
    float Value;
};

/** One request of any kind, in the order the module sent them. */
struct THostCall
{
    VstInt32 Opcode;
    VstInt32 Index;
    float Opt;
};

struct TFakeHost
{
    // ---- answers --------------------------------------------------------------------------------------
    /** amVersion; 0 makes the binding fail. */
    VstIntPtr VersionAnswer = 2400;
    /** amGetProductString copies Product (at most 255 bytes) when ProductAnswer is not 0. */
    std::string Product = "Fake Host";
    VstIntPtr ProductAnswer = 1;
    VstIntPtr SampleRateAnswer = 0;
    /** amProcessEvents; 1 takes the list. */
    VstIntPtr ProcessEventsAnswer = 1;

    // ---- what the module asked ------------------------------------------------------------------------
    std::vector<VstInt32> Opcodes;
    std::vector<THostCall> Calls;
    std::vector<TAutomation> Automations;
    /** NumEvents of every amProcessEvents list (-1 for a null list), and the last list. */
    std::vector<VstInt32> EventListSizes;
    const TVstEvents* LastEventList = nullptr;
    int ProductRequests = 0;
    int UpdateDisplayRequests = 0;
    int IOChangedRequests = 0;

    static TFakeHost& Instance()
    {
        static TFakeHost host;
        return host;
    }
    static void Reset() { Instance() = TFakeHost{}; }
};

/** The callback a module is bound to; every other request is answered 0. */
inline VstIntPtr KSQ_VSTCALLBACK FakeHostCallback(TVSTEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void* ptr,
                                                  float opt)
{
    TFakeHost& host = TFakeHost::Instance();
    host.Opcodes.push_back(opcode);
    host.Calls.push_back({opcode, index, opt});
    switch (opcode)
    {
    case amVersion: return host.VersionAnswer;
    case amGetProductString:
        ++host.ProductRequests;
        if (host.ProductAnswer != 0)
            std::strncpy(static_cast<char*>(ptr), host.Product.c_str(), 255);
        return host.ProductAnswer;
    case amGetSampleRate: return host.SampleRateAnswer;
    case amAutomate: host.Automations.push_back({index, opt}); return 1;
    case amUpdateDisplay: ++host.UpdateDisplayRequests; return 1;
    case amIOChanged: ++host.IOChangedRequests; return 1;
    case amProcessEvents:
        host.LastEventList = static_cast<const TVstEvents*>(ptr);
        host.EventListSizes.push_back(ptr != nullptr ? host.LastEventList->NumEvents : -1);
        return host.ProcessEventsAnswer;
    default: return 0;
    }
}

}  // namespace KSQ_Test
