/*
 * Writes the patch target as CGATS text and reads a measured target back into Measurements.
 * cgatsText lists every patch of the grid in the grid's order, with device values as percentages,
 * optional Lab per patch and inkdot's own keywords for how the target was printed. readCgats walks
 * the text line by line through the data-format and data blocks, keying each row by its device
 * values. It then infers the grid from the distinct cyan and black levels, takes the white from
 * the CMYK 0 patch and rebuilds one paper-relative Lab per patch in the grid's order. Every parse
 * error throws std::runtime_error carrying the line it was found on.
 */
#include "colour/cgats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

namespace inkdot::colour {
namespace {

[[noreturn]] void bad(size_t line, const std::string& what) {
    throw std::runtime_error("CGATS line " + std::to_string(line) + ": " + what);
}

// The tokens of a line: words and quoted strings, up to a comment.
std::vector<std::string> tokens(const std::string& line) {
    // A quote with no closing quote takes the rest of the line, and a '#' inside quotes is kept,
    // since the quote branch jumps past it; for example, A "b # c" # d gives the tokens A and b #
    // c.
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            const size_t end = line.find('"', i + 1);
            out.push_back(
                line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1));
            i = end == std::string::npos ? line.size() : end + 1;
        } else {
            const size_t end = line.find_first_of(" \t\r", i);
            out.push_back(line.substr(i, end == std::string::npos ? std::string::npos : end - i));
            i = end == std::string::npos ? line.size() : end;
        }
    }
    return out;
}

// Two decimals keep a byte exact through readCgats, which multiplies by 2.55 and rounds: 128 is
// written as 50.20, and 50.20 x 2.55 = 128.01 reads back as 128.
std::string percent(uint8_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.2f", v * 100.0 / 255.0);
    return buf;
}

}  // namespace

std::string cgatsText(const TargetGrid& grid, const std::vector<Lab>* lab,
                      const std::vector<std::string>& comments, const TargetPrint* printed) {
    const std::vector<Cmyk> patches = grid.patches();
    // A null lab writes a bare target to be printed; a given one must match the grid patch for
    // patch.
    if (lab && lab->size() != patches.size())
        throw std::invalid_argument("a measurement for every patch");
    std::ostringstream out;
    out << "CGATS.17\n"
        << "ORIGINATOR \"inkdot\"\n"
        << "DESCRIPTOR \"inkdot patch target: " << grid.cmyLevels
        << " levels of cyan, magenta and yellow by " << grid.kLevels << " levels of black\"\n";
    for (const std::string& c : comments) out << "# " << c << "\n";
    if (printed) {
        // Keywords of our own, declared as CGATS asks; a value left empty
        // is left out.
        const std::pair<const char*, std::string> keywords[] = {
            {"INKDOT_QUALITY", printed->quality},
            {"INKDOT_RESOLUTION",
             std::to_string(printed->xResolution) + "x" + std::to_string(printed->yResolution)},
            {"INKDOT_DOTS", std::to_string(printed->bits)},
            {"INKDOT_METHOD", printed->method},
            {"INKDOT_SEPARATION", printed->separation}};
        for (const auto& [keyword, value] : keywords)
            if (!value.empty())
                out << "KEYWORD \"" << keyword << "\"\n" << keyword << " \"" << value << "\"\n";
    }
    // Five columns for a bare target, eight when Lab follows the device values.
    out << "NUMBER_OF_FIELDS " << (lab ? 8 : 5)
        << "\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K"
        << (lab ? " LAB_L LAB_A LAB_B" : "") << "\nEND_DATA_FORMAT\nNUMBER_OF_SETS "
        << patches.size() << "\nBEGIN_DATA\n";
    for (size_t i = 0; i < patches.size(); ++i) {
        const Cmyk& p = patches[i];
        // SAMPLE_ID counts from 1.
        out << i + 1 << ' ' << percent(p.c) << ' ' << percent(p.m) << ' ' << percent(p.y) << ' '
            << percent(p.k);
        if (lab) {
            char buf[64];
            std::snprintf(buf, sizeof buf, " %.3f %.3f %.3f", (*lab)[i].L, (*lab)[i].a,
                          (*lab)[i].b);
            out << buf;
        }
        out << '\n';
    }
    out << "END_DATA\n";
    return out.str();
}

Measurements readCgats(const std::string& text, const ColourSpaces& spaces) {
    std::istringstream in(text);
    std::string line;
    size_t number = 0;
    std::vector<std::string> fields;
    // ended records that an END_DATA was seen, so a file that never opens its data block is
    // rejected after the loop.
    bool inFormat = false, inData = false, ended = false;
    // -1 means the file gave no NUMBER_OF_SETS, which then goes unchecked.
    long declaredSets = -1;
    struct Row {
        Cmyk device;
        std::array<double, 3> colour;
        size_t line;
    };
    std::vector<Row> rows;
    // Column positions in the data rows, -1 while absent; yy is the XYZ Y column, kept apart from
    // yellow's y.
    int c = -1, m = -1, y = -1, k = -1, l = -1, a = -1, b = -1, x = -1, yy = -1, z = -1;
    std::optional<TargetPrint> printed;
    auto find = [&](const char* name) {
        for (size_t i = 0; i < fields.size(); ++i)
            if (fields[i] == name) return int(i);
        return -1;
    };
    while (std::getline(in, line)) {
        ++number;
        const std::vector<std::string> t = tokens(line);
        if (t.empty()) continue;
        if (inFormat) {
            if (t[0] == "END_DATA_FORMAT") {
                inFormat = false;
                // Columns are resolved once the whole format is known, so the fields may come in
                // any order.
                c = find("CMYK_C"), m = find("CMYK_M"), y = find("CMYK_Y"), k = find("CMYK_K");
                l = find("LAB_L"), a = find("LAB_A"), b = find("LAB_B");
                x = find("XYZ_X"), yy = find("XYZ_Y"), z = find("XYZ_Z");
                if (c < 0 || m < 0 || y < 0 || k < 0)
                    bad(number, "the data format has no CMYK_C, CMYK_M, CMYK_Y and CMYK_K");
                if ((l < 0 || a < 0 || b < 0) && (x < 0 || yy < 0 || z < 0))
                    bad(number,
                        "the data format has neither LAB_L, LAB_A, LAB_B nor XYZ_X, XYZ_Y, XYZ_Z");
            } else {
                // Field names may run over several lines; they are all appended.
                fields.insert(fields.end(), t.begin(), t.end());
            }
            continue;
        }
        if (inData) {
            if (t[0] == "END_DATA") {
                inData = false, ended = true;
                continue;
            }
            // A row must carry exactly one token per declared field.
            if (t.size() != fields.size())
                bad(number, "expected " + std::to_string(fields.size()) + " values, found " +
                                std::to_string(t.size()));
            auto value = [&](int i) {
                char* end = nullptr;
                const double v = std::strtod(t[size_t(i)].c_str(), &end);
                // Rejects an empty parse, trailing characters such as "12%", and infinities or
                // NaN.
                if (end == t[size_t(i)].c_str() || *end != '\0' || !std::isfinite(v))
                    bad(number,
                        "'" + t[size_t(i)] + "' is not a number (" + fields[size_t(i)] + ")");
                return v;
            };
            auto device = [&](int i) {
                const double v = value(i);
                // Half a percent of instrument rounding is allowed past either end and then
                // clamped, so 100.4 gives 255 while 101 throws.
                if (v < -0.5 || v > 100.5)
                    bad(number, fields[size_t(i)] + " " + t[size_t(i)] + " is not a percentage");
                return uint8_t(std::lround(std::clamp(v, 0.0, 100.0) * 2.55));
            };
            Row r{{device(c), device(m), device(y), device(k)}, {}, number};
            // When a file gives both Lab and XYZ, Lab is used.
            if (l >= 0 && a >= 0 && b >= 0)
                r.colour = {value(l), value(a), value(b)};
            else
                r.colour = {value(x), value(yy), value(z)};
            rows.push_back(r);
            continue;
        }
        // How the target was printed.
        if (t[0].rfind("INKDOT_", 0) == 0 && t.size() == 2) {
            TargetPrint& p = printed ? *printed : printed.emplace();
            if (t[0] == "INKDOT_QUALITY") p.quality = t[1];
            if (t[0] == "INKDOT_SEPARATION") p.separation = t[1];
            if (t[0] == "INKDOT_METHOD") {
                if (t[1] != "diffusion" && t[1] != "ordered" && t[1] != "bayer")
                    bad(number, "INKDOT_METHOD is diffusion, ordered or bayer, not " + t[1]);
                p.method = t[1];
            }
            if (t[0] == "INKDOT_DOTS") {
                if (t[1] != "1" && t[1] != "2") bad(number, "INKDOT_DOTS is 1 or 2, not " + t[1]);
                p.bits = t[1][0] - '0';
            }
            // Resolution must be positive integers as in 1440x720.
            if (t[0] == "INKDOT_RESOLUTION" &&
                (std::sscanf(t[1].c_str(), "%dx%d", &p.xResolution, &p.yResolution) != 2 ||
                 p.xResolution <= 0 || p.yResolution <= 0))
                bad(number, "INKDOT_RESOLUTION is as 720x720, not " + t[1]);
            continue;
        }
        if (t[0] == "BEGIN_DATA_FORMAT")
            inFormat = true, fields.clear();
        else if (t[0] == "BEGIN_DATA") {
            if (fields.empty()) bad(number, "data before a data format");
            inData = true;
        } else if (t[0] == "NUMBER_OF_SETS" && t.size() > 1)
            declaredSets = std::strtol(t[1].c_str(), nullptr, 10);
    }
    if (inFormat) bad(number, "the data format has no END_DATA_FORMAT");
    if (inData || !ended) bad(number, "the data has no END_DATA");
    if (declaredSets >= 0 && size_t(declaredSets) != rows.size())
        bad(number, "NUMBER_OF_SETS says " + std::to_string(declaredSets) +
                        " patches, the data has " + std::to_string(rows.size()));
    const bool lab = l >= 0 && a >= 0 && b >= 0;

    // The grid the device values make.
    std::set<uint8_t> cyan, black;
    // Only cyan and black fix the level counts; magenta and yellow are held to the same levels by
    // the lookup of every grid patch further down.
    for (const Row& r : rows) cyan.insert(r.device.c), black.insert(r.device.k);
    TargetGrid grid{int(cyan.size()), int(black.size())};
    if (grid.cmyLevels < 2 || grid.kLevels < 2 || grid.cmyLevels > 33 || grid.kLevels > 33)
        throw std::runtime_error(
            "CGATS: the patches are not a target grid of 2 to 33 levels of each ink");
    std::map<uint32_t, const Row*> byDevice;
    auto key = [](const Cmyk& p) {
        // Packs the four bytes into one key, cyan highest, so each device combination maps to at
        // most one row.
        return uint32_t(p.c) << 24 | uint32_t(p.m) << 16 | uint32_t(p.y) << 8 | p.k;
    };
    for (const Row& r : rows)
        if (!byDevice.emplace(key(r.device), &r).second)
            bad(r.line, "the same device values as an earlier patch");
    // XYZ scaled to Y = 100 is brought to Y = 1.
    double scale = 1.0;
    // XYZ given on the 0..100 scale is recognised by any Y above 2 and divided by 100: Y 45.3
    // becomes 0.453.
    if (!lab)
        for (const Row& r : rows) scale = std::max(scale, r.colour[1] > 2.0 ? 100.0 : 1.0);
    auto xyzOf = [&](const Row& r) {
        if (lab) return spaces.xyzFromLab({r.colour[0], r.colour[1], r.colour[2]});
        return Xyz{r.colour[0] / scale, r.colour[1] / scale, r.colour[2] / scale};
    };
    const auto white = byDevice.find(key({0, 0, 0, 0}));
    if (white == byDevice.end())
        throw std::runtime_error("CGATS: no patch of bare paper (CMYK 0) to take the white from");
    // d50 is the white Lab measures against, taken from L* 100, a* = b* = 0.
    const Xyz paper = xyzOf(*white->second), d50 = spaces.xyzFromLab({100, 0, 0});
    if (paper.X <= 0 || paper.Y <= 0 || paper.Z <= 0)
        bad(white->second->line, "the paper's colour is not a colour");

    Measurements out;
    out.grid = grid;
    out.printed = printed;
    // The absolute paper is kept only when it differs from the relative white by more than 0.05,
    // so a file already relative to paper leaves paper empty.
    if (const Lab white = spaces.labFromXyz(paper);
        std::abs(white.L - 100.0) > 0.05 || std::hypot(white.a, white.b) > 0.05)
        out.paper = paper;
    for (const Cmyk& p : grid.patches()) {
        const auto it = byDevice.find(key(p));
        if (it == byDevice.end())
            throw std::runtime_error(
                "CGATS: the target grid of " + std::to_string(grid.cmyLevels) + " x " +
                std::to_string(grid.kLevels) + " levels needs a patch of CMYK " +
                std::to_string(p.c) + " " + std::to_string(p.m) + " " + std::to_string(p.y) + " " +
                std::to_string(p.k) + " (of 255), which the file does not have");
        const Xyz v = xyzOf(*it->second);
        // Each channel is scaled by the paper and onto the D50 white: with paper Y 0.9 a patch of
        // Y 0.45 becomes 0.5 of D50's Y, so bare paper comes out at L* 100.
        out.lab.push_back(spaces.labFromXyz(
            {v.X / paper.X * d50.X, v.Y / paper.Y * d50.Y, v.Z / paper.Z * d50.Z}));
    }
    // Every grid patch was found above, so a count still differing means rows off the grid.
    if (rows.size() != grid.size())
        throw std::runtime_error("CGATS: " + std::to_string(rows.size()) +
                                 " patches, but the target grid they make has " +
                                 std::to_string(grid.size()));
    return out;
}

}  // namespace inkdot::colour
