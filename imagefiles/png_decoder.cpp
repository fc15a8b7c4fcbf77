#include "decoders.h"

bool acceptsPng(const uint8_t*, size_t) { return false; }
bool readPngImage(const uint8_t*, size_t, RasterImage&) { return false; }
