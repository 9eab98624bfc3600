#pragma once

/** Linear-interpolated read of a circular delay line of `length` samples at a fractional
    position, which may lie any whole number of lengths below 0. A position a hair below 0
    lifts to exactly `length` in double, so the index is wrapped again after truncation. */
inline float readDelayLine (const float* buffer, int length, double readPos) noexcept
{
    while (readPos < 0.0)
        readPos += length;

    int i = (int) readPos;
    const float frac = (float) (readPos - i);
    if (i >= length)
        i -= length;

    const int next = i + 1 == length ? 0 : i + 1;
    return frac * buffer[next] + (1.0f - frac) * buffer[i];
}
