#include "decoders.h"

bool readIconImage(const uint8_t*, size_t, RasterImage&) { return false; }
