// An ink model fitted to a real printer: the parameters of InkModel (the
// dark inks' films, the light inks' dye load, the dots' covers) chosen so
// that the model reads each printed patch of a target as the instrument
// measured it. The preview then shows what that printer prints rather than
// the built-in model of its media.
//
// Measurements are relative to the paper, so they say nothing of the
// paper's own reflectance: it is kept from the starting model (the media's
// own) or taken from an absolute white the measurement file carries
// (`paperFromXyz`). Everything else is fitted by damped least squares in
// Lab (Levenberg-Marquardt with numeric derivatives, each parameter kept
// inside its physical range).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "colour/colour_space.h"
#include "colour/ink_model.h"
#include "colour/printed_dots.h"

namespace inkdot::colour {

struct ModelFit {
    InkModel model;
    double meanDe = 0,
           maxDe = 0;  // CIEDE2000 of the fitted model's reading against the measurements
    size_t patches = 0;
    int iterations = 0;
};

// Fits `start` to patches whose dot mixes (six-ink planes, `sixInkPlanes()`
// numbering, dots of `bits`) were measured as `measured` (Lab relative to
// the paper, one a mix). The films of the four dark inks, the dye load of
// light cyan and light magenta (their film is the dark film to that
// power) and the covers of the dots of `bits` are fitted; the paper and
// the covers of the other dot depth stay as `start` has them. Throws
// std::invalid_argument when the counts differ or there is nothing to fit.
ModelFit fitInkModel(const InkModel& start, std::span<const DotMix> mixes,
                     std::span<const Lab> measured, int bits, const ColourSpaces& spaces);

// The reflectance of paper measured as `paper` (absolute XYZ, D50, white
// Y = 1), in the model's linear sRGB.
Linear paperFromXyz(const Xyz& paper, const ColourSpaces& spaces);

}  // namespace inkdot::colour
