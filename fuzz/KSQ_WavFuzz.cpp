// Fuzz target: our own WAV reader (tools/wavfile, the tools' audio files where libsndfile is missing) on
// outside bytes. A stream is either refused with EWavError (at the header or when the data runs short)
// or read to its end: a format with channels and a rate, as many frames as the header promised, integer
// samples within -1..1. Whatever was read is written back in its own encoding and read again, and must
// give the same samples (floating point bit for bit, NaN as NaN; integers within one step, as libsndfile
// writes them). Another exception or a sanitizer report is a finding.
// Built with -DKSQ_FUZZ=ON under Clang; the normal test build replays saved inputs through FuzzWavReader.
#include "wavfile/KSQ_WavFile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {
[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "WAV fuzz: %s\n", what);
    std::abort();
}

bool IntegerEncoding(TWavEncoding e)
{
    return e == TWavEncoding::Pcm16 || e == TWavEncoding::Pcm24 || e == TWavEncoding::Pcm32;
}

/** Integer files are written the way libsndfile writes them (scaled by 2^(bits-1) - 1, rounded), so a
    sample comes back within one step; floating-point samples come back bit for bit (NaN as NaN). */
bool SameSample(double a, double b, TWavEncoding e)
{
    switch (e)
    {
    case TWavEncoding::Pcm16: return std::fabs(a - b) <= 1.0 / 32768.0;
    case TWavEncoding::Pcm24: return std::fabs(a - b) <= 1.0 / 8388608.0;
    case TWavEncoding::Pcm32: return std::fabs(a - b) <= 1.0 / 2147483648.0;
    case TWavEncoding::Float32:
        return (std::isnan(a) && std::isnan(b)) || static_cast<float>(a) == static_cast<float>(b);
    default: return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof(a)) == 0;
    }
}

/** Every sample of the stream, or false when the reader refused it. */
bool ReadAll(const std::string& bytes, TWavFormat& format, std::vector<double>& samples)
{
    std::istringstream in(bytes);
    try
    {
        TWavReader reader(in);
        format = reader.Format();
        if (format.Channels < 1 || format.SampleRate < 1 || reader.Frames() < 0)
            Fail("a format without channels or rate, or negative frames");
        std::vector<double> block(static_cast<std::size_t>(format.Channels) * 4096);
        std::int64_t total = 0;
        for (;;)
        {
            const std::int64_t got = reader.Read(block.data(), 4096);
            if (got < 0 || got > 4096)
                Fail("a read gave more frames than asked");
            if (got == 0)
                break;
            total += got;
            samples.insert(samples.end(), block.begin(),
                           block.begin() + static_cast<std::ptrdiff_t>(got * format.Channels));
        }
        if (total != reader.Frames())
            Fail("frames read differ from the header's");
        return true;
    }
    catch (const EWavError&)
    {
        return false;
    }
    catch (...)
    {
        Fail("an exception other than EWavError");
    }
}
}  // namespace

int FuzzWavReader(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    TWavFormat format;
    std::vector<double> samples;
    if (!ReadAll(bytes, format, samples))
        return 0;
    if (IntegerEncoding(format.Encoding))
        for (double s : samples)
            if (!(s >= -1.0 && s < 1.0))
                Fail("an integer sample outside -1..1");

    // Written back and read again: the same samples.
    std::stringstream out;
    try
    {
        TWavWriter writer(out, format);
        writer.Write(samples.data(),
                     static_cast<std::int64_t>(samples.size() / static_cast<std::size_t>(format.Channels)));
        writer.Finish();
    }
    catch (...)
    {
        Fail("writing back what was read failed");
    }
    TWavFormat again;
    std::vector<double> reread;
    if (!ReadAll(out.str(), again, reread))
        Fail("our own file refused");
    if (again.Encoding != format.Encoding || again.Channels != format.Channels ||
        again.SampleRate != format.SampleRate || reread.size() != samples.size())
        Fail("our own file has another format or length");
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (!SameSample(samples[i], reread[i], format.Encoding))
            Fail("a sample changed on the way back");
    return 0;
}

#ifdef KSQ_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return FuzzWavReader(data, size);
}
#endif
