#include "colour/wavelength_printer.h"

#include <lcms2.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "colour/colour_space.h"

namespace inkdot::colour {
namespace {

using Bands = WavelengthPrinter::Bands;
constexpr int kBands = WavelengthPrinter::kBands;

// The CIE 1931 2-degree colour-matching functions, 400 to 700 nm by 10 nm.
constexpr double kCmf[kBands][3] = {
    {0.014310, 0.000396, 0.067850}, {0.043510, 0.001210, 0.207400}, {0.134380, 0.004000, 0.645600},
    {0.283900, 0.011600, 1.385600}, {0.348280, 0.023000, 1.747060}, {0.336200, 0.038000, 1.772110},
    {0.290800, 0.060000, 1.669200}, {0.195360, 0.090980, 1.287640}, {0.095640, 0.139020, 0.812950},
    {0.032010, 0.208020, 0.465180}, {0.004900, 0.323000, 0.272000}, {0.009300, 0.503000, 0.158200},
    {0.063270, 0.710000, 0.078250}, {0.165500, 0.862000, 0.042160}, {0.290400, 0.954000, 0.020300},
    {0.433450, 0.994950, 0.008750}, {0.594500, 0.995000, 0.003900}, {0.762100, 0.952000, 0.002100},
    {0.916300, 0.870000, 0.001650}, {1.026300, 0.757000, 0.001100}, {1.062200, 0.631000, 0.000800},
    {1.002600, 0.503000, 0.000340}, {0.854450, 0.381000, 0.000190}, {0.642400, 0.265000, 0.000050},
    {0.447900, 0.175000, 0.000020}, {0.283500, 0.107000, 0.000000}, {0.164900, 0.061000, 0.000000},
    {0.087400, 0.032000, 0.000000}, {0.046770, 0.017000, 0.000000}, {0.022700, 0.008210, 0.000000},
    {0.011359, 0.004102, 0.000000},
};

// CIE illuminant D65, relative wavelength power, 400 to 700 nm by 10 nm.
constexpr double kD65[kBands] = {
    82.7549, 91.4860, 93.4318, 86.6823, 104.865, 117.008, 117.812, 114.861,
    115.923, 108.811, 109.354, 107.802, 104.790, 107.689, 104.405, 104.046,
    100.000, 96.3342, 95.7880, 88.6856, 90.0062, 89.5991, 87.6987, 83.2886,
    83.6992, 80.0268, 80.2146, 82.2778, 78.2842, 69.7213, 71.6091,
};

double wavelength(int band) {
    return WavelengthPrinter::kFirstNm + WavelengthPrinter::kStepNm * band;
}

// An absorption band: its centre and width (nm) and its peak density.
struct Band {
    double centre, width, density;
};

// The transmittance of a film of these bands over a base density.
Bands film(double base, std::initializer_list<Band> bands) {
    Bands t{};
    for (int i = 0; i < kBands; ++i) {
        double d = base;
        for (const Band& b : bands) {
            const double z = (wavelength(i) - b.centre) / b.width;
            d += b.density * std::exp(-0.5 * z * z);
        }
        t[size_t(i)] = std::pow(10.0, -d);
    }
    return t;
}

Bands power(const Bands& s, double p) {
    Bands out{};
    for (size_t i = 0; i < s.size(); ++i) out[i] = std::pow(s[i], p);
    return out;
}

// The reflectance under a surface that sends back `surface` of the light.
Bands underSurface(Bands body, double surface) {
    for (double& v : body) v = surface + (1.0 - surface) * v;
    return body;
}

// The reflectance of a mix from its combinations' rooted reflectance curves.
Bands mixBands(const std::vector<Bands>& rooted, double n, double surface, const DotMix& mix) {
    Bands sum{};
    for (const auto& [e, share] : mix) {
        if (e >= rooted.size())
            throw std::out_of_range("dot combination " + std::to_string(e) +
                                    " is not one the planes can carry");
        for (size_t i = 0; i < sum.size(); ++i) sum[i] += share * rooted[e][i];
    }
    for (double& v : sum) v = std::pow(v, n);
    return underSurface(sum, surface);
}

}  // namespace

// What the reader of one set of planes looks up: for every dot combination
// the mean of R^(1/n) over the parts of its pixel.
struct WavelengthPrinter::Tables {
    std::vector<Bands> rooted;
};

WavelengthPrinter::Design WavelengthPrinter::photoGlossy(double yuleNielsen) {
    Design d;
    d.media = "PhotoGlossy";
    // A bright paper with a brightener: its fluorescence lifts the blue
    // around 440 nm, and the coating swallows the deep violet.
    for (int i = 0; i < kBands; ++i) {
        const double nm = wavelength(i), lift = (nm - 440.0) / 22.0, dip = (nm - 400.0) / 14.0;
        d.paper[size_t(i)] =
            0.895 + 0.045 * std::exp(-0.5 * lift * lift) - 0.10 * std::exp(-0.5 * dip * dip);
    }
    // Dye inks, their solids as densities through both passes. Each has
    // its wanted band and the unwanted absorption dyes carry beside it.
    const Bands cyan = film(0.04, {{625, 50, 1.45}, {555, 35, 0.30}, {430, 45, 0.22}}),
                magenta = film(0.04, {{540, 38, 1.30}, {430, 35, 0.42}, {640, 30, 0.06}}),
                yellow = film(0.03, {{430, 38, 1.35}, {540, 40, 0.08}}),
                black = film(2.05, {{440, 70, 0.08}});
    d.film[size_t(InkId::Cyan)] = cyan;
    d.film[size_t(InkId::Magenta)] = magenta;
    d.film[size_t(InkId::Yellow)] = yellow;
    d.film[size_t(InkId::Black)] = black;
    // The light inks: cyan at a quarter of its dye, magenta at a third.
    d.film[size_t(InkId::LightCyan)] = power(cyan, 0.26);
    d.film[size_t(InkId::LightMagenta)] = power(magenta, 0.34);
    // Small dots spread wide and thin on this paper; medium ones nearly
    // fill their pixel.
    d.oneBitCover = 1.0, d.oneBitLoad = 1.0;
    d.twoBitCover = {0.0, 0.48, 0.74, 1.0};
    d.twoBitLoad = {0.0, 0.72, 0.90, 1.0};
    d.yuleNielsen = yuleNielsen;
    d.surface = 0.004;
    return d;
}

WavelengthPrinter::WavelengthPrinter(Design design) : d_(std::move(design)) {
    if (!(d_.yuleNielsen >= 1.0)) throw std::invalid_argument("a Yule-Nielsen n of 1 or more");
    if (!(d_.surface >= 0.0 && d_.surface < 1.0))
        throw std::invalid_argument("the surface sends back a share of the light, 0 to 1");
    // Each band's XYZ under D65 (perfect white Y = 1), adapted to D50 from
    // the white these bands add up to, and as linear light: all linear,
    // so a band's weights are what a reflectance of 1 there alone gives.
    double norm = 0;
    for (int i = 0; i < kBands; ++i) norm += kD65[i] * kCmf[i][1];
    cmsCIEXYZ white{0, 0, 0};
    for (int i = 0; i < kBands; ++i) {
        white.X += kD65[i] * kCmf[i][0] / norm;
        white.Y += kD65[i] * kCmf[i][1] / norm;
        white.Z += kD65[i] * kCmf[i][2] / norm;
    }
    const ColourSpaces spaces;
    for (int i = 0; i < kBands; ++i) {
        const cmsCIEXYZ band{kD65[i] * kCmf[i][0] / norm, kD65[i] * kCmf[i][1] / norm,
                             kD65[i] * kCmf[i][2] / norm};
        cmsCIEXYZ d50;
        if (!cmsAdaptToIlluminant(&d50, &white, cmsD50_XYZ(), &band))
            throw std::runtime_error("Little CMS could not adapt D65 to D50");
        const Linear v = spaces.linearFromXyz({d50.X, d50.Y, d50.Z});
        toLinear_[0][size_t(i)] = v.r, toLinear_[1][size_t(i)] = v.g, toLinear_[2][size_t(i)] = v.b;
    }
}

std::string WavelengthPrinter::name() const {
    char n[16];
    std::snprintf(n, sizeof n, "%.2g", d_.yuleNielsen);
    return "wavelength printer model " + d_.media + " (Yule-Nielsen n " + n + ")";
}

Linear WavelengthPrinter::linear(const Bands& r) const {
    Linear out;
    for (size_t i = 0; i < size_t(kBands); ++i) {
        out.r += toLinear_[0][i] * r[i];
        out.g += toLinear_[1][i] * r[i];
        out.b += toLinear_[2][i] * r[i];
    }
    return out;
}

Linear WavelengthPrinter::paper() const {
    return linear(underSurface(d_.paper, d_.surface));
}

std::shared_ptr<const WavelengthPrinter::Tables> WavelengthPrinter::tables(
    std::span<const InkId> inks, int bits) const {
    if (bits != 1 && bits != 2) throw std::invalid_argument("dots have one or two bits");
    if (inks.empty() || inks.size() > size_t(kInkCount))
        throw std::invalid_argument("one to six inks");
    const double n = d_.yuleNielsen;
    const int mask = (1 << bits) - 1;
    const size_t count = size_t(1) << (size_t(bits) * inks.size());
    // Per ink and code: the cover, and the film's transmittance to the
    // power load / n (the root of what the dot lets through).
    struct Dot {
        double cover;
        Bands rooted;
    };
    std::vector<std::array<Dot, 4>> dots(inks.size());
    for (size_t k = 0; k < inks.size(); ++k)
        for (int code = 0; code <= mask; ++code) {
            const double cover = bits == 1 ? (code ? d_.oneBitCover : 0.0)
                                           : d_.twoBitCover[size_t(code)],
                         load =
                             bits == 1 ? (code ? d_.oneBitLoad : 0.0) : d_.twoBitLoad[size_t(code)];
            dots[k][size_t(code)] = {cover, power(d_.film[size_t(inks[k])], load / n)};
        }
    // The dots of a pixel lie independently of each other, so its parts
    // are every subset of them, each of the product of its dots' covers
    // and the rest's bare shares; the mean of R^(1/n) over the parts
    // factors into one term an ink.
    auto out = std::make_shared<Tables>();
    out->rooted.resize(count);
    const Bands paperRoot = power(d_.paper, 1.0 / n);
    for (size_t e = 0; e < count; ++e) {
        Bands q = paperRoot;
        for (size_t k = 0; k < inks.size(); ++k) {
            const Dot& dot = dots[k][(e >> (size_t(bits) * k)) & size_t(mask)];
            if (dot.cover == 0) continue;
            for (size_t i = 0; i < size_t(kBands); ++i)
                q[i] *= 1.0 - dot.cover + dot.cover * dot.rooted[i];
        }
        out->rooted[e] = q;
    }
    return out;
}

WavelengthPrinter::Bands WavelengthPrinter::reflectance(std::span<const InkId> inks, int bits,
                                                        const DotMix& mix) const {
    return mixBands(tables(inks, bits)->rooted, d_.yuleNielsen, d_.surface, mix);
}

PrintedDots::Reader WavelengthPrinter::reader(std::span<const InkId> inks, int bits) const {
    return [t = tables(inks, bits), self = *this](const DotMix& mix) {
        return self.linear(mixBands(t->rooted, self.d_.yuleNielsen, self.d_.surface, mix));
    };
}

}  // namespace inkdot::colour
