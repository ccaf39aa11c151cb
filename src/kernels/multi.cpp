// One ink, two bits per dot (none, small, medium, large), error diffusion.
//
// Large and medium dots come from ordered dither: the pixel's matrix value
// against two thresholds that its level record selects. The small dot comes
// from the error collected on one error line; after any dot the pixel gives
// up a full dot's worth of error, which is spread the more widely the lower
// the density. The members differ in the matrix noise on the density index,
// which index chooses the small-dot threshold and the pattern, the error a
// dot takes away, and their patterns. The half-width member (modes 3 and 6)
// has four patterns of its own and, in mode 3, the pair rule: where input
// pixels come in pairs, a pair of 0 and 255 stands for a small dot that is
// placed without taking or spreading error.

// Before any other header: the code generation of diffusing kernels.
#include "kernels/diffusion_codegen.h"

#include "kernels/diffusion.h"
#include "kernels/kernels.h"

namespace inkdot::kernels {
namespace {

// HalftoneMulti: narrow noise, the noisy index for everything, table A
// without A5.
struct Multi {
    static constexpr bool kWideNoise = false;
    static constexpr bool kPairRule = false;
    static constexpr bool kPlainIndex = false;
    static constexpr int32_t kDotError = 255;
    static constexpr auto spread = &spreadTableA<4, ErrorWalk>;
};

// HalftoneMulti1440: wider noise above an input of 160, the plain index for
// the small dot and the pattern, table B with B0 and B1 blended above level 1.
struct Multi1440 {
    static constexpr bool kWideNoise = true;
    static constexpr bool kPairRule = false;
    static constexpr bool kPlainIndex = true;
    static constexpr int32_t kDotError = 255;
    static constexpr auto spread = &spreadTableBBlended<5, ErrorWalk>;
};

// HalftoneMulti2880: as 1440, but a dot takes two dots' worth of error.
struct Multi2880 : Multi1440 {
    static constexpr int32_t kDotError = 510;
};

// M1 above level 1 with or without a dot; M0 without a dot, or with one
// above level 2; then M2 above level 3 and M3 below.
INKDOT_ALWAYS_INLINE void spreadHalfWidth(const SpreadLevels& s, int32_t d, bool dot,
                                          uint32_t oddMask, ErrorWalk& line, int32_t error) {
    if (d > s.level1) return diffuseOn<kM1>(line, error, oddMask);
    if (!dot || d > s.level2) return diffuseOn<kM0>(line, error, oddMask);
    if (d > s.level3) return diffuseOn<kM2>(line, error, oddMask);
    return diffuseOn<kM3>(line, error, oddMask);
}

// HalftoneMultiMode: as HalftoneMulti, with the half-width patterns and the
// pair rule for pairs of input pixels.
struct HalfWidth : Multi {
    static constexpr bool kPairRule = true;
    static constexpr auto spread = &spreadHalfWidth;
};

// PairRule: a member with the pair rule at inputScale -1 and pairFlag 1,
// where a pair (0, 255) in either order is a pair pixel.
template <class Member, Sampling S, bool PairRule = false>
int32_t multiLine(const LineCall& call) {
    const KernelView& view = call.view;
    call.state.lastLine = call.lineNumber;

    LevelTables tables;
    fillLevelTables<Member::kWideNoise>(view, tables);
    const MatrixRow matrix = matrixRow(view, call.lineNumber);
    const SpreadLevels levels = view.spread;
    ErrorWalk line(view.errorLines[0], call.startX);
    SlotPacker<2> out(call.dst, call.bitOffset);
    const uint8_t* in = call.line;
    // The stretch has been checked to end within the line.
    const int32_t startX = call.startX, endX = call.startX + call.pixelCount;

    uint32_t v = 0;
    bool pair = false;
    ErrorRounding rounding{};
    const LevelInfo* noisy = tables.info;
    const LevelInfo* plain = tables.info;
    forEachPixel(matrix, startX, endX, [&](int32_t u, int32_t x) INKDOT_ALWAYS_INLINE_LAMBDA {
        if (readsAt<S>(x - startX)) {
            const uint32_t either = PairRule ? uint32_t(in[0] ^ in[1]) : 0u;
            v = readInput<S>(in);
            pair = PairRule && v == 0 && either == 0xFF;  // 0 and 255, in either order
            noisy = &tables.info[tables.noisyPosition[v * 8 + (uint32_t(u) & 7)]];
            plain = Member::kPlainIndex ? &tables.info[v] : noisy;
            rounding = errorRounding(v);
        }
        if (pair || v == 0) {
            // A pair pixel is a small dot, a blank pixel none; neither
            // spreads error, and the collected error is dropped while the
            // carry survives.
            line.passCarry();
            out.put(pair ? 1 : 0);
        } else {
            // The error is what each pixel waits for from the one before, so
            // everything else is worked out first: the error is summed with
            // as few steps as can be, the dot is the sign of one difference,
            // and its worth is taken away through a mask rather than a
            // branch. (Table B's dot-first choice is blended above level 1,
            // so no pattern choice waits for the dot where it is least
            // predictable.)
            const uint32_t ordered = orderedTests(*noisy, u);
            const DotTest test = dotTest(ordered, plain->smallThreshold + thresholdBias(u));
            const int32_t error = pixelError(line.collected(), noisy->levelTotal32, rounding);
            const uint32_t small = test.smallMask(error);
            const uint32_t dotMask = test.dotMask(small);
            out.put(kThreeWaySlots[ordered | (small & 1)]);
            Member::spread(levels, plain->density, dotMask != 0, parityMask(u), line,
                           error - int32_t(uint32_t(Member::kDotError) & dotMask));
        }
        line.advance();
    });
    line.finish();
    out.finish();
    return INKDOT_OK;
}

template <class Member>
int32_t multiKernel(const LineCall& call) {
    if (!stretchFits(call.view, call.startX, call.pixelCount)) return INKDOT_LINE_TOO_LONG;
    if (call.enable == 0) return INKDOT_NOT_ENABLED;
    if (!bitOffsetFits<2>(call.bitOffset)) return INKDOT_UNSUPPORTED;
    return withSampling<Sampling::Smaller>(call.view.inputScale, [&](auto sampling) {
        constexpr Sampling S = decltype(sampling)::value;
        if constexpr (Member::kPairRule && S == Sampling::Smaller) {
            if (call.pairFlag == 1) return multiLine<Member, S, true>(call);
        }
        return multiLine<Member, S>(call);
    });
}

}  // namespace

INKDOT_DEFINE_KERNEL(HalftoneMultiMode, multiKernel<HalfWidth>)
INKDOT_DEFINE_KERNEL(HalftoneMulti, multiKernel<Multi>)
INKDOT_DEFINE_KERNEL(HalftoneMulti1440, multiKernel<Multi1440>)
INKDOT_DEFINE_KERNEL(HalftoneMulti2880, multiKernel<Multi2880>)

}  // namespace inkdot::kernels
