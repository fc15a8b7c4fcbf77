// PNG files through libpng, read from the bytes already in memory.
//
// libpng reports errors by longjmp back to the setjmp of the function that called it. Every
// function here that calls into libpng arms the jump buffer first and holds only trivially
// destructible locals, so no C++ destructor is ever skipped by the jump.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>

#include "decoders.h"

namespace {
constexpr size_t PngSignatureBytes = 8;
// libpng's stock limits, set explicitly so that a build with other defaults cannot make us accept
// wider rows or bigger chunks: every working row libpng allocates stays far below MaxImageBytes.
constexpr png_uint_32 MaxPngWidth = 1000000;
constexpr png_uint_32 MaxPngHeight = 1000000;
constexpr png_uint_32 MaxCachedChunks = 128;
constexpr png_alloc_size_t MaxChunkBytes = 8000000;
// Image data is taken in small pieces, so that a file cut short inside a long IDAT chunk still
// gives the rows before the cut.
constexpr size_t ImageDataReadBytes = 512;
// The widest row libpng works on: 16-bit grey-alpha widened to RGBA, 8 bytes a pixel.
static_assert(uint64_t(MaxPngWidth) * 8 * 2 < MaxImageBytes);

struct MemoryCursor {
    const uint8_t* data;
    size_t size;
    size_t offset;
};

struct PngReader {
    png_structp png;
    png_infop info;
    MemoryCursor cursor;
    png_uint_32 width, height;
    int bitDepth, colourType, interlaceMethod;
    int bitsPerPixel;
    int passes;
};

void readFromMemory(png_structp png, png_bytep out, size_t length) {
    auto* cursor = static_cast<MemoryCursor*>(png_get_io_ptr(png));
    if (length > cursor->size - cursor->offset) png_error(png, "file ends early");
    std::memcpy(out, cursor->data + cursor->offset, length);
    cursor->offset += length;
}

// Nothing is printed: an error only ends the work in hand, a warning is dropped.
[[noreturn]] void stopOnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignorePngWarning(png_structp, png_const_charp) {}

void closePng(PngReader& reader) {
    if (reader.png) png_destroy_read_struct(&reader.png, reader.info ? &reader.info : nullptr, nullptr);
    reader.png = nullptr;
    reader.info = nullptr;
}

// Checks the signature and reads every chunk up to the image data. False on any libpng error.
bool openPngHeader(PngReader& reader, const uint8_t* data, size_t size) {
    if (size < PngSignatureBytes || png_sig_cmp(data, 0, PngSignatureBytes) != 0) return false;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, stopOnPngError, ignorePngWarning);
    if (!reader.png) return false;
    reader.info = png_create_info_struct(reader.png);
    if (!reader.info) return false;
    if (setjmp(png_jmpbuf(reader.png))) return false;

    png_set_user_limits(reader.png, MaxPngWidth, MaxPngHeight);
    png_set_chunk_cache_max(reader.png, MaxCachedChunks);
    png_set_chunk_malloc_max(reader.png, MaxChunkBytes);
    // Only IHDR, PLTE, tRNS, IDAT and IEND matter to the pixels; text, profiles and the rest are
    // skipped unread rather than decompressed and kept.
    png_set_keep_unknown_chunks(reader.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_compression_buffer_size(reader.png, ImageDataReadBytes);

    reader.cursor = {data, size, PngSignatureBytes};
    png_set_read_fn(reader.png, &reader.cursor, readFromMemory);
    png_set_sig_bytes(reader.png, int(PngSignatureBytes));
    png_read_info(reader.png, reader.info);
    png_get_IHDR(reader.png, reader.info, &reader.width, &reader.height, &reader.bitDepth, &reader.colourType,
                 &reader.interlaceMethod, nullptr, nullptr);
    reader.bitsPerPixel = (reader.colourType & PNG_COLOR_MASK_ALPHA) ? 32 : 24;
    return true;
}

// Sets the transformations that give 8-bit blue, green, red (and alpha), and checks that the
// rows libpng will deliver are exactly the image's rows.
bool preparePngRows(PngReader& reader) {
    if (setjmp(png_jmpbuf(reader.png))) return false;
    png_structp png = reader.png;
    switch (reader.colourType) {
    case PNG_COLOR_TYPE_PALETTE:
        png_set_palette_to_rgb(png);
        png_set_strip_alpha(png);
        break;
    case PNG_COLOR_TYPE_GRAY:
        if (reader.bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
        png_set_gray_to_rgb(png);
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        png_set_gray_to_rgb(png);
        break;
    default:
        break;
    }
    if (reader.bitDepth == 16) png_set_strip_16(png);
    png_set_bgr(png);
    reader.passes = png_set_interlace_handling(png);
    png_read_update_info(png, reader.info);

    png_byte channels = png_get_channels(png, reader.info);
    return png_get_bit_depth(png, reader.info) == 8 && channels == reader.bitsPerPixel / 8 &&
           png_get_rowbytes(png, reader.info) == size_t(reader.width) * channels;
}

// Reads every pass into the image's rows; the first libpng error ends it, keeping the rows so far.
void readPngRows(PngReader& reader, RasterImage& image) {
    if (setjmp(png_jmpbuf(reader.png))) return;
    for (int pass = 0; pass < reader.passes; ++pass) {
        for (png_uint_32 y = 0; y < reader.height; ++y) {
            png_bytep row = image.pixels.data() + size_t(y) * size_t(image.stride);
            png_read_rows(reader.png, &row, nullptr, 1);
        }
    }
}

bool makePngImage(const PngReader& reader, RasterImage& image) {
    try {
        image = makeTopDownImage(int(reader.width), int(reader.height), reader.bitsPerPixel);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
}  // namespace

bool acceptsPng(const uint8_t* data, size_t size) {
    PngReader reader{};
    bool accepted = openPngHeader(reader, data, size);
    closePng(reader);
    return accepted;
}

bool readPngImage(const uint8_t* data, size_t size, RasterImage& image) {
    PngReader reader{};
    bool ok = openPngHeader(reader, data, size) &&
              imageSizeAllowed(int(reader.width), int(reader.height), reader.bitsPerPixel) &&
              preparePngRows(reader);
    RasterImage decoded;
    ok = ok && makePngImage(reader, decoded);
    if (ok) {
        readPngRows(reader, decoded);
        image = std::move(decoded);
    }
    closePng(reader);
    return ok;
}
