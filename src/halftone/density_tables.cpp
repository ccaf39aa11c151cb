/*
 * Builds the per-density tables a halftone object needs once its dither matrix is known. It
 * chooses four spread levels by resolution, ink set and output bits, and makes dot values from the
 * gain curve. From those it derives level thresholds scaled by the matrix size and error
 * thresholds for diffusion. For two-bit output it also makes level records that split each ink
 * amount into small, medium and large dots. Dot values must be filled first, because the level
 * thresholds and error thresholds both read them. The level records come from a model that
 * levelModelFor reads out of the CmLut's extra block.
 */
#include "halftone/density_tables.h"

#include <algorithm>
#include <cmath>

#include "cm/gain.h"
#include "halftone/halftone_params.h"

namespace inkdot {
namespace {

struct SpreadRow {
    int32_t l1, l2, l3, l4;
};

// Always reports success, so callers can return its result directly.
int32_t put(int32_t levels[4], SpreadRow row) {
    levels[0] = row.l1;
    levels[1] = row.l2;
    levels[2] = row.l3;
    levels[3] = row.l4;
    return INKDOT_OK;
}

// One-bit single-ink rows depend on percentAt0: one row for 250, 350 and 500.
int32_t putByPercent(int32_t levels[4], int32_t percentAt0, SpreadRow at250, SpreadRow at350,
                     SpreadRow at500) {
    // Any other percentAt0 leaves levels unwritten.
    switch (percentAt0) {
        case 250: return put(levels, at250);
        case 350: return put(levels, at350);
        case 500: return put(levels, at500);
        default: return INKDOT_SEQUENCE_ENDED;
    }
}

// Keeps a model value as int16. Values of a sound model lie in 0..255; an
// extreme extra block can push one out of range or to NaN, which converts to
// the nearest int32 (NaN to 0) and keeps its low 16 bits rather than leaving
// the conversion undefined.
int16_t keep16(double v) {
    if (std::isnan(v)) return 0;
    if (v <= -2147483648.0) return 0;  // low 16 bits of INT32_MIN
    if (v >= 2147483647.0) return -1;  // low 16 bits of INT32_MAX
    // In-range values truncate toward zero before the low 16 bits are kept; for example, 70000.0
    // becomes 70000 and then 4464.
    return static_cast<int16_t>(static_cast<int32_t>(v));
}

// Rounds halves up for non-negative values: 12.5 becomes 13.0, giving 13.
int16_t round5(double v) {
    return keep16(v + 0.5);
}
// Exact halves round down: 12.5 becomes 12.999, giving 12, while 12.501 gives 13. The medium and
// large parts use this; small parts use round5.
int16_t round499(double v) {
    return keep16(v + 0.499);
}

LevelRecord record(int16_t small, int16_t medium, int16_t base) {
    // Sums in uint16, so the total wraps instead of overflowing when the parts are large; for
    // example, 200 + 50 + 10 gives 260.
    auto total = static_cast<int16_t>(static_cast<uint16_t>(small) + static_cast<uint16_t>(medium) +
                                      static_cast<uint16_t>(base));
    return LevelRecord{small, medium, base, total};
}

}  // namespace

// Only ink sets 0 and 3 are accepted, and percentAt0 matters only for one-bit single ink. A
// resolution with no row returns INKDOT_BAD_FIRST_RECORD and leaves levels untouched.
int32_t spreadLevelsFor(const HalftoneParams& params, int32_t percentAt0, int32_t levels[4]) {
    const Resolution r(params);
    const int32_t inkSet = params.inkSet;
    if (inkSet != 0 && inkSet != 3) return INKDOT_BAD_FIRST_RECORD;
    if (params.outputBits == 2) {
        // The 2880 x 720 two-bit row is tested before the ink-set split, so both ink sets share
        // it.
        if (r.is2880x720()) return put(levels, {36, 8, 6, 2});
        if (inkSet == 0) {
            if (r.is1440x720()) return put(levels, {32, 9, 2, 0});
            if (r.square() || r.yTwiceX()) return put(levels, {15, 4, 1, 0});
            if (r.xTwiceY()) return put(levels, {18, 4, 3, 1});
            return INKDOT_BAD_FIRST_RECORD;
        }
        if (r.is1440x720()) return put(levels, {10, 4, 2, 0});
        if (r.square()) return put(levels, {16, 4, 2, 0});
        if (r.xTwiceY()) return put(levels, {32, 8, 4, 0});
        if (r.yTwiceX()) return put(levels, {111, 8, 2, 0});
        return INKDOT_BAD_FIRST_RECORD;
    }
    // Any outputBits other than 2 takes this one-bit path.
    if (inkSet == 0) {
        if (r.is1440x720())
            return putByPercent(levels, percentAt0, {17, 9, 4, 2}, {20, 10, 5, 3}, {52, 20, 8, 4});
        if (r.square())
            return putByPercent(levels, percentAt0, {32, 9, 4, 2}, {37, 20, 5, 2}, {55, 22, 8, 3});
        if (r.xTwiceY())
            return putByPercent(levels, percentAt0, {56, 22, 11, 4}, {59, 27, 12, 5},
                                {60, 32, 14, 7});
        return INKDOT_BAD_FIRST_RECORD;
    }
    // Separated one-bit output reuses the separated two-bit rows for these three resolutions but
    // has no y-twice-x row.
    if (r.is1440x720()) return put(levels, {10, 4, 2, 0});
    if (r.square()) return put(levels, {16, 4, 2, 0});
    if (r.xTwiceY()) return put(levels, {32, 8, 4, 0});
    return INKDOT_BAD_FIRST_RECORD;
}

void fillDotValueCurve(int16_t* dotValues, int32_t a, int32_t b) {
    for (int32_t k = 0; k < kDensityLevels; ++k)
        dotValues[k] = static_cast<int16_t>(gainDivisor(k, a, b));
}

void fillDotValues(int16_t* dotValues, const HalftoneParams& params, const CmLut& lut) {
    // Only single-ink one-bit output uses the LUT's percentages; everything else uses a flat 100
    // at both ends.
    const bool percentages = params.inkSet == 0 && params.outputBits == 1;
    fillDotValueCurve(dotValues, percentages ? lut.percentAt0 : 100,
                      percentages ? lut.percentAt255 : 100);
}

bool dotValuesUsable(const int16_t* dotValues) {
    // fillLevelThresholds divides by every dot value, so a single zero makes the curve unusable.
    return std::none_of(dotValues, dotValues + kDensityLevels, [](int16_t v) { return v == 0; });
}

void fillLevelThresholds(int32_t* levelThresholds, const HalftoneParams& params, int32_t matrixSize,
                         const int16_t* dotValues, const int16_t* densityMap) {
    for (int64_t k = 0; k < kDensityLevels; ++k) {
        // q is ten times matrixSize * k / dotValue, and (q + 4) / 10 then rounds. For example,
        // size 4096, k 128 and dot value 100 give q = 52428 and a threshold of 5243.
        int64_t q = 10 * int64_t{matrixSize} * k / dotValues[k];
        if (params.xResolution == 2880) q /= 2;
        levelThresholds[k] = static_cast<int32_t>((q + 4) / 10);
    }
    // Diffusion and separated inks keep the thresholds indexed by density.
    if (diffusionMethod(params.method) || params.inkSet != 0) return;
    // Single-ink dither compares against the matrix with the input value
    // directly, so the thresholds are re-indexed by input value.
    int32_t* scratch = levelThresholds + kDensityLevels;
    // Masking keeps the index in 0..255 whatever the density map holds.
    for (int k = 0; k < kDensityLevels; ++k) scratch[k] = levelThresholds[densityMap[k] & 0xFF];
    std::copy(scratch, scratch + kDensityLevels, levelThresholds);
}

// The branches are tried in order: separated one-bit at 720 x 360, then any 2880 width, then
// separated, then one ink. The first 256 entries come from formulas; the entries after them repeat
// a value.
void fillErrorThresholds(int16_t* t, const HalftoneParams& params, const int16_t* dotValues) {
    const Resolution r(params);
    const bool separated = params.inkSet == 3;
    auto low17 = [t] {
        t[0] = 64;
        t[1] = 37;
        t[2] = 41;
        // t[3..16] climb from 47 (k = 0: 9 / 4 = 2, + 45) to 57 (k = 13: 48 / 4 = 12, + 45).
        for (int k = 0; k <= 13; ++k) t[3 + k] = static_cast<int16_t>((9 + 3 * k) / 4 + 45);
    };
    auto repeatLast = [t] { std::fill(t + 256, t + kErrorThresholdEntries, t[255]); };

    if (separated && params.outputBits == 1 && r.is720x360()) {
        low17();
        // Integer division truncates toward zero: k = 0 gives -41 + 128 = 87, and k = 238 gives
        // 6096 / 128 = 47, + 128 = 175.
        for (int k = 0; k <= 238; ++k)
            t[17 + k] = static_cast<int16_t>((-5328 + 48 * k) / 128 + 128);
        // Here the tail is 128 rather than a copy of t[255].
        std::fill(t + 256, t + kErrorThresholdEntries, int16_t{128});
        return;
    }
    if (params.xResolution == 2880) {
        const int16_t head[5] = {128, 70, 74, 78, 82};
        std::copy(head, head + 5, t);
        // t[5..32] run from 96 (k = 0) to 138 (k = 27) in steps of 0 or 2.
        for (int k = 0; k <= 27; ++k) t[5 + k] = static_cast<int16_t>(2 * ((15 + 3 * k) / 4) + 90);
        // k = 0 gives (-1578 + 80) / 400 = -3, so 131; k = 222 gives (48472 + 80) / 400 = 121, so
        // 255.
        for (int k = 0; k <= 222; ++k)
            t[33 + k] = static_cast<int16_t>(((-347200 + 49600 * k) / 220 + 80) / 400 + 134);
        repeatLast();
        return;
    }
    if (separated) {
        low17();
        for (int k = 0; k <= 238; ++k)
            t[17 + k] = static_cast<int16_t>(((-74400 + 24800 * k) / 110 + 80) / 400 + 67);
        repeatLast();
        return;
    }
    // One ink: a ramp, steeper at both ends, bent by the dot values and
    // tilted toward high thresholds at low densities.
    int32_t ramp[256] = {};
    // Runs from 43 at k = 1 to 212 at k = 254.
    for (int k = 1; k <= 254; ++k) ramp[k] = (128 + 2 * k) / 3;
    for (int k = 1; k <= 9; ++k) {
        // The ten entries at each end are replaced: k = 1 gives 22 and ramp[254] = 233; k = 9
        // gives 46 and ramp[246] = 209.
        const int32_t v = 29 * k / 10 + 20;
        ramp[k] = v;
        ramp[255 - k] = 255 - v;
    }
    for (int k = 1; k <= 254; ++k) {
        // s / 128 adds 19 at k = 1, falling to -19 at k = 254, because the division truncates
        // toward zero.
        const int64_t s = 2560 - 20 * k;
        // A dot value of 255 leaves the ramp unscaled. A dot value of 100 gives -51 + 255 = 204,
        // which scales the ramp by 204 / 255.
        const int64_t bend = (int64_t{dotValues[k]} - 255) / 3 + 255;
        t[k] = static_cast<int16_t>(ramp[k] * bend / 255 + s / 128);
    }
    t[0] = 128;
    t[255] = 128;
    if (params.inkSet == 0 && params.outputBits == 2 && r.is1440x720()) {
        // t[0] is computed from the already-reduced t[1]; for example, t[1] = 64 becomes 56, then
        // t[0] = 48.
        t[1] = static_cast<int16_t>(7 * t[1] / 8);
        t[0] = static_cast<int16_t>(6 * t[1] / 7);
    }
}

double dotShareFor(int32_t code, bool at1440x720, bool singleInk) {
    // Columns: 1440 x 720 one ink, 1440 x 720 separated, other one ink, other separated.
    struct Row {
        double share[4];
    };
    static constexpr Row kCoarse{{0.5, 0.65, 0.35, 0.5}};   // codes 2, 11, 15
    static constexpr Row kMedium{{0.75, 0.65, 0.5, 0.65}};  // codes 5, 13
    static constexpr Row kFine{{0.5, 0.6, 0.25, 0.4}};      // code 4
    static constexpr Row kFull{{0.75, 0.75, 0.75, 0.75}};   // code 0
    static constexpr Row kOther{{0.5, 0.6, 0.35, 0.5}};
    // Codes not listed below use this row.
    const Row* row = &kOther;
    switch (code) {
        case 2:
        case 11:
        case 15: row = &kCoarse; break;
        case 5:
        case 13: row = &kMedium; break;
        case 4: row = &kFine; break;
        case 0: row = &kFull; break;
        default: break;
    }
    // For example, code 5, not 1440 x 720, separated: index 2 + 1 = 3, giving 0.65.
    return row->share[(at1440x720 ? 0 : 2) + (singleInk ? 0 : 1)];
}

LevelModel levelModelFor(const HalftoneParams& params, ByteView extraBlock) {
    const bool singleInk = params.inkSet == 0;
    LevelModel model{};
    model.records = singleInk ? 256 : 512;
    model.curve = singleInk ? 65.0 / 203.0 : 1.0;
    int16_t code = 0;
    // Without a dot-share entry in the extra block, the share is 0.5.
    model.dotShare = findChainValue(extraBlock, kTagDotShare, code)
                         ? dotShareFor(code, Resolution(params).is1440x720(), singleInk)
                         : 0.5;
    model.inkScale = 1.0;
    int16_t limit = 0;
    // Only separated inks read an ink limit, and a zero limit is ignored; a limit of 80 gives an
    // inkScale of 1.25.
    if (!singleInk && findChainValue(extraBlock, kTagInkLimit, limit) && limit != 0)
        model.inkScale = 100.0 / limit;
    return model;
}

// Four stages fill the records in order, each starting where the last stopped, so every record
// from 0 to last is written once. stages.start[0] stays 0.
LevelModelStages fillLevelRecords(LevelRecord* out, const LevelModel& model) {
    const int32_t last = model.records - 1;
    const double n = last;
    // Maps amounts in 0..n onto 0..255: with 256 records, n = 255 and s = 1; with 512 records, s
    // is about 0.499.
    const double s = 255.0 / n;
    const double a = model.curve;
    const double b = model.dotShare;
    const double h = model.inkScale;
    const double f = 203.0 / 65.0;
    const double g = 203.0 / 104.0;
    const double k = std::trunc(n * h);
    const double smallLimit = n * b;  // the small-dot part at its limit
    // Input is scaled by h and capped at n, then bent by a quadratic. With a = 1 it is a straight
    // line, and with h = 1, x = n maps to n.
    auto inkOf = [&](int32_t i) {
        const double x = std::min(i * h, n);
        return x * (a + (1 - a) * x / k);
    };
    // Removes the ink the limited small dots already carry (n * b / f) and scales what is left
    // into medium-dot area.
    auto mediumOf = [&](double y) { return g * (y - n * b / f); };

    LevelModelStages stages{};
    int32_t i = 0;
    // Small dots only.
    for (; i <= last; ++i) {
        const double y = inkOf(i);
        // The negated test also ends the stage on NaN. With n = 255 and b = 0.5, small dots alone
        // serve ink up to about 40.8.
        if (!(f * y <= smallLimit)) break;
        const int16_t small = round5(f * y * s);
        out[i] = record(small, 0, 0);
    }
    // Small dots at their limit, medium dots growing.
    stages.start[1] = i;
    bool toLarge = false;
    for (; i <= last; ++i) {
        const double z = mediumOf(inkOf(i));
        // Ends when medium dots, or medium dots plus small ones, exceed the area. Only medium
        // alone reaching n skips stage three.
        if (!(z <= n && z + smallLimit <= n)) {
            toLarge = z >= n;
            break;
        }
        out[i] = record(round5(smallLimit * s), round499(z * s), 0);
    }
    // Small and medium dots filling the area, small ones giving way.
    stages.start[2] = i;
    if (!toLarge) {
        for (; i <= last; ++i) {
            const double z = mediumOf(inkOf(i));
            // t solves (smallLimit - t * f) + (z + t * g) = n, trading small dots for medium until
            // they fill the area exactly.
            const double t = (z + smallLimit - n) / (f - g);
            const double small = smallLimit - t * f;
            const double m = z + t * g;
            if (!(small >= 0)) break;
            // Medium area beyond n is carried into large dots at 1 / g of its size.
            if (m <= n)
                out[i] = record(round5(small * s), round499(m * s), 0);
            else
                out[i] = record(round5(small * s), round499(n * s), round499((m - n) / g * s));
        }
    }
    // Medium and large dots.
    stages.start[3] = i;
    for (; i <= last; ++i) {
        double large = inkOf(i);
        double small = 0;
        double medium = 0;
        // Ink past n caps large at n and carries the excess as a negative small amount, (large -
        // n) * f.
        if (large > n) {
            small = -(large - n) * f;
            large = n;
        }
        const double e = large + small - n;
        if (e > 0) {
            // Growing large by d and shrinking small by d * f lowers their sum by d * (f - 1) = e,
            // which lands it on n.
            const double d = e / (f - 1);
            large += d;
            small -= d * f;
        } else {
            // Moving q from large to q * g of medium raises the area by q * (g - 1) = -e. q is
            // capped so large never goes below zero.
            const double q = std::min(-e / (g - 1), large);
            large -= q;
            medium = q * g;
        }
        out[i] = record(round5(small * s), round499(medium * s), round499(large * s));
    }
    return stages;
}

}  // namespace inkdot
