// The two-bit single-ink decision: dot codes, the per-call level tables and
// the three-way slot choice.
#pragma once

#include <algorithm>
#include <cstdint>

#include "kernels/line_call.h"

namespace inkdot::kernels {

// Two-bit dot codes as whole bytes; the packer takes the slot's two bits.
inline constexpr uint32_t kCodeNone = 0x00, kCodeSmall = 0x55, kCodeMedium = 0xAA,
                          kCodeLarge = 0xFF;

// How a non-negative collected error of the two-bit single-ink kernels
// rounds: up by 10 above an input of 250, else down.
INKDOT_ALWAYS_INLINE int32_t roundUpFor(uint32_t input) {
    return input > 250 ? 10 : 0;
}

// The pixel's error of the two-bit single-ink kernels: its collected error
// plus its level total. The collected error is the entry divided by 32,
// rounding toward zero when negative (the entry adds 31 first) and after
// adding `up` (roundUpFor its input) when not; a negative entry's 31 holds
// every bit of 10, so it adds (31 | up). The level total is added before the
// shift, as 32 times itself (LevelInfo::levelTotal32), which adds exactly the
// total after an arithmetic shift. The error is what every pixel waits for
// from the one before, so all but the entry is summed beforehand and the
// entry's sign adds the negative rounding's extra through a mask rather than
// a branch.
struct ErrorRounding {
    int32_t up;
    int32_t negativeExtra;
};

INKDOT_ALWAYS_INLINE ErrorRounding errorRounding(uint32_t input) {
    const int32_t up = roundUpFor(input);
    return {up, (31 | up) - up};
}

INKDOT_ALWAYS_INLINE int32_t pixelError(int32_t entry, int32_t levelTotal32, ErrorRounding r) {
    return (entry + (levelTotal32 + r.up) + ((entry >> 31) & r.negativeExtra)) >> 5;
}

// What a two-bit single-ink pixel reads for the density index d found at one
// position of the density map: the large- and medium-dot thresholds and 32
// times the level total of d's record, d itself (it picks the pattern) and
// d's small-dot threshold.
struct LevelInfo {
    int32_t large;
    int32_t medium;
    int32_t levelTotal32;
    int16_t density;
    int16_t smallThreshold;
};

// The two-bit single-ink kernels build these on the stack once per call, so
// that a pixel looks up one position rather than following the density map
// to a record and the record to its thresholds: LevelInfo by density-map
// position, and the position the noisy index of each input value v and each
// value k of the matrix value's low three bits clamps to (at v * 8 + k).
struct LevelTables {
    LevelInfo info[256];
    uint8_t noisyPosition[256 * 8];
};

// The noise on the density index is (u AND 3) - 2, or with `WideNoise`
// (u AND 7) - 4 above an input of 160. The library's density maps, records
// and thresholds keep every index within its table; the masks only keep
// hand-made tables from reading outside their blocks.
template <bool WideNoise>
void fillLevelTables(const KernelView& view, LevelTables& t) {
    const int16_t* densityMap = view.densityMap;
    const LevelRecord* records = view.levelRecords;
    const int32_t* levelThresholds = view.levelThresholds;
    const int16_t* errorThresholds = view.errorThresholds;
    for (uint32_t j = 0; j < 256; ++j) {
        const int16_t d = densityMap[j];
        const LevelRecord& r = records[uint32_t(d) & 511];
        t.info[j].large = levelThresholds[uint32_t(r.thresholdBase) & 255];
        t.info[j].medium = levelThresholds[uint32_t(r.thresholdBase + r.mediumSpan) & 255];
        t.info[j].levelTotal32 = int32_t(r.levelTotal) * 32;
        t.info[j].density = d;
        t.info[j].smallThreshold = errorThresholds[uint32_t(d) & 511];
    }
    for (int32_t v = 0; v < 256; ++v) {
        const bool wide = WideNoise && v > 160;
        for (int32_t k = 0; k < 8; ++k) {
            const int32_t index = v + (wide ? k - 4 : (k & 3) - 2);
            t.noisyPosition[v * 8 + k] = uint8_t(std::min(std::max(index, 0), 255));
        }
    }
}

// The two-bit slot value (0 none, 1 small, 2 medium, 3 large) for each
// combination of the three tests (large, medium, small as bits 2, 1, 0): the
// first test that holds decides.
inline constexpr uint8_t kThreeWaySlots[8] = {0, 1, 2, 2, 3, 3, 3, 3};

// The large and medium tests against the thresholds of the noisy index, as
// bits 2 and 1 of an index into kThreeWaySlots; both are made rather than
// branched on, as the matrix values make them unpredictable from pixel to
// pixel. They depend on the matrix value alone, so they are known before the
// pixel's error is.
INKDOT_ALWAYS_INLINE uint32_t orderedTests(const LevelInfo& noisy, int32_t u) {
    return (uint32_t(noisy.large > u) << 2) | (uint32_t(noisy.medium > u) << 1);
}

// The small-dot decision for a pixel whose error may still be unknown: the
// threshold less one, so that whether the error reaches the threshold is the
// sign of one difference, and all ones in `placed` where an ordered dot is
// placed anyway. The slot takes the small test alone (kThreeWaySlots lets an
// ordered test decide first); the spread takes a dot from either.
struct DotTest {
    int32_t belowThreshold;
    uint32_t placed;

    // All ones when the error reaches the threshold, else 0.
    INKDOT_ALWAYS_INLINE uint32_t smallMask(int32_t error) const {
        return uint32_t((belowThreshold - error) >> 31);
    }
    // All ones when the pixel has a dot of any size.
    INKDOT_ALWAYS_INLINE uint32_t dotMask(uint32_t small) const { return small | placed; }
};

INKDOT_ALWAYS_INLINE DotTest dotTest(uint32_t ordered, int32_t smallThreshold) {
    return {smallThreshold - 1, 0u - uint32_t(ordered != 0)};
}

}  // namespace inkdot::kernels
