// The process calls of both built plug-in files allocate nothing and make no system call, through every
// entry, in both precisions, for short and long blocks; so does run of the LV2 DSP binary's two plug-ins,
// control changes and runs longer than its pieces included. One more instance keeps little on the heap.
//
// Allocations: this executable replaces the C allocator's entry points with counting ones that forward to
// the C library. The plug-in's operator new (the C++ runtime's) calls malloc through the dynamic
// linker, so it reaches these counters too, provided the executable exports them: they are defined with
// default visibility (the build hides everything else, and Clang, unlike GCC, hides these as well unless
// told) and the link exports them by name. The test first makes sure that the plug-in's allocations do
// reach them. They also keep the sum of the usable sizes of the blocks allocated and not yet freed.
// System calls: a child process installs a filter that traps every system call but its own exit,
// processes, and exits with the number it trapped.
#include "support/KSQ_Sanitizers.h"
#include "support/KSQ_TestHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#if defined(__linux__)
#include <csignal>
#include <cstddef>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>
#endif

#ifdef KSQ_LV2_BUNDLE_DIR
#include <dlfcn.h>
#include <lv2/core/lv2.h>
#endif

#if KSQ_TEST_SANITIZED_ALLOCATOR
#define KSQ_COUNT_ALLOCATIONS 0  // the sanitizer owns the allocator
#elif defined(__linux__) && defined(__GLIBC__)
#define KSQ_COUNT_ALLOCATIONS 1
#else
#define KSQ_COUNT_ALLOCATIONS 0
#endif

// ---- counting allocator --------------------------------------------------------------------------------

#if KSQ_COUNT_ALLOCATIONS
#include <malloc.h>  // malloc_usable_size

namespace {
thread_local bool tCounting = false;
std::atomic<long> gAllocatorCalls{0};
std::atomic<long> gLiveBytes{0};  // usable bytes allocated minus those freed while counting

inline void Count() noexcept
{
    if (tCounting)
        gAllocatorCalls.fetch_add(1, std::memory_order_relaxed);
}

/** The block's usable size counts, allocator rounding included: that is what its pages hold. */
inline void CountBytes(void* p, long sign) noexcept
{
    if (tCounting && p != nullptr)
        gLiveBytes.fetch_add(sign * static_cast<long>(malloc_usable_size(p)), std::memory_order_relaxed);
}

inline void* Counted(void* p) noexcept
{
    CountBytes(p, 1);
    return p;
}
}  // namespace

// Seen by the dynamic linker, so that the plug-in files bind to these and not to the C library's.
#define KSQ_INTERPOSED __attribute__((visibility("default")))

extern "C" {
void* __libc_malloc(std::size_t);
void __libc_free(void*);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);

KSQ_INTERPOSED void* malloc(std::size_t size)
{
    Count();
    return Counted(__libc_malloc(size));
}
KSQ_INTERPOSED void free(void* p)
{
    if (p != nullptr)
        Count();
    CountBytes(p, -1);
    __libc_free(p);
}
KSQ_INTERPOSED void* calloc(std::size_t n, std::size_t size)
{
    Count();
    return Counted(__libc_calloc(n, size));
}
KSQ_INTERPOSED void* realloc(void* p, std::size_t size)
{
    Count();
    CountBytes(p, -1);
    void* q = __libc_realloc(p, size);
    if (q == nullptr && size != 0)
        CountBytes(p, 1);  // the old block stays
    return Counted(q);
}
KSQ_INTERPOSED void* memalign(std::size_t alignment, std::size_t size)
{
    Count();
    return Counted(__libc_memalign(alignment, size));
}
KSQ_INTERPOSED void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    Count();
    return Counted(__libc_memalign(alignment, size));
}
KSQ_INTERPOSED int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    Count();
    void* p = Counted(__libc_memalign(alignment, size));
    if (p == nullptr)
        return 12;  // ENOMEM
    *out = p;
    return 0;
}
}
#endif

namespace {

using KSQ_Test::kPluginBuilds;
using KSQ_Test::TPluginFileTest;

/** The buffers of one call of every process entry. */
struct TCallBuffers
{
    TCallBuffers(int channels, int frames)
        : Frames(frames), In(channels, frames), Out(channels, frames), In64(channels, frames), Out64(channels, frames)
    {
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < frames; ++i)
            {
                In.At(ch, i) = static_cast<float>(0.5 * std::sin(0.03 * i + ch));
                In64.At(ch, i) = In.At(ch, i);
            }
    }
    TCallBuffers(const TCallBuffers&) = delete;
    TCallBuffers& operator=(const TCallBuffers&) = delete;

    /** The accumulating, the 32-bit and the 64-bit replacing entry, in this order. */
    void CallEveryEntry(TVstPluginInstance& fx)
    {
        fx.Process(In.Pointers(), Out.Pointers(), Frames);
        fx.ProcessReplacing(In.Pointers(), Out.Pointers(), Frames);
        fx.ProcessDoubleReplacing(In64.Pointers(), Out64.Pointers(), Frames);
    }

    int Frames;
    TVstAudioBuffer<float> In, Out;
    TVstAudioBuffer<double> In64, Out64;
};

/** Block lengths shorter and longer than the module's chunks and its accumulating scratch. */
std::vector<std::unique_ptr<TCallBuffers>> CallsOfEveryLength(int channels)
{
    std::vector<std::unique_ptr<TCallBuffers>> calls;
    for (int frames : {1, 64, 512, 3000})
        calls.push_back(std::make_unique<TCallBuffers>(channels, frames));
    return calls;
}

using PluginRealTime = TPluginFileTest;

TEST_P(PluginRealTime, ProcessingAllocatesNothing)
{
#if !KSQ_COUNT_ALLOCATIONS
    GTEST_SKIP() << "allocations are counted only with the C library's allocator (not under the sanitizer)";
#else
    // The counters see the plug-in file's own allocations: creating an instance allocates.
    tCounting = true;
    auto fx = Create();
    tCounting = false;
    ASSERT_GT(gAllocatorCalls.exchange(0), 0) << "the plug-in's allocations do not reach the counters";

    KSQ_Test::OpenForPlaying(*fx);
    auto calls = CallsOfEveryLength(Build().Channels);
    // Once warmed up (the first call of each entry resolves its symbols), processing allocates nothing.
    for (auto& call : calls)
        call->CallEveryEntry(*fx);
    for (auto& call : calls)
    {
        gAllocatorCalls.store(0);
        tCounting = true;
        call->CallEveryEntry(*fx);
        tCounting = false;
        EXPECT_EQ(gAllocatorCalls.load(), 0) << call->Frames << " frames";
    }
#endif
}

// What one more instance keeps on the heap once it has been set up and has played: its module, parameters,
// programs and DSP objects, and our host's record of it (some 700 bytes); 12.0 KiB mono, 14.6 KiB stereo
// when this bound was set. An instance may take at most 20 KiB of resident memory, and on the heap its
// blocks are most of that; the rest is the allocator's slack. The MIDI output queue (40 KiB) and the
// accumulating entry's scratch (4 KiB a channel) are pages of their own, untouched here, and the signal
// path's work buffers live on the calling thread's stack: back on the heap, any of them breaks the bound.
constexpr long kMaxHeapBytesPerInstance = 18 * 1024;

TEST_P(PluginRealTime, AnInstanceKeepsLittleOnTheHeap)
{
#if !KSQ_COUNT_ALLOCATIONS
    GTEST_SKIP() << "allocations are counted only with the C library's allocator (not under the sanitizer)";
#else
    // The first instance of a loaded file also makes what every later one shares (the stored
    // description, the class registries): that is not counted.
    auto calls = CallsOfEveryLength(Build().Channels);
    auto first = Create();
    KSQ_Test::OpenForPlaying(*first);
    calls.front()->CallEveryEntry(*first);

    gLiveBytes.store(0);
    tCounting = true;
    auto fx = Create();
    KSQ_Test::OpenForPlaying(*fx);
    for (auto& call : calls)
        call->CallEveryEntry(*fx);
    tCounting = false;
    const long liveBytes = gLiveBytes.load();
    RecordProperty("HeapBytesPerInstance", static_cast<int>(liveBytes));
    EXPECT_GT(liveBytes, 0) << "the plug-in's allocations do not reach the counters";
    EXPECT_LE(liveBytes, kMaxHeapBytesPerInstance);
#endif
}

#if defined(__linux__) && defined(__x86_64__)
volatile std::sig_atomic_t gTrappedSystemCalls = 0;  // written by the trap handler only

void OnSystemCall(int, siginfo_t*, void* context)
{
    gTrappedSystemCalls = gTrappedSystemCalls + 1;
    // The call did not run; it returns "no such function" to its caller.
    static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RAX] = -ENOSYS;
}

/** Traps every system call of this thread except exit_group and the return from the trap handler. */
bool TrapSystemCalls()
{
    struct sigaction action = {};
    action.sa_sigaction = OnSystemCall;
    action.sa_flags = SA_SIGINFO;
    if (sigaction(SIGSYS, &action, nullptr) != 0)
        return false;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_exit_group, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_rt_sigreturn, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
    };
    sock_fprog program = {static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}
#endif

TEST_P(PluginRealTime, ProcessingMakesNoSystemCall)
{
#if !(defined(__linux__) && defined(__x86_64__))
    GTEST_SKIP() << "system calls are trapped on x86-64 Linux only";
#else
    constexpr int kCannotTrap = 200;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        auto fx = Create();
        KSQ_Test::OpenForPlaying(*fx);
        auto calls = CallsOfEveryLength(Build().Channels);
        for (auto& call : calls)
            call->CallEveryEntry(*fx);  // warm up, before the filter goes on
        if (!TrapSystemCalls())
            syscall(SYS_exit_group, kCannotTrap);
        for (auto& call : calls)
            call->CallEveryEntry(*fx);
        const int trapped = gTrappedSystemCalls;
        syscall(SYS_exit_group, trapped < 100 ? trapped : 100);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (WEXITSTATUS(status) == kCannotTrap)
        GTEST_SKIP() << "this machine does not let a process filter its system calls";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "system calls while processing";
#endif
}

INSTANTIATE_TEST_SUITE_P(Builds, PluginRealTime, ::testing::ValuesIn(kPluginBuilds), KSQ_Test::BuildName);

#ifdef KSQ_LV2_BUNDLE_DIR
// ---- the LV2 DSP binary ---------------------------------------------------------------------------------

/** One plug-in of the LV2 DSP binary, active, every port connected; 5000 frames of buffers (more than a
    piece of 4096 frames, which a host that names no block length gets). */
class TLv2RealTimeRun
{
public:
    static constexpr std::uint32_t kMaxFrames = 5000;

    explicit TLv2RealTimeRun(std::uint32_t index)
    {
        FLibrary = dlopen(KSQ_LV2_BUNDLE_DIR "/VeltrasonicCompressor.so", RTLD_NOW | RTLD_LOCAL);
        const auto entry = FLibrary != nullptr
                               ? reinterpret_cast<LV2_Descriptor_Function>(dlsym(FLibrary, "lv2_descriptor"))
                               : nullptr;
        FDescriptor = entry != nullptr ? entry(index) : nullptr;
        if (FDescriptor == nullptr)
            return;
        FHandle = FDescriptor->instantiate(FDescriptor, 44100.0, KSQ_LV2_BUNDLE_DIR "/", nullptr);
        if (FHandle == nullptr)
            return;
        const std::uint32_t channels = index + 1;
        FControls = {15.0f, 75.0f, -10.0f, 4.0f, 2.0f, 6.0f, 0.0f};
        FAudio.assign(2 * channels, std::vector<float>(kMaxFrames));
        for (std::uint32_t i = 0; i < FControls.size(); ++i)
            FDescriptor->connect_port(FHandle, i, &FControls[i]);
        for (std::uint32_t k = 0; k < FAudio.size(); ++k)
        {
            for (std::uint32_t i = 0; i < kMaxFrames; ++i)
                FAudio[k][i] = static_cast<float>(0.5 * std::sin(0.03 * i + k));
            FDescriptor->connect_port(FHandle, static_cast<std::uint32_t>(FControls.size()) + k, FAudio[k].data());
        }
        FDescriptor->activate(FHandle);
    }
    ~TLv2RealTimeRun()
    {
        if (FHandle != nullptr)
        {
            FDescriptor->deactivate(FHandle);
            FDescriptor->cleanup(FHandle);
        }
        if (FLibrary != nullptr)
            dlclose(FLibrary);
    }
    bool Ok() const { return FHandle != nullptr; }
    /** Runs of every length, each after a change of Threshold and Release (the control path). */
    void RunEveryLength()
    {
        for (std::uint32_t frames : {1u, 64u, 512u, 3000u, kMaxFrames})
        {
            FControls[2] = FControls[2] == -10.0f ? -20.0f : -10.0f;
            FControls[1] = FControls[1] == 75.0f ? 120.0f : 75.0f;
            FDescriptor->run(FHandle, frames);
        }
    }

private:
    void* FLibrary = nullptr;
    const LV2_Descriptor* FDescriptor = nullptr;
    LV2_Handle FHandle = nullptr;
    std::vector<float> FControls;
    std::vector<std::vector<float>> FAudio;
};

class Lv2RealTime : public ::testing::TestWithParam<std::uint32_t>
{};

TEST_P(Lv2RealTime, RunAllocatesNothing)
{
#if !KSQ_COUNT_ALLOCATIONS
    GTEST_SKIP() << "allocations are counted only with the C library's allocator (not under the sanitizer)";
#else
    // The counters see the binary's own allocations: instantiating the module allocates.
    gAllocatorCalls.store(0);
    tCounting = true;
    TLv2RealTimeRun run(GetParam());
    tCounting = false;
    ASSERT_TRUE(run.Ok()) << dlerror();
    ASSERT_GT(gAllocatorCalls.load(), 100) << "the binary's allocations do not reach the counters";
    run.RunEveryLength();  // warm up
    gAllocatorCalls.store(0);
    tCounting = true;
    run.RunEveryLength();
    tCounting = false;
    EXPECT_EQ(gAllocatorCalls.load(), 0);
#endif
}

TEST_P(Lv2RealTime, RunMakesNoSystemCall)
{
#if !(defined(__linux__) && defined(__x86_64__))
    GTEST_SKIP() << "system calls are trapped on x86-64 Linux only";
#else
    constexpr int kCannotTrap = 200;
    constexpr int kNotMade = 201;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        TLv2RealTimeRun run(GetParam());
        if (!run.Ok())
            syscall(SYS_exit_group, kNotMade);
        run.RunEveryLength();  // warm up, before the filter goes on
        if (!TrapSystemCalls())
            syscall(SYS_exit_group, kCannotTrap);
        run.RunEveryLength();
        const int trapped = gTrappedSystemCalls;
        syscall(SYS_exit_group, trapped < 100 ? trapped : 100);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (WEXITSTATUS(status) == kCannotTrap)
        GTEST_SKIP() << "this machine does not let a process filter its system calls";
    ASSERT_NE(WEXITSTATUS(status), kNotMade) << "the LV2 instance was not made";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "system calls while running";
#endif
}

INSTANTIATE_TEST_SUITE_P(MonoAndStereo, Lv2RealTime, ::testing::Values(0u, 1u),
                         [](const auto& info) { return info.param == 0 ? "Mono" : "Stereo"; });
#endif

}  // namespace
