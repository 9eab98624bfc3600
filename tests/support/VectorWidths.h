#pragma once

#include "DSP/FastMath.h"
#include "DSP/StereoPairs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

/** Runs check with each vector width the stages can take on this processor, the widest first:
    the 512-bit curve kernels, the 256-bit kernels and cascades, then the 128-bit pairs and the
    library alone, as processors without the wider vectors run them. The stages choose their
    width once, from the processor's features; every width must give the same results. */
template <typename Check>
void forEachVectorWidth (Check&& check)
{
#if TARNVOLT_WIDE_CASCADES && TARNVOLT_WIDE_CURVES
    const bool hadWide = stereopairs::wideVectors;
    const int hadKernels = fastmath::wide::kernelWidth;
    bool lastWide = false;
    int lastKernels = -1;
    for (const int width : {512, 256, 128})
    {
        const bool wide = width >= 256 && hadWide;
        const int kernels = width > 128 ? std::min (width, hadKernels) : 0;
        if (wide == lastWide && kernels == lastKernels)
            continue; // this processor has nothing wider than the width just run
        lastWide = wide, lastKernels = kernels;
        SCOPED_TRACE (std::to_string (width) + "-bit vectors");
        stereopairs::wideVectors = wide;
        fastmath::wide::kernelWidth = kernels;
        check();
    }
    stereopairs::wideVectors = hadWide;
    fastmath::wide::kernelWidth = hadKernels;
#else
    check();
#endif
}
