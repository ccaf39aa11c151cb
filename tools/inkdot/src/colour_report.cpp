/*
 * Measures how faithfully a pack prints colour. Patch charts (a colour checker, a grey scale, hue
 * ramps and black-to-colour-to-white shadow ramps) are drawn as RGB images, printed as `inkdot
 * print` would print them, and the dot mix in each patch's middle is read back from the planes and
 * turned into paper-relative Lab by a simulated printer or the media's ink model. colourReport
 * compares each patch with its sRGB colour by dE2000. It finds the ink black, scores each shadow
 * ramp against targets mapped onto that black, and marks which patches lie inside the gamut of a
 * separately printed CMYK target. writeReport turns one report into text, report.csv and
 * report.png, reportSummaryMarkdown puts many into one table, and colourReports runs a sweep of
 * settings, keeping failures as rows.
 */
#include "colour_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <optional>

#include "colour/characterise.h"
#include "colour/patch_print.h"
#include "driver.h"
#include "failure.h"
#include "image.h"
#include "pack.h"
#include "planes.h"
#include "printed_page.h"
#include "settings.h"

namespace inkdot::cli {
namespace {

namespace fs = std::filesystem;

// A cell is 72 pixels square, and its 60-pixel patch is centred with (72 - 60) / 2 = 6 white
// pixels on each side. The main chart is 12 cells across.
constexpr int kCell = 72, kPatch = 60, kColumns = 12;

// It takes at most three doubles, and the output is cut at 127 characters.
std::string fmt(const char* f, double a, double b = 0, double c = 0) {
    char buf[128];
    std::snprintf(buf, sizeof buf, f, a, b, c);
    return buf;
}

// The hue difference in degrees, -180..180.
double hueShift(const colour::Lab& a, const colour::Lab& b) {
    // For example, hues of 350 and 10 degrees give 10 - 350 = -340, which wraps to 20.
    double d = colour::hueDegrees(b) - colour::hueDegrees(a);
    while (d > 180) d -= 360;
    while (d < -180) d += 360;
    return d;
}

// A chart printed as `inkdot print` prints an image, and what each patch's
// middle carries: its dot mix, as the paper sees the dots.
struct ChartPrint {
    PrintResult printed;
    std::vector<colour::DotMix> mixes;
};

// The settings are taken by value, so the changes below hold only for this print. The stem keeps
// the two charts apart: "chart.png" and "print" for the main chart, and "shadow-chart.png" and
// "shadow-print" for the shadow ramps.
ChartPrint printChart(PrintSettings st, const std::vector<ReportPatch>& patches, int columns,
                      const fs::path& outDir, const std::string& stem) {
    const ChartLayout layout{columns, kCell, kPatch};
    const Image chart = layout.draw(patches);
    st.image = outDir / (stem + "chart.png");
    writeImage(st.image, chart);
    st.outDir = outDir / (stem + "print");
    // middle() maps chart pixels to the page by scaling alone, so a turned print would put samples
    // in the wrong places. The check below refuses one.
    st.rotate = "no";
    st.quiet = true;
    // Read back at once: plain plane files are the quickest to write and read.
    st.planeFormat = PlaneFormat::Raw;
    ChartPrint out{printImage(st), {}};
    // An image width of zero or less means nothing was placed on the page.
    if (out.printed.rotated || out.printed.imageWidth <= 0)
        throw Failure(kExitOutput, "the chart did not print as laid out");
    const PrintedPage page(out.printed);
    // Mixes are stored in patch order, so mixes[i] belongs to patches[i].
    for (size_t i = 0; i < patches.size(); ++i)
        out.mixes.push_back(layout.middle(page, out.printed, chart, i));
    return out;
}

// The worst of a figure over a report's ramps, with the ramp's name.
std::string worstOf(const MediaReport& r, double RampFigures::*figure, const char* format) {
    const RampResult* worst = nullptr;
    for (const RampResult& ramp : r.ramps)
        if (!worst || ramp.figures.*figure > worst->figures.*figure) worst = &ramp;
    return worst ? fmt(format, worst->figures.*figure) + " (" + worst->name + ")" : "-";
}

}  // namespace

// The image has ceil(n / columns) rows on a white background. The main chart's 24 checker, 21 grey
// and 60 ramp patches make 105, which at 12 across is 9 rows, so the image is 864 by 864 pixels.
Image ChartLayout::draw(const std::vector<ReportPatch>& patches) const {
    const size_t across = size_t(columns);
    Image img;
    img.space = ColourSpace::Rgb;
    img.width = columns * cell;
    img.height = int((patches.size() + across - 1) / across) * cell;
    img.pixels.assign(size_t(img.width) * size_t(img.height) * 3, 255);
    for (size_t i = 0; i < patches.size(); ++i) {
        // Patch i sits in column i % columns and row i / columns, inset by half the cell's white
        // border.
        const int x0 = int(i % across) * cell + (cell - patch) / 2,
                  y0 = int(i / across) * cell + (cell - patch) / 2;
        for (int y = y0; y < y0 + patch; ++y)
            for (int x = x0; x < x0 + patch; ++x)
                std::copy(patches[i].rgb.begin(), patches[i].rgb.end(),
                          &img.pixels[(size_t(y) * size_t(img.width) + size_t(x)) * 3]);
    }
    return img;
}

// Only the central 60 % of a patch is sampled, from 0.2 to 0.8 of its side, so the white border
// and halftone edges are left out. ceil on the start and truncation on the end keep the window
// inside the patch. For example, patch 13 at 12 across is in column 1, row 1, so px = 72 + 6 = 78.
// At sx = 2 this gives x0 = imageX + ceil(90 * 2) = imageX + 180 and x1 = imageX + int(126 * 2) =
// imageX + 252.
colour::DotMix ChartLayout::middle(const PrintedPage& page, const PrintResult& printed,
                                   const Image& chart, size_t i) const {
    const size_t across = size_t(columns);
    // sx and sy are printed pixels per chart pixel, taken from the placed image size.
    const double sx = double(printed.imageWidth) / chart.width,
                 sy = double(printed.imageHeight) / chart.height;
    const double px = double(i % across) * cell + (cell - patch) / 2.0,
                 py = double(i / across) * cell + (cell - patch) / 2.0;
    const int x0 = printed.imageX + int(std::ceil((px + 0.2 * patch) * sx)),
              x1 = printed.imageX + int((px + 0.8 * patch) * sx);
    const int y0 = printed.imageY + int(std::ceil((py + 0.2 * patch) * sy)),
              y1 = printed.imageY + int((py + 0.8 * patch) * sy);
    // A print so small that the window shrinks to nothing is refused rather than read as an empty
    // mix.
    if (x1 <= x0 || y1 <= y0) throw Failure(kExitOutput, "the chart printed too small to measure");
    return page.mix(x0, y0, x1, y1);
}

// The chart holds 24 colour checker patches, 21 greys from 0 % to 100 % in steps of 5, and six
// ramps of ten steps each from white towards the full colour. colourReport picks out the greys and
// the checker patches by their group names.
std::vector<ReportPatch> reportChart() {
    std::vector<ReportPatch> out;
    const std::pair<const char*, std::array<uint8_t, 3>> checker[] = {
        {"dark skin", {115, 82, 68}},     {"light skin", {194, 150, 130}},
        {"blue sky", {98, 122, 157}},     {"foliage", {87, 108, 67}},
        {"blue flower", {133, 128, 177}}, {"bluish green", {103, 189, 170}},
        {"orange", {214, 126, 44}},       {"purplish blue", {80, 91, 166}},
        {"moderate red", {193, 90, 99}},  {"purple", {94, 60, 108}},
        {"yellow green", {157, 188, 64}}, {"orange yellow", {224, 163, 46}},
        {"blue", {56, 61, 150}},          {"green", {70, 148, 73}},
        {"red", {175, 54, 60}},           {"yellow", {231, 199, 31}},
        {"magenta", {187, 86, 149}},      {"cyan", {8, 133, 161}},
        {"white 9.5", {243, 243, 242}},   {"neutral 8", {200, 200, 200}},
        {"neutral 6.5", {160, 160, 160}}, {"neutral 5", {122, 122, 121}},
        {"neutral 3.5", {85, 85, 85}},    {"black 2", {52, 52, 52}},
    };
    for (const auto& [name, rgb] : checker) out.push_back({"checker", name, rgb});
    for (int i = 0; i <= 20; ++i) {
        // For example, i = 3 gives 255 × 0.85 = 216.75, which rounds to 217 and is named "15 %". i
        // = 0 is white, and i = 20 is black.
        const auto v = uint8_t(std::lround(255.0 * (1.0 - i / 20.0)));
        out.push_back({"grey", std::to_string(i * 5) + " %", {v, v, v}});
    }
    const std::pair<const char*, std::array<int, 3>> ramps[] = {
        {"red", {255, 0, 0}},    {"green", {0, 255, 0}},     {"blue", {0, 0, 255}},
        {"cyan", {0, 255, 255}}, {"magenta", {255, 0, 255}}, {"yellow", {255, 255, 0}}};
    for (const auto& [name, full] : ramps)
        for (int step = 1; step <= 10; ++step) {
            std::array<uint8_t, 3> rgb{};
            for (size_t c = 0; c < 3; ++c)
                rgb[c] = uint8_t(std::lround(255 - (255 - full[c]) * step / 10.0));
            out.push_back(
                {"ramp", std::string(name) + " " + std::to_string(step * 10) + " %", rgb});
        }
    return out;
}

namespace {

// The shadow ramps' colours: twelve hues 30 degrees apart at full
// saturation, then the memory colours (the colour checker's light skin,
// foliage and blue sky, and a mid grey).
const std::pair<const char*, std::array<uint8_t, 3>> kShadowRamps[] = {
    {"red", {255, 0, 0}},       {"orange", {255, 128, 0}},
    {"yellow", {255, 255, 0}},  {"yellow-green", {128, 255, 0}},
    {"green", {0, 255, 0}},     {"green-cyan", {0, 255, 128}},
    {"cyan", {0, 255, 255}},    {"azure", {0, 128, 255}},
    {"blue", {0, 0, 255}},      {"violet", {128, 0, 255}},
    {"magenta", {255, 0, 255}}, {"rose", {255, 0, 128}},
    {"skin", {194, 150, 130}},  {"foliage", {87, 108, 67}},
    {"sky", {98, 122, 157}},    {"neutral", {128, 128, 128}},
};

}  // namespace

// The names come in the table's order, which colourReport indexes by i / kRampLength.
std::vector<std::string> shadowRampNames() {
    std::vector<std::string> out;
    for (const auto& [name, full] : kShadowRamps) out.push_back(name);
    return out;
}

// Each ramp runs from black (step 0) up to the full colour, then on towards white without
// repeating the full colour: kShadowSteps + 1 + kWhiteSteps patches. colourReport and writeReport
// split the patches every kRampLength, so that count must equal kRampLength.
std::vector<ReportPatch> shadowRampChart() {
    std::vector<ReportPatch> out;
    for (const auto& [name, full] : kShadowRamps) {
        for (int step = 0; step <= kShadowSteps; ++step) {
            std::array<uint8_t, 3> rgb{};
            for (size_t c = 0; c < 3; ++c)
                rgb[c] = uint8_t(std::lround(full[c] * double(step) / kShadowSteps));
            out.push_back({"shadow ramp",
                           std::string(name) + " " + std::to_string(step) + "/" +
                               std::to_string(kShadowSteps),
                           rgb});
        }
        for (int step = 1; step <= kWhiteSteps; ++step) {
            std::array<uint8_t, 3> rgb{};
            for (size_t c = 0; c < 3; ++c)
                rgb[c] =
                    uint8_t(std::lround(full[c] + (255 - full[c]) * double(step) / kWhiteSteps));
            out.push_back({"shadow ramp",
                           std::string(name) + " +" + std::to_string(step) + "/" +
                               std::to_string(kWhiteSteps) + " white",
                           rgb});
        }
    }
    return out;
}

colour::Lab blackPointCompensated(const colour::ColourSpaces& spaces, const colour::Lab& intended,
                                  const colour::Lab& black) {
    // The scaling Little CMS's black point compensation applies between a
    // source black of zero and the destination's: in XYZ relative to the
    // white, v -> black + v (white - black) / white, each channel, so the
    // white is kept.
    const colour::Xyz v = spaces.xyzFromLab(intended), k = spaces.xyzFromLab(black),
                      w = spaces.xyzFromLab({100, 0, 0});
    // A white (v = w) maps to k + (w - k) = w, and zero maps to the black k. For example, with a
    // white Y of 1 and a black Y of 0.02, a Y of 0.5 becomes 0.02 + 0.5 × 0.98 = 0.51.
    return spaces.labFromXyz({k.X + v.X * (w.X - k.X) / w.X, k.Y + v.Y * (w.Y - k.Y) / w.Y,
                              k.Z + v.Z * (w.Z - k.Z) / w.Z});
}

// Only the first min(sizes) pairs are compared, and with none the default figures are returned.
// The mean and max are dE2000 between matching patches, each checked against its target.
RampFigures rampFigures(const std::vector<colour::Lab>& intended,
                        const std::vector<colour::Lab>& printed, const RampTargets& t) {
    RampFigures f;
    const size_t n = std::min(intended.size(), printed.size());
    if (!n) return f;
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = colour::deltaE2000(intended[i], printed[i]);
        sum += d;
        f.max = std::max(f.max, d);
    }
    f.mean = sum / double(n);
    f.meanOk = f.mean <= t.mean;
    f.maxOk = f.max <= t.max;

    // Steps: a printed step fails when it is both many times the intended
    // one and well beyond it (a large step where a large one was meant is
    // not a fault, nor a small one three times a tiny one).
    bool anyStep = false;
    // The step recorded is the first one seen at first. A failing step replaces a passing record,
    // and otherwise a step of the same standing replaces it when its excess is larger. So a
    // failing step always wins, and among equals the one furthest beyond its intended step is
    // kept. stepOk ends false once any step fails.
    for (size_t i = 0; i + 1 < n; ++i) {
        const double want = colour::deltaE2000(intended[i], intended[i + 1]),
                     got = colour::deltaE2000(printed[i], printed[i + 1]);
        // For example, an intended step of 0.5 and a printed one of 2.0 give a ratio of 4 and an
        // excess of 1.5. A printed step where none was intended counts as infinitely many times
        // larger, and two zero steps count as a ratio of 1.
        const double ratio = want > 0  ? got / want
                             : got > 0 ? std::numeric_limits<double>::infinity()
                                       : 1.0;
        const double excess = got - want;
        const bool fails = ratio > t.stepRatio && excess > t.stepExcess;
        if (!anyStep || (fails && f.stepOk) || (fails == !f.stepOk && excess > f.stepExcess)) {
            f.stepRatio = ratio, f.stepExcess = excess, f.stepAt = i;
            f.stepOk = f.stepOk && !fails;
            anyStep = true;
        }
    }

    // Lightness falling back: printed L* below that of any darker patch.
    double lightest = printed[0].L;
    for (size_t i = 0; i < n; ++i) {
        lightest = std::max(lightest, printed[i].L);
        f.reversal = std::max(f.reversal, lightest - printed[i].L);
    }
    f.reversalOk = f.reversal <= t.reversal;

    // Only patches whose intended chroma reaches t.hueChroma count, since the hue angle is
    // unsteady near the neutral axis.
    for (size_t i = 0; i < n; ++i)
        if (colour::chroma(intended[i]) >= t.hueChroma)
            f.hueDrift = std::max(f.hueDrift, std::abs(hueShift(intended[i], printed[i])));
    f.hueOk = f.hueDrift <= t.hueDrift;
    return f;
}

// Both charts print first. Every main-chart patch is then entered before any shadow patch, which
// the ink-black search and the ramps' first indices rely on.
MediaReport colourReport(PrintSettings st, const fs::path& outDir,
                         const colour::PrintedDots* dots) {
    const std::vector<ReportPatch> patches = reportChart(), shadows = shadowRampChart();
    fs::create_directories(outDir);
    const ChartPrint chart = printChart(st, patches, kColumns, outDir, "");
    const ChartPrint shadowChart = printChart(st, shadows, kRampLength, outDir, "shadow-");
    const PrintResult& printed = chart.printed;

    // The instrument: the one given, else the ink model of the media.
    const colour::InkModel model = *colour::InkModel::forMedia(printed.modelMedia);
    std::optional<colour::InkModelDots> inkModelDots;
    // With no reader given, the media's ink model is built into the optional, and dots points at
    // it until the function returns.
    if (!dots) dots = &inkModelDots.emplace(model);
    std::vector<colour::InkId> inks;
    for (const std::string& name : printed.inkNames)
        inks.push_back(colour::inkByName(name).value_or(colour::InkId::Black));
    const int bits = printed.bits;
    // The reader is bound to the print's ink order and dot depth, so it reads chart mixes in the
    // order the print's planes hold them.
    const colour::PrintedDots::Reader read = dots->reader(inks, bits);
    const colour::Linear paper = dots->paper();
    const colour::ColourSpaces spaces;

    MediaReport report;
    report.media = printed.modelMedia;
    report.settings = printed.description;
    report.bits = bits;
    Pack pack(st.pack);
    // The quality is resolved through the pack because st.quality may be empty or a number.
    report.quality = resolveSelection(pack, st).qualityName;
    for (size_t i = 0; i < patches.size(); ++i) {
        PatchResult r;
        r.patch = patches[i];
        // In the main chart the target is the sRGB colour itself, and the printed colour is
        // measured relative to the paper's white.
        r.intended = spaces.labFromSrgb(r.patch.rgb[0], r.patch.rgb[1], r.patch.rgb[2]);
        r.target = r.intended;
        r.printed = colour::relativeLab(spaces, read(chart.mixes[i]), paper);
        r.deltaE = colour::deltaE2000(r.intended, r.printed);
        report.patches.push_back(r);
    }

    // The ink black: the darkest grey the page prints, as measured on the
    // chart's large patches (small target patches, where the diffusion has
    // not settled, print solid black a little darker than a large area does).
    report.blackL = 100.0;
    colour::Lab black{100, 0, 0};
    // Only the main chart is in report.patches at this point, so the black comes from its greys
    // alone. If it has no greys, the black stays at L* 100.
    for (const PatchResult& r : report.patches)
        if (r.patch.group == "grey" && r.printed.L < report.blackL)
            report.blackL = r.printed.L, black = r.printed;

    // The shadow ramps, each against its intended colours mapped onto that
    // black.
    for (size_t i = 0; i < shadows.size(); ++i) {
        PatchResult r;
        r.patch = shadows[i];
        r.intended = spaces.labFromSrgb(r.patch.rgb[0], r.patch.rgb[1], r.patch.rgb[2]);
        r.target = blackPointCompensated(spaces, r.intended, black);
        r.printed = colour::relativeLab(spaces, read(shadowChart.mixes[i]), paper);
        r.deltaE = colour::deltaE2000(r.target, r.printed);
        // A new ramp starts at every kRampLength-th shadow patch. Its first index counts from
        // after the main chart, so with 105 chart patches the first ramp starts at 105.
        if (i % kRampLength == 0)
            report.ramps.push_back({shadowRampNames()[i / kRampLength], report.patches.size(), {}});
        report.patches.push_back(r);
    }
    for (RampResult& ramp : report.ramps) {
        std::vector<colour::Lab> want, got;
        for (size_t i = ramp.first; i < ramp.first + kRampLength; ++i)
            want.push_back(report.patches[i].target), got.push_back(report.patches[i].printed);
        // The two-argument call scores each ramp against RampTargets' defaults. rampsPass is the
        // AND of every ramp's pass().
        ramp.figures = rampFigures(want, got);
        report.rampsPass = report.rampsPass && ramp.figures.pass();
    }

    // What the inks reach: a target printed through the same six-ink table
    // and halftoning, measured, and its gamut's boundary; a colour is
    // reachable when it lies inside, above the darkest grey.
    const respack::Bytes table = pack.resource(printed.separationTable, Role::ColourTable4d);
    const colour::ResourceSource source = [&pack](int32_t n) -> const respack::Bytes& {
        return pack.resource(n, Role::Any);
    };
    // The target is printed through the same separation table, resolution, dot depth, halftone
    // list and diffusion choice as the chart. It is always measured through the media's ink model,
    // even when a simulated printer read the chart.
    const colour::PatchPrinter printer(table, source,
                                       {printed.xResolution, printed.yResolution, bits,
                                        st.method == Method::Diffusion, printed.halftoneList},
                                       model);
    // This is a grid of {9, 5} levels with no measurements yet. The loop below fills lab in the
    // order of the grid's patches.
    colour::Measurements target{{9, 5}, {}};
    for (const colour::Linear& v : printer.printCmyk(target.grid.patches()))
        target.lab.push_back(colour::relativeLab(spaces, v, model.paper));
    const colour::PrinterModel printerModel(std::move(target));
    // Within the ink limit of the RGB table the chart went through, which
    // the pack sets per media: what that table cannot use, it cannot reach.
    colour::RgbTableDesign design;
    // The ink limit comes from the RGB table's pack entry under parameters.inkLimit when the table
    // index is non-negative and the key is present. Otherwise the design keeps its own default.
    if (const nlohmann::json* entry =
            printed.rgbTable >= 0 ? pack.entry(printed.rgbTable) : nullptr)
        if (const auto* parameters =
                entry->contains("parameters") ? &(*entry)["parameters"] : nullptr;
            parameters && parameters->contains("inkLimit"))
            design.inkLimit = (*parameters)["inkLimit"].get<int>();
    const colour::GamutMapping gamut(printerModel, design, spaces);

    // Only checker patches count towards the means. Checker patches out of reach feed
    // worstHueShift instead of the reachable figures.
    double all = 0, reach = 0;
    int checker = 0;
    for (PatchResult& r : report.patches) {
        const double c = colour::chroma(r.intended);
        // (A unit of chroma of slack: the boundary is sampled.)
        r.reachable = r.intended.L >= report.blackL &&
                      c <= gamut.printerChroma(r.intended.L, colour::hueDegrees(r.intended)) + 1.0;
        if (r.patch.group == "checker") {
            ++checker;
            all += r.deltaE;
            report.checkerMax = std::max(report.checkerMax, r.deltaE);
            if (r.reachable) {
                ++report.reachable;
                reach += r.deltaE;
                report.reachableMax = std::max(report.reachableMax, r.deltaE);
            } else {
                report.worstHueShift =
                    std::max(report.worstHueShift, std::abs(hueShift(r.intended, r.printed)));
            }
        }
        // rgb[0] <= 230 keeps greys from 10 % on: 5 % is 242 and 10 % is 230. Greys darker than
        // the ink black are left out too.
        if (r.patch.group == "grey" && r.patch.rgb[0] <= 230 && r.intended.L > report.blackL) {
            report.greyMaxA = std::max(report.greyMaxA, std::abs(r.printed.a));
            report.greyMaxB = std::max(report.greyMaxB, std::abs(r.printed.b));
            report.greyMaxL = std::max(report.greyMaxL, std::abs(r.printed.L - r.intended.L));
        }
    }
    // Each mean is zero when its count is zero.
    report.checkerMean = checker ? all / checker : 0;
    report.reachableMean = report.reachable ? reach / report.reachable : 0;
    return report;
}

// It prints one line per patch, then the summaries, writes report.csv and report.png into outDir,
// and ends with a line naming them.
void writeReport(const MediaReport& r, const fs::path& outDir, FILE* out) {
    std::fprintf(out, "colour report: %s, quality %s: %s\n", r.media.c_str(), r.quality.c_str(),
                 r.settings.c_str());
    std::fprintf(out, "  %-22s %-20s %-20s %6s  %s\n", "patch", "intended L a b", "printed L a b",
                 "dE00", "");
    std::ofstream csv(outDir / "report.csv");
    csv << "group,patch,r,g,b,intended L,intended a,intended b,printed L,printed a,printed "
           "b,dE00,reachable,target L,target a,target b\n";
    for (const PatchResult& p : r.patches) {
        // (For the shadow ramps, the intended colour on the ink black.)
        std::fprintf(out, "  %-22s %6.1f %6.1f %6.1f %6.1f %6.1f %6.1f %6.2f  %s\n",
                     (p.patch.group + " " + p.patch.name).c_str(), p.target.L, p.target.a,
                     p.target.b, p.printed.L, p.printed.a, p.printed.b, p.deltaE,
                     p.reachable ? "" : "(beyond the inks)");
        // The CSV keeps both the intended and the target colour, which differ only in the shadow
        // ramps.
        csv << p.patch.group << ',' << p.patch.name << ',' << int(p.patch.rgb[0]) << ','
            << int(p.patch.rgb[1]) << ',' << int(p.patch.rgb[2]) << ',' << p.intended.L << ','
            << p.intended.a << ',' << p.intended.b << ',' << p.printed.L << ',' << p.printed.a
            << ',' << p.printed.b << ',' << p.deltaE << ',' << (p.reachable ? "yes" : "no") << ','
            << p.target.L << ',' << p.target.a << ',' << p.target.b << '\n';
    }
    std::fprintf(
        out,
        "  colour checker: mean dE00 %.2f, max %.2f; the %d the inks reach: mean %.2f, max %.2f; "
        "the rest keep their hue within %.1f degrees\n",
        r.checkerMean, r.checkerMax, r.reachable, r.reachableMean, r.reachableMax, r.worstHueShift);
    std::fprintf(out,
                 "  greys 10 %% to 100 %% above the ink black (L* %.1f): |a*| <= %.2f, |b*| <= "
                 "%.2f, |dL*| <= %.2f\n",
                 r.blackL, r.greyMaxA, r.greyMaxB, r.greyMaxL);
    // Each ramp against its targets; the failing figures marked.
    const RampTargets t;
    std::fprintf(out,
                 "  shadow ramps, black to colour to white, against the intended colours on the "
                 "ink black (targets: mean dE00 <= %.0f, max <= %.0f; no step over %.0fx the "
                 "intended and %.0f dE00 beyond it; L* falls back <= %.1f; hue within %.0f "
                 "degrees where chroma >= %.0f):\n",
                 t.mean, t.max, t.stepRatio, t.stepExcess, t.reversal, t.hueDrift, t.hueChroma);
    for (const RampResult& ramp : r.ramps) {
        const RampFigures& f = ramp.figures;
        // A failing figure is marked with "!".
        auto mark = [](bool ok) { return ok ? "" : "!"; };
        std::fprintf(
            out,
            "    %-13s mean %5.2f%s max %5.2f%s  step %5.2fx %+6.2f%s (%s to %s)  L* back %5.2f%s  "
            "hue %5.1f%s  %s\n",
            ramp.name.c_str(), f.mean, mark(f.meanOk), f.max, mark(f.maxOk), f.stepRatio,
            f.stepExcess, mark(f.stepOk), r.patches[ramp.first + f.stepAt].patch.name.c_str(),
            r.patches[ramp.first + f.stepAt + 1].patch.name.c_str(), f.reversal, mark(f.reversalOk),
            f.hueDrift, mark(f.hueOk), f.pass() ? "pass" : "FAIL");
    }
    int failing = 0;
    for (const RampResult& ramp : r.ramps) failing += ramp.figures.pass() ? 0 : 1;
    std::fprintf(out, "  shadow ramps: %s (%d of %zu fail)\n", r.rampsPass ? "pass" : "FAIL",
                 failing, r.ramps.size());

    // The picture: each chart patch as intended (left) and as printed
    // (right, relative to the paper, so both are on the same white); below,
    // each shadow ramp as a strip, the intended colours on the ink black
    // above the printed ones, ramp by ramp in the chart's order.
    const colour::ColourSpaces spaces;
    // grid is the number of main-chart patches, found as the index of the first shadow-ramp patch.
    size_t grid = 0;
    while (grid < r.patches.size() && r.patches[grid].patch.group != "shadow ramp") ++grid;
    constexpr int kStrip = 24, kGap = 12;
    const int gridHeight = int((grid + kColumns - 1) / kColumns) * kCell,
              stripWidth = kColumns * kCell / kRampLength;
    Image img;
    img.space = ColourSpace::Rgb;
    img.width = kColumns * kCell;
    // The image holds the chart rows, then for each ramp two strips and a gap, then a final gap.
    img.height = gridHeight + int(r.ramps.size()) * (2 * kStrip + kGap) + kGap;
    img.pixels.assign(size_t(img.width) * size_t(img.height) * 3, 255);
    auto fill = [&](int x0, int y0, int w, int h, const std::array<uint8_t, 3>& rgb) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                std::copy_n(rgb.data(), 3,
                            &img.pixels[(size_t(y) * size_t(img.width) + size_t(x)) * 3]);
    };
    for (size_t i = 0; i < grid; ++i) {
        const int x0 = int(i % kColumns) * kCell + (kCell - kPatch) / 2,
                  y0 = int(i / kColumns) * kCell + (kCell - kPatch) / 2;
        // The left half of each patch shows the sRGB colour as sent, and the right half shows the
        // printed Lab converted back to sRGB.
        fill(x0, y0, kPatch / 2, kPatch, r.patches[i].patch.rgb);
        fill(x0 + kPatch / 2, y0, kPatch - kPatch / 2, kPatch,
             spaces.srgbFromLab(r.patches[i].printed));
    }
    const int left = (img.width - stripWidth * kRampLength) / 2;
    for (size_t k = 0; k < r.ramps.size(); ++k) {
        const int y0 = gridHeight + kGap + int(k) * (2 * kStrip + kGap);
        for (int i = 0; i < kRampLength; ++i) {
            const PatchResult& p = r.patches[r.ramps[k].first + size_t(i)];
            fill(left + i * stripWidth, y0, stripWidth, kStrip, spaces.srgbFromLab(p.target));
            fill(left + i * stripWidth, y0 + kStrip, stripWidth, kStrip,
                 spaces.srgbFromLab(p.printed));
        }
    }
    writeImage(outDir / "report.png", img);
    // The lambda joins the ramp names with ", " for the closing line.
    std::fprintf(
        out,
        "  wrote report.csv and report.png (intended left, printed right; the shadow "
        "ramps %s, intended above printed) in %s\n",
        [&] {
            std::string names;
            for (const RampResult& ramp : r.ramps) names += (names.empty() ? "" : ", ") + ramp.name;
            return names;
        }()
            .c_str(),
        outDir.c_str());
}

namespace {

// A Markdown table cell: no bar, no line break.
std::string cell(std::string text) {
    // A '|' becomes '/' and a line break becomes a space, so the text cannot split the table row.
    for (char& c : text)
        if (c == '|' || c == '\n') c = c == '|' ? '/' : ' ';
    return text;
}

}  // namespace

// The table has 14 columns. A failing row fills media, quality, dots and the failure, then ten
// empty cells, so every row keeps the header's width.
std::string reportSummaryMarkdown(const std::vector<MediaReport>& reports) {
    std::string s =
        "| media | quality | dots | colour checker, mean / max dE00 | checker patches the inks "
        "reach: mean / max dE00 | the rest: worst hue shift | greys 10-100 %: max abs a*, b*, "
        "dL* | ink black L* | shadow ramps: worst mean dE00 | worst max dE00 | worst step: x "
        "intended, dE00 beyond | worst L* reversal | worst hue drift | ramp targets |\n"
        "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    for (const MediaReport& r : reports) {
        s += "| " + r.media + " | " + r.quality + " | " + std::to_string(r.bits) + "-bit | ";
        if (!r.failure.empty()) {
            s += "fails to print (exit " + std::to_string(r.failureStatus) +
                 "): " + cell(r.failure) + " | | | | | | | | | | |\n";
            continue;
        }
        const RampResult* step = nullptr;
        int failing = 0;
        for (const RampResult& ramp : r.ramps) {
            // The worst step: a failing one first, then the furthest beyond.
            if (!step || (!ramp.figures.stepOk && step->figures.stepOk) ||
                (ramp.figures.stepOk == step->figures.stepOk &&
                 ramp.figures.stepExcess > step->figures.stepExcess))
                step = &ramp;
            failing += ramp.figures.pass() ? 0 : 1;
        }
        // The reachable count is an int passed as a double, so %.0f prints it as a whole number.
        s += fmt("%.2f / %.2f", r.checkerMean, r.checkerMax) + " | " + fmt("%.0f: ", r.reachable) +
             fmt("%.2f / %.2f", r.reachableMean, r.reachableMax) + " | " +
             fmt("%.1f degrees", r.worstHueShift) + " | " +
             fmt("%.2f, %.2f, %.2f", r.greyMaxA, r.greyMaxB, r.greyMaxL) + " | " +
             fmt("%.1f", r.blackL) + " | " + worstOf(r, &RampFigures::mean, "%.2f") + " | " +
             worstOf(r, &RampFigures::max, "%.2f") + " | " +
             (step ? fmt("%.2fx, %+.2f", step->figures.stepRatio, step->figures.stepExcess) + " (" +
                         step->name + ")"
                   : "-") +
             " | " + worstOf(r, &RampFigures::reversal, "%.2f") + " | " +
             worstOf(r, &RampFigures::hueDrift, "%.1f degrees") + " | " +
             (r.rampsPass
                  ? std::string("pass")
                  : "fail: " + std::to_string(failing) + " of " + std::to_string(r.ramps.size())) +
             " |\n";
    }
    return s;
}

// One runs the given settings into outDir. AllMedia runs each of pack.mediaNames() into
// outDir/MEDIA. All runs each offered media with each offered quality at 1 and 2 bits into
// outDir/MEDIA/QUALITY-Nbit.
std::vector<MediaReport> colourReports(const PrintSettings& settings, const fs::path& outDir,
                                       ReportSweep sweep, FILE* out,
                                       const colour::PrintedDots* dots) {
    // The settings of the sweep, each with its folder.
    std::vector<std::pair<PrintSettings, fs::path>> runs;
    if (sweep == ReportSweep::One) {
        runs.push_back({settings, outDir});
    } else {
        Pack pack(settings.pack);
        const PackOffers offers = packOffers(pack);
        for (const std::string& media :
             sweep == ReportSweep::All ? offers.media : pack.mediaNames()) {
            PrintSettings one = settings;
            one.media = media;
            if (sweep == ReportSweep::AllMedia) {
                runs.push_back({one, outDir / media});
                continue;
            }
            // Each quality at its own resolution, with each dot depth the
            // command takes for it (it refuses what the pack or the kernels
            // cannot print: no such setting is offered).
            one.resolution.clear();
            for (const std::string& quality : offers.qualities)
                for (int bits : {1, 2}) {
                    one.quality = quality, one.bits = bits;
                    try {
                        resolveSelection(pack, one);
                    } catch (const Failure& f) {
                        // Only usage failures, which are settings the pack does not allow, are
                        // skipped. Any other failure ends the sweep before anything prints.
                        if (f.status() == kExitUsage) continue;
                        throw;
                    }
                    runs.push_back(
                        {one, outDir / media / (quality + "-" + std::to_string(bits) + "bit")});
                }
        }
    }
    std::vector<MediaReport> reports;
    // In a sweep, a setting that throws becomes a failure row and the rest still run. With One,
    // the exception goes on to main.
    for (const auto& [one, dir] : runs) {
        try {
            reports.push_back(colourReport(one, dir, dots));
            writeReport(reports.back(), dir, out);
        } catch (const Failure& f) {
            if (sweep == ReportSweep::One) throw;
            reports.push_back({});
            reports.back().failure = f.what(), reports.back().failureStatus = f.status();
        } catch (const std::exception& e) {
            if (sweep == ReportSweep::One) throw;
            reports.push_back({});
            reports.back().failure = e.what(), reports.back().failureStatus = kExitUnexpected;
        }
        // A failing entry holds only its failure, so media, quality and dots are filled in from
        // the run's settings before the line is printed.
        if (MediaReport& r = reports.back(); !r.failure.empty()) {
            r.media = one.media, r.quality = one.quality, r.bits = one.bits;
            std::fprintf(out, "colour report: %s, %s, %d-bit dots: fails to print (exit %d): %s\n",
                         r.media.c_str(), r.quality.c_str(), r.bits, r.failureStatus,
                         r.failure.c_str());
        }
    }
    return reports;
}

}  // namespace inkdot::cli
