#pragma once

#include <optional>

/** Share (0 to 1) of the pixels in a grid of 32 x 24 points over the screen rectangle that are
    near white (every channel above 200), read from the X display this program runs on; empty
    when the rectangle cannot be read. Kept apart from the framework's headers, which clash with
    Xlib's names. */
std::optional<double> lightShareOfScreenArea (int x, int y, int width, int height);
