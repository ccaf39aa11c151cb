// Kernel variants written for instruction sets beyond the baseline, and the
// choice among them. The processor is asked (cpuid) each time an object's
// kernel is chosen, and the object keeps the variant it got; the library
// holds no record of its own. Every variant writes the same bytes as the
// kernel it stands in for.
#pragma once

#include "kernels/kernels.h"

namespace inkdot::kernels {

// What the processor offers beyond the baseline that a variant may use: AVX2,
// with the operating system saving the 256-bit registers.
struct CpuFeatures {
    bool avx2 = false;
};
CpuFeatures cpuFeatures();

// The variant of `kernel` to run with `cpu`: one written for AVX2 where the
// kernel has one and the processor offers it, otherwise `kernel` itself
// (null stays null).
Kernel* fastestVariant(Kernel* kernel, const CpuFeatures& cpu);

// HalftoneDitherSep for AVX2: the six dots of a pixel in the lanes of one
// register. Callable only where cpuFeatures().avx2 holds; defined in builds
// that compile AVX2 code (INKDOT_KERNELS_AVX2).
Kernel HalftoneDitherSepAvx2;
// HalftoneSeparationPath for AVX2: the one-bit output's six threshold
// comparisons in one register. Same conditions.
Kernel HalftoneSeparationPathAvx2;

}  // namespace inkdot::kernels
