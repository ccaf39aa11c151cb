// The column path of the kernels that separate four channels into six inks
// and place every ink by ordered dither alone.
//
// What such a pixel reads of the matrix depends on its column alone, so a
// long call prepares it once per column of the row (the matrix values its
// inks are compared with, the quantiser's dither value in every 16-bit lane,
// the rounding of the mean) and quantises in lanes. It holds for matrices a
// power of two wide and at most kMaxColumns, and quantisers whose levels stay
// on the grid; other objects, and short calls, read every pixel on its own.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "kernels/line_call.h"
#include "kernels/matrix.h"
#include "kernels/separation.h"
#include "kernels/separation_path.h"
#include "kernels/vector_isa.h"

namespace inkdot::kernels {

inline constexpr int32_t kMaxColumns = 512;
// From this many pixels on, a call prepares its columns.
inline constexpr int32_t kPrepareMinimum = 1024;

// Whether the column path holds for the object's matrix and quantiser.
inline bool columnPathFits(const KernelView& view) {
    const int32_t width = view.matrixWidth;
    return width >= 1 && width <= kMaxColumns && (width & (width - 1)) == 0 &&
           LaneQuantiser::fits(view);
}

// What the smoothing takes from a column: the quantiser's dither value of
// its matrix value in every lane, and the rounding of the mean in all eight
// bytes (an entry's amounts may lie in any of them).
struct ColumnSmoothing {
    uint64_t dither;
    AmountBytes rounding;

    static ColumnSmoothing of(int32_t matrixValue) {
        const AmountBytes up = ~parityMask(matrixValue) & 1u;
        return {inEachLane16(quantiserDither(matrixValue, 0)), up * 0x0101010101010101ull};
    }
};

// The input pixel of output pixel i: one input pixel serves two output
// pixels with Repeat (inputScale 1).
template <bool Repeat>
INKDOT_ALWAYS_INLINE const uint8_t* sepPixel(const uint8_t* line, int32_t i) {
    return line + 4 * size_t(Repeat ? i >> 1 : i);
}

// How a separation table lays out its entries: six bytes a0..a5.
struct SixByteEntries {
    static constexpr size_t kBytes = kSeparationEntryBytes;
    // The amounts as bytes 0..5 of a word.
    static INKDOT_ALWAYS_INLINE AmountBytes read(const uint8_t* e) { return Separation::read(e); }
#ifdef INKDOT_KERNELS_SSE2
    // The same bytes in the low lanes of a vector register, loaded in two.
    static INKDOT_ALWAYS_INLINE __m128i load(const uint8_t* e) {
        uint32_t low;
        uint16_t high;
        std::memcpy(&low, e, 4);
        std::memcpy(&high, e + 4, 2);
        return _mm_insert_epi16(_mm_cvtsi32_si128(int32_t(low)), high, 2);
    }
#endif
};

// The separation path's packed entries: a0..a4 in bytes 0..4, a5 in byte 6
// (bytes 5 and 7 are padding, averaged along but never read as amounts).
struct PackedEntries {
    static constexpr size_t kBytes = kPackedEntryBytes;
    static INKDOT_ALWAYS_INLINE AmountBytes read(const uint8_t* e) {
        AmountBytes word;
        std::memcpy(&word, e, 8);
        if constexpr (std::endian::native != std::endian::little) word = __builtin_bswap64(word);
        return word;
    }
#ifdef INKDOT_KERNELS_SSE2
    static INKDOT_ALWAYS_INLINE __m128i load(const uint8_t* e) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(e));
    }
#endif
};

// A pixel's grid levels in the 16-bit lanes of a word and its amounts as the
// bytes of a word, smoothed by meanAmounts.
struct WordAmounts {
    using Levels = uint64_t;
    static INKDOT_ALWAYS_INLINE Levels levels(const LaneQuantiser& q, const uint8_t* c,
                                              const ColumnSmoothing& column) {
        return q.levelsSpread(c, column.dither);
    }
    template <class Entries>
    static INKDOT_ALWAYS_INLINE size_t offset(Levels levels) {
        return size_t(LaneQuantiser::index(levels)) * Entries::kBytes;
    }
    static INKDOT_ALWAYS_INLINE bool near(Levels levels, Levels previous) {
        return LaneQuantiser::near(levels, previous);
    }
    static INKDOT_ALWAYS_INLINE Levels noNeighbour() { return LaneQuantiser::kNoNeighbour; }

    using Amounts = AmountBytes;
    template <class Entries>
    static INKDOT_ALWAYS_INLINE Amounts load(const uint8_t* e) {
        return Entries::read(e);
    }
    static INKDOT_ALWAYS_INLINE Amounts mean(Amounts a, Amounts p, const AmountBytes& rounding) {
        return meanAmounts(a, p, rounding);
    }
};

#ifdef INKDOT_KERNELS_SSE2
// A pixel's levels and amounts in the low lanes of vector registers, where
// the table offset is a multiply-add and a vector comparison takes the
// amounts: the entry loaded straight into a register, and the mean one
// byte-average instruction (rounding up) less the dropped bit where the
// column rounds down.
struct VectorAmounts {
    using Levels = __m128i;
    // The column's dither lanes loaded with its rounding, which fills the
    // upper lanes.
    static INKDOT_ALWAYS_INLINE Levels levels(const LaneQuantiser& q, const uint8_t* c,
                                              const ColumnSmoothing& column) {
        static_assert(sizeof(ColumnSmoothing) == 16);
        return q.levelsVector(c, _mm_loadu_si128(reinterpret_cast<const __m128i*>(&column)));
    }
    template <class Entries>
    static INKDOT_ALWAYS_INLINE size_t offset(Levels levels) {
        return LaneQuantiser::offsetVector<int32_t(Entries::kBytes)>(levels);
    }
    static INKDOT_ALWAYS_INLINE bool near(Levels levels, Levels previous) {
        return LaneQuantiser::nearVector(levels, previous);
    }
    static INKDOT_ALWAYS_INLINE Levels noNeighbour() { return LaneQuantiser::noNeighbourVector(); }

    using Amounts = __m128i;
    template <class Entries>
    static INKDOT_ALWAYS_INLINE Amounts load(const uint8_t* e) {
        return Entries::load(e);
    }
    static INKDOT_ALWAYS_INLINE Amounts mean(Amounts a, Amounts p, const AmountBytes& rounding) {
        const __m128i down = _mm_andnot_si128(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&rounding)), _mm_set1_epi8(1));
        return _mm_sub_epi8(_mm_avg_epu8(a, p), _mm_and_si128(_mm_xor_si128(a, p), down));
    }
};
#endif

// A non-blank pixel up to its amounts: the levels quantised in lanes, the
// entry, and the mean with the previous pixel's where the two are
// neighbours. Blank pixels are passed over and change nothing. `Form` is
// WordAmounts or VectorAmounts.
template <class Entries, class Form = WordAmounts>
class ColumnAmounts {
public:
    using Amounts = typename Form::Amounts;

    // The quantiser's tables live with the loop, so that this object stays
    // small enough for its state to be kept in registers.
    ColumnAmounts(const KernelView& view, const LaneQuantiser& quantiser)
        : quantiser_(quantiser), table_(view.separationTable) {}

    INKDOT_ALWAYS_INLINE Amounts operator()(const uint8_t* c, const ColumnSmoothing& column) {
        const Levels levels = Form::levels(quantiser_, c, column);
        Amounts a = Form::template load<Entries>(table_ + Form::template offset<Entries>(levels));
        if (Form::near(levels, previousLevels_)) a = Form::mean(a, previous_, column.rounding);
        previousLevels_ = levels;
        previous_ = a;
        return a;
    }

private:
    using Levels = typename Form::Levels;

    const LaneQuantiser& quantiser_;
    const uint8_t* table_;
    Levels previousLevels_ = Form::noNeighbour();
    Amounts previous_{};
};

// The three matrix values a pixel of a column reads: its own row's (u0),
// the halfway row's half a row further on (uh), and its own row's three
// quarters of a row further on (u3).
struct ColumnValues {
    int32_t u0, uh, u3;
};

// The prepared columns of a call's row; Column::of(values, view) makes one.
template <class Column>
struct MatrixColumns {
    Column column[kMaxColumns];
    uint32_t mask;  // width - 1

    // Fills the columns for the call's line; false where the column path
    // does not hold.
    bool prepare(const LineCall& call) {
        const KernelView& view = call.view;
        if (!columnPathFits(view)) return false;
        const int32_t width = view.matrixWidth;
        const int32_t* row0 = matrixRow(view, call.lineNumber).values;
        const int32_t* rowHalf = halfwayRow(view, call.lineNumber).values;
        mask = uint32_t(width) - 1;
        const uint32_t halfWidth = uint32_t(width / 2), threeQuarters = uint32_t((3 * width) / 4);
        for (uint32_t x = 0; x <= mask; ++x)
            column[x] = Column::of(
                {row0[x], rowHalf[(x + halfWidth) & mask], row0[(x + threeQuarters) & mask]}, view);
        return true;
    }
};

// The column loop over MatrixColumns<Column>: `Lanes` gives a non-blank pixel's plane lanes from
// its channels and column, and is made from the view and the quantiser. Plainly inline: each path's
// entry flattens it into itself, so vector code stays inside a function compiled for its
// instruction set.
template <bool Repeat, class Column, class Lanes>
inline bool columnLoop(const LineCall& call) {
    MatrixColumns<Column> t;
    if (!t.prepare(call)) return false;
    const LaneQuantiser quantiser(call.view);
    Lanes lanes(call.view, quantiser);
    SixPlanePacker<1> out(call.dst, call.planeStride, call.bitOffset);
    // Locals, not the call's fields: the planes' bytes may alias anything.
    const uint8_t* const line = call.line;
    const int32_t pixelCount = call.pixelCount;
    // The columns in runs up to the row's end, each walked by a pointer.
    uint32_t x = uint32_t(call.startX) & t.mask;
    for (int32_t i = 0; i < pixelCount; x = 0) {
        const Column* column = t.column + x;
        const int32_t end = i + std::min(pixelCount - i, int32_t(t.mask + 1 - x));
        INKDOT_UNROLL(4)
        for (; i < end; ++i, ++column) {
            const uint8_t* c = sepPixel<Repeat>(line, i);
            if (blankPixel(c)) {
                out.put(0);
                continue;
            }
            out.put(lanes(c, *column));
        }
    }
    out.finish();
    return true;
}

}  // namespace inkdot::kernels
