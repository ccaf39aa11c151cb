// The ink models a pack carries for its measured media: when a pack is
// built from a real printer's measurements of the patch target, the ink
// model is fitted to them (model_fit.h) and written beside the manifest as
// printer-models.json, so that `inkdot print` can show that printer in its
// preview instead of the built-in model of the media.
//
//     {"format": "inkdot printer models", "version": 1, "models": [
//       {"media": "PhotoGlossy",
//        "fittedTo": {"target": [13, 6], "patches": 13182, "meanDE00": 0.8,
//                     "maxDE00": 2.1, "xResolution": 720, "yResolution": 720,
//                     "bits": 2, "separation": 3012, "paper": "measured"},
//        "paper": [0.92, 0.92, 0.92],
//        "films": {"cyan": [r, g, b], "light cyan": [...], ...},
//        "oneBitCover": 1, "twoBitCover": [0, 0.36, 0.58, 1]}]}
//
// "paper" in "fittedTo" says where the paper white came from: "measured"
// (the file gave the unprinted patch absolute) or "media" (the built-in
// model's, as relative measurements do not carry it).
#pragma once

#include <string>
#include <vector>

#include "colour/model_fit.h"
#include "colour/patch_print.h"
#include "colour/target.h"

namespace inkdot::colour {

inline constexpr const char* kFittedModelsFile = "printer-models.json";

struct FittedModel {
    ModelFit fit;
    TargetGrid target;
    PrintPath printedAt;
    int32_t separation = 0;  // the six-ink table the target printed through
    bool paperMeasured = false;
};

// Fits the ink model of `media` to `measurements` of the target printed
// through `table4d` along `path`: the target's patches are printed through
// the library for their dot mixes, and the model is fitted to read them as
// measured. Throws std::invalid_argument for a media with no built-in
// model to start from.
FittedModel fitMeasuredPrinter(const std::string& media, const Measurements& measurements,
                               const respack::Bytes& table4d, const ResourceSource& halftone,
                               const PrintPath& path, int32_t separation,
                               const ColourSpaces& spaces);

// printer-models.json for these models.
std::string fittedModelsJson(const std::vector<FittedModel>& models);

// "fitted to measurements of PhotoGlossy (target 13x6, mean dE00 0.8, max 2.1)".
std::string fittedModelText(const std::string& media, const TargetGrid& target, double meanDe,
                            double maxDe);

}  // namespace inkdot::colour
