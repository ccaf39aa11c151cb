// The error walks of the kernels (registers, a vector window) and the
// marker-bit slot packer of the one-ink kernels against the plain in-memory
// forms they replace.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "kernels/diffusion.h"
#include "support/error_span.h"

namespace inkdot {
namespace {

using kernels::EntrySpan;
using kernels::ErrorWalk;

// One pixel's step on a walk or on the in-memory reference: `action` 0..6
// diffuses `error` by one of a spread of patterns (narrow to the widest,
// with parity, B5's half shares among them), 7 and 8 by the blend of B0 and
// B1 either way, 9 passes the carry on, 10 drops the entry and the carry.
inline constexpr int kActions = 11;

template <class Line>
void step(Line& line, int action, int32_t error, uint32_t oddMask) {
    using namespace kernels;
    switch (action) {
        case 0: return diffuseOn<kM1>(line, error, oddMask);
        case 1: return diffuseOn<kA0>(line, error, oddMask);
        case 2: return diffuseOn<kB0>(line, error, oddMask);
        case 3: return diffuseOn<kA2>(line, error, oddMask);
        case 4: return diffuseOn<kB4>(line, error, oddMask);
        case 5: return diffuseOn<kA5>(line, error, oddMask);
        case 6: return diffuseOn<kB5>(line, error, oddMask);
        case 7: return diffuseEither<kB0, kB1>(line, error, false, oddMask);
        case 8: return diffuseEither<kB0, kB1>(line, error, true, oddMask);
        case 9: return line.passCarry();
        default: return line.clearOwn();
    }
}

// The in-memory reference: EntrySpan with its own carry, and the blank rules
// written out as the kernels state them.
struct MemoryLine {
    uint16_t* own;
    uint16_t carry = 0;

    template <int Offset>
    void add(uint32_t share) {
        EntrySpan{own, carry}.add<Offset>(share);
    }
    void writeOwn(uint32_t share) { EntrySpan{own, carry}.writeOwn(share); }
    void holdBack(uint32_t share) { EntrySpan{own, carry}.holdBack(share); }
    void passCarry() { kernels::passCarry(own, carry); }
    void clearOwn() {
        *own = 0;
        carry = 0;
    }
};

// Walks random stretches of a random error line with a walk and with the
// in-memory reference side by side, one random step per pixel: each pixel
// collects the same entry and the lines end alike.
template <class Walk>
void expectAsInMemory(uint32_t seed) {
    std::mt19937 random(seed);
    constexpr int32_t kPixels = 96;
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<int16_t> start(size_t(kPixels + 2 * kernels::kErrorLineGuard));
        for (int16_t& e : start) e = int16_t(random());
        std::vector<int16_t> walked = start, reference = start;
        const int32_t x0 = int32_t(random() % 40), count = int32_t(random() % 50);

        Walk walk(walked.data(), x0);
        MemoryLine memory{kernels::errorEntry(reference.data(), x0)};
        for (int32_t i = 0; i < count; ++i) {
            ASSERT_EQ(walk.collected(), kernels::signedEntry(memory.own)) << trial << " " << i;
            const int action = int(random() % uint32_t(kActions));
            // Errors reach past 16 bits in both directions, so additions wrap.
            const int32_t error = int32_t(random() % 80000) - 40000;
            const uint32_t oddMask = random() % 2 ? ~0u : 0u;
            step(walk, action, error, oddMask);
            step(memory, action, error, oddMask);
            walk.advance();
            ++memory.own;
        }
        walk.finish();
        ASSERT_EQ(walked, reference) << "trial " << trial;
    }
}

TEST(ErrorWalk, LeavesTheLineAsAdditionsInMemoryDo) {
    expectAsInMemory<ErrorWalk>(7);
}

TEST(MemoryWalk, LeavesTheLineAsAdditionsInMemoryDo) {
    expectAsInMemory<kernels::MemoryWalk>(9);
}

#ifdef INKDOT_KERNELS_SSE2
TEST(WindowWalk, LeavesTheLineAsAdditionsInMemoryDo) {
    expectAsInMemory<kernels::WindowWalk>(11);
}
#endif

TEST(SlotPacker, PacksAsTheMaskPackerAtEveryOffset) {
    std::mt19937 random(11);
    for (int trial = 0; trial < 400; ++trial) {
        const int32_t count = int32_t(random() % 40);
        std::vector<uint8_t> before(16);
        for (uint8_t& b : before) b = uint8_t(random());
        std::vector<uint32_t> slots(static_cast<size_t>(count));
        for (uint32_t& s : slots) s = uint32_t(random());

        for (int32_t offset = 0; offset < 8; ++offset) {
            std::vector<uint8_t> one = before, oneRef = before;
            kernels::SlotPacker<1> p1(one.data(), offset);
            kernels::DotPacker<1> r1(oneRef.data(), 0, offset);
            for (uint32_t s : slots) {
                p1.put(s & 1);
                r1.mark(0, kernels::dotCode((s & 1) != 0));
                r1.next();
            }
            p1.finish();
            r1.finish();
            ASSERT_EQ(one, oneRef) << "one bit, trial " << trial << " offset " << offset;
            if (offset >= 4) continue;

            std::vector<uint8_t> two = before, twoRef = before;
            kernels::SlotPacker<2> p2(two.data(), offset);
            kernels::DotPacker<2> r2(twoRef.data(), 0, offset);
            for (uint32_t s : slots) {
                p2.put(s & 3);
                r2.mark(0, (s & 3) * 0x55u);
                r2.next();
            }
            p2.finish();
            r2.finish();
            ASSERT_EQ(two, twoRef) << "two bits, trial " << trial << " offset " << offset;
        }
    }
}

}  // namespace
}  // namespace inkdot
