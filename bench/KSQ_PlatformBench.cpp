// Cost of decoding the editor's pictures: an 860 x 186 background and a 7965 x 177 strip of knob frames
// (RGB, as the artwork is), encoded by our writer with its own filter choice per line and with each
// filter forced. Items per second are pixels per second. Then the drawing the editor does per paint: the
// background block transfer, one meter frame out of its strip, a read-out caption at three times its
// size, and a whole repaint of an editor-sized form with sixteen windowless controls (headless).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/KSQ_Form.h"
#include "platform/KSQ_Graphics.h"
#include "platform/KSQ_HeadlessBackend.h"
#include "platform/KSQ_PngImage.h"
#include "pngwrite/KSQ_PngWriter.h"

namespace {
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

void FillArtwork(TBitmap& bitmap)
{
    const std::vector<std::uint8_t> rgb = Artwork(bitmap.Width(), bitmap.Height());
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
        {
            const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * bitmap.Width() + x) * 3];
            bitmap.SetPixel(x, y, RGBColor(p[0], p[1], p[2]));
        }
}

void BM_DrawBackground(benchmark::State& state)
{
    TBitmap background(860, 186), surface(860, 186);
    FillArtwork(background);
    for (auto _ : state)
    {
        surface.Canvas().Draw(0, 0, background);
        benchmark::DoNotOptimize(surface.ScanLine(0));
    }
    state.SetItemsProcessed(state.iterations() * 860 * 186);
}

void BM_MeterFrameFromStrip(benchmark::State& state)
{
    TBitmap strip(7965, 177), buffer(177, 177);
    FillArtwork(strip);
    int frame = 0;
    for (auto _ : state)
    {
        const TRect source{frame * 7965 / 45, 0, (frame + 1) * 7965 / 45, 177};
        buffer.Canvas().CopyRect(buffer.BoundsRect(), strip.Canvas(), source);
        frame = (frame + 1) % 45;
        benchmark::DoNotOptimize(buffer.ScanLine(0));
    }
    state.SetItemsProcessed(state.iterations() * 177 * 177);
}

void BM_CaptionAtThreeTimes(benchmark::State& state)
{
    TBitmap buffer(162, 45, TPixelFormat::pf32bit);
    TCanvas& canvas = buffer.Canvas();
    canvas.Font().SetSize(21);
    canvas.Brush().Style = TBrushStyle::bsClear;
    const char caption[] = "10 \xB5s";
    for (auto _ : state)
    {
        canvas.TextOut((162 - canvas.TextWidth(caption)) / 2, 0, caption);
        benchmark::DoNotOptimize(buffer.ScanLine(0));
    }
}

/** A windowless control that copies a buffer of its size, as the editor's controls do on every paint. */
class TBufferControl : public TGraphicControl
{
public:
    TBufferControl(TForm* form, int left, int top, int width, int height) : TGraphicControl(form)
    {
        SetBounds(left, top, width, height);
        SetParent(form);
        FBuffer.SetSize(width, height);
        FillArtwork(FBuffer);
    }
    void Paint() override { Canvas().Draw(0, 0, FBuffer); }

private:
    TBitmap FBuffer;
};

void BM_RepaintEditorSizedForm(benchmark::State& state)
{
    THeadlessBackend backend;
    SetWindowBackend(&backend);
    auto* form = new TForm(nullptr);
    form->SetClientSize(860, 186);
    TBitmap background(860, 186);
    FillArtwork(background);
    auto paint = [&](TObject*) { form->Canvas().Draw(0, 0, background); };
    form->OnPaint = TObjectNotifyEvent::FromCallable(&paint);
    for (int i = 0; i < 5; ++i)
    {
        new TBufferControl(form, 83 + 80 * i, 49, 60, 46);
        new TBufferControl(form, 87 + 80 * i, 105, 54, 15);
        new TBufferControl(form, 161 + 45 * i, 131, 45, 50);
    }
    new TBufferControl(form, 503, 4, 177, 177);
    form->Show();
    backend.ProcessMessages();
    for (auto _ : state)
    {
        form->Invalidate();
        backend.ProcessMessages();
    }
    state.SetItemsProcessed(state.iterations() * 860 * 186);
    TComponent::Free(form);
    SetWindowBackend(nullptr);
}
}  // namespace

BENCHMARK(BM_DrawBackground);
BENCHMARK(BM_MeterFrameFromStrip);
BENCHMARK(BM_CaptionAtThreeTimes);
BENCHMARK(BM_RepaintEditorSizedForm)->Unit(benchmark::kMicrosecond);

// Arguments: width, height, forced filter (-1 = the writer's choice per line).
BENCHMARK(BM_DecodePng)
    ->ArgsProduct({{860}, {186}, {-1, 0, 1, 2, 3, 4}})
    ->ArgsProduct({{7965}, {177}, {-1, 0, 4}})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
