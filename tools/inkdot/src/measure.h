// `inkdot measure`: a simulated instrument reading a simulated printer, for
// testing a pack on a printer it was not built on. A chart of sRGB patches
// (the colour report's, with ramps from black to each primary and
// secondary beside its ramps from white) is printed through a pack, as
// `inkdot print` prints any image, and a model of a printer (see
// simulatedPrinter) reads each patch off the planes. Intended colour is the
// Lab of the chart's sRGB, printed colour the model's Lab relative to its
// paper.
//
// The chart is written as chart.tif, so that another way of printing it
// can be measured the same way: an image of the chart's size and layout
// (the chart converted to CMYK by an ICC profile, say) printed in its place.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "colour_report.h"
#include "settings.h"

namespace inkdot::cli {

// The chart: reportChart() followed by ramps of 10 steps from black to
// red, green, blue, cyan, magenta and yellow (group "dark ramp").
std::vector<ReportPatch> measureChart();

struct MeasuredPatch {
    ReportPatch patch;
    colour::Lab intended, printed;
    double deltaE = 0;
};

struct Measured {
    std::string printer, settings;  // the model and what was printed, in words
    std::vector<MeasuredPatch> patches;
};

// Writes the chart into `outDir` (chart.tif), prints `image` in its place
// when one is given, else the chart, and reads every patch with the model
// named `printer`.
Measured measurePrint(PrintSettings settings, const std::filesystem::path& outDir,
                      const std::string& printer, const std::filesystem::path& image = {});

// Per patch in measured.csv, and mean and max dE00 by group to `out`.
void writeMeasured(const Measured& m, const std::filesystem::path& outDir, FILE* out);

}  // namespace inkdot::cli
