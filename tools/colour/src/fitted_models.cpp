/*
 * Fits ink models to measured printers and writes the results as JSON and as a one-line summary.
 * fitMeasuredPrinter starts from the media's built-in ink model and may swap its paper for the
 * measured paper white. It then prints the target's patches through the given table and halftone
 * to get each patch's dot mix, and passes these with the measured Lab values to fitInkModel.
 * fittedModelsJson writes a list of such results, and fittedModelText describes one.
 */
#include "colour/fitted_models.h"

#include <cstdio>
#include <stdexcept>

namespace inkdot::colour {
namespace {

std::string number(double v) {
    char buf[32];
    // %.6g keeps six significant digits, which always fits in 32 bytes.
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

std::string triple(const Linear& v) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "[%.6g, %.6g, %.6g]", v.r, v.g, v.b);
    return buf;
}

}  // namespace

FittedModel fitMeasuredPrinter(const std::string& media, const Measurements& measurements,
                               const respack::Bytes& table4d, const ResourceSource& halftone,
                               const PrintPath& path, int32_t separation,
                               const ColourSpaces& spaces) {
    std::optional<InkModel> start = InkModel::forMedia(media);
    // Unknown media throw before anything is printed.
    if (!start) throw std::invalid_argument("no ink model for media '" + media + "' to fit");
    FittedModel out;
    out.target = measurements.grid;
    out.printedAt = path;
    out.separation = separation;
    out.paperMeasured = measurements.paper.has_value();
    // The measured XYZ white becomes a linear reflectance before the printer is built, so the
    // patches mix on that paper.
    if (measurements.paper) start->paper = paperFromXyz(*measurements.paper, spaces);
    const PatchPrinter printer(table4d, halftone, path, *start);
    const std::vector<Cmyk> patches = measurements.grid.patches();
    // fitInkModel pairs mixes with measurements index by index, so measurements.lab has to follow
    // the order of grid.patches().
    out.fit = fitInkModel(*start, printer.mixCmyk(patches), measurements.lab, path.bits, spaces);
    return out;
}

std::string fittedModelsJson(const std::vector<FittedModel>& models) {
    std::string out = "{\"format\": \"inkdot printer models\", \"version\": 1, \"models\": [";
    for (size_t i = 0; i < models.size(); ++i) {
        const FittedModel& f = models[i];
        const InkModel& m = f.fit.model;
        // Only models after the first get a leading comma.
        out += i ? ",\n  " : "\n  ";
        out += "{\"media\": \"" + m.media + "\",\n   \"fittedTo\": {\"target\": [" +
               std::to_string(f.target.cmyLevels) + ", " + std::to_string(f.target.kLevels) +
               "], \"patches\": " + std::to_string(f.fit.patches) +
               ", \"meanDE00\": " + number(f.fit.meanDe) + ", \"maxDE00\": " + number(f.fit.maxDe) +
               ", \"xResolution\": " + std::to_string(f.printedAt.xResolution) +
               ", \"yResolution\": " + std::to_string(f.printedAt.yResolution) +
               ", \"bits\": " + std::to_string(f.printedAt.bits) +
               ", \"separation\": " + std::to_string(f.separation) + ", \"paper\": \"" +
               (f.paperMeasured ? "measured" : "media") + "\"},\n   \"paper\": " + triple(m.paper) +
               ",\n   \"films\": {";
        // The films are written in InkId order, each keyed by its ink's name.
        for (int k = 0; k < kInkCount; ++k) {
            if (k) out += ", ";
            out += '"';
            out += inkName(InkId(k));
            out += "\": ";
            out += triple(m.film[size_t(k)]);
        }
        // The four entries of twoBitCover are the covers of dot codes 0 to 3.
        out += "},\n   \"oneBitCover\": " + number(m.oneBitCover) + ", \"twoBitCover\": [" +
               number(m.twoBitCover[0]) + ", " + number(m.twoBitCover[1]) + ", " +
               number(m.twoBitCover[2]) + ", " + number(m.twoBitCover[3]) + "]}";
    }
    return out + "\n]}\n";
}

std::string fittedModelText(const std::string& media, const TargetGrid& target, double meanDe,
                            double maxDe) {
    char buf[160];
    // %.1f rounds, so a mean of 1.234 prints as 1.2, and snprintf cuts text that runs past 159
    // characters.
    std::snprintf(buf, sizeof buf,
                  "fitted to measurements of %s (target %dx%d, mean dE00 %.1f, max %.1f)",
                  media.c_str(), target.cmyLevels, target.kLevels, meanDe, maxDe);
    return buf;
}

}  // namespace inkdot::colour
