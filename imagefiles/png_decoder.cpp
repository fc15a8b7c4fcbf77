// PNG files through libpng, read from the bytes already in memory.
//
// libpng reports errors by longjmp back to the setjmp of the function that called it. Every
// function here that calls into libpng arms the jump buffer first and holds only trivially
// destructible locals, so no C++ destructor is ever skipped by the jump.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>
#include <string>

#include "decoders.h"

namespace sigbar {

namespace {
constexpr size_t PngSignatureBytes = 8;
constexpr uint8_t PngSignature[PngSignatureBytes] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The IHDR chunk right after the signature: length, type, then its 13 bytes.
constexpr size_t HeaderChunkEnd = PngSignatureBytes + 8 + 13;
// libpng's own limits as a second line behind judgePictureSize: no side longer than the caller's
// limits allow, and no chunk that libpng would allocate for or inflate beyond MaxChunkBytes. Every
// ancillary chunk is skipped unread, so that limit only turns away chunks far longer than any
// colour profile or metadata block; the image data, inflated row by row into the image, can never
// inflate beyond the rows the header declares.
constexpr png_uint_32 MaxCachedChunks = 128;
constexpr png_alloc_size_t MaxChunkBytes = 8000000;
// libpng's time grows with the count of chunks, however small: a 64 MB file of nothing but empty
// chunks would hold millions. Real files have a few thousand at most, one IDAT a row for the
// tallest picture being 8192.
constexpr size_t MaxChunks = 1 << 16;
// Image data is taken in small pieces, so that a file cut short inside a long IDAT chunk still
// gives the rows before the cut.
constexpr size_t ImageDataReadBytes = 512;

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
    bool filler;        // a fourth byte added to a picture without alpha
    bool transparency;  // alpha made from a tRNS chunk
    int passes;
    int pass;  // where reading the rows has come to, for the detail of a damaged picture
    png_uint_32 row;
};

uint32_t readBigU32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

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
bool openPngHeader(PngReader& reader, const uint8_t* data, size_t size, int maxSide) {
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, stopOnPngError, ignorePngWarning);
    if (!reader.png) return false;
    reader.info = png_create_info_struct(reader.png);
    if (!reader.info) return false;
    if (setjmp(png_jmpbuf(reader.png))) return false;

    png_set_user_limits(reader.png, png_uint_32(maxSide), png_uint_32(maxSide));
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

// Sets the transformations that give 8-bit blue, green, red (and alpha or a zero fourth byte), and
// checks that the rows libpng will deliver are exactly the image's rows.
bool preparePngRows(PngReader& reader, PngPixels pixels) {
    if (setjmp(png_jmpbuf(reader.png))) return false;
    png_structp png = reader.png;
    // The transparency chunk becomes alpha beside the colours, which stay those of the palette or
    // samples as stored.
    reader.transparency = !(reader.colourType & PNG_COLOR_MASK_ALPHA) && png_get_valid(png, reader.info, PNG_INFO_tRNS);
    if (reader.transparency) {
        png_set_tRNS_to_alpha(png);
        reader.bitsPerPixel = 32;
    }
    switch (reader.colourType) {
    case PNG_COLOR_TYPE_PALETTE:
        png_set_palette_to_rgb(png);
        if (!reader.transparency) png_set_strip_alpha(png);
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
    reader.filler = pixels == PngPixels::FourBytes && reader.bitsPerPixel == 24;
    if (reader.filler) {
        png_set_filler(png, 0, PNG_FILLER_AFTER);
        reader.bitsPerPixel = 32;
    }
    reader.passes = png_set_interlace_handling(png);
    png_read_update_info(png, reader.info);

    png_byte channels = png_get_channels(png, reader.info);
    return png_get_bit_depth(png, reader.info) == 8 && channels == reader.bitsPerPixel / 8 &&
           png_get_rowbytes(png, reader.info) == size_t(reader.width) * channels;
}

// Reads every pass into the image's rows; the first libpng error ends it, keeping the rows so far.
bool readPngRows(PngReader& reader, RasterImage& image) {
    if (setjmp(png_jmpbuf(reader.png))) return false;
    for (reader.pass = 0; reader.pass < reader.passes; ++reader.pass) {
        for (reader.row = 0; reader.row < reader.height; ++reader.row) {
            png_bytep row = image.pixels.data() + size_t(reader.row) * size_t(image.stride);
            png_read_rows(reader.png, &row, nullptr, 1);
        }
    }
    return true;
}

// 32-bit rows with alpha made 24-bit colours and an alpha plane, in place: each row's colours
// move down to where the narrower rows go, never past what is still to be read.
void splitTransparency(RasterImage& image) {
    RasterImage colours;
    colours.width = image.width;
    colours.height = image.height;
    colours.redMask = image.redMask;
    colours.greenMask = image.greenMask;
    colours.blueMask = image.blueMask;
    colours.bitsPerPixel = 24;
    colours.stride = 3 * image.width + (image.width & 3);
    colours.alphaMask = 0;
    colours.alphaPlane.resize(size_t(image.width) * size_t(image.height));
    uint8_t* bytes = image.pixels.data();
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* from = bytes + size_t(y) * size_t(image.stride);
        uint8_t* to = bytes + size_t(y) * size_t(colours.stride);
        uint8_t* alpha = colours.alphaPlane.data() + size_t(y) * size_t(image.width);
        for (int x = 0; x < image.width; ++x, from += 4, to += 3) {
            const uint8_t a = from[3];
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
            alpha[x] = a;
        }
        std::fill(bytes + size_t(y) * size_t(colours.stride) + size_t(image.width) * 3,
                  bytes + size_t(y + 1) * size_t(colours.stride), uint8_t(0));
    }
    image.pixels.resize(size_t(colours.stride) * size_t(image.height));
    image.pixels.shrink_to_fit();
    colours.pixels = std::move(image.pixels);
    image = std::move(colours);
}

// True when a tRNS chunk stands before the image data.
bool hasTransparencyChunk(const uint8_t* data, size_t size) {
    for (uint64_t at = PngSignatureBytes; at + 8 <= size; at += 12 + uint64_t(readBigU32(data + at))) {
        if (std::memcmp(data + at + 4, "tRNS", 4) == 0) return true;
        if (std::memcmp(data + at + 4, "IDAT", 4) == 0 || std::memcmp(data + at + 4, "IEND", 4) == 0) return false;
    }
    return false;
}

std::string damageDetail(const PngReader& reader) {
    if (reader.passes > 1)
        return "image data ends in pass " + std::to_string(reader.pass + 1) + " of " + std::to_string(reader.passes);
    return rowsEndDetail(reader.row, reader.height);
}

// Walks the chunks' lengths only, up to IEND or the end of the file.
bool chunkCountWithinLimit(const uint8_t* data, size_t size) {
    size_t chunks = 0;
    for (uint64_t at = PngSignatureBytes; at + 8 <= size; at += 12 + uint64_t(readBigU32(data + at))) {
        if (++chunks > MaxChunks) return false;
        if (std::memcmp(data + at + 4, "IEND", 4) == 0) return true;
    }
    return true;
}

int channelCount(int colourType) {
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY: case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    default: return 4;
    }
}
}  // namespace

bool readPngHeader(const uint8_t* data, size_t size, PngHeader& header) {
    if (!acceptsPng(data, size) || size < HeaderChunkEnd) return false;
    const uint8_t* chunk = data + PngSignatureBytes;
    if (readBigU32(chunk) != 13 || std::memcmp(chunk + 4, "IHDR", 4) != 0) return false;
    header.width = readBigU32(chunk + 8);
    header.height = readBigU32(chunk + 12);
    header.bitDepth = chunk[16];
    header.colourType = chunk[17];
    header.hasAlpha = (header.colourType & PNG_COLOR_MASK_ALPHA) != 0 || hasTransparencyChunk(data, size);
    const bool depthKnown = header.bitDepth == 1 || header.bitDepth == 2 || header.bitDepth == 4 ||
                            header.bitDepth == 8 || header.bitDepth == 16;
    return depthKnown && header.width > 0 && header.height > 0 && header.width <= PNG_UINT_31_MAX &&
           header.height <= PNG_UINT_31_MAX;
}

// libpng inflates and unfilters the rows as stored (twice the bytes kept for 16-bit samples), then
// converts them into the image: decoding works through the larger of the two.
uint64_t PngHeader::decodeCost(PngPixels pixels) const {
    uint64_t rowBytes = (uint64_t(width) * uint64_t(channelCount(colourType)) * uint64_t(bitDepth) + 7) / 8;
    uint64_t inflated = rowBytes * height;
    uint64_t kept = paddedImageBytes(width, height, hasAlpha || pixels == PngPixels::FourBytes ? 32 : 24);
    return inflated > kept ? inflated : kept;
}

bool acceptsPng(const uint8_t* data, size_t size) {
    return data && size >= PngSignatureBytes && std::memcmp(data, PngSignature, PngSignatureBytes) == 0;
}

ReadOutcome readPngImage(const uint8_t* data, size_t size, RasterImage& image, const PictureLimits& limits,
                         PngPixels pixels) {
    if (!acceptsPng(data, size)) return readFault(PictureFault::NotAPicture);
    PngHeader header;
    if (!readPngHeader(data, size, header)) return readFault(PictureFault::Damaged, "header");
    ReadOutcome outcome = judgePictureSize(header.width, header.height, header.decodeCost(pixels), limits);
    if (outcome.fault != PictureFault::None) return outcome;
    if (!chunkCountWithinLimit(data, size))
        return tooLarge(PassedLimit::OfThePicture, "over " + std::to_string(MaxChunks) + " PNG chunks");

    PngReader reader{};
    RasterImage decoded;
    if (!openPngHeader(reader, data, size, limits.maxSide) || reader.width != header.width || reader.height != header.height ||
        !preparePngRows(reader, pixels)) {
        outcome = readFault(PictureFault::Damaged, "header");
    } else {
        try {
            decoded = makeTopDownImage(int(reader.width), int(reader.height), reader.bitsPerPixel);
            if (reader.filler) decoded.alphaMask = 0;
        } catch (const std::bad_alloc&) {
            outcome = readFault(PictureFault::TooLarge, "out of memory");
        }
    }
    if (!decoded.pixels.empty()) {
        if (!readPngRows(reader, decoded)) {
            outcome.fault = PictureFault::Damaged;
            outcome.detail = damageDetail(reader);
        }
        if (reader.transparency && pixels == PngPixels::AsStored) splitTransparency(decoded);
        image = std::move(decoded);
    }
    closePng(reader);
    return outcome;
}

}  // namespace sigbar
