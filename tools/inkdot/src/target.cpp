// `inkdot target`: the patch target a printer is characterised from, laid
// out on pages and printed as `inkdot print` prints a CMYK image (straight
// into the six-ink separation), with a CGATS file of its device values for
// the measuring instrument.
#include "target.h"

#include <cmath>
#include <cstdio>
#include <fstream>

#include "colour/cgats.h"
#include "colour/wavelength_printer.h"
#include "driver.h"
#include "failure.h"
#include "image.h"
#include "printed_page.h"

namespace inkdot::cli {

namespace fs = std::filesystem;

// Columns and rows are the whole patches that fit inside the margins, and pages is the ceiling of
// patches over patches a page; a 47 x 27 mm page with a 1 mm margin and 5 mm patches gives 45 / 5
// = 9 columns and 25 / 5 = 5 rows, so 54 patches take (54 + 44) / 45 = 2 pages.
TargetLayout targetLayout(const PageSize& page, double marginMm, double patchMm, size_t patches) {
    // Written as a negation so that a NaN size is refused as well as one under 2 mm.
    if (!(patchMm >= 2.0))
        throw Failure(kExitUsage,
                      "patches of " + std::to_string(patchMm) + " mm are too small to measure");
    TargetLayout l;
    l.columns = int((page.widthMm - 2 * marginMm) / patchMm);
    l.rows = int((page.heightMm - 2 * marginMm) / patchMm);
    if (l.columns < 1 || l.rows < 1)
        throw Failure(kExitUsage, "no " + std::to_string(patchMm) +
                                      " mm patch fits inside the margins of the page");
    const size_t perPage = size_t(l.columns) * size_t(l.rows);
    // Ceiling division; perPage is at least 1 here, and zero patches give zero pages.
    l.pages = int((patches + perPage - 1) / perPage);
    return l;
}

std::unique_ptr<colour::PrintedDots> simulatedPrinter(const std::string& name,
                                                      const std::string& media) {
    if (name == "wavelength") {
        colour::WavelengthPrinter::Design design = colour::WavelengthPrinter::photoGlossy();
        if (media != design.media)
            throw Failure(kExitUsage, "the wavelength printer model prints on " + design.media +
                                          ", not " + media + ": print its target with --media " +
                                          design.media);
        return std::make_unique<colour::WavelengthPrinter>(std::move(design));
    }
    // For "ink-model" with no model for the media, control falls through to the throw below.
    if (name == "ink-model")
        if (std::optional<colour::InkModel> model = colour::InkModel::forMedia(media))
            return std::make_unique<colour::InkModelDots>(std::move(*model));
    throw Failure(kExitUsage, "no printer model '" + name + "' for " + media);
}

std::vector<fs::path> runTarget(PrintSettings st, const fs::path& outDir,
                                const colour::TargetGrid& grid, double patchMm, FILE* out,
                                const std::string& simulate) {
    const std::vector<colour::Cmyk> patches = grid.patches();
    const PageSize page = parsePageSize(st.page);
    // The layout is checked before any folder or file is written, so a patch size that cannot fit
    // fails with nothing on disk.
    const TargetLayout layout = targetLayout(page, st.marginMm, patchMm, patches.size());
    const size_t perPage = size_t(layout.columns) * size_t(layout.rows);
    // Each patch is a 16 x 16 block of image pixels; the print scales the image to the device, and
    // the reading below maps cells back through that scale.
    constexpr int kCell = 16;  // image pixels a patch
    std::error_code ec;
    fs::create_directories(outDir, ec);
    if (ec) throw Failure(kExitOutput, "cannot create " + outDir.string() + ": " + ec.message());

    std::vector<fs::path> folders;
    // Set from each page's print result; the value written into the CGATS file is the last page's.
    int32_t separation = 0;  // the six-ink table the patches print through
    const colour::ColourSpaces spaces;
    std::unique_ptr<colour::PrintedDots> simulated;
    std::vector<colour::Lab> measured;
    for (int p = 0; p < layout.pages; ++p) {
        // The page as a CMYK image: a cell a patch, row by row from the top
        // left; cells after the last patch stay paper.
        Image img;
        img.space = ColourSpace::Cmyk;
        img.width = layout.columns * kCell;
        img.height = layout.rows * kCell;
        // All-zero CMYK is no ink, so cells past the last patch print as bare paper.
        img.pixels.assign(size_t(img.width) * size_t(img.height) * 4, 0);
        for (size_t i = 0; i < perPage && p * perPage + i < patches.size(); ++i) {
            const colour::Cmyk& v = patches[p * perPage + i];
            const uint8_t cmyk[4] = {v.c, v.m, v.y, v.k};
            // Patch i sits at column i % columns and row i / columns; with 9 columns, patch 10 is
            // at column 1, row 1, pixel (16, 16).
            const int x0 = int(i % size_t(layout.columns)) * kCell,
                      y0 = int(i / size_t(layout.columns)) * kCell;
            for (int y = y0; y < y0 + kCell; ++y)
                for (int x = x0; x < x0 + kCell; ++x)
                    std::copy(cmyk, cmyk + 4,
                              &img.pixels[(size_t(y) * size_t(img.width) + size_t(x)) * 4]);
        }
        // A single page goes straight into outDir; with more, each page gets its own page-N
        // folder, numbered from 1.
        const fs::path folder =
            layout.pages == 1 ? outDir : outDir / ("page-" + std::to_string(p + 1));
        fs::create_directories(folder, ec);
        PrintSettings one = st;
        one.image = folder / "target.tif";
        one.outDir = folder;
        // No quarter turn and six inks keep the printed layout matching the cells, so the CMYK
        // values go straight to the six-ink separation and the reading below can locate each
        // patch.
        one.rotate = "no";
        one.inks = InkSet::Six;
        one.quiet = true;
        writeImage(one.image, img);
        const PrintResult r = printImage(one);
        separation = r.separationTable;
        if (out)
            std::fprintf(out, "page %d: %s\n", p + 1,
                         r.planes.empty() ? "" : r.planes[0].file.parent_path().c_str());
        folders.push_back(folder);
        if (!simulate.empty()) {
            // The model is made once, on the first page, for the media the print itself reports.
            if (!simulated) simulated = simulatedPrinter(simulate, r.modelMedia);
            // The reading positions assume an unturned, non-empty image box; anything else cannot
            // be mapped back to cells.
            if (r.rotated || r.imageWidth <= 0 || r.imageHeight <= 0)
                throw Failure(kExitOutput, "the target did not print as laid out");
            const PrintedPage printed(r);
            const colour::PrintedDots::Reader read =
                simulated->reader(printed.inks(), printed.bits());
            // Device pixels per image pixel, across and down.
            const double sx = double(r.imageWidth) / img.width,
                         sy = double(r.imageHeight) / img.height;
            for (size_t i = 0; i < perPage && p * perPage + i < patches.size(); ++i) {
                // The middle 60 % of the patch, away from its neighbours
                // and the diffusion's settling at its edges.
                const double x0 = double(i % size_t(layout.columns)) * kCell,
                             y0 = double(i / size_t(layout.columns)) * kCell;
                // The window runs from 20 % to 80 % of the cell, the start rounded up and the end
                // truncated to stay inside; with x0 = 16 and sx = 2 it spans device columns 39 to
                // 57 past imageX.
                const colour::DotMix mix =
                    printed.mix(r.imageX + int(std::ceil((x0 + 0.2 * kCell) * sx)),
                                r.imageY + int(std::ceil((y0 + 0.2 * kCell) * sy)),
                                r.imageX + int((x0 + 0.8 * kCell) * sx),
                                r.imageY + int((y0 + 0.8 * kCell) * sy));
                // Appended in patch order across all pages, so measured lines up with
                // grid.patches() for the CGATS data.
                measured.push_back(colour::relativeLab(spaces, read(mix), simulated->paper()));
            }
        }
    }

    // The device values, in the order the patches stand on the pages.
    std::vector<std::string> comments = {
        "printed by inkdot target with " + std::to_string(patches.size()) +
            " patches of at least " + std::to_string(patchMm).substr(0, 4) + " mm, " +
            std::to_string(layout.columns) + " across and " + std::to_string(layout.rows) +
            " down a page",
        "patch n stands on page (n - 1) / " + std::to_string(perPage) +
            " + 1, row by row from the top left",
        "measure each patch and add LAB_L LAB_A LAB_B (or XYZ_X XYZ_Y XYZ_Z) to the data format "
        "and every line; then "
        "respack default DIR --measurements MEDIA=FILE"};
    // How the pages were printed, for the ink model fitted to the
    // measurements to print the patches the same way.
    Pack pack(st.pack);
    // Only the six-ink role is checked, since the target's CMYK bypasses the RGB table; this gives
    // the pack's quality name and the resolution actually printed.
    const Selection sel = resolveSelection(pack, st, {6});
    // A table missing from the manifest leaves the recorded checksum empty.
    const nlohmann::json* table = pack.entry(separation);
    // Recording quality, resolution, dot depth, method and the six-ink table's checksum lets a
    // later pack build reprint patches the same way and notice measurements made through another
    // table.
    const colour::TargetPrint printed{sel.qualityName,
                                      sel.xResolution,
                                      sel.yResolution,
                                      st.bits,
                                      st.method == Method::Diffusion ? "diffusion"
                                      : st.method == Method::Ordered ? "ordered"
                                                                     : "bayer",
                                      table ? table->value("fnv1a64", "") : ""};
    const fs::path cgats = outDir / "target.txt";
    // Truncated so a rerun replaces the file; the stream state is checked only after the whole
    // text is written.
    std::ofstream file(cgats, std::ios::trunc);
    file << colour::cgatsText(grid, nullptr, comments, &printed);
    if (!file) throw Failure(kExitOutput, "cannot write " + cgats.string());
    if (simulated) {
        // The third comment is replaced only after target.txt is written, so the instrument
        // instructions stay in that file and only the simulated file says no instrument measured
        // it.
        comments[2] =
            "simulated: no instrument measured this; " + simulated->name() +
            " read each patch off the printed planes (its middle 60 %), Lab relative to its paper";
        const fs::path file = outDir / "simulated-measurements.txt";
        std::ofstream sim(file, std::ios::trunc);
        sim << colour::cgatsText(grid, &measured, comments, &printed);
        if (!sim) throw Failure(kExitOutput, "cannot write " + file.string());
        if (out)
            std::fprintf(out, "simulated measurements (%s): %s\n", simulated->name().c_str(),
                         file.c_str());
    }
    if (out)
        std::fprintf(out,
                     "target: %zu patches (%d x %d levels), %d x %d a page on %d page%s; device "
                     "values in %s\n",
                     patches.size(), grid.cmyLevels, grid.kLevels, layout.columns, layout.rows,
                     layout.pages, layout.pages == 1 ? "" : "s", cgats.c_str());
    // The folders in page order, one per printed page.
    return folders;
}

}  // namespace inkdot::cli
