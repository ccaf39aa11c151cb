// The line frame: which kernel serves each mode and combination and with
// which pair value, the range checks, the hand-off of mode 7, the expansion
// of repeated input pixels, and whole lines through a complete object.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "halftone/call_frame.h"
#include "halftone/halftone_context.h"
#include "halftone/separation_sequence.h"
#include "kernels/kernels.h"
#include "support/halftone_fixtures.h"

namespace inkdot {
namespace {

using namespace kernels;
using test::Bytes;
using test::HalftoneObject;

// ---------------------------------------------------------------------------
// Kernel choice

struct KernelCase {
    // Each case's name becomes the test's suffix through the naming lambda at the end of the
    // instantiation.
    const char* name;
    // inkSet 0 picks the one-ink params and table, and any other value picks the separated ones;
    // the remaining fields overwrite those defaults one by one.
    int32_t method, inkSet, outputBits, x, y, pairFlag, inputScale;
    Kernel* kernel;  // null: no kernel serves it (INKDOT_UNSUPPORTED)
    // The expected pair value is checked only when a kernel is expected; with no kernel, the
    // choice must carry 0 whatever this field holds.
    int32_t pair;
};

class KernelChoiceTable : public ::testing::TestWithParam<KernelCase> {};

// The object must be created without error before chooseKernel runs. The kernel is compared by
// address, so the test needs the very kernel object, not one that behaves alike.
TEST_P(KernelChoiceTable, ByModeAndParams) {
    const KernelCase& c = GetParam();
    HalftoneParams params = c.inkSet == 0 ? test::singleInkParams() : test::separatedParams();
    params.method = c.method;
    params.inkSet = c.inkSet;
    params.outputBits = c.outputBits;
    params.xResolution = c.x;
    params.yResolution = c.y;
    params.pairFlag = c.pairFlag;
    params.inputScale = c.inputScale;
    HalftoneObject object(params, c.inkSet == 0 ? test::singleInkLut() : test::separationLut());
    ASSERT_EQ(object.created, INKDOT_OK);
    const KernelChoice choice = chooseKernel(*object.context);
    EXPECT_EQ(choice.kernel, c.kernel);
    EXPECT_EQ(choice.pairFlag, c.kernel != nullptr ? c.pair : 0);
}

// The table's cases show these rules: method 3 dithers, but not one ink at two bits; method 0 and
// one-bit output at 2880 have no kernel for either ink set. A separated one-bit 720 x 360 case
// gets its own kernel, while one ink at 720 x 360 does not. Method 5 on separated ink falls to the
// plain binary separated kernel.
INSTANTIATE_TEST_SUITE_P(
    Cases, KernelChoiceTable,
    ::testing::Values(
        // Modes that name their kernel.
        KernelCase{"Mode1", 1, 3, 2, 360, 720, 1, -1, &HalftoneMultiSepMode, 1},
        KernelCase{"Mode4", 1, 3, 2, 360, 720, 0, 0, &HalftoneMultiSepMode, 0},
        KernelCase{"Mode3", 1, 0, 2, 360, 720, 1, -1, &HalftoneMultiMode, 1},
        KernelCase{"Mode6", 1, 0, 2, 360, 720, 0, 0, &HalftoneMultiMode, 0},
        // Mode 0, threshold matrix.
        KernelCase{"DitherOneInk", 3, 0, 1, 720, 720, 0, 0, &HalftoneDither, 0},
        KernelCase{"DitherOneInkTwoBit", 3, 0, 2, 720, 720, 0, 0, nullptr, 0},
        KernelCase{"DitherSeparatedDepth4", 3, 3, 4, 720, 720, 0, 0, &HalftoneDitherSep, 0},
        KernelCase{"DitherSeparatedTwoBit", 3, 3, 2, 720, 720, 0, 0, &HalftoneDitherMultiSep, 0},
        KernelCase{"DitherHalfWidth", 3, 3, 2, 360, 720, 0, 0, &HalftoneDitherMultiSep, 0},
        KernelCase{"Method0", 0, 0, 1, 720, 720, 0, 0, nullptr, 0},
        // Mode 0, diffusion, separated.
        KernelCase{"Separated2880TwoBit", 1, 3, 2, 2880, 720, 0, 0, &HalftoneMultiSep2880, 0},
        KernelCase{"Separated2880OneBit", 1, 3, 1, 2880, 720, 0, 0, nullptr, 0},
        KernelCase{"Separated1440TwoBit", 1, 3, 2, 1440, 720, 0, 0, &HalftoneMultiSep1440, 0},
        KernelCase{"Separated1440OneBit", 1, 3, 1, 1440, 720, 0, 0, &HalftoneBinarySep1440, 0},
        KernelCase{"SeparatedTwoBit", 1, 3, 2, 720, 720, 0, 0, &HalftoneMultiSep, 0},
        KernelCase{"SeparatedOneBit720x360", 1, 3, 1, 720, 360, 0, 0, &HalftoneBinarySep360, 0},
        KernelCase{"SeparatedOneBit", 1, 3, 1, 720, 720, 0, 0, &HalftoneBinarySep, 0},
        KernelCase{"SeparatedOtherMethod", 5, 3, 1, 720, 720, 0, 0, &HalftoneBinarySep, 0},
        // Mode 0, diffusion, one ink.
        KernelCase{"OneInk2880TwoBit", 1, 0, 2, 2880, 720, 0, 0, &HalftoneMulti2880, 0},
        KernelCase{"OneInk2880OneBit", 1, 0, 1, 2880, 720, 0, 0, nullptr, 0},
        KernelCase{"OneInk1440TwoBit", 1, 0, 2, 1440, 720, 0, 0, &HalftoneMulti1440, 0},
        KernelCase{"OneInk1440OneBit", 1, 0, 1, 1440, 720, 0, 0, &HalftoneBinary1440, 0},
        KernelCase{"OneInkTwoBit", 1, 0, 2, 720, 360, 0, 0, &HalftoneMulti, 0},
        KernelCase{"OneInkOneBit", 1, 0, 1, 720, 360, 0, 0, &HalftoneBinary, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Expansion

struct ExpandCase {
    // replication is the copy factor the context must derive from inputScale. inputPixelsRead
    // sizes the source buffer exactly. copies is how many output pixels must be written, counted
    // from the start of the line.
    const char* name;
    int32_t inkSet, inputScale, maxPixels, pixelCount;
    int32_t replication;
    int32_t inputPixelsRead, copies;
};

class Expansion : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(Expansion, RepeatsInputPixels) {
    const ExpandCase& c = GetParam();
    HalftoneParams params = c.inkSet == 0 ? test::singleInkParams() : test::separatedParams();
    params.inputScale = c.inputScale;
    params.maxPixels = c.maxPixels;
    HalftoneObject object(params, c.inkSet == 0 ? test::singleInkLut() : test::separationLut());
    ASSERT_EQ(object.call(test::standardList()), INKDOT_OK);
    HalftoneContext& context = *object.context;
    ASSERT_EQ(context.replication, c.replication);
    // A one-ink pixel takes one byte and a separated pixel takes four.
    const size_t bytes = c.inkSet == 0 ? 1 : 4;
    uint8_t* line = expandedLine(context);
    // The 0xEE fill marks every byte the expansion must leave alone, out to maxPixels.
    std::memset(line, 0xEE, bytes * size_t(c.maxPixels));

    // Exactly the input pixels that may be read: the sanitizer build sees any more.
    std::vector<uint8_t> src(size_t(std::max(c.inputPixelsRead, 1)) * bytes);
    // Source bytes run 1, 2, 3, …, so each copy shows which input pixel it came from, and no
    // source byte can equal the 0xEE fill.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i + 1);
    expandLine(context, src.data(), c.pixelCount);

    // Output pixel o must repeat input pixel o / replication; with replication 3, pixel 7 comes
    // from input pixel 2.
    for (int32_t o = 0; o < c.copies; ++o)
        ASSERT_EQ(
            std::memcmp(line + size_t(o) * bytes, &src[size_t(o / c.replication) * bytes], bytes),
            0)
            << "copy " << o;
    // Any byte past the last expected copy, up to maxPixels, must still hold the fill.
    for (size_t at = size_t(c.copies) * bytes; at < bytes * size_t(c.maxPixels); ++at)
        ASSERT_EQ(line[at], 0xEE) << "byte " << at;
}

// In these cases inputScale 2, 3 and 4 give replication 3, 2 and 5. Count 7 at times 3 reads three
// pixels and writes all nine copies, but a maxPixels of 8 cuts it to eight. Counts 5, 7 and 8 at
// times 2 all read two pixels and write four copies. Count 0 writes nothing, and its source still
// holds one pixel because of the max.
INSTANTIATE_TEST_SUITE_P(Cases, Expansion,
                         ::testing::Values(
                             // Three input pixels give nine copies, seven of them within the count.
                             ExpandCase{"Times3Count7", 3, 2, 16, 7, 3, 3, 9},
                             ExpandCase{"Times3Count7OneByte", 0, 2, 16, 7, 3, 3, 9},
                             // The copies stop at the end of the expanded line.
                             ExpandCase{"Times3Count7Max8", 3, 2, 8, 7, 3, 3, 8},
                             ExpandCase{"Times3Count9", 3, 2, 16, 9, 3, 3, 9},
                             // inputScale 3: two copies of pixels that stand for two each; n = 4.
                             ExpandCase{"Times2Count8", 3, 3, 16, 8, 2, 2, 4},
                             // An odd count also writes the pixel its last output pixel reads.
                             ExpandCase{"Times2Count7", 3, 3, 16, 7, 2, 2, 4},
                             ExpandCase{"Times2Count5", 0, 3, 16, 5, 2, 2, 4},
                             ExpandCase{"Times5Count1", 3, 4, 16, 1, 5, 1, 5},
                             ExpandCase{"Count0", 3, 2, 16, 0, 3, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Whole lines through Halftone

class LineTest : public test::BlockCountedTest {
protected:
    // A complete one-ink, one-bit diffusion object at 720 x 720.
    std::unique_ptr<HalftoneObject> complete(HalftoneParams params = test::singleInkParams()) {
        // The five-entry table is the one every line test runs with, and the whole set-up sequence
        // runs before any line.
        auto object =
            std::make_unique<HalftoneObject>(params, test::singleInkLut({0, 64, 128, 192, 255}));
        // EXPECT rather than ASSERT, because a fatal assertion cannot return from a helper that
        // yields a value.
        EXPECT_EQ(object->runSequence(), INKDOT_OK);
        return object;
    }
};

// In one-bit output each set bit is one dot, so the bit count gives the dots on the line.
int dots(const std::vector<uint8_t>& out) {
    int n = 0;
    for (uint8_t b : out) n += __builtin_popcount(b);
    return n;
}

TEST_F(LineTest, DotsFollowTheInput) {
    auto object = complete();
    struct Case {
        uint8_t value;
        int least, most;
    };
    int line = 0;
    // The 64 pixels fill 8 output bytes, so 255 must set all 64 bits, 0 must set none, and 128
    // must land between 16 and 48. Each value runs four lines with a rising line index, and out is
    // cleared before each one, so only the fourth line is counted.
    for (Case c : {Case{0, 0, 0}, Case{255, 64, 64}, Case{128, 16, 48}}) {
        std::vector<uint8_t> src(64, c.value), out(8, 0);
        for (int repeat = 0; repeat < 4; ++repeat, ++line) {
            std::fill(out.begin(), out.end(), 0);
            ASSERT_EQ(Halftone(object->context, src.data(), out.data(), 0, 0, 64, 0, 1, line, 0, 0),
                      INKDOT_OK);
        }
        EXPECT_GE(dots(out), c.least) << int(c.value);
        EXPECT_LE(dots(out), c.most) << int(c.value);
    }
}

// With maxPixels 64, startX plus pixelCount may reach 64 but not 65, whichever of the two carries
// the length.
TEST_F(LineTest, RangeChecks) {
    auto object = complete();
    HalftoneContext* context = object->context;
    std::vector<uint8_t> src(64, 100), out(9, 0);
    EXPECT_EQ(Halftone(context, src.data(), out.data(), 0, 0, 60, 4, 1, 0, 0, 0), INKDOT_OK);
    EXPECT_EQ(Halftone(context, src.data(), out.data(), 0, 0, 60, 5, 1, 0, 0, 0),
              INKDOT_LINE_TOO_LONG);
    EXPECT_EQ(Halftone(context, src.data(), out.data(), 0, 0, 0, 64, 1, 0, 0, 0), INKDOT_OK);
    EXPECT_EQ(Halftone(context, src.data(), out.data(), 0, 0, 1, 64, 1, 0, 0, 0),
              INKDOT_LINE_TOO_LONG);
    // Negative values are refused before the unsigned sum could wrap.
    EXPECT_EQ(Halftone(context, src.data(), out.data(), 0, 0, 10, -1, 1, 0, 0, 0),
              INKDOT_LINE_TOO_LONG);
    // A count of -1 with start 2 sums to 1, which would pass a bare sum check, so the sign must be
    // checked on its own.
    EXPECT_EQ(Halftone(context, src.data(), out.data(), 0, 0, -1, 2, 1, 0, 0, 0),
              INKDOT_LINE_TOO_LONG);
    // Both INT32_MIN values and INT32_MAX plus 1 would overflow a 32-bit signed sum, so they must
    // be refused whatever the sum's type.
    EXPECT_EQ(Halftone(context, src.data(), out.data(), 0, 0, INT32_MIN, INT32_MIN, 1, 0, 0, 0),
              INKDOT_LINE_TOO_LONG);
    EXPECT_EQ(Halftone(context, src.data(), out.data(), 0, 0, INT32_MAX, 1, 1, 0, 0, 0),
              INKDOT_LINE_TOO_LONG);
}

// A call with a bad range must not touch the expanded line, and a good one must fill only as far
// as it needs.
TEST_F(LineTest, RangeIsCheckedBeforeTheExpansion) {
    HalftoneParams params = test::singleInkParams();
    params.inputScale = 2;
    auto object = complete(params);
    HalftoneContext* context = object->context;
    // inputScale 2 gives replication 3, so six output pixels take exactly two input pixels, and
    // byte 6 stays untouched.
    ASSERT_EQ(context->replication, 3);
    uint8_t* line = expandedLine(*context);
    std::memset(line, 0xEE, 64);
    std::vector<uint8_t> src(64, 7), out(9, 0);
    EXPECT_EQ(Halftone(context, src.data(), out.data(), 0, 0, 60, 5, 1, 0, 0, 0),
              INKDOT_LINE_TOO_LONG);
    EXPECT_EQ(line[0], 0xEE);
    EXPECT_EQ(Halftone(context, src.data(), out.data(), 0, 0, 6, 0, 1, 0, 0, 0), INKDOT_OK);
    EXPECT_EQ(line[0], 7);
    EXPECT_EQ(line[5], 7);
    EXPECT_EQ(line[6], 0xEE);
}

TEST_F(LineTest, SpareArgumentHasNoEffect) {
    std::vector<uint8_t> src(64);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 4);
    std::vector<uint8_t> first;
    // Each value gets a fresh object so that no state carries over, and the last of three lines
    // must match byte for byte across 0, 1 and -7.
    for (int32_t spare : {0, 1, -7}) {
        auto object = complete();
        std::vector<uint8_t> out(8, 0);
        for (int line = 0; line < 3; ++line)
            ASSERT_EQ(
                Halftone(object->context, src.data(), out.data(), 0, 0, 64, 0, 1, line, spare, 0),
                INKDOT_OK);
        // The first value's output becomes the reference the others are compared against.
        if (first.empty()) first = out;
        EXPECT_EQ(out, first) << spare;
    }
}

// Method 0 has no kernel, as in the choice table, yet the set-up sequence still succeeds; only the
// line call reports it.
TEST_F(LineTest, NoKernelMeansUnsupported) {
    HalftoneParams params = test::singleInkParams();
    params.method = 0;
    HalftoneObject object(params, test::singleInkLut());
    ASSERT_EQ(object.runSequence(), INKDOT_OK);
    std::vector<uint8_t> src(64, 1), out(8, 0x5A);
    EXPECT_EQ(Halftone(object.context, src.data(), out.data(), 0, 0, 8, 0, 1, 0, 0, 0),
              INKDOT_UNSUPPORTED);
    // The refused line leaves the output buffer as it was.
    EXPECT_EQ(out[0], 0x5A);
}

TEST_F(LineTest, SeparationPathGoesItsOwnWay) {
    HalftoneParams params = test::separatedParams();
    params.method = 3;
    HalftoneObject object(params, test::separationLut());
    // Method 3 with separated ink puts the context on the separation path at creation, before the
    // sequence runs.
    ASSERT_EQ(object.context->mode, Mode::separationPath);
    ASSERT_EQ(object.runSequence(), INKDOT_OK);
    std::vector<uint8_t> src(64 * 4);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 3);
    struct Args {
        int32_t bitOffset, pixelCount, startX, enable;
    };
    // The cases vary the bit offset and start, include one range that ends past maxPixels (5 + 60
    // = 65), and turn enable off once.
    for (Args a : {Args{0, 16, 0, 1}, Args{3, 20, 5, 1}, Args{9, 4, 0, 1}, Args{0, 60, 5, 1},
                   Args{0, 8, 0, 0}}) {
        // Both buffers start the same, so any write by only one of the two calls shows up in the
        // comparison.
        std::vector<uint8_t> viaFrame(6 * 8, 0x11), direct(6 * 8, 0x11);
        const int32_t framed = Halftone(object.context, src.data(), viaFrame.data(), 8, a.bitOffset,
                                        a.pixelCount, a.startX, a.enable, 2, 0, 0);
        // The check uses the params copy, so it relies on that copy's maxPixels matching the
        // context's.
        if (a.startX + a.pixelCount > params.maxPixels) {
            // The frame checks the range for every path, this one too.
            EXPECT_EQ(framed, INKDOT_LINE_TOO_LONG);
            EXPECT_EQ(viaFrame, direct);
            continue;
        }
        // The direct call runs only for ranges in bounds, with the same arguments, so its result
        // and buffer are the reference for the framed call.
        const int32_t handed =
            separationPathLine(*object.context, src.data(), direct.data(), 8, a.bitOffset,
                               a.pixelCount, a.startX, a.enable, 2, 0, 0);
        EXPECT_EQ(framed, handed) << a.bitOffset << " " << a.pixelCount;
        EXPECT_EQ(viaFrame, direct);
    }
}

}  // namespace
}  // namespace inkdot
