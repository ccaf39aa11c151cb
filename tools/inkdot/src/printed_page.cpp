/*
 * Loads the plane files a print job wrote and tells how much of any rectangle each dot combination
 * covers. The constructor resolves every ink name and checks that inks and planes pair up one to
 * one and that all planes share the page's bit depth and size. When the media's footprint reports
 * itself wide, it spreads every row in place, so later measurements see the spread dots. mix then
 * clips a rectangle to the page, asks colour::combinationAt for each pixel's combination index
 * across the planes, and turns the counts into shares of the area.
 */
#include "printed_page.h"

#include <algorithm>

#include "failure.h"
#include "planes.h"

namespace inkdot::cli {

PrintedPage::PrintedPage(const PrintResult& printed) : bits_(printed.bits) {
    if (printed.planes.empty() || (bits_ != 1 && bits_ != 2))
        throw Failure(kExitOutput, "the page printed no planes to measure");
    for (const std::string& name : printed.inkNames) {
        const std::optional<colour::InkId> ink = colour::inkByName(name);
        if (!ink) throw Failure(kExitOutput, "no ink to measure for a plane of " + name);
        inks_.push_back(*ink);
    }
    if (inks_.size() != printed.planes.size())
        throw Failure(kExitOutput, "the page's planes and inks do not match");
    for (const PlaneResult& p : printed.planes) {
        Plane plane = readPlaneFile(p.file);
        if (int(plane.header.bits) != bits_)
            throw Failure(kExitOutput, p.file.string() + " does not hold the page's dots");
        // The first plane sets the page's width and height, and every later plane must match them.
        if (planes_.empty()) width_ = int(plane.header.width), height_ = int(plane.header.height);
        if (int(plane.header.width) != width_ || int(plane.header.height) != height_)
            throw Failure(kExitOutput, "the planes of the page differ in size");
        rowBytes_.push_back(plane.header.rowBytes);
        planes_.push_back(std::move(plane.rows));
    }
    // Measured as the paper sees the dots (two pixels wide at 2880 dpi).
    const std::optional<colour::InkModel> model = colour::InkModel::forMedia(printed.modelMedia);
    if (!model) throw Failure(kExitOutput, "no ink model for the media " + printed.modelMedia);
    const colour::Footprint footprint(*model, bits_, printed.xResolution);
    if (footprint.wide())
        for (size_t k = 0; k < planes_.size(); ++k)
            for (int y = 0; y < height_; ++y) {
                // The row is passed to spread as both its input and its output, so from here on
                // the stored planes hold the spread dots, not the file's.
                uint8_t* row = &planes_[k][size_t(y) * rowBytes_[k]];
                footprint.spread(row, width_, row);
            }
}

colour::DotMix PrintedPage::mix(int x0, int y0, int x1, int y1) const {
    // Clipping comes before the emptiness test, so a rectangle partly off the page measures only
    // the part that lies on it.
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, width_), y1 = std::min(y1, height_);
    if (x1 <= x0 || y1 <= y0) throw Failure(kExitOutput, "an area to measure lies off the page");
    const int planes = int(planes_.size());
    // There is one counter for each possible combination, and bits_ * planes bits pick one. For
    // example, six planes of two-bit dots give 2^12 = 4096 counters.
    std::vector<uint32_t> seen(size_t(1) << (size_t(bits_) * size_t(planes)));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            ++seen[colour::combinationAt(planes, bits_, x, [&](int k) {
                return &planes_[size_t(k)][size_t(y) * rowBytes_[size_t(k)]];
            })];
    // Shares are taken over the clipped area, so together they sum to 1. For example, 25 pixels of
    // one combination in a 10 x 10 area give it 0.25.
    const double area = double(x1 - x0) * double(y1 - y0);
    colour::DotMix out;
    // Only combinations that were seen go into the mix, and they go in increasing index order.
    for (size_t e = 0; e < seen.size(); ++e)
        if (seen[e]) out.push_back({uint32_t(e), seen[e] / area});
    return out;
}

}  // namespace inkdot::cli
