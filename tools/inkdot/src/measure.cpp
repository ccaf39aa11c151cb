/*
 * Builds the measurement chart, prints it (or an image of the same size) through printImage with
 * rotation off, and reads each patch back with a simulated printer model. measureChart extends
 * reportChart with dark ramps. measurePrint draws the chart with kLayout, which also locates each
 * patch's middle on the printed planes for the model to read. writeMeasured writes the results as
 * a CSV and prints the mean and maximum dE00 per group, and per ramp within the ramp groups.
 */
#include "measure.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>

#include "driver.h"
#include "failure.h"
#include "image.h"
#include "printed_page.h"
#include "target.h"

namespace inkdot::cli {
namespace {

namespace fs = std::filesystem;

// The chart's layout: it is also the size of an image printed in its place.
constexpr ChartLayout kLayout{12, 40, 32};

}  // namespace

std::vector<ReportPatch> measureChart() {
    std::vector<ReportPatch> out = reportChart();
    const std::pair<const char*, std::array<int, 3>> ramps[] = {
        {"red", {255, 0, 0}},    {"green", {0, 255, 0}},     {"blue", {0, 0, 255}},
        {"cyan", {0, 255, 255}}, {"magenta", {255, 0, 255}}, {"yellow", {255, 255, 0}}};
    for (const auto& [name, full] : ramps)
        for (int step = 1; step <= 10; ++step) {
            std::array<uint8_t, 3> rgb{};
            // Step s scales each full channel by s/10 and rounds half away from zero: step 5 of
            // magenta is (128, 0, 128), from 127.5. Step 10 is the full colour, and there is no
            // step 0.
            for (size_t c = 0; c < 3; ++c) rgb[c] = uint8_t(std::lround(full[c] * step / 10.0));
            out.push_back({"dark ramp",
                           std::string("black to ") + name + " " + std::to_string(step * 10) + " %",
                           rgb});
        }
    return out;
}

Measured measurePrint(PrintSettings st, const fs::path& outDir, const std::string& printer,
                      const fs::path& image) {
    const std::vector<ReportPatch> patches = measureChart();
    fs::create_directories(outDir);
    const Image chart = kLayout.draw(patches);
    writeImage(outDir / "chart.tif", chart);
    // chart.tif is written even when an image is given, so its size is there to check the image
    // against.
    st.image = image.empty() ? outDir / "chart.tif" : image;
    if (!image.empty()) {
        const Image given = readImage(image);
        // Only the size is compared; the given image's content is trusted to follow the chart's
        // layout.
        if (given.width != chart.width || given.height != chart.height)
            throw Failure(kExitUsage, image.string() + " is not of the chart's size (" +
                                          std::to_string(chart.width) + " x " +
                                          std::to_string(chart.height) + ")");
    }
    st.outDir = outDir / "print";
    // kLayout.middle finds patches by the chart's own layout, so a rotated print, or one with no
    // image area, would be read at the wrong places; both are refused below.
    st.rotate = "no";
    st.quiet = true;
    const PrintResult printed = printImage(st);
    if (printed.rotated || printed.imageWidth <= 0 || printed.imageHeight <= 0)
        throw Failure(kExitOutput, "the chart did not print as laid out");

    const PrintedPage page(printed);
    const std::unique_ptr<colour::PrintedDots> model =
        simulatedPrinter(printer, printed.modelMedia);
    const colour::PrintedDots::Reader read = model->reader(page.inks(), page.bits());
    const colour::ColourSpaces spaces;
    Measured m;
    m.printer = model->name();
    m.settings = printed.description;
    for (size_t i = 0; i < patches.size(); ++i) {
        const colour::DotMix mix = kLayout.middle(page, printed, chart, i);
        MeasuredPatch r;
        r.patch = patches[i];
        // The intended colour is the patch's sRGB in Lab. The printed colour is the model's
        // reading, made relative to the model's paper.
        r.intended = spaces.labFromSrgb(r.patch.rgb[0], r.patch.rgb[1], r.patch.rgb[2]);
        r.printed = colour::relativeLab(spaces, read(mix), model->paper());
        r.deltaE = colour::deltaE2000(r.intended, r.printed);
        m.patches.push_back(r);
    }
    return m;
}

void writeMeasured(const Measured& m, const fs::path& outDir, FILE* out) {
    const fs::path csv = outDir / "measured.csv";
    std::ofstream file(csv, std::ios::trunc);
    file << "group,patch,R,G,B,intended L,intended a,intended b,printed L,printed a,printed "
            "b,dE00\n";
    char line[256];
    for (const MeasuredPatch& p : m.patches) {
        std::snprintf(line, sizeof line, "%s,%s,%d,%d,%d,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f,%.2f\n",
                      p.patch.group.c_str(), p.patch.name.c_str(), p.patch.rgb[0], p.patch.rgb[1],
                      p.patch.rgb[2], p.intended.L, p.intended.a, p.intended.b, p.printed.L,
                      p.printed.a, p.printed.b, p.deltaE);
        file << line;
    }
    // A stream's error state is sticky, so one check after all the writes catches a failure on any
    // line.
    if (!file) throw Failure(kExitOutput, "cannot write " + csv.string());
    if (!out) return;
    std::fprintf(out, "measured by the %s (simulated): %s\n", m.printer.c_str(),
                 m.settings.c_str());
    // By group in the chart's order, then by ramp within the ramp groups.
    std::vector<std::string> order;
    // by holds the dE00 values of each key, and order keeps the order in which keys were first
    // seen, which the std::map's sorted order would lose.
    std::map<std::string, std::vector<double>> by;
    for (const MeasuredPatch& p : m.patches) {
        std::string key = p.patch.group;
        if (p.patch.group == "ramp" || p.patch.group == "dark ramp")
            key += ": " + p.patch.name.substr(0, p.patch.name.rfind(' ', p.patch.name.size() - 3));
        // A ramp patch counts both in its group and in its own ramp. The break stops a patch of
        // any other group being counted twice under the same key.
        for (const std::string& k : {p.patch.group, key}) {
            if (!by.count(k)) order.push_back(k);
            by[k].push_back(p.deltaE);
            if (key == p.patch.group) break;  // a group without parts
        }
    }
    for (const std::string& k : order) {
        const std::vector<double>& d = by[k];
        double sum = 0;
        for (double v : d) sum += v;
        std::fprintf(out, "  %-34s dE00 mean %5.2f max %5.2f (%zu patches)\n", k.c_str(),
                     sum / double(d.size()), *std::max_element(d.begin(), d.end()), d.size());
    }
    std::fprintf(out, "  per patch: %s\n", csv.c_str());
}

}  // namespace inkdot::cli
