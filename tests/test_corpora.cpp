#include <gtest/gtest.h>

// ============================================================================================
// PngSuite
// ============================================================================================

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "banner/pictures.h"
#include "image_fixtures.h"
#include "imagefiles/decoders.h"
#include "imagefiles/image_files.h"

using namespace sigbar;

namespace {

using fixtures::Bytes;

std::filesystem::path pngSuiteDirectory() { return std::filesystem::path(SIGBAR_TESTDATA_DIR) / "pngsuite" / "png"; }

// Returns an empty list when the directory does not exist: with the error_code argument the
// iterator starts at its end instead of throwing. The skip macro relies on that.
std::vector<std::filesystem::path> pngSuiteFiles() {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(pngSuiteDirectory(), error))
        if (entry.path().extension() == ".png") files.push_back(entry.path());
    // Directory order is unspecified; sorting makes the order of tests, traces and failures the
    // same on every run.
    std::sort(files.begin(), files.end());
    return files;
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, which
// must be the test body itself.
#define SKIP_WITHOUT_PNGSUITE()                                                                 \
    if (pngSuiteFiles().empty())                                                                \
    GTEST_SKIP() << "PngSuite not found at " << pngSuiteDirectory() << "; corpus tests skipped"

// The reference decode. libpng's simplified API would apply the files' gAMA, sRGB and cHRM
// (the g*, cs* files), and its expand transforms would turn tRNS into alpha, so neither gives
// samples as stored. Instead libpng only inflates, unfilters and deinterlaces (png_read_png with
// no transforms) and the samples are converted here by the format's own rules: packed samples
// MSB first, grey widened by 255 / (2^depth - 1), palette indices looked up, 16 bits keep the
// high byte, tRNS ignored. Deinterlacing is shared with the decoder under test, so interlaced
// files are also compared with their non-interlaced twins.
struct ReferenceCursor {
    // Borrowed, so the file's bytes must outlive the libpng read that uses this cursor.
    const Bytes* bytes;
    // Next byte to hand out. It stays at or below the size of bytes, which the subtraction in
    // referenceRead depends on.
    size_t offset;
};

// libpng's read callback. It must deliver exactly length bytes or not return at all, so a file
// that ends early goes to png_error, which jumps out through referenceError.
void referenceRead(png_structp png, png_bytep out, size_t length) {
    auto* cursor = static_cast<ReferenceCursor*>(png_get_io_ptr(png));
    // Compares with what is left instead of adding length to offset, so a huge length cannot wrap
    // round and pass.
    if (length > cursor->bytes->size() - cursor->offset) png_error(png, "short");
    std::memcpy(out, cursor->bytes->data() + cursor->offset, length);
    cursor->offset += length;
}
// libpng requires that an error handler does not return. This one drops the message and jumps to
// the setjmp set on the same png struct, which then yields 1.
[[noreturn]] void referenceError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Replaces the default handler, which would print warnings to stderr.
void referenceWarning(png_structp, png_const_charp) {}

// Keeps setjmp in a small function that changes none of its own variables after the call, so
// nothing it holds is indeterminate after a jump. The jump target is valid only while this
// function runs, which is why the whole png_read_png call is inside it.
bool readRawSamples(png_structp png, png_infop info, ReferenceCursor* cursor) {
    // Reached a second time, with a nonzero value, when referenceError jumps here.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, cursor, referenceRead);
    // Reads the entire file in one call. The decoded rows belong to info, so they must be copied
    // before the structs are destroyed.
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    return true;
}

struct ReferenceImage {
    int width = 0, height = 0, bitsPerPixel = 0;
    // Top row first, in the byte order the reader under test stores, so a row can be compared
    // directly with memory.
    std::vector<Bytes> rows;  // blue, green, red (, alpha), no padding
};

// Converts the raw samples libpng leaves in info to blue, green, red rows. Returns false, with out
// untouched, if libpng reported an error.
bool referenceDecode(const Bytes& file, ReferenceImage& out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, referenceError, referenceWarning);
    png_infop info = png_create_info_struct(png);
    ReferenceCursor cursor{&file, 0};
    bool ok = readRawSamples(png, info, &cursor);
    if (ok) {
        int depth = png_get_bit_depth(png, info);
        int type = png_get_color_type(png, info);
        int channels = png_get_channels(png, info);
        png_colorp palette = nullptr;
        int paletteSize = 0;
        if (type == PNG_COLOR_TYPE_PALETTE) png_get_PLTE(png, info, &palette, &paletteSize);
        out.width = int(png_get_image_width(png, info));
        out.height = int(png_get_image_height(png, info));
        // Only an alpha channel in the colour type gives 32 bits. A tRNS chunk does not set that
        // bit, so such files stay at 24.
        out.bitsPerPixel = (type & PNG_COLOR_MASK_ALPHA) ? 32 : 24;
        png_bytepp rows = png_get_rows(png, info);
        // Fetches one sample as 8 bits, or as the raw index for palette images. The index counts
        // samples along the row, not pixels, so the caller multiplies x by the channel count.
        auto sample = [&](png_const_bytep row, int index) -> unsigned {
            // PNG stores 16-bit samples high byte first, so the byte at 2 * index is the high one.
            if (depth == 16) return row[2 * index];
            if (depth == 8) return row[index];
            int bit = index * depth;
            // Example at depth 2, index 5: bit is 10, so byte 1 is shifted right by 8 - 2 - 2 = 4
            // and masked with 3, giving the third sample of that byte from its high end.
            unsigned value = (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
            // Grey is spread over the full range: at depth 2 the value 2 becomes 2 * 255 / 3 =
            // 170. A palette index must stay as it is, or it would look up the wrong entry.
            return type == PNG_COLOR_TYPE_PALETTE ? value : value * 255 / ((1u << depth) - 1);
        };
        for (int y = 0; y < out.height; ++y) {
            Bytes row;
            for (int x = 0; x < out.width; ++x) {
                unsigned s[4] = {};
                for (int c = 0; c < channels; ++c) s[c] = sample(rows[y], x * channels + c);
                switch (type) {
                case PNG_COLOR_TYPE_GRAY: row.insert(row.end(), {uint8_t(s[0]), uint8_t(s[0]), uint8_t(s[0])}); break;
                case PNG_COLOR_TYPE_GRAY_ALPHA: row.insert(row.end(), {uint8_t(s[0]), uint8_t(s[0]), uint8_t(s[0]), uint8_t(s[1])}); break;
                case PNG_COLOR_TYPE_RGB: row.insert(row.end(), {uint8_t(s[2]), uint8_t(s[1]), uint8_t(s[0])}); break;
                case PNG_COLOR_TYPE_RGB_ALPHA: row.insert(row.end(), {uint8_t(s[2]), uint8_t(s[1]), uint8_t(s[0]), uint8_t(s[3])}); break;
                default: {
                    // An index past the end of the palette gives black instead of reading beyond
                    // the table.
                    png_color colour = int(s[0]) < paletteSize ? palette[s[0]] : png_color{0, 0, 0};
                    row.insert(row.end(), {colour.blue, colour.green, colour.red});
                }
                }
            }
            out.rows.push_back(row);
        }
    }
    // Runs after success and failure alike. It also frees the rows and palette owned by info, so
    // nothing may use them from here on.
    png_destroy_read_struct(&png, &info, nullptr);
    return ok;
}

// PngSuite marks its deliberately broken files by a leading x in the name.
bool isCorrupt(const std::filesystem::path& file) { return file.filename().string()[0] == 'x'; }

TEST(PngSuite, EveryValidFileDecodesToItsSamplesAsStored) {
    SKIP_WITHOUT_PNGSUITE();
    int files = 0, passed = 0;
    for (const auto& path : pngSuiteFiles()) {
        if (isCorrupt(path)) continue;
        ++files;
        SCOPED_TRACE(path.filename().string());
        Bytes bytes = fixtures::readFile(path.string());
        ReferenceImage reference;
        ASSERT_TRUE(referenceDecode(bytes, reference));
        RasterImage image;
        ASSERT_EQ(readPngImage(bytes.data(), bytes.size(), image, BannerPictureLimits).fault, PictureFault::None);
        ASSERT_EQ(image.width, reference.width);
        ASSERT_EQ(image.height, reference.height);
        ASSERT_EQ(image.bitsPerPixel, reference.bitsPerPixel);
        ASSERT_EQ(image.stride, image.bitsPerPixel == 24 ? 3 * image.width + (image.width & 3) : 4 * image.width);
        bool same = true;
        for (int y = 0; y < image.height && same; ++y) {
            const uint8_t* row = imageRow(image, y);
            const Bytes& expected = reference.rows[size_t(y)];
            same = std::equal(expected.begin(), expected.end(), row) &&
                   std::all_of(row + expected.size(), row + image.stride, [](uint8_t b) { return b == 0; });
            EXPECT_TRUE(same) << "row " << y;
        }
        passed += same;
    }
    EXPECT_GT(files, 0);
    std::printf("PngSuite: %d valid files, %d decoded to their stored samples\n", files, passed);
}

TEST(PngSuite, InterlacedFilesMatchTheirPlainTwins) {
    SKIP_WITHOUT_PNGSUITE();
    int pairs = 0;
    for (const auto& path : pngSuiteFiles()) {
        std::string name = path.filename().string();
        if (isCorrupt(path) || name.size() < 4 || name[3] != 'i') continue;
        std::string twinName = name;
        twinName[3] = 'n';
        std::filesystem::path twin = path.parent_path() / twinName;
        if (!std::filesystem::exists(twin)) continue;
        SCOPED_TRACE(name);
        Bytes interlacedBytes = fixtures::readFile(path.string());
        Bytes plainBytes = fixtures::readFile(twin.string());
        RasterImage interlaced, plain;
        ASSERT_EQ(readPngImage(interlacedBytes.data(), interlacedBytes.size(), interlaced, BannerPictureLimits).fault, PictureFault::None);
        ASSERT_EQ(readPngImage(plainBytes.data(), plainBytes.size(), plain, BannerPictureLimits).fault, PictureFault::None);
        EXPECT_EQ(interlaced.width, plain.width);
        EXPECT_EQ(interlaced.bitsPerPixel, plain.bitsPerPixel);
        EXPECT_EQ(interlaced.pixels, plain.pixels);
        ++pairs;
    }
    EXPECT_GT(pairs, 20);
}

// Damaged files: a damaged header is rejected; damaged image data leaves a full-size image.
// Each also goes through the whole loader, and nothing may be printed.
TEST(PngSuite, CorruptFilesAreRejectedOrPartialAndSilent) {
    SKIP_WITHOUT_PNGSUITE();
    int files = 0, rejected = 0, partial = 0;
    for (const auto& path : pngSuiteFiles()) {
        if (!isCorrupt(path)) continue;
        ++files;
        SCOPED_TRACE(path.filename().string());
        Bytes bytes = fixtures::readFile(path.string());
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        RasterImage image;
        ReadOutcome outcome = readPngImage(bytes.data(), bytes.size(), image, BannerPictureLimits);
        bool decoded = !image.pixels.empty();
        PictureLoad load = loadImageFile(path.string(), BannerPictureLimits);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(!load.image.pixels.empty(), decoded);
        EXPECT_EQ(load.fault, outcome.fault);
        EXPECT_NE(outcome.fault, PictureFault::None);
        if (decoded) {
            EXPECT_EQ(outcome.fault, PictureFault::Damaged);
            ++partial;
            EXPECT_GT(image.width, 0);
            EXPECT_EQ(image.pixels.size(), size_t(image.stride) * size_t(image.height));
        } else {
            ++rejected;
        }
    }
    EXPECT_GT(files, 0);
    std::printf("PngSuite: %d corrupt files, %d rejected, %d partial\n", files, rejected, partial);
}

}  // namespace

// ============================================================================================
// End of PngSuite
// ============================================================================================

// ============================================================================================
// BMP Suite
// ============================================================================================

namespace {

std::filesystem::path bmpSuiteDirectory() { return std::filesystem::path(SIGBAR_TESTDATA_DIR) / "bmpsuite"; }

// As pngSuiteFiles, for one folder of the suite; a missing folder gives an empty list.
std::vector<std::filesystem::path> bmpSuiteFiles(const char* folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(bmpSuiteDirectory() / folder, error))
        if (entry.path().extension() == ".bmp") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The g folder alone stands for the presence of the suite. If only q or b is absent, nothing is
// skipped here.
#define SKIP_WITHOUT_BMPSUITE()                                                                 \
    if (bmpSuiteFiles("g").empty())                                                             \
    GTEST_SKIP() << "BMP Suite not found at " << bmpSuiteDirectory() << "; corpus tests skipped"

// Reads the file unchanged, whitespace included. One that cannot be opened gives an empty buffer
// and no error of its own.
Bytes readBmpSuiteFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reference renderings as 8-bit RGBA through libpng's classic transforms: no gamma handling (the
// simplified API would treat the 16-bit references as linear light), 16-bit samples keep their
// high byte, as the image store does with channels wider than 8 bits.
bool decodeBmpSuiteReference(const std::filesystem::path& path, int& width, int& height, Bytes& rgba) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, referenceError, referenceWarning);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows;
    bool ok = false;
    // The direct call returns 0 and enters the block. An error inside libpng returns here with 1,
    // skips the block and falls through to the cleanup with ok still false.
    if (!setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        png_read_info(png, info);
        // Turns palette entries into RGB, widens narrow grey to 8 bits and makes a tRNS chunk into
        // an alpha channel, which the comparison needs to recognise transparent pixels.
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        // Adds an opaque fourth byte only where there is no alpha channel. Together with the grey
        // to RGB step this makes every pixel 4 bytes, the size the buffer below is made for.
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        // Must follow all the transform settings and come before any row is read, so that libpng
        // prepares its rows for the transformed layout.
        png_read_update_info(png, info);
        width = int(png_get_image_width(png, info));
        height = int(png_get_image_height(png, info));
        rgba.assign(size_t(width) * size_t(height) * 4, 0);
        rows.resize(size_t(height));
        // These point into rgba, so it must not be resized until the image has been read.
        for (int y = 0; y < height; ++y) rows[size_t(y)] = rgba.data() + size_t(y) * size_t(width) * 4;
        png_read_image(png, rows.data());
        // Set only once every row is in, so an error part way through reports failure.
        ok = true;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return ok;
}

// Which reference shows each file. Every g/ file is listed; so are the q/ and b/ files this reader
// takes that have a rendering. Channels narrower than 8 bits may differ by 1: the references round
// (v * 255 / max), the image store widens by repeating the bits. Pixels the reference shows as
// fully transparent are not compared: their colour is not part of the picture (the "-b" renderings
// of the RLE files show skipped pixels black, as this reader leaves them). Left out: q/rgb24prof2,
// whose colours only come right through its embedded colour profile, which nothing here applies.
struct BmpSuiteCase {
    // Path below the suite folder, with the folder letter and a forward slash, in the same form as
    // the names the tests build.
    const char* file;
    // Name in the reference folder, without .png.
    const char* reference;
    // Largest difference allowed in each channel. For example the 5-bit value 3 rounds to 25 by 3
    // * 255 / 31, but repeating its bits gives 24, so such files need 1.
    int tolerance;
};

// Many files share a reference because they hold the same picture in another header, depth or
// compression.
const BmpSuiteCase bmpSuiteCases[] = {
    {"g/pal1.bmp", "pal1", 0},          {"g/pal1bg.bmp", "pal1bg", 0},
    {"g/pal1wb.bmp", "pal1", 0},        {"g/pal4.bmp", "pal4", 0},
    {"g/pal4gs.bmp", "pal4gs", 0},      {"g/pal4rle.bmp", "pal4", 0},
    {"g/pal8-0.bmp", "pal8", 0},        {"g/pal8.bmp", "pal8", 0},
    {"g/pal8gs.bmp", "pal8gs", 0},      {"g/pal8nonsquare.bmp", "pal8nonsquare-e", 0},
    {"g/pal8os2.bmp", "pal8", 0},       {"g/pal8rle.bmp", "pal8", 0},
    {"g/pal8topdown.bmp", "pal8", 0},   {"g/pal8v4.bmp", "pal8", 0},
    {"g/pal8v5.bmp", "pal8", 0},        {"g/pal8w124.bmp", "pal8w124", 0},
    {"g/pal8w125.bmp", "pal8w125", 0},  {"g/pal8w126.bmp", "pal8w126", 0},
    {"g/rgb16-565.bmp", "rgb16-565", 1}, {"g/rgb16-565pal.bmp", "rgb16-565", 1},
    {"g/rgb16.bmp", "rgb16", 1},        {"g/rgb16bfdef.bmp", "rgb16", 1},
    {"g/rgb24.bmp", "rgb24", 0},        {"g/rgb24pal.bmp", "rgb24", 0},
    {"g/rgb32.bmp", "rgb24", 0},        {"g/rgb32bf.bmp", "rgb24", 0},
    {"g/rgb32bfdef.bmp", "rgb24", 0},
    {"q/pal1p1.bmp", "pal1p1", 0},      {"q/pal2.bmp", "pal2", 0},
    {"q/pal2color.bmp", "pal2color", 0}, {"q/pal4rlecut.bmp", "pal4rlecut-b", 0},
    {"q/pal4rletrns.bmp", "pal4rletrns-b", 0}, {"q/pal8offs.bmp", "pal8", 0},
    {"q/pal8os2-hs.bmp", "pal8", 0},    {"q/pal8os2-sz.bmp", "pal8", 0},
    {"q/pal8os2sp.bmp", "pal8", 0},     {"q/pal8os2v2-16.bmp", "pal8", 0},
    {"q/pal8os2v2-40sz.bmp", "pal8", 0}, {"q/pal8os2v2-sz.bmp", "pal8", 0},
    {"q/pal8os2v2.bmp", "pal8", 0},     {"q/pal8oversizepal.bmp", "pal8", 0},
    {"q/pal8rlecut.bmp", "pal8rlecut-b", 0}, {"q/pal8rletrns.bmp", "pal8rletrns-b", 0},
    {"q/rgb16-231.bmp", "rgb16-231", 1}, {"q/rgb16-3103.bmp", "rgb16-3103", 1},
    {"q/rgb16faketrns.bmp", "rgb16faketrns", 1}, {"q/rgb24largepal.bmp", "rgb24", 0},
    {"q/rgb24lprof.bmp", "rgb24", 0},   {"q/rgb24prof.bmp", "rgb24", 0},
    {"q/rgb32-111110.bmp", "rgb24", 1},
    {"q/rgb32-7187.bmp", "rgb32-7187", 1}, {"q/rgb32-xbgr.bmp", "rgb24", 0},
    {"q/rgb32fakealpha.bmp", "rgb24", 0}, {"q/rgb32h52.bmp", "rgb24", 0},
    {"q/rgba16-1924.bmp", "rgba16-1924", 1}, {"q/rgba16-4444.bmp", "rgba16-4444", 1},
    {"q/rgba16-5551.bmp", "rgba16-5551", 1}, {"q/rgba32-1.bmp", "rgba32", 0},
    {"q/rgba32-1010102.bmp", "rgba32-1010102", 1}, {"q/rgba32-2.bmp", "rgba32", 0},
    {"q/rgba32-61754.bmp", "rgba32-61754", 1}, {"q/rgba32-81284.bmp", "rgba32-81284", 1},
    {"q/rgba32abf.bmp", "rgba32", 0},   {"q/rgba32h56.bmp", "rgba32", 0},
    {"b/rgb16-880.bmp", "rgb16-880", 0},
};

// Files this reader must refuse: impossible headers, or pixel data the file does not hold. Also
// refused, and fine to refuse: q/pal1huffmsb (Huffman), q/rgb24jpeg and q/rgb24png (embedded
// JPEG / PNG), q/rgb24rle24 (RLE24), q/rgba64 (64 bits).
const char* const bmpSuiteMustReject[] = {
    "b/badbitcount.bmp", "b/badheadersize.bmp", "b/badpalettesize.bmp", "b/badplanes.bmp",
    "b/badwidth.bmp",    "b/reallybig.bmp",     "b/rletopdown.bmp",     "b/shortfile.bmp",
};

}  // namespace

TEST(BmpSuite, FilesMatchTheirReferenceRenderings) {
    SKIP_WITHOUT_BMPSUITE();
    for (const auto& path : bmpSuiteFiles("g")) {
        std::string name = "g/" + path.filename().string();
        bool listed = std::any_of(std::begin(bmpSuiteCases), std::end(bmpSuiteCases),
                                  [&](const BmpSuiteCase& c) { return name == c.file; });
        EXPECT_TRUE(listed) << name << " has no reference listed";
    }
    int matched = 0;
    for (const BmpSuiteCase& c : bmpSuiteCases) {
        SCOPED_TRACE(c.file);
        Bytes bytes = readBmpSuiteFile(bmpSuiteDirectory() / c.file);
        RasterImage image;
        ASSERT_EQ(readBmpImage(bytes.data(), bytes.size(), image, BannerPictureLimits).fault, PictureFault::None);
        int width = 0, height = 0;
        Bytes reference;
        ASSERT_TRUE(decodeBmpSuiteReference(bmpSuiteDirectory() / "reference" / (std::string(c.reference) + ".png"),
                                            width, height, reference));
        ASSERT_EQ(image.width, width);
        ASSERT_EQ(image.height, height);
        int differing = 0;
        std::vector<uint32_t> colours(static_cast<size_t>(width));
        for (int y = 0; y < height; ++y) {
            readRowColours(image, 0, y, width, colours.data());
            for (int x = 0; x < width; ++x) {
                const uint8_t* expected = &reference[(size_t(y) * size_t(width) + size_t(x)) * 4];
                if (expected[3] == 0) continue;
                uint32_t got[3] = {colourRed(colours[size_t(x)]), colourGreen(colours[size_t(x)]),
                                   colourBlue(colours[size_t(x)])};
                for (int i = 0; i < 3; ++i)
                    if (std::abs(int(got[i]) - int(expected[i])) > c.tolerance) {
                        if (differing++ == 0) ADD_FAILURE() << "first difference at " << x << "," << y;
                        break;
                    }
            }
        }
        EXPECT_EQ(differing, 0);
        matched += differing == 0;
    }
    std::printf("BMP Suite: %d of %zu files match their reference\n", matched, std::size(bmpSuiteCases));
}

// Every file, good or not, is read or refused without harm; what is read is a whole image.
TEST(BmpSuite, EveryFileIsReadOrRefusedSafely) {
    SKIP_WITHOUT_BMPSUITE();
    for (const char* folder : {"g", "q", "b"}) {
        int loaded = 0, refused = 0;
        for (const auto& path : bmpSuiteFiles(folder)) {
            std::string name = std::string(folder) + "/" + path.filename().string();
            SCOPED_TRACE(name);
            Bytes bytes = readBmpSuiteFile(path);
            RasterImage image;
            ReadOutcome outcome = readBmpImage(bytes.data(), bytes.size(), image, BannerPictureLimits);
            bool read = !image.pixels.empty();
            // An image comes whole or damaged; a refusal always says why.
            if (read) EXPECT_TRUE(outcome.fault == PictureFault::None || outcome.fault == PictureFault::Damaged);
            else EXPECT_NE(outcome.fault, PictureFault::None);
            bool mustReject = std::any_of(std::begin(bmpSuiteMustReject), std::end(bmpSuiteMustReject),
                                          [&](const char* file) { return name == file; });
            EXPECT_FALSE(read && mustReject);
            if (!read) {
                ++refused;
                // Refused, not damaged: the image is left as it was.
                if (outcome.fault != PictureFault::Damaged) {
                    EXPECT_EQ(image.width, 0);
                }
                continue;
            }
            ++loaded;
            ASSERT_GT(image.width, 0);
            ASSERT_GT(image.height, 0);
            ASSERT_GE(int64_t(image.stride) * 8, int64_t(image.width) * image.bitsPerPixel);
            ASSERT_EQ(image.pixels.size(), size_t(image.stride) * size_t(image.height));
            std::vector<uint32_t> colours(size_t(image.width));
            for (int y = 0; y < image.height; ++y) readRowColours(image, 0, y, image.width, colours.data());
        }
        if (std::string(folder) == "g") {
            EXPECT_EQ(refused, 0);
        }
        std::printf("BMP Suite %s/: %d loaded, %d refused\n", folder, loaded, refused);
    }
}

// ============================================================================================
// End of BMP Suite
// ============================================================================================
