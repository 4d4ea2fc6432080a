// ksq_windows_probe: checks of a plug-in DLL that only a Windows process can make, run under wine by the
// Linux build's tests (tests/windows). Each check prints "ok NAME ..." or "FAIL NAME: why"; the exit
// code is the number of failures (capped at 100).
//
//   ksq_windows_probe PLUGIN.dll layout|badinput|presets|stack|concurrent|lifecycle [N]|resources
//   ksq_windows_probe PLUGIN.dll editor|pixels OUTDIR|gestures posted|input OUTFILE|rounds N|logo|damaged
//
// layout     the record as the DLL wrote it, read at the SDK's byte offsets for this architecture
// badinput   null pointers, bad indices, odd sample rates and block sizes, frame counts above the block size
// presets    programs 11..15 by number: the preset names and values from the DLL's own resources
// stack      every entry called on stacks offset from 16 bytes, by 4, 8 and 12 (32-bit) or by 8 (64-bit): the
//            output must equal the aligned run's bit for bit (32-bit hosts built with other compilers align
//            to 4 bytes only), in the wide (AVX2) forms where the processor has them
// concurrent fresh loads whose first instances come from eight threads at once (function-local statics
//            first reached concurrently, through the DLL's own guards)
// resources  (PLUGIN ignored) this program's own Win32 resources through the platform's lookup: by name in
//            any case, by number, enumerated; the platform's own table after them
// lifecycle  N rounds (default 200) of load, open, process, close, unload; the process's private bytes are
//            measured after round 10 and after round N
// editor ... the editor in windows of the probe's own (KSQ_WindowsProbeEditor.cpp says which)
#include "host/KSQ_VSTEffect.h"
#include "platform/KSQ_ModuleFile.h"
#include "platform/KSQ_Resources.h"
#include "vsthost/KSQ_VstHost.h"
#include "windows/probe/KSQ_WindowsProbe.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <functional>
#include <thread>
#include <string>
#include <vector>

namespace {
int gFailures = 0;
}  // namespace

void Report(bool ok, const std::string& name, const std::string& detail)
{
    if (ok)
        std::printf("ok %s%s%s\n", name.c_str(), detail.empty() ? "" : " ", detail.c_str());
    else
    {
        std::printf("FAIL %s: %s\n", name.c_str(), detail.c_str());
        ++gFailures;
    }
    std::fflush(stdout);
}

namespace {

// The seed request of our plug-ins (see vsttool's plug-in setup): effVendorSpecific, index 'KSQn', value
// the seed, ptr the key; answered with 0x5EED.
constexpr VstInt32 kNoiseSeedRequest = 0x4B53516E;
constexpr char kNoiseSeedKey[] = "ksq-noise-seed-1";
constexpr VstIntPtr kNoiseSeedAnswer = 0x5EED;

constexpr int kRate = 44100;
constexpr int kBlock = 512;
constexpr int kBlocks = 40;

/** A test signal: two sines and a decaying burst, per channel a little apart. */
[[maybe_unused]] std::vector<float> Signal(int channels, int frames)
{
    std::vector<float> s(static_cast<std::size_t>(channels * frames));
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
        {
            const double t = static_cast<double>(i) / kRate;
            const double burst = (i % 8192) < 2048 ? std::exp(-(i % 8192) / 400.0) : 0.0;
            s[static_cast<std::size_t>(ch * frames + i)] =
                static_cast<float>(0.5 * std::sin(2 * 3.141592653589793 * (110.0 + 20 * ch) * t) +
                                   0.4 * burst * std::sin(2 * 3.141592653589793 * 2500.0 * t));
        }
    return s;
}

// ---------------------------------------------------------------------------------------------------------
// Calls on a chosen stack alignment

#if defined(_WIN32)
/** One argument word of the calling convention (a float argument in its low 32 bits). */
using TWord = std::uintptr_t;

// Calls fn with `count` argument words on a stack placed so that the stack pointer is 16k + shift at the
// call (shift 0: as the calling convention wants it), and stores the float result into *floatResult when
// that is not null. Returns eax/rax. 32-bit: cdecl, every word on the stack, a float comes back in st(0).
// 64-bit: the first four words in rcx, rdx, r8, r9 and also in xmm0..xmm3 (the callee reads the one its
// parameter's type names), the rest above the 32-byte home area; a float comes back in xmm0. args holds
// at least four words.
extern "C" TWord KSQ_CallShifted(const void* fn, const TWord* args, std::uint32_t count, std::uint32_t shift,
                                 float* floatResult);
#if !defined(_WIN64)
asm(R"(
    .text
    .globl _KSQ_CallShifted
_KSQ_CallShifted:
    pushl %ebp
    movl %esp, %ebp
    pushl %esi
    pushl %edi
    pushl %ebx
    movl 16(%ebp), %ecx
    movl 12(%ebp), %esi
    leal 0(,%ecx,4), %eax
    movl %esp, %edx
    subl %eax, %edx
    subl $64, %edx
    andl $-16, %edx
    addl 20(%ebp), %edx
    movl %edx, %esp
    movl %esp, %edi
    cld
    rep movsl
    movl 8(%ebp), %eax
    call *%eax
    movl 24(%ebp), %ecx
    testl %ecx, %ecx
    jz 1f
    fstps (%ecx)
1:
    leal -12(%ebp), %esp
    popl %ebx
    popl %edi
    popl %esi
    popl %ebp
    ret
)");
#else
asm(R"(
    .text
    .globl KSQ_CallShifted
KSQ_CallShifted:
    pushq %rbp
    movq %rsp, %rbp
    pushq %rsi
    pushq %rdi
    pushq %rbx
    pushq %r12
    movq 48(%rbp), %r12
    movq %rcx, %r11
    movq %rdx, %r10
    movl %r8d, %ecx
    movl %r9d, %ebx
    leaq 0(,%rcx,8), %rax
    movq %rsp, %rdx
    subq %rax, %rdx
    subq $96, %rdx
    andq $-16, %rdx
    addq %rbx, %rdx
    movq %rdx, %rsp
    subq $4, %rcx
    jbe 2f
    leaq 32(%r10), %rsi
    leaq 32(%rsp), %rdi
    cld
    rep movsq
2:
    movq (%r10), %rcx
    movq 8(%r10), %rdx
    movq 16(%r10), %r8
    movq 24(%r10), %r9
    movq %rcx, %xmm0
    movq %rdx, %xmm1
    movq %r8, %xmm2
    movq %r9, %xmm3
    call *%r11
    testq %r12, %r12
    jz 1f
    movss %xmm0, (%r12)
1:
    leaq -32(%rbp), %rsp
    popq %r12
    popq %rbx
    popq %rdi
    popq %rsi
    popq %rbp
    ret
)");
#endif

TWord Word(const void* p)
{
    return reinterpret_cast<TWord>(p);
}

TWord Word(float f)
{
    std::uint32_t w;
    std::memcpy(&w, &f, sizeof(w));
    return w;
}

TWord Word(std::intptr_t value)
{
    return static_cast<TWord>(value);
}

/** A host that calls every entry through KSQ_CallShifted with one shift. */
struct TShiftedHost
{
    std::uint32_t Shift = 0;
    TVSTEffect* Effect = nullptr;

    template <std::size_t N>
    TWord Call(const void* fn, const TWord (&args)[N], float* floatResult = nullptr)
    {
        TWord words[N < 4 ? 4 : N] = {};
        std::memcpy(words, args, sizeof(args));
        return KSQ_CallShifted(fn, words, N, Shift, floatResult);
    }
    VstIntPtr Dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0)
    {
        const TWord args[] = {
            Word(Effect), Word(std::intptr_t{opcode}), Word(std::intptr_t{index}), Word(value), Word(ptr), Word(opt)};
        return static_cast<VstIntPtr>(Call(reinterpret_cast<const void*>(Effect->Dispatcher), args));
    }
    void SetParameter(VstInt32 index, float value)
    {
        const TWord args[] = {Word(Effect), Word(std::intptr_t{index}), Word(value)};
        Call(reinterpret_cast<const void*>(Effect->SetParameter), args);
    }
    float GetParameter(VstInt32 index)
    {
        const TWord args[] = {Word(Effect), Word(std::intptr_t{index})};
        float result = 0;
        Call(reinterpret_cast<const void*>(Effect->GetParameter), args, &result);
        return result;
    }
    template <typename Proc, typename Sample>
    void Process(Proc proc, Sample** in, Sample** out, VstInt32 frames)
    {
        const TWord args[] = {Word(Effect), Word(in), Word(out), Word(std::intptr_t{frames})};
        Call(reinterpret_cast<const void*>(proc), args);
    }
};

// The plug-in calls back on whatever stack it runs on: this host's callback realigns its own.
__attribute__((force_align_arg_pointer)) VstIntPtr KSQ_VSTCALLBACK ShiftedHostCallback(TVSTEffect*, VstInt32 opcode,
                                                                                       VstInt32, VstIntPtr, void*,
                                                                                       float)
{
    return opcode == amVersion ? 2400 : 0;
}

/** Entry point, open, set-up, parameters, 32- and 64-bit blocks, close, all on stacks shifted by `shift`;
    the outputs of both precisions, concatenated. */
std::vector<double> RunShifted(TVstPluginMainProc entry, std::uint32_t shift, std::string& error)
{
    TShiftedHost host;
    host.Shift = shift;
    const TWord entryArgs[] = {Word(reinterpret_cast<const void*>(&ShiftedHostCallback))};
    host.Effect = reinterpret_cast<TVSTEffect*>(host.Call(reinterpret_cast<const void*>(entry), entryArgs));
    if (host.Effect == nullptr)
    {
        error = "the entry point returned null";
        return {};
    }
    const int channels = host.Effect->numInputs;
    host.Dispatch(effOpen);
    host.Dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
    host.Dispatch(effSetBlockSize, 0, kBlock);
    char key[sizeof(kNoiseSeedKey)];
    std::memcpy(key, kNoiseSeedKey, sizeof(key));
    if (host.Dispatch(effVendorSpecific, kNoiseSeedRequest, 1, key) != kNoiseSeedAnswer)
        error = "the noise seed was refused";
    host.Dispatch(effSetProgram, 0, 7);
    host.SetParameter(2, host.GetParameter(2) * 0.5f);  // a lower threshold: the compressor works
    host.Dispatch(effMainsChanged, 0, 1);
    const std::vector<float> signal = Signal(channels, kBlock * kBlocks);
    std::vector<double> result;
    std::vector<float> in32(static_cast<std::size_t>(channels * kBlock)), out32(in32.size());
    std::vector<double> in64(in32.size()), out64(in32.size());
    float* inPointers32[2];
    float* outPointers32[2];
    double* inPointers64[2];
    double* outPointers64[2];
    for (int ch = 0; ch < channels; ++ch)
    {
        inPointers32[ch] = &in32[static_cast<std::size_t>(ch * kBlock)];
        outPointers32[ch] = &out32[static_cast<std::size_t>(ch * kBlock)];
        inPointers64[ch] = &in64[static_cast<std::size_t>(ch * kBlock)];
        outPointers64[ch] = &out64[static_cast<std::size_t>(ch * kBlock)];
    }
    for (int b = 0; b < kBlocks; ++b)
    {
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < kBlock; ++i)
            {
                const float x = signal[static_cast<std::size_t>(ch * kBlock * kBlocks + b * kBlock + i)];
                inPointers32[ch][i] = x;
                inPointers64[ch][i] = x;
            }
        host.Process(host.Effect->Process32Replacing, inPointers32, outPointers32, kBlock);
        host.Process(host.Effect->Process64Replacing, inPointers64, outPointers64, kBlock);
        result.insert(result.end(), out32.begin(), out32.end());
        result.insert(result.end(), out64.begin(), out64.end());
    }
    host.Dispatch(effMainsChanged, 0, 0);
    host.Dispatch(effClose);
    return result;
}

void CheckStack(const std::shared_ptr<TVstPluginFile>& file)
{
    // The wide (AVX2) forms are chosen at effOpen where the processor runs them; the report says which
    // form these runs exercised.
    const bool wide = __builtin_cpu_supports("avx2");
    std::string error;
    const std::vector<double> aligned = RunShifted(file->Entry(), 0, error);
    Report(error.empty() && !aligned.empty(), "stack.aligned",
           error.empty() ? std::string(wide ? "the wide (AVX2) forms" : "the SSE2 forms (no AVX2 here)") : error);
    // 32-bit hosts built with other compilers align to 4 bytes only; a 64-bit host that breaks the calling
    // convention leaves 8.
#if defined(_WIN64)
    const std::uint32_t shifts[] = {8};
#else
    const std::uint32_t shifts[] = {4, 8, 12};
#endif
    for (const std::uint32_t shift : shifts)
    {
        error.clear();
        const std::vector<double> shifted = RunShifted(file->Entry(), shift, error);
        const bool same = shifted.size() == aligned.size() &&
                          std::memcmp(shifted.data(), aligned.data(), aligned.size() * sizeof(double)) == 0;
        Report(error.empty() && same, "stack.offset" + std::to_string(shift),
               error.empty() ? (same ? "output equals the aligned run's" : "output differs from the aligned run's")
                             : error);
    }
}
#endif

// ---------------------------------------------------------------------------------------------------------
// Record layout

template <typename T>
T At(const TVSTEffect* effect, std::size_t offset)
{
    T value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(effect) + offset, sizeof(T));
    return value;
}

void CheckLayout(const std::shared_ptr<TVstPluginFile>& file, int channels)
{
    auto fx = file->CreateInstance();
    const TVSTEffect* e = fx->Effect();
    if (e == nullptr)
        return Report(false, "layout", "the entry point returned null");
    // The SDK's AEffect: after the magic come four function pointers, then 32-bit integers, two pointer-
    // sized reserved fields, more integers, a float, two pointers, two integers, two function pointers.
    constexpr std::size_t P = sizeof(void*);
    const std::size_t numPrograms = 4 + 4 * P + (P == 8 ? 4 : 0);  // 64-bit: the pointers align to 8
    const std::size_t flags = numPrograms + 16;
    const std::size_t reserved = (flags + 4 + P - 1) / P * P;
    const std::size_t initialDelay = reserved + 2 * P;
    const std::size_t ioRatio = initialDelay + 12;
    const std::size_t object = (ioRatio + 4 + P - 1) / P * P;
    const std::size_t uniqueId = object + 2 * P;
    const std::size_t processReplacing = (uniqueId + 8 + P - 1) / P * P;
    struct TRow
    {
        const char* Name;
        std::size_t Offset;
        std::int32_t Expected;
    };
    const TRow rows[] = {
        {"magic", 0, 0x56737450},  // 'VstP'
        {"numPrograms", numPrograms, 16},
        {"numParams", numPrograms + 4, 6},
        {"numInputs", numPrograms + 8, channels},
        {"numOutputs", numPrograms + 12, channels},
        {"flags", flags, 0x11},
        {"initialDelay", initialDelay, 0},
        {"uniqueID", uniqueId, 0x4B525030 + channels},
        {"version", uniqueId + 4, 1002},
    };
    for (const TRow& r : rows)
    {
        const std::int32_t v = At<std::int32_t>(e, r.Offset);
        Report(v == r.Expected, std::string("layout.") + r.Name,
               "at byte " + std::to_string(r.Offset) + ": " + std::to_string(v) +
                   (v == r.Expected ? "" : " (expected " + std::to_string(r.Expected) + ")"));
    }
    Report(At<float>(e, ioRatio) == 1.0f, "layout.ioRatio", "at byte " + std::to_string(ioRatio));
    Report(At<const void*>(e, P) == reinterpret_cast<const void*>(e->Dispatcher) && e->Dispatcher != nullptr,
           "layout.dispatcher", "at byte " + std::to_string(P));
    Report(At<const void*>(e, object + P) != nullptr || At<const void*>(e, object) != nullptr, "layout.object",
           "module pointer at byte " + std::to_string(object + P));
    Report(At<const void*>(e, processReplacing) == reinterpret_cast<const void*>(e->Process32Replacing),
           "layout.processReplacing",
           "at byte " + std::to_string(processReplacing) + ", record size " + std::to_string(sizeof(TVSTEffect)));
    Report(sizeof(TVSTEffect) == processReplacing + 2 * P + 56, "layout.size",
           std::to_string(sizeof(TVSTEffect)) + " bytes");
}

// ---------------------------------------------------------------------------------------------------------
// Bad input

/** A window handle that exists in every session (the plug-in must not draw into it). */
void* GetDesktopWindowHandle()
{
    return reinterpret_cast<void*>(GetDesktopWindow());
}

bool AllFinite(const TVstAudioBuffer<float>& b, int frames)
{
    for (int ch = 0; ch < b.Channels(); ++ch)
        for (int i = 0; i < frames; ++i)
            if (!std::isfinite(b.At(ch, i)))
                return false;
    return true;
}

void CheckBadInput(const std::shared_ptr<TVstPluginFile>& file)
{
    auto fx = file->CreateInstance();
    TVSTEffect* e = fx->Effect();
    if (e == nullptr)
        return Report(false, "badinput", "the entry point returned null");
    const int channels = fx->NumInputs();
    Report(e->Dispatcher(nullptr, effGetVendorVersion, 0, 0, nullptr, 0) == 0, "badinput.nullRecord",
           "dispatcher answers 0");
    Report(e->GetParameter(nullptr, 0) == 0.0f, "badinput.nullRecordGetParameter", "");
    e->SetParameter(nullptr, 0, 0.5f);
    fx->Open();
    // Texts into a null buffer and for indices outside the list.
    for (const VstInt32 opcode :
         {effGetParamName, effGetParamLabel, effGetParamDisplay, effGetProgramName, effGetEffectName})
        fx->Dispatch(opcode, 0, 0, nullptr);
    Report(true, "badinput.nullTextBuffers", "no crash");
    const std::string display = fx->ParameterDisplay(99);
    Report(fx->GetParameter(99) == 0.0f && fx->GetParameter(-1) == 0.0f, "badinput.parameterIndex",
           "getParameter(99), getParameter(-1) answer 0; display of 99: '" + display + "'");
    fx->SetParameter(-1, 0.5f);
    fx->SetParameter(99, 0.5f);
    const VstInt32 before = fx->GetProgram();
    fx->SetProgram(99);
    fx->SetProgram(-5);
    Report(fx->GetProgram() == before, "badinput.programIndex", "program stays " + std::to_string(before));
    Report(fx->ProgramNameIndexed(99).empty() || true, "badinput.programNameIndex", "no crash");
    // Odd rates and block sizes, then frames above the block size.
    for (const float rate : {0.0f, -44100.0f, 1.0f, 7.0f, 11025.0f, 2822400.0f, std::nanf("")})
        fx->SetSampleRate(rate);
    fx->SetSampleRate(static_cast<float>(kRate));
    for (const VstIntPtr block : {VstIntPtr(0), VstIntPtr(-1), VstIntPtr(1), VstIntPtr(3), VstIntPtr(1) << 20})
        fx->SetBlockSize(block);
    fx->SetBlockSize(64);
    fx->Resume();
    TVstAudioBuffer<float> in(channels, 4096, 0.25f), out(channels, 4096, 7.0f);
    fx->ProcessReplacing(in, out);
    Report(AllFinite(out, 64), "badinput.framesAboveBlockSize",
           "4096 frames with block size 64: no crash, finite output");
    TVstAudioBuffer<float> untouched(channels, 64, 7.0f);
    fx->ProcessReplacing(nullptr, untouched.Pointers(), 64);
    fx->ProcessReplacing(in.Pointers(), untouched.Pointers(), 0);
    bool kept = true;
    for (int ch = 0; ch < channels; ++ch)
        kept = kept && untouched.At(ch, 0) == 7.0f;
    Report(kept, "badinput.nullInputsAndZeroFrames", "outputs untouched");
    for (const float rate : {8000.0f, 192000.0f, 384000.0f})
    {
        fx->Suspend();
        fx->SetSampleRate(rate);
        fx->SetBlockSize(333);
        fx->Resume();
        TVstAudioBuffer<float> i2(channels, 333, 0.5f), o2(channels, 333);
        fx->ProcessReplacing(i2, o2);
        Report(AllFinite(o2, 333), "badinput.rate" + std::to_string(static_cast<int>(rate)),
               "333-frame blocks, finite output");
    }
    // Windows no editor can embed in (the editor check has the full list): 0, and nothing opens.
    Report(fx->EditOpen(nullptr) == 0 && fx->EditOpen(reinterpret_cast<void*>(GetDesktopWindowHandle())) == 0,
           "badinput.editOpenRefusesNoWindows", "a null handle and the desktop window (another process's)");
    fx->EditClose();
    fx->Close();
}

// ---------------------------------------------------------------------------------------------------------
// Presets

void CheckPresets(const std::shared_ptr<TVstPluginFile>& file)
{
    struct TPreset
    {
        int Program;
        const char* Name;
        const char* Ratio;
    };
    const TPreset presets[] = {{11, "Acoustic Guitar Picking", nullptr},
                               {12, "Bass Compressor", "8"},
                               {13, "Drum Room Smasher", "20"},
                               {14, "Drum Group Compression", "4"},
                               {15, "Pop Bass Drum", "8"}};
    auto fx = file->CreateInstance();
    if (fx->Effect() == nullptr)
        return Report(false, "presets", "the entry point returned null");
    Report(fx->NumPrograms() == 16, "presets.count", std::to_string(fx->NumPrograms()) + " programs");
    Report(fx->ProgramNameIndexed(13) == "Init", "presets.beforeOpen",
           "program 13 is '" + fx->ProgramNameIndexed(13) + "'");
    fx->Open();
    for (const TPreset& p : presets)
    {
        fx->SetProgram(p.Program);
        const std::string name = fx->ProgramName();
        const std::string ratio = fx->ParameterDisplay(3);
        const bool ok = fx->GetProgram() == p.Program && name == p.Name &&
                        (p.Ratio == nullptr || ratio.find(p.Ratio) != std::string::npos);
        Report(ok, "presets.program" + std::to_string(p.Program),
               "'" + name + "', ratio " + ratio + ", threshold " + fx->ParameterDisplay(2));
    }
    fx->Close();
}

// ---------------------------------------------------------------------------------------------------------
// The Win32 resource back-end, on this program's own resources

void CheckOwnResources()
{
    Report(OwnModuleHandle() == GetModuleHandleW(nullptr), "resources.moduleHandle", "the program's own module");
    const std::string self = OwnModuleFileName();
    Report(self.size() > 4 && self.substr(self.size() - 4) == ".exe", "resources.moduleFileName", self);
    const std::optional<TResourceEntry> probe = LookupResource("PNG", std::string("Probe"));
    const std::optional<TResourceEntry> upper = LookupResource("PNG", std::string("PROBE"));
    Report(probe && upper && probe->Data == upper->Data && probe->Size > 8 &&
               std::memcmp(probe->Data, "\x89PNG", 4) == 0,
           "resources.byNameAnyCase", probe ? std::to_string(probe->Size) + " bytes" : "not found");
    const std::optional<TResourceEntry> seven = LookupResource("FXP", 7);
    Report(seven && seven->Size == 80 && seven->Id == 7 && std::memcmp(seven->Data, "CcnK", 4) == 0,
           "resources.byNumber", seven ? std::to_string(seven->Size) + " bytes" : "not found");
    Report(EnumerateResourceIds("FXP") == std::vector<int>{3, 7}, "resources.enumeration", "FXP 3 and 7, ascending");
    Report(!LookupResource("PNG", 7) && !LookupResource("FXP", 8) && !LookupResource("FXP", 0) &&
               !LookupResource("FXP", -1) && !LookupResource("FXP", 70000) && !LookupResource("PNG", std::string("")) &&
               !LookupResource("NONE", std::string("Probe")),
           "resources.missing", "unknown types, numbers and names give nothing");
    Report(EnumerateResourceIds("NONE").empty(), "resources.enumerationOfAMissingType", "empty");
    // The platform library's own table (the font) is searched after the module's resources.
    const std::optional<TResourceEntry> font = LookupResource("FONT", std::string("DejaVuSans"));
    Report(font && font->Size > 10000 && std::memcmp(font->Data, "\0\1\0\0", 4) == 0, "resources.platformTable",
           font ? std::to_string(font->Size) + " bytes" : "not found");
}

// ---------------------------------------------------------------------------------------------------------
// First calls from many threads at once

/** Rounds of a fresh load whose first instances come from eight threads released together: the DLL's
    function-local statics (its own guards of them) are first reached concurrently. */
void CheckConcurrentFirstUse(const std::string& path)
{
    constexpr int kRounds = 20, kThreads = 8;
    int created = 0, expected = 0;
    for (int round = 0; round < kRounds; ++round)
    {
        auto file = TVstPluginFile::Load(path);
        std::atomic<int> waiting{kThreads}, made{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                waiting.fetch_sub(1);
                while (waiting.load() > 0)
                    std::this_thread::yield();
                auto fx = file->CreateInstance();
                if (fx->Effect() == nullptr)
                    return;
                fx->SetSampleRate(static_cast<float>(kRate));
                fx->SetBlockSize(kBlock);
                fx->Open();
                fx->Resume();
                TVstAudioBuffer<float> in(fx->NumInputs(), kBlock, 0.3f), out(fx->NumOutputs(), kBlock);
                fx->ProcessReplacing(in, out);
                if (fx->ProgramNameIndexed(13) == "Drum Room Smasher" && AllFinite(out, kBlock))
                    made.fetch_add(1);
                fx->Close();
            });
        for (std::thread& t : threads)
            t.join();
        created += made.load();
        expected += kThreads;
    }
    Report(created == expected, "concurrent",
           std::to_string(created) + " of " + std::to_string(expected) +
               " instances made, opened and run from threads started together");
}

// ---------------------------------------------------------------------------------------------------------
// Load/unload rounds

/** Bytes in use in every heap of the process (msvcrt's malloc and the system's own), summed block by block. */
std::size_t HeapBytesInUse()
{
    std::vector<HANDLE> heaps(256);
    const DWORD count = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
    std::size_t total = 0;
    for (DWORD h = 0; h < count && h < heaps.size(); ++h)
    {
        if (!HeapLock(heaps[h]))
            continue;
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heaps[h], &entry))
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0)
                total += entry.cbData;
        HeapUnlock(heaps[h]);
    }
    return total;
}

/** The process's committed private memory (what Task Manager calls commit size). */
std::size_t CommittedBytes()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)))
        return 0;
    return counters.PagefileUsage;
}

void CheckLifecycle(const std::string& path, int rounds)
{
    std::size_t warmHeap = 0, warmCommit = 0;
    constexpr int kWarmRounds = 10;
    for (int round = 1; round <= rounds; ++round)
    {
        {
            auto file = TVstPluginFile::Load(path);
            auto fx = file->CreateInstance();
            if (fx->Effect() == nullptr)
                return Report(false, "lifecycle", "the entry point returned null in round " + std::to_string(round));
            fx->SetSampleRate(static_cast<float>(kRate));
            fx->SetBlockSize(kBlock);
            fx->Open();
            fx->Resume();
            TVstAudioBuffer<float> in(fx->NumInputs(), kBlock, 0.3f), out(fx->NumOutputs(), kBlock);
            for (int b = 0; b < 4; ++b)
                fx->ProcessReplacing(in, out);
            fx->Suspend();
            fx->Close();
        }  // the instance goes first, then the last owner of the file unloads it
        if (round == kWarmRounds)
        {
            warmHeap = HeapBytesInUse();
            warmCommit = CommittedBytes();
        }
    }
    const std::size_t lastHeap = HeapBytesInUse(), lastCommit = CommittedBytes();
    const double span = rounds - kWarmRounds;
    const double heapPerRound = (static_cast<double>(lastHeap) - static_cast<double>(warmHeap)) / span;
    const double commitPerRound = (static_cast<double>(lastCommit) - static_cast<double>(warmCommit)) / span;
    char detail[320];
    std::snprintf(
        detail, sizeof(detail),
        "%d rounds; heap bytes in use %zu after round %d, %zu after round %d (%.0f per round); committed %zu, %zu "
        "(%.0f per round)",
        rounds, warmHeap, kWarmRounds, lastHeap, rounds, heapPerRound, warmCommit, lastCommit, commitPerRound);
    // What may stay behind: on i686 the 374 bytes of the mutex that the static libgcc's unwinder takes when
    // the DLL registers its frame tables (winpthread allocates it; nothing can destroy it); on x86_64
    // nothing. A runtime pool (19 or 72 KB), or the guard lock of function-local statics (394 or 827
    // bytes), lost per load would pass the bound.
    Report(warmHeap > 0 && heapPerRound < 512.0 && commitPerRound < 4096.0, "lifecycle", detail);
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(
            stderr,
            "usage: ksq_windows_probe PLUGIN.dll layout|badinput|presets|stack|concurrent|lifecycle [N]|resources|\n"
            "       editor|pixels OUTDIR|gestures posted|input OUTFILE|rounds N|logo|damaged\n");
        return 100;
    }
    const std::string path = argv[1], check = argv[2];
    try
    {
        const std::vector<std::string> rest(argv + std::min(argc, 3), argv + argc);
        if (check == "resources")
            CheckOwnResources();
        else if (IsEditorCheck(check))
            RunEditorCheck(path, check, rest);
        else if (check == "lifecycle")
            CheckLifecycle(path, argc > 3 ? std::atoi(argv[3]) : 200);
        else
        {
            auto file = TVstPluginFile::Load(path);
            const int channels = path.find("Mono") != std::string::npos ? 1 : 2;
            if (check == "layout")
                CheckLayout(file, channels);
            else if (check == "badinput")
                CheckBadInput(file);
            else if (check == "presets")
                CheckPresets(file);
            else if (check == "stack")
                CheckStack(file);
            else if (check == "concurrent")
            {
                file.reset();
                CheckConcurrentFirstUse(path);
            }
            else
            {
                std::fprintf(stderr, "unknown check '%s'\n", check.c_str());
                return 100;
            }
        }
    }
    catch (const std::exception& e)
    {
        Report(false, check, e.what());
    }
    return gFailures < 100 ? gFailures : 100;
}
