// `inkdot info PACK`.
#include <cstdio>

#include "commands.h"
#include "failure.h"
#include "pack.h"
#include "printer_models.h"
#include "respack/respack.h"
#include "settings.h"

namespace inkdot::cli {
// Prints a pack's manifest summary, qualities, the settings `print` offers, preview models, its
// index and each resource's read state. Each section that throws prints its failure in place and
// the later sections still run. The result is kExitPack when any section failed or any resource
// read other than "ok", else kExitOk.
int runInfo(const std::filesystem::path& dir) {
    Pack pack(dir);
    const nlohmann::json& m = pack.manifest();
    const nlohmann::json& resources = m.at("resources");
    // The version is dumped as JSON, so a string version shows in quotes; "?" when the manifest
    // has none.
    std::printf("pack %s: %s, version %s, %zu resources\n", dir.c_str(),
                m.value("format", "?").c_str(),
                m.contains("version") ? m["version"].dump().c_str() : "?", resources.size());

    int status = kExitOk;
    std::printf("\nprint qualities:\n");
    for (const Quality& q : pack.qualities())
        std::printf("  %d  %-8s %d x %d dpi\n", q.number, q.name.c_str(), q.xResolution,
                    q.yResolution);
    // The names `print` takes; the index below may name more than it offers.
    try {
        const PackOffers offers = packOffers(pack);
        std::printf("colour modes print offers: %s\n", choiceList(offers.colourModes).c_str());
        // Each group is colour modes that resolve to the same tables; a mode with its own tables
        // is not listed.
        for (const std::vector<std::string>& same : colourModesSharingTables(pack)) {
            std::string names;
            for (size_t i = 0; i < same.size(); ++i)
                names += (i == 0 ? "" : i + 1 == same.size() ? " and " : ", ") + same[i];
            std::printf("  %s choose the same colour tables\n", names.c_str());
        }
        std::printf("intents: %s; media: %s; variants: %s\n", choiceList(offers.intents).c_str(),
                    choiceList(offers.media).c_str(), choiceList(offers.variants).c_str());
    } catch (const Failure& f) {
        std::printf("settings print offers: %s\n", f.what());
        status = kExitPack;
    }
    // Printed only when the manifest's settings hold halftone lists, as name and number pairs on
    // one line.
    if (m["settings"].contains("halftoneLists")) {
        std::printf("halftone lists:");
        for (const auto& [name, number] : m["settings"]["halftoneLists"].items())
            std::printf(" %s %s", name.c_str(), number.dump().c_str());
        std::printf("\n");
    }

    // What draws each media's preview: a model fitted to a measured
    // printer, or the built-in one.
    try {
        std::printf("preview models:\n");
        for (const std::string& media : pack.mediaNames()) {
            // A media with no fitted model prints the fallback text instead.
            const std::optional<PreviewModel> model = previewModel(pack, media);
            std::printf("  %-12s %s\n", media.c_str(),
                        model ? model->text.c_str() : "none (shown as on PhotoGlossy)");
        }
    } catch (const Failure& f) {
        std::printf("  %s\n", f.what());
        status = kExitPack;
    }

    // The index, read the way the engine reads it.
    try {
        // The index resource's bytes are read as a C string, so its text ends at the first zero
        // byte.
        const Bytes& bytes = pack.resource(0, Role::Index);
        const respack::ParsedIndex index =
            respack::parseIndex(std::string(reinterpret_cast<const char*>(bytes.data())));
        std::printf("\nindex (resource 0, version %d): %zu lines; media:", index.version,
                    index.lines.size());
        for (const std::string& n : index.keyB) std::printf(" %s", n.c_str());
        std::printf("; colour-mode names:");
        for (const std::string& n : index.keyC) std::printf(" %s", n.c_str());
        std::printf("\n  %-6s %-5s %-9s %-12s %-7s %-4s %-8s %-4s %-7s %s\n", "table", "class",
                    "intent", "media", "quality", "dots", "mode", "role", "variant", "note");
        for (const respack::IndexLine& l : index.lines) {
            // The role comes from numberC: 4 shows as RGB, 6 as 6ink and any other value as "?".
            const char* role = l.numberC == 4 ? "RGB" : l.numberC == 6 ? "6ink" : "?";
            std::printf("  %-6d %-5d %-9s %-12s %-7d %-4d %-8s %-4s %-7d %s\n", l.resource,
                        l.tableClass, l.keyA.c_str(), l.keyB.c_str(), l.numberA, l.numberB,
                        l.keyC.c_str(), role, l.numberD, l.comment.c_str());
        }
    } catch (const Failure& f) {
        std::printf("\nindex: %s\n", f.what());
        status = kExitPack;
    }

    std::printf("\nresources:\n  %-6s %-20s %8s  %-9s %s\n", "number", "kind", "bytes", "state",
                "description");
    for (const auto& r : resources) {
        const int32_t number = r.at("number").get<int32_t>();
        // Read and checked as `print` reads it.
        const char* const states[] = {"ok",       "missing", "truncated",
                                      "too long", "damaged", "manifest damaged"};
        // The state's numeric value indexes the names above, so their order follows that
        // enumeration. Any state other than "ok" makes the command's result kExitPack, but the
        // listing still goes on to the remaining resources.
        const std::string state = states[size_t(pack.readFile(number).state)];
        if (state != "ok") status = kExitPack;
        std::string note;
        // A resource with both a selectedBy list and a use tag shows only the tag note, which
        // replaces the settings count.
        if (r.contains("selectedBy"))
            note = "  [" + std::to_string(r["selectedBy"].size()) + " settings]";
        if (r.contains("use") && r["use"].contains("tag"))
            note = "  [tag " + r["use"]["tag"].dump() + " item]";
        std::printf("  %-6d %-20s %8s  %-9s %s%s\n", number, r.value("kind", "?").c_str(),
                    r.contains("size") ? r["size"].dump().c_str() : "?", state.c_str(),
                    r.value("description", "").c_str(), note.c_str());
    }
    // Any section's failure leads here, not only a resource's state, since every catch above also
    // sets kExitPack.
    if (status != kExitOk)
        std::fprintf(stderr, "inkdot: the pack %s has missing or damaged resources\n", dir.c_str());
    return status;
}

}  // namespace inkdot::cli
