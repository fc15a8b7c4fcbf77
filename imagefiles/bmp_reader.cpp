#include "decoders.h"

bool readBmpImage(const uint8_t*, size_t, RasterImage&) { return false; }
