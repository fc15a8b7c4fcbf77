// PNG writing, chunk by chunk (IHDR, PLTE, IDAT, IEND and nothing else). Max writes the fewest
// bytes a short search over palette order, row filters and zlib settings finds; Fast makes one
// choice of each and one pass of a compressor made for banner rows.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "decoders.h"
#include "encoders.h"
#include "row_deflate.h"

namespace sigbar {

// The RGB lines and the compressed bits are read and written a word at a time, in memory order.
static_assert(std::endian::native == std::endian::little);

namespace {
using Bytes = std::vector<uint8_t>;

constexpr int ColourTypeRgb = 2;
constexpr int ColourTypePalette = 3;
constexpr size_t MaxPaletteColours = 256;
// Above this many unfiltered bytes one plain choice is made instead of the search: the search is
// sized for banners (a 500 x 18 RGB banner is 27 018 bytes).
constexpr size_t SearchLimitBytes = size_t(1) << 20;

// The image as PNG rows hold it before filtering.
struct PngRows {
    int width = 0;
    int height = 0;
    int colourType = ColourTypeRgb;
    int bitDepth = 8;
    size_t rowBytes = 0;
    int filterStep = 3;            // bytes from a sample to the same sample of the pixel before
    std::vector<uint32_t> palette;  // 0x00BBGGRR in index order
    Bytes bytes;                    // height rows of rowBytes
};

// Each row as RGB bytes behind a filter-type byte of 0 (none), then RowDeflateSlack zero bytes: the
// colours read once, in the layout the fast compressor reads.
Bytes rgbLines(const RasterImage& image) {
    const size_t lineBytes = size_t(image.width) * 3 + 1;
    Bytes lines(lineBytes * size_t(image.height) + RowDeflateSlack);
    std::vector<uint32_t> colours(hasDisplayChannels(image) ? 0 : size_t(image.width));
    for (int y = 0; y < image.height; ++y) {
        uint8_t* out = lines.data() + size_t(y) * lineBytes + 1;
        if (hasDisplayChannels(image)) {
            // Blue, green, red, unused turned round and shifted: red, green, blue and a 0, stored
            // as four bytes whose 0 the next pixel overwrites (or that is the next filter-type
            // byte, or slack).
            const uint8_t* pixel = imageRow(image, y);
            for (int x = 0; x < image.width; ++x, pixel += 4, out += 3) {
                uint32_t value;
                std::memcpy(&value, pixel, 4);
                value = __builtin_bswap32(value) >> 8;
                std::memcpy(out, &value, 4);
            }
            continue;
        }
        readRowColours(image, 0, y, image.width, colours.data());
        for (uint32_t colour : colours) {
            *out++ = uint8_t(colourRed(colour));
            *out++ = uint8_t(colourGreen(colour));
            *out++ = uint8_t(colourBlue(colour));
        }
    }
    return lines;
}

// The image's colours in order of first appearance, their counts, and every pixel as an index
// into them; false as soon as there are more than a palette holds.
struct ColourIndex {
    std::vector<uint32_t> colours;
    std::vector<size_t> counts;
    Bytes pixels;  // width x height indices, top row first
};

// Open addressing, at most half full: a probe or two per new colour. Runs of one colour skip it.
constexpr size_t ColourSlots = 2 * MaxPaletteColours;
constexpr uint32_t SlotTaken = 0x80000000u;  // colours use the low 24 bits

bool indexColours(const Bytes& lines, int width, int height, ColourIndex& index) {
    uint32_t slotColour[ColourSlots] = {};  // colour | SlotTaken, or 0 when free
    uint8_t slotIndex[ColourSlots];
    // Kept here until the end: stores through out could otherwise be the vectors' own.
    uint32_t colours[MaxPaletteColours];
    size_t counts[MaxPaletteColours];
    size_t colourCount = 0;
    index.pixels.resize(size_t(width) * size_t(height));
    uint8_t* out = index.pixels.data();
    const size_t lineBytes = size_t(width) * 3 + 1;
    for (int y = 0; y < height; ++y) {
        const uint8_t* rgb = lines.data() + size_t(y) * lineBytes + 1;
        uint32_t previous = ~0u;
        uint8_t previousIndex = 0;
        size_t run = 0;  // pixels of the previous colour not yet counted
        for (int x = 0; x < width; ++x, rgb += 3) {
            uint32_t colour = threeBytes(rgb);
            if (colour != previous) {
                counts[previousIndex] += run;
                run = 0;
                uint32_t key = colour | SlotTaken;
                size_t slot = (colour * 0x9E3779B1u) >> 23;
                while (slotColour[slot] != key && slotColour[slot] != 0) slot = (slot + 1) % ColourSlots;
                if (slotColour[slot] == 0) {
                    if (colourCount == MaxPaletteColours) return false;
                    slotColour[slot] = key;
                    slotIndex[slot] = uint8_t(colourCount);
                    colours[colourCount] = colour;
                    counts[colourCount++] = 0;
                }
                previous = colour;
                previousIndex = slotIndex[slot];
            }
            ++run;
            *out++ = previousIndex;
        }
        counts[previousIndex] += run;
    }
    index.colours.assign(colours, colours + colourCount);
    index.counts.assign(counts, counts + colourCount);
    return true;
}

int paletteBitDepth(size_t colourCount) {
    return colourCount <= 2 ? 1 : colourCount <= 4 ? 2 : colourCount <= 16 ? 4 : 8;
}

uint32_t luminance(uint32_t colour) {
    return 299 * colourRed(colour) + 587 * colourGreen(colour) + 114 * colourBlue(colour);
}

// Palette orders worth a try: each moves the index bytes, so the compressed size, by a few percent
// one way or the other depending on the picture.
enum class PaletteOrder { FirstSeen, MostFrequentFirst, DarkestFirst };
constexpr PaletteOrder paletteOrders[] = {PaletteOrder::FirstSeen, PaletteOrder::MostFrequentFirst,
                                          PaletteOrder::DarkestFirst};

// Positions in index.colours, in the order the palette lists them.
std::vector<int> orderColours(const ColourIndex& index, PaletteOrder order) {
    std::vector<int> ordered(index.colours.size());
    for (size_t i = 0; i < ordered.size(); ++i) ordered[i] = int(i);
    if (order == PaletteOrder::MostFrequentFirst)
        std::stable_sort(ordered.begin(), ordered.end(), [&](int a, int b) { return index.counts[a] > index.counts[b]; });
    if (order == PaletteOrder::DarkestFirst)
        std::stable_sort(ordered.begin(), ordered.end(), [&](int a, int b) {
            return luminance(index.colours[a]) < luminance(index.colours[b]);
        });
    return ordered;
}

PngRows paletteRows(const RasterImage& image, const ColourIndex& index, PaletteOrder order) {
    PngRows rows;
    rows.width = image.width;
    rows.height = image.height;
    rows.colourType = ColourTypePalette;
    rows.bitDepth = paletteBitDepth(index.colours.size());
    rows.rowBytes = (size_t(image.width) * size_t(rows.bitDepth) + 7) / 8;
    rows.filterStep = 1;
    uint8_t paletteIndex[MaxPaletteColours] = {};
    for (int position : orderColours(index, order)) {
        paletteIndex[position] = uint8_t(rows.palette.size());
        rows.palette.push_back(index.colours[size_t(position)]);
    }
    rows.bytes.resize(rows.rowBytes * size_t(image.height));
    const uint8_t* in = index.pixels.data();
    uint8_t* out = rows.bytes.data();
    for (int y = 0; y < image.height; ++y) {
        if (rows.bitDepth == 8) {
            for (int x = 0; x < image.width; ++x) *out++ = paletteIndex[*in++];
            continue;
        }
        // Leftmost pixel in the highest bits; the last byte's spare bits 0.
        unsigned packed = 0;
        int bits = 0;
        for (int x = 0; x < image.width; ++x) {
            packed = packed << rows.bitDepth | paletteIndex[*in++];
            bits += rows.bitDepth;
            if (bits == 8) {
                *out++ = uint8_t(packed);
                packed = 0;
                bits = 0;
            }
        }
        if (bits != 0) *out++ = uint8_t(packed << (8 - bits));
    }
    return rows;
}

PngRows rgbRows(const Bytes& lines, int width, int height) {
    PngRows rows;
    rows.width = width;
    rows.height = height;
    rows.rowBytes = size_t(width) * 3;
    rows.bytes.resize(rows.rowBytes * size_t(height));
    for (int y = 0; y < height; ++y)
        std::memcpy(rows.bytes.data() + size_t(y) * rows.rowBytes, lines.data() + size_t(y) * (rows.rowBytes + 1) + 1, rows.rowBytes);
    return rows;
}

// Row filters. AdaptiveFilter picks, row by row, the filter whose bytes taken as signed have the
// smallest sum of magnitudes.
constexpr int FilterCount = 5;
constexpr int AdaptiveFilter = FilterCount;

// In 16-bit arithmetic (the estimate lies in -255..510), which the compiler packs eight to a register.
uint8_t paethPredictor(int16_t left, int16_t above, int16_t aboveLeft) {
    int16_t estimate = int16_t(left + above - aboveLeft);
    int16_t toLeft = int16_t(std::abs(estimate - left)), toAbove = int16_t(std::abs(estimate - above)),
            toAboveLeft = int16_t(std::abs(estimate - aboveLeft));
    if (toLeft <= toAbove && toLeft <= toAboveLeft) return uint8_t(left);
    return uint8_t(toAbove <= toAboveLeft ? above : aboveLeft);
}

// One loop per filter, the first pixel's bytes (nothing to their left) apart: the search filters
// every row five times over.
void filterRow(int filter, const uint8_t* row, const uint8_t* above, size_t count, int step, uint8_t* out) {
    size_t first = std::min(count, size_t(step));
    switch (filter) {
    case 1:
        std::memcpy(out, row, first);
        for (size_t i = first; i < count; ++i) out[i] = uint8_t(row[i] - row[i - step]);
        break;
    case 2:
        for (size_t i = 0; i < count; ++i) out[i] = uint8_t(row[i] - above[i]);
        break;
    case 3:
        for (size_t i = 0; i < first; ++i) out[i] = uint8_t(row[i] - above[i] / 2);
        for (size_t i = first; i < count; ++i) out[i] = uint8_t(row[i] - (row[i - step] + above[i]) / 2);
        break;
    case 4:
        for (size_t i = 0; i < first; ++i) out[i] = uint8_t(row[i] - above[i]);
        for (size_t i = first; i < count; ++i)
            out[i] = uint8_t(row[i] - paethPredictor(row[i - step], above[i], above[i - step]));
        break;
    default: std::memcpy(out, row, count); break;
    }
}

// Summed in 32 bits a stretch at a time (at most 128 each byte, so 2^24 bytes cannot overflow).
uint64_t signedMagnitudeSum(const uint8_t* bytes, size_t count) {
    uint64_t sum = 0;
    for (size_t start = 0; start < count; start += size_t(1) << 24) {
        uint32_t part = 0;
        for (size_t i = start, end = std::min(count, start + (size_t(1) << 24)); i < end; ++i)
            part += bytes[i] < 128 ? bytes[i] : 256u - bytes[i];
        sum += part;
    }
    return sum;
}

// Each row behind its filter-type byte, ready for zlib.
Bytes filterRows(const PngRows& rows, int filterChoice) {
    size_t lineBytes = rows.rowBytes + 1;
    Bytes out(lineBytes * size_t(rows.height));
    Bytes zeroRow(rows.rowBytes, 0), trial(rows.rowBytes);
    for (int y = 0; y < rows.height; ++y) {
        const uint8_t* row = rows.bytes.data() + size_t(y) * rows.rowBytes;
        const uint8_t* above = y > 0 ? row - rows.rowBytes : zeroRow.data();
        uint8_t* line = out.data() + size_t(y) * lineBytes;
        int filter = filterChoice;
        if (filterChoice == AdaptiveFilter) {
            uint64_t best = UINT64_MAX;
            for (int candidate = 0; candidate < FilterCount; ++candidate) {
                filterRow(candidate, row, above, rows.rowBytes, rows.filterStep, trial.data());
                uint64_t score = signedMagnitudeSum(trial.data(), trial.size());
                if (score < best) {
                    best = score;
                    filter = candidate;
                }
            }
        }
        line[0] = uint8_t(filter);
        filterRow(filter, row, above, rows.rowBytes, rows.filterStep, line + 1);
    }
    return out;
}

// zlib at level 9, memLevel 9 (8 gave byte-identical files at banner sizes), and the smallest
// window that covers the stream: a wider one gives the same bytes. Short cuts the match searches
// short: it ranks candidates in a fraction of Full's time, in Full's order but for near-ties.
enum class MatchSearch { Short, Full };
constexpr int finalStrategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED};

int windowBitsFor(size_t streamBytes) {
    int bits = 9;
    // zlib matches no further back than the window less 262 bytes.
    while (bits < 15 && (size_t(1) << bits) < streamBytes + 262) ++bits;
    return bits;
}

bool compressStream(const Bytes& stream, int strategy, MatchSearch search, Bytes& out) {
    z_stream zlib{};
    if (deflateInit2(&zlib, 9, Z_DEFLATED, windowBitsFor(stream.size()), 9, strategy) != Z_OK) return false;
    if (search == MatchSearch::Short) deflateTune(&zlib, 8, 16, 128, 128);
    out.resize(deflateBound(&zlib, uLong(stream.size())));
    zlib.next_in = const_cast<Bytef*>(stream.data());
    zlib.avail_in = uInt(stream.size());
    zlib.next_out = out.data();
    zlib.avail_out = uInt(out.size());
    bool finished = deflate(&zlib, Z_FINISH) == Z_STREAM_END;
    out.resize(zlib.total_out);
    deflateEnd(&zlib);
    return finished;
}

// One pairing of rows and filter, with its size under the short match search.
struct Candidate {
    const PngRows* rows;
    int filterChoice;
    size_t rankingSize;
};
// The short ranking and the final sizes disagree by a few bytes now and then, so candidates
// ranked within 1 % of the best (at most three) all get the final pass.
constexpr size_t MaxFinalists = 3;
bool closeToBest(const Candidate& candidate, const Candidate& best) {
    return candidate.rankingSize * 100 <= best.rankingSize * 101;
}

// True when every row of the filtered stream starts with the same filter type.
bool oneFilterThroughout(const Bytes& stream, size_t lineBytes) {
    for (size_t at = lineBytes; at < stream.size(); at += lineBytes)
        if (stream[at] != stream[0]) return false;
    return true;
}

bool rankCandidates(const std::vector<PngRows>& choices, std::vector<Candidate>& ranked) {
    Bytes compressed;
    for (const PngRows& rows : choices)
        for (int filterChoice = 0; filterChoice <= AdaptiveFilter; ++filterChoice) {
            Bytes stream = filterRows(rows, filterChoice);
            // Adaptive rows that all took one filter repeat that filter's candidate.
            if (filterChoice == AdaptiveFilter && oneFilterThroughout(stream, rows.rowBytes + 1)) continue;
            if (!compressStream(stream, Z_DEFAULT_STRATEGY, MatchSearch::Short, compressed)) return false;
            ranked.push_back({&rows, filterChoice, compressed.size()});
        }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Candidate& a, const Candidate& b) { return a.rankingSize < b.rankingSize; });
    return true;
}

// The rows whose compressed image data came out smallest, or nullptr when zlib fails.
const PngRows* compressSmallest(const std::vector<PngRows>& choices, Bytes& best) {
    const PngRows& first = choices[0];
    if (first.bytes.size() > SearchLimitBytes) {
        // Palette rows keep filter 0, which wins for them almost always; RGB rows take the adaptive filter.
        int filter = first.colourType == ColourTypePalette ? 0 : AdaptiveFilter;
        return compressStream(filterRows(first, filter), Z_DEFAULT_STRATEGY, MatchSearch::Full, best) ? &first : nullptr;
    }
    std::vector<Candidate> ranked;
    if (!rankCandidates(choices, ranked)) return nullptr;
    const PngRows* chosen = nullptr;
    Bytes compressed;
    best.clear();
    for (size_t finalist = 0; finalist < std::min(MaxFinalists, ranked.size()) && closeToBest(ranked[finalist], ranked[0]);
         ++finalist) {
        Bytes stream = filterRows(*ranked[finalist].rows, ranked[finalist].filterChoice);
        for (int strategy : finalStrategies) {
            if (!compressStream(stream, strategy, MatchSearch::Full, compressed)) return nullptr;
            if (best.empty() || compressed.size() < best.size()) {
                best.swap(compressed);
                chosen = ranked[finalist].rows;
            }
        }
    }
    return chosen;
}

// Fast's one filter choice, as measured on banners of every width: their RGB rows repeat the
// stretched middle piece, which the match search finds best unfiltered (the adaptive filter came
// out 12 % larger); 8-bit palette banners are gradients in first-seen index order, where the
// adaptive filter wins by up to 17 %. Below 8 bits the packed indices are left as they are.
int fastFilter(const PngRows& rows) {
    return rows.colourType == ColourTypePalette && rows.bitDepth == 8 ? AdaptiveFilter : 0;
}

void appendU32(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(uint8_t(value >> shift)));
}

void appendChunk(std::string& out, const char* type, const uint8_t* data, size_t size) {
    appendU32(out, uint32_t(size));
    size_t typeAt = out.size();
    out.append(type, 4);
    out.append(reinterpret_cast<const char*>(data), size);
    appendU32(out, libdeflate_crc32(0, out.data() + typeAt, 4 + size));  // over type and data
}

// The signature, the header and the palette: all that comes before the image data.
void writeHeaderChunks(const PngRows& rows, std::string& out) {
    static const char signature[] = {char(137), 'P', 'N', 'G', '\r', '\n', char(26), '\n'};
    out.assign(signature, sizeof signature);
    Bytes header;
    for (uint32_t value : {uint32_t(rows.width), uint32_t(rows.height)})
        for (int shift = 24; shift >= 0; shift -= 8) header.push_back(uint8_t(value >> shift));
    header.insert(header.end(), {uint8_t(rows.bitDepth), uint8_t(rows.colourType), 0, 0, 0});
    appendChunk(out, "IHDR", header.data(), header.size());
    if (rows.colourType == ColourTypePalette) {
        Bytes palette;
        for (uint32_t colour : rows.palette)
            palette.insert(palette.end(), {uint8_t(colourRed(colour)), uint8_t(colourGreen(colour)), uint8_t(colourBlue(colour))});
        appendChunk(out, "PLTE", palette.data(), palette.size());
    }
}

void writeFile(const PngRows& rows, const Bytes& imageData, std::string& out) {
    writeHeaderChunks(rows, out);
    appendChunk(out, "IDAT", imageData.data(), imageData.size());
    appendChunk(out, "IEND", nullptr, 0);
}

// Fast's file: the lines (deflateRows' layout) compressed straight into its image data.
template <size_t PixelBytes>
void writeFastFile(const PngRows& rows, const Bytes& lines, std::string& out) {
    writeHeaderChunks(rows, out);
    size_t chunkAt = out.size();
    out.append("\0\0\0\0IDAT", 8);
    deflateRows(lines.data(), lines.size() - RowDeflateSlack, rows.rowBytes + 1, PixelBytes, out);
    uint32_t dataBytes = uint32_t(out.size() - chunkAt - 8);
    for (int i = 0; i < 4; ++i) out[chunkAt + size_t(i)] = char(uint8_t(dataBytes >> (24 - 8 * i)));
    appendU32(out, libdeflate_crc32(0, out.data() + chunkAt + 4, 4 + size_t(dataBytes)));
    appendChunk(out, "IEND", nullptr, 0);
}

// Fast: RGB lines as they were read, palette rows in first-seen order behind Fast's filter.
void encodeFast(const RasterImage& image, const Bytes& lines, bool fitsPalette, const ColourIndex& index, std::string& out) {
    if (!fitsPalette) {
        PngRows rows;
        rows.width = image.width;
        rows.height = image.height;
        rows.rowBytes = size_t(image.width) * 3;
        writeFastFile<3>(rows, lines, out);
        return;
    }
    PngRows rows = paletteRows(image, index, paletteOrders[0]);
    Bytes filtered = filterRows(rows, fastFilter(rows));
    filtered.resize(filtered.size() + RowDeflateSlack);
    writeFastFile<1>(rows, filtered, out);
}

bool imageIsWhole(const RasterImage& image) {
    if (image.width <= 0 || image.height <= 0) return false;
    if (image.bitsPerPixel != 16 && image.bitsPerPixel != 24 && image.bitsPerPixel != 32) return false;
    if (image.stride < 0 || size_t(image.stride) < size_t(image.width) * size_t(image.bitsPerPixel / 8)) return false;
    return image.pixels.size() >= size_t(image.stride) * size_t(image.height);
}
}  // namespace

bool encodePng(const RasterImage& image, std::string& out, PngEffort effort) {
    out.clear();
    if (!imageIsWhole(image)) return false;
    try {
        const Bytes lines = rgbLines(image);
        ColourIndex index;
        const bool fitsPalette = indexColours(lines, image.width, image.height, index);
        if (effort == PngEffort::Fast) {
            encodeFast(image, lines, fitsPalette, index, out);
            return true;
        }
        std::vector<PngRows> choices;
        if (fitsPalette) {
            for (PaletteOrder order : paletteOrders)
                if (choices.empty() || choices[0].bytes.size() <= SearchLimitBytes)
                    choices.push_back(paletteRows(image, index, order));
        } else {
            choices.push_back(rgbRows(lines, image.width, image.height));
        }
        Bytes imageData;
        const PngRows* chosen = compressSmallest(choices, imageData);
        if (!chosen) return false;
        writeFile(*chosen, imageData, out);
        return true;
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
}

}  // namespace sigbar
