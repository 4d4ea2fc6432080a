// Our host library against a probe plug-in that forwards any host request: entry lookup, the answers of
// the configuration, the request log (also from audio threads), identity buffer filling, and the rule
// that a closed record is never touched again.
#include "vsthost/KSQ_BinaryFileInfo.h"
#include "vsthost/KSQ_VstHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifndef KSQ_HOST_PROBE_DIR
#error "KSQ_HOST_PROBE_DIR must name the folder of the probe plug-ins"
#endif

namespace {
// Opcodes private to the probe, sent through the ordinary dispatcher. The first copies out the
// 256-byte buffer the probe offered for the product name while it was being created, the second
// makes it send a request that carries no known record, and the third returns how many records it
// has not yet freed.
constexpr VstInt32 kProbeCreationBuffer = 1000;
constexpr VstInt32 kProbeOrphanRequest = 1001;
constexpr VstInt32 kProbeOpenRecords = 1002;

// Nothing here checks that the file exists, which the load failure test relies on. "Full" becomes
// KSQ_HostProbeFull.so in the probe folder.
std::string ProbePath(const char* name)
{
    return std::string(KSQ_HOST_PROBE_DIR) + "/KSQ_HostProbe" + name + ".so";
}

std::shared_ptr<TVstPluginFile> LoadProbe()
{
    return TVstPluginFile::Load(ProbePath("Full"));
}

/** Has the probe send one host request through the callback; returns the host's answer. */
VstIntPtr SendRequest(TVstPluginInstance& fx, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                      void* ptr = nullptr, float opt = 0.0f)
{
    // The probe unpacks the request from the index argument: opcode in the low 16 bits, the
    // request's own index above them. Index 860 adds 860 * 65536 = 56360960. The opcode must stay
    // below 65536 and the index between 0 and 32767, or the two run into each other or overflow
    // the 32-bit integer.
    return fx.Dispatch(effVendorSpecific, opcode | (index << 16), value, ptr, opt);
}

std::vector<unsigned char> CreationBuffer(TVstPluginInstance& fx)
{
    // Starts as zeros, so any 0xEE found later was put there by the probe and marks a byte the
    // host did not write.
    std::vector<unsigned char> buffer(256, 0);
    // EXPECT and not ASSERT, because a fatal gtest assertion needs a function returning void.
    // After a failure the caller still gets a buffer of 256 bytes and can index it.
    EXPECT_EQ(fx.Dispatch(kProbeCreationBuffer, 0, 0, buffer.data()), 256);
    return buffer;
}

// ---- loading ---------------------------------------------------------------------------------------------

TEST(VstHost, LoadFindsVSTPluginMainElseMain)
{
    struct TCase
    {
        const char* Probe;
        const char* EntryName;
        bool HasVstPluginMain;
    };
    constexpr TCase kCases[] = {{"Full", "VSTPluginMain", true}, {"MainOnly", "main", false}};
    for (const TCase& c : kCases)
    {
        SCOPED_TRACE(c.Probe);
        auto file = TVstPluginFile::Load(ProbePath(c.Probe));
        EXPECT_EQ(file->EntryName(), c.EntryName);
        // Proves that the MainOnly probe really lacks the preferred entry; without that, its case
        // would not show the fallback to "main".
        EXPECT_EQ(file->FindSymbol("VSTPluginMain") != nullptr, c.HasVstPluginMain);
        auto fx = file->CreateInstance();
        ASSERT_TRUE(fx->IsCreated());
        EXPECT_EQ(fx->UniqueIdText(), "KPRB");
    }
}

TEST(VstHost, LoadFailuresNameTheReason)
{
    struct TCase
    {
        std::string Path;
        const char* MessagePart;
    };
    // The first file loads but has neither entry; the second is missing, and its message has to
    // carry the file name so that a user can see which path failed.
    const TCase kCases[] = {
        {ProbePath("NoEntry"), "no entry point"},
        {ProbePath("DoesNotExist"), "DoesNotExist"},
    };
    for (const TCase& c : kCases)
    {
        SCOPED_TRACE(c.Path);
        // Written out by hand because EXPECT_THROW gives no access to the message. ADD_FAILURE is
        // reached only when Load returns; an exception of another type leaves the test body and
        // gtest reports it.
        try
        {
            TVstPluginFile::Load(c.Path);
            ADD_FAILURE() << "loaded";
        }
        catch (const EVstHostError& e)
        {
            EXPECT_NE(std::string(e.what()).find(c.MessagePart), std::string::npos) << e.what();
        }
    }
}

TEST(VstHost, ExportedSymbolsReadTheDynamicTable)
{
    struct TCase
    {
        const char* Probe;
        std::vector<std::string> Expected;
    };
    // The lists are compared whole, so one more symbol exported by a probe fails its case. NoEntry
    // exports a symbol of its own, which tells a table that was read from one that came back
    // empty.
    const TCase kCases[] = {
        {"Full", {"VSTPluginMain"}},
        {"MainOnly", {"main"}},
        {"NoEntry", {"ProbeNoEntry"}},
    };
    for (const TCase& c : kCases)
    {
        SCOPED_TRACE(c.Probe);
        std::vector<std::string> names = ExportedSymbols(ProbePath(c.Probe));
        // The order of a dynamic symbol table is up to the linker, so the names are sorted before
        // the comparison.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.Expected);
    }
    const std::string notElf = ::testing::TempDir() + "ksq_not_an_elf_file.so";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next line reads it.
    std::ofstream(notElf) << "plain text";
    EXPECT_THROW(ExportedSymbols(notElf), EVstHostError);
}

// A PE image of our own making: one section holding an export directory with two names and two import
// descriptors, as a DLL of either width lays them out.
std::vector<char> MakePeImage(bool wide, std::uint16_t machine)
{
    // 0x200 bytes of headers plus one section of 0x1000. Everything not set below stays zero, and
    // the end of the import list depends on that.
    std::vector<char> image(0x1200, 0);
    // Both number writers store the low byte first, as PE requires, whatever the byte order of the
    // machine running the test.
    const auto put16 = [&](std::size_t at, std::uint32_t v) {
        image[at] = char(v);
        image[at + 1] = char(v >> 8);
    };
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            image[at + i] = char(v >> (8 * i));
    };
    // Copies the terminating NUL too, since names in a PE file are found by address alone and
    // carry no length.
    const auto putText = [&](std::size_t at, const char* text) {
        std::memcpy(&image[at], text, std::strlen(text) + 1);
    };
    image[0] = 'M', image[1] = 'Z';
    // The field at 0x3C holds the offset of the PE signature. Written low byte first, 0x00004550
    // gives the bytes 'P', 'E', 0, 0 at 0x40.
    put32(0x3C, 0x40);
    put32(0x40, 0x00004550);
    put16(0x44, machine);
    put16(0x46, 1);  // one section
    // Fixed fields plus 16 data directories of 8 bytes: 112 + 128 = 240 for the wide form, 96 +
    // 128 = 224 for the narrow one. The section table starts right after, so a wrong size here
    // makes a reader look for it in the wrong place.
    const std::uint32_t optionalSize = wide ? 240 : 224;
    put16(0x54, optionalSize);
    const std::size_t optional = 0x58;
    put16(optional, wide ? 0x20B : 0x10B);
    const std::size_t directories = optional + (wide ? 112 : 96);
    // The directory count is the last fixed field, directly before the directories in both widths.
    put32(directories - 4, 16);
    put32(directories + 0, 0x1000), put32(directories + 4, 40);   // exports
    // 60 bytes are three import descriptors of 20: the two used ones and the all-zero one that
    // ends the list.
    put32(directories + 8, 0x1300), put32(directories + 12, 60);  // imports
    const std::size_t section = optional + optionalSize;
    std::memcpy(&image[section], ".rdata", 6);
    // Virtual size, virtual address, size in the file and offset in the file. The section is
    // mapped at 0x1000 but stored at 0x200.
    put32(section + 8, 0x1000), put32(section + 12, 0x1000), put32(section + 16, 0x1000), put32(section + 20, 0x200);
    // Turns an address in the loaded image into a file offset: 0x1100 becomes 0x300, and the first
    // export name at 0x1200 lands at 0x400. Valid only for addresses inside the one section.
    const auto file = [](std::uint32_t rva) { return static_cast<std::size_t>(rva - 0x1000 + 0x200); };
    // Within the export directory, offset 24 is the number of names and offset 32 the address of
    // the table of name addresses, filled on the next line.
    put32(file(0x1000) + 24, 2), put32(file(0x1000) + 32, 0x1100);
    put32(file(0x1100), 0x1200), put32(file(0x1104), 0x1210);
    putText(file(0x1200), "VSTPluginMain"), putText(file(0x1210), "main");
    // Offset 12 of an import descriptor is the address of the library name; the second descriptor
    // follows 20 bytes (0x14) after the first.
    put32(file(0x1300) + 12, 0x1400), put32(file(0x1314) + 12, 0x1410);
    putText(file(0x1400), "KERNEL32.dll"), putText(file(0x1410), "msvcrt.dll");
    return image;
}

TEST(VstHost, PeFilesAreReadWithoutLoadingThem)
{
    struct TCase
    {
        const char* Name;
        bool Wide;
        std::uint16_t Machine;
        const char* ExpectedMachine;
    };
    const TCase kCases[] = {{"Pe32", false, 0x14C, "i386"}, {"Pe32Plus", true, 0x8664, "x86_64"}};
    for (const TCase& c : kCases)
    {
        SCOPED_TRACE(c.Name);
        const std::vector<char> image = MakePeImage(c.Wide, c.Machine);
        const std::string path = ::testing::TempDir() + "ksq_probe_" + c.Name + ".dll";
        std::ofstream(path, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
        // Not sorted here: the names are expected in the order of the name table, which this image
        // fixes.
        EXPECT_EQ(ExportedSymbols(path), (std::vector<std::string>{"VSTPluginMain", "main"}));
        EXPECT_EQ(ImportedLibraries(path), (std::vector<std::string>{"KERNEL32.dll", "msvcrt.dll"}));
        EXPECT_EQ(BinaryMachine(path), c.ExpectedMachine);
        // Cut in the headers, in the section table, before the name strings: refused, never read past the end.
        for (const std::size_t cut :
             {std::size_t(0x30), std::size_t(0x60), std::size_t(0x150), std::size_t(0x300), std::size_t(0x405)})
        {
            // By offset: 0x30 ends before the field at 0x3C, 0x60 inside the optional header,
            // 0x150 inside the section table of both widths (it starts at 0x138 or 0x148), 0x300
            // just before the table of name addresses, and 0x405 after "VSTPl" of the first export
            // name. The import directory at 0x500 is lost in all of them, so both readers must
            // throw.
            SCOPED_TRACE(cut);
            std::ofstream(path, std::ios::binary | std::ios::trunc)
                .write(image.data(), static_cast<std::streamsize>(cut));
            EXPECT_THROW(ExportedSymbols(path), EVstHostError);
            EXPECT_THROW(ImportedLibraries(path), EVstHostError);
        }
        std::remove(path.c_str());
    }
}

TEST(VstHost, ImportedLibrariesOfAnElfFile)
{
    // The probe is a C++ plug-in file built here: it needs the shared C++ runtime.
    const std::vector<std::string> needed = ImportedLibraries(ProbePath("Full"));
    EXPECT_NE(std::find(needed.begin(), needed.end(), "libstdc++.so.6"), needed.end());
    // The probe is built for the same machine as this test, so the pointer size tells which name
    // to expect; this holds for x86 builds only.
    EXPECT_EQ(BinaryMachine(ProbePath("Full")), sizeof(void*) == 8 ? "x86_64" : "i386");
}

// ---- creation --------------------------------------------------------------------------------------------

TEST(VstHost, CreationRequestsReachTheInstanceBeingCreated)
{
    auto file = LoadProbe();
    auto fx = file->CreateInstance();
    ASSERT_TRUE(fx->IsCreated());
    const std::vector<TVstHostRequest> requests = fx->Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Opcode, amVersion);
    EXPECT_EQ(requests[0].Answer, 2400);
    EXPECT_EQ(requests[0].Effect, nullptr);  // the probe asks before it has a record
    EXPECT_EQ(requests[1].Opcode, amGetProductString);
    // From the second request on there is a record, and it must be the one the instance ends up
    // owning.
    EXPECT_EQ(requests[1].Effect, fx->Effect());
    EXPECT_EQ(requests[1].Answer, 1);

    // The default host writes its product and one NUL, nothing more.
    const std::vector<unsigned char> buffer = CreationBuffer(*fx);
    // 13 characters, so the NUL is byte 13 and bytes 14 to 255 must still be 0xEE.
    const std::string product = "KSQ Test Host";
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + product.size()), product);
    EXPECT_EQ(buffer[product.size()], 0);
    EXPECT_TRUE(
        std::all_of(buffer.begin() + product.size() + 1, buffer.end(), [](unsigned char b) { return b == 0xEE; }));
}

TEST(VstHost, BadHostsMakeTheEntryFail)
{
    auto file = LoadProbe();
    TVstHostConfig versionZero;
    // The probe refuses a host that reports version 0. The instance object comes back all the
    // same, without a record but with its log, and the single entry shows that the probe asked
    // nothing further.
    versionZero.VersionAnswer = 0;
    auto refused = file->CreateInstance(versionZero);
    EXPECT_FALSE(refused->IsCreated());
    ASSERT_EQ(refused->RequestCount(), 1u);
    EXPECT_EQ(refused->Requests()[0].Opcode, amVersion);

    TVstHostConfig noCallback;
    // With no callback the probe has nobody to ask, so the log stays empty.
    noCallback.NullCallback = true;
    auto broken = file->CreateInstance(noCallback);
    EXPECT_FALSE(broken->IsCreated());
    EXPECT_EQ(broken->RequestCount(), 0u);
    // Helpers of an instance without record answer 0 and call nothing.
    EXPECT_EQ(broken->Dispatch(effGetVstVersion), 0);
    EXPECT_EQ(broken->GetParameter(0), 0.0f);
    EXPECT_EQ(broken->Close(), 0);
}

TEST(VstHost, IdentityBufferFilledAsConfigured)
{
    struct TCase
    {
        const char* Name;
        std::string Product;
        // 0 writes the text and a NUL, with the text cut to 255 characters. Any other number
        // writes exactly that many bytes without a NUL, cutting the text or padding it with '#',
        // and stops at the 256 bytes of the buffer.
        int Fill;
        std::string ExpectedBytes;  // what the host wrote; the rest keeps the probe's 0xEE
    };
    const TCase kCases[] = {
        {"TextAndNul", "energyXT 2.5", 0, std::string("energyXT 2.5") + '\0'},
        {"TenBytesNoNul", "Sound Forge Pro 10.0", 10, "Sound Forg"},
        {"AllBytesPadded", "energyXT", 256, "energyXT" + std::string(248, '#')},
        {"MoreThanTheBufferIsCut", "x", 300, "x" + std::string(255, '#')},
        {"LongTextCutAt255", std::string(300, 'a'), 0, std::string(255, 'a') + '\0'},
    };
    auto file = LoadProbe();
    for (const TCase& c : kCases)
    {
        SCOPED_TRACE(c.Name);
        TVstHostConfig config;
        config.ProductString = c.Product;
        config.ProductBufferFill = c.Fill;
        auto fx = file->CreateInstance(config);
        ASSERT_TRUE(fx->IsCreated());
        const std::vector<unsigned char> buffer = CreationBuffer(*fx);
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + c.ExpectedBytes.size()), c.ExpectedBytes);
        // Where all 256 bytes are expected, this range is empty and the check passes trivially.
        EXPECT_TRUE(std::all_of(buffer.begin() + c.ExpectedBytes.size(), buffer.end(),
                                [](unsigned char b) { return b == 0xEE; }));
    }
}

TEST(VstHost, CreationOnManyThreadsKeepsEachHostApart)
{
    auto file = LoadProbe();
    constexpr int kThreads = 8;
    // Sized before the threads start, so each thread writes its own element and the vector never
    // reallocates under them.
    std::vector<std::unique_ptr<TVstPluginInstance>> instances(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        // The loop counter is captured by value; by reference, a thread could read it after it has
        // moved on.
        threads.emplace_back([&, t] {
            TVstHostConfig config;
            config.ProductString = "Host " + std::to_string(t);
            instances[static_cast<std::size_t>(t)] = file->CreateInstance(config);
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
    {
        SCOPED_TRACE(t);
        TVstPluginInstance& fx = *instances[static_cast<std::size_t>(t)];
        ASSERT_TRUE(fx.IsCreated());
        // The version request comes before there is a record to identify the caller, so it is the
        // one that could land in another thread's log. A count other than 2 would show that.
        EXPECT_EQ(fx.RequestCount(), 2u);
        const std::vector<unsigned char> buffer = CreationBuffer(fx);
        EXPECT_STREQ(reinterpret_cast<const char*>(buffer.data()), ("Host " + std::to_string(t)).c_str());
    }
}

// ---- answers and the log ---------------------------------------------------------------------------------

TEST(VstHost, AnswersFollowTheConfiguration)
{
    struct TCase
    {
        const char* Name;
        VstInt32 Opcode;
        void (*Configure)(TVstHostConfig&);
        VstIntPtr Expected;
    };
    // Captures nothing, and so converts to the plain function pointer in the table, as the other
    // lambdas there do.
    constexpr auto kDefault = [](TVstHostConfig&) {};
    // OtherAnswers wins over the named field: IOChangedAnswer is 1 by default, yet the override
    // makes the answer 7. Requests that need a pointer answer 0 without one, as do opcodes the
    // host does not know.
    const TCase kCases[] = {
        {"VersionDefault", amVersion, kDefault, 2400},
        {"IOChangedDefault", amIOChanged, kDefault, 1},
        {"IOChangedRefused", amIOChanged, [](TVstHostConfig& c) { c.IOChangedAnswer = 0; }, 0},
        {"UpdateDisplayRefused", amUpdateDisplay, [](TVstHostConfig& c) { c.UpdateDisplayAnswer = 0; }, 0},
        {"SampleRateDefault", amGetSampleRate, kDefault, 44100},
        {"SampleRate48k", amGetSampleRate, [](TVstHostConfig& c) { c.SampleRateAnswer = 48000; }, 48000},
        {"BlockSize", amGetBlockSize, [](TVstHostConfig& c) { c.BlockSizeAnswer = 512; }, 512},
        {"WantMidiDefault", amWantMidi, kDefault, 1},
        {"WantMidiRefused", amWantMidi, [](TVstHostConfig& c) { c.WantMidiAnswer = 0; }, 0},
        {"AutomateDefault", amAutomate, kDefault, 1},
        {"VendorVersion", amGetVendorVersion, [](TVstHostConfig& c) { c.VendorVersionAnswer = 2501; }, 2501},
        {"Language", amGetLanguage, kDefault, 1},
        {"OtherRequestOverridden", amGetCurrentProcessLevel,
         [](TVstHostConfig& c) { c.OtherAnswers[amGetCurrentProcessLevel] = 2; }, 2},
        {"NamedRequestOverridden", amIOChanged, [](TVstHostConfig& c) { c.OtherAnswers[amIOChanged] = 7; }, 7},
        {"UnlistedRequest", amIdle, kDefault, 0},
        {"UnknownOpcode", 4711, kDefault, 0},
        {"ProductWithoutBuffer", amGetProductString, kDefault, 0},
        {"ProcessEventsWithoutList", amProcessEvents, kDefault, 0},
        {"CanDoWithoutText", amCanDo, kDefault, 0},
    };
    auto file = LoadProbe();
    for (const TCase& c : kCases)
    {
        SCOPED_TRACE(c.Name);
        TVstHostConfig config;
        c.Configure(config);
        auto fx = file->CreateInstance(config);
        ASSERT_TRUE(fx->IsCreated());
        // Drops the two requests made during creation, so that entry 0 below is the one sent here.
        fx->ClearRequests();
        EXPECT_EQ(SendRequest(*fx, c.Opcode), c.Expected);
        ASSERT_EQ(fx->RequestCount(), 1u);
        EXPECT_EQ(fx->Requests()[0].Answer, c.Expected);
    }
}

TEST(VstHost, RequestsKeepTheirArguments)
{
    auto file = LoadProbe();
    auto fx = file->CreateInstance();
    fx->ClearRequests();

    SendRequest(*fx, amAutomate, 3, 0, nullptr, 0.625f);
    char question[] = "sendVstEvents";
    EXPECT_EQ(SendRequest(*fx, amCanDo, 0, 0, question), 1);
    char unknown[] = "teleport";
    EXPECT_EQ(SendRequest(*fx, amCanDo, 0, 0, unknown), 0);

    TVstMidiEvent midi[5]{};
    TVstEvent* pointers[5];
    for (int i = 0; i < 5; ++i)
        pointers[i] = reinterpret_cast<TVstEvent*>(&midi[i]);
    // TVstEvents itself declares room for two event pointers; three more make the five copied in
    // below. Raising the number of events means raising this as well.
    std::vector<unsigned char> listBytes(sizeof(TVstEvents) + 3 * sizeof(TVstEvent*));
    auto* list = reinterpret_cast<TVstEvents*>(listBytes.data());
    list->NumEvents = 5;
    std::memcpy(list->Events, pointers, sizeof(pointers));
    EXPECT_EQ(SendRequest(*fx, amProcessEvents, 0, 0, list), 1);
    SendRequest(*fx, amSizeWindow, 860, 186);

    const std::vector<TVstHostRequest> r = fx->Requests();
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].Opcode, amAutomate);
    EXPECT_EQ(r[0].Index, 3);
    EXPECT_EQ(r[0].Opt, 0.625f);
    EXPECT_EQ(r[1].Text, "sendVstEvents");
    EXPECT_FALSE(r[1].PtrWasNull);
    EXPECT_EQ(r[2].Text, "teleport");
    EXPECT_EQ(r[3].EventCount, 5);
    EXPECT_EQ(r[4].Index, 860);
    EXPECT_EQ(r[4].Value, 186);
    EXPECT_TRUE(r[4].PtrWasNull);
    // -1 means that no event list came with the request, which keeps it apart from a list of zero
    // events.
    EXPECT_EQ(r[4].EventCount, -1);
    EXPECT_EQ(fx->CountRequests(amCanDo), 2u);
    EXPECT_EQ(fx->RequestsOf(amCanDo)[1].Text, "teleport");
}

TEST(VstHost, RecordingCanBeSwitchedOff)
{
    auto file = LoadProbe();
    TVstHostConfig config;
    config.RecordRequests = false;
    auto fx = file->CreateInstance(config);
    EXPECT_EQ(SendRequest(*fx, amGetSampleRate), 44100);
    // The log was not cleared first, so this also covers the requests made during creation.
    EXPECT_EQ(fx->RequestCount(), 0u);
}

TEST(VstHost, IdentityRequestsWriteTheHostBuffer)
{
    auto file = LoadProbe();
    TVstHostConfig config;
    config.VendorString = "Vendor";
    auto fx = file->CreateInstance(config);

    // The probe hands our preset buffer on as the identity buffer: exactly "Vendor" and a NUL arrive.
    const TVstTextAnswer vendor = fx->DispatchText(effVendorSpecific, amGetVendorString);
    EXPECT_EQ(vendor.Result, 1);
    EXPECT_EQ(vendor.Text, "Vendor");
    EXPECT_TRUE(vendor.Terminated);
    // Six letters and the NUL.
    EXPECT_EQ(vendor.BytesWritten, 7u);

    TVstHostConfig filling;
    filling.VendorString = "V";
    filling.VendorBufferFill = 256;
    auto fx2 = file->CreateInstance(filling);
    const TVstTextAnswer full = fx2->DispatchText(effVendorSpecific, amGetVendorString);
    // With all 256 bytes filled there is no NUL to stop at, so the text has to be bounded by the
    // buffer size.
    EXPECT_FALSE(full.Terminated);
    EXPECT_EQ(full.BytesWritten, 256u);
    EXPECT_EQ(full.Text, "V" + std::string(255, '#'));

    // A zero-sized buffer passes a null ptr, which the host refuses without writing.
    EXPECT_EQ(fx->DispatchText(effVendorSpecific, amGetVendorString, 0, 0.0f, 0).Result, 0);
}

TEST(VstHost, AudioThreadRequestsAreAllRecorded)
{
    auto file = LoadProbe();
    auto fx = file->CreateInstance();
    fx->ClearRequests();
    constexpr int kThreads = 4;
    constexpr int kCalls = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&, t] {
            // Each thread has its own buffers and fills its input with its number, so the instance
            // and its log are all the threads share. The probe sends one amAutomate per call, with
            // that number as Opt and the 8 frames as Index.
            TVstAudioBuffer<float> in(2, 8, static_cast<float>(t)), out(2, 8);
            for (int i = 0; i < kCalls; ++i)
                fx->ProcessReplacing(in, out);
        });
    }
    for (std::thread& th : threads)
        th.join();
    const std::vector<TVstHostRequest> automations = fx->RequestsOf(amAutomate);
    ASSERT_EQ(automations.size(), static_cast<std::size_t>(kThreads * kCalls));
    // Counted per thread as well, because a total of 800 could hide a lost entry made up for by a
    // duplicated one.
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(
            std::count_if(automations.begin(), automations.end(),
                          [t](const TVstHostRequest& r) { return r.Opt == static_cast<float>(t) && r.Index == 8; }),
            kCalls);
}

TEST(VstHost, RequestsWithoutAKnownRecordAreOrphans)
{
    auto file = LoadProbe();
    auto fx = file->CreateInstance();
    fx->ClearRequests();
    // The count is static and shared by all instances, so only its increase says anything about
    // this test.
    const std::size_t before = TVstPluginInstance::OrphanRequestCount();
    EXPECT_EQ(fx->Dispatch(kProbeOrphanRequest, amVersion), 2400);  // answered as the default host
    EXPECT_EQ(TVstPluginInstance::OrphanRequestCount(), before + 1);
    EXPECT_EQ(fx->RequestCount(), 0u);
}

// ---- closing and audio helpers ---------------------------------------------------------------------------

TEST(VstHost, AfterCloseTheRecordIsNeverTouched)
{
    auto file = LoadProbe();
    auto fx = file->CreateInstance();
    // Kept only to compare addresses; after Close it points to freed memory and must not be
    // dereferenced.
    const TVSTEffect* record = fx->Effect();
    EXPECT_EQ(fx->Open(), 0);
    EXPECT_TRUE(fx->IsOpen());
    EXPECT_EQ(fx->Close(), 1);  // the probe frees its record here; ASan sees any later access
    EXPECT_EQ(fx->Effect(), nullptr);
    EXPECT_FALSE(fx->IsOpen());
    EXPECT_EQ(fx->ReturnedEffect(), record);
    EXPECT_EQ(fx->Dispatch(effGetVstVersion), 0);
    EXPECT_EQ(fx->GetParameter(0), 0.0f);
    fx->SetParameter(0, 1.0f);
    // The output is preset to 9 so that a skipped call can be told from one that wrote silence.
    TVstAudioBuffer<float> in(2, 4), out(2, 4, 9.0f);
    fx->ProcessReplacing(in, out);
    EXPECT_EQ(out.At(1, 3), 9.0f);
    EXPECT_TRUE(fx->EffectName().empty());
    EXPECT_EQ(fx->Close(), 0);
}

TEST(VstHost, DispatchOfCloseGoesThroughClose)
{
    auto file = LoadProbe();
    auto fx = file->CreateInstance();
    // If this were merely passed on, the instance would keep pointing to a record the probe has
    // just freed, and its destructor would close it a second time.
    EXPECT_EQ(fx->Dispatch(effClose), 1);
    EXPECT_FALSE(fx->IsCreated());
}

TEST(VstHost, DestroyingAnInstanceClosesItsRecord)
{
    auto file = LoadProbe();
    // The probe frees its record only in effClose: a leak here shows in the sanitizer build, and the
    // probe's count of live records shows it in every build.
    auto witness = file->CreateInstance();
    // The count is asked through an instance, so one has to stay alive, and it counts itself: at
    // least 1.
    const VstIntPtr before = witness->Dispatch(kProbeOpenRecords);
    EXPECT_GE(before, 1);
    for (int i = 0; i < 3; ++i)
    {
        auto fx = file->CreateInstance();
        fx->Open();
        // Stays at one above the start in every round; if the destructor at the end of a round did
        // not close the record, it would climb to 2 and 3 above.
        EXPECT_EQ(witness->Dispatch(kProbeOpenRecords), before + 1);
    }
    EXPECT_EQ(witness->Dispatch(kProbeOpenRecords), before);
}

TEST(VstHost, BufferHelpersHandOverPlanarChannels)
{
    auto file = LoadProbe();
    auto fx = file->CreateInstance();
    TVstAudioBuffer<float> in(2, 32), out(2, 40, 1.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 32; ++i)
            in.At(ch, i) = static_cast<float>(100 * ch + i);

    fx->ProcessReplacing(in, out);  // 32 frames: the smaller buffer decides
    EXPECT_EQ(out.At(0, 5), 5.0f);
    EXPECT_EQ(out.At(1, 31), 131.0f);
    EXPECT_EQ(out.At(1, 32), 1.0f);

    out.Fill(1.0f);
    fx->Process(in, out);  // the probe's accumulating entry adds
    // Input 102 plus the 1 already there; a replacing call would leave 102.
    EXPECT_EQ(out.At(1, 2), 103.0f);

    TVstAudioBuffer<double> din(2, 16, 0.5), dout(2, 16);
    fx->ProcessDoubleReplacing(din, dout);
    EXPECT_EQ(dout.At(1, 15), 0.5);

    TVstAudioBuffer<float> mono(1, 32);
    // The probe works on two channels, so a mono buffer is refused by the helper instead of being
    // handed over with a channel pointer missing.
    EXPECT_THROW(fx->ProcessReplacing(mono, out), EVstHostError);
}

TEST(VstHost, InterfaceNameTables)
{
    EXPECT_STREQ(DispatcherOpcodeName(effOpen), "effOpen");
    EXPECT_STREQ(DispatcherOpcodeName(effSetBlockSizeAndSampleRate), "effSetBlockSizeAndSampleRate");
    EXPECT_STREQ(DispatcherOpcodeName(effGetNumMidiOutputChannels), "effGetNumMidiOutputChannels");
    // One past the last opcode, which catches a bounds check that is off by one.
    EXPECT_STREQ(DispatcherOpcodeName(kDispatcherOpcodeCount), "?");
    EXPECT_STREQ(DispatcherOpcodeName(-1), "?");
    EXPECT_STREQ(AudioMasterOpcodeName(amGetProductString), "amGetProductString");
    EXPECT_STREQ(AudioMasterOpcodeName(amGetInputSpeakerArrangement), "amGetInputSpeakerArrangement");
    EXPECT_STREQ(EffectFlagName(effFlagsCanReplacing), "effFlagsCanReplacing");
    EXPECT_STREQ(EffectFlagName(effFlagsCanDoubleReplacing), "effFlagsCanDoubleReplacing");
    // An unknown flag gives a null pointer, not the "?" of the other tables, so callers must test
    // for it before printing.
    EXPECT_EQ(EffectFlagName(13), nullptr);
    EXPECT_STREQ(PlugCategoryName(vpcEffect), "vpcEffect");
    EXPECT_STREQ(PlugCategoryName(vpcGenerator), "vpcGenerator");
    EXPECT_STREQ(PlugCategoryName(12), "?");
    EXPECT_EQ(FourCharText(FourCharCode('K', 'R', 'P', '1')), "KRP1");
    // Zero bytes are shown as dots, which keeps the text at four characters.
    EXPECT_EQ(FourCharText(FourCharCode('A', 'B', 0, 0)), "AB..");
    // Count and last entry are pinned together, so a text added, dropped or moved to the end of
    // the table is noticed.
    EXPECT_EQ(kVstPluginCanDoTextCount, 28u);
    EXPECT_STREQ(kVstPluginCanDoTexts[kVstPluginCanDoTextCount - 1], "hasCockosExtensions");
}
}  // namespace
