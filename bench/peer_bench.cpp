// A peer to measure the kernels against: the dither engine of Gutenprint,
// the open-source printer-driver suite (libgutenprint, through its public
// dither API), on the very lines BM_Kernel runs on (bench_lines.h), 24,480
// pixels wide, line after line with its error carried on as on a page.
// Built only where pkg-config finds the library (bench/CMakeLists.txt).
//
// BM_Peer/<algorithm>/<inks>/<depth>/<content>:
//   algorithm  Floyd (its plain error diffusion), EvenTone (its diffusion
//              with threshold modulation, what its higher print qualities
//              use) or Ordered (its ordered dither)
//   inks       1ink: black alone, fed the one-ink line as BM_Kernel's
//              one-ink kernels get it; 6ink: black, cyan, light cyan,
//              magenta, light magenta and yellow, fed six ink amounts
//              derived from the CMYK line of the separating kernels
//              (sixInkLine): the peer does no colour separation, where our
//              separating kernels do theirs inside the time
//   depth      1bit: one dot size; 2bit: three dot sizes, two bits a pixel
//
// Its input is 16 bits an ink (the 8-bit values times 257); its output is
// one bit plane a bit per ink, as its drivers get them. Reported as
// BM_Kernel: "mpx_per_s", and "vs_memcpy", the time over that of a memcpy
// of the peer's own input and output bytes a line.
#include <benchmark/benchmark.h>
#include <gutenprint/gutenprint.h>

// The dither API for drivers, on the types of gutenprint.h.
#include <gutenprint/dither.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_lines.h"

namespace {

using bench::Content;
using bench::kLineWidth;

struct PeerJob {
    const char* algorithm;  // the peer's name for it (its DitherAlgorithm)
    int inks;               // 1 or 6
    int bits;               // 1, or 2 for three dot sizes
};

const PeerJob kPeerJobs[] = {
    {"Floyd", 1, 1},    {"Floyd", 1, 2},    {"Floyd", 6, 1},    {"Floyd", 6, 2},
    {"EvenTone", 1, 1}, {"EvenTone", 1, 2}, {"EvenTone", 6, 1}, {"EvenTone", 6, 2},
    {"Ordered", 1, 1},  {"Ordered", 1, 2},  {"Ordered", 6, 1},  {"Ordered", 6, 2},
};

constexpr Content kPeerContents[] = {Content::Mixed, Content::Noise,
#ifdef INKDOT_BENCH_CHART
                                     Content::Photo
#endif
};

constexpr int32_t kPlaneBytes = (kLineWidth + 7) / 8;

// Dark and light ink amounts (0 .. 65535) for one 8-bit value of a colour
// printed with a light ink a third as dark: the light ink alone up to a
// third of solid, then the dark rising while the light falls, so that
// dark + light / 3 is the value all the way.
void darkLight(uint8_t value, uint16_t& dark, uint16_t& light) {
    if (3 * value <= 255) {
        dark = 0;
        light = uint16_t(3 * value * 257);
    } else {
        dark = uint16_t((3 * value - 255) * 65535 / 510);
        light = uint16_t(65535 - dark);
    }
}

// The peer's six inks a pixel, in the order of its channels (black; cyan
// dark, light; magenta dark, light; yellow), from the CMYK line: cyan and
// magenta split by darkLight, yellow and black as they are.
std::vector<uint16_t> sixInkLine(Content content) {
    const std::vector<uint8_t> cmyk = bench::cmykLine(content, false);
    std::vector<uint16_t> line(size_t(kLineWidth) * 6);
    for (size_t x = 0; x < size_t(kLineWidth); ++x) {
        const uint8_t* p = &cmyk[4 * x];
        uint16_t* out = &line[6 * x];
        out[0] = uint16_t(p[3] * 257);
        darkLight(p[0], out[1], out[2]);
        darkLight(p[1], out[3], out[4]);
        out[5] = uint16_t(p[2] * 257);
    }
    return line;
}

std::vector<uint16_t> oneInkLine(Content content) {
    const std::vector<uint8_t> values = bench::inputLine(content, 1);
    std::vector<uint16_t> line(values.size());
    for (size_t x = 0; x < values.size(); ++x) line[x] = uint16_t(values[x] * 257);
    return line;
}

int lineWidth(stp_image_t*) {
    return kLineWidth;
}

// One dither object of the peer with its output planes.
class PeerDither {
public:
    explicit PeerDither(const PeerJob& job)
        : planes_(size_t(job.inks * job.bits * kPlaneBytes)), vars_(stp_vars_create()) {
        static const int initialised = stp_init();
        (void)initialised;
        stp_set_string_parameter(vars_, "DitherAlgorithm", job.algorithm);
        image_.width = lineWidth;
        stp_dither_init(vars_, &image_, kLineWidth, 720, 720);

        static const stp_dotsize_t kOneSize[] = {{0x1, 1.0}};
        static const stp_dotsize_t kThreeSizes[] = {{0x1, 0.3}, {0x2, 0.6}, {0x3, 1.0}};
        const stp_dotsize_t* sizes = job.bits == 1 ? kOneSize : kThreeSizes;
        const int count = job.bits == 1 ? 1 : 3;
        // Light first: the last shade is subchannel 0, the dark ink.
        const stp_shade_t shades[] = {{1.0 / 3.0, count, sizes}, {1.0, count, sizes}};

        // Channels added in the order of the input's inks, so that the
        // peer's channel numbers are the inks' places in a pixel.
        uint8_t* plane = planes_.data();
        const size_t inkBytes = size_t(job.bits * kPlaneBytes);
        const auto add = [&](int colour, int subchannel) {
            stp_dither_add_channel(vars_, plane, unsigned(colour), unsigned(subchannel));
            plane += inkBytes;
        };
        add(STP_ECOLOR_K, 0);
        if (job.inks == 6) {
            for (int colour : {STP_ECOLOR_C, STP_ECOLOR_M}) {
                add(colour, 0);
                add(colour, 1);
            }
            add(STP_ECOLOR_Y, 0);
        }
        stp_dither_set_inks_full(vars_, STP_ECOLOR_K, 1, &shades[1], 1.0, 1.0);
        if (job.inks == 6) {
            stp_dither_set_inks_full(vars_, STP_ECOLOR_C, 2, shades, 1.0, 1.0);
            stp_dither_set_inks_full(vars_, STP_ECOLOR_M, 2, shades, 1.0, 1.0);
            stp_dither_set_inks_full(vars_, STP_ECOLOR_Y, 1, &shades[1], 1.0, 1.0);
        }
    }
    ~PeerDither() { stp_vars_destroy(vars_); }
    PeerDither(const PeerDither&) = delete;
    PeerDither& operator=(const PeerDither&) = delete;

    void line(int row, const uint16_t* input) {
        stp_dither_internal(vars_, row, input, 0, 0, nullptr);
    }

    // Bits set in every plane: the dots of the last line, a bit per dot and
    // two for a large one of three sizes.
    size_t bitsSet() const {
        size_t bits = 0;
        for (uint8_t byte : planes_) bits += size_t(std::popcount(byte));
        return bits;
    }

    size_t planeBytes() const { return planes_.size(); }

private:
    std::vector<uint8_t> planes_;
    stp_vars_t* vars_;
    stp_image_t image_{};
};

void runPeer(benchmark::State& state, const PeerJob& job, Content content) {
    const std::vector<uint16_t> input = job.inks == 6 ? sixInkLine(content) : oneInkLine(content);
    PeerDither dither(job);
    // Its first line outside the time (where it makes its tables), and the
    // proof that it prints: no line here is blank.
    int row = 0;
    dither.line(row++, input.data());
    if (dither.bitsSet() == 0) {
        state.SkipWithError("the peer printed no dot");
        return;
    }
    for (auto _ : state) {
        dither.line(row++, input.data());
        benchmark::ClobberMemory();
    }
    bench::reportRates(state, input.size() * sizeof(uint16_t) + dither.planeBytes());
}

const bool kPeerRegistered = [] {
    for (const PeerJob& job : kPeerJobs) {
        for (Content content : kPeerContents) {
            const std::string name = std::string("BM_Peer/") + job.algorithm + "/" +
                                     std::to_string(job.inks) + "ink/" + std::to_string(job.bits) +
                                     "bit/" + bench::kContentNames[int(content)];
            benchmark::RegisterBenchmark(name.c_str(), [&job, content](benchmark::State& state) {
                runPeer(state, job, content);
            });
        }
    }
    return true;
}();

}  // namespace
