// Fitting the ink model to measurements: a printer made by altering the
// built-in model is measured on a small target, and the fit started from
// the built-in model must find a model that reads the target, and patches
// it never saw, as that printer does.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "colour/cgats.h"
#include "colour/fitted_models.h"
#include "colour/model_fit.h"
#include "colour/patch_print.h"

namespace inkdot::colour {
namespace {

Linear power(const Linear& v, double p) {
    return {std::pow(v.r, p), std::pow(v.g, p), std::pow(v.b, p)};
}

struct Fixture {
    std::map<int32_t, respack::Bytes> resources{{1, respack::resourceList({2, 3, 3, 3, 3, 3})},
                                                {2, respack::gridLevels()},
                                                {3, respack::ditherMatrixBlueNoise(16)}};
    ResourceSource source = [this](int32_t n) -> const respack::Bytes& { return resources.at(n); };
    respack::Bytes table =
        respack::colourTable4d({.points = 9, .extraBlock = respack::extraBlockKind1({})});
    ColourSpaces spaces;

    PatchPrinter printer(int bits) const {
        return PatchPrinter(table, source, {1440, 720, bits, true, 1},
                            *InkModel::forMedia("PhotoGlossy"), {32, 6, 32});
    }
    // What `model` reads off the patches, relative to its paper.
    std::vector<Lab> measure(const InkModel& model, const std::vector<DotMix>& mixes,
                             int bits) const {
        const std::vector<Linear> look = model.combinations(sixInkPlanes(), bits);
        std::vector<Lab> out;
        for (const DotMix& mix : mixes)
            out.push_back(relativeLab(spaces, mixReflectance(mix, look), model.paper));
        return out;
    }
};

// A printer other than the built-in glossy model: denser cyan, a greener
// magenta, a yellow that lets through less blue, more dot gain, light
// inks with more dye, a large dot that leaves a little paper bare.
InkModel alteredPrinter() {
    InkModel m = *InkModel::forMedia("PhotoGlossy");
    m.paper = {0.90, 0.89, 0.84};
    const size_t c = size_t(InkId::Cyan), mg = size_t(InkId::Magenta), y = size_t(InkId::Yellow);
    m.film[c] = power(m.film[c], 1.25);
    m.film[mg] = {0.70, 0.07, 0.36};
    m.film[y].b = 0.05;
    m.film[size_t(InkId::LightCyan)] = power(m.film[c], 0.4);
    m.film[size_t(InkId::LightMagenta)] = power(m.film[mg], 0.4);
    m.oneBitCover = 0.93;
    m.twoBitCover = {0.0, 0.45, 0.70, 0.96};
    return m;
}

TEST(ModelFit, RecoversAPrinterFromItsTargetAndPredictsPatchesItNeverSaw) {
    const Fixture f;
    const InkModel truth = alteredPrinter();
    for (int bits : {2, 1}) {
        SCOPED_TRACE(bits);
        const PatchPrinter printer = f.printer(bits);
        const TargetGrid target{5, 3};
        const std::vector<DotMix> mixes = printer.mixCmyk(target.patches());
        const std::vector<Lab> measured = f.measure(truth, mixes, bits);

        const InkModel start = *InkModel::forMedia("PhotoGlossy");
        double before = 0;
        const std::vector<Lab> built = f.measure(start, mixes, bits);
        for (size_t i = 0; i < mixes.size(); ++i) before += deltaE2000(built[i], measured[i]);
        before /= double(mixes.size());
        const ModelFit fit = fitInkModel(start, mixes, measured, bits, f.spaces);
        EXPECT_GT(before, 3.0);
        EXPECT_LT(fit.meanDe, 0.05);
        EXPECT_LT(fit.maxDe, 0.3);
        EXPECT_EQ(fit.patches, target.size());
        // The paper stays the starting model's: relative measurements do
        // not carry it.
        EXPECT_EQ(fit.model.paper.r, start.paper.r);
        EXPECT_EQ(fit.model.paper.b, start.paper.b);
        if (bits == 2) {
            EXPECT_NEAR(fit.model.twoBitCover[1], truth.twoBitCover[1], 0.01);
            EXPECT_NEAR(fit.model.twoBitCover[2], truth.twoBitCover[2], 0.01);
            // One-bit dots were not printed: their cover stays as it was.
            EXPECT_EQ(fit.model.oneBitCover, start.oneBitCover);
        } else {
            EXPECT_NEAR(fit.model.oneBitCover, truth.oneBitCover, 0.01);
            EXPECT_EQ(fit.model.twoBitCover[1], start.twoBitCover[1]);
        }

        // Other patches than the target's: the fitted model reads them as
        // the printer does.
        std::vector<Cmyk> others;
        for (const Cmyk& p : TargetGrid{4, 4}.patches())
            others.push_back({uint8_t(p.c / 2 + 40), uint8_t(p.m * 3 / 4 + 20), uint8_t(p.y / 3),
                              uint8_t(p.k / 2 + 30)});
        const std::vector<DotMix> unseen = printer.mixCmyk(others);
        const std::vector<Lab> want = f.measure(truth, unseen, bits),
                               got = f.measure(fit.model, unseen, bits);
        double sum = 0;
        for (size_t i = 0; i < unseen.size(); ++i) sum += deltaE2000(got[i], want[i]);
        EXPECT_LT(sum / double(unseen.size()), 0.1);
    }
}

TEST(ModelFit, PaperComesFromAnAbsoluteWhiteAndBadInputIsRefused) {
    const Fixture f;
    // An absolute paper white back to the reflectance it was measured from.
    const Linear paper{0.93, 0.90, 0.82};
    const Xyz xyz = f.spaces.xyzFromLab(f.spaces.labFromLinear(paper));
    const Linear back = paperFromXyz(xyz, f.spaces);
    EXPECT_NEAR(back.r, paper.r, 1e-4);
    EXPECT_NEAR(back.g, paper.g, 1e-4);
    EXPECT_NEAR(back.b, paper.b, 1e-4);

    // A file measured absolute carries its paper; one already relative
    // does not.
    const TargetGrid grid{2, 2};
    std::vector<Lab> lab(grid.size(), Lab{50, 0, 0});
    lab[0] = f.spaces.labFromLinear(paper);
    EXPECT_TRUE(readCgats(cgatsText(grid, &lab), f.spaces).paper.has_value());
    lab[0] = {100, 0, 0};
    EXPECT_FALSE(readCgats(cgatsText(grid, &lab), f.spaces).paper.has_value());

    // Given an absolute white, the fitted model's paper is that white.
    const PatchPrinter printer = f.printer(2);
    lab[0] = f.spaces.labFromLinear(paper);
    Measurements m = readCgats(cgatsText(grid, &lab), f.spaces);
    const FittedModel fitted =
        fitMeasuredPrinter("PhotoMatte", m, f.table, f.source, printer.path(), 3, f.spaces);
    EXPECT_TRUE(fitted.paperMeasured);
    EXPECT_NEAR(fitted.fit.model.paper.b, paper.b, 1e-3);
    EXPECT_EQ(fitted.fit.model.media, "PhotoMatte");
    EXPECT_THROW(fitMeasuredPrinter("Canvas", m, f.table, f.source, printer.path(), 3, f.spaces),
                 std::invalid_argument);

    const InkModel start = *InkModel::forMedia("PhotoGlossy");
    const std::vector<DotMix> mixes{{{0u, 1.0}}, {{4095u, 1.0}}};
    const std::vector<Lab> one{{100, 0, 0}};
    EXPECT_THROW(fitInkModel(start, mixes, one, 2, f.spaces), std::invalid_argument);
    // Two-bit combinations read as one-bit planes.
    const std::vector<Lab> two{{100, 0, 0}, {10, 0, 0}};
    EXPECT_THROW(fitInkModel(start, mixes, two, 1, f.spaces), std::invalid_argument);
    EXPECT_THROW(fitInkModel(start, {}, {}, 2, f.spaces), std::invalid_argument);
}

}  // namespace
}  // namespace inkdot::colour
