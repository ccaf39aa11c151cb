// The default pack driven through the library's own sequences: the colour
// matching chooses and decodes each table, the halftone sequence takes the
// lookup table and the pack's halftone resources, and the lines come out as
// dots of the right inks.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "inkdot/inkdot.h"
#include "respack/respack.h"
#include "support/default_pack.h"

namespace {

using respack::Bytes;

// The default pack, written once for the suite.
class PackSequence : public inkdot::test::DefaultPackTest {};

// A printing setting as the colour-matching sequence takes it: media, quality and bits become
// keyB, numberA and numberB, and inks is both numberC and the channel count the resulting lut must
// report (4 on the three-colour settings, 6 on the six-ink ones).
struct Setting {
    const char* name;
    int media, quality, bits, inks;
};

// Runs the colour-matching sequence for a setting and hands back the object
// (the caller deletes it) and the resources asked for, in order.
struct CmRun {
    // The context CmNew made; each test releases it with CmDelete once done with its lut.
    CmContext* cm = nullptr;
    // Every resource number the sequence asked for, in order: CmNew's first request, then each
    // number a CmSetResource call wrote back, up to but not including -1.
    std::vector<int32_t> asked;
    // Status of the last CmSetResource call; a failure stops the loop, so this holds the failing
    // code rather than a later one.
    int32_t result = 0;
};

// The sequence is a request loop: CmNew writes the first wanted resource number into next, each
// CmSetResource takes the bytes for that number and writes the following one, and -1 ends it. The
// guard stops after eight requests, so a sequence that never ends shows up as a wrong asked list
// instead of a hang.
CmRun runColourMatching(const Setting& s, const CmTagList* tags,
                        const std::function<const Bytes&(int)>& resource) {
    CmParams params{};
    params.numberC = s.inks;
    params.keyB = s.media;
    params.tags = tags;
    CmSelect select{};
    select.keyA = 0;  // the default: Standard, with the colour re-mapping
    select.level = 2;
    select.pixelLayout = 1;
    select.numberA = s.quality;
    select.numberB = s.bits;
    select.numberD = 1;
    CmRun run;
    int32_t next = -5;
    EXPECT_EQ(CmNew(&params, &select, 0, &next, &run.cm), INKDOT_OK);
    for (int guard = 0; next != -1 && guard < 8; ++guard) {
        run.asked.push_back(next);
        run.result = CmSetResource(run.cm, resource(next).data(), &next);
        if (run.result != INKDOT_OK) break;
    }
    return run;
}

// Tests below pick settings by position: 1 is plain six-ink one-bit, 2 and 3 matte two-bit, 5
// glossy six-ink two-bit, 6 plain draft six-ink.
constexpr Setting kSettings[] = {
    {"PlainDraftRgb", 0, 1, 1, 4}, {"PlainNormalSix", 0, 2, 1, 6},
    {"MatteFineRgb", 1, 3, 2, 4},  {"MatteFineSixTwoBit", 1, 3, 2, 6},
    {"GlossyBestRgb", 2, 4, 2, 4}, {"GlossyBestSixTwoBit", 2, 4, 2, 6},
    {"PlainDraftSix", 0, 1, 1, 6},
};

TEST_F(PackSequence, ColourMatchingChoosesAndDecodesEveryTable) {
    // Resource 0 is the pack's index; respack::chooseTable on it gives the table number the
    // library should pick, so the expected requests are exactly the index and then that table.
    const respack::ParsedIndex index =
        respack::parseIndex(std::string(resource(0).begin(), resource(0).end()));
    for (const Setting& s : kSettings) {
        SCOPED_TRACE(s.name);
        const int32_t expected = respack::chooseTable(
            index, {.keyB = s.media, .numberA = s.quality, .numberB = s.bits, .numberC = s.inks});
        ASSERT_NE(expected, 0);
        CmRun run = runColourMatching(s, nullptr, resource);
        EXPECT_EQ(run.result, INKDOT_OK);
        EXPECT_EQ(run.asked, (std::vector<int32_t>{0, expected}));
        const CmLut* lut = CmGetLut(run.cm);
        const Bytes& table = resource(expected);
        EXPECT_EQ(lut->resource, expected);
        EXPECT_EQ(lut->channels, s.inks);
        // The lut is checked against raw bytes of the table resource: byte 72 gives the point
        // count of the first axis, and bytes 48 and 49 read as a big-endian 16-bit value give
        // percentAt0. Four-ink settings expect a single point on the fourth axis, so their grid
        // spans only three inputs.
        EXPECT_EQ(lut->points[0], table[72]);
        EXPECT_EQ(lut->points[3], s.inks == 6 ? table[72] : 1);
        EXPECT_EQ(lut->percentAt0, (table[48] << 8) | table[49]);
        // Only a two-bit six-ink setting is expected to carry the extra block.
        EXPECT_EQ(lut->extraBlock != nullptr, s.bits == 2 && s.inks == 6);
        // The grid still reads as ink: white takes none, black takes black.
        const size_t nodes =
            size_t(lut->points[0]) * lut->points[1] * lut->points[2] * lut->points[3];
        // The grid's last node, the corner with every input at its maximum; e.g. points {9, 9, 9,
        // 1} with 4 channels give 729 nodes, so last starts at byte 2912.
        const uint8_t* last = lut->grid + (nodes - 1) * lut->channels;
        if (s.inks == 4) {
            EXPECT_EQ(last[3], 0);                       // (255, 255, 255): paper white
            EXPECT_GT(lut->grid[3], 200);                // (0, 0, 0): black ink
            EXPECT_GT(lut->singleChannelTable[0], 200);  // grey ramp: black at 0
            EXPECT_LE(lut->singleChannelTable[254], 8);  // and hardly any near white
        } else {
            EXPECT_EQ(lut->singleChannelTable[255], 0);  // K = 0
            EXPECT_GT(lut->singleChannelTable[0], 200);  // solid K
        }
        EXPECT_EQ(CmDelete(run.cm), INKDOT_OK);
    }
}

TEST_F(PackSequence, CurveStageRunsThroughTheSecondIndex) {
    for (const Setting& s : {kSettings[1], kSettings[4]}) {
        SCOPED_TRACE(s.name);
        // The curve selector is passed as a tag, not fetched by request; it adds four requests
        // after the table: 980 and 990, then two in the table's thousand block.
        const Bytes& selector = resource(s.inks == 6 ? 6013 : 6012);
        CmTagList tags{1, {{INKDOT_TAG_CURVE_SELECTOR, selector.data()}}};
        CmRun run = runColourMatching(s, &tags, resource);
        EXPECT_EQ(run.result, INKDOT_OK);
        ASSERT_EQ(run.asked.size(), 6u);
        // e.g. a table numbered 3127 gives base 3000, so the last two requests must be 3900 and
        // 3950.
        const int32_t base = run.asked[1] / 1000 * 1000;
        EXPECT_EQ(run.asked[2], 980);
        EXPECT_EQ(run.asked[3], 990);
        EXPECT_EQ(run.asked[4], base + 900);
        EXPECT_EQ(run.asked[5], base + 950);
        EXPECT_EQ(CmDelete(run.cm), INKDOT_OK);
    }
}

TEST_F(PackSequence, CurveSetItemsEndTheSequence) {
    struct Case {
        Setting setting;
        int item, tag;
    };
    for (const Case& c : {Case{kSettings[2], 6001, INKDOT_TAG_CURVE_SET},
                          Case{kSettings[1], 6002, INKDOT_TAG_CURVE_SET},
                          Case{kSettings[2], 6003, INKDOT_TAG_CURVE_SET_TABLE},
                          Case{kSettings[3], 6004, INKDOT_TAG_CURVE_SET_TABLE}}) {
        SCOPED_TRACE(c.item);
        CmTagList tags{1, {{c.tag, resource(c.item).data()}}};
        // Each item runs twice, without and with its tag, so the two grids can be compared; the
        // tagged run must still ask only for the index and the table.
        CmRun plain = runColourMatching(c.setting, nullptr, resource);
        CmRun bent = runColourMatching(c.setting, &tags, resource);
        EXPECT_EQ(bent.result, INKDOT_OK);
        EXPECT_EQ(bent.asked.size(), 2u);
        // The curves moved some grid values.
        const CmLut *a = CmGetLut(plain.cm), *b = CmGetLut(bent.cm);
        const size_t bytes =
            size_t(a->points[0]) * a->points[1] * a->points[2] * a->points[3] * a->channels;
        EXPECT_NE(std::memcmp(a->grid, b->grid, bytes), 0);
        EXPECT_EQ(CmDelete(plain.cm), INKDOT_OK);
        EXPECT_EQ(CmDelete(bent.cm), INKDOT_OK);
    }
}

// Halftoning with the separation tables of the pack.
struct Run {
    HalftoneContext* ht = nullptr;
    std::vector<int32_t> asked;
    int32_t result = 0;
};

HalftoneParams halftoneParams(int method, int inkSet, int x, int y, int bits) {
    HalftoneParams p{};
    p.method = method;
    p.inkSet = inkSet;
    // Six-ink pixels arrive as four bytes each and take input format 4; the one-ink cases feed one
    // byte per pixel with format 0.
    p.inputFormat = inkSet == 3 ? 4 : 0;
    p.xResolution = x;
    p.yResolution = y;
    p.outputBits = bits;
    // SolidsAt2880CoverEveryPixel halftones exactly this many pixels per line.
    p.maxPixels = 256;
    p.version = INKDOT_HALFTONE_VERSION;
    return p;
}

TEST_F(PackSequence, HalftoneSequencesTakeThePacksResources) {
    struct Case {
        const char* name;
        Setting setting;
        int method, inkSet, list, x, y;
        std::vector<int32_t> asked;  // after the list
    };
    const Case cases[] = {
        {"SixInkDiffusion720", kSettings[1], 1, 3, 5001, 720, 720, {5100, 5201}},
        {"OneInkDiffusion720x360", kSettings[1], 1, 0, 5001, 720, 360, {5100, 5202}},
        {"SixInkTwoBit1440", kSettings[3], 1, 3, 5001, 1440, 720, {5100, 5200}},
        {"SixInkTwoBit2880Records", kSettings[5], 1, 3, 5001, 2880, 720, {5100, 5204, 5300}},
        {"OneInkTwoBitRecords", kSettings[5], 1, 0, 5001, 2880, 720, {5100, 5204, 5300}},
        {"SixInkDitherBayer", kSettings[1], 3, 3, 5003, 720, 720, {5100, 5210}},
        {"SixInkDitherTwoBit", kSettings[3], 3, 3, 5002, 1440, 720, {5100, 5200}},
        {"OneInkDitherBayer", kSettings[1], 3, 0, 5003, 720, 720, {5100, 5210}},
        {"OneInkDitherBlueNoise360", kSettings[6], 3, 0, 5002, 720, 360, {5100, 5200}},
        {"SeparationPath", kSettings[1], 3, 3, 5007, 720, 720, {5100, 5203}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CmRun cm = runColourMatching(c.setting, nullptr, resource);
        ASSERT_EQ(cm.result, INKDOT_OK);
        const HalftoneParams params = halftoneParams(c.method, c.inkSet, c.x, c.y, c.setting.bits);
        HalftoneContext* ht = nullptr;
        int32_t tableClass = 0;
        // The halftone context reads the colour-matching lut, and each case deletes the halftone
        // context before the colour-matching one.
        ASSERT_EQ(HalftoneNew(&params, CmGetLut(cm.cm), 0, &tableClass, &ht), INKDOT_OK);
        std::vector<int32_t> asked;
        int32_t next = c.list;
        // Same request loop as colour matching, starting from the list resource; the closing -1 is
        // not recorded, so asked holds only the requests after the list, and the guard allows six.
        for (int guard = 0; next != -1 && guard < 6; ++guard) {
            ASSERT_EQ(HalftoneSetResource(ht, resource(next).data(), &next), INKDOT_OK)
                << "after " << asked.size();
            if (next != -1) asked.push_back(next);
        }
        EXPECT_EQ(asked, c.asked);

        // White takes no ink, a solid takes its inks: one line of each. At
        // 2880 dpi a line of dots covers the paper at about half the slots.
        const int pixels = 64, bytesPerPlane = pixels * c.setting.bits / 8;
        // Set bits a solid line must reach: nine tenths of all bits, or four tenths at 2880 dpi;
        // e.g. 64 pixels at two bits are 128 bits, so 115 at 1440 dpi and 51 at 2880.
        const int solid = pixels * c.setting.bits * (c.x == 2880 ? 4 : 9) / 10;
        const int planes = c.inkSet == 3 ? 6 : 1;
        // Halftones one line of 64 copies of pixel and counts set bits per plane; a two-bit code
        // of 3 counts twice. Each colour runs on its own line number.
        auto dots = [&](const std::vector<uint8_t>& pixel, int line) {
            std::vector<uint8_t> src;
            for (int i = 0; i < pixels; ++i) src.insert(src.end(), pixel.begin(), pixel.end());
            std::vector<uint8_t> out(size_t(bytesPerPlane) * planes, 0);
            EXPECT_EQ(
                Halftone(ht, src.data(), out.data(), bytesPerPlane, 0, pixels, 0, 1, line, 0, 0),
                INKDOT_OK);
            std::vector<int> count(planes);
            for (int p = 0; p < planes; ++p)
                for (int i = 0; i < bytesPerPlane; ++i)
                    count[p] += __builtin_popcount(out[size_t(p) * bytesPerPlane + i]);
            return count;
        };
        // In six-ink input the fourth byte drives plane 3 and the third byte plane 2, while the
        // first byte spreads over planes 0 and 4.
        if (c.inkSet == 3) {
            EXPECT_EQ(dots({0, 0, 0, 0}, 0), std::vector<int>(6, 0));
            const auto black = dots({0, 0, 0, 255}, 1);
            EXPECT_GE(black[3], solid);
            EXPECT_EQ(black[0] + black[1] + black[2] + black[4] + black[5], 0);
            const auto yellow = dots({0, 0, 255, 0}, 2);
            EXPECT_GE(yellow[2], solid);
            EXPECT_EQ(yellow[0] + yellow[1] + yellow[3] + yellow[4] + yellow[5], 0);
            // Mid cyan takes both cyan inks and nothing else.
            const auto cyan = dots({128, 0, 0, 0}, 3);
            EXPECT_GT(cyan[0], 0);
            EXPECT_GT(cyan[4], 0);
            EXPECT_EQ(cyan[1] + cyan[2] + cyan[3] + cyan[5], 0);
        } else {
            EXPECT_EQ(dots({0}, 0)[0], 0);
            EXPECT_GE(dots({255}, 1)[0], solid);
        }
        EXPECT_EQ(HalftoneDelete(ht), INKDOT_OK);
        EXPECT_EQ(CmDelete(cm.cm), INKDOT_OK);
    }
}

// At 2880 dpi the kernels place a dot on at most every other pixel and each
// dot is two pixels wide: the pack's matrix there keeps a solid's dots on
// every other pixel, so that they cover the paper without gaps or overlaps.
TEST_F(PackSequence, SolidsAt2880CoverEveryPixel) {
    for (int inkSet : {0, 3}) {
        SCOPED_TRACE(inkSet);
        CmRun cm = runColourMatching(kSettings[5], nullptr, resource);
        ASSERT_EQ(cm.result, INKDOT_OK);
        const HalftoneParams params = halftoneParams(1, inkSet, 2880, 720, 2);
        HalftoneContext* ht = nullptr;
        int32_t tableClass = 0;
        ASSERT_EQ(HalftoneNew(&params, CmGetLut(cm.cm), 0, &tableClass, &ht), INKDOT_OK);
        // Follows the request chain from list 5001 until -1, without a guard on its length.
        for (int32_t next = 5001; next != -1;)
            ASSERT_EQ(HalftoneSetResource(ht, resource(next).data(), &next), INKDOT_OK);
        const int pixels = 256, planes = inkSet == 3 ? 6 : 1, black = inkSet == 3 ? 3 : 0;
        const std::vector<uint8_t> pixel =
            inkSet == 3 ? std::vector<uint8_t>{0, 0, 0, 255} : std::vector<uint8_t>{255};
        std::vector<uint8_t> src;
        for (int i = 0; i < pixels; ++i) src.insert(src.end(), pixel.begin(), pixel.end());
        int bare = 0;
        for (int line = 0; line < 64; ++line) {
            // Two bits per pixel put four pixels in each byte, so 256 pixels take 64 bytes per
            // plane.
            std::vector<uint8_t> out(size_t(pixels / 4) * size_t(planes), 0);
            ASSERT_EQ(Halftone(ht, src.data(), out.data(), pixels / 4, 0, pixels, 0, 1, line, 0, 0),
                      INKDOT_OK);
            const uint8_t* row = &out[size_t(black) * size_t(pixels / 4)];
            // Reads the two-bit code of pixel x, leftmost pixel in the top bits; e.g. x = 5 is
            // byte 1 shifted right by 4.
            auto dot = [&](int x) { return (row[x / 4] >> (6 - 2 * (x % 4))) & 3; };
            // Past the first pixels, where the line's diffusion settles.
            for (int x = 16; x < pixels; ++x) bare += !dot(x) && !dot(x - 1);
        }
        // bare counts pixels where neither the pixel nor its left neighbour holds a dot; with
        // two-pixel-wide dots such a pixel is left uncovered, and over 64 lines there must be
        // none.
        EXPECT_EQ(bare, 0);
        EXPECT_EQ(HalftoneDelete(ht), INKDOT_OK);
        EXPECT_EQ(CmDelete(cm.cm), INKDOT_OK);
    }
}

}  // namespace
