// `inkdot colour-report`: prints a standard chart through a pack, as
// `inkdot print` prints any image, measures each patch of the planes with
// the ink model of the media, and reports intended against printed colour.
//
// The chart: the 24 patches of the colour checker (their commonly
// published sRGB values), a grey ramp of 21 steps (0 % to 100 % ink), and
// ramps of 10 steps from white to each of red, green, blue, cyan, magenta
// and yellow. Printed colour is CIELAB relative to the paper, as a
// measuring instrument reports it for profiling; intended colour is the
// Lab of the sRGB value.
//
// A second chart looks where photographs go wrong, in the shadows: ramps
// from black up to a colour and on to white, through twelve hues and the
// memory colours. Black on paper is never sRGB's black, so these are
// compared with their intended colour mapped onto the ink black (black
// point compensation), and judged as ramps: even steps, lightness that
// never falls back, hue that holds.
//
// The printed dots are measured through a `colour::PrintedDots`: the ink
// model of the media unless the caller gives another model of the printer,
// so a model built independently of the pack can measure the same prints.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "colour/colour_space.h"
#include "colour/printed_dots.h"
#include "driver.h"
#include "image.h"
#include "settings.h"

namespace inkdot::cli {

struct ReportPatch {
    std::string group;  // "checker", "grey", "ramp", "shadow ramp"
    std::string name;
    std::array<uint8_t, 3> rgb;
};
std::vector<ReportPatch> reportChart();

class PrintedPage;

// How a chart lays out its patches: `columns` cells a row, each patch a
// square centred in its cell, on white. A patch is measured over its middle
// 60 %, away from the scaling's blend with the white around it and the
// diffusion's settling at its edges.
struct ChartLayout {
    int columns, cell, patch;

    // The chart as an sRGB image.
    Image draw(const std::vector<ReportPatch>& patches) const;
    // The dot mix of patch `i`'s middle, on the page `printed` made of the
    // chart `chart` (its size scales the layout onto the printed image).
    // Throws Failure when the chart printed too small to measure.
    colour::DotMix middle(const PrintedPage& page, const PrintResult& printed, const Image& chart,
                          size_t i) const;
};

// The shadow ramps: for each of twelve hues 30 degrees apart (the sRGB
// colours of full saturation) and the memory colours (skin, foliage, sky
// and a neutral grey), kShadowSteps + 1 patches from black (0, 0, 0) up to
// the colour (sRGB values scaled evenly, as an editor draws a gradient),
// then kWhiteSteps on to white. Ramp by ramp, each from black, in the group
// "shadow ramp" and named "<ramp> <step>".
constexpr int kShadowSteps = 16, kWhiteSteps = 4, kRampLength = kShadowSteps + 1 + kWhiteSteps;
std::vector<std::string> shadowRampNames();
std::vector<ReportPatch> shadowRampChart();

// Intended colour mapped onto a printer's black point, media-relative (as
// Little CMS's black point compensation maps it): CIE XYZ scaled linearly,
// channel by channel, so that Y = 0 goes to the black point and the white
// stays white; `black` is the printed black's Lab.
colour::Lab blackPointCompensated(const colour::ColourSpaces& spaces, const colour::Lab& intended,
                                  const colour::Lab& black);

// A ramp printed against its intended colours, from black to white.
struct RampFigures {
    double mean = 0, max = 0;  // CIEDE2000, printed against intended
    // The step between neighbouring printed patches furthest beyond the
    // intended step there (a failing one first): the printed step over the
    // intended one, and by how much it exceeds it in CIEDE2000; `stepAt` is
    // the index of its darker patch.
    double stepRatio = 0, stepExcess = 0;
    size_t stepAt = 0;
    double reversal = 0;  // the largest fall of printed L* below a darker patch's
    double hueDrift = 0;  // degrees, the largest where the intended chroma is 10 or more
    bool meanOk = true, maxOk = true, stepOk = true, reversalOk = true, hueOk = true;
    bool pass() const { return meanOk && maxOk && stepOk && reversalOk && hueOk; }
};
// The targets a ramp must meet.
struct RampTargets {
    double mean = 3, max = 8;
    double stepRatio = 3, stepExcess = 4;  // a step fails beyond both
    double reversal = 1.5;                 // L*
    double hueDrift = 20, hueChroma = 10;  // degrees, where the intended chroma is at least this
};
// The figures of a ramp: intended and printed Lab patch by patch, from
// black to white (the same length).
RampFigures rampFigures(const std::vector<colour::Lab>& intended,
                        const std::vector<colour::Lab>& printed, const RampTargets& targets = {});

struct PatchResult {
    ReportPatch patch;
    colour::Lab intended, printed;
    // What the print is compared with: the intended colour, or for the
    // shadow ramps the intended colour mapped onto the ink black.
    colour::Lab target;
    double deltaE = 0;      // printed against target
    bool reachable = true;  // the intended colour lies within what the inks print
};

struct RampResult {
    std::string name;
    size_t first = 0;  // its patches in MediaReport::patches, black first
    RampFigures figures;
};

struct MediaReport {
    std::string media, settings;  // what was printed, in words
    std::string quality;          // the quality's name as the pack gives it
    int bits = 0;                 // dot depth
    // Why the settings did not print (with the command's exit status), or
    // empty; a report that failed has no figures.
    std::string failure;
    int failureStatus = 0;
    std::vector<PatchResult> patches;
    std::vector<RampResult> ramps;  // the shadow ramps
    bool rampsPass = true;          // every shadow ramp meets its targets
    double blackL = 0;              // the darkest grey the inks print
    // Over the checker: all patches, and those the inks reach.
    double checkerMean = 0, checkerMax = 0, reachableMean = 0, reachableMax = 0;
    int reachable = 0;
    double worstHueShift = 0;  // degrees, over the checker patches the inks cannot reach
    // Over the greys from 10 % to 100 % whose input lies above the ink black.
    double greyMaxA = 0, greyMaxB = 0, greyMaxL = 0;
};

// Prints the charts for the settings' media (and everything else they say)
// into `outDir` and measures them.
//
// The instrument is `dots`, or when it is null the ink model of the media
// the pack prints it as (colour::InkModelDots). Another model of the
// printer measures the same prints by being passed here:
//     const MyPrinterDots dots(...);
//     const MediaReport r = colourReport(settings, dir, &dots);
// It is asked once for a reader of the planes in the order and dot depth
// they print in (PrintResult::inkNames, bits) and reads each patch's DotMix:
// the share of the patch's middle each dot combination covers, after the
// media's footprint spreads the dots as the paper sees them. Printed Lab is
// relative to its paper(). (Whether an intended colour is within the inks'
// reach is still estimated with the ink model.)
MediaReport colourReport(PrintSettings settings, const std::filesystem::path& outDir,
                         const colour::PrintedDots* dots = nullptr);

// What `colour-report` prints: the settings' media alone, or every media of
// the pack, or every media, quality and dot depth the pack offers.
enum class ReportSweep { One, AllMedia, All };
// Reports each setting of the sweep into a folder of its own (`outDir`
// itself for one setting, <media> for every media, <media>/<quality>-<n>bit
// for all), writing each report as it goes. Settings that fail to print are
// reported as failing and the rest still run (for a single setting the
// failure is thrown). `dots`, when given, measures every setting.
std::vector<MediaReport> colourReports(const PrintSettings& settings,
                                       const std::filesystem::path& outDir, ReportSweep sweep,
                                       FILE* out, const colour::PrintedDots* dots = nullptr);

// The report as text lines, a CSV file and a picture of intended beside
// printed patches; and, for several media, a summary in Markdown.
void writeReport(const MediaReport& report, const std::filesystem::path& outDir, FILE* out);
std::string reportSummaryMarkdown(const std::vector<MediaReport>& reports);

}  // namespace inkdot::cli
