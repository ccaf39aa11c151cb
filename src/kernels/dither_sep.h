// The one-bit six-ink ordered-dither kernel reading the matrix and the
// quantiser at every pixel, whatever the call's length: the reference twin of
// the column path that HalftoneDitherSep takes on long calls.
#pragma once

#include "kernels/kernels.h"

namespace inkdot::kernels {

Kernel HalftoneDitherSepEveryPixel;

}  // namespace inkdot::kernels
