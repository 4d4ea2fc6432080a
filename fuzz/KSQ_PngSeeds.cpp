// Writes a starting corpus for the PNG fuzz target into a folder: sound files from our writer with each
// scan-line filter forced (RGB and RGBA, small sizes) and every file of the damaged-file table.
//   KSQ_PngSeeds FOLDER
#include "pngwrite/KSQ_PngWriter.h"
#include "support/KSQ_PngTestFiles.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: KSQ_PngSeeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    auto save = [&folder](const std::string& name, const TBytes& bytes) {
        std::ofstream(folder + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    int count = 0;
    for (const int channels : {3, 4})
        for (const auto& [w, h] : {std::pair{1, 1}, std::pair{5, 3}, std::pair{16, 9}})
            for (int filter = -1; filter <= 4; ++filter)
            {
                const TBytes pixels = TestPicture(w, h, channels, static_cast<std::uint32_t>(w + h));
                save("sound_" + std::to_string(w) + "x" + std::to_string(h) + "_c" + std::to_string(channels) + "_f" +
                         std::to_string(filter) + ".png",
                     EncodePng(w, h, channels, pixels, filter));
                ++count;
            }
    for (const TDamagedPng& d : DamagedPngs())
    {
        save("damaged_" + d.Name + ".png", d.Bytes);
        ++count;
    }
    std::printf("%d seed files written to %s\n", count, folder.c_str());
    return 0;
}
