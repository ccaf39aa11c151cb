/*
 * PatchPrinter turns patch values into linear colours by printing them through the library as the
 * driver would, then counting the ink dots each patch gets. run sets up a colour-matching context
 * from the one-line index and the 4D table, builds a halftone context on that context's LUT and
 * feeds it the halftone resource chain. It then halftones the patches row by row, spreads the dots
 * with the ink model's Footprint, and tallies dot combinations inside each patch's margins into
 * sparse shares (DotMix). printCmyk and printBlack weight the model's reflectance for each
 * combination by those shares.
 */
#include "colour/patch_print.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>

#include "inkdot/inkdot.h"

namespace inkdot::colour {
namespace {

// The inks of the planes the six-ink kernels write, plane by plane: the
// dark inks and black first, then the light inks.
constexpr InkId kSixPlanes[] = {InkId::Cyan,  InkId::Magenta,   InkId::Yellow,
                                InkId::Black, InkId::LightCyan, InkId::LightMagenta};
constexpr InkId kOnePlane[] = {InkId::Black};

// Never returns: each library failure becomes a runtime_error naming the call and its result code.
[[noreturn]] void failed(const char* call, int32_t result) {
    throw std::runtime_error(std::string("printing patches: ") + call + " failed with result " +
                             std::to_string(result));
}

// An index of one line that chooses the patch table (resource 1) for the
// records below.
respack::Bytes patchIndex(int bits) {
    respack::IndexOptions o;
    o.lines = {{1, 200, "Standard", "Patches", 1, bits, "Matched", 6, 1, ""}};
    o.keyA = {"Auto", "Graphics", "Neutral", "Standard"};
    o.keyB = {"Patches"};
    o.keyC = {"None", "Linear", "Custom", "Vivid", "Matched"};
    const std::string text = respack::indexText(o);
    respack::Bytes out(text.begin(), text.end());
    // A zero byte ends the index text in the resource.
    out.push_back(0);
    return out;
}

// Owns a library object for the length of a run.
struct Objects {
    CmContext* cm = nullptr;
    HalftoneContext* ht = nullptr;
    // Deletes in reverse order of creation; the halftone context was built on the colour context's
    // LUT.
    ~Objects() {
        if (ht) HalftoneDelete(ht);
        if (cm) CmDelete(cm);
    }
};

}  // namespace

PatchPrinter::PatchPrinter(respack::Bytes table4d, ResourceSource halftone, PrintPath path,
                           InkModel model, PatchLayout layout)
    : table_(std::move(table4d)),
      halftone_(std::move(halftone)),
      path_(path),
      model_(std::move(model)),
      layout_(layout) {
    if (path_.bits != 1 && path_.bits != 2)
        throw std::invalid_argument("patches print with one-bit or two-bit dots");
    // At least one pixel must lie inside the margins, so the counted area is never zero; e.g. size
    // 32, margin 6 leaves 20 by 20 = 400 pixels.
    if (layout_.size < 2 * layout_.margin + 1 || layout_.perRow < 1)
        throw std::invalid_argument("a patch must keep something inside its margins");
}

std::span<const InkId> sixInkPlanes() {
    return kSixPlanes;
}

// Each interior pixel adds 1/area to one combination, so a patch's shares sum to 1 and this is the
// area-weighted mean of the combinations' looks.
Linear mixReflectance(const DotMix& mix, std::span<const Linear> look) {
    Linear sum;
    for (const auto& [e, share] : mix)
        sum.r += share * look[e].r, sum.g += share * look[e].g, sum.b += share * look[e].b;
    return sum;
}

std::vector<DotMix> PatchPrinter::mixCmyk(std::span<const Cmyk> patches) const {
    std::vector<uint8_t> input;
    input.reserve(patches.size() * 4);
    // Four bytes a patch, in C, M, Y, K order, as run reads them when bytesPerPixel is 4.
    for (const Cmyk& p : patches) input.insert(input.end(), {p.c, p.m, p.y, p.k});
    return run(input, 4, patches.size());
}

std::vector<Linear> PatchPrinter::printCmyk(std::span<const Cmyk> patches) const {
    // One look per combination of the six planes, indexed the same way run numbers combinations.
    const std::vector<Linear> look = model_.combinations(kSixPlanes, path_.bits);
    std::vector<Linear> out;
    out.reserve(patches.size());
    for (const DotMix& mix : mixCmyk(patches)) out.push_back(mixReflectance(mix, look));
    return out;
}

std::vector<Linear> PatchPrinter::printBlack(std::span<const uint8_t> values) const {
    const std::vector<Linear> look = model_.combinations(kOnePlane, path_.bits);
    std::vector<Linear> out;
    out.reserve(values.size());
    for (const DotMix& mix : run(values, 1, values.size()))
        out.push_back(mixReflectance(mix, look));
    return out;
}

std::vector<DotMix> PatchPrinter::run(std::span<const uint8_t> input, int bytesPerPixel,
                                      size_t count) const {
    // Four bytes a pixel means the six-ink path; anything else is treated as one black plane.
    const bool six = bytesPerPixel == 4;
    const int bits = path_.bits, size = layout_.size, margin = layout_.margin;
    // A short run keeps fewer columns: count 5 with perRow 32 gives 5 patches a row.
    const int perRow = int(std::min<size_t>(size_t(layout_.perRow), std::max<size_t>(1, count)));
    const int width = perRow * size;

    // Colour matching: the index and the table, as the driver selects it.
    Objects o;
    const respack::Bytes index = patchIndex(bits);
    int32_t gammaRef = 150;
    const CmTagList tags{1, {{INKDOT_TAG_GAMMA_REF, &gammaRef}}};
    CmParams cp{};
    cp.numberC = 6;
    cp.colorMode = 2;
    // A grey page keeps only the table's black-only greys.
    cp.greyMode = six ? 0 : 50;
    cp.tags = &tags;
    CmSelect cs{};
    cs.keyA = 3;
    cs.pixelLayout = 1;
    cs.numberA = 1;
    cs.numberB = bits;
    cs.numberD = 1;
    int32_t next = 0;
    // Cleared on failure so the destructor does not delete an object that was never made.
    if (int32_t r = CmNew(&cp, &cs, 0, &next, &o.cm); r != INKDOT_OK)
        o.cm = nullptr, failed("CmNew", r);
    // The index must name resource 1, the table, as the next resource; after the table no more may
    // be asked for.
    if (int32_t r = CmSetResource(o.cm, index.data(), &next); r != INKDOT_OK || next != 1)
        failed("CmSetResource (index)", r);
    if (int32_t r = CmSetResource(o.cm, table_.data(), &next);
        r != INKDOT_OK || next != INKDOT_NO_RESOURCE)
        failed("CmSetResource (table)", r);

    HalftoneParams hp{};
    hp.method = path_.diffusion ? 1 : 3;
    hp.inputFormat = six ? 4 : 0;
    hp.inkSet = six ? 3 : 0;
    hp.xResolution = path_.xResolution;
    hp.yResolution = path_.yResolution;
    hp.outputBits = bits;
    hp.maxPixels = width;
    hp.version = INKDOT_HALFTONE_VERSION;
    int32_t tableClass = 0;
    if (int32_t r = HalftoneNew(&hp, CmGetLut(o.cm), 0, &tableClass, &o.ht); r != INKDOT_OK)
        o.ht = nullptr, failed("HalftoneNew", r);
    next = path_.halftoneList;
    // Follows the halftone resource chain, each call setting the next resource; more than eight
    // steps counts as a chain that never ends.
    for (int step = 0; next != INKDOT_NO_RESOURCE; ++step) {
        if (step == 8)
            failed("HalftoneSetResource (a sequence that does not end)", INKDOT_SEQUENCE_ENDED);
        const respack::Bytes& bytes = halftone_(next);
        if (int32_t r = HalftoneSetResource(o.ht, bytes.data(), &next); r != INKDOT_OK)
            failed("HalftoneSetResource", r);
    }

    const int planes = six ? int(std::size(kSixPlanes)) : int(std::size(kOnePlane));
    // Bytes a plane line, rounded up, plus 16 spare: width 160 at two bits gives 40 + 16 = 56.
    const size_t stride = (size_t(width) * size_t(bits) + 7) / 8 + 16;

    // Measured as the paper sees the dots (two pixels wide at 2880 dpi).
    const Footprint footprint(model_, bits, path_.xResolution);

    // Counts of each combination for the patches of a row, dense; each
    // patch's are kept sparse when its row is done (it holds few of them).
    const size_t combinations = size_t(1) << (size_t(bits) * size_t(planes));
    std::vector<uint32_t> counts(combinations * size_t(perRow));
    const double area = double(size - 2 * margin) * double(size - 2 * margin);
    std::vector<DotMix> mixes(count);
    std::vector<uint8_t> line(size_t(width) * size_t(bytesPerPixel) + 16),
        out(stride * size_t(planes));
    // Rows rounded up: 45 patches at 32 a row take 2 rows.
    const size_t rows = (count + size_t(perRow) - 1) / size_t(perRow);
    for (size_t row = 0; row < rows; ++row) {
        const size_t first = row * size_t(perRow);
        // The row's input line: each patch's value across its width; a row
        // that is not full repeats its last patch.
        for (int x = 0; x < width; ++x) {
            // x / size picks the patch; past the last patch the index is held at count - 1.
            const size_t p = std::min(count - 1, first + size_t(x / size));
            std::copy_n(&input[p * size_t(bytesPerPixel)], bytesPerPixel,
                        &line[size_t(x) * size_t(bytesPerPixel)]);
        }
        for (int y = 0; y < size; ++y) {
            // Each line starts from empty planes.
            std::fill(out.begin(), out.end(), 0);
            // Line numbers run on across rows, and margin lines are halftoned too, so the halftone
            // sees one continuous page; margins are only skipped when counting.
            const int32_t lineNumber = int32_t(row) * size + y;
            if (int32_t r = Halftone(o.ht, line.data(), out.data(), int32_t(stride), 0, width, 0, 1,
                                     lineNumber, 0, 0);
                r != INKDOT_OK)
                failed("Halftone", r);
            if (y < margin || y >= size - margin) continue;
            for (int k = 0; k < planes; ++k)
                footprint.spread(&out[size_t(k) * stride], width, &out[size_t(k) * stride]);
            for (size_t p = first; p < std::min(count, first + size_t(perRow)); ++p) {
                uint32_t* seen = &counts[(p - first) * combinations];
                const int x0 = int(p - first) * size;
                for (int x = x0 + margin; x < x0 + size - margin; ++x)
                    ++seen[combinationAt(planes, bits, x,
                                         [&](int k) { return &out[size_t(k) * stride]; })];
            }
        }
        for (size_t p = first; p < std::min(count, first + size_t(perRow)); ++p) {
            uint32_t* seen = &counts[(p - first) * combinations];
            for (size_t e = 0; e < combinations; ++e)
                if (seen[e]) mixes[p].push_back({uint32_t(e), double(seen[e]) / area}), seen[e] = 0;
        }
    }
    // Deleted here to check its result; o.ht is cleared either way so the destructor does not
    // delete it again.
    if (int32_t r = HalftoneDelete(o.ht); r != INKDOT_OK)
        o.ht = nullptr, failed("HalftoneDelete", r);
    o.ht = nullptr;
    return mixes;
}

}  // namespace inkdot::colour
