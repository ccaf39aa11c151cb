// The inkdot command run as a user runs it: small images through every
// path of the driver sequence, compared with the checksums of their planes,
// and the errors a user can act on, each with its message and exit status.
//
// The checksums change when the library's dots, the default pack or the
// command's scaling and colour conversion change. To see the new values run
// with INKDOT_PRINT_CHECKSUMS=1 and copy the lines it prints.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "chart.h"
#include "colour.h"
#include "colour/cgats.h"
#include "colour/colour_space.h"
#include "colour/ink_model.h"
#include "colour/patch_print.h"
#include "colour_fixtures.h"
#include "colour_report.h"
#include "command_support.h"
#include "document.h"
#include "driver.h"
#include "failure.h"
#include "image.h"
#include "orientation.h"
#include "pack.h"
#include "planes.h"
#include "respack/respack.h"
#include "settings.h"

namespace {

namespace fs = std::filesystem;
using namespace inkdot::cli;
using namespace inkdot::colour;
using namespace inkdot::testing;

Image solid(int w, int h, ColourSpace space, std::vector<uint8_t> value) {
    Image im;
    im.width = w, im.height = h, im.space = space;
    for (int i = 0; i < w * h; ++i) im.pixels.insert(im.pixels.end(), value.begin(), value.end());
    return im;
}

// Cyan across, magenta down, yellow in steps, black in one corner: every
// ink at many levels.
Image cmykRamps() {
    Image im = solid(64, 48, ColourSpace::Cmyk, {0, 0, 0, 0});
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t* p = &im.pixels[size_t(y * 64 + x) * 4];
            p[0] = uint8_t(x * 4), p[1] = uint8_t(y * 5), p[2] = uint8_t((x / 16) * 80),
            p[3] = x > 48 && y > 32 ? 200 : 0;
        }
    return im;
}

Image greyRamps() {
    Image im = solid(64, 48, ColourSpace::Grey, {255});
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            im.pixels[size_t(y * 64 + x)] = uint8_t(y < 24 ? 255 - x * 4 : (x / 8) * 36);
    return im;
}

class Cli : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root = fs::temp_directory_path() / ("inkdot_cli_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        copyDefaultPack(root / "pack");
        writeImage(root / "rgb.png", drawChart(96, 136));
        writeImage(root / "rgb.jpg", drawChart(96, 136));
        writeImage(root / "cmyk.tif", cmykRamps());
        writeImage(root / "cmyk.pam", cmykRamps());
        writeImage(root / "grey.pgm", greyRamps());
        writeImage(root / "white.png", solid(16, 16, ColourSpace::Rgb, {255, 255, 255}));
        writeImage(root / "yellow.png", solid(16, 16, ColourSpace::Rgb, {255, 255, 0}));
        writeImage(root / "black.png", solid(96, 64, ColourSpace::Rgb, {0, 0, 0}));
        // The same pictures in colour-managed files.
        Image chart = drawChart(96, 136);
        chart.declared.iccProfile = wideRgbProfile();
        for (const char* name : {"wide.png", "wide.jpg", "wide.tif"})
            writeImage(root / name, chart);
        Image green = solid(16, 16, ColourSpace::Rgb, {60, 170, 60});
        writeImage(root / "green.png", green);
        green.declared.iccProfile = wideRgbProfile();
        writeImage(root / "wide-green.png", green);
        Image press = cmykRamps();
        press.declared.iccProfile = pressCmykProfile(9);
        writeImage(root / "press.tif", press);
        press.declared.iccProfile = wideRgbProfile();
        writeImage(root / "rgb-profile.tif", press);
        const std::vector<uint8_t> srgb = srgbProfile();
        std::ofstream(root / "srgb.icc", std::ios::binary) << std::string(srgb.begin(), srgb.end());
    }
    static void TearDownTestSuite() { fs::remove_all(root); }

    // Runs the command (arguments as a shell line) with its output captured.
    static Outcome run(const std::string& args) {
        return shell(std::string(INKDOT_CLI_PATH) + " " + args);
    }

    // Runs a shell line with its output captured.
    static Outcome shell(const std::string& command) {
        const fs::path out = root / "stdout.txt", err = root / "stderr.txt";
        const std::string line = command + " >" + out.string() + " 2>" + err.string();
        Outcome r;
        const int raw = std::system(line.c_str());
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }

    // `print` of an image in the test directory onto a small page.
    static Outcome print(const std::string& image, const std::string& out,
                         const std::string& args) {
        return run("print " + (root / image).string() + " -o " + (root / out).string() +
                   " --pack " + (root / "pack").string() +
                   " --page 24x16mm --margin 1 --preview-width 200 -q " + args);
    }

    // A copy of the default pack to damage.
    static fs::path packCopy(const std::string& name) {
        const fs::path dir = root / name;
        fs::remove_all(dir);
        fs::copy(root / "pack", dir);
        return dir;
    }

    static inline fs::path root;
};

// The planes of a print: their files in order, read back whatever their
// format, and hashed together (FNV-1a, 64 bits, over each plane as a raw
// plane file holds it, header included), so every format of one print has
// one checksum.
struct Planes {
    std::vector<PlaneHeader> headers;
    std::vector<std::string> bytes;
    std::string checksum;
};

Planes readPlanes(const fs::path& dir, const std::vector<std::string>& inks,
                  PlaneFormat format = PlaneFormat::Tiff) {
    Planes p;
    Bytes all;
    for (const std::string& ink : inks) {
        fs::path file = dir / planeFileName(ink, format, 1);
        if (!fs::exists(file)) file = dir / planeFileName(ink, format, 2);
        const Plane plane = readPlaneFile(file);
        p.headers.push_back(plane.header);
        p.bytes.emplace_back(plane.rows.begin(), plane.rows.end());
        const Bytes header = planeHeaderBytes(plane.header);
        all.insert(all.end(), header.begin(), header.end());
        all.insert(all.end(), plane.rows.begin(), plane.rows.end());
    }
    p.checksum = checksumText(all);
    return p;
}

const std::vector<std::string> kSixInks{"cyan",  "magenta",    "yellow",
                                        "black", "light-cyan", "light-magenta"};
const std::vector<std::string> kSixInkNames{"cyan",  "magenta",    "yellow",
                                            "black", "light cyan", "light magenta"};

uint64_t dotsOf(const std::string& plane, int bits) {
    DotCounts c;
    countDots(reinterpret_cast<const uint8_t*>(plane.data()), plane.size(), bits, c);
    return c.dots();
}

struct PathCase {
    const char* name;
    const char* image;
    const char* args;
    int bits, xResolution, yResolution;
    bool six;
    const char* checksum;
};

// Every path: RGB, CMYK and grey; one and two bits; diffusion and ordered
// dither (the one-bit six-ink dither is the separation path); every
// resolution the kernels serve.
const PathCase kPaths[] = {
    {"RgbDiffusionTwoBit1440", "rgb.png", "--media PhotoGlossy --resolution 1440x720 --dots 2", 2,
     1440, 720, true, "7e9812869b3e8e11"},
    {"RgbDiffusionTwoBit2880Records", "rgb.png", "--media PhotoGlossy --quality best --dots 2", 2,
     2880, 720, true, "7582d514db16ccbc"},
    {"RgbDiffusionTwoBit360x720", "rgb.png", "--resolution 360x720 --dots 2", 2, 360, 720, true,
     "323523c8455fc57e"},
    {"RgbDiffusionOneBit720x360", "rgb.png", "--quality draft --dots 1", 1, 720, 360, true,
     "8c158372d140b2d2"},
    {"RgbOrderedOneBitSeparation", "rgb.png", "--method ordered --dots 1", 1, 720, 720, true,
     "fbf7d536caa88704"},
    {"RgbBayerTwoBit", "rgb.png", "--method bayer --dots 2 --media PhotoMatte", 2, 720, 720, true,
     "bbfd4a171beba2bb"},
    {"RgbAdjustedVivid", "rgb.png",
     "--colour-mode Vivid --brightness 10 --contrast -10 --saturation 20 --gamma 1.8 --dots 1", 1,
     720, 720, true, "5644dcfe677cc5d1"},
    {"CmykDiffusionOneBit", "cmyk.tif", "--dots 1", 1, 720, 720, true, "bc24dc727e373fbc"},
    {"CmykOrderedTwoBit1440", "cmyk.tif", "--method ordered --dots 2 --resolution 1440x720", 2,
     1440, 720, true, "6a8cf549c2cd586f"},
    {"GreyDiffusionOneBit", "grey.pgm", "--dots 1", 1, 720, 720, false, "b3299186c7511e31"},
    {"GreyDiffusionTwoBit1440", "grey.pgm", "--dots 2 --resolution 1440x720", 2, 1440, 720, false,
     "e5030b4dbf104215"},
    {"GreyOrderedOneBit", "grey.pgm", "--method ordered --dots 1 --resolution 1440x720", 1, 1440,
     720, false, "bbeb37e00602037d"},
    {"RgbInBlackInk", "rgb.png", "--inks black --dots 2 --brightness -10", 2, 720, 720, false,
     "8f9a2a34cf93a8b1"},
};

TEST_F(Cli, EveryPathGivesItsPlanes) {
    const bool printChecksums = std::getenv("INKDOT_PRINT_CHECKSUMS") != nullptr;
    for (const PathCase& c : kPaths) {
        SCOPED_TRACE(c.name);
        const Outcome r = print(c.image, c.name, c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");  // quiet
        const std::vector<std::string> inks = c.six ? kSixInks : std::vector<std::string>{"black"};
        const Planes p = readPlanes(root / c.name, inks);
        // A 24 x 16 mm page in device pixels.
        const uint32_t width = uint32_t(std::lround(24 / 25.4 * c.xResolution));
        const uint32_t height = uint32_t(std::lround(16 / 25.4 * c.yResolution));
        uint64_t dots = 0;
        for (size_t k = 0; k < inks.size(); ++k) {
            const PlaneHeader& h = p.headers[k];
            EXPECT_EQ(h.ink, c.six ? kSixInkNames[k] : "black");
            EXPECT_EQ(h.width, width);
            EXPECT_EQ(h.height, height);
            EXPECT_EQ(h.bits, uint32_t(c.bits));
            EXPECT_EQ(h.rowBytes, (width * uint32_t(c.bits) + 7) / 8);
            EXPECT_EQ(h.xResolution, uint32_t(c.xResolution));
            EXPECT_EQ(p.bytes[k].size(), size_t(h.rowBytes) * h.height);
            dots += dotsOf(p.bytes[k], c.bits);
        }
        EXPECT_GT(dots, 0u);
        const Image preview = readImage(root / c.name / "preview.png");
        EXPECT_EQ(preview.width, 200);
        EXPECT_NEAR(preview.height, 133, 1);  // 16 / 24 of the width, whatever the pixel shape
        if (printChecksums)
            std::printf("    %s: \"%s\"\n", c.name, p.checksum.c_str());
        else
            EXPECT_EQ(p.checksum, c.checksum);
    }
}

// The plane formats hold the same dots: TIFF (Group 4 for one bit, two
// bits a sample for two), PBM or PGM, and raw; the TIFF says which ink it
// is and at what resolution, so a viewer shows it at its size.
TEST_F(Cli, PlaneFormatsHoldTheSameDots) {
    for (int bits : {1, 2}) {
        SCOPED_TRACE(std::to_string(bits) + "-bit dots");
        const std::string args = "--dots " + std::to_string(bits) + " --resolution 1440x720";
        std::string checksum;
        for (auto [name, format] : {std::pair{"raw", PlaneFormat::Raw},
                                    {"TIFF", PlaneFormat::Tiff},
                                    {"pnm", PlaneFormat::Pnm}}) {
            SCOPED_TRACE(name);
            const std::string dir = std::string("formats-") + name + std::to_string(bits);
            ASSERT_EQ(print("rgb.png", dir, args + " --planes " + name).status, 0);
            const Planes p = readPlanes(root / dir, kSixInks, format);
            if (checksum.empty()) checksum = p.checksum;
            EXPECT_EQ(p.checksum, checksum);
            EXPECT_GT(dotsOf(p.bytes[0], bits), 0u);
        }
        TIFF* tif = TIFFOpen(
            (root / ("formats-TIFF" + std::to_string(bits)) / "light-magenta.tif").c_str(), "r");
        ASSERT_NE(tif, nullptr);
        uint16_t compression = 0, bps = 0, photometric = 0, unit = 0;
        float xres = 0, yres = 0;
        char* page = nullptr;
        TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
        TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bps);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
        TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
        TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres);
        TIFFGetField(tif, TIFFTAG_PAGENAME, &page);
        EXPECT_EQ(compression, bits == 1 ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW);
        EXPECT_EQ(bps, bits);
        EXPECT_EQ(photometric, PHOTOMETRIC_MINISWHITE);  // dots dark on white paper
        EXPECT_EQ(unit, RESUNIT_INCH);
        EXPECT_EQ(xres, 1440.f);
        EXPECT_EQ(yres, 720.f);
        EXPECT_STREQ(page, "light magenta");
        TIFFClose(tif);
    }
    // PGM shows paper white and a large dot black.
    const std::string pgm = slurp(root / "formats-pnm2" / "yellow.pgm");
    EXPECT_EQ(pgm.substr(0, 3), "P5\n");
    EXPECT_TRUE(contains(pgm, "\n3\n")) << pgm.substr(0, 200);
    EXPECT_EQ(uint8_t(pgm.back()), 3);  // the page's last pixel is paper
}

// A second job into the same directory leaves only its own planes: the
// earlier job's go, whatever their format, and files that are not planes
// stay.
TEST_F(Cli, AJobRemovesTheEarlierJobsPlanes) {
    const fs::path dir = root / "again";
    fs::create_directories(dir);
    std::ofstream(dir / "notes.pgm") << "P5\n1 1\n255\nx";
    writeImage(dir / "photo.tif", solid(4, 4, ColourSpace::Rgb, {1, 2, 3}));
    ASSERT_EQ(print("rgb.png", "again", "--dots 2 --planes raw").status, 0);
    ASSERT_EQ(print("rgb.png", "again", "--dots 2 --planes pnm").status, 0);
    ASSERT_EQ(print("grey.pgm", "again", "--dots 1").status, 0);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".inkdot-job", "black.tif", "notes.pgm", "photo.tif",
                                               "preview-crop.png", "preview.png"}));
}

TEST_F(Cli, CmykFromTiffAndPamPrintAlike) {
    ASSERT_EQ(print("cmyk.tif", "tif", "--dots 2").status, 0);
    ASSERT_EQ(print("cmyk.pam", "pam", "--dots 2").status, 0);
    EXPECT_EQ(readPlanes(root / "tif", kSixInks).checksum,
              readPlanes(root / "pam", kSixInks).checksum);
}

TEST_F(Cli, InksLandOnTheirPlanesAndPaperStaysBlank) {
    ASSERT_EQ(print("yellow.png", "yellow", "--dots 2").status, 0);
    const Planes yellow = readPlanes(root / "yellow", kSixInks);
    const uint64_t pixels = uint64_t(yellow.headers[0].width) * yellow.headers[0].height;
    EXPECT_GT(dotsOf(yellow.bytes[2], 2), pixels / 2);  // yellow
    for (int k : {0, 1, 3})
        EXPECT_LT(dotsOf(yellow.bytes[size_t(k)], 2), pixels / 50) << kSixInks[size_t(k)];

    ASSERT_EQ(print("white.png", "white", "--dots 1").status, 0);
    const Planes white = readPlanes(root / "white", kSixInks);
    for (const std::string& plane : white.bytes) EXPECT_EQ(dotsOf(plane, 1), 0u);
    // Bare paper previews as the paper of the media's ink model (the
    // default media is plain paper), not as the screen's white.
    const Image preview = readImage(root / "white" / "preview.png");
    const int paper =
        int(std::lround(ColourSpaces().srgbEncode(InkModel::forMedia("PlainPaper")->paper.g)));
    EXPECT_LT(paper, 250);
    for (uint8_t v : preview.pixels) ASSERT_EQ(v, paper);
}

TEST_F(Cli, SolidBlackPreviewsAsPrintedLargeAtEveryRatio) {
    // A black image over the whole page, previewed at 0.7 to 85 device
    // pixels a preview pixel across, with square and with oblong device
    // pixels. The inside of the preview shows the mean colour of the dots
    // under it, as the same area printed large would look.
    const InkModel model = *InkModel::forMedia("PhotoGlossy");
    std::vector<InkId> inks;
    for (const std::string& name : kSixInkNames) inks.push_back(*inkByName(name));
    const std::vector<Linear> combos = model.combinations(inks, 2);
    const ColourSpaces spaces;
    for (const char* resolution : {"720x720", "1440x720", "360x720"})
        for (int width : {1000, 680, 272, 170, 93, 16}) {
            SCOPED_TRACE(std::string(resolution) + ", preview " + std::to_string(width) +
                         " pixels wide");
            const Outcome r =
                run("print " + (root / "black.png").string() + " -o " + (root / "black").string() +
                    " --pack " + (root / "pack").string() +
                    " --page 24x16mm --margin 0 --dots 2 --media PhotoGlossy -q" +
                    " --resolution " + resolution + " --preview-width " + std::to_string(width));
            ASSERT_EQ(r.status, 0) << r.err;
            const Planes planes = readPlanes(root / "black", kSixInks);
            const Image preview = readImage(root / "black" / "preview.png");
            const uint64_t W = planes.headers[0].width, H = planes.headers[0].height;
            const uint64_t P = uint64_t(preview.width), Q = uint64_t(preview.height);
            // Preview pixels 1 to P - 2 across and 1 to Q - 2 down, and the
            // device pixels under them.
            const uint64_t x0 = (W + P - 1) / P, x1 = (P - 1) * W / P, y0 = (H + Q - 1) / Q,
                           y1 = (Q - 1) * H / Q;
            double device[3] = {0, 0, 0}, shown[3] = {0, 0, 0};
            for (uint64_t y = y0; y < y1; ++y)
                for (uint64_t x = x0; x < x1; ++x) {
                    size_t e = 0;
                    for (size_t k = 0; k < inks.size(); ++k) {
                        const uint8_t byte =
                            uint8_t(planes.bytes[k][y * planes.headers[k].rowBytes + x / 4]);
                        e |= size_t((byte >> (6 - 2 * (x % 4))) & 3) << (2 * k);
                    }
                    device[0] += combos[e].r, device[1] += combos[e].g, device[2] += combos[e].b;
                }
            for (uint64_t y = 1; y + 1 < Q; ++y)
                for (uint64_t x = 1; x + 1 < P; ++x)
                    for (size_t ch = 0; ch < 3; ++ch)
                        shown[ch] += spaces.srgbDecode(preview.pixels[(y * P + x) * 3 + ch]);
            for (size_t ch = 0; ch < 3; ++ch) {
                const double printed =
                    spaces.srgbEncode(device[ch] / double((x1 - x0) * (y1 - y0)));
                EXPECT_LT(printed, 45) << "channel " << ch;  // black, not grey
                EXPECT_NEAR(spaces.srgbEncode(shown[ch] / double((P - 2) * (Q - 2))), printed, 2)
                    << "channel " << ch;
            }
        }
}

TEST_F(Cli, JpegPrintsAndTheSummaryTellsCoverageAndTime) {
    const Outcome r = run("print " + (root / "rgb.jpg").string() + " -o " +
                          (root / "jpeg").string() + " --pack " + (root / "pack").string() +
                          " --page A6 --dots 2 --resolution 720x720 --dpi 300");
    ASSERT_EQ(r.status, 0) << r.err;
    // No progress bar without a terminal (and at its own size, no warning
    // that the picture is enlarged past its pixels).
    EXPECT_EQ(r.err, "");
    for (const char* part : {"rgb.jpg (RGB 96 x 136, JPEG) on A6: six inks, 2-bit dots, error "
                             "diffusion, 720 x 720 dpi",
                             "light magenta", "coverage", "time ", "Mpx/s", "preview.png"})
        EXPECT_TRUE(contains(r.out, part)) << part << "\n" << r.out;
    EXPECT_TRUE(fs::exists(root / "jpeg" / "preview-crop.png"));
}

TEST_F(Cli, EmbeddedProfilesAreHonouredAndTheSummarySaysWhich) {
    ASSERT_EQ(print("rgb.png", "plain-png", "--dots 2").status, 0);
    ASSERT_EQ(print("rgb.jpg", "plain-jpg", "--dots 2").status, 0);
    const std::string plainPng = readPlanes(root / "plain-png", kSixInks).checksum;
    const std::string plainJpeg = readPlanes(root / "plain-jpg", kSixInks).checksum;
    const struct {
        const char* image;
        const std::string& plain;
    } cases[] = {{"wide.png", plainPng}, {"wide.jpg", plainJpeg}, {"wide.tif", plainPng}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        const std::string args = "print " + (root / c.image).string() + " --pack " +
                                 (root / "pack").string() +
                                 " --page 24x16mm --margin 1 --preview-width 200 --dots 2 -o ";
        Outcome r = run(args + (root / "wide").string());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.out, "input profile: Wide RGB (test), embedded")) << r.out;
        EXPECT_NE(readPlanes(root / "wide", kSixInks).checksum, c.plain);
        // The user's profile in its place: here sRGB, so it prints as the
        // same picture without a profile.
        r = run(args + (root / "given").string() + " --input-profile " +
                (root / "srgb.icc").string());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.out, "in place of the one the image embeds")) << r.out;
        EXPECT_EQ(readPlanes(root / "given", kSixInks).checksum, c.plain);
    }

    // A green in the wide space prints more saturated than the same numbers
    // taken as sRGB.
    double chroma[2];
    for (int tagged = 0; tagged < 2; ++tagged) {
        ASSERT_EQ(
            print(tagged ? "wide-green.png" : "green.png", "green", "--dots 2 --media PhotoGlossy")
                .status,
            0);
        const Image preview = readImage(root / "green" / "preview.png");
        const uint8_t* p = &preview.pixels[(size_t(preview.height / 2) * size_t(preview.width) +
                                            size_t(preview.width / 2)) *
                                           3];
        chroma[tagged] = inkdot::colour::chroma(ColourSpaces().labFromSrgb(p[0], p[1], p[2]));
    }
    EXPECT_GT(chroma[1], chroma[0] + 3);

    // CMYK with a profile goes through the pack's RGB table as the colour it
    // meant; without one, straight to the separation.
    Outcome r = run("print " + (root / "press.tif").string() + " -o " + (root / "press").string() +
                    " --pack " + (root / "pack").string() + " --page 24x16mm");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "input profile: Press CMYK (test), embedded")) << r.out;
    EXPECT_TRUE(contains(r.out, "RGB to CMYK: resource")) << r.out;
    r = run("print " + (root / "cmyk.tif").string() + " -o " + (root / "press").string() +
            " --pack " + (root / "pack").string() + " --page 24x16mm");
    EXPECT_TRUE(
        contains(r.out, "input profile: none, so the CMYK values go to the six-ink separation"))
        << r.out;
    EXPECT_FALSE(contains(r.out, "RGB to CMYK")) << r.out;
}

TEST_F(Cli, ImageErrorsNameTheFile) {
    std::ofstream(root / "notes.png") << "these are not pixels\n";
    const std::string png = slurp(root / "rgb.png");
    std::ofstream(root / "cut.png", std::ios::binary) << png.substr(0, png.size() / 2);
    const std::string pgm = slurp(root / "grey.pgm");
    std::ofstream(root / "cut.pgm", std::ios::binary) << pgm.substr(0, pgm.size() - 100);
    std::ofstream(root / "huge.pgm", std::ios::binary) << "P5 900000 900000 255\n";
    const struct {
        const char* file;
        const char* says;
    } cases[] = {
        {"absent.png", "no such file"},
        {"notes.png", "not a PNG, JPEG, TIFF, WebP, PNM or PDF file"},
        {"cut.png", "cut.png"},
        {"cut.pgm", "truncated"},
        {"huge.pgm", "more than a page image can be"},
        {"rgb-profile.tif", "its ICC profile describes RGB colour, but the image is CMYK"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Outcome r = print(c.file, "bad", "");
        EXPECT_EQ(r.status, 3);
        EXPECT_TRUE(contains(r.err, "cannot read image")) << r.err;
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
    }
}

// A grey TIFF as a camera or scanner might write it: the directory first,
// then one uncompressed strip, so that a file cut short keeps its directory
// and loses pixels. `description`, when given, is stored without the NUL
// the field should end in (libtiff reads it, with a warning).
std::string stripTiff(int width, int height, const std::string& description = "") {
    std::string out = "II*";
    auto put16 = [&](uint32_t v) { out += char(v & 255), out += char(v >> 8); };
    auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
    out += '\0';
    put32(8);
    struct Field {
        uint16_t tag, type;
        uint32_t count, value;
    };
    std::vector<Field> fields{{256, 3, 1, uint32_t(width)},
                              {257, 3, 1, uint32_t(height)},
                              {258, 3, 1, 8},
                              {259, 3, 1, 1},
                              {262, 3, 1, 1}};
    const size_t count = fields.size() + 4 + (description.empty() ? 0 : 1);
    const uint32_t text = uint32_t(8 + 2 + count * 12 + 4);
    const uint32_t pixels = text + uint32_t(description.size());
    if (!description.empty()) fields.push_back({270, 2, uint32_t(description.size()), text});
    fields.push_back({273, 4, 1, pixels});
    fields.push_back({277, 3, 1, 1});
    fields.push_back({278, 3, 1, uint32_t(height)});
    fields.push_back({279, 4, 1, uint32_t(width * height)});
    put16(uint16_t(fields.size()));
    for (const Field& f : fields) {
        put16(f.tag), put16(f.type), put32(f.count);
        if (f.type == 3)
            put16(f.value), put16(0);
        else
            put32(f.value);
    }
    put32(0);
    out += description;
    for (int i = 0; i < width * height; ++i) out += char(i * 7 % 256);
    return out;
}

// A PNG with a chunk inserted after its header.
std::string withPngChunk(const std::string& png, const std::string& chunk) {
    constexpr size_t kAfterHeader = 8 + 4 + 4 + 13 + 4;
    return png.substr(0, kAfterHeader) + chunk + png.substr(kAfterHeader);
}

// A file cut short prints nothing, in every format; damage a reader can read
// past prints with a warning naming the file (on standard error and in the
// summary), and --strict refuses it.
TEST_F(Cli, DamagedImagesAreNeverPrintedInSilence) {
    const auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(root / name, std::ios::binary) << bytes;
    };
    const auto cut = [&](const std::string& from, const std::string& name, double keep) {
        const std::string bytes = slurp(root / from);
        write(name, bytes.substr(0, size_t(double(bytes.size()) * keep)));
    };
    writeImage(root / "chart.webp", drawChart(96, 136));
    write("strip.tif", stripTiff(96, 136));
    cut("rgb.jpg", "cut.jpg", 0.6);
    cut("rgb.png", "cut-rows.png", 0.6);
    cut("wide.tif", "cut-directory.tif", 0.6);  // libtiff writes the directory last
    cut("strip.tif", "cut-strip.tif", 0.6);
    cut("chart.webp", "cut.webp", 0.6);
    cut("grey.pgm", "cut-rows.pgm", 0.6);
    const std::string jpeg = slurp(root / "rgb.jpg"), png = slurp(root / "rgb.png");
    // Bytes where a marker should follow the entropy data.
    write("extra.jpg", jpeg.substr(0, jpeg.size() - 2) + "junk" + jpeg.substr(jpeg.size() - 2));
    // An entropy-coded byte turned into a restart marker the stream does not have.
    std::string marker = jpeg;
    marker.replace(marker.size() * 2 / 3, 2, "\xFF\xD3");
    write("marker.jpg", marker);
    // An ancillary chunk with a wrong checksum: libpng skips it.
    const std::string text(
        "\0\0\0\x0Bt"
        "EXtComment\0hi\0\0\0\0",
        23);
    write("bad-chunk.png", withPngChunk(png, text));
    write("cut-end.png", png.substr(0, png.size() - 6));  // pixels whole, IEND cut
    write("unterminated.tif", stripTiff(96, 136, "scanned page"));
    // A one-page PDF of coloured bars, its cross-reference table last.
    {
        std::string bars;
        for (int i = 0; i < 12; ++i)
            bars += "0." + std::to_string(i % 10) + " 0.3 0.6 rg " + std::to_string(i * 10) +
                    " 0 10 100 re f\n";
        const std::string objects[] = {
            "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 120 100] /Contents 4 0 R >>",
            "<< /Length " + std::to_string(bars.size()) + " >>\nstream\n" + bars + "endstream"};
        std::string pdf = "%PDF-1.4\n", xref = "xref\n0 5\n0000000000 65535 f \n";
        for (int i = 0; i < 4; ++i) {
            char entry[24];
            std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", pdf.size());
            xref += entry;
            pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
        }
        const size_t at = pdf.size();
        write("bars.pdf", pdf + xref + "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" +
                              std::to_string(at) + "\n%%EOF\n");
    }
    cut("bars.pdf", "cut.pdf", 0.8);

    const struct {
        const char* file;
        const char* says;
    } truncated[] = {
        {"cut.jpg", "truncated"},   {"cut-rows.png", "truncated"}, {"cut-directory.tif", "TIFF"},
        {"cut-strip.tif", "strip"}, {"cut.webp", "truncated"},     {"cut-rows.pgm", "truncated"},
        {"cut.pdf", "xref"}};
    for (const auto& c : truncated) {
        SCOPED_TRACE(c.file);
        const Outcome r = print(c.file, "damaged", "");
        EXPECT_EQ(r.status, 3);
        EXPECT_TRUE(contains(r.err, "cannot read ")) << r.err;
        EXPECT_TRUE(contains(r.err, (root / c.file).string())) << r.err;
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
    }
    for (const char* whole : {"strip.tif", "bars.pdf"})  // whole, they print
        EXPECT_EQ(print(whole, "damaged", "").status, 0) << whole;

    const struct {
        const char* file;
        const char* says;
    } readPast[] = {{"extra.jpg", "extraneous bytes before marker 0xd9"},
                    {"marker.jpg", "Corrupt JPEG data"},
                    {"bad-chunk.png", "tEXt: CRC error"},
                    {"cut-end.png", "damaged after the image data"},
                    {"unterminated.tif", "ImageDescription\" does not end in null byte"}};
    for (const auto& c : readPast) {
        SCOPED_TRACE(c.file);
        const std::string warning = (root / c.file).string() + ": damaged, printed as read: ";
        // Printed, with the warning on standard error even with -q.
        Outcome r = print(c.file, "damaged", "");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.err, "inkdot: warning: " + warning)) << r.err;
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
        // And in the summary.
        r = run("print " + (root / c.file).string() + " -o " + (root / "damaged").string() +
                " --pack " + (root / "pack").string() + " --page 24x16mm --margin 1");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.out, "  warning: " + warning)) << r.out;
        // --strict prints no damaged file.
        r = print(c.file, "damaged", "--strict");
        EXPECT_EQ(r.status, 3);
        EXPECT_TRUE(contains(r.err, "cannot read image " + (root / c.file).string())) << r.err;
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
        EXPECT_TRUE(contains(r.err, "--strict")) << r.err;
    }
    // A sound file is no warning, --strict or not.
    const Outcome sound = print("rgb.jpg", "damaged", "--strict");
    EXPECT_EQ(sound.status, 0) << sound.err;
    EXPECT_EQ(sound.err, "");
}

// An image enlarged until its pixels show is said, on standard error and in
// the summary; one at a resolution the user gave (--dpi) is not.
TEST_F(Cli, ASmallImageEnlargedIsSaid) {
    writeImage(root / "small.png", drawChart(100, 100));
    const std::string args = "print " + (root / "small.png").string() + " -o " +
                             (root / "small").string() + " --pack " + (root / "pack").string() +
                             " --preview-width 200";
    Outcome r = run(args);  // fitted to A4: 204 x 204 mm
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string says =
        "small.png: 100 x 100 pixels printed 204 x 204 mm is 12 pixels an "
        "inch, under the 150";
    EXPECT_TRUE(contains(r.err, "inkdot: warning: ")) << r.err;
    EXPECT_TRUE(contains(r.err, says)) << r.err;
    EXPECT_TRUE(contains(r.out, "  warning: ")) << r.out;
    EXPECT_TRUE(contains(r.out, says)) << r.out;
    r = run(args + " -q --size 16x16mm");  // 159 pixels an inch
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    r = run(args + " -q --dpi 50");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

TEST_F(Cli, PackErrorsNameTheResourceAndItsFile) {
    const fs::path missing = packCopy("pack-missing");
    fs::remove(missing / "5200.bin");
    const fs::path cut = packCopy("pack-cut");
    fs::resize_file(cut / "3002.bin", 500);
    const fs::path flipped = packCopy("pack-flipped");
    {
        std::fstream f(flipped / "5100.bin", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(10);
        f.put('\x7f');
    }
    const struct {
        fs::path pack;
        const char* says;
        std::string file;
    } cases[] = {{missing, "resource 5200 is missing", (missing / "5200.bin").string()},
                 {cut, "holds 500 bytes, the manifest says", (cut / "3002.bin").string()},
                 {flipped, "does not match the checksum", (flipped / "5100.bin").string()},
                 {root / "no-such-pack", "is not a directory", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const Outcome r = run("print " + (root / "rgb.png").string() + " -o " +
                              (root / "bad").string() + " --pack " + c.pack.string() +
                              " --media PhotoGlossy --resolution 1440x720 --dots 2 -q");
        EXPECT_EQ(r.status, 4);
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
        EXPECT_TRUE(contains(r.err, c.file)) << r.err;
    }
    // `info` shows the state of every resource and fails on a damaged pack.
    const Outcome info = run("info " + cut.string());
    EXPECT_EQ(info.status, 4);
    EXPECT_TRUE(contains(info.out, "truncated")) << info.out;
    // A manifest whose size of a resource is no number: a damaged pack
    // (status 4) to both, and `info` lists the rest.
    const fs::path sized = packCopy("pack-sized");
    {
        std::string manifest = slurp(sized / "manifest.json");
        const size_t line = manifest.find("{\"number\": 3002,");
        ASSERT_NE(line, std::string::npos);
        const size_t at = manifest.find("\"size\": ", line) + 8;
        manifest.replace(at, manifest.find(',', at) - at, "\"big\"");
        std::ofstream(sized / "manifest.json", std::ios::trunc) << manifest;
    }
    const Outcome sizedPrint =
        run("print " + (root / "rgb.png").string() + " -o " + (root / "bad").string() + " --pack " +
            sized.string() + " --media PhotoGlossy --resolution 1440x720 --dots 2 -q");
    EXPECT_EQ(sizedPrint.status, 4);
    EXPECT_TRUE(contains(sizedPrint.err, "the manifest's size of resource 3002")) << sizedPrint.err;
    const Outcome sizedInfo = run("info " + sized.string());
    EXPECT_EQ(sizedInfo.status, 4) << sizedInfo.err;
    EXPECT_TRUE(contains(sizedInfo.out, "manifest damaged")) << sizedInfo.out;
    EXPECT_TRUE(contains(sizedInfo.out, "5100 ")) << sizedInfo.out;

    const Outcome whole = run("info " + (root / "pack").string());
    EXPECT_EQ(whole.status, 0);
    // What print offers, not every name the index holds (Linear, Custom).
    EXPECT_TRUE(contains(whole.out,
                         "colour modes print offers: None, Vivid or Matched\n"
                         "  None and Matched choose the same colour tables\n"))
        << whole.out;
}

TEST_F(Cli, LibraryErrorsNameTheCallAndItsResult) {
    const struct {
        const char* args;
        const char* call;
        const char* says;
    } cases[] = {
        // Ordered dither has no two-bit kernel for one ink.
        {"--inks black --method ordered --dots 2", "Halftone failed with 0x200", "not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = print("rgb.png", "bad", c.args);
        EXPECT_EQ(r.status, 5);
        EXPECT_TRUE(contains(r.err, c.call)) << r.err;
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
    }
}

TEST_F(Cli, UsageErrors) {
    const struct {
        const char* args;
        const char* says;
    } cases[] = {
        {"--resolution 600x600", "is not one of 2880x720"},
        {"--media Canvas",
         "media 'Canvas' is not offered by the pack (it offers PlainPaper, PhotoMatte or "
         "PhotoGlossy)"},
        {"--quality superb", "is not in the pack"},
        {"--brightness 80", "outside -50 to 50"},
        {"--gamma 4", "outside 1.0 to 3.0"},
        {"--dots 3", "dots"},
        // The kernels have no one-bit dots at 2880 x 720: refused before printing.
        {"--quality best --dots 1", "one-bit dots are not printed at 2880 x 720 dpi"},
        {"--quality fine --resolution 2880x720 --dots 1", "give --dots 2"},
        {"--input-profile no-such.icc", "cannot read input profile no-such.icc: no such file"},
        // Values the pack's index has no colour table for are not offered.
        {"--intent Graphics",
         "intent 'Graphics' is not offered by the pack (it offers Auto or Standard)"},
        {"--colour-mode linear",
         "colour mode 'linear' is not offered by the pack (it offers None, Vivid or Matched)"},
        {"--variant thrifty",
         "variant 'thrifty' is not offered by the pack (it offers standard or economy)"},
        // An offered value in a combination the pack has no table for.
        {"--media PhotoGlossy --variant economy",
         "no RGB to CMYK colour table for media PhotoGlossy, quality normal, 2-bit dots with "
         "intent Standard, "
         "colour mode Matched and variant economy; with those three it has PlainPaper draft 1-bit, "
         "PlainPaper draft 2-bit, PlainPaper normal 1-bit or PlainPaper normal 2-bit"},
        {"--method stochastic", "--method: stochastic not in {diffusion,ordered,bayer}"},
        {"--crop-at 30,5",
         "--crop-at 30,5 mm is outside the page 24x16mm (24 x 16 mm): give X from 0 to 24 and Y "
         "from 0 to 16"},
        {"--planes bmp", "--planes: bmp not in {tiff,pnm,raw}"},
        {"--size 30x20mm",
         "the image at 14.1 x 20.0 mm does not fit inside the margins of 24x16mm (22.0 x 14.0 mm)"},
        {"--size 3x2furlong", "size '3x2furlong' is not WIDTHxHEIGHT in mm or in"},
        {"--size 10x10mm --dpi 100", "--size excludes --dpi"},
        {"--dpi 0.1", "image resolution 0.1 dpi is outside 1 to 100000"},
        // 0 is not "fit": that is what leaving the option out says.
        {"--dpi 0", "image resolution 0 dpi is outside 1 to 100000"},
        {"--scale 0", "scale 0% is outside 0.1 to 100000"},
        {"--dpi 0 --scale 50", "image resolution 0 dpi is outside 1 to 100000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = print("rgb.png", "bad", c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
    }
    // The page and its margin.
    const struct {
        const char* args;
        const char* says;
    } pages[] = {
        {"--page B9",
         "page size 'B9' is not one of A3, A4, A5, A6, Letter, Legal or WIDTHxHEIGHT in mm or in"},
        {"--page 24x16mm --margin -1",
         "margin -1 mm is negative: give 0 to under 8 mm (half the shorter side of 24x16mm, 24 x "
         "16 mm)"},
        {"--page A4 --margin 105",
         "margin 105 mm leaves nothing of the page: give 0 to under 105 mm"}};
    for (const auto& c : pages) {
        SCOPED_TRACE(c.args);
        const Outcome r =
            run("print " + (root / "rgb.png").string() + " -o " + (root / "bad").string() +
                " --pack " + (root / "pack").string() + " " + c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
    }
}

// Every value the help offers works with the default pack, in any case;
// Bayer is a Bayer matrix, not the blue noise of "ordered".
TEST_F(Cli, EveryOfferedValueWorks) {
    Pack pack(root / "pack");
    const PackOffers offers = packOffers(pack);
    EXPECT_EQ(offers.intents, (std::vector<std::string>{"Auto", "Standard"}));
    EXPECT_EQ(offers.colourModes, (std::vector<std::string>{"None", "Vivid", "Matched"}));
    EXPECT_EQ(offers.variants, (std::vector<std::string>{"standard", "economy"}));
    std::vector<std::string> args;
    for (const std::string& m : offers.media) args.push_back("--media " + m);
    for (const std::string& i : offers.intents) args.push_back("--intent " + i);
    for (const std::string& c : offers.colourModes) args.push_back("--colour-mode " + c);
    for (const std::string& q : offers.qualities) args.push_back("--quality " + q);
    // The economy variant saves ink on plain paper at draft and normal.
    for (const char* more :
         {"--variant ECONOMY", "--variant economy --quality draft --dots 1", "--media photoglossy",
          "--colour-mode VIVID --intent standard", "--method Bayer", "--inks BLACK --rotate No"})
        args.push_back(more);
    for (const std::string& a : args) {
        SCOPED_TRACE(a);
        for (const char* image : {"rgb.png", "cmyk.tif"}) {
            const Outcome r = print(image, "offered", a);
            EXPECT_EQ(r.status, 0) << r.err;
        }
    }
    // Economy prints less ink than standard for the same picture.
    ASSERT_EQ(print("rgb.png", "standard", "--dots 2").status, 0);
    ASSERT_EQ(print("rgb.png", "economy", "--dots 2 --variant economy").status, 0);
    uint64_t standard = 0, economy = 0;
    const Planes s1 = readPlanes(root / "standard", kSixInks),
                 e1 = readPlanes(root / "economy", kSixInks);
    for (size_t k = 0; k < kSixInks.size(); ++k)
        standard += dotsOf(s1.bytes[k], 2), economy += dotsOf(e1.bytes[k], 2);
    EXPECT_LT(economy, standard);

    for (const char* dots : {"--dots 1", "--dots 2"}) {
        SCOPED_TRACE(dots);
        ASSERT_EQ(print("rgb.png", "ordered", std::string(dots) + " --method ordered").status, 0);
        const Outcome r = print("rgb.png", "bayer", std::string(dots) + " --method bayer");
        ASSERT_EQ(r.status, 0) << r.err;
        const Planes ordered = readPlanes(root / "ordered", kSixInks),
                     bayer = readPlanes(root / "bayer", kSixInks);
        EXPECT_NE(ordered.checksum, bayer.checksum);
        // A Bayer matrix repeats every 16 dots: a flat yellow area, one
        // line, has the same dots 16 across.
        ASSERT_EQ(print("yellow.png", "bayer-flat", std::string(dots) + " --method bayer").status,
                  0);
        const Planes flat = readPlanes(root / "bayer-flat", kSixInks);
        const std::string& row = flat.bytes[2];
        const size_t period = std::string(dots) == "--dots 1" ? 2 : 4;  // bytes in 16 dots
        const size_t middle = flat.headers[2].height / 2 * flat.headers[2].rowBytes +
                              flat.headers[2].rowBytes / 2 / period * period;
        EXPECT_NE(row.substr(middle, period), std::string(period, '\0'));
        EXPECT_EQ(row.substr(middle, period), row.substr(middle + period, period));
    }
}

// The printed size: fitted by default, else the image's pixels at --dpi
// (times --scale), or a box it fills.
TEST_F(Cli, PhysicalSizing) {
    writeImage(root / "photo.png", solid(451, 300, ColourSpace::Rgb, {128, 128, 128}));
    const struct {
        const char* args;
        const char* says;
    } cases[] = {
        {"", "(275.4 x 414.0 mm, fitted) at (306, 85), turned a quarter"},
        {"--dpi 150", "image 2165 x 1440 (76.4 x 50.8 mm)"},
        {"--scale 50", "(19.1 x 12.7 mm)"},  // at 300 dpi
        {"--dpi 72 --scale 200", "(211.7 x 318.2 mm) at (1209, 1443), turned a quarter"},
        {"--size 4x4in", "(101.6 x 67.6 mm)"},
        {"--size 60x200mm", "(60.0 x 39.9 mm)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = run("print " + (root / "photo.png").string() + " -o " +
                              (root / "sized").string() + " --pack " + (root / "pack").string() +
                              " --page A3 --resolution 720x720 --preview-width 100 " + c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.out, c.says)) << r.out;
    }
    // Too large for the page even turned: refused, with the sizes.
    const Outcome big =
        run("print " + (root / "photo.png").string() + " -o " + (root / "sized").string() +
            " --pack " + (root / "pack").string() + " --page A6 --dpi 50");
    EXPECT_EQ(big.status, 2);
    EXPECT_TRUE(contains(
        big.err,
        "the image at 229.1 x 152.4 mm does not fit inside the margins of A6 (99.0 x 142.0 mm)"))
        << big.err;
    // Turned a quarter when it fits only so.
    const Outcome turned =
        run("print " + (root / "photo.png").string() + " -o " + (root / "sized").string() +
            " --pack " + (root / "pack").string() + " --page A6 --resolution 360x720 --dpi 100");
    ASSERT_EQ(turned.status, 0) << turned.err;
    EXPECT_TRUE(contains(turned.out, "(76.2 x 114.6 mm) at")) << turned.out;
    EXPECT_TRUE(contains(turned.out, "turned a quarter")) << turned.out;
}

// Pictures of extreme shapes still get a box of device pixels inside the
// page: a sliver takes one pixel across, and a shape far wider than the page
// is fitted to the page's width, centred.
TEST(Placement, ExtremeShapesStayOnThePage) {
    const inkdot::cli::PageSize a4{"A4", 210, 297};
    inkdot::cli::PrintSettings st;
    st.rotate = "no";
    const struct {
        double w, h;
        int width, height;
    } cases[] = {
        {1, 1e12, 1, 8249},   // 291 mm tall at 720 dpi; under a pixel across
        {1e300, 1, 5783, 1},  // the printable width across; a pixel down
        {1e-300, 1e-300, 5783, 5783},
        {451, 300, 5783, 3847},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        const inkdot::cli::Placement p = inkdot::cli::placePicture(st, a4, 720, 720, c.w, c.h);
        EXPECT_EQ(p.pageW, 5953);
        EXPECT_EQ(p.pageH, 8419);
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        EXPECT_EQ(p.x0, (p.pageW - p.width) / 2);
        EXPECT_EQ(p.y0, (p.pageH - p.height) / 2);
    }
}

// The pack is found without --pack: from INKDOT_PACK, else installed
// beside the command (PREFIX/share/inkdot/packs/default); a damaged
// manifest is named with what is wrong with it.
TEST_F(Cli, FindsItsPackAndNamesAManifestFault) {
    const fs::path prefix = root / "prefix";
    fs::create_directories(prefix / "bin");
    fs::create_directories(prefix / "share" / "inkdot" / "packs");
    fs::copy_file(INKDOT_CLI_PATH, prefix / "bin" / "inkdot", fs::copy_options::overwrite_existing);
    const std::string image =
        (root / "rgb.png").string() + " --page 24x16mm -q -o " + (root / "found").string();
    const std::string installed = (prefix / "bin" / "inkdot").string();
    Outcome r = shell("env -u INKDOT_PACK " + installed + " print " + image);
    EXPECT_EQ(r.status, 4);
    EXPECT_TRUE(
        contains(r.err, "no resource pack: give --pack DIR, set INKDOT_PACK, or install one"))
        << r.err;
    EXPECT_TRUE(contains(r.err, (prefix / "share" / "inkdot" / "packs" / "default").string()))
        << r.err;
    fs::copy(root / "pack", prefix / "share" / "inkdot" / "packs" / "default");
    r = shell("env -u INKDOT_PACK " + installed + " print " + image);
    EXPECT_EQ(r.status, 0) << r.err;
    r = shell("INKDOT_PACK=" + (root / "pack").string() + " " + std::string(INKDOT_CLI_PATH) +
              " print " + image);
    EXPECT_EQ(r.status, 0) << r.err;
    // --pack comes first.
    r = shell("INKDOT_PACK=" + (root / "pack").string() + " " + installed + " print " + image +
              " --pack " + (root / "nowhere").string());
    EXPECT_EQ(r.status, 4);
    EXPECT_TRUE(contains(r.err, "nowhere is not a directory")) << r.err;

    const fs::path broken = packCopy("pack-json");
    std::ofstream(broken / "manifest.json")
        << "{\n  \"format\": \"inkdot resource pack\",\n  \"resources\": [\n}\n";
    r = run("print " + image + " --pack " + broken.string());
    EXPECT_EQ(r.status, 4);
    EXPECT_TRUE(contains(r.err, "the pack's manifest " + (broken / "manifest.json").string() +
                                    " is not valid JSON: at line 4, column 1: syntax error"))
        << r.err;
    EXPECT_FALSE(contains(r.err, "json.exception")) << r.err;
    std::ofstream(broken / "manifest.json") << "{\"resources\": []}";
    r = run("print " + image + " --pack " + broken.string());
    EXPECT_EQ(r.status, 4);
    EXPECT_TRUE(contains(r.err, "is not a pack manifest: it has no \"settings\" object")) << r.err;
    // Numbers no resource number can be: a damaged pack (status 4), never a
    // fault of the command; a whole number written with a fraction is fine.
    const struct {
        const char* number;
        const char* says;
    } numbers[] = {{"1.5e300", "is not a whole number in range"},
                   {"2.5", "is not a whole number in range"},
                   {"1.5e315", "is not valid JSON"}};
    for (const auto& n : numbers) {
        SCOPED_TRACE(n.number);
        std::ofstream(broken / "manifest.json")
            << "{\"settings\": {}, \"resources\": [{\"number\": " << n.number
            << ", \"file\": \"x.bin\"}]}";
        r = run("print " + image + " --pack " + broken.string());
        EXPECT_EQ(r.status, 4) << r.err;
        EXPECT_TRUE(contains(r.err, n.says)) << r.err;
    }
}

// Both commands tell their version and share one scheme of exit statuses.
TEST_F(Cli, VersionAndExitStatusesOfBothCommands) {
    for (const char* command : {INKDOT_CLI_PATH, RESPACK_PATH}) {
        SCOPED_TRACE(command);
        const std::string name = fs::path(command).filename().string();
        Outcome r = shell(std::string(command) + " --version");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, name + " " + INKDOT_VERSION + "\n");
        r = shell(command);  // no command given
        EXPECT_EQ(r.status, 2);
        r = shell(std::string(command) + " --help");
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(contains(r.out, "Exit status: 0 done; 1 an unexpected fault")) << r.out;
        r = shell(std::string(command) + " frobnicate -o x");
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(contains(r.err, name + ": 'frobnicate' is not a command; the commands are "))
            << r.err;
    }
    EXPECT_TRUE(contains(shell(std::string(INKDOT_CLI_PATH) + " frobnicate").err,
                         "the commands are print, info, table, chart, colour-report, target or "
                         "measure (inkdot --help)"));
    Outcome r = shell(std::string(RESPACK_PATH) + " list " + (root / "nowhere").string());
    EXPECT_EQ(r.status, 4);
    r = shell(std::string(RESPACK_PATH) + " select " + (root / "pack").string() +
              " --media Canvas");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(contains(
        r.err, "media 'Canvas' is not in the pack (it offers PlainPaper, PhotoMatte, PhotoGlossy)"))
        << r.err;
    r = shell(std::string(RESPACK_PATH) + " matrix -o " + (root / "m.bin").string() + " --bayer 3");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "respack: a Bayer matrix is 2 to 256 wide, a power of two\n");
}

// The options of a command as its help lists them ("-o", "--output", ...):
// the first word of an indented line, its names joined by commas.
std::vector<std::string> helpOptions(const std::string& help) {
    std::vector<std::string> names;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        const size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos || first == 0 || line[first] != '-') continue;
        std::istringstream word(line.substr(first, line.find(' ', first) - first));
        for (std::string name; std::getline(word, name, ',');) names.push_back(name);
    }
    return names;
}

// The man page and the bash completion name every command and every option
// each command's help lists, so neither falls behind the option table.
TEST_F(Cli, ManPageAndCompletionNameEveryOption) {
    const fs::path source = INKDOT_SOURCE_DIR;
    const std::string man = slurp(source / "docs/man/inkdot.1"),
                      completion = slurp(source / "tools/completion/inkdot.bash");
    ASSERT_FALSE(man.empty());
    ASSERT_FALSE(completion.empty());
    const auto roff = [](const std::string& text) {  // as the man page writes it: "-" is "\-"
        std::string out;
        for (char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
        return out;
    };
    // The words the completion offers after `inkdot SUB`: its arm of the
    // last `case $sub` (respack's comes first).
    const auto offered = [&](const std::string& sub) {
        const std::string head = " " + sub + ") opts=\"";
        const size_t arm = completion.find(head, completion.rfind("case $sub in"));
        if (arm == std::string::npos) return std::string();
        const size_t from = arm + head.size();
        std::string words = " " + completion.substr(from, completion.find('"', from) - from) + " ";
        for (char& c : words)
            if (c == '\n') c = ' ';
        const size_t list = completion.find("local selection=\"") + 17;
        const std::string selection = completion.substr(list, completion.find('"', list) - list);
        for (size_t at; (at = words.find("$selection")) != std::string::npos;)
            words.replace(at, 10, selection);
        return words;
    };
    const std::string commands = offered("\"\"");
    const Outcome top = run("--help");
    ASSERT_EQ(top.status, 0);
    std::vector<std::string> subs;
    for (const char* sub :
         {"print", "info", "table", "chart", "target", "colour-report", "measure"})
        if (contains(top.out, std::string("  ") + sub + " ")) subs.push_back(sub);
    EXPECT_EQ(subs.size(), 7u) << top.out;
    for (const std::string& sub : subs) {
        SCOPED_TRACE(sub);
        EXPECT_TRUE(contains(commands, " " + sub + " ")) << commands;
        EXPECT_TRUE(contains(man, ".B inkdot " + roff(sub)))
            << "the man page has no inkdot " << sub;
        const Outcome help = run(sub + " --help --pack " + (root / "pack").string());
        ASSERT_EQ(help.status, 0);
        const std::vector<std::string> options = helpOptions(help.out);
        EXPECT_FALSE(options.empty()) << help.out;
        const std::string words = offered(sub);
        for (const std::string& option : options) {
            if (option == "-h") continue;  // --help's other name
            EXPECT_TRUE(contains(words, " " + option + " "))
                << "the completion of " << sub << " lacks " << option;
            if (option != "--help") {
                EXPECT_TRUE(contains(man, roff(option)))
                    << "the man page lacks " << option << " of " << sub;
            }
        }
    }
}

TEST_F(Cli, TableImageHasItsSections) {
    // Glossy best: a 17-point table whose extra block names the level records.
    const Outcome r =
        run("table --pack " + (root / "pack").string() + " -o " + (root / "table.bin").string() +
            " --media PhotoGlossy --quality best --dots 2 --raw");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string image = slurp(root / "table.bin");
    ASSERT_EQ(image.size(), 1554u + 4100u + 17u * 17u * 17u * 6u);
    EXPECT_EQ(image[0], 'H');
    EXPECT_EQ(image[1], 5);
    EXPECT_TRUE(contains(r.out, "resource 5300")) << r.out;
    // One bit, one ink: the grid section is the single-channel curve.
    ASSERT_EQ(run("table --pack " + (root / "pack").string() + " -o " +
                  (root / "table1.bin").string() + " --dots 1 --inks black --raw")
                  .status,
              0);
    EXPECT_EQ(slurp(root / "table1.bin").size(), 1554u + 9u);
    // Without --raw the file is what its name says: a PNG picture of the
    // image, or a refusal when the name is no .png.
    ASSERT_EQ(
        run("table --pack " + (root / "pack").string() + " -o " + (root / "table.png").string())
            .status,
        0);
    const Image picture = readImage(root / "table.png");
    EXPECT_EQ(picture.format, "PNG");
    EXPECT_EQ(picture.width, 768);
    const Outcome bin =
        run("table --pack " + (root / "pack").string() + " -o " + (root / "table2.bin").string());
    EXPECT_EQ(bin.status, 2);
    EXPECT_TRUE(contains(
        bin.err, "is not a .png: name a FILE.png for a picture of the table image, or give --raw"))
        << bin.err;
    EXPECT_FALSE(fs::exists(root / "table2.bin"));
}

// What the pack check finds before a resource reaches the library.
TEST(ResourceCheck, FindsWhatTheLibraryWouldReadPast) {
    const Bytes table = respack::colourTable3d({.points = 9});
    const Bytes table4 =
        respack::colourTable4d({.points = 9, .extraBlock = respack::extraBlockKind1({})});
    Bytes badList = table;
    badList[76 + 4] = badList[76 + 3];  // axis 0 no longer increasing
    Bytes endless = respack::resourceList({5100, 5200});
    endless.resize(endless.size() - 2);  // the -1 cut off
    Bytes flatLevels = respack::gridLevels();
    flatLevels[10] = flatLevels[9];
    const Bytes matrix = respack::ditherMatrixBayer(16);
    const struct {
        const char* name;
        Role role;
        Bytes bytes;
        const char* says;  // "" when fit
    } cases[] = {
        {"Table3d", Role::ColourTable3d, table, ""},
        {"Table4dWithChain", Role::ColourTable4d, table4, ""},
        {"Table3dCut", Role::ColourTable3d, Bytes(table.begin(), table.end() - 20), "truncated"},
        {"Table3dAsSixInk", Role::ColourTable4d, table, "not a CMYK to six-ink"},
        {"ListNotIncreasing", Role::ColourTable3d, badList, "not increasing"},
        {"ListWithoutEnd", Role::ResourceList, endless, "truncated"},
        {"LevelsNotIncreasing", Role::GridLevels, flatLevels, "not increasing"},
        {"Matrix", Role::DitherMatrix, matrix, ""},
        {"MatrixCut", Role::DitherMatrix, Bytes(matrix.begin(), matrix.begin() + 300), "truncated"},
        {"RecordsCut", Role::LevelRecords, Bytes(100, 0), "truncated"},
        {"IndexWithoutMarker", Role::Index, Bytes{'a', 'b', 'c'}, "marker"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string found = checkResource(c.role, c.bytes);
        if (*c.says == 0)
            EXPECT_EQ(found, "");
        else
            EXPECT_TRUE(contains(found, c.says)) << found;
    }
    // A chain of extra-block items that runs past the block.
    Bytes chained = table4;
    chained[chained.size() - 4] = 9;  // the closing length now claims 9 bytes
    EXPECT_TRUE(contains(checkResource(Role::ColourTable4d, chained), "extra block"))
        << checkResource(Role::ColourTable4d, chained);
}

}  // namespace

namespace {

std::string bigEndian(uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string pngChunk(const std::string& type, const std::string& data) {
    const std::string body = type + data;
    return bigEndian(uint32_t(data.size())) + body +
           bigEndian(
               uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// A PNG file made by hand, of the kinds the tools never write: its header,
// chunks before the data, and the rows (each with its filter byte).
std::string handPng(uint32_t width, uint32_t height, int depth, int type, bool interlaced,
                    const std::string& chunks, const std::string& rows) {
    uLongf size = compressBound(uLong(rows.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size,
             reinterpret_cast<const Bytef*>(rows.data()), uLong(rows.size()));
    packed.resize(size);
    const std::string header = bigEndian(width) + bigEndian(height) +
                               std::string{char(depth), char(type), 0, 0, char(interlaced)};
    return "\x89PNG\r\n\x1a\n" + pngChunk("IHDR", header) + chunks + pngChunk("IDAT", packed) +
           pngChunk("IEND", "");
}

// The readers agree on one image whatever the format, compose alpha over
// white paper, and read the text forms of PNM and the kinds of PNG.
TEST(ImageFiles, FormatsReadAlike) {
    const fs::path dir =
        fs::temp_directory_path() / ("inkdot_images_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const Image chart = drawChart(40, 56);
    for (const char* name : {"a.png", "a.tif", "a.ppm", "a.pam", "a.webp"}) {
        SCOPED_TRACE(name);
        writeImage(dir / name, chart);
        const Image back = readImage(dir / name);
        EXPECT_EQ(back.space, ColourSpace::Rgb);
        EXPECT_EQ(back.width, 40);
        EXPECT_EQ(back.height, 56);
        EXPECT_EQ(back.pixels, chart.pixels);
    }
    Image cmyk = cmykRamps();
    writeImage(dir / "c.tif", cmyk);
    EXPECT_EQ(readImage(dir / "c.tif").pixels, cmyk.pixels);
    writeImage(dir / "c.jpg", cmyk);  // lossy, but still CMYK ink amounts
    const Image jpeg = readImage(dir / "c.jpg");
    ASSERT_EQ(jpeg.space, ColourSpace::Cmyk);
    EXPECT_NEAR(jpeg.pixels[(47 * 64 + 63) * 4 + 0], cmyk.pixels[(47 * 64 + 63) * 4 + 0], 12);

    const struct {
        const char* name;
        std::string text;
        ColourSpace space;
        std::vector<uint8_t> pixels;
    } texts[] = {
        {"bits.pbm", "P1\n# a comment\n3 1\n1 0 1\n", ColourSpace::Grey, {0, 255, 0}},
        {"grey.pgm", "P2 2 1 100 0 50\n", ColourSpace::Grey, {0, 128}},
        {"wide.pgm", std::string("P5 1 1 65535\n\x80\x00", 15), ColourSpace::Grey, {128}},
        // Half-covered red over white paper.
        {"alpha.pam",
         std::string("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE "
                     "RGB_ALPHA\nENDHDR\n\xff\x00\x00\x80",
                     69),
         ColourSpace::Rgb,
         {255, 127, 127}},
        // Two-bit palette indices 0 to 3 (red, half-covered green, blue,
        // white) in one byte.
        {"palette.png",
         handPng(
             4, 1, 2, 3, false,
             pngChunk("PLTE", std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff", 12)) +
                 pngChunk("tRNS", "\xff\x80"),
             std::string("\x00\x1b", 2)),
         ColourSpace::Rgb,
         {255, 0, 0, 127, 255, 127, 0, 0, 255, 255, 255, 255}},
        {"sixteen.png",
         handPng(2, 1, 16, 0, false, "", std::string("\x00\x80\x80\xff\xff", 5)),
         ColourSpace::Grey,
         {128, 255}},
        {"clear.png",
         handPng(1, 1, 8, 4, false, "", std::string("\x00\x00\x00", 3)),
         ColourSpace::Grey,
         {255}},
        // 3 x 3 grey interlaced: the seven passes hold (0,0); nothing;
        // nothing; (2,0); (0,2) (2,2); (1,0) and (1,2) as two rows; row 1.
        {"interlaced.png",
         handPng(3, 3, 8, 0, true, "",
                 std::string("\x00\x00"
                             "\x00\x14"
                             "\x00\x3c\x50"
                             "\x00\x0a"
                             "\x00\x46"
                             "\x00\x1e\x28\x32",
                             15)),
         ColourSpace::Grey,
         {0, 10, 20, 30, 40, 50, 60, 70, 80}},
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.name);
        std::ofstream(dir / t.name, std::ios::binary) << t.text;
        const Image im = readImage(dir / t.name);
        EXPECT_EQ(im.space, t.space);
        EXPECT_EQ(im.pixels, t.pixels);
    }
    fs::remove_all(dir);
}

}  // namespace

namespace inkdot::cli {
namespace {

// The six-ink table the pack's index chooses for a media (its place in
// the index's media), a quality number and a dot depth.
int32_t sixInkTable(const fs::path& pack, int media, int quality, int bits) {
    const Bytes text = respack::readResource(pack, 0);
    return respack::chooseTable(respack::parseIndex(std::string(text.begin(), text.end())),
                                {.keyB = media, .numberA = quality, .numberB = bits, .numberC = 6});
}

TEST_F(Cli, TargetPrintsItsPatchesAndListsThemForTheInstrument) {
    // 3 x 3 x 3 colour levels by 2 black levels, 5 mm patches on a small
    // page: 54 patches, 9 x 5 a page, two pages.
    const Outcome r = run(
        "target -o " + (root / "target").string() + " --pack " + (root / "pack").string() +
        " --cmy-levels 3 --k-levels 2 --patch-mm 5 --page 47x27mm --margin 1 --resolution 360x720");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = slurp(root / "target" / "target.txt");
    const colour::Measurements device = [&] {
        // The file holds device values only; give each patch a colour to read it.
        std::string measured;
        std::istringstream in(text);
        std::string line;
        bool data = false;
        while (std::getline(in, line)) {
            if (line == "END_DATA") data = false;
            if (line.rfind("SAMPLE_ID", 0) == 0) line += " LAB_L LAB_A LAB_B";
            if (line.rfind("NUMBER_OF_FIELDS", 0) == 0) line = "NUMBER_OF_FIELDS 8";
            measured += line + (data ? " 50 0 0\n" : "\n");
            if (line == "BEGIN_DATA") data = true;
        }
        return colour::readCgats(measured, colour::ColourSpaces());
    }();
    EXPECT_EQ(device.grid.cmyLevels, 3);
    EXPECT_EQ(device.grid.kLevels, 2);
    // The file says how the target was printed (no quality prints at
    // 360 x 720, so the normal one chose the tables) and through which
    // six-ink table (PlainPaper's two-bit one).
    const std::string table =
        Pack(root / "pack").entry(sixInkTable(root / "pack", 0, 2, 2))->value("fnv1a64", "");
    EXPECT_TRUE(device.printed == (TargetPrint{"normal", 360, 720, 2, "diffusion", table}));
    // Page 1 begins with bare paper and then black alone: no dots in the
    // first patch, black over most of the second.
    const Planes page = readPlanes(root / "target" / "page-1", kSixInks);
    const PlaneHeader& h = page.headers[0];
    const int cell = int(h.width) / 9;  // 9 patches across
    auto dotsIn = [&](size_t k, int column) {
        uint64_t dots = 0;
        const std::string& bytes = page.bytes[k];
        for (uint32_t y = uint32_t(cell) / 4; y < uint32_t(cell) * 3 / 4; ++y)
            for (int x = column * cell + cell / 4; x < column * cell + cell * 3 / 4; ++x)
                dots += ((uint8_t(bytes[y * h.rowBytes + uint32_t(x) / 4]) >> (6 - 2 * (x % 4))) &
                         3) != 0;
        return dots;
    };
    for (size_t k = 0; k < kSixInks.size(); ++k) EXPECT_EQ(dotsIn(k, 0), 0u) << kSixInks[k];
    EXPECT_GT(dotsIn(3, 1), uint64_t(cell * cell / 4) / 2);  // black
    EXPECT_TRUE(fs::exists(root / "target" / "page-2" / "preview.png"));
}

// The mean sRGB of a preview, channel by channel.
std::array<double, 3> meanColour(const Image& im) {
    std::array<double, 3> sum{};
    for (size_t i = 0; i < im.pixels.size(); ++i) sum[i % 3] += im.pixels[i];
    for (double& v : sum) v /= double(im.pixels.size() / 3);
    return sum;
}

TEST_F(Cli, APackBuiltFromMeasurementsPreviewsTheMeasuredPrinter) {
    // A printer darker and warmer than the built-in glossy model: more dot
    // gain, a yellow that takes more blue, a cyan that lets through more
    // red, a denser magenta.
    auto altered = [](const char* media) {
        InkModel m = *InkModel::forMedia(media);
        auto power = [](const Linear& v, double p) {
            return Linear{std::pow(v.r, p), std::pow(v.g, p), std::pow(v.b, p)};
        };
        auto& film = m.film;
        film[size_t(InkId::Cyan)].r = 0.04;
        film[size_t(InkId::Yellow)].b = 0.006;
        film[size_t(InkId::Magenta)] = power(film[size_t(InkId::Magenta)], 1.2);
        film[size_t(InkId::LightCyan)] = power(film[size_t(InkId::Cyan)], 0.3);
        film[size_t(InkId::LightMagenta)] = power(film[size_t(InkId::Magenta)], 0.3);
        m.oneBitCover = 0.9;
        m.twoBitCover = {0.0, 0.50, 0.78, 1.0};
        return m;
    };
    // Its measurements of a small target: the target's patches printed
    // through the pack's six-ink table the target's settings choose, their
    // dots read by that printer. Glossy at the target's default settings
    // (normal quality, 720 x 720 dpi, two-bit dots), matte as the file
    // says it was printed (fine, 1440 x 720, one-bit dots).
    const int32_t glossy = sixInkTable(root / "pack", 2, 2, 2),
                  matte = sixInkTable(root / "pack", 1, 3, 1);
    std::map<int32_t, Bytes> loaded;
    const ResourceSource resource = [&](int32_t n) -> const Bytes& {
        auto it = loaded.find(n);
        if (it == loaded.end())
            it = loaded.emplace(n, respack::readResource(root / "pack", n)).first;
        return it->second;
    };
    const TargetGrid grid{5, 3};
    const ColourSpaces spaces;
    auto measure = [&](const InkModel& printer, int32_t table, const TargetPrint& printed,
                       bool recorded, const std::string& file) {
        const PatchPrinter patches(
            resource(table), resource,
            {printed.xResolution, printed.yResolution, printed.bits, true, 5001}, printer);
        std::vector<Lab> lab;
        const std::vector<Linear> look = printer.combinations(sixInkPlanes(), printed.bits);
        for (const DotMix& mix : patches.mixCmyk(grid.patches()))
            lab.push_back(relativeLab(spaces, mixReflectance(mix, look), printer.paper));
        std::ofstream(root / file) << cgatsText(grid, &lab, {}, recorded ? &printed : nullptr);
    };
    measure(altered("PhotoGlossy"), glossy, {}, false, "measured.txt");
    measure(altered("PhotoMatte"), matte, {"fine", 1440, 720, 1, "diffusion"}, true,
            "measured-matte.txt");

    // The pack, hand-set (fast) and carrying the models fitted to them.
    const fs::path pack = packCopy("measured-pack");
    Outcome r = shell(std::string(RESPACK_PATH) + " default " + pack.string() +
                      " --hand-set --measurements photoglossy=" + (root / "measured.txt").string() +
                      " --measurements PhotoMatte=" + (root / "measured-matte.txt").string());
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* media : {"PhotoGlossy", "PhotoMatte"})
        EXPECT_TRUE(contains(r.out, std::string(media) +
                                        ": preview model fitted to measurements of " + media +
                                        " (target 5x3, mean dE00 0.0"))
            << r.out;
    const std::string models = slurp(pack / "printer-models.json");
    EXPECT_TRUE(contains(models,
                         "\"xResolution\": 720, \"yResolution\": 720, \"bits\": 2, "
                         "\"separation\": " +
                             std::to_string(glossy)))
        << models;
    EXPECT_TRUE(contains(models,
                         "\"xResolution\": 1440, \"yResolution\": 720, \"bits\": 1, "
                         "\"separation\": " +
                             std::to_string(matte)))
        << models;

    auto printWith = [&](const fs::path& p, const std::string& out, const std::string& media) {
        return run("print " + (root / "rgb.png").string() + " -o " + (root / out).string() +
                   " --pack " + p.string() + " --media " + media +
                   " --page 24x16mm --margin 1 --preview-width 200 --dots 2");
    };
    r = printWith(pack, "measured-print", "PhotoGlossy");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "preview: fitted to measurements of PhotoGlossy (target 5x3"))
        << r.out;
    r = printWith(root / "pack", "built-in-print", "PhotoGlossy");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "preview: ink model PhotoGlossy")) << r.out;
    // The same dots, shown darker and warmer.
    EXPECT_EQ(readPlanes(root / "measured-print", kSixInks).checksum,
              readPlanes(root / "built-in-print", kSixInks).checksum);
    const std::array<double, 3> measured =
                                    meanColour(readImage(root / "measured-print" / "preview.png")),
                                builtIn =
                                    meanColour(readImage(root / "built-in-print" / "preview.png"));
    EXPECT_LT(measured[0] + measured[1] + measured[2], builtIn[0] + builtIn[1] + builtIn[2] - 6);
    EXPECT_GT(measured[0] - measured[2], builtIn[0] - builtIn[2] + 3);

    // A media without measurements keeps the built-in model; `info` says
    // which model draws each media.
    r = printWith(pack, "measured-plain", "PlainPaper");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "preview: ink model PlainPaper")) << r.out;
    r = run("info " + pack.string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "PhotoGlossy  fitted to measurements of PhotoGlossy")) << r.out;
    EXPECT_TRUE(contains(r.out, "PhotoMatte   fitted to measurements of PhotoMatte")) << r.out;
    EXPECT_TRUE(contains(r.out, "PlainPaper   ink model PlainPaper")) << r.out;

    // A damaged model file is named, not passed over.
    std::ofstream(pack / "printer-models.json") << "{\"format\": \"inkdot printer models\", "
                                                   "\"models\": [{\"media\": \"PhotoGlossy\"}]}";
    r = printWith(pack, "damaged-models", "PhotoGlossy");
    EXPECT_EQ(r.status, kExitPack);
    EXPECT_TRUE(contains(r.err, "printer-models.json cannot be read")) << r.err;

    // Built again without measurements, the pack drops the fitted model.
    r = shell(std::string(RESPACK_PATH) + " default " + pack.string() + " --hand-set");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(pack / "printer-models.json"));
    r = printWith(pack, "measured-print", "PhotoGlossy");
    EXPECT_TRUE(contains(r.out, "preview: ink model PhotoGlossy")) << r.out;

    // Measurements of a target printed through another six-ink table are
    // still fitted, with a warning that says why they fit badly.
    std::string other = slurp(root / "measured-matte.txt");
    other.insert(other.find("NUMBER_OF_FIELDS"),
                 "KEYWORD \"INKDOT_SEPARATION\"\nINKDOT_SEPARATION \"0123456789abcdef\"\n");
    std::ofstream(root / "measured-other.txt") << other;
    r = shell(std::string(RESPACK_PATH) + " default " + pack.string() +
              " --hand-set --measurements PhotoMatte=" + (root / "measured-other.txt").string());
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string matteSum = Pack(pack).entry(matte)->value("fnv1a64", "");
    EXPECT_TRUE(contains(r.err,
                         "warning: the target measured for PhotoMatte was printed through "
                         "another six-ink table than this pack's " +
                             std::to_string(matte) + " (checksum 0123456789abcdef, not " +
                             matteSum + ")"))
        << r.err;

    // A media the pack does not have, or one given twice, is refused.
    const std::string file = (root / "measured.txt").string();
    for (const auto& [args, says] :
         {std::pair{" --measurements Canvas=" + file, std::string("no media 'Canvas'")},
          {" --measurements PhotoGlossy=" + file + " --measurements photoglossy=" + file,
           "PhotoGlossy is given more than once"}}) {
        r = shell(std::string(RESPACK_PATH) + " default " + pack.string() + " --hand-set" + args);
        EXPECT_EQ(r.status, kExitUsage) << args;
        EXPECT_TRUE(contains(r.err, says)) << r.err;
    }
    // Measurements printed at a quality the pack does not have cannot be
    // fitted; the models of the build before do not stay behind.
    ASSERT_TRUE(fs::exists(pack / "printer-models.json"));
    std::string photo = slurp(root / "measured-matte.txt");
    photo.replace(photo.find("\"fine\""), 6, "\"photo\"");
    std::ofstream(root / "measured-photo.txt") << photo;
    r = shell(std::string(RESPACK_PATH) + " default " + pack.string() +
              " --hand-set --measurements PhotoMatte=" + (root / "measured-photo.txt").string());
    EXPECT_EQ(r.status, kExitUsage);
    EXPECT_TRUE(contains(r.err, "printed at quality 'photo', which the pack does not have"))
        << r.err;
    EXPECT_FALSE(fs::exists(pack / "printer-models.json"));
}

// ---- The colour report's shadow ramps ----------------------------------------

// A ramp from black to white, 21 patches 5 L* apart, brown (hue 40 degrees)
// with its chroma rising to 25 in the middle and falling to 0 at both ends.
std::vector<Lab> brownRamp() {
    std::vector<Lab> ramp;
    for (int i = 0; i <= 20; ++i) {
        const double c = 25 * std::sin(3.14159265358979 * i / 20), h = 40 * 3.14159265358979 / 180;
        ramp.push_back({5.0 * i, c * std::cos(h), c * std::sin(h)});
    }
    return ramp;
}

// Lab at the same lightness and chroma, the hue turned by `degrees`.
Lab turned(const Lab& v, double degrees) {
    const double c = chroma(v), h = (hueDegrees(v) + degrees) * 3.14159265358979 / 180;
    return {v.L, c * std::cos(h), c * std::sin(h)};
}

TEST(ColourReportRamps, EachFaultOfARampIsFlaggedAndOnlyThatOne) {
    struct Case {
        const char* name;
        std::function<void(std::vector<Lab>&)> print;  // the print's fault
        bool meanOk, maxOk, stepOk, reversalOk, hueOk;
    };
    const Case cases[] = {
        // Half a unit off everywhere, and a near-grey patch (chroma 4) whose
        // hue is meaningless turned a quarter: nothing to flag.
        {"clean",
         [](std::vector<Lab>& p) {
             for (Lab& v : p) v.L += 0.5;
             p[1] = turned(p[1], 90);
         },
         true, true, true, true, true},
        // Patch 9 prints 7 L* dark: 2 below patch 8.
        {"reversal", [](std::vector<Lab>& p) { p[9].L -= 7; }, true, true, true, false, true},
        // Patches 9 and 10 pulled 3 L* apart: a step of 11 where 5 was meant
        // (2.2x, but 6 beyond): not a fault; pulled 4 apart where the
        // intended step is 2.5: 10.5, 4.2x and 8 beyond.
        {"wide step meant wide", [](std::vector<Lab>& p) { p[9].L -= 3, p[10].L += 3; }, true, true,
         true, true, true},
        {"step", [](std::vector<Lab>& p) { p[9].L -= 4, p[10].L += 4; }, true, true, false, true,
         true},
        // Patch 3 (chroma 11) turned 25 degrees, toward yellow.
        {"hue", [](std::vector<Lab>& p) { p[3] = turned(p[3], 25); }, true, true, true, true,
         false},
        // Every patch 6 L* light: mean off; three in the middle at a third
        // of their chroma (about 10 off each): the largest error.
        {"far off",
         [](std::vector<Lab>& p) {
             for (Lab& v : p) v.L += 6;
         },
         false, true, true, true, true},
        {"washed out",
         [](std::vector<Lab>& p) {
             for (size_t i = 9; i <= 11; ++i) p[i].a *= 0.3, p[i].b *= 0.3;
         },
         true, false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Lab> intended = brownRamp();
        if (std::string(c.name) == "step")
            for (size_t i = 10; i < intended.size(); ++i) intended[i].L -= 2.5;
        std::vector<Lab> printed = intended;
        c.print(printed);
        const RampFigures f = rampFigures(intended, printed);
        EXPECT_EQ(f.meanOk, c.meanOk) << f.mean;
        EXPECT_EQ(f.maxOk, c.maxOk) << f.max;
        EXPECT_EQ(f.stepOk, c.stepOk) << f.stepRatio << "x, " << f.stepExcess;
        EXPECT_EQ(f.reversalOk, c.reversalOk) << f.reversal;
        EXPECT_EQ(f.hueOk, c.hueOk) << f.hueDrift;
        EXPECT_EQ(f.pass(), c.meanOk && c.maxOk && c.stepOk && c.reversalOk && c.hueOk);
        // The figures say where and how much.
        if (!c.reversalOk) {
            EXPECT_NEAR(f.reversal, 2.0, 1e-9);
        }
        if (!c.stepOk) {
            // 10.5 L* where 2.5 was meant (CIEDE2000 weighs mid-greys'
            // lightness a little less).
            EXPECT_EQ(f.stepAt, 9u);
            EXPECT_NEAR(f.stepRatio, 10.5 / 2.5, 0.2);
            EXPECT_NEAR(f.stepExcess, 8.0, 0.5);
        }
        if (!c.hueOk) {
            EXPECT_NEAR(f.hueDrift, 25.0, 1e-6);
        }
    }
}

TEST(ColourReportRamps, IntendedColoursMapOntoTheInkBlack) {
    const ColourSpaces& s = spaces();
    // A brownish ink black, as the tables print it today.
    const Lab inkBlack{14.0, 2.5, 4.0};
    auto near = [](const Lab& a, const Lab& b, double within = 1e-6) {
        return std::abs(a.L - b.L) < within && std::abs(a.a - b.a) < within &&
               std::abs(a.b - b.b) < within;
    };
    EXPECT_TRUE(near(blackPointCompensated(s, {0, 0, 0}, inkBlack), inkBlack));
    EXPECT_TRUE(near(blackPointCompensated(s, {100, 0, 0}, inkBlack), Lab{100, 0, 0}));
    // A perfect black changes nothing.
    const Lab red = s.labFromSrgb(200, 30, 40);
    EXPECT_TRUE(near(blackPointCompensated(s, red, {0, 0, 0}), red));
    // Along each ramp of the chart, from black to white, lightness only
    // rises, from the ink black to the paper.
    const std::vector<ReportPatch> chart = shadowRampChart();
    ASSERT_EQ(chart.size(), shadowRampNames().size() * size_t(kRampLength));
    for (size_t first = 0; first < chart.size(); first += size_t(kRampLength)) {
        SCOPED_TRACE(chart[first].name);
        std::vector<Lab> mapped;
        for (size_t i = first; i < first + size_t(kRampLength); ++i)
            mapped.push_back(blackPointCompensated(
                s, s.labFromSrgb(chart[i].rgb[0], chart[i].rgb[1], chart[i].rgb[2]), inkBlack));
        // (sRGB's 8-bit black and white come out of Little CMS's transform
        // within a few hundredths.)
        EXPECT_TRUE(near(mapped.front(), inkBlack, 0.05)) << mapped.front().L;
        EXPECT_TRUE(near(mapped.back(), Lab{100, 0, 0}, 0.05)) << mapped.back().L;
        for (size_t i = 1; i < mapped.size(); ++i) EXPECT_GT(mapped[i].L, mapped[i - 1].L) << i;
    }
}

std::vector<std::vector<std::string>> csvRows(const fs::path& file) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(slurp(file));
    for (std::string line; std::getline(in, line);) {
        rows.emplace_back();
        std::istringstream fields(line);
        for (std::string f; std::getline(fields, f, ',');) rows.back().push_back(f);
    }
    return rows;
}

TEST_F(Cli, ColourReportJudgesTheShadowRampsOnTheInkBlack) {
    const fs::path dir = root / "colour-report";
    const Outcome r =
        run("colour-report -o " + dir.string() + " --pack " + (root / "pack").string() +
            " --media PlainPaper --resolution 720x360 --dots 1 --summary " +
            (dir / "summary.md").string());
    ASSERT_EQ(r.status, 0) << r.err;
    // Every patch of both charts in the CSV; the shadow ramps' targets start
    // at the darkest grey printed and end at paper white.
    const auto rows = csvRows(dir / "report.csv");
    ASSERT_EQ(rows.size(), 1 + reportChart().size() + shadowRampChart().size());
    ASSERT_EQ(rows[0].size(), 16u);
    double blackL = 100;
    for (const auto& row : rows)
        if (row[0] == "grey") blackL = std::min(blackL, std::stod(row[8]));
    size_t ramps = 0;
    for (size_t i = 1; i < rows.size(); ++i)
        if (rows[i][0] == "shadow ramp" && rows[i][1].ends_with(" 0/16")) {
            SCOPED_TRACE(rows[i][1]);
            ++ramps;
            EXPECT_NEAR(std::stod(rows[i][13]), blackL, 1e-3);
            EXPECT_NEAR(std::stod(rows[i + size_t(kRampLength) - 1][13]), 100.0, 1e-3);
        }
    EXPECT_EQ(ramps, shadowRampNames().size());
    // A line a ramp and the verdict; the summary's row has every column.
    for (const std::string& name : shadowRampNames())
        EXPECT_TRUE(contains(r.out, "    " + name + " ")) << name;
    EXPECT_TRUE(contains(r.out, "  shadow ramps: ")) << r.out;
    const std::string summary = slurp(dir / "summary.md");
    const size_t row = summary.find("| PlainPaper | ");
    ASSERT_NE(row, std::string::npos) << summary;
    const std::string line = summary.substr(row, summary.find('\n', row) - row);
    EXPECT_EQ(std::count(line.begin(), line.end(), '|'), 15) << line;
    EXPECT_TRUE(contains(line, "| 1-bit |")) << line;
    // The picture: the chart's grid, then two rows of patches a ramp.
    const Image png = readImage(dir / "report.png");
    EXPECT_EQ(png.width, 864);
    EXPECT_EQ(png.height, 9 * 72 + int(shadowRampNames().size()) * 60 + 12);
}

TEST(ColourReportSummary, ASettingThatFailedIsARowOfItsOwn) {
    // A failure's message holds a bar and a line break: the table keeps its
    // columns.
    MediaReport failed;
    failed.media = "PhotoGlossy", failed.quality = "best", failed.bits = 1;
    failed.failure = "HalftoneSetResource failed | on resource 5200\nsee the pack";
    failed.failureStatus = 5;
    MediaReport fine;
    fine.media = "PhotoGlossy", fine.quality = "fine", fine.bits = 2;
    fine.ramps = {{"red", 0, {}}, {"blue", 0, {}}};
    fine.ramps[1].figures.mean = 4, fine.ramps[1].figures.meanOk = false;
    fine.rampsPass = false;
    const std::string table = reportSummaryMarkdown({failed, fine});
    std::istringstream lines(table);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);) rows.push_back(line);
    ASSERT_EQ(rows.size(), 4u) << table;
    for (const std::string& row : rows)
        EXPECT_EQ(std::count(row.begin(), row.end(), '|'), 15) << row;
    EXPECT_TRUE(contains(rows[2], "| PhotoGlossy | best | 1-bit | fails to print (exit 5): "))
        << rows[2];
    EXPECT_TRUE(contains(rows[3], "| 4.00 (blue) |")) << rows[3];
    EXPECT_TRUE(contains(rows[3], "| fail: 1 of 2 |")) << rows[3];
}

// An instrument that reads through the ink model of `media`, and notes what
// it was asked for.
class NotingDots : public PrintedDots {
public:
    explicit NotingDots(const std::string& media) : inner_(*InkModel::forMedia(media)) {}
    std::string name() const override { return "noting " + inner_.name(); }
    Linear paper() const override { return inner_.paper(); }
    Reader reader(std::span<const InkId> inks, int bits) const override {
        planes.assign(inks.begin(), inks.end());
        dotBits = bits;
        return [this, read = inner_.reader(inks, bits)](const DotMix& mix) {
            ++reads;
            double share = 0;
            for (const auto& [e, part] : mix) share += part;
            sharesOff = std::max(sharesOff, std::abs(share - 1));
            return read(mix);
        };
    }
    mutable std::vector<InkId> planes;
    mutable int dotBits = 0;
    mutable size_t reads = 0;
    mutable double sharesOff = 0;

private:
    InkModelDots inner_;
};

TEST_F(Cli, ColourReportMeasuresThroughTheInstrumentItIsGiven) {
    PrintSettings st;
    st.pack = root / "pack";
    st.media = "PhotoGlossy";
    st.resolution = "720x360";
    st.inks = InkSet::Six;
    const MediaReport own = colourReport(st, root / "dots-own");
    // The media's own ink model, given: every patch read through it, the
    // planes in their printed order, and the same figures.
    const NotingDots same("PhotoGlossy");
    const MediaReport given = colourReport(st, root / "dots-same", &same);
    EXPECT_EQ(same.reads, reportChart().size() + shadowRampChart().size());
    EXPECT_EQ(same.planes,
              (std::vector<InkId>{InkId::Cyan, InkId::Magenta, InkId::Yellow, InkId::Black,
                                  InkId::LightCyan, InkId::LightMagenta}));
    EXPECT_EQ(same.dotBits, 2);
    EXPECT_LT(same.sharesOff, 1e-9);
    ASSERT_EQ(given.patches.size(), own.patches.size());
    for (size_t i = 0; i < own.patches.size(); ++i) {
        EXPECT_EQ(given.patches[i].printed.L, own.patches[i].printed.L) << i;
        EXPECT_EQ(given.patches[i].printed.b, own.patches[i].printed.b) << i;
    }
    // Another model reads the same dots otherwise (plain paper's inks
    // spread and dull): its black, and what follows from it, are its own.
    const NotingDots other("PlainPaper");
    const MediaReport plain = colourReport(st, root / "dots-other", &other);
    EXPECT_GT(plain.blackL, own.blackL + 2);
    EXPECT_NE(plain.ramps.front().figures.mean, own.ramps.front().figures.mean);
}

TEST_F(Cli, TargetReadByASimulatedPrinterGivesTheFileAnInstrumentWould) {
    // The same small target over two pages, read by each model of a
    // printer: every patch gets Lab relative to that model's paper, in the
    // target's order across the pages.
    const std::string target = "target --pack " + (root / "pack").string() +
                               " --cmy-levels 3 --k-levels 2 --patch-mm 5 --page 47x27mm "
                               "--margin 1 --resolution 720x720 --media PhotoGlossy";
    std::map<std::string, colour::Measurements> read;
    for (const char* model : {"wavelength", "ink-model"}) {
        const fs::path dir = root / (std::string("simulated-") + model);
        const Outcome r =
            run(target + " -o " + dir.string() + " --simulated-measurements " + model);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("simulated measurements"), std::string::npos) << r.out;
        const std::string text = slurp(dir / "simulated-measurements.txt");
        EXPECT_NE(text.find("# simulated: no instrument measured this"), std::string::npos);
        read[model] = colour::readCgats(text, colour::ColourSpaces());
        const colour::Measurements& m = read[model];
        ASSERT_EQ(m.lab.size(), size_t(54)) << model;
        EXPECT_NEAR(m.lab[0].L, 100.0, 0.01) << model;  // bare paper
        // Patch index ((c x 3 + m) x 3 + y) x 2 + k: black alone, cyan
        // alone (on page 1), and every ink (the last patch, on page 2).
        const colour::Lab black = m.lab[1], cyan = m.lab[36], all = m.lab[53];
        EXPECT_LT(black.L, 30.0) << model;
        EXPECT_GT(colour::chroma(cyan), 25.0) << model;
        EXPECT_GT(colour::hueDegrees(cyan), 200.0) << model;
        EXPECT_LT(colour::hueDegrees(cyan), 260.0) << model;
        EXPECT_LT(all.L, black.L) << model;
    }
    // Two printers: the wavelength one's black and cyan are not the ink model's.
    EXPECT_GT(std::abs(read["wavelength"].lab[1].L - read["ink-model"].lab[1].L), 1.0);
    EXPECT_GT(colour::deltaE2000(read["wavelength"].lab[36], read["ink-model"].lab[36]), 5.0);

    // The wavelength printer prints on glossy photo paper alone.
    const Outcome plain = run("target -o " + (root / "simulated-plain").string() + " --pack " +
                              (root / "pack").string() +
                              " --cmy-levels 2 --k-levels 2 --patch-mm 5 --page 47x27mm --margin 1 "
                              "--resolution 720x720 --media PlainPaper --simulated-measurements "
                              "wavelength");
    EXPECT_EQ(plain.status, 2);
    EXPECT_NE(plain.err.find("--media PhotoGlossy"), std::string::npos) << plain.err;
}

TEST_F(Cli, MeasureReadsTheChartOrAnImageInItsPlace) {
    const std::string measure = "measure --pack " + (root / "pack").string() +
                                " --resolution 720x720 --media PhotoGlossy --printer ink-model";
    const fs::path chart = root / "measure-chart", again = root / "measure-again";
    const Outcome r = run(measure + " -o " + chart.string());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("measured by the ink model PhotoGlossy (simulated)"), std::string::npos)
        << r.out;
    for (const char* group :
         {"  checker ", "  grey ", "  ramp: cyan ", "  dark ramp: black to red "})
        EXPECT_NE(r.out.find(group), std::string::npos) << group << "\n" << r.out;
    const std::string csv = slurp(chart / "measured.csv");
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 24 + 21 + 60 + 60);
    // Bare paper reads as paper.
    EXPECT_NE(csv.find("grey,0 %,255,255,255,100.00,0.00,-0.00,100.00,"), std::string::npos) << csv;
    // The chart given back as the image to print reads the same.
    const Outcome same =
        run(measure + " -o " + again.string() + " --image " + (chart / "chart.tif").string());
    ASSERT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(slurp(again / "measured.csv"), csv);
    // An image of another size cannot stand in for the chart.
    const Outcome other = run(measure + " -o " + (root / "measure-other").string() + " --image " +
                              (root / "rgb.png").string());
    EXPECT_EQ(other.status, 2);
    EXPECT_NE(other.err.find("is not of the chart's size"), std::string::npos) << other.err;
}

}  // namespace
}  // namespace inkdot::cli

// ---- Pictures upright, documents, batches -----------------------------------

namespace inkdot::cli {
namespace {

// An EXIF block (big-endian TIFF structure) that says only `orientation`.
std::string exifSaying(int orientation) {
    return std::string("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0", 19) + char(orientation) +
           std::string("\0\0\0\0\0\0", 6);
}

// A JPEG file with an APP1 EXIF marker put in after its first two bytes.
std::string jpegWithExif(const std::string& jpeg, const std::string& exif) {
    const std::string body = std::string("Exif\0\0", 6) + exif;
    const size_t n = body.size() + 2;
    return jpeg.substr(0, 2) + "\xFF\xE1" + char(n >> 8) + char(n & 0xFF) + body + jpeg.substr(2);
}

// A WebP file in the extended layout: the image chunk of `plain` (a
// simple WebP) after a VP8X header, then an EXIF chunk.
std::string webpWithExif(const std::string& plain, int width, int height, const std::string& exif) {
    auto le = [](uint32_t v, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out += char(v >> (8 * i));
        return out;
    };
    std::string exifChunk = "EXIF" + le(uint32_t(exif.size()), 4) + exif;
    if (exif.size() % 2) exifChunk += '\0';
    const std::string body = "WEBP" + std::string("VP8X") + le(10, 4) + char(0x08) +
                             std::string(3, '\0') + le(uint32_t(width - 1), 3) +
                             le(uint32_t(height - 1), 3) + plain.substr(12) + exifChunk;
    return "RIFF" + le(uint32_t(body.size()), 4) + body;
}

// A TIFF of several pages (8-bit, any colour space) with an orientation
// tag, and, when `thumbnail`, a reduced-resolution copy of the first page
// between the pages, as scanners and cameras write them.
void writeTiffPages(const fs::path& path, const std::vector<Image>& pages, int orientation = 1,
                    bool thumbnail = false) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    std::vector<Image> all = pages;
    if (thumbnail) {
        Image small = pages[0];
        small.width = 2, small.height = 2;
        small.pixels.resize(size_t(4 * small.channels()));
        all.insert(all.begin() + 1, small);
    }
    for (size_t i = 0; i < all.size(); ++i) {
        const Image& im = all[i];
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(im.width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(im.height));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(im.channels()));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                     im.space == ColourSpace::Cmyk  ? PHOTOMETRIC_SEPARATED
                     : im.space == ColourSpace::Rgb ? PHOTOMETRIC_RGB
                                                    : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(orientation));
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE,
                     uint32_t(thumbnail && i == 1 ? FILETYPE_REDUCEDIMAGE : FILETYPE_PAGE));
        const size_t row = size_t(im.width) * size_t(im.channels());
        for (int y = 0; y < im.height; ++y)
            TIFFWriteScanline(tif, const_cast<uint8_t*>(im.pixels.data()) + row * size_t(y),
                              uint32_t(y), 0);
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
}

// A PDF made by hand: each page its size in points and its drawing, and
// with `image` (RGB samples, `imageWidth` x `imageHeight`) an image the
// drawing shows as /Im0, as a scanned page holds its scan.
struct PdfPageSpec {
    double width, height;
    std::string drawing;
    std::string image = {};
    int imageWidth = 0, imageHeight = 0;
};

std::string makePdf(const std::vector<PdfPageSpec>& pages) {
    std::vector<std::string> objects;
    // Each page's first object: the page, then its drawing, then its image.
    std::vector<size_t> first;
    std::string kids;
    for (size_t i = 0, next = 3; i < pages.size(); ++i) {
        first.push_back(next);
        kids += std::to_string(next) + " 0 R ";
        next += pages[i].image.empty() ? 2 : 3;
    }
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " +
                      std::to_string(pages.size()) + " >>");
    for (size_t i = 0; i < pages.size(); ++i) {
        const auto& page = pages[i];
        char box[96];
        std::snprintf(box, sizeof box, "[0 0 %g %g]", page.width, page.height);
        const std::string resources =
            page.image.empty()
                ? ""
                : " /Resources << /XObject << /Im0 " + std::to_string(first[i] + 2) + " 0 R >> >>";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox " + std::string(box) + resources +
                          " /Contents " + std::to_string(first[i] + 1) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(page.drawing.size()) + " >>\nstream\n" +
                          page.drawing + "\nendstream");
        if (!page.image.empty())
            objects.push_back(
                "<< /Type /XObject /Subtype /Image /Width " + std::to_string(page.imageWidth) +
                " /Height " + std::to_string(page.imageHeight) +
                " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " +
                std::to_string(page.image.size()) + " >>\nstream\n" + page.image + "\nendstream");
    }
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t at : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", at);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// Grey: black on the left half, white on the right, a mid grey square in
// the top left corner: no two orientations look alike.
Image markedPicture(int w, int h) {
    Image im = solid(w, h, ColourSpace::Grey, {255});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 2; ++x)
            im.pixels[size_t(y * w + x)] = x < h / 3 && y < h / 3 ? 128 : 0;
    return im;
}

double meanDifference(const Image& a, const Image& b) {
    if (a.pixels.size() != b.pixels.size()) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        sum += std::abs(int(a.pixels[i]) - int(b.pixels[i]));
    return sum / double(a.pixels.size());
}

TEST(ImageFiles, EveryOrientationStandsUprightInJpegPngAndTiff) {
    const fs::path dir =
        fs::temp_directory_path() / ("inkdot_upright_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const Image picture = markedPicture(48, 24);
    writeImage(dir / "plain.jpg", picture);
    const std::string jpeg = slurp(dir / "plain.jpg");
    writeImage(dir / "plain.webp", picture);
    const std::string webp = slurp(dir / "plain.webp");
    std::string rows;
    for (int y = 0; y < picture.height; ++y)
        rows +=
            '\0' +
            std::string(reinterpret_cast<const char*>(&picture.pixels[size_t(y * picture.width)]),
                        size_t(picture.width));
    Image cmyk = cmykRamps();
    for (int v = 1; v <= 8; ++v) {
        SCOPED_TRACE("orientation " + std::to_string(v));
        Image upright = picture;
        applyOrientation(upright, v);
        std::ofstream(dir / "a.png", std::ios::binary)
            << handPng(48, 24, 8, 0, false, pngChunk("eXIf", exifSaying(v)), rows);
        std::ofstream(dir / "a.jpg", std::ios::binary) << jpegWithExif(jpeg, exifSaying(v));
        writeTiffPages(dir / "a.tif", {picture}, v);
        std::ofstream(dir / "a.webp", std::ios::binary)
            << webpWithExif(webp, 48, 24, exifSaying(v));
        for (const char* name : {"a.png", "a.tif", "a.jpg", "a.webp"}) {
            SCOPED_TRACE(name);
            const Image read = readImage(dir / name);
            EXPECT_EQ(read.width, upright.width);
            EXPECT_EQ(read.orientation, v);
            // WebP reads grey as RGB.
            const Image expected = std::string(name) == "a.webp" ? toRgb(upright) : upright;
            EXPECT_LT(meanDifference(read, expected), name == std::string("a.jpg") ? 4.0 : 0.001);
        }
        // CMYK TIFF samples take their own path through the reader.
        Image cmykUpright = cmyk;
        applyOrientation(cmykUpright, v);
        writeTiffPages(dir / "c.tif", {cmyk}, v);
        EXPECT_EQ(readImage(dir / "c.tif").pixels, cmykUpright.pixels);
    }
    // The eXIf chunk may also follow the pixels.
    std::string png = handPng(48, 24, 8, 0, false, "", rows);
    png.insert(png.size() - 12, pngChunk("eXIf", exifSaying(3)));
    std::ofstream(dir / "late.png", std::ios::binary) << png;
    EXPECT_EQ(readImage(dir / "late.png").orientation, 3);
    // A damaged EXIF block is let pass: the picture reads as stored.
    std::string damaged = exifSaying(6);
    damaged[7] = '\x70';  // its directory far past the block
    std::ofstream(dir / "damaged.jpg", std::ios::binary) << jpegWithExif(jpeg, damaged);
    const Image read = readImage(dir / "damaged.jpg");
    EXPECT_EQ(read.orientation, 0);
    EXPECT_EQ(read.width, 48);
    std::ofstream(dir / "damaged.png", std::ios::binary)
        << handPng(48, 24, 8, 0, false, pngChunk("eXIf", "XX" + damaged.substr(2)), rows);
    EXPECT_EQ(readImage(dir / "damaged.png").width, 48);
    fs::remove_all(dir);
}

TEST(ImageFiles, TiffPagesLeaveOutReducedCopies) {
    const fs::path dir = fs::temp_directory_path() / ("inkdot_pages_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const Image first = solid(6, 4, ColourSpace::Rgb, {200, 0, 0}),
                second = solid(3, 5, ColourSpace::Grey, {40});
    writeTiffPages(dir / "two.tif", {first, second}, 1, true);
    EXPECT_EQ(imagePageCount(dir / "two.tif"), 2);
    EXPECT_EQ(readImage(dir / "two.tif", 0).pixels, first.pixels);
    EXPECT_EQ(readImage(dir / "two.tif", 1).pixels, second.pixels);
    try {
        readImage(dir / "two.tif", 2);
        ADD_FAILURE() << "page 3 of 2 was read";
    } catch (const Failure& f) {
        EXPECT_EQ(f.status(), kExitImage);
        EXPECT_TRUE(contains(f.what(), "it has 2 pages, no page 3")) << f.what();
    }
    fs::remove_all(dir);
}

// The planes' dots in `bands` stripes down the page: the share of the
// pixels of each that hold a dot of plane `k`.
std::vector<double> dotsDown(const Planes& p, size_t k, int bands, int bits) {
    const PlaneHeader& h = p.headers[k];
    std::vector<double> out;
    for (int b = 0; b < bands; ++b) {
        const uint32_t y0 = h.height * uint32_t(b) / uint32_t(bands),
                       y1 = h.height * uint32_t(b + 1) / uint32_t(bands);
        const std::string rows =
            p.bytes[k].substr(size_t(y0) * h.rowBytes, size_t(y1 - y0) * h.rowBytes);
        out.push_back(double(dotsOf(rows, bits)) / double(uint64_t(y1 - y0) * h.width));
    }
    return out;
}

}  // namespace

class Documents : public Cli {
protected:
    static void SetUpTestSuite() {
        Cli::SetUpTestSuite();
        writeTiffPages(root / "two.tif", {solid(40, 30, ColourSpace::Rgb, {255, 230, 0}),
                                          solid(30, 40, ColourSpace::Rgb, {0, 150, 230})});
        // Portrait: black over the top half; red all over; landscape with
        // its left quarter black.
        std::ofstream(root / "doc.pdf", std::ios::binary)
            << makePdf({{160, 240, "0 0 0 rg 0 120 160 120 re f"},
                        {160, 240, "1 0 0 rg 0 0 160 240 re f"},
                        {240, 160, "0 0 0 rg 0 0 60 160 re f"}});
        Image quarter = solid(240, 160, ColourSpace::Rgb, {255, 255, 255});
        for (int y = 0; y < 160; ++y)
            for (int x = 0; x < 60; ++x)
                std::fill_n(&quarter.pixels[size_t(y * 240 + x) * 3], 3, uint8_t(0));
        writeImage(root / "quarter.png", quarter);
        writeImage(root / "chart.webp", drawChart(96, 136));
    }

    // `print` on a small portrait page with the summary.
    static Outcome printLoud(const std::string& files, const std::string& out,
                             const std::string& args) {
        return run("print " + files + " -o " + (root / out).string() + " --pack " +
                   (root / "pack").string() +
                   " --page 16x24mm --margin 1 --preview-width 100 --resolution 720x720 --dots 1 " +
                   args);
    }
    static std::string at(const std::string& name) { return (root / name).string(); }
};

TEST_F(Documents, EveryPageOfATiffGoesToItsNumberedFolder) {
    Outcome r = printLoud(at("two.tif"), "tiff", "");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "two.tif page 1 of 2 (RGB 40 x 30, TIFF)")) << r.out;
    EXPECT_TRUE(contains(r.out, "two.tif page 2 of 2 (RGB 30 x 40, TIFF)")) << r.out;
    EXPECT_TRUE(contains(r.out, "the job: 2 pages of 1 file printed")) << r.out;
    const Planes yellow = readPlanes(root / "tiff" / "page-1", kSixInks),
                 blue = readPlanes(root / "tiff" / "page-2", kSixInks);
    EXPECT_GT(dotsOf(yellow.bytes[2], 1), 10 * dotsOf(yellow.bytes[0], 1));  // yellow over cyan
    EXPECT_GT(dotsOf(blue.bytes[0], 1), 10 * dotsOf(blue.bytes[2], 1));
    // One page picked: one page in all, so straight into the folder as ever.
    r = printLoud(at("two.tif"), "tiff-2", "--pages 2 -q");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(root / "tiff-2" / "page-2"));
    EXPECT_EQ(readPlanes(root / "tiff-2", kSixInks).checksum, blue.checksum);
}

TEST_F(Documents, PdfPagesAreRenderedAtTheDevicesResolution) {
    const Outcome r = printLoud(at("doc.pdf"), "pdf", "--pages 1-2");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "doc.pdf page 1 of 3 (PDF, 56 x 85 mm)")) << r.out;
    EXPECT_TRUE(contains(r.out, "rendered at ")) << r.out;
    EXPECT_FALSE(fs::exists(root / "pdf" / "page-3"));
    // Page 1: black ink over the top half of the image, none below.
    const Planes top = readPlanes(root / "pdf" / "page-1", kSixInks);
    const std::vector<double> black = dotsDown(top, 3, 8, 1);
    EXPECT_GT(black[2], 0.5);
    EXPECT_LT(black[5], 0.01);
    // Page 2: red, of magenta and yellow, no cyan.
    const Planes red = readPlanes(root / "pdf" / "page-2", kSixInks);
    EXPECT_GT(dotsOf(red.bytes[1], 1), 100 * (dotsOf(red.bytes[0], 1) + 1));
    EXPECT_GT(dotsOf(red.bytes[2], 1), 100 * (dotsOf(red.bytes[0], 1) + 1));
}

TEST_F(Documents, ALandscapePdfPageTurnsAsAnImageDoes) {
    // The same picture as a PDF page and as a PNG, turned a quarter to fit
    // a portrait page (both inside the margin): the black lands in the same
    // lines.
    ASSERT_EQ(printLoud(at("doc.pdf"), "turned-pdf", "--pages 3 -q --fit").status, 0);
    ASSERT_EQ(printLoud(at("quarter.png"), "turned-png", "-q").status, 0);
    const std::vector<double> pdf = dotsDown(readPlanes(root / "turned-pdf", kSixInks), 3, 12, 1);
    const std::vector<double> png = dotsDown(readPlanes(root / "turned-png", kSixInks), 3, 12, 1);
    for (size_t b = 0; b < pdf.size(); ++b) EXPECT_NEAR(pdf[b], png[b], 0.03) << "stripe " << b;
    EXPECT_GT(pdf[1], 0.5);  // the picture's left edge is the page's top
    EXPECT_LT(pdf[10], 0.01);
}

// The extent of plane k's dots: across the middle line (to a byte's 8
// pixels) and down the lines that hold any, in device pixels.
std::pair<int, int> dotExtent(const Planes& p, size_t k) {
    const PlaneHeader& h = p.headers[k];
    const std::string& rows = p.bytes[k];
    const size_t middle = size_t(h.height / 2) * h.rowBytes;
    int first = -1, last = -1, lines = 0;
    for (uint32_t b = 0; b < h.rowBytes; ++b)
        if (rows[middle + b] != 0) {
            if (first < 0) first = int(b);
            last = int(b);
        }
    for (uint32_t y = 0; y < h.height; ++y)
        if (rows.find_first_not_of('\0', size_t(y) * h.rowBytes) < size_t(y + 1) * h.rowBytes)
            ++lines;
    return {first < 0 ? 0 : (last - first + 1) * 8 / int(h.bits), lines};
}

TEST(Placement, ADocumentPrintsAtItsOwnSizeShrunkOnlyToFitThePaper) {
    const PageSize a4 = parsePageSize("A4"), letter = parsePageSize("Letter");
    constexpr double kPt = 72 / 25.4;  // points a mm
    const struct {
        const char* what;
        PageSize paper;
        double width, height;  // the page in points; an image's pixels
        const char* how;       // "" (a document's own size), fit, scale (100 %) or image
        double printedW, printedH, percent;
        bool turned;
    } cases[] = {
        {"Letter on Letter", letter, 612, 792, "", 215.9, 279.4, 100, false},
        {"a book page on A4", a4, 140 * kPt, 210 * kPt, "", 140, 210, 100, false},
        {"a book page on Letter", letter, 140 * kPt, 210 * kPt, "", 140, 210, 100, false},
        {"A4 in whole points on A4", a4, 595, 842, "", 209.9, 297, 100, false},
        {"A4 on Letter shrinks", letter, 595.28, 841.89, "", 197.6, 279.4, 94.1, false},
        {"Letter on A4 shrinks", a4, 612, 792, "", 210, 271.8, 97.3, false},
        {"a landscape Letter page on Letter turns", letter, 792, 612, "", 215.9, 279.4, 100, true},
        {"a book page with --fit grows", a4, 140 * kPt, 210 * kPt, "fit", 194, 291, 138.6, false},
        {"Letter at --scale 100 on Letter", letter, 612, 792, "scale", 215.9, 279.4, 100, false},
        {"an image is fitted inside the margin", a4, 1000, 1500, "image", 194, 291, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PrintSettings st;
        const std::string how = c.how;
        st.fit = how == "fit";
        if (how == "scale") st.scalePercent = 100;
        const Placement p =
            placePicture(st, c.paper, 720, 720, c.width, c.height, how == "image" ? 0 : 72);
        EXPECT_NEAR(p.printedW, c.printedW, 0.05);
        EXPECT_NEAR(p.printedH, c.printedH, 0.05);
        EXPECT_NEAR(p.percent, c.percent, 0.05);
        EXPECT_EQ(p.rotate, c.turned);
        EXPECT_EQ(p.fitted, how == "fit" || how == "image");
        EXPECT_EQ(p.ownSize, how.empty());
        EXPECT_EQ(p.width, deviceLength(p.printedW, 720));
    }
    PrintSettings both;
    both.fit = true;
    both.scalePercent = 50;
    EXPECT_THROW(placePicture(both, a4, 720, 720, 612, 792, 72), Failure);
}

TEST_F(Documents, LetterAndBookPagesPrintAtTheirOwnSize) {
    // Each page black to its edges: a Letter page, a 140 x 210 mm book page
    // and an A4 page, on Letter paper.
    constexpr double kPt = 72 / 25.4;
    const auto black = [](double w, double h) {
        return "0 0 0 rg 0 0 " + std::to_string(w) + " " + std::to_string(h) + " re f";
    };
    std::ofstream(root / "sizes.pdf", std::ios::binary)
        << makePdf({{612, 792, black(612, 792)},
                    {140 * kPt, 210 * kPt, black(140 * kPt, 210 * kPt)},
                    {595.28, 841.89, black(595.28, 841.89)}});
    const std::string args = " --pack " + (root / "pack").string() +
                             " --page Letter --resolution 720x360 --dots 1 --preview-width 100";
    Outcome r = run("print " + at("sizes.pdf") + " -o " + (root / "sizes").string() + args);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* size : {"(215.9 x 279.4 mm, 100.0 % of its own size)",
                             "(140.0 x 210.0 mm, 100.0 % of its own size)",
                             "(197.6 x 279.4 mm, 94.1 % of its own size)",
                             "on the whole paper (a document carries its own margins)"})
        EXPECT_TRUE(contains(r.out, size)) << size << "\n" << r.out;
    // The ink covers the page's own size on the paper: 720 pixels an inch
    // across, 360 down, to within a millimetre.
    const auto mm = [](std::pair<int, int> e) {
        return std::pair{e.first / 720.0 * 25.4, e.second / 360.0 * 25.4};
    };
    const auto letter = mm(dotExtent(readPlanes(root / "sizes" / "page-1", kSixInks), 3));
    EXPECT_NEAR(letter.first, 215.9, 1);
    EXPECT_NEAR(letter.second, 279.4, 1);
    const auto book = mm(dotExtent(readPlanes(root / "sizes" / "page-2", kSixInks), 3));
    EXPECT_NEAR(book.first, 140, 1);
    EXPECT_NEAR(book.second, 210, 1);
    const auto a4 = mm(dotExtent(readPlanes(root / "sizes" / "page-3", kSixInks), 3));
    EXPECT_NEAR(a4.first, 197.6, 1);
    EXPECT_NEAR(a4.second, 279.4, 1);
    // Asked to, the book page grows to fill the paper inside the margin.
    r = run("print " + at("sizes.pdf") + " -o " + (root / "sizes-fit").string() + args +
            " --pages 2 --fit");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "(182.3 x 273.4 mm, fitted, 130.2 %)")) << r.out;
    const auto grown = mm(dotExtent(readPlanes(root / "sizes-fit", kSixInks), 3));
    EXPECT_NEAR(grown.second, 273.4, 1);
    // --fit takes no size of its own.
    r = run("print " + at("sizes.pdf") + " -o " + (root / "sizes-bad").string() + args +
            " --fit --scale 50");
    EXPECT_EQ(r.status, 2);
}

TEST_F(Documents, AScannedPageIsRenderedOnceAndPrintsAsItsImage) {
    // One image filling the page, as a scanner makes them; the same pixels
    // as a PNG are fitted to the same box.
    const Image picture = toRgb(markedPicture(48, 72));
    const std::string samples(picture.pixels.begin(), picture.pixels.end());
    std::ofstream(root / "scan.pdf", std::ios::binary)
        << makePdf({{48, 72, "q 48 0 0 72 0 0 cm /Im0 Do Q", samples, 48, 72}});
    writeImage(root / "scan.png", picture);
    PrintSettings st;
    st.pack = root / "pack";
    st.page = "16x24mm";
    st.marginMm = 1;
    st.resolution = "2880x720";
    st.inks = InkSet::Six;
    st.previewWidth = 100;
    st.quiet = true;
    st.fit = true;
    const auto print = [&](const char* file, FileKind kind, const char* out) {
        st.outDir = root / out;
        return printPage(st, {root / file, kind, 0, 1}, nullptr);
    };
    const int before = PdfPage::renders();
    const PrintResult whole = print("scan.pdf", FileKind::Pdf, "scan-pdf");
    EXPECT_EQ(PdfPage::renders(), before + 1);
    const auto said = [](const PrintResult& r, const std::string& what) {
        for (const std::string& d : r.details)
            if (contains(d, what)) return true;
        return false;
    };
    EXPECT_TRUE(said(whole, ", once and whole")) << whole.details.back();
    EXPECT_TRUE(said(whole, ", the device's pixels")) << whole.details.back();
    print("scan.png", FileKind::Png, "scan-png");
    // A budget that holds the page's image at the device's resolution less
    // than four times over: rendered at half the resolution across, the
    // scaler making up the rest.
    st.maxMemoryMb = 10;
    const PrintResult half = print("scan.pdf", FileKind::Pdf, "scan-half");
    EXPECT_EQ(PdfPage::renders(), before + 2);
    EXPECT_TRUE(said(half, "scaled to the device's pixels")) << half.details.back();
    EXPECT_EQ(half.imageWidth, whole.imageWidth);
    const Planes pdf = readPlanes(root / "scan-pdf", kSixInks),
                 png = readPlanes(root / "scan-png", kSixInks),
                 halved = readPlanes(root / "scan-half", kSixInks);
    for (size_t k : {size_t(3), size_t(0)}) {
        SCOPED_TRACE(kSixInks[k]);
        const std::vector<double> a = dotsDown(pdf, k, 12, 2), b = dotsDown(png, k, 12, 2),
                                  c = dotsDown(halved, k, 12, 2);
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_NEAR(a[i], b[i], 0.03) << "stripe " << i;
            EXPECT_NEAR(c[i], a[i], 0.03) << "stripe " << i;
        }
    }
}

TEST_F(Documents, APageThatTakesTooMuchMemoryOrTimeIsRefused) {
    // An image drawn a hundred times the page's size, which the renderer
    // scales whole before it clips (about 9 GB here), and a drawing of
    // twenty thousand fills of the whole page, seconds of work.
    const Image tile = solid(8, 8, ColourSpace::Rgb, {0, 90, 200});
    std::string fills;
    for (int i = 0; i < 20000; ++i) fills += "0 0 m 0 68 45 68 45 0 c f\n";
    std::ofstream(root / "hostile.pdf", std::ios::binary)
        << makePdf({{45, 68, "q 4500 0 0 6800 -2000 -3000 cm /Im0 Do Q",
                     std::string(tile.pixels.begin(), tile.pixels.end()), 8, 8},
                    {45, 68, fills}});
    const struct {
        const char* args;
        const char* says;
    } cases[] = {
        {"--pages 1", "page 1 needs more memory to render than --max-memory 2048 MB"},
        {"--pages 1 --max-memory 64", "page 1 needs more memory to render than --max-memory 64 MB"},
        {"--pages 2 --max-time 0.2", "page 2 took longer than --max-time 0.2 s to render"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = printLoud(at("hostile.pdf"), "hostile", c.args);
        EXPECT_EQ(r.status, 3);
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
        EXPECT_TRUE(contains(r.err, "hostile.pdf")) << r.err;
        // Refused before any file is written.
        EXPECT_FALSE(fs::exists(root / "hostile" / "cyan.tif"));
    }
    // Limits a page needs to work with are refused up front.
    for (const char* bad : {"--max-memory 0", "--max-time 0", "--max-memory x"})
        EXPECT_EQ(printLoud(at("hostile.pdf"), "hostile", bad).status, 2) << bad;
}

TEST_F(Documents, WebpPrintsAsThePngOfTheSamePixels) {
    ASSERT_EQ(print("chart.webp", "webp", "--dots 2").status, 0);
    ASSERT_EQ(print("rgb.png", "webp-png", "--dots 2").status, 0);
    EXPECT_EQ(readPlanes(root / "webp", kSixInks).checksum,
              readPlanes(root / "webp-png", kSixInks).checksum);
}

TEST_F(Documents, AnExifTurnedPhotoPrintsUpright) {
    // Stored on its side (48 x 24) with orientation 6: printed as the
    // upright 24 x 48 picture, in the same place on the page.
    const Image picture = markedPicture(48, 24);
    Image upright = picture;
    applyOrientation(upright, 6);
    writeImage(root / "side.jpg", picture);
    std::ofstream(root / "camera.jpg", std::ios::binary)
        << jpegWithExif(slurp(root / "side.jpg"), exifSaying(6));
    writeImage(root / "upright.png", upright);
    const Outcome camera = printLoud(at("camera.jpg"), "camera", "--rotate no");
    const Outcome png = printLoud(at("upright.png"), "upright", "--rotate no");
    ASSERT_EQ(camera.status, 0) << camera.err;
    EXPECT_TRUE(contains(camera.out, "orientation: turned a quarter clockwise to stand upright"))
        << camera.out;
    auto placement = [](const std::string& out) {
        return out.substr(out.find("page "), out.find(", margin") - out.find("page "));
    };
    EXPECT_EQ(placement(camera.out), placement(png.out));
    // A grey picture: printed in black ink alone.
    const std::vector<double> a = dotsDown(readPlanes(root / "camera", {"black"}), 0, 8, 1);
    const std::vector<double> b = dotsDown(readPlanes(root / "upright", {"black"}), 0, 8, 1);
    for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 0.03) << "stripe " << i;
}

TEST_F(Documents, ABatchPrintsEachPageAsAloneOnAnyNumberOfThreads) {
    // Two files of one stem, a CMYK and a grey file and a two-page TIFF.
    const std::string files = at("rgb.png") + " " + at("rgb.jpg") + " " + at("cmyk.tif") + " " +
                              at("grey.pgm") + " " + at("two.tif");
    const Outcome r = printLoud(files, "batch", "-j 2");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "the job: 6 pages of 5 files printed")) << r.out;
    EXPECT_TRUE(contains(r.out, "on 2 threads")) << r.out;
    for (const char* part : {"rgb.png (RGB 96 x 136, PNG)", "rgb.jpg (RGB 96 x 136, JPEG)",
                             "cmyk.tif (CMYK 64 x 48, TIFF)", "grey.pgm (grey 64 x 48, PNM)",
                             "two.tif page 2 of 2", "all pages together"})
        EXPECT_TRUE(contains(r.out, part)) << part;
    const struct {
        const char* folder;
        const char* alone;
        const char* file;
        const char* args;
    } pages[] = {{"rgb.png", "alone-rgb", "rgb.png", ""},
                 {"rgb.jpg", "alone-jpg", "rgb.jpg", ""},
                 {"cmyk", "alone-cmyk", "cmyk.tif", ""},
                 {"two/page-1", "alone-two", "two.tif", "--pages 1"}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.folder);
        ASSERT_EQ(printLoud(at(p.file), p.alone, std::string(p.args) + " -q").status, 0);
        EXPECT_EQ(readPlanes(root / "batch" / p.folder, kSixInks).checksum,
                  readPlanes(root / p.alone, kSixInks).checksum);
    }
    EXPECT_TRUE(fs::exists(root / "batch" / "grey" / "black.tif"));
    EXPECT_TRUE(fs::exists(root / "batch" / "two" / "page-2" / "preview.png"));
    // One thread: the same planes.
    ASSERT_EQ(printLoud(files, "batch-1", "-j 1 -q").status, 0);
    EXPECT_EQ(readPlanes(root / "batch-1" / "cmyk", kSixInks).checksum,
              readPlanes(root / "batch" / "cmyk", kSixInks).checksum);
}

TEST_F(Documents, AFailedPageIsNamedAndTheOthersStillPrint) {
    std::ofstream(root / "broken.png") << "these are not pixels\n";
    const Outcome r = printLoud(at("yellow.png") + " " + at("broken.png") + " " + at("doc.pdf"),
                                "partial", "--pages 2");
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(contains(r.err, "broken.png")) << r.err;
    EXPECT_TRUE(contains(r.err, "yellow.png: it has 1 page and --pages 2 picks none of them"))
        << r.err;
    EXPECT_TRUE(contains(r.err, "2 of 3 pages failed")) << r.err;
    EXPECT_TRUE(contains(r.out, "1 page of 3 files printed, 2 failed")) << r.out;
    EXPECT_TRUE(fs::exists(root / "partial" / "doc" / "page-2" / "magenta.tif"));
}

TEST_F(Documents, PageAndThreadOptionsAreChecked) {
    const struct {
        const char* args;
        int status;
        const char* says;
    } cases[] = {{"--pages 3-1", 2, "range 3-1 runs backwards"},
                 {"--pages 1,x", 2, "'x' is not a page number"},
                 {"--pages 0", 2, "pages count from 1"},
                 {"--pages 4-", 3, "it has 3 pages and --pages 4- picks none of them"},
                 {"-j 0", 2, "jobs"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = printLoud(at("doc.pdf"), "bad", c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
    }
    std::ofstream(root / "locked.pdf") << "%PDF-1.4\nthis is no document\n";
    const Outcome r = printLoud(at("locked.pdf"), "bad", "");
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(contains(r.err, "locked.pdf")) << r.err;
}

}  // namespace inkdot::cli
