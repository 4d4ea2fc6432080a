// What both back-ends share: the encoding rule and whole-file reading and writing.
#include "audiofile/KSQ_AudioFile.h"

// Tells which encodings clip, and moves whole files between disk and one vector per channel. The
// clipping rule looks at the encoding bits alone, so container and byte order make no difference
// and Vorbis counts as clipping. Reading splits interleaved blocks from a TAudioFileReader;
// writing interleaves everything in memory first, and the target gets it only at Commit().
bool TAudioFileInfo::ClipsAtFullScale() const
{
    const int encoding = Format & KSQ_AudioFormat::EncodingMask;
    return encoding != KSQ_AudioFormat::Float && encoding != KSQ_AudioFormat::Double;
}

// ---------------------------------------------------------------------------------------------------------
// Whole files

TAudioFileData ReadAudioFile(const std::string& path)
{
    TAudioFileReader reader(path);
    TAudioFileData data;
    data.Info = reader.Info();
    const int channels = data.Info.Channels;
    data.Channels.assign(static_cast<std::size_t>(channels), std::vector<double>());
    for (auto& c : data.Channels)
        c.reserve(static_cast<std::size_t>(data.Info.Frames));
    constexpr std::int64_t kChunkFrames = 8192;
    std::vector<double> chunk(static_cast<std::size_t>(kChunkFrames * channels));
    std::int64_t got = 0;
    // Read throws on damaged data, so 0 can only mean the end. With 2 channels, frame 3 sits in
    // chunk[6] and chunk[7].
    while ((got = reader.Read(chunk.data(), kChunkFrames)) > 0)
        for (std::int64_t i = 0; i < got; ++i)
            for (int ch = 0; ch < channels; ++ch)
                data.Channels[static_cast<std::size_t>(ch)].push_back(
                    chunk[static_cast<std::size_t>(i * channels + ch)]);
    return data;
}

void WriteAudioFile(const std::string& path, int format, int sampleRate,
                    const std::vector<std::vector<double>>& channels)
{
    TAudioFileInfo info;
    info.Format = format;
    info.Channels = static_cast<int>(channels.size());
    info.SampleRate = sampleRate;
    const std::size_t frames = channels.empty() ? 0 : channels[0].size();
    // Checked before the writer exists, so unequal lengths throw without creating a temporary
    // file, and the interleaving below can index each channel up to frames.
    for (const auto& c : channels)
        if (c.size() != frames)
            throw EAudioFileError(path + ": channels of different lengths");
    TAudioFileWriter writer(path, info);
    std::vector<double> interleaved(frames * channels.size());
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t ch = 0; ch < channels.size(); ++ch)
            interleaved[i * channels.size() + ch] = channels[ch][i];
    writer.Write(interleaved.data(), static_cast<std::int64_t>(frames));
    writer.Commit();
}
