// inkdot: runs a colour ink-jet printer driver's whole sequence on an image.
//
//   inkdot print FILE... -o DIR [--pages 1-3,5] [-j N] [--pack DIR --media ... --resolution
//   1440x720 ...] inkdot info PACK inkdot table PACK -o FILE [--media ... --quality ... --dots 2
//   --inks six] inkdot chart -o FILE [--width 1240 --height 1754] inkdot target -o DIR
//   [--cmy-levels 9 --k-levels 5 --patch-mm 6 ...] inkdot colour-report -o DIR [--pack DIR --media
//   ... | --all-media | --all] [--summary FILE]
#include <CLI/CLI.hpp>

#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "src/colour_report.h"
#include "src/command_line.h"
#include "src/commands.h"
#include "src/driver.h"
#include "src/failure.h"
#include "src/interrupt.h"
#include "src/job.h"
#include "src/measure.h"
#include "src/pack.h"
#include "src/target.h"

using namespace inkdot::cli;

namespace {

// The pack's offers for the help text: from the pack the command line
// names (--pack), else the one it would find; none when there is none.
std::optional<PackOffers> helpOffers(int argc, char** argv) {
    // The command line is scanned by hand before CLI11 parses it, because the help texts are built
    // while options are added, which is earlier than parsing. Both "--pack DIR" and "--pack=DIR"
    // are read, and a later one overwrites an earlier one. When neither is given, the path stays
    // empty and goes to locatePack as "not given".
    std::filesystem::path given;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--pack" && i + 1 < argc)
            given = argv[i + 1];
        else if (a.rfind("--pack=", 0) == 0)
            given = a.substr(7);
    }
    // Any failure to find or open the pack only drops the pack's names from the help. Each
    // command's run() calls locatePack again, so a bad --pack is reported there with its own
    // status.
    try {
        Pack pack(locatePack(given).dir);
        return packOffers(pack);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The pointer to member picks which list of PackOffers to show. For example, &PackOffers::media
// with a pack gives "the pack offers " followed by choiceList of its media and "; any case".
// Without a pack, the fixed fallback text is used instead.
std::string offered(const std::optional<PackOffers>& offers,
                    std::vector<std::string> PackOffers::*names, const char* without) {
    return offers ? "the pack offers " + choiceList((*offers).*names) + "; any case"
                  : std::string(without);
}

// The settings `print`, `table`, `target` and `colour-report` take.
void addSelectionOptions(CLI::App* app, PrintSettings& settings,
                         const std::optional<PackOffers>& offers) {
    // Four commands share these options, each binding them into its own PrintSettings.
    // capture_default_str shows the field's value at the time of this call as the default, so a
    // command that presets a field (colour-report and measure preset media and resolution) must do
    // so before calling this.
    app->add_option("--pack", settings.pack,
                    "resource pack directory (default: $INKDOT_PACK, else the installed pack)");
    app->add_option("--media", settings.media,
                    "media: " + offered(offers, &PackOffers::media, "a name from the pack's index"))
        ->capture_default_str();
    app->add_option(
        "--quality", settings.quality,
        "print quality: " + offered(offers, &PackOffers::qualities, "a name of the pack's") +
            " (or its number; default: normal, or the one at --resolution)");
    app->add_option("--resolution", settings.resolution,
                    "2880x720, 1440x720, 720x720, 720x360 or 360x720 dpi "
                    "(default: the quality's)");
    // The check only allows 1 or 2. Whether 2 suits the chosen resolution and quality is not
    // checked here.
    app->add_option("--dots", settings.bits,
                    "bits a dot: 1, or 2 for small, medium and large dots (2 only at 2880x720, "
                    "quality best)")
        ->check(CLI::IsMember({1, 2}))
        ->capture_default_str();
    app->add_option("--variant", settings.variant,
                    "variant: " + offered(offers, &PackOffers::variants, "standard or economy"))
        ->capture_default_str();
    app->add_option("--colour-mode", settings.colourMode,
                    "colour mode: " +
                        offered(offers, &PackOffers::colourModes, "a name from the pack's index"))
        ->capture_default_str();
    app->add_option(
           "--intent", settings.intent,
           "intent: " + offered(offers, &PackOffers::intents, "a name from the pack's index"))
        ->capture_default_str();
}

// The halftoning methods, by the names the options take.
constexpr const char* kMethodHelp = "diffusion, ordered (blue noise) or bayer";

// The method is kept as text, and any case passes the check. Each command's run() turns it into a
// Method with parseMethod.
void addMethodOption(CLI::App* app, std::string& method) {
    app->add_option("--method", method, kMethodHelp)
        ->check(CLI::IsMember({"diffusion", "ordered", "bayer"}, CLI::ignore_case))
        ->capture_default_str();
}

// A name --method took (any case) as the method.
Method parseMethod(std::string name) {
    // The cast to unsigned char keeps std::tolower away from negative char values, which it is
    // undefined for.
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (name == "diffusion") return Method::Diffusion;
    if (name == "ordered") return Method::Ordered;
    if (name == "bayer") return Method::Bayer;
    // Every caller passes either a default of "diffusion" or a value that passed the --method
    // check, so this throw only covers some other name, reported as a usage error.
    throw Failure(kExitUsage, "method '" + name + "' is not one of " + kMethodHelp);
}

// Choices are taken in any case and compared in lower case.
void lowerCase(std::string& choice) {
    // The run() methods compare choices with ==, so each one is lowered here before any
    // comparison.
    for (char& c : choice) c = char(std::tolower(static_cast<unsigned char>(c)));
}

// A subcommand: its options, which the parser fills in, and what it does
// with them. Each is added to the command line once, in the order `--help`
// lists them.
class Command {
public:
    // app_ points at a subcommand that the main CLI::App owns, so that app must outlive the
    // command.
    explicit Command(CLI::App* app) : app_(app) {}
    virtual ~Command() = default;
    // Copying is refused because CLI11 holds references to this object's own fields. A copy would
    // leave the parser writing into the original.
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    // CLI11's bool conversion of a subcommand is true once the command line has chosen it.
    bool chosen() const { return bool(*app_); }
    // Runs the command; returns the exit status or throws Failure.
    virtual int run() = 0;

protected:
    CLI::App* app_;
};

class PrintCommand : public Command {
public:
    // The constructor registers "print" and binds every option to this object's fields. main keeps
    // the object behind a unique_ptr, so those bound addresses stay fixed.
    PrintCommand(CLI::App& app, const std::optional<PackOffers>& offers)
        : Command(app.add_subcommand("print",
                                     "print images and documents: plane files and preview.png "
                                     "into a directory (a folder a page when there are more "
                                     "pages)")) {
        CLI::App* print = app_;
        print
            ->add_option(
                "FILE", job_.files,
                "PNG, JPEG, TIFF (also CMYK, every page), WebP or PNM image, or PDF document")
            ->required();
        print->add_option("-o,--output", settings_.outDir, "output directory")->required();
        print->add_option("--pages", pages_,
                          "the pages of each file to print: 1-3,5 or 4- (default: every page)");
        // The default count in the help is read from availableCores() at start-up, and the check
        // keeps the value between 1 and 1024.
        print
            ->add_option("-j,--jobs", job_.threads,
                         "pages printed at once (default: one a processor core, " +
                             std::to_string(availableCores()) + " here)")
            ->check(CLI::Range(1, 1024));
        addSelectionOptions(print, settings_, offers);
        addMethodOption(print, method_);
        print
            ->add_option("--inks", inks_,
                         "six (colour), black (one ink) or auto (grey images in black)")
            ->check(CLI::IsMember({"auto", "six", "black"}, CLI::ignore_case))
            ->capture_default_str();
        print->add_option("--brightness", settings_.brightness, "-50 to 50")->capture_default_str();
        print->add_option("--contrast", settings_.contrast, "-50 to 50")->capture_default_str();
        print->add_option("--saturation", settings_.saturation, "-50 to 50")->capture_default_str();
        print->add_option("--gamma", settings_.gamma, "1.0 to 3.0")->capture_default_str();
        addPlacementOptions(print);
        // The range check applies only when the option is given. Otherwise the field's own default
        // stands and is shown in the help.
        print
            ->add_option("--max-memory", settings_.maxMemoryMb,
                         "memory a PDF page may take to render, MB: a page that needs more is "
                         "refused (status 3)")
            ->check(CLI::Range(16.0, 1e7))
            ->capture_default_str();
        print
            ->add_option("--max-time", settings_.maxSeconds,
                         "seconds a PDF page may take to render: a page that takes longer is "
                         "refused (status 3)")
            ->check(CLI::Range(0.1, 1e6))
            ->capture_default_str();
        print
            ->add_option("--planes", planeFormat_,
                         "plane files: tiff (one-bit Group 4, two-bit 2 bits a sample), "
                         "pnm (PBM or PGM) or raw (.plane)")
            ->check(CLI::IsMember({"tiff", "pnm", "raw"}, CLI::ignore_case))
            ->capture_default_str();
        // Both flags only set booleans in settings_; runPrintJob acts on them.
        print->add_flag("-q,--quiet", settings_.quiet,
                        "no progress bar and no summary (warnings still)");
        print->add_flag("--strict", settings_.strict,
                        "a damaged file the reader can read past fails with status 3 instead of "
                        "printing with a warning");
    }

    // Choices are lowered first because the comparisons below are exact. The pack is then resolved
    // to a directory, so the settings carry a concrete path from here on.
    int run() override {
        for (std::string* choice : {&inks_, &settings_.rotate, &planeFormat_}) lowerCase(*choice);
        settings_.pack = locatePack(settings_.pack).dir;
        settings_.method = parseMethod(method_);
        // 0 would read as "not given", which fits the image to the page.
        if (dpi_->count() && settings_.dpi == 0)
            throw Failure(kExitUsage, "image resolution 0 dpi is outside 1 to 100000");
        // count() tells a given --scale 0 apart from the unset 0, which is refused for the same
        // reason as --dpi 0.
        if (scale_->count() && settings_.scalePercent == 0)
            throw Failure(kExitUsage, "scale 0% is outside 0.1 to 100000");
        // The check limits the text to auto, six or black, so anything other than six or black
        // here is auto.
        settings_.inks = inks_ == "six"     ? InkSet::Six
                         : inks_ == "black" ? InkSet::Black
                                            : InkSet::Auto;
        settings_.planeFormat = parsePlaneFormat(planeFormat_);
        // FILE is required, so front() always has an element. The job itself carries every file.
        settings_.image = job_.files.front();
        // An empty --pages leaves job_.pages as built, which the help describes as every page.
        if (!pages_.empty()) job_.pages = PageSelection(pages_);
        // The job's own status is the exit status, with output going to stdout and errors to
        // stderr.
        return runPrintJob(settings_, job_, stdout, stderr);
    }

private:
    // Where on the paper and how large: page, margin, turning, the preview,
    // the input's profile and the printed size.
    void addPlacementOptions(CLI::App* print) {
        print
            ->add_option(
                "--page", settings_.page,
                "A3, A4, A5, A6, Letter, Legal or WIDTHxHEIGHT in mm or in (100x150mm, 4x6in)")
            ->capture_default_str();
        print->add_option("--margin", settings_.marginMm, "margin around the image, mm")
            ->capture_default_str();
        print
            ->add_option("--rotate", settings_.rotate,
                         "turn the image a quarter: auto (to fit), yes, no")
            ->check(CLI::IsMember({"auto", "yes", "no"}, CLI::ignore_case))
            ->capture_default_str();
        print
            ->add_option("--preview-width", settings_.previewWidth,
                         "width of preview.png in pixels")
            ->capture_default_str();
        // expected(2) together with the ',' delimiter takes the point either as "--crop-at 50 70"
        // or as "--crop-at 50,70".
        print
            ->add_option("--crop-at", settings_.cropAtMm,
                         "centre of preview-crop.png on the page: X Y in mm "
                         "(default: the image's centre)")
            ->expected(2)
            ->delimiter(',');
        print->add_option("--input-profile", settings_.inputProfile,
                          "ICC profile of the image's colours, in place of the one it "
                          "embeds (default: the embedded one, else sRGB for RGB and "
                          "grey, plain ink amounts for CMYK)");
        auto* size =
            print->add_option("--size", settings_.size,
                              "printed size of the image: a box WIDTHxHEIGHT in mm or in "
                              "(90x60mm, 4x6in) it fills keeping its shape (default: an image "
                              "fitted inside the margin, a PDF page at its own size)");
        // dpi_ and scale_ are kept so that run() can ask whether they were given and so the
        // exclusions below can name them.
        dpi_ = print->add_option("--dpi", settings_.dpi,
                                 "the image's resolution, pixels an inch: it prints at its own "
                                 "size (with --scale: 300 when not given)");
        scale_ =
            print->add_option("--scale", settings_.scalePercent,
                              "percent of the image's size at its --dpi (a PDF page's own size)");
        auto* fit = print->add_flag(
            "--fit", settings_.fit,
            "fit the page inside the margin, as large as it goes (what an image gets by default; "
            "a PDF page prints at its own size, shrunk only to fit the paper)");
        // --size may not go with --dpi or --scale, and --fit goes with none of those three. --dpi
        // and --scale may go together, since the scale is a percent of the size at that dpi.
        size->excludes(dpi_)->excludes(scale_);
        fit->excludes(size)->excludes(dpi_)->excludes(scale_);
    }

    // The parser fills these fields directly; run() then completes settings_ from the text fields
    // below.
    PrintSettings settings_;
    JobOptions job_;
    // The text defaults appear in the help through capture_default_str. An empty pages_ means
    // --pages was not given.
    std::string method_ = "diffusion", inks_ = "auto", pages_, planeFormat_ = "tiff";
    // These option pointers are not owned here; the CLI::App owns them. They stay null until
    // addPlacementOptions runs.
    CLI::Option *dpi_ = nullptr, *scale_ = nullptr;
};

class InfoCommand : public Command {
public:
    explicit InfoCommand(CLI::App& app)
        : Command(app.add_subcommand("info",
                                     "list a resource pack: settings, index lines, resources")) {
        // PACK is optional, and an empty string lets locatePack find the pack as --pack would.
        app_->add_option("PACK", pack_, "pack directory (default: as --pack finds it)");
    }
    int run() override { return runInfo(locatePack(pack_).dir); }

private:
    std::string pack_;
};

class TableCommand : public Command {
public:
    TableCommand(CLI::App& app, const std::optional<PackOffers>& offers)
        : Command(app.add_subcommand("table",
                                     "write the halftone table image: a PNG picture of it, or its "
                                     "bytes with --raw")) {
        app_->add_option("-o,--output", output_,
                         "output file: FILE.png (a picture of its bytes), any name with --raw")
            ->required();
        // raw_ and output_ are only passed on to runTable, which decides what to write.
        app_->add_flag("--raw", raw_, "write the table image's bytes as the library gives them");
        addSelectionOptions(app_, settings_, offers);
        app_->add_option("--inks", inks_, "six or black")
            ->check(CLI::IsMember({"six", "black"}, CLI::ignore_case))
            ->capture_default_str();
        // When --records is not given, -1 is passed on to runTable.
        app_->add_option("--records", records_,
                         "level-record resource for two-bit dots (default: the table's own)");
    }
    int run() override {
        lowerCase(inks_);
        settings_.pack = locatePack(settings_.pack).dir;
        // Given the check, an inks_ value other than black is six.
        settings_.inks = inks_ == "black" ? InkSet::Black : InkSet::Six;
        // runTable returns nothing, so failures arrive as exceptions and reach main's handlers.
        runTable(settings_, output_, records_, raw_);
        return kExitOk;
    }

private:
    PrintSettings settings_;
    std::string output_, inks_ = "six";
    int32_t records_ = -1;
    bool raw_ = false;
};

class ChartCommand : public Command {
public:
    explicit ChartCommand(CLI::App& app)
        : Command(app.add_subcommand("chart", "write the sample colour test chart")) {
        app_->add_option("-o,--output", output_, "image file (.png, .tif, .jpg, .ppm, .pam)")
            ->required();
        // The sizes are not range-checked here; runChart receives them as given.
        app_->add_option("--width", width_, "pixels")->capture_default_str();
        app_->add_option("--height", height_, "pixels")->capture_default_str();
    }
    int run() override {
        runChart(output_, width_, height_);
        return kExitOk;
    }

private:
    std::string output_;
    int width_ = 1240, height_ = 1754;
};

class ReportCommand : public Command {
public:
    ReportCommand(CLI::App& app, const std::optional<PackOffers>& offers)
        : Command(app.add_subcommand("colour-report",
                                     "print a standard chart through a pack and report intended "
                                     "against printed colour")) {
        // These presets are set before addSelectionOptions so the help shows them as defaults, and
        // they stand when the options are absent.
        settings_.media = "PhotoGlossy";
        settings_.resolution = "1440x720";
        app_->add_option("-o,--output", output_, "output directory")->required();
        addSelectionOptions(app_, settings_, offers);
        addMethodOption(app_, method_);
        auto* allMedia = app_->add_flag("--all-media", allMedia_,
                                        "every media of the pack, each in a folder of its own");
        // --all cannot go with --all-media. --all with --printer is refused in run(), since there
        // is no exclusion between them here.
        app_->add_flag("--all", allSettings_,
                       "every media, quality and dot depth of the pack, each in a folder of its "
                       "own (MEDIA/QUALITY-Nbit); settings that fail to print are reported as "
                       "failing and the rest still run")
            ->excludes(allMedia);
        // --printer excludes --all-media here, and run() refuses --printer with --all.
        app_->add_option("--printer", printer_,
                         "read the prints with a simulated printer instead of the media's ink "
                         "model: wavelength (the wavelength printer model, glossy photo paper: a "
                         "printer the default pack was not made for) or ink-model")
            ->check(CLI::IsMember({"wavelength", "ink-model"}, CLI::ignore_case))
            ->excludes(allMedia);
        app_->add_option(
            "--summary", summary_,
            "also write the figures of every setting reported as a Markdown table to this file");
    }

    int run() override {
        lowerCase(printer_);
        settings_.pack = locatePack(settings_.pack).dir;
        settings_.method = parseMethod(method_);
        settings_.inks = InkSet::Six;
        if (!printer_.empty() && allSettings_)
            throw Failure(kExitUsage, "--printer reads one setting: give it without --all");
        // A null reader lets colourReport fall back to the media's ink model. The unique_ptr keeps
        // a simulated printer alive through the whole sweep while only a raw pointer is passed on.
        const std::unique_ptr<inkdot::colour::PrintedDots> reader =
            printer_.empty() ? nullptr : simulatedPrinter(printer_, settings_.media);
        // --all and --all-media exclude each other, so at most one of the two sweep flags is set.
        const std::vector<MediaReport> reports = colourReports(settings_, output_,
                                                               allSettings_ ? ReportSweep::All
                                                               : allMedia_  ? ReportSweep::AllMedia
                                                                            : ReportSweep::One,
                                                               stdout, reader.get());
        // The summary is written before the failures are counted, so rows for settings that failed
        // to print appear in it too.
        if (!summary_.empty()) writeSummaryFile(reports);
        // Settings that did not print fail the run, once the rest are reported.
        int failed = 0, status = kExitOk;
        // !failed++ is true only for the first failing report, so the exit status is that report's
        // status while failed counts them all. For example, if the second and third of four
        // reports fail with statuses 3 and 4, the status is 3 and failed is 2.
        for (const MediaReport& r : reports)
            if (!r.failure.empty() && !failed++) status = r.failureStatus;
        if (failed) {
            // stdout is flushed first so the report lines come out before this message when both
            // streams share a terminal.
            std::fflush(stdout);
            std::fprintf(stderr, "inkdot: %d of %zu settings failed to print\n", failed,
                         reports.size());
        }
        return status;
    }

private:
    // A failure to open the file, or to close it (where buffered write errors show up), is an
    // output failure naming the file.
    void writeSummaryFile(const std::vector<MediaReport>& reports) const {
        std::FILE* f = std::fopen(summary_.c_str(), "w");
        if (!f) throw Failure(kExitOutput, "cannot write " + summary_);
        std::fputs(reportSummaryMarkdown(reports).c_str(), f);
        if (std::fclose(f) != 0) throw Failure(kExitOutput, "cannot write " + summary_);
    }

    PrintSettings settings_;
    std::filesystem::path output_;
    std::string method_ = "diffusion", summary_, printer_;
    bool allMedia_ = false, allSettings_ = false;
};

class TargetCommand : public Command {
public:
    TargetCommand(CLI::App& app, const std::optional<PackOffers>& offers)
        : Command(app.add_subcommand("target",
                                     "print the patch target a real printer is characterised "
                                     "from, with a CGATS file of its device values")) {
        app_->add_option("-o,--output", output_, "output directory")->required();
        addSelectionOptions(app_, settings_, offers);
        // The level ranges are checked in run(), not by a CLI11 check.
        app_->add_option("--cmy-levels", grid_.cmyLevels,
                         "levels of cyan, magenta and yellow (2 to 33)")
            ->capture_default_str();
        app_->add_option("--k-levels", grid_.kLevels, "levels of black (2 to 33)")
            ->capture_default_str();
        // patchMm_ is passed to runTarget unchecked.
        app_->add_option("--patch-mm", patchMm_, "smallest patch size, mm")->capture_default_str();
        app_->add_option("--page", settings_.page,
                         "A3, A4, A5, A6, Letter, Legal or WIDTHxHEIGHT in mm or in")
            ->capture_default_str();
        app_->add_option("--margin", settings_.marginMm, "margin around the patches, mm")
            ->capture_default_str();
        addMethodOption(app_, method_);
        // An empty simulate_ means no simulated reading; the check allows only the two model
        // names.
        app_->add_option("--simulated-measurements", simulate_,
                         "for testing without an instrument: a model of a printer reads the "
                         "printed patches and simulated-measurements.txt holds what it read "
                         "(wavelength: the wavelength printer model, glossy photo paper, a printer "
                         "the default pack was not built on; ink-model: the ink model of the "
                         "media)")
            ->check(CLI::IsMember({"wavelength", "ink-model"}, CLI::ignore_case));
    }
    int run() override {
        lowerCase(simulate_);
        settings_.pack = locatePack(settings_.pack).dir;
        settings_.method = parseMethod(method_);
        // Each level count must lie between 2 and 33 inclusive. For example, --k-levels 1 fails
        // here with a usage status before anything prints.
        if (grid_.cmyLevels < 2 || grid_.cmyLevels > 33 || grid_.kLevels < 2 || grid_.kLevels > 33)
            throw Failure(kExitUsage, "a target has 2 to 33 levels of each ink");
        runTarget(settings_, output_, grid_, patchMm_, stdout, simulate_);
        return kExitOk;
    }

private:
    PrintSettings settings_;
    std::filesystem::path output_;
    inkdot::colour::TargetGrid grid_;
    double patchMm_ = 6.0;
    std::string method_ = "diffusion", simulate_;
};

class MeasureCommand : public Command {
public:
    MeasureCommand(CLI::App& app, const std::optional<PackOffers>& offers)
        : Command(app.add_subcommand("measure",
                                     "for testing without a printer: print a chart through a pack "
                                     "and read it with a simulated printer (a model of one), "
                                     "intended against read colour")) {
        // These are preset before addSelectionOptions, as in colour-report, so the help shows
        // them.
        settings_.media = "PhotoGlossy";
        settings_.resolution = "1440x720";
        app_->add_option("-o,--output", output_, "output directory")->required();
        addSelectionOptions(app_, settings_, offers);
        app_->add_option("--printer", printer_,
                         "the simulated printer: wavelength (the wavelength printer model, glossy "
                         "photo paper) or ink-model (the ink model of the media)")
            ->required()
            ->check(CLI::IsMember({"wavelength", "ink-model"}, CLI::ignore_case));
        app_->add_option("--image", image_,
                         "print this image in the chart's place (of the chart's size and layout, "
                         "as chart.tif in the output directory has it; CMYK without a profile "
                         "goes straight into the six-ink separation)");
        addMethodOption(app_, method_);
    }
    int run() override {
        lowerCase(printer_);
        settings_.pack = locatePack(settings_.pack).dir;
        settings_.method = parseMethod(method_);
        settings_.inks = InkSet::Six;
        // The print is read first, then its figures are written. An empty image_ prints the chart
        // itself.
        writeMeasured(measurePrint(settings_, output_, printer_, image_), output_, stdout);
        return kExitOk;
    }

private:
    PrintSettings settings_;
    std::filesystem::path output_, image_;
    std::string printer_, method_ = "diffusion";
};

}  // namespace

// The help offers are read before any subcommand is added, because each subcommand's help text
// embeds them.
int main(int argc, char** argv) {
    CLI::App app{
        "inkdot: colour matching and halftoning for a colour ink-jet printer, as its driver runs "
        "them"};
    app.footer(std::string(kExitStatusText) + "\n" + kStoppedStatusText);
    // Exactly one subcommand is required, so at most one Command reports itself chosen after
    // parsing.
    app.require_subcommand(1);
    app.set_version_flag("--version", "inkdot " INKDOT_VERSION);
    const std::optional<PackOffers> offers = helpOffers(argc, argv);

    // In the order `--help` lists them.
    std::vector<std::unique_ptr<Command>> commands;
    commands.push_back(std::make_unique<PrintCommand>(app, offers));
    commands.push_back(std::make_unique<InfoCommand>(app));
    commands.push_back(std::make_unique<TableCommand>(app, offers));
    commands.push_back(std::make_unique<ChartCommand>(app));
    commands.push_back(std::make_unique<ReportCommand>(app, offers));
    commands.push_back(std::make_unique<TargetCommand>(app, offers));
    commands.push_back(std::make_unique<MeasureCommand>(app, offers));

    // A value from parseCommandLine ends the run with that status before any command runs.
    if (const std::optional<int> status = parseCommandLine(app, argc, argv)) return *status;
    try {
        // Commands are asked in the order they were added, and the first chosen one runs.
        for (const std::unique_ptr<Command>& command : commands)
            if (command->chosen()) return command->run();
    } catch (const Failure& f) {
        std::fflush(stdout);
        std::fprintf(stderr, "inkdot: %s\n", f.what());
        return f.status();
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "inkdot: %s\n", e.what());
        return kExitUnexpected;
    }
    // This is reached only when no command reports itself chosen.
    return kExitUsage;
}
