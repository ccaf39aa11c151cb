// The separation path's sequence (every byte-output object, and one-bit
// separated ordered dither with the mixed method): its own resource steps
// and line path, which the halftone object hands every such object to.
#pragma once

#include <cstddef>
#include <cstdint>

#include "halftone/halftone_context.h"
#include "halftone/resource_format.h"

namespace inkdot {

// One resource step of the separation path's sequence, which is still
// running (the arguments of HalftoneSetResource).
int32_t separationPathSetResource(HalftoneContext& context, ByteView data, int32_t* nextResource);

// One line of the separation path, within the line's range (the arguments
// of Halftone, unchanged).
int32_t separationPathLine(HalftoneContext& context, const void* src, uint8_t* dst,
                           int32_t planeStride, int32_t bitOffset, int32_t pixelCount,
                           int32_t startX, int32_t enable, int32_t lineNumber, int32_t spare,
                           int32_t reserved);

}  // namespace inkdot
