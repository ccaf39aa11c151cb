// A printed page read back as dots, for measuring: its plane files loaded,
// spread as the paper sees them (two pixels wide at 2880 dpi), and any
// rectangle of device pixels given as its dot mix, the share of the area
// each dot combination covers. A colour::PrintedDots model turns a mix
// into colour, so every model measures the same printed page.
#pragma once

#include <vector>

#include "colour/printed_dots.h"
#include "driver.h"

namespace inkdot::cli {

class PrintedPage {
public:
    // Reads the planes `printed` wrote.
    explicit PrintedPage(const PrintResult& printed);

    // The inks of the planes, plane by plane, and the dot depth: what a
    // model's reader is made for.
    const std::vector<colour::InkId>& inks() const { return inks_; }
    int bits() const { return bits_; }

    // The dot mix of device pixels x0 <= x < x1, y0 <= y < y1 (clipped to
    // the page). Throws Failure when nothing of it lies on the page.
    colour::DotMix mix(int x0, int y0, int x1, int y1) const;

private:
    std::vector<colour::InkId> inks_;
    int bits_ = 0;
    int width_ = 0, height_ = 0;
    std::vector<size_t> rowBytes_;
    std::vector<std::vector<uint8_t>> planes_;
};

}  // namespace inkdot::cli
