// How a video stream asks to be turned for showing: a display matrix beside the pictures,
// as phones write when they record upright with a sensor that lies on its side.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

namespace vx {

// The quarter turn, clockwise, that shows the stream's pictures upright: 0, 90, 180 or 270
// degrees. 0 without a display matrix, and for a matrix that mirrors or turns by another
// angle (not a quarter turn).
int DisplayRotation(const AVStream* AStream);

// True when the turn swaps the picture's width and height.
inline bool SwapsSides(int ARotation) {
    return ARotation == 90 || ARotation == 270;
}

} // namespace vx
