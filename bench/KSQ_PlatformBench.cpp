// Cost of decoding the editor's pictures: an 860 x 186 background and a 7965 x 177 strip of knob frames
// (RGB, as the artwork is), encoded by our writer with its own filter choice per line and with each
// filter forced. Items per second are pixels per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/KSQ_PngImage.h"
#include "pngwrite/KSQ_PngWriter.h"

namespace
{
// Shaded artwork-like content: smooth gradients, a repeating dial-like pattern and light noise.
std::vector<std::uint8_t> Artwork(int width, int height)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
    std::uint32_t state = 1;
    std::size_t i = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            state = state * 1664525u + 1013904223u;
            const int dx = x % 45 - 22, dy = y % 46 - 23;
            const bool dial = dx * dx + dy * dy < 400;
            const int noise = static_cast<int>(state >> 29);
            pixels[i++] = static_cast<std::uint8_t>((dial ? 200 : 90) + noise);
            pixels[i++] = static_cast<std::uint8_t>(60 + y * 100 / height + noise);
            pixels[i++] = static_cast<std::uint8_t>(40 + (x * 150 / width));
        }
    return pixels;
}

void BM_DecodePng(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    const int filter = static_cast<int>(state.range(2));
    const std::vector<std::uint8_t> file = EncodePng(width, height, 3, Artwork(width, height), filter);
    for (auto _ : state)
    {
        TPngPicture picture = DecodePng(file);
        benchmark::DoNotOptimize(picture.Pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(width) * height);
    state.counters["file_bytes"] = static_cast<double>(file.size());
}
}  // namespace

// Arguments: width, height, forced filter (-1 = the writer's choice per line).
BENCHMARK(BM_DecodePng)
    ->ArgsProduct({{860}, {186}, {-1, 0, 1, 2, 3, 4}})
    ->ArgsProduct({{7965}, {177}, {-1, 0, 4}})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
