#include "driver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "colour.h"
#include "document.h"
#include "failure.h"
#include "handover.h"
#include "image.h"
#include "input_profile.h"
#include "interrupt.h"
#include "job_outputs.h"
#include "orientation.h"
#include "preview.h"
#include "printer_models.h"
#include "progress.h"
#include "resample.h"
#include "sequence.h"

namespace inkdot::cli {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The phases are timed in this thread's processor time, so a busy machine
// does not blur where the time goes; the total is also given as wall time.
double cpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}
double since(double t) {
    return cpuNow() - t;
}

const char* methodName(Method m) {
    return m == Method::Diffusion ? "error diffusion"
           : m == Method::Ordered ? "ordered dither (blue noise)"
                                  : "ordered dither (Bayer)";
}

// Where the six-ink kernels put each of the table's channels (cyan, light
// cyan, magenta, light magenta, yellow, black): the dark inks and black
// first, then the light inks.
constexpr int kPlaneChannel[6] = {0, 2, 4, 5, 1, 3};

// An image, or a PDF page once rendered, goes through the colour step in
// bands of about this many bytes.
constexpr size_t kImageBandBytes = size_t(1) << 20;

// Below this many pixels an inch on paper an image's pixels show as squares.
constexpr double kUsefulPixelsAnInch = 150;

}  // namespace

PrintResult printImage(const PrintSettings& st) {
    return printPage(st, {st.image, fileKind(st.image), 0, 1}, nullptr);
}

PrintResult printPage(const PrintSettings& st, const InputPage& source, Progress* shared,
                      JobRecord* record) {
    const Clock::time_point start = Clock::now();
    const double cpuStart = cpuNow();
    PrintResult res;

    // The page: an image read whole, or a PDF page that is drawn, not
    // stored, and is rendered further down, once it is placed, at the
    // printer's resolution. `image` then stands for it: RGB, sized in points.
    double t = cpuNow();
    std::optional<PdfPage> pdf;
    Image image;
    if (source.kind == FileKind::Pdf) {
        pdf.emplace(source.file, source.index);
        image.format = "PDF";
        image.space = ColourSpace::Rgb;
    } else {
        image = readImage(source.file, source.index);
        if (!image.warnings.empty() && st.strict)
            throw Failure(kExitImage, "cannot read image " + source.file.string() +
                                          ": it is damaged (" + image.warnings.front() +
                                          "), and --strict prints no damaged file");
        for (const std::string& w : image.warnings)
            res.warnings.push_back(source.file.string() + ": damaged, printed as read: " + w);
    }
    stopIfInterrupted();
    // As the file has it: the picture may be turned for the page below.
    const ColourSpace fileSpace = image.space;
    const int fileWidth = image.width, fileHeight = image.height;
    res.time.read = since(t);
    // The image's colours into what the pack's tables take (a PDF page's a
    // band at a time once it is rendered).
    t = cpuNow();
    if (pdf && st.inputProfile.empty())
        res.details.push_back("input profile: sRGB (the PDF as Poppler renders it)");
    else
        res.details.push_back("input profile: " +
                              applyInputProfile(image, source.file, st.inputProfile));
    if (image.orientation >= 2)
        res.details.push_back("orientation: " + orientationText(image.orientation) +
                              " to stand upright (the file's "
                              "orientation tag says " +
                              std::to_string(image.orientation) + ")");
    res.time.colour = since(t);

    t = cpuNow();
    Pack pack(st.pack);
    // CMYK printed in six inks needs only the separation table.
    const bool cmykToSix = st.inks != InkSet::Black && image.space == ColourSpace::Cmyk;
    const Selection sel =
        resolveSelection(pack, st, cmykToSix ? std::vector<int>{6} : std::vector<int>{4, 6});
    const PageSize page = parsePageSize(st.page);
    if (st.previewWidth < 16 || st.previewWidth > 16000)
        throw Failure(kExitUsage, "preview width " + std::to_string(st.previewWidth) +
                                      " is outside 16 to 16000");
    const double pageShort = std::min(page.widthMm, page.heightMm);
    if (!(st.marginMm >= 0) || 2 * st.marginMm >= pageShort)
        throw Failure(kExitUsage,
                      "margin " + format("%g", st.marginMm) + " mm " +
                          (st.marginMm < 0 ? "is negative" : "leaves nothing of the page") +
                          ": give 0 to under " + format("%g", pageShort / 2) +
                          " mm (half the shorter side of " + page.name + ", " +
                          format("%g x %g mm", page.widthMm, page.heightMm) + ")");
    if (st.rotate != "auto" && st.rotate != "yes" && st.rotate != "no")
        throw Failure(kExitUsage, "rotate is auto, yes or no");
    const bool six =
        st.inks == InkSet::Six || (st.inks == InkSet::Auto && image.space != ColourSpace::Grey);
    const int bits = st.bits, xres = sel.xResolution, yres = sel.yResolution;

    const std::string selectionText = "media " + sel.mediaName + ", quality " + sel.qualityName +
                                      ", " + std::to_string(bits) + "-bit dots, colour mode " +
                                      sel.colourModeName + ", intent " + sel.intentName +
                                      ", variant " + sel.variantName;
    int32_t gammaRef = int32_t(std::lround(st.gamma * 100.0));
    const CmTagList tags{1, {{INKDOT_TAG_GAMMA_REF, &gammaRef}}};
    res.time.setup += since(t);

    // Colour: the image into ink amounts at its own resolution.
    t = cpuNow();
    std::optional<ColourMatching> rgbTable;
    std::optional<GridInterpolator> grid;
    CmParams params;
    CmSelect select;
    if (six && image.space == ColourSpace::Cmyk) {
    } else if (six) {
        colourMatchingRecords(sel, st, 4, false, &tags, params, select);
        rgbTable.emplace(pack, params, select, Role::ColourTable3d,
                         selectionText + ", RGB to CMYK");
        grid.emplace(rgbTable->lut());
        res.details.push_back("RGB to CMYK: " + pack.describe(rgbTable->table()));
    } else {
        // One ink: the grey ramp of the RGB table, with its black-only greys
        // and the user's adjustments, gives the black ink of every grey.
        colourMatchingRecords(sel, st, 4, true, &tags, params, select);
        rgbTable.emplace(pack, params, select, Role::ColourTable3d,
                         selectionText + ", grey to black ink");
        res.details.push_back("grey to black: " + pack.describe(rgbTable->table()));
    }
    const auto toInk = [&](const Image& from) {
        if (six && from.space == ColourSpace::Cmyk) return from;
        Image ink;
        if (six) {
            const Image rgb = toRgb(from);
            ink.width = rgb.width;
            ink.height = rgb.height;
            ink.space = ColourSpace::Cmyk;
            ink.pixels.resize(size_t(rgb.width) * size_t(rgb.height) * 4);
            grid->convert(rgb.pixels.data(), ink.pixels.data(),
                          size_t(rgb.width) * size_t(rgb.height));
        } else {
            ink = toGrey(from);
            const uint8_t* table = rgbTable->lut().singleChannelTable;
            for (uint8_t& v : ink.pixels) v = table[v];
        }
        return ink;
    };
    // The ink image is described here and made a band at a time by the
    // source stage, alongside the halftoning: a PDF's sized in points until
    // it is rendered, an image's converted from its own pixels.
    Image ink;
    ink.space = six ? ColourSpace::Cmyk : ColourSpace::Grey;
    if (pdf) {
        ink.width = int(std::lround(pdf->widthPt())),
        ink.height = int(std::lround(pdf->heightPt()));
    } else {
        ink.width = image.width;
        ink.height = image.height;
    }
    res.time.colour += since(t);

    // The separation table (its black ramp for one ink) and the halftone object.
    t = cpuNow();
    colourMatchingRecords(sel, st, 6, false, &tags, params, select);
    ColourMatching inkTable(pack, params, select, Role::ColourTable4d,
                            selectionText + ", CMYK to six inks");
    res.details.push_back(std::string(six ? "CMYK to six inks: " : "black ink: ") +
                          pack.describe(inkTable.table()));

    // The page in device pixels and the image's place on it.
    if (pdf && st.dpi != 0)
        throw Failure(kExitUsage, "--dpi " + format("%g", st.dpi) +
                                      " gives an image's pixels a size, and a PDF page has its "
                                      "own: use --scale or --size");
    // The picture's own size: an image's pixels, a PDF page's points.
    const double sourceW = pdf ? pdf->widthPt() : ink.width,
                 sourceH = pdf ? pdf->heightPt() : ink.height;
    const Placement place = placePicture(st, page, xres, yres, sourceW, sourceH, pdf ? 72.0 : 0.0);
    const bool rotate = place.rotate;
    if (rotate) std::swap(ink.width, ink.height);
    // An image enlarged until its pixels show: said, unless --dpi gave the
    // pixels their size.
    if (!pdf && st.dpi == 0) {
        const double ppi =
            std::min(ink.width / (place.printedW / 25.4), ink.height / (place.printedH / 25.4));
        if (ppi < kUsefulPixelsAnInch)
            res.warnings.push_back(
                source.file.string() + ": " +
                format("%.0f x %.0f pixels printed %.0f x %.0f mm is ", ink.width, ink.height,
                       place.printedW, place.printedH) +
                format("%.0f pixels an inch, under the %.0f that print without showing them "
                       "(a smaller --size, or --dpi, prints it sharper)",
                       ppi, kUsefulPixelsAnInch));
    }
    if (rotate && !pdf) image = rotateQuarter(image);
    const int pageW = place.pageW, pageH = place.pageH;
    const int iw = place.width, ih = place.height, x0 = place.x0, y0 = place.y0;
    res.time.setup += since(t);

    // A PDF page is rendered once, whole, before any file is written: at the
    // device's resolution when four times its image fits the memory budget
    // (Poppler's bitmap, the copy it hands over and a picture drawn the
    // size of the page take about that), else at half the resolution of
    // the finer axis, and so on down to 360 dpi; the scaler makes up the
    // rest, as it does for an image.
    std::optional<PageImage> rendered;
    double renderCpu = 0;
    if (pdf) {
        int rw = iw, rh = ih;
        const double budget = st.maxMemoryMb * 1048576.0;
        while (4.0 * rw * rh * 3 > budget) {
            const double dx = double(xres) * rw / iw, dy = double(yres) * rh / ih;
            if (std::max(dx, dy) / 2 < 360) break;
            if (dx >= dy)
                rw = std::max(1, rw / 2);
            else
                rh = std::max(1, rh / 2);
        }
        rendered = pdf->render(rw, rh, rotate, {st.maxMemoryMb, st.maxSeconds});
        renderCpu = rendered->cpuSeconds();
        res.time.read += renderCpu;
    }
    t = cpuNow();

    HalftoneParams hp{};
    hp.method = st.method == Method::Diffusion ? 1 : 3;
    hp.lineOption = 0;
    hp.inputFormat = six ? 4 : 0;
    hp.inkSet = six ? 3 : 0;
    hp.xResolution = xres;
    hp.yResolution = yres;
    hp.outputBits = bits;
    hp.inputScale = 0;
    hp.maxPixels = pageW;
    hp.pairFlag = 0;
    hp.version = INKDOT_HALFTONE_VERSION;
    const bool separationPath = six && st.method != Method::Diffusion && bits == 1;
    const std::string listName = st.method == Method::Diffusion ? "diffusion"
                                 : separationPath
                                     ? (st.method == Method::Bayer ? "mode7-bayer" : "mode7")
                                 : st.method == Method::Ordered ? "dither"
                                                                : "bayer";
    const std::string htText = std::string(six ? "six inks" : "one ink") + ", " +
                               std::to_string(bits) + "-bit dots, " + methodName(st.method) + ", " +
                               std::to_string(xres) + " x " + std::to_string(yres) + " dpi";
    res.halftoneList = pack.halftoneList(listName);
    Halftoning halftone(pack, hp, inkTable.lut(), res.halftoneList, htText);
    std::string used;
    for (int32_t n : halftone.resources()) used += (used.empty() ? "" : ", ") + std::to_string(n);
    res.details.push_back("halftone resources: " + used + " (list '" + listName + "')");

    // Planes and their files.
    std::vector<std::string> inkNames;
    if (six) {
        const std::vector<std::string> order = pack.inkOrder();
        for (int ch : kPlaneChannel)
            inkNames.push_back(size_t(ch) < order.size() ? order[size_t(ch)]
                                                         : "ink " + std::to_string(ch));
    } else {
        inkNames = {"black"};
    }
    std::error_code ec;
    fs::create_directories(st.outDir, ec);
    if (ec) throw Failure(kExitOutput, "cannot create " + st.outDir.string() + ": " + ec.message());
    const size_t rowBytes = (size_t(pageW) * size_t(bits) + 7) / 8;
    const size_t stride = (rowBytes + 8 + 15) / 16 * 16;
    // Every file of the page goes under a temporary name until all are
    // written (see job_outputs.h).
    StagedFiles staged;
    std::vector<std::unique_ptr<PlaneWriter>> writers;
    for (const std::string& name : inkNames) {
        PlaneHeader h{uint32_t(pageW),
                      uint32_t(pageH),
                      uint32_t(bits),
                      uint32_t(rowBytes),
                      uint32_t(xres),
                      uint32_t(yres),
                      name};
        const fs::path file = st.outDir / planeFileName(name, st.planeFormat, bits);
        writers.push_back(
            std::make_unique<PlaneWriter>(staged.stage(file), h, st.planeFormat, file));
        res.planes.push_back({name, file, {}});
    }

    // The preview and its crop, through the ink model of the media: the
    // one the pack fitted to the measured printer, else the built-in one
    // (a media neither knows is shown as glossy photo paper).
    std::optional<PreviewModel> drawn = previewModel(pack, sel.mediaName);
    if (drawn) {
        res.details.push_back("preview: " + drawn->text);
    } else {
        drawn = previewModel(pack, "PhotoGlossy");
        res.details.push_back("preview: no ink model for media " + sel.mediaName +
                              "; shown as on " + drawn->model.media);
    }
    const colour::InkModel& model = drawn->model;
    std::vector<colour::InkId> inks;
    for (const std::string& name : inkNames)
        inks.push_back(colour::inkByName(name).value_or(colour::InkId::Black));
    // The preview, the crop and the coverage see the dots as the paper
    // does (two pixels wide at 2880 dpi).
    const colour::Footprint footprint(model, bits, xres);
    const int xRepeat = xres < yres ? yres / xres : 1, yRepeat = xres > yres ? xres / yres : 1;
    CropRect crop;
    crop.width = std::min(pageW, 600 / xRepeat);
    crop.height = std::min(pageH, 400 / yRepeat);
    double cx = x0 + iw / 2.0, cy = y0 + ih / 2.0;
    if (st.cropAtMm.size() == 2) {
        const double x = st.cropAtMm[0], y = st.cropAtMm[1];
        if (!(x >= 0 && x <= page.widthMm && y >= 0 && y <= page.heightMm))
            throw Failure(kExitUsage,
                          "--crop-at " + format("%g,%g", x, y) + " mm is outside the page " +
                              page.name + " (" + format("%g x %g mm", page.widthMm, page.heightMm) +
                              "): give X from 0 to " +
                              format("%g and Y from 0 to %g", page.widthMm, page.heightMm));
        cx = x / 25.4 * xres, cy = y / 25.4 * yres;
    } else if (!st.cropAtMm.empty()) {
        throw Failure(kExitUsage, "--crop-at takes two numbers: X and Y in mm");
    }
    crop.x = std::clamp(int(cx) - crop.width / 2, 0, pageW - crop.width);
    crop.y = std::clamp(int(cy) - crop.height / 2, 0, pageH - crop.height);
    PreviewRenderer preview({pageW, pageH, xres, yres}, bits, model, inks, st.previewWidth, crop);
    std::vector<DotCounts> seenCounts(inkNames.size());
    res.time.setup += since(t);

    char line[512];
    const std::string name =
        source.file.filename().string() + (source.pagesInFile > 1
                                               ? " page " + std::to_string(source.index + 1) +
                                                     " of " + std::to_string(source.pagesInFile)
                                               : "");
    if (pdf)
        std::snprintf(line, sizeof line, "%s (PDF, %.0f x %.0f mm) on %s: %s", name.c_str(),
                      pdf->widthPt() / 72 * 25.4, pdf->heightPt() / 72 * 25.4, page.name.c_str(),
                      htText.c_str());
    else
        std::snprintf(line, sizeof line, "%s (%s %d x %d, %s) on %s: %s", name.c_str(),
                      spaceName(fileSpace), fileWidth, fileHeight, image.format.c_str(),
                      page.name.c_str(), htText.c_str());
    res.description = line;
    // A document's page: its share of its own size, and no margin of ours.
    const std::string scaled = place.percent == 0 ? ""
                               : place.ownSize ? format(", %.1f %% of its own size", place.percent)
                                               : format(", %.1f %%", place.percent);
    const std::string margin = place.ownSize
                                   ? "on the whole paper (a document carries its own margins)"
                                   : "margin " + format("%g", st.marginMm) + " mm";
    std::snprintf(
        line, sizeof line,
        "page %d x %d device pixels, image %d x %d (%.1f x %.1f mm%s%s) at (%d, %d)%s, %s", pageW,
        pageH, iw, ih, place.printedW, place.printedH, place.fitted ? ", fitted" : "",
        scaled.c_str(), x0, y0, rotate ? ", turned a quarter" : "", margin.c_str());
    res.details.push_back(line);

    // The source's lines, a band at a time through the colour step as the
    // scaler asks for them: an image's, or the rendered PDF page's.
    std::optional<Resampler> scaler;
    Image band;
    int bandStart = 0;
    double convertTime = 0;  // counted as colour, not scaling
    // The rows of a source made a band at a time: `make(first, count)` gives
    // a band's ink pixels, timed into `*time`; a row outside the band in hand
    // makes the next one (the scaler asks for rows in order, each once).
    auto bandedRows = [&](int sourceWidth, int sourceHeight, int bandLines, double* time,
                          auto make) {
        return [&, sourceWidth, sourceHeight, bandLines, time, make](int sy) {
            if (band.pixels.empty() || sy < bandStart || sy >= bandStart + band.height) {
                const double r = cpuNow();
                bandStart = sy;
                band = make(sy, std::min(bandLines, sourceHeight - sy));
                *time += since(r);
            }
            return band.pixels.data() +
                   size_t(sy - bandStart) * size_t(sourceWidth) * size_t(band.channels());
        };
    };
    if (pdf) {
        const int rw = rendered->width(), rh = rendered->height();
        const int bandLines =
            int(std::clamp<size_t>(kImageBandBytes / (size_t(rw) * 7 + 1), 8, size_t(rh)));
        scaler.emplace(rw, rh, ink.channels(),
                       bandedRows(rw, rh, bandLines, &convertTime,
                                  // Outlives this block: rw by value.
                                  [&, rw](int first, int count) {
                                      Image rgb;
                                      rgb.format = "PDF";
                                      rgb.space = ColourSpace::Rgb;
                                      rgb.width = rw;
                                      rgb.height = count;
                                      rgb.pixels.assign(
                                          rendered->row(first),
                                          rendered->row(first) + size_t(rw) * size_t(count) * 3);
                                      if (!st.inputProfile.empty())
                                          applyInputProfile(rgb, source.file, st.inputProfile);
                                      return toInk(rgb);
                                  }),
                       iw, ih);
        const double across = (rotate ? sourceH : sourceW) / 72.0,
                     down = (rotate ? sourceW : sourceH) / 72.0;
        std::snprintf(
            line, sizeof line,
            "rendered at %.0f x %.0f dpi, once and whole (%.0f MB)%s; the renderer took "
            "%s of processor time and %.0f MB at most",
            rw / across, rh / down, double(rw) * rh * 3 / 1048576.0,
            rw == iw && rh == ih ? ", the device's pixels" : ", scaled to the device's pixels",
            formatSeconds(rendered->cpuSeconds()).c_str(), rendered->peakMb());
        res.details.push_back(line);
    } else {
        // Small bands, so that the halftoning starts as soon as the first is
        // converted.
        const int bandLines = int(std::clamp<size_t>(
            kImageBandBytes / (size_t(image.width) * 7 + 1), 8, size_t(std::max(1, image.height))));
        scaler.emplace(
            image.width, image.height, ink.channels(),
            bandedRows(image.width, image.height, bandLines, &convertTime,
                       [&](int first, int count) { return toInk(imageRows(image, first, count)); }),
            iw, ih);
    }
    Progress own(pageH, pageW, !shared && !st.quiet && Progress::terminalAttached());
    Progress& progress = shared ? *shared : own;
    const int perByte = 8 / bits;
    const size_t lineBytes = size_t(iw) * size_t(scaler->channels());
    const size_t planeBytes = stride * inkNames.size();

    // The page runs in three stages, each on its own thread and in line
    // order: the source lines (scaled, and for a PDF rendered and converted),
    // the halftoning (this thread; the object's error lines carry from line
    // to line), and the output (dot counts, the preview, the plane files).
    // Bands of lines pass between them, at most a few waiting at once, so a
    // page's wall time comes near its halftoning time and its memory stays
    // bounded. Buffers go back to the stage that fills them.
    struct Band {
        int first = 0, count = 0;
        std::vector<uint8_t> bytes;
    };
    const int bandLines =
        int(std::clamp<size_t>((size_t(1) << 20) / std::max<size_t>(1, lineBytes), 8, 256));
    constexpr size_t kWaiting = 3;
    Handover<Band> sourceBands(kWaiting), emptySource(kWaiting + 2), dotBands(kWaiting),
        emptyDots(kWaiting + 2);
    for (size_t k = 0; k < kWaiting + 2; ++k) emptySource.put({}), emptyDots.put({});
    std::mutex failureMutex;
    std::exception_ptr failure;  // the first stage's failure
    std::atomic<bool> failed{false};
    auto abandon = [&](std::exception_ptr e) {
        {
            std::lock_guard lock(failureMutex);
            if (!failure) failure = e;
        }
        failed = true;
        for (auto* h : {&sourceBands, &emptySource, &dotBands, &emptyDots}) h->abandon();
    };
    double sourceCpu = 0, outputCpu = 0;

    std::thread sourceStage([&] {
        const double c = cpuNow();
        try {
            for (int first = 0; first < ih; first += bandLines) {
                stopIfInterrupted();
                std::optional<Band> band = emptySource.take();
                if (!band) break;
                band->first = first;
                band->count = std::min(bandLines, ih - first);
                band->bytes.resize(size_t(band->count) * lineBytes);
                for (int i = 0; i < band->count; ++i)
                    std::memcpy(band->bytes.data() + size_t(i) * lineBytes, scaler->row(first + i),
                                lineBytes);
                if (!sourceBands.put(std::move(*band))) break;
            }
            sourceBands.close();
        } catch (...) {
            abandon(std::current_exception());
        }
        sourceCpu = since(c);
    });

    std::thread outputStage([&] {
        const double c = cpuNow();
        try {
            std::vector<uint8_t> blank(planeBytes, 0), seen(footprint.wide() ? planeBytes : 0);
            double writing = 0;
            auto write = [&](const uint8_t* planes) {
                const double w = cpuNow();
                for (size_t k = 0; k < writers.size(); ++k) writers[k]->row(planes + k * stride);
                writing += since(w);
                progress.advance(1);
                linesWritten(1);
            };
            int y = 0;
            for (; y < std::min(y0, pageH); ++y) write(blank.data());
            while (std::optional<Band> band = dotBands.take()) {
                stopIfInterrupted();
                for (int i = 0; i < band->count; ++i, ++y) {
                    const uint8_t* planes = band->bytes.data() + size_t(i) * planeBytes;
                    for (size_t k = 0; k < writers.size(); ++k)
                        countDots(planes + k * stride, rowBytes, bits, res.planes[k].counts);
                    if (!footprint.wide()) {
                        preview.addLine(y, planes, stride, x0, x0 + iw);
                    } else {
                        for (size_t k = 0; k < writers.size(); ++k) {
                            footprint.spread(planes + k * stride, pageW, seen.data() + k * stride);
                            countDots(seen.data() + k * stride, rowBytes, bits, seenCounts[k]);
                        }
                        preview.addLine(y, seen.data(), stride, x0, std::min(pageW, x0 + iw + 1));
                    }
                    write(planes);
                }
                if (!emptyDots.put(std::move(*band))) break;
            }
            if (!failed)
                for (; y < pageH; ++y) write(blank.data());
            res.time.write += writing;
            outputCpu = since(c);
            res.time.preview += outputCpu - writing;
        } catch (...) {
            abandon(std::current_exception());
            outputCpu = since(c);
        }
    });

    try {
        const double h = cpuNow();
        while (std::optional<Band> lines = sourceBands.take()) {
            stopIfInterrupted();
            std::optional<Band> dots = emptyDots.take();
            if (!dots) break;
            dots->first = lines->first;
            dots->count = lines->count;
            dots->bytes.assign(size_t(lines->count) * planeBytes, 0);
            for (int i = 0; i < lines->count; ++i)
                halftone.line(lines->bytes.data() + size_t(i) * lineBytes,
                              dots->bytes.data() + size_t(i) * planeBytes + size_t(x0 / perByte),
                              int32_t(stride), x0 % perByte, iw, x0, y0 + lines->first + i);
            if (!emptySource.put(std::move(*lines)) || !dotBands.put(std::move(*dots))) break;
        }
        dotBands.close();
        res.time.halftone += since(h);
    } catch (...) {
        abandon(std::current_exception());
    }
    sourceStage.join();
    outputStage.join();
    // Every line is made: the rendered page goes before the files are closed.
    rendered.reset();
    if (failure) std::rethrow_exception(failure);
    res.time.scale += sourceCpu;
    if (!shared) progress.finish();
    res.time.colour += convertTime;
    res.time.scale -= convertTime;
    t = cpuNow();
    for (auto& w : writers) w->close();
    halftone.close();
    inkTable.close();
    if (rgbTable) rgbTable->close();
    res.time.write += since(t);

    t = cpuNow();
    res.images = {st.outDir / "preview.png", st.outDir / "preview-crop.png"};
    for (const auto& written :
         {std::pair{res.images[0], preview.preview()}, std::pair{res.images[1], preview.crop()}})
        staged.write(written.first,
                     [&](const fs::path& to) { writeImage(to, written.second, true); });
    res.time.preview += since(t);

    // The page is whole: into the job's record (which clears away the job
    // before), then under its final names. An earlier job's planes go too,
    // also from a folder without a record, so that no plane of another page
    // or format stands beside this job's.
    stopIfInterrupted();
    if (record) record->add(staged);
    if (const std::vector<std::string> gone = removeEarlierPlanes(st.outDir); !gone.empty())
        res.details.push_back("removed " + std::to_string(gone.size()) +
                              " plane files of an earlier job");
    staged.commit();

    // The area each plane's dots cover, as the paper sees them.
    for (size_t k = 0; k < res.planes.size(); ++k) {
        const DotCounts& c = footprint.wide() ? seenCounts[k] : res.planes[k].counts;
        res.planes[k].covered = bits == 1 ? double(c.large) * model.cover(1, 1)
                                          : double(c.small) * model.cover(2, 1) +
                                                double(c.medium) * model.cover(2, 2) +
                                                double(c.large) * model.cover(2, 3);
    }

    res.bits = bits;
    res.imageX = x0, res.imageY = y0, res.imageWidth = iw, res.imageHeight = ih;
    res.pageWidth = pageW, res.pageHeight = pageH, res.xResolution = xres, res.yResolution = yres;
    res.rotated = rotate;
    res.inkNames = inkNames;
    res.modelMedia = model.media;
    res.separationTable = inkTable.table();
    if (rgbTable) res.rgbTable = rgbTable->table();
    res.pagePixels = uint64_t(pageW) * uint64_t(pageH);
    res.imagePixels = uint64_t(iw) * uint64_t(ih);
    res.time.total = std::chrono::duration<double>(Clock::now() - start).count();
    res.cpuSeconds = since(cpuStart) + sourceCpu + outputCpu + renderCpu;
    return res;
}

void writeInkTable(const PrintResult& r, FILE* out) {
    const double page = double(std::max<uint64_t>(1, r.pagePixels));
    if (r.bits == 2)
        std::fprintf(out, "  %-14s %8s %8s %8s %8s %9s\n", "ink", "dots", "small", "medium",
                     "large", "coverage");
    else
        std::fprintf(out, "  %-14s %8s %9s\n", "ink", "dots", "coverage");
    for (const PlaneResult& p : r.planes) {
        const DotCounts& c = p.counts;
        // One-bit planes count their dots as large.
        const double cover = p.covered / page * 100.0;
        if (r.bits == 2)
            std::fprintf(out, "  %-14s %7.2f%% %7.2f%% %7.2f%% %7.2f%% %8.2f%%\n", p.ink.c_str(),
                         double(c.dots()) / page * 100, double(c.small) / page * 100,
                         double(c.medium) / page * 100, double(c.large) / page * 100, cover);
        else
            std::fprintf(out, "  %-14s %7.2f%% %8.2f%%\n", p.ink.c_str(),
                         double(c.dots()) / page * 100, cover);
    }
}

void writeWarnings(const PrintResult& r, FILE* err) {
    for (const std::string& w : r.warnings) std::fprintf(err, "inkdot: warning: %s\n", w.c_str());
}

void writeSummary(const PrintResult& r, FILE* out) {
    std::fprintf(out, "inkdot: %s\n", r.description.c_str());
    for (const std::string& w : r.warnings) std::fprintf(out, "  warning: %s\n", w.c_str());
    for (const std::string& d : r.details) std::fprintf(out, "  %s\n", d.c_str());
    writeInkTable(r, out);
    const auto& t = r.time;
    std::fprintf(out,
                 "  time %s (processor %s) for %.1f Mpx, %.1f Mpx/s: read %s, colour %s, setup %s, "
                 "scale %s, "
                 "halftone %s, preview %s, write %s\n",
                 formatSeconds(t.total).c_str(), formatSeconds(r.cpuSeconds).c_str(),
                 double(r.pagePixels) / 1e6,
                 double(r.pagePixels) / 1e6 / std::max(1e-9, r.cpuSeconds),
                 formatSeconds(t.read).c_str(), formatSeconds(t.colour).c_str(),
                 formatSeconds(t.setup).c_str(), formatSeconds(t.scale).c_str(),
                 formatSeconds(t.halftone).c_str(), formatSeconds(t.preview).c_str(),
                 formatSeconds(t.write).c_str());
    std::string files;
    for (const PlaneResult& p : r.planes)
        files += (files.empty() ? "" : ", ") + p.file.filename().string();
    for (const auto& f : r.images) files += ", " + f.filename().string();
    if (!r.planes.empty())
        std::fprintf(out, "  wrote %s in %s\n", files.c_str(),
                     r.planes[0].file.parent_path().c_str());
}

}  // namespace inkdot::cli
