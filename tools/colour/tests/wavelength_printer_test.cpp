// The wavelength printer model: paper reads as the white of relative Lab, more
// ink never reads lighter, the Yule-Nielsen spread reduces to the area
// average at n = 1, colours outside sRGB survive the way to Lab, and the
// printer differs from the ink model as a second printer should.
#include "colour/wavelength_printer.h"

#include <gtest/gtest.h>

#include <lcms2.h>

#include <cmath>
#include <random>

#include "colour/colour_space.h"
#include "colour/patch_print.h"

namespace inkdot::colour {
namespace {

const ColourSpaces& spaces() {
    static const ColourSpaces s;
    return s;
}

// Combination of the six-ink planes with these codes (sixInkPlanes order:
// cyan, magenta, yellow, black, light cyan, light magenta).
uint32_t combo(int c, int m, int y, int k, int lc = 0, int lm = 0) {
    return uint32_t(c | m << 2 | y << 4 | k << 6 | lc << 8 | lm << 10);
}

Lab relative(const PrintedDots& dots, const DotMix& mix) {
    return relativeLab(spaces(), dots.reader(sixInkPlanes(), 2)(mix), dots.paper());
}

TEST(WavelengthPrinter, BarePaperIsTheWhiteOfRelativeLabAndALittleBlue) {
    for (double n : {1.0, 1.8, 2.0}) {
        const WavelengthPrinter printer(WavelengthPrinter::photoGlossy(n));
        for (int bits : {1, 2}) {
            const Lab white = relativeLab(
                spaces(), printer.reader(sixInkPlanes(), bits)({{0, 1.0}}), printer.paper());
            // (Little CMS keeps its white points in 16-bit fractions.)
            EXPECT_NEAR(white.L, 100.0, 1e-4) << n << " " << bits;
            EXPECT_NEAR(white.a, 0.0, 1e-4) << n << " " << bits;
            EXPECT_NEAR(white.b, 0.0, 1e-4) << n << " " << bits;
        }
        // As the instrument sees it before the paper is taken as white: a
        // bright paper, bluer than neutral (its brightener).
        const Lab absolute = spaces().labFromLinear(printer.paper());
        EXPECT_GT(absolute.L, 94.0);
        EXPECT_LT(absolute.L, 98.0);
        EXPECT_LT(absolute.b, -1.0);
    }
}

TEST(WavelengthPrinter, MoreInkIsNeverLighterAtAnyWavelength) {
    const WavelengthPrinter printer(WavelengthPrinter::photoGlossy());
    for (int bits : {1, 2}) {
        const std::span<const InkId> inks = sixInkPlanes();
        const int mask = (1 << bits) - 1;
        const uint32_t count = 1u << (bits * 6);
        std::vector<WavelengthPrinter::Bands> curves(count);
        for (uint32_t e = 0; e < count; ++e)
            curves[e] = printer.reflectance(inks, bits, {{e, 1.0}});
        for (uint32_t e = 0; e < count; ++e)
            for (int k = 0; k < 6; ++k) {
                const int code = int(e >> (bits * k)) & mask;
                if (code == mask) continue;
                const uint32_t more = e + (1u << (bits * k));  // ink k one dot size up
                for (size_t i = 0; i < curves[e].size(); ++i)
                    ASSERT_LE(curves[more][i], curves[e][i] + 1e-15)
                        << "bits " << bits << " combination " << e << " ink " << k << " band " << i;
            }
    }
    // An area: moving share from bare paper to a dot of each ink, a step
    // at a time, darkens it step by step.
    for (int k = 0; k < 6; ++k) {
        double last = 101.0;
        for (int step = 0; step <= 10; ++step) {
            const double share = step / 10.0;
            const Lab v = relative(printer, {{0, 1.0 - share}, {3u << (2 * k), share}});
            EXPECT_LT(v.L, last + 1e-9) << "ink " << k << " step " << step;
            last = v.L;
        }
    }
}

TEST(WavelengthPrinter, YuleNielsenSpreadAtOneIsTheAreaAverage) {
    std::mt19937 random(7);
    std::uniform_int_distribution<uint32_t> pick(0, 4095);
    const WavelengthPrinter plain(WavelengthPrinter::photoGlossy(1.0));
    const PrintedDots::Reader read = plain.reader(sixInkPlanes(), 2);
    for (int trial = 0; trial < 20; ++trial) {
        DotMix mix;
        double left = 1.0;
        for (int part = 0; part < 5; ++part) {
            const double share = part == 4 ? left : left * 0.4;
            mix.push_back({pick(random), share});
            left -= share;
        }
        Linear average;
        for (const auto& [e, share] : mix) {
            const Linear v = read({{e, 1.0}});
            average.r += share * v.r, average.g += share * v.g, average.b += share * v.b;
        }
        const Linear v = read(mix);
        EXPECT_NEAR(v.r, average.r, 1e-12) << trial;
        EXPECT_NEAR(v.g, average.g, 1e-12) << trial;
        EXPECT_NEAR(v.b, average.b, 1e-12) << trial;
    }
    // Above 1, light scattered under the dots darkens a half-covered area
    // below the average (optical dot gain), and a solid or bare paper is
    // the same at every n. At n = 2, an area of half paper and half solid
    // cyan is ((sqrt(P) + sqrt(P T)) / 2)^2 at every wavelength.
    WavelengthPrinter::Design twoDesign = WavelengthPrinter::photoGlossy(2.0);
    twoDesign.surface = 0;
    const WavelengthPrinter two(twoDesign);
    const WavelengthPrinter::Bands half =
        two.reflectance(sixInkPlanes(), 2, {{0, 0.5}, {combo(3, 0, 0, 0), 0.5}});
    for (size_t i = 0; i < half.size(); ++i) {
        const double p = twoDesign.paper[i], t = twoDesign.film[size_t(InkId::Cyan)][i];
        const double root = (std::sqrt(p) + std::sqrt(p * t)) / 2;
        EXPECT_NEAR(half[i], root * root, 1e-12) << i;
    }
    const WavelengthPrinter spread(WavelengthPrinter::photoGlossy(1.8));
    const DotMix halfCyan{{0, 0.5}, {combo(3, 0, 0, 0), 0.5}};
    EXPECT_LT(relative(spread, halfCyan).L, relative(plain, halfCyan).L - 3.0);
    EXPECT_NEAR(relative(spread, {{combo(3, 0, 0, 0), 1.0}}).L,
                relative(plain, {{combo(3, 0, 0, 0), 1.0}}).L, 1e-9);
}

TEST(WavelengthPrinter, ColoursOutsideSrgbKeepTheirLab) {
    const WavelengthPrinter printer(WavelengthPrinter::photoGlossy());
    // Perfect white is linear 1, 1, 1.
    WavelengthPrinter::Bands white;
    white.fill(1.0);
    const Linear one = printer.linear(white);
    EXPECT_NEAR(one.r, 1.0, 1e-6);
    EXPECT_NEAR(one.g, 1.0, 1e-6);
    EXPECT_NEAR(one.b, 1.0, 1e-6);
    // Narrow bands of reflectance, far outside sRGB: their Lab through
    // linear light equals their Lab from XYZ, worked out here on its own
    // (CIE 1931 at the band's wavelengths, D65, adapted to D50).
    struct Case {
        int band;           // of 400..700 nm
        double x, y, z, d;  // the observer there, and D65
    };
    const Case cases[] = {{10, 0.004900, 0.323000, 0.272000, 109.354},   // 500 nm, blue-green
                          {12, 0.063270, 0.710000, 0.078250, 104.790},   // 520 nm, green
                          {4, 0.348280, 0.023000, 1.747060, 104.865},    // 440 nm, violet
                          {26, 0.164900, 0.061000, 0.000000, 80.2146}};  // 660 nm, deep red
    for (const Case& c : cases) {
        WavelengthPrinter::Bands r{};
        r[size_t(c.band)] = 1.0;
        const Linear v = printer.linear(r);
        EXPECT_TRUE(v.r < 0 || v.g < 0 || v.b < 0) << c.band;  // outside sRGB
        const Lab viaLinear = spaces().labFromLinear(v);
        // Its share of Y against the white's, and X and Z likewise.
        double norm = 0;
        const double ybar[31] = {
            0.000396, 0.001210, 0.004000, 0.011600, 0.023000, 0.038000, 0.060000, 0.090980,
            0.139020, 0.208020, 0.323000, 0.503000, 0.710000, 0.862000, 0.954000, 0.994950,
            0.995000, 0.952000, 0.870000, 0.757000, 0.631000, 0.503000, 0.381000, 0.265000,
            0.175000, 0.107000, 0.061000, 0.032000, 0.017000, 0.008210, 0.004102};
        const double d65[31] = {82.7549, 91.4860, 93.4318, 86.6823, 104.865, 117.008, 117.812,
                                114.861, 115.923, 108.811, 109.354, 107.802, 104.790, 107.689,
                                104.405, 104.046, 100.000, 96.3342, 95.7880, 88.6856, 90.0062,
                                89.5991, 87.6987, 83.2886, 83.6992, 80.0268, 80.2146, 82.2778,
                                78.2842, 69.7213, 71.6091};
        for (int i = 0; i < 31; ++i) norm += ybar[i] * d65[i];
        const cmsCIEXYZ xyz{c.x * c.d / norm, c.y * c.d / norm, c.z * c.d / norm};
        const cmsCIEXYZ d65White{0.95047, 1.0, 1.08883};
        cmsCIEXYZ d50;
        ASSERT_TRUE(cmsAdaptToIlluminant(&d50, &d65White, cmsD50_XYZ(), &xyz));
        const Lab direct = spaces().labFromXyz({d50.X, d50.Y, d50.Z});
        // (The model adapts from the white of its 31 bands, a hair off D65.)
        EXPECT_LT(deltaE2000(viaLinear, direct), 0.5)
            << c.band << ": " << viaLinear.L << " " << viaLinear.a << " " << viaLinear.b
            << " against " << direct.L << " " << direct.a << " " << direct.b;
        EXPECT_NEAR(viaLinear.L, direct.L, 0.2) << c.band;
    }
}

TEST(WavelengthPrinter, IsABelievablePrinterUnlikeTheInkModel) {
    const WavelengthPrinter printer(WavelengthPrinter::photoGlossy());
    const InkModelDots inkModel(*InkModel::forMedia("PhotoGlossy"));
    struct Case {
        const char* name;
        uint32_t combination;
        double minL, maxL, minChroma, maxChroma;
        double minHueApart;  // from the ink model's, degrees
    };
    const Case cases[] = {
        {"cyan", combo(3, 0, 0, 0), 45, 60, 45, 65, 6},
        {"magenta", combo(0, 3, 0, 0), 44, 58, 55, 75, 6},
        {"yellow", combo(0, 0, 3, 0), 85, 93, 70, 90, 2},
        {"red", combo(0, 3, 3, 0), 40, 52, 55, 75, 3},
        {"green", combo(3, 0, 3, 0), 36, 50, 45, 65, 15},
        {"blue", combo(3, 3, 0, 0), 14, 26, 45, 65, 1},
        {"black", combo(0, 0, 0, 3), 10, 15, 0, 4, 0},
        {"every ink", combo(3, 3, 3, 3, 3, 3), 3, 6, 0, 2, 0},
    };
    for (const Case& c : cases) {
        const Lab v = relative(printer, {{c.combination, 1.0}}),
                  ink = relative(inkModel, {{c.combination, 1.0}});
        EXPECT_GE(v.L, c.minL) << c.name;
        EXPECT_LE(v.L, c.maxL) << c.name;
        EXPECT_GE(chroma(v), c.minChroma) << c.name;
        EXPECT_LE(chroma(v), c.maxChroma) << c.name;
        double apart = std::abs(hueDegrees(v) - hueDegrees(ink));
        apart = std::min(apart, 360 - apart);
        EXPECT_GE(apart, c.minHueApart) << c.name;
    }
    // Black ink alone is several L* lighter than the ink model's, and
    // small dots print far darker (they spread wider).
    EXPECT_GT(relative(printer, {{combo(0, 0, 0, 3), 1.0}}).L,
              relative(inkModel, {{combo(0, 0, 0, 3), 1.0}}).L + 3.0);
    EXPECT_LT(relative(printer, {{combo(0, 0, 0, 1), 1.0}}).L,
              relative(inkModel, {{combo(0, 0, 0, 1), 1.0}}).L - 10.0);
}

TEST(WavelengthPrinter, RefusesWhatPlanesCannotCarry) {
    const WavelengthPrinter printer(WavelengthPrinter::photoGlossy());
    EXPECT_THROW(printer.reader(sixInkPlanes(), 3), std::invalid_argument);
    EXPECT_THROW(printer.reader({}, 2), std::invalid_argument);
    const PrintedDots::Reader read = printer.reader(sixInkPlanes().first(2), 2);
    EXPECT_NO_THROW(read({{15, 1.0}}));
    EXPECT_THROW(read({{16, 1.0}}), std::out_of_range);
    EXPECT_THROW(WavelengthPrinter(WavelengthPrinter::photoGlossy(0.5)), std::invalid_argument);
}

}  // namespace
}  // namespace inkdot::colour
