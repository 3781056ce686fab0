// SPDX-License-Identifier: GPL-3.0-or-later
// What one marquee tick costs without the screen: move the strip, compose the frame
// (a copy of the backdrop and a keyed copy of the strip, clipped to the frame) and
// copy the frame out, as the paint does onto the control. The cost must not depend
// on the text; the raw limit is three plain copies of the frame's bytes.

#include <cstdint>
#include <cstring>
#include <vector>

#include <QApplication>
#include <benchmark/benchmark.h>

#include "QmScrollingText.h"

namespace {

constexpr int kWidth = 169;
constexpr int kHeight = 18;

String TextOf(std::int64_t length)
{
    const String phrase = "Tunorra v.2 Beta Written By Zembrak ";
    String text;
    while (std::int64_t(text.size()) < length)
        text += phrase;
    text.resize(std::size_t(length));
    return text;
}

void BM_MarqueeTick(benchmark::State& state)
{
    TQmScrollingText marquee;
    marquee.BeginLoading();
    marquee.SetSpeed(0);
    marquee.SetBounds(0, 0, kWidth, kHeight);
    marquee.SetText(TextOf(state.range(0)));
    marquee.SetEdgeFadeWidth(30);
    marquee.SetTextDirection(tdRightToLeft);
    marquee.Font()->SetColor(clTeal);
    marquee.Loaded();
    // Start with the text in view, so the keyed copy meets letters.
    marquee.SetPixelJump(kWidth / 2);
    marquee.TimerTick(nullptr);
    marquee.SetPixelJump(1);

    TBitmap screen;
    screen.SetSize(kWidth, kHeight);
    const TRect whole = Rect(0, 0, kWidth, kHeight);
    for (auto _ : state) {
        // Without a parent the tick only moves the strip; the rest is what its paint does.
        marquee.TimerTick(nullptr);
        screen.Canvas()->CopyRect(whole, marquee.ComposeFrame(), whole);
        benchmark::DoNotOptimize(screen.Image().constBits());
        benchmark::ClobberMemory();
    }
    state.counters["strip_px"] = marquee.StripWidth();
    state.counters["strip_bytes"] = double(marquee.TextStrip().Image().sizeInBytes());
}
BENCHMARK(BM_MarqueeTick)->Arg(10)->Arg(1000)->Arg(100000);

void BM_ThreeFrameMemcpy(benchmark::State& state)
{
    const std::size_t bytes = std::size_t(kWidth) * kHeight * 4;
    std::vector<unsigned char> a(bytes, 1), b(bytes), c(bytes), d(bytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        std::memcpy(c.data(), b.data(), bytes);
        std::memcpy(d.data(), c.data(), bytes);
        benchmark::DoNotOptimize(d.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ThreeFrameMemcpy);

} // namespace

int main(int argc, char** argv)
{
    // No window is shown; the offscreen platform needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
