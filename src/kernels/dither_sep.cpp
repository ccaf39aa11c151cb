// Four channels separated into six inks, one bit per dot, by ordered dither
// alone: no error line.
//
// The pixel is separated as the diffusing separating kernels do (quantiser,
// separation table, smoothing with the previous pixel) and then every ink is
// placed by dither: three inks stacked on one matrix value so that their dots
// avoid each other, two more stacked on the value half a matrix away in both
// directions, and the sixth alone on the value three quarters of a row
// further on. Long calls prepare what each matrix column gives once and
// quantise in lanes; with AVX2 the six dots come out of one register.
#include "kernels/dither_sep.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "kernels/diffusion.h"
#include "kernels/dither_columns.h"
#include "kernels/kernels.h"
#include "kernels/separation.h"
#include "kernels/variants.h"
#include "kernels/vector_isa.h"

namespace inkdot::kernels {
namespace {

// Every amount is smoothed, ink 4 whatever its previous amount.
inline constexpr int32_t kSmoothAllInks = 256;

// A later member of a stack of inks on one matrix value u: its ranks follow
// those of the members below it and end at `end`. While the stack fits the
// matrix (end at most top) the member prints on its own ranks only, so never
// where a member below it printed; a stack that overflows the matrix lays
// the member's `own` ranks from the top down instead, where they may meet
// the dots below.
INKDOT_ALWAYS_INLINE bool stackedDot(int32_t end, int32_t own, int32_t top, int32_t u,
                                     bool belowPrinted) {
    return end > top ? own > wrappingSub(top, u) : !belowPrinted && u < end;
}

// The six dots of a pixel with amounts `a` as a mask in amount order (bit j
// for a_j). The stack on u0: a5, then a0, then a1; the stack half a matrix
// away (uh): a2, then a3; a4 alone on u3.
INKDOT_ALWAYS_INLINE uint32_t sixDots(const int32_t* levelThresholds, AmountBytes a, int32_t u0,
                                      int32_t uh, int32_t u3, int32_t top) {
    const int32_t t0 = levelThresholds[amountOf(a, 0)], t1 = levelThresholds[amountOf(a, 1)];
    const int32_t t2 = levelThresholds[amountOf(a, 2)], t3 = levelThresholds[amountOf(a, 3)];
    const int32_t t4 = levelThresholds[amountOf(a, 4)], t5 = levelThresholds[amountOf(a, 5)];
    const bool dot5 = u0 < t5;
    const int32_t end0 = wrappingAdd(t5, t0);
    const bool dot0 = stackedDot(end0, t0, top, u0, dot5);
    const bool dot1 = stackedDot(wrappingAdd(end0, t1), t1, top, u0, dot5 || dot0);
    const bool dot2 = uh < t2;
    const bool dot3 = stackedDot(wrappingAdd(t2, t3), t3, top, uh, dot2);
    const bool dot4 = u3 < t4;
    return uint32_t(dot0) | uint32_t(dot1) << 1 | uint32_t(dot2) << 2 | uint32_t(dot3) << 3 |
           uint32_t(dot4) << 4 | uint32_t(dot5) << 5;
}

// Every pixel on its own: the matrix and the quantiser read at the pixel.
template <bool Repeat>
int32_t ditherSepLine(const LineCall& call) {
    const KernelView& view = call.view;
    const Separation separation(view);
    const int32_t width = view.matrixWidth;
    const MatrixRow row0 = matrixRow(view, call.lineNumber);
    const MatrixRow rowHalf = halfwayRow(view, call.lineNumber);
    const uint32_t halfWidth = uint32_t(width / 2);
    const uint32_t threeQuarters = uint32_t((3 * width) / 4);
    const int32_t top = view.matrixSize - 1;
    SixPlanePacker<1> out(call.dst, call.planeStride, call.bitOffset);

    PreviousPixel previous;
    for (int32_t i = 0; i < call.pixelCount; ++i) {
        const uint8_t* c = sepPixel<Repeat>(call.line, i);
        // A pixel without ink prints nothing and is no neighbour for smoothing.
        if (blankPixel(c)) {
            out.put(0);
            continue;
        }
        const uint32_t x = uint32_t(call.startX) + uint32_t(i);
        const int32_t u0 = row0.at(int32_t(x));
        const int32_t uh = rowHalf.at(int32_t(x + halfWidth));
        const int32_t u3 = row0.at(int32_t(x + threeQuarters));
        const GridLevels g = separation.levels(c, quantiserDither(u0, 0));
        const AmountBytes a =
            smoothMean(separation.entry(g), g, previous, parityMask(u0), kSmoothAllInks);
        out.put(kInkMaskLanes[sixDots(view.levelThresholds, a, u0, uh, u3, top)]);
    }
    out.finish();
    return INKDOT_OK;
}

// ---------------------------------------------------------------------------
// The column path (dither_columns.h): per column the three matrix values and
// what the smoothing takes.

struct SepColumn {
    int32_t u0, uh, u3;
    int32_t idle;  // INT32_MAX: no threshold lies above it (the idle lanes)
    // The value each amount is compared with, lane j for a_j (Avx2Dots; the
    // stacks' tops of Sse2Dots take lanes 0..3), and top minus it: where a
    // stack overflows the matrix, its top member prints above that limit.
    int32_t lanes[8];
    int32_t limits[8];
    ColumnSmoothing smoothing;

    static SepColumn of(const ColumnValues& v, const KernelView& view) {
        const int32_t top = view.matrixSize - 1;
        SepColumn column{v.u0,
                         v.uh,
                         v.u3,
                         INT32_MAX,
                         {v.u0, v.u0, v.uh, v.uh, v.u3, v.u0, INT32_MAX, INT32_MAX},
                         {},
                         ColumnSmoothing::of(v.u0)};
        for (int j = 0; j < 8; ++j) column.limits[j] = wrappingSub(top, column.lanes[j]);
        return column;
    }
};

class ScalarLanes {
public:
    ScalarLanes(const KernelView& view, const LaneQuantiser& quantiser)
        : amounts_(view, quantiser),
          levelThresholds_(view.levelThresholds),
          top_(view.matrixSize - 1) {}

    INKDOT_ALWAYS_INLINE uint64_t operator()(const uint8_t* c, const SepColumn& column) {
        const AmountBytes a = amounts_(c, column.smoothing);
        return kInkMaskLanes[sixDots(levelThresholds_, a, column.u0, column.uh, column.u3, top_)];
    }

private:
    ColumnAmounts<SixByteEntries> amounts_;
    const int32_t* levelThresholds_;
    int32_t top_;
};

#ifdef INKDOT_KERNELS_SSE2
// The six dots in two registers of four 32-bit lanes: the three inks at the
// top of their stacks (a0, a1, a3) in one, the three below or alone (a5, a2,
// a4) in the other, the fourth lanes idle. Each lane computes what sixDots
// does for its amount, in the same wrapping 32-bit arithmetic and signed
// comparisons, without a branch: on busy content the tests are as
// scattered as the data.
class Sse2Dots {
public:
    explicit Sse2Dots(int32_t top)
        : top_(_mm_set1_epi32(top)), secondLane_(_mm_setr_epi32(0, -1, 0, 0)) {}

    // Bits 0..2: the dots of a0, a1, a3; bits 4..6: a5, a2, a4.
    INKDOT_ALWAYS_INLINE uint32_t operator()(const int32_t* levelThresholds, __m128i a,
                                             const SepColumn& column) const {
        // The amounts two by two out of their 16-bit lanes, each threshold
        // loaded straight into a register (the fourth lanes 0).
        const uint32_t pairs[3] = {uint32_t(_mm_extract_epi16(a, 0)),
                                   uint32_t(_mm_extract_epi16(a, 1)),
                                   uint32_t(_mm_extract_epi16(a, 2))};
        const auto threshold = [levelThresholds, &pairs](int j) INKDOT_ALWAYS_INLINE_LAMBDA {
            return _mm_cvtsi32_si128(levelThresholds[(pairs[j / 2] >> (8 * (j % 2))) & 0xFF]);
        };
        const auto three = [](__m128i x, __m128i y, __m128i z) INKDOT_ALWAYS_INLINE_LAMBDA {
            return _mm_unpacklo_epi64(_mm_unpacklo_epi32(x, y), z);
        };
        const __m128i stackTop = three(threshold(0), threshold(1), threshold(3));
        const __m128i below = three(threshold(5), threshold(2), threshold(4));
        // (u0, uh, u3, idle), and (u0, u0, uh, uh) for the stacks' tops.
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&column));
        const __m128i uTop = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column.lanes));
        // Dots on a value of their own: u < t (a5, a2, a4; the idle lane
        // compares with INT32_MAX).
        const __m128i single = _mm_cmpgt_epi32(below, u);
        // Stack ends: t0 + t5, t1 + t0 + t5, t3 + t2.
        const __m128i end = _mm_add_epi32(
            _mm_add_epi32(stackTop, _mm_shuffle_epi32(below, _MM_SHUFFLE(1, 1, 0, 0))),
            _mm_and_si128(_mm_shuffle_epi32(stackTop, 0), secondLane_));
        const __m128i over = _mm_cmpgt_epi32(end, top_);
        const __m128i fromTop = _mm_cmpgt_epi32(
            stackTop, _mm_loadu_si128(reinterpret_cast<const __m128i*>(column.limits)));
        const __m128i ownRanks = _mm_andnot_si128(
            _mm_shuffle_epi32(single, _MM_SHUFFLE(1, 1, 0, 0)), _mm_cmpgt_epi32(end, uTop));
        __m128i stacked =
            _mm_or_si128(_mm_and_si128(over, fromTop), _mm_andnot_si128(over, ownRanks));
        // a1 on its own ranks also stays off where a0 printed.
        stacked = _mm_andnot_si128(
            _mm_and_si128(_mm_andnot_si128(over, _mm_shuffle_epi32(stacked, 0)), secondLane_),
            stacked);
        // Both registers' lanes narrowed to bytes and read off at once.
        const __m128i narrowed = _mm_packs_epi32(stacked, single);
        return uint32_t(_mm_movemask_epi8(_mm_packs_epi16(narrowed, narrowed))) & 0xFFu;
    }

    // The plane lanes of every mask Sse2Dots gives; bits 3 and 7, the idle
    // lanes, print nothing.
    static constexpr std::array<uint64_t, 256> kMaskLanes = [] {
        constexpr int kAmountOfBit[8] = {0, 1, 3, -1, 5, 2, 4, -1};
        std::array<uint64_t, 256> lanes{};
        for (uint32_t mask = 0; mask < 256; ++mask)
            for (int b = 0; b < 8; ++b)
                if ((mask >> b & 1u) != 0 && kAmountOfBit[b] >= 0)
                    lanes[mask] |= lane(kPlaneOfInk[kAmountOfBit[b]], 1);
        return lanes;
    }();

private:
    __m128i top_, secondLane_;
};

class Sse2Lanes {
public:
    Sse2Lanes(const KernelView& view, const LaneQuantiser& quantiser)
        : amounts_(view, quantiser),
          dots_(view.matrixSize - 1),
          levelThresholds_(view.levelThresholds) {}

    INKDOT_ALWAYS_INLINE uint64_t operator()(const uint8_t* c, const SepColumn& column) {
        return Sse2Dots::kMaskLanes[dots_(levelThresholds_, amounts_(c, column.smoothing), column)];
    }

private:
    ColumnAmounts<SixByteEntries, VectorAmounts> amounts_;
    Sse2Dots dots_;
    const int32_t* levelThresholds_;
};

using BaselineLanes = Sse2Lanes;
#else
using BaselineLanes = ScalarLanes;
#endif

template <bool Repeat>
[[gnu::noinline, gnu::flatten]] bool ditherSepColumns(const LineCall& call) {
    return columnLoop<Repeat, SepColumn, BaselineLanes>(call);
}

#ifdef INKDOT_KERNELS_AVX2
// The six dots in the eight 32-bit lanes of one register, lane j for a_j
// (lanes 6 and 7 idle, compared with INT32_MAX, so never set), against the
// column's lanes and limits: the thresholds loaded one by one into their
// lanes (the processor's gather instruction took longer than six loads on
// every line measured), the stacks' ends summed from lanes moved across, and
// the mask read off the lanes' signs. Each lane computes what sixDots does for its amount, in the
// same wrapping 32-bit arithmetic and signed comparisons.
class Avx2Dots {
public:
    INKDOT_TARGET_AVX2 explicit Avx2Dots(int32_t top)
        : top_(_mm256_set1_epi32(top)),
          // Lanes 0 and 1 take a5's lane, lane 3 takes a2's: the members
          // below them in their stacks.
          below_(_mm256_setr_epi32(5, 5, 2, 2, 4, 5, 6, 7)),
          // Lane 1 takes lane 0: a1 sits on a0 as well.
          onFirst_(_mm256_setr_epi32(0, 0, 2, 3, 4, 5, 6, 7)),
          secondLane_(_mm256_setr_epi32(0, -1, 0, 0, 0, 0, 0, 0)) {}

    INKDOT_TARGET_AVX2 INKDOT_ALWAYS_INLINE uint32_t operator()(const int32_t* levelThresholds,
                                                                __m128i a,
                                                                const SepColumn& column) const {
        const __m256i t = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_unpacklo_epi64(thresholdPair<0>(levelThresholds, a),
                                                      thresholdPair<2>(levelThresholds, a))),
            thresholdPair<4>(levelThresholds, a), 1);
        const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(column.lanes));
        // Dots on a value of their own: u < t (lanes 2, 4, 5).
        const __m256i single = _mm256_cmpgt_epi32(t, u);
        // Stack ends: t0 + t5, t1 + t0 + t5, t3 + t2 (lanes 0, 1, 3).
        const __m256i end = _mm256_add_epi32(
            _mm256_add_epi32(t, _mm256_permutevar8x32_epi32(t, below_)),
            _mm256_and_si256(_mm256_permutevar8x32_epi32(t, onFirst_), secondLane_));
        const __m256i over = _mm256_cmpgt_epi32(end, top_);
        const __m256i fromTop = _mm256_cmpgt_epi32(
            t, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(column.limits)));
        const __m256i ownRanks = _mm256_andnot_si256(_mm256_permutevar8x32_epi32(single, below_),
                                                     _mm256_cmpgt_epi32(end, u));
        __m256i stacked = _mm256_blendv_epi8(ownRanks, fromTop, over);
        // a1 on its own ranks also stays off where a0 printed.
        stacked = _mm256_andnot_si256(
            _mm256_and_si256(
                _mm256_andnot_si256(over, _mm256_permutevar8x32_epi32(stacked, onFirst_)),
                secondLane_),
            stacked);
        const __m256i dots = _mm256_blend_epi32(single, stacked, 0x0B);
        return uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(dots)));
    }

private:
    // The thresholds of a_J and a_J+1 in the two low lanes: both amounts out
    // of one 16-bit lane (an extraction per byte is fewer instructions but
    // took longer), each threshold loaded straight into its lane.
    template <int J>
    INKDOT_TARGET_AVX2 static INKDOT_ALWAYS_INLINE __m128i
    thresholdPair(const int32_t* levelThresholds, __m128i a) {
        const uint32_t pair = uint32_t(_mm_extract_epi16(a, J / 2));
        return _mm_insert_epi32(_mm_cvtsi32_si128(levelThresholds[pair & 0xFF]),
                                levelThresholds[pair >> 8], 1);
    }

    __m256i top_, below_, onFirst_, secondLane_;
};

class Avx2Lanes {
public:
    INKDOT_TARGET_AVX2 Avx2Lanes(const KernelView& view, const LaneQuantiser& quantiser)
        : amounts_(view, quantiser),
          dots_(view.matrixSize - 1),
          levelThresholds_(view.levelThresholds) {}

    INKDOT_TARGET_AVX2 uint64_t operator()(const uint8_t* c, const SepColumn& column) {
        return kInkMaskLanes[dots_(levelThresholds_, amounts_(c, column.smoothing), column)];
    }

private:
    ColumnAmounts<SixByteEntries, VectorAmounts> amounts_;
    Avx2Dots dots_;
    const int32_t* levelThresholds_;
};

template <bool Repeat>
[[gnu::noinline, gnu::flatten]] INKDOT_TARGET_AVX2 bool ditherSepColumnsAvx2(const LineCall& call) {
    return columnLoop<Repeat, SepColumn, Avx2Lanes>(call);
}
#endif

enum class Path { pixels, columns, columnsAvx2 };

template <bool Repeat, Path P>
int32_t ditherSepPath(const LineCall& call) {
    if constexpr (P == Path::columns) {
        if (call.pixelCount >= kPrepareMinimum && ditherSepColumns<Repeat>(call)) return INKDOT_OK;
    }
#ifdef INKDOT_KERNELS_AVX2
    if constexpr (P == Path::columnsAvx2) {
        if (call.pixelCount >= kPrepareMinimum && ditherSepColumnsAvx2<Repeat>(call))
            return INKDOT_OK;
    }
#endif
    return ditherSepLine<Repeat>(call);
}

// One input pixel serves two output pixels with inputScale 1; every other
// value, -1 included, reads one pixel per output pixel.
template <Path P>
int32_t ditherSepKernel(const LineCall& call) {
    if (!stretchFits(call.view, call.startX, call.pixelCount)) return INKDOT_LINE_TOO_LONG;
    if (call.enable == 0) return INKDOT_NOT_ENABLED;
    if (!bitOffsetFits<1>(call.bitOffset)) return INKDOT_UNSUPPORTED;
    if (call.view.inputScale == 1) return ditherSepPath<true, P>(call);
    return ditherSepPath<false, P>(call);
}

}  // namespace

INKDOT_DEFINE_KERNEL(HalftoneDitherSep, ditherSepKernel<Path::columns>)
INKDOT_DEFINE_KERNEL(HalftoneDitherSepEveryPixel, ditherSepKernel<Path::pixels>)
#ifdef INKDOT_KERNELS_AVX2
INKDOT_DEFINE_KERNEL(HalftoneDitherSepAvx2, ditherSepKernel<Path::columnsAvx2>)
#endif

}  // namespace inkdot::kernels
