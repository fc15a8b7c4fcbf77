#include <png.h>

#include <csetjmp>
#include <vector>

#include "decoders.h"
#include "image_files.h"

namespace {
void appendToString(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
void noFlush(png_structp) {}
void quietWarning(png_structp, png_const_charp) {}
[[noreturn]] void jumpOnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// Only trivially destructible locals here: an error jumps back over this frame.
bool encodeRows(png_structp png, png_infop info, const RasterImage& image, uint8_t* row, uint32_t* colours) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        readRowColours(image, 0, y, image.width, colours);
        for (int x = 0; x < image.width; ++x) {
            row[x * 3] = uint8_t(colourRed(colours[x]));
            row[x * 3 + 1] = uint8_t(colourGreen(colours[x]));
            row[x * 3 + 2] = uint8_t(colourBlue(colours[x]));
        }
        png_write_row(png, row);
    }
    png_write_end(png, info);
    return true;
}
}  // namespace

bool encodePng24(const RasterImage& image, std::string& out) {
    if (image.width <= 0 || image.height <= 0) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, jumpOnError, quietWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> row(size_t(image.width) * 3);
    std::vector<uint32_t> colours(static_cast<size_t>(image.width));
    out.clear();
    png_set_write_fn(png, &out, appendToString, noFlush);
    bool ok = info && encodeRows(png, info, image, row.data(), colours.data());
    png_destroy_write_struct(&png, &info);
    return ok;
}
