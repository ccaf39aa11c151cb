/*
 * Converts colours between linear-light RGB with the sRGB primaries, 8-bit sRGB, CIE XYZ and CIE
 * Lab through Little CMS. The constructor builds four transforms and the two sRGB tone curves
 * once, keeps them in the Transforms struct behind t_, and closes the profiles it built them from,
 * so the methods only run those handles. Lab and XYZ convert to each other by formula against the
 * D50 white instead of through a transform. Free helpers add paper-relative Lab, the CIEDE2000
 * difference, chroma and hue angle. Construction throws when any profile, transform or curve fails
 * to build.
 */
#include "colour/colour_space.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace inkdot::colour {

// The transforms keep no cache, so one ColourSpaces serves several threads;
// they are not optimised, so linear light keeps its full precision.
struct ColourSpaces::Transforms {
    cmsHTRANSFORM linearToLab = nullptr, xyzToLinear = nullptr;
    cmsHTRANSFORM srgbToLab = nullptr, labToSrgb = nullptr;
    cmsToneCurve* srgbCurve = nullptr;  // encoded 0..1 to linear 0..1
    cmsToneCurve* srgbInverse = nullptr;

    // If the constructor throws partway, some handles are still null, so only the ones that were
    // built are freed.
    ~Transforms() {
        for (cmsHTRANSFORM t : {linearToLab, xyzToLinear, srgbToLab, labToSrgb})
            if (t) cmsDeleteTransform(t);
        for (cmsToneCurve* c : {srgbCurve, srgbInverse})
            if (c) cmsFreeToneCurve(c);
    }
};

namespace {

constexpr cmsUInt32Number kFlags = cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE;

// Linear light with the sRGB primaries and white point.
cmsHPROFILE linearProfile() {
    // The D65 white point and the sRGB primaries in xyY, each with Y of 1.
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    // A single gamma-1.0 curve is used for all three channels, so the profile's RGB values are
    // linear light.
    cmsToneCurve* one = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {one, one, one};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(one);
    return p;
}

cmsHTRANSFORM make(cmsHPROFILE from, cmsUInt32Number inFormat, cmsHPROFILE to,
                   cmsUInt32Number outFormat) {
    // With relative colorimetric intent, the RGB white is mapped to the Lab white, so linear 1,1,1
    // comes out at L 100.
    cmsHTRANSFORM t =
        cmsCreateTransform(from, inFormat, to, outFormat, INTENT_RELATIVE_COLORIMETRIC, kFlags);
    // Throwing here means the constructor never keeps a null transform.
    if (!t) throw std::runtime_error("Little CMS could not build a colour transform");
    return t;
}

}  // namespace

ColourSpaces::ColourSpaces() : t_(std::make_unique<Transforms>()) {
    cmsHPROFILE linear = linearProfile(), srgb = cmsCreate_sRGBProfile(),
                lab = cmsCreateLab4Profile(nullptr), xyz = cmsCreateXYZProfile();
    if (!linear || !srgb || !lab || !xyz)
        throw std::runtime_error("Little CMS could not build its profiles");
    // In floating point the matrix and the straight curves of the linear
    // profile are not clipped, either way.
    t_->linearToLab = make(linear, TYPE_RGB_DBL, lab, TYPE_Lab_DBL);
    t_->xyzToLinear = make(xyz, TYPE_XYZ_DBL, linear, TYPE_RGB_DBL);
    // The 8-bit formats take and give 0..255 per channel.
    t_->srgbToLab = make(srgb, TYPE_RGB_8, lab, TYPE_Lab_DBL);
    t_->labToSrgb = make(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_8);
    cmsCloseProfile(linear);
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);
    cmsCloseProfile(xyz);
    // The sRGB curve in its parametric form: a power of 2.4 with a linear
    // segment near black.
    const cmsFloat64Number srgbParameters[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92,
                                                0.04045};
    // Type 4 is Y = (aX + b)^g for X at or above d and Y = cX below it, so encoded 0.5 gives ((0.5
    // + 0.055) / 1.055)^2.4, about 0.214.
    t_->srgbCurve = cmsBuildParametricToneCurve(nullptr, 4, srgbParameters);
    // If the forward curve failed, the reverse curve is left null, so one check covers both.
    t_->srgbInverse = t_->srgbCurve ? cmsReverseToneCurve(t_->srgbCurve) : nullptr;
    if (!t_->srgbInverse) throw std::runtime_error("Little CMS could not build the sRGB curve");
}

ColourSpaces::~ColourSpaces() = default;

Lab ColourSpaces::labFromLinear(const Linear& v) const {
    Lab out;
    labFromLinear(&v, &out, 1);
    return out;
}

void ColourSpaces::labFromLinear(const Linear* in, Lab* out, size_t count) const {
    // Arrays of Linear and Lab can then pass as packed doubles in the TYPE_RGB_DBL and
    // TYPE_Lab_DBL layouts.
    static_assert(sizeof(Linear) == 3 * sizeof(double) && sizeof(Lab) == 3 * sizeof(double));
    cmsDoTransform(t_->linearToLab, in, out, cmsUInt32Number(count));
}

Lab ColourSpaces::labFromSrgb(uint8_t r, uint8_t g, uint8_t b) const {
    const uint8_t in[3] = {r, g, b};
    Lab out;
    cmsDoTransform(t_->srgbToLab, in, &out, 1);
    return out;
}

std::array<uint8_t, 3> ColourSpaces::srgbFromLab(const Lab& v) const {
    std::array<uint8_t, 3> out{};
    cmsDoTransform(t_->labToSrgb, &v, out.data(), 1);
    return out;
}

Lab ColourSpaces::labFromXyz(const Xyz& v) const {
    const cmsCIEXYZ xyz{v.X, v.Y, v.Z};
    cmsCIELab lab;
    // This uses the D50 white that the Lab4 profile also uses, so both routes to Lab agree.
    cmsXYZ2Lab(cmsD50_XYZ(), &lab, &xyz);
    return {lab.L, lab.a, lab.b};
}

Xyz ColourSpaces::xyzFromLab(const Lab& v) const {
    const cmsCIELab lab{v.L, v.a, v.b};
    cmsCIEXYZ xyz;
    cmsLab2XYZ(cmsD50_XYZ(), &xyz, &lab);
    return {xyz.X, xyz.Y, xyz.Z};
}

Linear ColourSpaces::linearFromXyz(const Xyz& v) const {
    Linear out;
    cmsDoTransform(t_->xyzToLinear, &v, &out, 1);
    return out;
}

// Dividing by the paper per channel sends bare paper to 1,1,1 and so to L 100.
Lab relativeLab(const ColourSpaces& spaces, const Linear& reflectance, const Linear& paper) {
    return spaces.labFromLinear(
        {reflectance.r / paper.r, reflectance.g / paper.g, reflectance.b / paper.b});
}

double deltaE2000(const Lab& a, const Lab& b) {
    const cmsCIELab x{a.L, a.a, a.b}, y{b.L, b.a, b.b};
    // The lightness, chroma and hue weights are all 1.
    return cmsCIE2000DeltaE(&x, &y, 1.0, 1.0, 1.0);
}

double chroma(const Lab& v) {
    return std::hypot(v.a, v.b);
}

double hueDegrees(const Lab& v) {
    // atan2 gives -180..180 degrees; a negative angle is moved up, so a = 0 and b = -10 gives -90
    // and then 270.
    const double h = std::atan2(v.b, v.a) * 180.0 / 3.14159265358979323846;
    return h < 0 ? h + 360.0 : h;
}

double ColourSpaces::srgbEncode(double linear) const {
    // The result is on the 0..255 scale and is not rounded, so linear 0.214 gives about 127.5.
    return 255.0 *
           cmsEvalToneCurveFloat(t_->srgbInverse, cmsFloat32Number(std::clamp(linear, 0.0, 1.0)));
}

double ColourSpaces::srgbDecode(double encoded) const {
    // encoded is taken on the 0..255 scale and clamped, and the result is linear 0..1.
    return cmsEvalToneCurveFloat(t_->srgbCurve,
                                 cmsFloat32Number(std::clamp(encoded / 255.0, 0.0, 1.0)));
}

}  // namespace inkdot::colour
