// respack: writes resource packs and single resources for inkdot.
//
//   respack default OUTDIR            the default pack
//   respack list OUTDIR               what a pack holds
//   respack select OUTDIR ...         which colour table the index chooses
//   respack table3d|table4d|matrix|levels|records|numbers|curves -o FILE ...
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>

#include "colour/cgats.h"
#include "colour/fitted_models.h"
#include "colour/pack_colour.h"
#include "command_line.h"
#include "failure.h"
#include "respack/respack.h"

namespace {

using inkdot::cli::Failure;
using namespace inkdot::cli;  // the exit statuses

// Writes the whole resource to `path`, replacing any file there, then reports its size on stdout.
// A stream that cannot be opened or written makes it throw a Failure with the output exit status
// instead, so the size line appears only for a file that was written.
void writeFile(const std::string& path, const respack::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream failed, so this single check after the write covers
    // both a path that cannot be opened and a failed write.
    if (!out) throw Failure(kExitOutput, "cannot write " + path);
    std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
}

// Every caller (listing, selection, checksums, preview models) goes through here, and each call
// reads the file anew. A manifest that is missing or cannot be opened ends with the pack exit
// status, and so does malformed JSON, whose message names the byte offset where the parser
// stopped.
nlohmann::json readManifest(const std::string& dir) {
    const std::filesystem::path file = std::filesystem::path(dir) / "manifest.json";
    std::ifstream in(file);
    if (!in)
        throw Failure(kExitPack, "no manifest.json in " + dir +
                                     ": not a resource pack (`respack default " + dir +
                                     "` makes one)");
    try {
        return nlohmann::json::parse(in);
    } catch (const nlohmann::json::parse_error& e) {
        throw Failure(kExitPack, "the pack's manifest " + file.string() +
                                     " is not valid JSON (at byte " + std::to_string(e.byte) + ")");
    }
}

// Prints one row per entry of the manifest's "resources" array: its number, kind, size in bytes
// and description. A note either counts the index lines that select the resource or names the tag
// of the item it is used as. An entry missing any of those four fields makes `at` throw, which
// main reports with the usage status.
int listPack(const std::string& dir) {
    const nlohmann::json manifest = readManifest(dir);
    std::printf("%6s  %-20s %8s  %s\n", "number", "kind", "bytes", "description");
    for (const auto& r : manifest.at("resources")) {
        std::string note;
        if (r.contains("selectedBy"))
            note = "  [" + std::to_string(r["selectedBy"].size()) + " index lines]";
        // Set after the index-line note, so an entry carrying both shows only its tag.
        if (r.contains("use") && r["use"].contains("tag"))
            note = "  [tag " + r["use"]["tag"].dump() + " item]";
        std::printf("%6d  %-20s %8lld  %s%s\n", r.at("number").get<int>(),
                    r.at("kind").get<std::string>().c_str(), r.at("size").get<long long>(),
                    r.at("description").get<std::string>().c_str(), note.c_str());
    }
    return 0;
}

// Gives the position of `name` in the JSON array by exact, case-sensitive comparison, and the
// first match wins: with ["PlainPaper", "PhotoMatte"], "PhotoMatte" gives 1. When the name is
// absent it throws a usage Failure that lists every name the array holds, separated by commas.
int resolveName(const nlohmann::json& names, const std::string& name, const char* what) {
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    std::string offered;
    for (const auto& n : names) offered += (offered.empty() ? "" : ", ") + n.get<std::string>();
    throw Failure(kExitUsage, std::string(what) + " '" + name + "' is not in the pack (it offers " +
                                  offered + ")");
}

// The checksum the manifest gives a resource, or "".
std::string resourceChecksum(const std::string& dir, int32_t number) {
    // The first entry whose number matches decides. An entry without a number is read as -1 and so
    // never matches, and a matching entry without "fnv1a64" also gives "".
    const nlohmann::json manifest = readManifest(dir);
    for (const auto& r : manifest.at("resources"))
        if (r.value("number", -1) == number) return r.value("fnv1a64", "");
    return "";
}

// The preview's ink model of each measured media, fitted to its
// measurements, written beside the manifest (a pack without measurements
// keeps none, so the preview shows the built-in models). The target's
// patches are printed as the measurements say `inkdot target` printed them
// (by default: the normal quality, two-bit dots, error diffusion), through
// the six-ink table the index chooses for those settings on the media.
void writePrinterModels(
    const std::string& dir,
    const std::vector<std::pair<std::string, inkdot::colour::Measurements>>& measured,
    const inkdot::colour::ColourSpaces& spaces) {
    namespace colour = inkdot::colour;
    // An earlier build's models go first, so none outlives its pack when
    // this one has no measurements or fails to fit them.
    const std::filesystem::path file = std::filesystem::path(dir) / colour::kFittedModelsFile;
    std::error_code ec;
    // The error_code overload means a file that does not exist, as on a first build, raises no
    // error.
    std::filesystem::remove(file, ec);
    if (measured.empty()) return;
    const nlohmann::json settings = readManifest(dir).at("settings");
    // Resource 0 is the text index: its parsed lists turn the names below into key numbers, and
    // its lines choose the table.
    const respack::Bytes text = respack::readResource(dir, 0);
    const respack::ParsedIndex index = respack::parseIndex(std::string(text.begin(), text.end()));
    // Caches every resource read while fitting, so each number is read from disk at most once per
    // call. References handed out stay valid as the map grows, because std::map never moves its
    // elements on insertion. The lambda captures the cache by reference and must not outlive this
    // function.
    std::map<int32_t, respack::Bytes> loaded;
    const colour::ResourceSource resource = [&](int32_t number) -> const respack::Bytes& {
        auto it = loaded.find(number);
        if (it == loaded.end())
            it = loaded.emplace(number, respack::readResource(dir, number)).first;
        return it->second;
    };
    std::vector<colour::FittedModel> models;
    for (const auto& [media, m] : measured) {
        // Measurements that do not say how they were printed take the defaults of TargetPrint.
        const colour::TargetPrint printed = m.printed.value_or(colour::TargetPrint{});
        // The last entry of the manifest's quality list whose name matches gives the number; 0 is
        // kept as the sign that no name matched.
        int32_t quality = 0;
        for (const auto& q : settings.at("numberA"))
            if (q.value("name", "") == printed.quality) quality = q.at("numberA").get<int32_t>();
        if (quality == 0)
            throw Failure(kExitUsage, "the measurements of " + media +
                                          " were printed at quality '" + printed.quality +
                                          "', which the pack does not have");
        // This is the selection a matched, standard-intent print asks for. The media's position is
        // offset by the index's keyBBase, so position 1 with a base of 10 gives keyB 11. numberC 6
        // asks for a CMYK to six-ink table, and numberD keeps its default of 1.
        const respack::Selection sel{
            .keyA = resolveName(nlohmann::json(index.keyA), "Standard", "intent"),
            .keyB = index.keyBBase + resolveName(nlohmann::json(index.keyB), media, "media"),
            .keyC = resolveName(nlohmann::json(index.keyC), "Matched", "colour mode"),
            .numberA = quality,
            .numberB = printed.bits,
            .numberC = 6};
        // chooseTable gives the resource of the last matching index line, or 0 when none matches.
        const int32_t table = respack::chooseTable(index, sel);
        if (table == 0)
            throw Failure(kExitPack, "no six-ink table for " + media + " to fit the target with");
        // The halftone-list key for ordered printing is "dither", and any other method name is
        // looked up as it stands. A name the manifest lacks makes `at` throw, which main reports
        // with the usage status.
        const std::string list = printed.method == "ordered" ? "dither" : printed.method;
        const colour::PrintPath path{printed.xResolution, printed.yResolution, printed.bits,
                                     printed.method == "diffusion",
                                     settings.at("halftoneLists").at(list).get<int32_t>()};
        // Measurements made through another six-ink table than the pack's
        // do not fit its dots: the residual shows it, and this says why.
        const std::string checksum = resourceChecksum(dir, table);
        if (!printed.separation.empty() && printed.separation != checksum)
            std::fprintf(stderr,
                         "respack: warning: the target measured for %s was printed through "
                         "another six-ink table than this pack's %d (checksum %s, not %s); print "
                         "the target again with this pack\n",
                         media.c_str(), table, printed.separation.c_str(), checksum.c_str());
        // The chosen table's bytes come through the cache, and the cache itself is passed on for
        // any other resource the fit needs.
        models.push_back(
            colour::fitMeasuredPrinter(media, m, resource(table), resource, path, table, spaces));
        // The reference into the vector is taken only after push_back and used before the next
        // one, which could reallocate the vector.
        const colour::ModelFit& fit = models.back().fit;
        std::printf("%s: preview model %s\n", media.c_str(),
                    colour::fittedModelText(media, m.grid, fit.meanDe, fit.maxDe).c_str());
    }
    // The file is written only once every media has fitted. Any throw above leaves the pack with
    // no models file, since the old one was already removed.
    std::ofstream out(file, std::ios::trunc);
    out << colour::fittedModelsJson(models);
    if (!out) throw Failure(kExitOutput, "cannot write " + file.string());
}

}  // namespace

// Declares one subcommand per task, each binding its options to locals declared here. Exactly one
// subcommand must be given, and after parsing, the branch for that subcommand builds its output. A
// Failure ends the run with its own status. Any other exception ends it with the output status
// when its message mentions a failed write, and with the usage status otherwise.
int main(int argc, char** argv) {
    CLI::App app{"respack: resource packs for inkdot"};
    app.require_subcommand(1);
    app.footer(kExitStatusText);
    app.set_version_flag("--version", "respack " INKDOT_VERSION);
    // These are shared by every subcommand that takes a pack directory or an output file; since
    // only one subcommand runs, they never clash.
    std::string dir, out;

    bool handSet = false;
    auto* def = app.add_subcommand("default", "write the default pack into a directory");
    def->add_option("OUTDIR", dir, "pack directory")->required();
    std::vector<std::string> measured;
    def->add_option(
        "--measurements", measured,
        "MEDIA=FILE: build that media's RGB tables from a real printer's measurements of the patch "
        "target (CGATS text, as `inkdot target` writes it and an instrument fills it in)");
    def->add_flag(
        "--hand-set", handSet,
        "colour tables from the hand-set formulas instead of characterised by printing (instant; "
        "the colours are far from right)");

    auto* list = app.add_subcommand("list", "list the resources of a pack");
    list->add_option("OUTDIR", dir, "pack directory")->required();

    std::string media = "PlainPaper", mode = "Matched";
    // These are the defaults of `select`: quality 2, one-bit dots, four output inks (the RGB to
    // CMYK table), and keyA and numberD as Selection sets them. keyB and keyC come from the names
    // below once the manifest is read.
    respack::Selection sel{.numberA = 2, .numberB = 1, .numberC = 4};
    auto* select = app.add_subcommand("select", "show the colour table the pack's index chooses");
    select->add_option("OUTDIR", dir, "pack directory")->required();
    select->add_option("--media", media, "media name (keyB)")->capture_default_str();
    select->add_option("--quality", sel.numberA, "quality 1..4 (numberA)")->capture_default_str();
    select->add_option("--dots", sel.numberB, "1 or 2 bits a dot (numberB)")->capture_default_str();
    select->add_option("--inks", sel.numberC, "4: RGB to CMYK, 6: CMYK to six inks (numberC)")
        ->capture_default_str();
    select->add_option("--variant", sel.numberD, "1 standard, 2 economy (numberD)")
        ->capture_default_str();
    select->add_option("--mode", mode, "colour mode name (keyC)")->capture_default_str();

    respack::ColourTable3dOptions t3;
    auto* table3d = app.add_subcommand("table3d", "a 3-D RGB to CMYK colour table");
    table3d->add_option("-o,--output", out)->required();
    table3d->add_option("--points", t3.points)->capture_default_str();
    table3d->add_option("--type", t3.type, "0, 50 or 51")->capture_default_str();
    table3d->add_option("--kind", t3.kind)->capture_default_str();
    table3d->add_option("--percent-at-0", t3.percentAt0)->capture_default_str();
    table3d->add_option("--percent-at-255", t3.percentAt255)->capture_default_str();
    table3d->add_option("--ink-limit", t3.inkLimit, "percent")->capture_default_str();
    table3d->add_option("--black-start", t3.blackStart)->capture_default_str();
    table3d->add_option("--ucr", t3.ucr)->capture_default_str();

    respack::ColourTable4dOptions t4;
    std::string extra = "none";
    respack::ExtraBlock1Options e1;
    // 5300 is the level-record resource a kind-2 block names unless --records says otherwise. Its
    // single-ink field stays 0, which the block reads as the same resource.
    respack::ExtraBlock2Options e2{.records = 5300};
    auto* table4d = app.add_subcommand("table4d", "a 4-D CMYK to six-ink colour table");
    table4d->add_option("-o,--output", out)->required();
    table4d->add_option("--points", t4.points)->capture_default_str();
    table4d->add_option("--kind", t4.kind)->capture_default_str();
    table4d->add_option("--percent-at-0", t4.percentAt0, "250, 350 or 500 for one-bit single ink")
        ->capture_default_str();
    table4d->add_option("--percent-at-255", t4.percentAt255)->capture_default_str();
    table4d->add_option("--ink-limit", t4.inkLimit, "percent")->capture_default_str();
    table4d->add_option("--light-density", t4.lightDensity)->capture_default_str();
    table4d->add_option("--dark-start", t4.darkStart)->capture_default_str();
    table4d->add_option("--extra", extra, "none, kind1 or kind2")->capture_default_str();
    table4d->add_option("--code", e1.code, "kind 1: dot-size code")->capture_default_str();
    table4d->add_option("--ink-scale", e1.inkScale, "kind 1: ink scale in percent, 0 for none")
        ->capture_default_str();
    table4d->add_option("--records", e2.records, "kind 2: level-record resource")
        ->capture_default_str();

    // 0 marks an option not given. The two options cannot both be given, and the callback below
    // demands one of them, so --blue-noise 0 is refused too.
    int blue = 0, bayerSize = 0;
    auto* matrix = app.add_subcommand("matrix", "a dither matrix");
    matrix->add_option("-o,--output", out)->required();
    auto* blueOpt = matrix->add_option("--blue-noise", blue, "void-and-cluster, 4..256");
    auto* bayerOpt = matrix->add_option("--bayer", bayerSize, "Bayer, 2..256");
    blueOpt->excludes(bayerOpt);
    matrix->callback([&] {
        if (blue == 0 && bayerSize == 0)
            throw CLI::ValidationError("matrix", "give --blue-noise or --bayer");
    });

    respack::GridLevelsOptions gl;
    auto* levels = app.add_subcommand("levels", "the 32-level grid-level resource");
    levels->add_option("-o,--output", out)->required();
    levels->add_option("--exponent", gl.exponent)->capture_default_str();

    respack::LevelRecordOptions lr;
    bool singleInk = false;
    auto* records = app.add_subcommand("records", "a level-record resource");
    records->add_option("-o,--output", out)->required();
    records->add_option("--small-share", lr.smallShare)->capture_default_str();
    records->add_option("--ink-scale", lr.inkScale)->capture_default_str();
    records->add_flag("--single-ink", singleInk, "shape the records for one ink");

    std::vector<int16_t> numbers;
    auto* numbersCmd = app.add_subcommand("numbers", "a resource-number list (ended by -1)");
    numbersCmd->add_option("-o,--output", out)->required();
    numbersCmd->add_option("NUMBERS", numbers, "grid levels, then matrices by resolution position")
        ->required();

    int curveMode = 1;
    auto* curves = app.add_subcommand("curves", "a curve table of the curve stage");
    curves->add_option("-o,--output", out)->required();
    curves->add_option("--mode", curveMode, "1: 21 curves, 2: 37 curves")->capture_default_str();

    // When parseCommandLine gives a status, the run ends with it before anything is built.
    if (const std::optional<int> status = parseCommandLine(app, argc, argv)) return *status;
    try {
        if (*def) {
            const inkdot::colour::ColourSpaces spaces;
            std::vector<std::pair<std::string, inkdot::colour::Measurements>> given;
            for (const std::string& m : measured) {
                // The argument is split at the first '=': "PhotoMatte=m.txt" gives the media
                // "PhotoMatte" (positions 0 to 9) and the file "m.txt". A file path may therefore
                // contain further '=' signs.
                const size_t eq = m.find('=');
                if (eq == std::string::npos)
                    throw Failure(kExitUsage, "--measurements takes MEDIA=FILE, not " + m);
                // The media as the pack names it (in any case), so that its
                // tables find their measurements.
                const auto model = inkdot::colour::InkModel::forMedia(m.substr(0, eq));
                if (!model)
                    throw Failure(kExitUsage, "--measurements: no media '" + m.substr(0, eq) +
                                                  "' (PlainPaper, PhotoMatte or PhotoGlossy)");
                // Media are compared by their canonical name, so the same media spelled twice in
                // different case is caught as a repeat.
                for (const auto& [media, earlier] : given)
                    if (media == model->media)
                        throw Failure(kExitUsage,
                                      "--measurements: " + media + " is given more than once");
                std::ifstream in(m.substr(eq + 1));
                if (!in)
                    throw Failure(kExitImage, "cannot read the measurements " + m.substr(eq + 1));
                const std::string text((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
                // The whole file is parsed as CGATS text and stored under the canonical media
                // name.
                given.emplace_back(model->media, inkdot::colour::readCgats(text, spaces));
            }
            if (handSet) {
                // The hand-set tables do not use the measurements; the
                // preview still shows the measured printer.
                respack::writeDefaultPack(dir);
            } else {
                // The characterisation receives every media's measurements before the pack is
                // written, so the RGB tables of those media are built from them.
                inkdot::colour::Characterisation colour;
                for (const auto& [media, m] : given) colour.useMeasurements(media, m);
                respack::writeDefaultPack(dir, &colour);
            }
            // This must follow writing the pack, because it reads the new manifest, index and
            // tables from `dir`.
            writePrinterModels(dir, given, spaces);
            return listPack(dir);
        }
        if (*list) return listPack(dir);
        if (*select) {
            // Names are resolved against the manifest's own keyB and keyC lists, so a media or
            // mode the pack lacks fails with the list of names it offers.
            const nlohmann::json settings = readManifest(dir).at("settings");
            sel.keyB = resolveName(settings.at("keyB"), media, "media");
            sel.keyC = resolveName(settings.at("keyC"), mode, "colour mode");
            const respack::Bytes text = respack::readResource(dir, 0);
            const auto index = respack::parseIndex(std::string(text.begin(), text.end()));
            const int32_t chosen = respack::chooseTable(index, sel);
            // When no line matches, the message goes to stdout and the run exits with the usage
            // status.
            if (chosen == 0) {
                std::printf("no index line matches\n");
                return kExitUsage;
            }
            std::printf("%d\n", chosen);
            return 0;
        }
        // Each remaining branch writes one resource to the -o file; only the branch for the given
        // subcommand runs.
        if (*table3d) writeFile(out, respack::colourTable3d(t3));
        if (*table4d) {
            // The extra block is built from the options of its kind and stored in the options
            // before the table is built; options for the other kind are ignored.
            if (extra == "kind1")
                t4.extraBlock = respack::extraBlockKind1(e1);
            else if (extra == "kind2")
                t4.extraBlock = respack::extraBlockKind2(e2);
            else if (extra != "none")
                throw Failure(kExitUsage,
                              "--extra '" + extra + "' is not one of none, kind1, kind2");
            writeFile(out, respack::colourTable4d(t4));
        }
        if (*matrix)
            writeFile(out, blue ? respack::ditherMatrixBlueNoise(blue)
                                : respack::ditherMatrixBayer(bayerSize));
        if (*levels) writeFile(out, respack::gridLevels(gl));
        if (*records) {
            // This is the single-ink slope A of the level-record model.
            if (singleInk) lr.lowSlope = 65.0 / 203.0;
            writeFile(out, respack::levelRecords(lr));
        }
        if (*numbersCmd) writeFile(out, respack::resourceList(numbers));
        if (*curves) writeFile(out, respack::curveTable(curveMode));
    } catch (const Failure& f) {
        // Flushing first keeps the lines already printed to stdout ahead of the error message when
        // both streams go to the same place.
        std::fflush(stdout);
        std::fprintf(stderr, "respack: %s\n", f.what());
        return f.status();
    } catch (const std::exception& e) {
        // The builders' own checks (a size out of range, a pack that
        // cannot be written) name what is wrong.
        std::fflush(stdout);
        std::string what = e.what();
        // Drops a leading "respack: " so the message is not prefixed twice. For example, "respack:
        // cannot write x" is printed once as "respack: cannot write x" and ends with the output
        // status.
        if (what.rfind("respack: ", 0) == 0) what = what.substr(9);
        std::fprintf(stderr, "respack: %s\n", what.c_str());
        return what.find("cannot write") != std::string::npos ? kExitOutput : kExitUsage;
    }
    return 0;
}
