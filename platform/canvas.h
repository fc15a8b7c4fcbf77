// One open drawing context at a time: on a window for measuring, or on an image slot for drawing.
#pragma once
#include <cstdint>
#include <string_view>

#include "fonts.h"
#include "image_store.h"

// Opening closes the canvas that was open. On a window that does not exist, or an empty image
// slot, no canvas opens: every operation then does nothing and measures give 0.
bool openCanvasOnWindow(int window);
// Returns the drawing surface (the slot's image), or nullptr.
RasterImage* openCanvasOnImage(int slot);
void closeCanvas();

// The empty font keeps the current one.
void selectFont(FontHandle font);
int measureTextWidth(std::u32string_view text);
int measureTextHeight(std::u32string_view text);
void fillRectangle(int x, int y, int width, int height, uint32_t colour);
void blitImage(ImageHandle image, int x, int y);
// Area-averaged resampling; an exact copy at the image's own size; own size when width or height is 0.
void stretchImage(ImageHandle image, int x, int y, int width, int height);
void setTransparentText();
void drawTextAt(int x, int y, std::u32string_view text, uint32_t colour);
