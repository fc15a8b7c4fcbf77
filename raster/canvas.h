// Drawing onto an image: every operation is clipped at the target's edges, and positions may be
// negative or far outside it. Text is drawn by the text engine (text/text_engine.h).
#pragma once
#include <cstdint>

#include "image.h"

namespace sigbar {

void fillRectangle(RasterImage& target, int x, int y, int width, int height, uint32_t colour);
// Opaque copy at the image's own size; an alpha channel is ignored. The empty handle draws nothing.
void blitImage(RasterImage& target, ImageHandle image, int x, int y);
// The image enlarged by a whole factor, each pixel repeated factor x factor times (nearest
// neighbour, so pixel art stays crisp), in the image's own layout and with its alpha. An image
// without pixels when the result would pass the size limit.
RasterImage enlargedImage(const RasterImage& image, int factor);

}  // namespace sigbar
