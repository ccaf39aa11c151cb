// A second model of an ink-jet printer, built apart from the ink model and
// unlike it on purpose, so that the characterisation can be tried on a
// printer it was never tuned on: a pack built from this model's measurements
// of the patch target, and judged by this model, shows how a pack fares
// with a real printer's measurements rather than how well it fits the model
// it was built with.
//
// Where the ink model works in three channels of linear light, this one
// works with reflectance curves, from 400 to 700 nm in steps of 10 nm:
//
//   - Bare paper has a reflectance band curve of its own (a glossy paper with
//     a brightener: a little bluer than neutral, dull in the deep violet).
//   - Each ink is a film whose transmittance (through both passes of the
//     light) comes from its absorption bands: the wanted band of cyan in the
//     red, magenta in the green, yellow in the blue, and the smaller unwanted
//     bands real dyes carry. Black absorbs everywhere, a little more in the
//     blue. The light inks are dilutions: their density is a share of their
//     dark ink's.
//   - A dot covers a share of its pixel and carries a share of a solid's ink
//     (its density is that share of the solid's): small dots spread more
//     and print thinner than the ink model has them.
//   - Inks overlapping on a pixel form the Neugebauer primaries of the
//     dots that land there, placed independently: each part of the pixel
//     reflects the paper's band curve times the transmittance of every ink
//     over it.
//   - Light scattered in the paper blurs the edges of the dots (the
//     Yule-Nielsen effect): an area's reflectance is the mean of R^(1/n)
//     over its parts, raised to the power n, at every wavelength; n = 1
//     is the plain area average.
//   - The surface of a glossy paper sends back a little of the light before
//     it reaches the inks, at every wavelength alike: the floor under the
//     darkest black.
//   - The band curve is seen by the CIE 1931 2-degree observer under D65,
//     adapted to D50 (Bradford, as colour measurement reports it), and
//     given as linear light; colours outside sRGB keep their out-of-range
//     channels, so relativeLab takes them back to their own Lab.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>

#include "colour/ink_model.h"
#include "colour/printed_dots.h"

namespace inkdot::colour {

class WavelengthPrinter : public PrintedDots {
public:
    static constexpr int kFirstNm = 400, kStepNm = 10, kBands = 31;  // 400..700 nm
    using Bands = std::array<double, kBands>;

    struct Design {
        std::string media;
        Bands paper{};                        // reflectance of bare paper
        std::array<Bands, kInkCount> film{};  // transmittance of each ink's solid, by InkId
        // Share of its pixel a dot covers, and the share of a solid's ink
        // it carries there (its density as a share of the solid's), for
        // one-bit dots and two-bit codes 0 (none) to 3 (large).
        double oneBitCover = 1.0, oneBitLoad = 1.0;
        std::array<double, 4> twoBitCover{}, twoBitLoad{};
        double yuleNielsen = 1.0;  // n
        double surface = 0.0;      // share of the light the surface sends back
    };

    // A printer on glossy photo paper, with the Yule-Nielsen factor `n`.
    static Design photoGlossy(double yuleNielsen = 1.8);

    explicit WavelengthPrinter(Design design);

    std::string name() const override;
    Linear paper() const override;
    Reader reader(std::span<const InkId> inks, int bits) const override;

    const Design& design() const { return d_; }
    // The linear light of a reflectance band curve (perfect white is 1, 1, 1).
    Linear linear(const Bands& reflectance) const;
    // The reflectance band curve of an area of `mix`, printed with planes of
    // `inks` at `bits` (the surface's included).
    Bands reflectance(std::span<const InkId> inks, int bits, const DotMix& mix) const;

private:
    struct Tables;
    std::shared_ptr<const Tables> tables(std::span<const InkId> inks, int bits) const;

    Design d_;
    std::array<Bands, 3> toLinear_{};  // each band's weight in red, green and blue
};

}  // namespace inkdot::colour
