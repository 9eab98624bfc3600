/*
 * Grabs the rectangle from the root window in a single request and classifies points in that one
 * capture, so the share never mixes two moments of the screen.
 */
#include "ScreenSampler.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

std::optional<double> lightShareOfScreenArea (int x, int y, int width, int height)
{
    // Opened once on the first call and kept for later calls; a failed open is kept too and not
    // retried.
    static Display* display = XOpenDisplay (nullptr);
    if (display == nullptr || width < 2 || height < 2)
        return std::nullopt;

    XImage* image = XGetImage (display, DefaultRootWindow (display), x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return std::nullopt;

    constexpr int columns = 32, rows = 24;
    int light = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
        {
            // Takes the centre of each grid cell: at width 320, column 0 reads x = 5 and column 31
            // reads x = 315.
            const unsigned long pixel = XGetPixel (image, (2 * c + 1) * width / (2 * columns), (2 * r + 1) * height / (2 * rows));
            // Moves mask and pixel down together: mask 0xff00 shifts by 8 to 0xff, leaving that
            // channel as 0 to 255.
            const auto channel = [pixel] (unsigned long mask)
            {
                int shift = 0;
                while (mask != 0 && (mask & 1) == 0)
                {
                    mask >>= 1;
                    ++shift;
                }
                return (int) ((pixel >> shift) & mask);
            };
            if (channel (image->red_mask) > 200 && channel (image->green_mask) > 200 && channel (image->blue_mask) > 200)
                ++light;
        }
    XDestroyImage (image);
    return (double) light / (columns * rows);
}
