/*
 * Chooses the ink model for a page's preview. It reads the pack's fitted printer models from a
 * JSON file beside the manifest and checks every number as a share of light. When no fitted model
 * matches, it falls back to the media's built-in model. modelOf turns one JSON entry into a
 * PreviewModel, and fittedModels reads them all, turning any parse or range error into one Failure
 * that names the file. previewModel takes the first fitted entry whose media matches in any case,
 * then tries the built-in one.
 */
#include "printer_models.h"

#include <cctype>
#include <cmath>
#include <fstream>

#include "colour/fitted_models.h"
#include "failure.h"

namespace inkdot::cli {
namespace {

// Compares letter by letter, ignoring case; names of different lengths never match.
bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A share of the light: a finite number from 0 to 1 (a paper may reflect a
// little more than the reference white in blue, up to 1.5).
double share(const nlohmann::json& v, double most = 1.0) {
    const double x = v.get<double>();
    // The negated test also rejects NaN, which fails every comparison.
    if (!(std::isfinite(x) && x >= 0 && x <= most)) throw std::out_of_range("out of range");
    return x;
}

colour::Linear linear(const nlohmann::json& v, double most = 1.0) {
    if (!v.is_array() || v.size() != 3) throw std::out_of_range("not three values");
    return {share(v[0], most), share(v[1], most), share(v[2], most)};
}

PreviewModel modelOf(const nlohmann::json& j) {
    PreviewModel p;
    colour::InkModel& m = p.model;
    m.media = j.at("media").get<std::string>();
    // Only the paper may reach 1.5, and each of its channels must reflect more than nothing.
    m.paper = linear(j.at("paper"), 1.5);
    if (!(m.paper.r > 0 && m.paper.g > 0 && m.paper.b > 0))
        throw std::out_of_range("a paper reflects some light");
    const nlohmann::json& films = j.at("films");
    for (int k = 0; k < colour::kInkCount; ++k)
        m.film[size_t(k)] = linear(films.at(std::string(colour::inkName(colour::InkId(k)))));
    m.oneBitCover = share(j.at("oneBitCover"));
    const nlohmann::json& two = j.at("twoBitCover");
    // Exactly four two-bit covers are required; one-bit dots take a single cover.
    if (!two.is_array() || two.size() != 4) throw std::out_of_range("four two-bit covers");
    for (size_t i = 0; i < 4; ++i) m.twoBitCover[i] = share(two[i]);
    const nlohmann::json& to = j.at("fittedTo");
    // The fitted target grid comes from the two integers of "target".
    const colour::TargetGrid target{to.at("target").at(0).get<int>(),
                                    to.at("target").at(1).get<int>()};
    p.text = colour::fittedModelText(m.media, target, to.at("meanDE00").get<double>(),
                                     to.at("maxDE00").get<double>());
    p.fitted = true;
    return p;
}

}  // namespace

std::vector<PreviewModel> fittedModels(const Pack& pack) {
    const std::filesystem::path file = pack.dir() / colour::kFittedModelsFile;
    std::ifstream in(file);
    // A missing or unopenable file is not an error: the pack simply has no fitted models.
    if (!in) return {};
    std::vector<PreviewModel> out;
    try {
        const nlohmann::json j = nlohmann::json::parse(in);
        // A file without the expected "format" value is rejected before any model is read.
        if (j.value("format", "") != "inkdot printer models")
            throw std::invalid_argument("not a file of printer models");
        for (const nlohmann::json& m : j.at("models")) out.push_back(modelOf(m));
    } catch (const std::exception& e) {
        throw Failure(kExitPack, "the pack's printer models " + file.string() +
                                     " cannot be read (" + e.what() +
                                     "); build the pack again with respack");
    }
    return out;
}

std::optional<PreviewModel> previewModel(const Pack& pack, const std::string& media) {
    // Fitted models come before built-in ones, and among fitted ones the first match in file order
    // wins.
    for (PreviewModel& m : fittedModels(pack))
        if (sameName(m.model.media, media)) return std::move(m);
    if (std::optional<colour::InkModel> built = colour::InkModel::forMedia(media))
        return PreviewModel{*built, "ink model " + built->media, false};
    return std::nullopt;
}

}  // namespace inkdot::cli
