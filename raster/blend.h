// The one blend of a colour over another by an opacity: 0 leaves what is below, 255 gives the
// colour over it, and between them each channel is mixed and rounded to the nearest value.
#pragma once
#include <cstdint>

namespace sigbar {

inline uint32_t blendChannel(uint32_t below, uint32_t over, uint32_t alpha) {
    return (below * (255 - alpha) + over * alpha + 127) / 255;
}

// The low three bytes of two pixels blended byte by byte, so 0x00BBGGRR colours and display
// pixels alike; the fourth byte of the result is 0.
inline uint32_t blendPixel(uint32_t below, uint32_t over, uint32_t alpha) {
    return blendChannel(below & 0xFF, over & 0xFF, alpha) |
           blendChannel((below >> 8) & 0xFF, (over >> 8) & 0xFF, alpha) << 8 |
           blendChannel((below >> 16) & 0xFF, (over >> 16) & 0xFF, alpha) << 16;
}

}  // namespace sigbar
