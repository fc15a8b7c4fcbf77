#include "decoders.h"
#include "image_files.h"

bool encodeBmp24(const RasterImage&, std::string&) { return false; }
int writeImageBmp(int, const std::string&) { return 0; }
