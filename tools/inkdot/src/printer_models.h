// The ink model that draws a page's preview: the model a pack fitted to a
// measured printer for the media (printer-models.json beside the manifest,
// colour/fitted_models.h), else the built-in model of the media.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "colour/ink_model.h"
#include "pack.h"

namespace inkdot::cli {

struct PreviewModel {
    colour::InkModel model;
    std::string text;  // for the summary: "ink model PhotoGlossy", "fitted to measurements of ..."
    bool fitted = false;
};

// The models the pack fitted to measurements, one a media; none when the
// pack carries no printer-models.json. Throws Failure(kExitPack) naming
// the file when it cannot be read as one.
std::vector<PreviewModel> fittedModels(const Pack& pack);

// The preview's model for `media` (any case): the pack's fitted one, else
// the built-in one; nothing when there is neither.
std::optional<PreviewModel> previewModel(const Pack& pack, const std::string& media);

}  // namespace inkdot::cli
