#include "kernels/variants.h"

#include <cstdint>

#include "kernels/vector_isa.h"

#ifdef INKDOT_KERNELS_AVX2
#include <cpuid.h>
#endif

namespace inkdot::kernels {

CpuFeatures cpuFeatures() {
#ifdef INKDOT_KERNELS_AVX2
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return {};
    if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return {};
    // The operating system saves the SSE and AVX register state (XCR0 bits 1
    // and 2); without that the 256-bit registers must not be used.
    uint32_t xcr0 = 0, high = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(high) : "c"(0));
    if ((xcr0 & 6u) != 6u) return {};
    if (__get_cpuid_max(0, nullptr) < 7) return {};
    __cpuid_count(7, 0, a, b, c, d);
    return {(b & bit_AVX2) != 0};
#else
    return {};
#endif
}

Kernel* fastestVariant(Kernel* kernel, const CpuFeatures& cpu) {
#ifdef INKDOT_KERNELS_AVX2
    if (cpu.avx2 && kernel == &HalftoneDitherSep) return &HalftoneDitherSepAvx2;
    if (cpu.avx2 && kernel == &HalftoneSeparationPath) return &HalftoneSeparationPathAvx2;
#else
    (void)cpu;
#endif
    return kernel;
}

}  // namespace inkdot::kernels
