/*
 * Builds a test bench for the six-plane separation kernels: the constructor sets a linear
 * quantiser, zeroes a table with 32 levels per axis and two error lines, and attach points both
 * the block table and the kernel view at those buffers. Tests write table entries with setEntry,
 * run a kernel on an input line into the fixture's planes, and read the result back as single
 * dots, two-bit codes or strings of them. setMatrix replaces the base's matrix and re-attaches.
 * Free helpers build repeated or randomly wandering pixel lines and run two kernels on one input
 * for comparison.
 */
#include "support/separation_fixtures.h"

#include <algorithm>
#include <string>

#include "frame/mem_block.h"

namespace inkdot::test {

SeparationFixture::SeparationFixture(int32_t outputBits, int32_t maxPixels) : base(maxPixels) {
    HalftoneParams& p = params();
    p.inkSet = 3;
    p.inputFormat = 4;
    p.outputBits = outputBits;
    context().errorLineCount = 3;
    // Each channel value c quantises to level c/8, 0 to 31, matching the table's 32 levels per
    // axis; e.g. 201 gives level 25.
    for (int c = 0; c < 256; ++c) setQuantiser(uint8_t(c), uint8_t(c / 8), 255);
    table.assign(size_t(32 * 32 * 32 * 32) * kernels::kSeparationEntryBytes, 0);
    lines_[0].assign(base.errorLine().size(), 0);
    lines_[1].assign(base.errorLine().size(), 0);
    attach();
}

// Both the block views and the kernel view hold raw pointers into these vectors, so this must run
// again after anything that reallocates them or the base's buffers.
void SeparationFixture::attach() {
    BlockTable& b = context().blocks;
    setView(b[kSeparationTable], table.data(), nullptr, int32_t(table.size()));
    setView(b[kQuantiser], quantiser.data(), nullptr, 512);
    setView(b[kLevelRecords], records.data(), nullptr, int32_t(records.size() * 8));
    // Error lines hold 16-bit entries, hence two bytes per element.
    setView(b[kErrorLineB], lines_[0].data(), nullptr, int32_t(lines_[0].size() * 2));
    setView(b[kErrorLineC], lines_[1].data(), nullptr, int32_t(lines_[1].size() * 2));
    kernels::KernelView& v = view();
    v.separationTable = table.data();
    v.quantiser = quantiser.data();
    v.levelRecords = records.data();
    v.errorLines[1] = lines_[0].data();
    v.errorLines[2] = lines_[1].data();
}

void SeparationFixture::setMatrix(int32_t width, int32_t height, std::vector<int32_t> values) {
    base.setMatrix(width, height, std::move(values));
    attach();
}

void SeparationFixture::setEntry(const Levels& k, const Amounts& amounts) {
    // The four levels index the table row-major with k[0] most significant; e.g. {1, 2, 3, 4}
    // gives ((1*32+2)*32+3)*32+4 = 34916.
    const size_t index = size_t(((k[0] * 32 + k[1]) * 32 + k[2]) * 32 + k[3]);
    std::copy(amounts.begin(), amounts.end(),
              table.begin() + ptrdiff_t(index * kernels::kSeparationEntryBytes));
}

int16_t& SeparationFixture::entry(int line, int32_t x) {
    // x counts pixels from the first real entry; the guard entries before it let x reach as low as
    // minus kErrorLineGuard.
    return errorLine(line)[size_t(kernels::kErrorLineGuard + x)];
}

void SeparationFixture::clearErrorLines() {
    for (int line = 0; line < 3; ++line)
        std::fill(errorLine(line).begin(), errorLine(line).end(), 0);
}

int32_t SeparationFixture::run(kernels::Kernel& kernel, const std::vector<uint8_t>& input,
                               int32_t pixelCount, int32_t startX, int32_t lineNumber,
                               int32_t bitOffset, int32_t pairFlag, int32_t enable) {
    // The kernel takes bitOffset before pixelCount and enable before lineNumber, unlike this
    // method's parameter order.
    return kernel(view(), state(), input.data(), planes.data(), kPlaneStride, bitOffset, pixelCount,
                  startX, enable, lineNumber, pairFlag, 0);
}

bool SeparationFixture::dot(int plane, int32_t slot) const {
    const uint8_t byte = planes[size_t(plane * kPlaneStride + slot / 8)];
    // One bit per slot, leftmost slot in the top bit; e.g. slot 10 is bit 5 of byte 1.
    return (byte >> (7 - slot % 8) & 1) != 0;
}

uint32_t SeparationFixture::code(int plane, int32_t slot) const {
    const uint8_t byte = planes[size_t(plane * kPlaneStride + slot / 4)];
    // Two bits per slot, leftmost slot in the top pair; e.g. slot 5 is byte 1 shifted right by 4.
    return byte >> (6 - 2 * (slot % 4)) & 3u;
}

std::string SeparationFixture::dots(int plane, int32_t count) const {
    std::string s;
    for (int32_t i = 0; i < count; ++i) s += dot(plane, i) ? 'x' : '.';
    return s;
}

std::string SeparationFixture::codes(int plane, int32_t count) const {
    std::string s;
    for (int32_t i = 0; i < count; ++i) s += char('0' + code(plane, i));
    return s;
}

std::vector<uint8_t> repeatPixel(const std::array<uint8_t, 4>& c, int32_t count) {
    std::vector<uint8_t> input;
    for (int32_t i = 0; i < count; ++i) input.insert(input.end(), c.begin(), c.end());
    return input;
}

std::array<uint8_t, 4> channelsOf(const Levels& k) {
    // 8k+1 quantises back to k through the c/8 quantiser, e.g. level 3 gives 25 and 25/8 = 3, and
    // never yields 0, so an all-zero pixel only comes from wanderingLine's blank case.
    return {uint8_t(8 * k[0] + 1), uint8_t(8 * k[1] + 1), uint8_t(8 * k[2] + 1),
            uint8_t(8 * k[3] + 1)};
}

void randomEntries(SeparationFixture& f, std::mt19937& rng, int levels0) {
    auto below = [&rng](int n) { return int(rng() % uint32_t(n)); };
    for (int k0 = 0; k0 < levels0; ++k0)
        for (int k1 = 0; k1 < 4; ++k1)
            for (int k2 = 0; k2 < 4; ++k2)
                for (int k3 = 0; k3 < 4; ++k3) {
                    Amounts a;
                    // Each amount is zero with probability one in four, otherwise uniform over 0
                    // to 255; channels 1 to 3 use levels 0 to 3 and channel 0 up to levels0 minus
                    // 1.
                    for (uint8_t& v : a) v = uint8_t(below(4) == 0 ? 0 : below(256));
                    f.setEntry({k0, k1, k2, k3}, a);
                }
}

std::vector<uint8_t> wanderingLine(std::mt19937& rng, int32_t count, int top0, int blankOneIn) {
    auto below = [&rng](int n) { return int(rng() % uint32_t(n)); };
    std::vector<uint8_t> input;
    Levels k{top0 / 2, 1, 2, 1};
    for (int32_t i = 0; i < count; ++i) {
        for (int ch = 0; ch < 4; ++ch) {
            const int top = ch == 0 ? top0 : 3;
            // Per channel, one step in sixteen jumps to any level from 0 to top, otherwise moves
            // by -1, 0 or +1 clamped to that range; channels 1 to 3 top out at 3 as randomEntries
            // fills them.
            k[size_t(ch)] =
                below(16) == 0 ? below(top + 1) : std::clamp(k[size_t(ch)] + below(3) - 1, 0, top);
        }
        // A blankOneIn of 0 never blanks; otherwise about one pixel in blankOneIn is all zero.
        const bool blank = blankOneIn != 0 && below(blankOneIn) == 0;
        const auto px = blank ? std::array<uint8_t, 4>{} : channelsOf(k);
        input.insert(input.end(), px.begin(), px.end());
    }
    return input;
}

TwinOutputs runTwins(kernels::Kernel& kernel, kernels::Kernel& twin, SeparationFixture& f,
                     const std::vector<uint8_t>& input, int32_t planeStride, int32_t bitOffset,
                     int32_t pixelCount, int32_t startX, int32_t lineNumber) {
    // Both outputs start filled with 0x5A, so bytes a kernel does not write stay equal only when
    // neither kernel writes them. A failing kernel leaves an empty vector, which differs from any
    // output of a successful one. The two kernels run one after the other on f's shared state, so
    // the twin starts from whatever the first kernel left there.
    TwinOutputs out{std::vector<uint8_t>(6 * size_t(planeStride), 0x5A),
                    std::vector<uint8_t>(6 * size_t(planeStride), 0x5A)};
    if (kernel(f.view(), f.state(), input.data(), out.kernel.data(), planeStride, bitOffset,
               pixelCount, startX, 1, lineNumber, 0, 0) != INKDOT_OK)
        out.kernel.clear();
    if (twin(f.view(), f.state(), input.data(), out.twin.data(), planeStride, bitOffset, pixelCount,
             startX, 1, lineNumber, 0, 0) != INKDOT_OK)
        out.twin.clear();
    return out;
}

}  // namespace inkdot::test
