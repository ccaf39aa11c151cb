// The separation path's line: four-channel pixels separated into six ink
// amounts through a re-sampled grid of packed entries, handed out as bytes
// (8-bit output) or turned into six one-bit planes against the dither
// matrix. Neighbouring pixels of similar colour have their amounts averaged
// instead of diffused.
#include "kernels/separation_path.h"

#include <cstddef>
#include <cstring>

#include "kernels/diffusion.h"
#include "kernels/dither_columns.h"
#include "kernels/kernels.h"
#include "kernels/little_endian.h"
#include "kernels/variants.h"
#include "kernels/vector_isa.h"

namespace inkdot::kernels {
namespace {

constexpr uint32_t kPairLowBytes = 0x00FF00FF;

// The smoothing state starts from a key no real key is a neighbour of.
constexpr uint32_t kNoPreviousKey = 35;

// The three packed pair words of one pixel.
struct Amounts {
    uint32_t p;  // e0, e2
    uint32_t q;  // e1, e3
    uint32_t u;  // e4, e5
};

// Separation of one pixel with smoothing against the previous one.
class Separator {
public:
    explicit Separator(const KernelView& view)
        : table_(view.separationTable), quantiser_(view.quantiser) {}

    Amounts separate(const uint8_t* pixel, int32_t m0) {
        const uint32_t t = uint32_t(m0) & 0xFE;
        const uint32_t i0 = index(pixel[0], t), i1 = index(pixel[1], t), i2 = index(pixel[2], t),
                       i3 = index(pixel[3], t);
        const uint8_t* entry = table_ + (((i0 * 32 + i1) * 32 + i2) * 32 + i3) * kPackedEntryBytes;
        const uint32_t first = readLe32(entry), second = readLe32(entry + 4);
        Amounts a{first & kPairLowBytes, (first >> 8) & kPairLowBytes, second & kPairLowBytes};

        // Each index within one step of the previous pixel's: the four
        // differences, packed, stay inside their fields after the bias.
        const uint32_t key = i2 + (i0 << 10) + (i3 << 16) + (i1 << 26);
        const uint32_t d = key - previousKey_;
        if ((((d + 0x04010401u) | (d + 0x08020802u)) & 0xF3FCF3FCu) == 0) {
            const uint32_t round = (uint32_t(m0) & 1) == 0 ? 0x10001u : 0u;
            a.p = ((a.p + round + previous_.p) >> 1) & kPairLowBytes;
            a.q = ((a.q + round + previous_.q) >> 1) & kPairLowBytes;
            a.u = ((a.u + round + previous_.u) >> 1) & kPairLowBytes;
        }
        previousKey_ = key;
        previous_ = a;
        return a;
    }

private:
    uint32_t index(uint8_t value, uint32_t t) const {
        const uint8_t* pair = quantiser_ + 2 * size_t{value};
        return pair[0] + (t >= pair[1] ? 1u : 0u);
    }

    const uint8_t* table_;
    const uint8_t* quantiser_;
    uint32_t previousKey_ = kNoPreviousKey;
    Amounts previous_{0, 0, 0};
};

// Where output pixel i (counted from startX) takes its input: with
// inputScale 1 every input pixel serves two output pixels.
inline const uint8_t* inputPixel(const uint8_t* src, int32_t i, bool repeat, bool pairs) {
    const int32_t n = repeat ? i >> 1 : pairs ? 2 * i : i;
    return src + 4 * size_t(n);
}

void byteOutput(const KernelView& view, const uint8_t* src, uint8_t* dst, int32_t pixelCount,
                int32_t startX, int32_t lineNumber) {
    const int32_t scale = view.inputScale;
    const MatrixRow row = matrixRow(view, lineNumber);
    Separator separator(view);
    for (int32_t i = 0; i < pixelCount; ++i, dst += 6) {
        const uint8_t* in = inputPixel(src, i, scale == 1, scale == -1);
        uint8_t pixel[4] = {in[0], in[1], in[2], in[3]};
        if (scale == -1)
            for (int k = 0; k < 4; ++k) pixel[k] = in[k] > in[4 + k] ? in[k] : in[4 + k];
        const Amounts a = separator.separate(pixel, row.at(startX + i));
        dst[0] = uint8_t(a.p);
        dst[1] = uint8_t(a.q);
        dst[2] = uint8_t(a.p >> 16);
        dst[3] = uint8_t(a.q >> 16);
        dst[4] = uint8_t(a.u);
        dst[5] = uint8_t(a.u >> 16);
    }
}

void oneBitOutput(const KernelView& view, const uint8_t* src, uint8_t* dst, int32_t planeStride,
                  int32_t bitOffset, int32_t pixelCount, int32_t startX, int32_t lineNumber) {
    const int32_t width = view.matrixWidth;
    const MatrixRow row0 = matrixRow(view, lineNumber);
    const MatrixRow row1 = halfwayRow(view, lineNumber);
    const uint32_t k = uint32_t(view.matrixSize) - 1;
    const int32_t* t = view.levelThresholds;
    auto over = [t](uint32_t amount, uint32_t m) { return uint32_t(t[amount & 0xFF]) > m; };

    Separator separator(view);
    DotPacker<1, 6> packer(dst, planeStride, bitOffset);
    const bool repeat = view.inputScale == 1;
    for (int32_t i = 0; i < pixelCount; ++i, packer.next()) {
        const uint8_t* in = inputPixel(src, i, repeat, false);
        // No ink: no dot, no smoothing. One load tests the four channels.
        uint32_t channels;
        std::memcpy(&channels, in, sizeof channels);
        if (channels == 0) continue;
        const int32_t x = startX + i;
        const uint32_t m0 = uint32_t(row0.at(x));
        const uint32_t m1 = uint32_t(row1.at(x + width / 2));
        const uint32_t m2 = uint32_t(row0.at(x + 3 * width / 4));
        const Amounts a = separator.separate(in, int32_t(m0));
        // The two amounts of a pair fill a matrix from opposite ends.
        packer.mark(0, dotCode(over(a.p, m0)));
        packer.mark(1, dotCode(over(a.p >> 16, m1)));
        packer.mark(2, dotCode(over(a.u, m2)));
        packer.mark(3, dotCode(over(a.u >> 16, k - m2)));
        packer.mark(4, dotCode(over(a.q, k - m0)));
        packer.mark(5, dotCode(over(a.q >> 16, k - m1)));
    }
    packer.finish();
}

// ---------------------------------------------------------------------------
// The column path of the one-bit output (dither_columns.h)
//
// Amount a_j of a pixel prints where its threshold lies above the matrix
// value of lane j: m0 and k - m0 for the pair (a0, a1), m1 and k - m1 for
// (a2, a3), m2 and k - m2 for (a4, a5), each pair filling the matrix from
// opposite ends; a_j fills plane kPlaneOfInk[j]. The packed entry holds a_j in
// byte kAmountByte[j].

inline constexpr int kAmountByte[kInks] = {0, 1, 2, 3, 4, 6};

// The comparisons are unsigned. `Bias` is added to both sides (2^31 for the
// vector path's signed comparisons, 0 for the scalar path's).
template <uint32_t Bias>
struct PathColumn {
    uint32_t matrix[8];  // lane j for a_j; lanes 6 and 7 idle
    ColumnSmoothing smoothing;

    static PathColumn of(const ColumnValues& v, const KernelView& view) {
        const uint32_t k = uint32_t(view.matrixSize) - 1;
        const uint32_t m0 = uint32_t(v.u0), m1 = uint32_t(v.uh), m2 = uint32_t(v.u3);
        return {{m0 + Bias, k - m0 + Bias, m1 + Bias, k - m1 + Bias, m2 + Bias, k - m2 + Bias, Bias,
                 Bias},
                ColumnSmoothing::of(v.u0)};
    }
};

class ScalarPathLanes {
public:
    ScalarPathLanes(const KernelView& view, const LaneQuantiser& quantiser)
        : amounts_(view, quantiser), levelThresholds_(view.levelThresholds) {}

    INKDOT_ALWAYS_INLINE uint64_t operator()(const uint8_t* c, const PathColumn<0>& column) {
        const AmountBytes a = amounts_(c, column.smoothing);
        uint32_t dots = 0;
        for (int j = 0; j < kInks; ++j)
            dots |=
                uint32_t(uint32_t(levelThresholds_[amountOf(a, kAmountByte[j])]) > column.matrix[j])
                << j;
        return kInkMaskLanes[dots];
    }

private:
    ColumnAmounts<PackedEntries> amounts_;
    const int32_t* levelThresholds_;
};

// The signed comparisons of vector lanes stand for unsigned ones with both
// sides biased by 2^31.
inline constexpr uint32_t kSignBias = 0x80000000u;

#ifdef INKDOT_KERNELS_SSE2
// The six thresholds in two registers of four lanes (a0..a3, then a4, a5 and
// two idle lanes that compare 0 with 0 after the bias), compared with the
// column's biased matrix values.
class Sse2PathLanes {
public:
    Sse2PathLanes(const KernelView& view, const LaneQuantiser& quantiser)
        : amounts_(view, quantiser), levelThresholds_(view.levelThresholds) {}

    INKDOT_ALWAYS_INLINE uint64_t operator()(const uint8_t* c,
                                             const PathColumn<kSignBias>& column) {
        const __m128i a = amounts_(c, column.smoothing);
        const int32_t* t = levelThresholds_;
        const uint32_t low = uint32_t(_mm_cvtsi128_si32(a));
        const uint32_t a4 = uint32_t(_mm_extract_epi16(a, 2)) & 0xFF;
        const uint32_t a5 = uint32_t(_mm_extract_epi16(a, 3)) & 0xFF;
        const __m128i bias = _mm_set1_epi32(INT32_MIN);
        const __m128i first = _mm_xor_si128(_mm_setr_epi32(t[low & 0xFF], t[(low >> 8) & 0xFF],
                                                           t[(low >> 16) & 0xFF], t[low >> 24]),
                                            bias);
        const __m128i second = _mm_xor_si128(_mm_setr_epi32(t[a4], t[a5], 0, 0), bias);
        const __m128i* m = reinterpret_cast<const __m128i*>(column.matrix);
        const uint32_t dots =
            uint32_t(
                _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(first, _mm_loadu_si128(m))))) |
            uint32_t(
                _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(second, _mm_loadu_si128(m + 1)))))
                << 4;
        return kInkMaskLanes[dots];
    }

private:
    ColumnAmounts<PackedEntries, VectorAmounts> amounts_;
    const int32_t* levelThresholds_;
};

template <bool Repeat>
[[gnu::noinline, gnu::flatten]] bool oneBitColumns(const LineCall& call) {
    return columnLoop<Repeat, PathColumn<kSignBias>, Sse2PathLanes>(call);
}
#else
template <bool Repeat>
[[gnu::noinline, gnu::flatten]] bool oneBitColumns(const LineCall& call) {
    return columnLoop<Repeat, PathColumn<0>, ScalarPathLanes>(call);
}
#endif

#ifdef INKDOT_KERNELS_AVX2
// The six thresholds loaded one by one into the lanes of one register and
// compared with the column's biased matrix values at once.
class Avx2PathLanes {
public:
    static constexpr uint32_t kBias = 0x80000000u;

    INKDOT_TARGET_AVX2 Avx2PathLanes(const KernelView& view, const LaneQuantiser& quantiser)
        : amounts_(view, quantiser),
          levelThresholds_(view.levelThresholds),
          bias_(_mm256_set1_epi32(INT32_MIN)) {}

    INKDOT_TARGET_AVX2 uint64_t operator()(const uint8_t* c, const PathColumn<kBias>& column) {
        const __m128i a = amounts_(c, column.smoothing);
        const int32_t* t = levelThresholds_;
        const uint32_t low = uint32_t(_mm_cvtsi128_si32(a));
        const uint32_t a4 = uint32_t(_mm_extract_epi16(a, 2)) & 0xFF;
        const uint32_t a5 = uint32_t(_mm_extract_epi16(a, 3)) & 0xFF;
        const __m256i thresholds =
            _mm256_setr_epi32(t[low & 0xFF], t[(low >> 8) & 0xFF], t[(low >> 16) & 0xFF],
                              t[low >> 24], t[a4], t[a5], 0, 0);
        const __m256i matrix = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(column.matrix));
        const __m256i dots = _mm256_cmpgt_epi32(_mm256_xor_si256(thresholds, bias_), matrix);
        return kInkMaskLanes[uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(dots)))];
    }

private:
    ColumnAmounts<PackedEntries, VectorAmounts> amounts_;
    const int32_t* levelThresholds_;
    __m256i bias_;
};

template <bool Repeat>
[[gnu::noinline, gnu::flatten]] INKDOT_TARGET_AVX2 bool oneBitColumnsAvx2(const LineCall& call) {
    return columnLoop<Repeat, PathColumn<Avx2PathLanes::kBias>, Avx2PathLanes>(call);
}
#endif

enum class Path { pixels, columns, columnsAvx2 };

// Long calls take the column path where it holds.
template <Path P>
void oneBitLine(const LineCall& call) {
    const bool repeat = call.view.inputScale == 1;
    if (call.pixelCount >= kPrepareMinimum) {
        if constexpr (P == Path::columns) {
            if (repeat ? oneBitColumns<true>(call) : oneBitColumns<false>(call)) return;
        }
#ifdef INKDOT_KERNELS_AVX2
        if constexpr (P == Path::columnsAvx2) {
            if (repeat ? oneBitColumnsAvx2<true>(call) : oneBitColumnsAvx2<false>(call)) return;
        }
#endif
    }
    oneBitOutput(call.view, call.line, call.dst, call.planeStride, call.bitOffset, call.pixelCount,
                 call.startX, call.lineNumber);
}

template <Path P>
int32_t separationPathLine(const LineCall& call) {
    const KernelView& view = call.view;
    if (view.outputBits == 8) {
        byteOutput(view, call.line, call.dst, call.pixelCount, call.startX, call.lineNumber);
        return INKDOT_OK;
    }
    if (call.enable == 0) return INKDOT_NOT_ENABLED;
    if (!bitOffsetFits<1>(call.bitOffset)) return INKDOT_UNSUPPORTED;
    // The slots from bitOffset on are cleared in every plane, even for an
    // empty stretch.
    const uint8_t keep = uint8_t(~(0xFFu >> call.bitOffset));
    for (int p = 0; p < 6; ++p) call.dst[ptrdiff_t(p) * call.planeStride] &= keep;
    oneBitLine<P>(call);
    return INKDOT_OK;
}

}  // namespace

INKDOT_DEFINE_KERNEL(HalftoneSeparationPath, separationPathLine<Path::columns>)
INKDOT_DEFINE_KERNEL(HalftoneSeparationPathEveryPixel, separationPathLine<Path::pixels>)
#ifdef INKDOT_KERNELS_AVX2
INKDOT_DEFINE_KERNEL(HalftoneSeparationPathAvx2, separationPathLine<Path::columnsAvx2>)
#endif

}  // namespace inkdot::kernels
