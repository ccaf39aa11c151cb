// Which vector instruction sets the kernels' fast paths may use. Every kernel
// keeps its scalar path as the reference; a vector path is compiled only where
// the target has SSE2 and the build is not the portable one (INKDOT_PORTABLE),
// which compiles the scalar paths alone so that the golden outputs hold them
// to the same bits as the vector ones.
//
// AVX2 is never assumed: kernel variants written for it are compiled for it
// function by function (INKDOT_TARGET_AVX2) and an object takes one only when
// the processor reports AVX2 as its kernel is chosen (variants.h).
#pragma once

#if defined(__SSE2__) && !defined(INKDOT_PORTABLE)
#include <emmintrin.h>
#define INKDOT_KERNELS_SSE2 1
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define INKDOT_KERNELS_AVX2 1
#define INKDOT_TARGET_AVX2 __attribute__((target("avx2")))
#endif
#endif
