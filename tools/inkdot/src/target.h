// `inkdot target`: prints the patch target a printer is characterised from
// and writes a CGATS file of its device values, for a real printer and a
// measuring instrument. The measured file builds a pack's tables with
// `respack default DIR --measurements MEDIA=FILE`.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "colour/printed_dots.h"
#include "colour/target.h"
#include "settings.h"

namespace inkdot::cli {

// How the patches of a target fit the pages: patches of at least the
// asked size, as many as fit inside the margins.
struct TargetLayout {
    int columns = 0, rows = 0, pages = 0;
};
TargetLayout targetLayout(const PageSize& page, double marginMm, double patchMm, size_t patches);

// Prints every page of the target (planes and preview, in page-N folders
// when there is more than one) and writes target.txt. Returns the folders.
//
// With a `simulated` model of a printer (see simulatedPrinter), that model
// also reads every patch off the printed planes (the middle of each, as an instrument's aperture
// would) and simulated-measurements.txt holds what it read, as CGATS with
// Lab relative to the paper: the file an instrument would give for that
// printer, to test building a pack from measurements without one.
std::vector<std::filesystem::path> runTarget(PrintSettings settings,
                                             const std::filesystem::path& outDir,
                                             const colour::TargetGrid& grid, double patchMm,
                                             FILE* out, const std::string& simulated = "");

// A model of a printer by name, printing on `media` (the ink model's media
// name): "wavelength", the wavelength printer model (glossy photo paper only),
// or "ink-model", the ink model of the media. Throws Failure for others.
std::unique_ptr<colour::PrintedDots> simulatedPrinter(const std::string& name,
                                                      const std::string& media);

}  // namespace inkdot::cli
