// The full-width lines the line benchmarks run on (24,480 pixels: 34 inches
// at 720 dpi), built in code from fixed seeds so that every benchmark, ours
// or a peer's, sees the very same bytes; and the counters they report.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bench_support.h"
#ifdef INKDOT_BENCH_CHART
#include "chart.h"
#endif

namespace bench {

constexpr int32_t kLineWidth = 24480;

// A fixed-seed generator, so every run sees the same line and matrix.
struct XorShift {
    uint32_t state = 2463534242u;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

enum class Content { Mixed, Gradient, Flat, Noise, Photo };
inline const char* const kContentNames[] = {"mixed", "gradient", "flat", "noise", "photo"};

// The contents each kernel runs on; the photo line only where the chart is built.
inline constexpr Content kContents[] = {Content::Mixed, Content::Gradient, Content::Flat,
                                        Content::Noise,
#ifdef INKDOT_BENCH_CHART
                                        Content::Photo
#endif
};

// A row of the sample chart through its colour band (a spectrum darkening
// toward the foot, with white margins), widened to the line by linear
// interpolation, as CMYK: the complements with the grey taken out into
// black. Channel 4 is the single-ink density, 255 less the luma.
inline std::array<std::vector<uint8_t>, 5> photoChannels() {
    std::array<std::vector<uint8_t>, 5> channels;
#ifdef INKDOT_BENCH_CHART
    const inkdot::cli::Image chart = inkdot::cli::drawChart();
    const int row = chart.height * 1100 / 1754;
    const uint8_t* rgb = chart.pixels.data() + size_t(row) * size_t(chart.width) * 3;
    for (auto& c : channels) c.resize(kLineWidth);
    for (int32_t x = 0; x < kLineWidth; ++x) {
        const double at = double(x) * double(chart.width - 1) / double(kLineWidth - 1);
        const int left = int(at);
        const int right = std::min(left + 1, chart.width - 1);
        const double t = at - left;
        int v[3];
        for (int k = 0; k < 3; ++k)
            v[k] = int(std::lround(rgb[3 * left + k] * (1 - t) + rgb[3 * right + k] * t));
        const int c = 255 - v[0], m = 255 - v[1], y = 255 - v[2];
        const int black = std::min({c, m, y});
        channels[0][size_t(x)] = uint8_t(c - black);
        channels[1][size_t(x)] = uint8_t(m - black);
        channels[2][size_t(x)] = uint8_t(y - black);
        channels[3][size_t(x)] = uint8_t(black);
        channels[4][size_t(x)] = uint8_t(255 - (77 * v[0] + 150 * v[1] + 29 * v[2]) / 256);
    }
#endif
    return channels;
}

// `pixels` input values of one content. The gradient climbs from paper to
// solid with a slow ripple and a little grain, as a photograph's sky or skin
// does; the flat tint is 128; noise is uniform.
inline std::vector<uint8_t> contentValues(Content content, size_t pixels, XorShift& rng) {
    std::vector<uint8_t> values(pixels);
    for (size_t i = 0; i < pixels; ++i) {
        const double t = double(i) / double(pixels);
        switch (content) {
            case Content::Gradient: {
                const double v =
                    255.0 * t + 18.0 * std::sin(t * 40.0) + double(rng.next() % 7) - 3.0;
                values[i] = uint8_t(std::clamp(v, 0.0, 255.0));
                break;
            }
            case Content::Flat: values[i] = 128; break;
            case Content::Noise: values[i] = uint8_t(rng.next() >> 24); break;
            case Content::Mixed:
            case Content::Photo: break;
        }
    }
    return values;
}

// The input of a one-ink line: `bytesPerPixel` bytes per output pixel (two
// for the kernels that take the larger or smaller of a pair, each of the
// pair the same value with a little difference).
inline std::vector<uint8_t> inputLine(Content content, int bytesPerPixel) {
    XorShift rng;
    std::vector<uint8_t> values;
    if (content == Content::Mixed) {
        for (Content part : {Content::Gradient, Content::Flat, Content::Noise}) {
            std::vector<uint8_t> third = contentValues(part, kLineWidth / 3, rng);
            values.insert(values.end(), third.begin(), third.end());
        }
    } else if (content == Content::Photo) {
        values = photoChannels()[4];
    } else {
        values = contentValues(content, kLineWidth, rng);
    }
    std::vector<uint8_t> line;
    for (uint8_t v : values)
        for (int b = 0; b < bytesPerPixel; ++b)
            line.push_back(b == 0 ? v : uint8_t(std::max(0, int(v) - int(rng.next() % 3))));
    return line;
}

// A line of four-channel (CMYK) pixels: each channel takes the content on
// its own stream of values (so that the gradient's channels ripple apart and
// the noise is independent per channel); `paired` gives each output pixel
// two input pixels.
inline std::vector<uint8_t> cmykLine(Content content, bool paired) {
    XorShift rng;
    std::vector<std::vector<uint8_t>> channels;
    if (content == Content::Photo) {
        const auto photo = photoChannels();
        channels.assign(photo.begin(), photo.begin() + 4);
    }
    for (int c = 0; c < 4 && content != Content::Photo; ++c) {
        std::vector<uint8_t> values;
        if (content == Content::Mixed) {
            for (Content part : {Content::Gradient, Content::Flat, Content::Noise}) {
                std::vector<uint8_t> third = contentValues(part, kLineWidth / 3, rng);
                values.insert(values.end(), third.begin(), third.end());
            }
        } else {
            values = contentValues(content, kLineWidth, rng);
        }
        // Less of the later channels, as a photograph has less black than colour.
        for (uint8_t& v : values) v = uint8_t(v * (4 - c) / 4);
        channels.push_back(std::move(values));
    }
    std::vector<uint8_t> line;
    for (int32_t x = 0; x < kLineWidth; ++x)
        for (int copy = 0; copy < (paired ? 2 : 1); ++copy)
            for (int c = 0; c < 4; ++c) line.push_back(channels[size_t(c)][size_t(x)]);
    return line;
}

// "mpx_per_s", line pixels per second of CPU time, and "vs_memcpy", the
// benchmark's time over that of a memcpy of its `ioBytes` input and output
// bytes a line.
inline void reportRates(benchmark::State& state, size_t ioBytes) {
    const double iterations = double(state.iterations());
    state.counters["mpx_per_s"] =
        benchmark::Counter(kLineWidth * iterations / 1e6, benchmark::Counter::kIsRate);
    // memcpy seconds per second of kernel, inverted: kernel time / memcpy time.
    state.counters["vs_memcpy"] =
        benchmark::Counter(memcpyNanos(ioBytes) * 1e-9 * iterations,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace bench
