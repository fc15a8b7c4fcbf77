// PNG writing, chunk by chunk (IHDR, PLTE, IDAT, IEND and nothing else). Max writes the fewest
// bytes a short search over palette order, row filters and zlib settings finds; Fast makes one
// choice of each and one pass of a compressor made for banner rows.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "decoders.h"
#include "encoders.h"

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

// The three bytes at p as one number, the first lowest (a fourth byte is read and dropped): at an
// RGB pixel, its 0x00BBGGRR colour.
uint32_t threeBytes(const uint8_t* p) {
    uint32_t value;
    std::memcpy(&value, p, 4);
    return value & 0xFFFFFF;
}

// Spare bytes after the RGB lines, for reads past the last pixel (threeBytes, the match compares).
constexpr size_t LineSlack = 8;

// Each row as RGB bytes behind a filter-type byte of 0 (none), then LineSlack zero bytes: the
// colours read once, in the layout the fast compressor reads.
Bytes rgbLines(const RasterImage& image) {
    const size_t lineBytes = size_t(image.width) * 3 + 1;
    Bytes lines(lineBytes * size_t(image.height) + LineSlack);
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
// short: it ranks candidates up to ten times faster, in Full's order but for near-ties.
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

// Fast's compressor: deflate that looks for matches where banner rows repeat themselves. Runs of
// one colour match the pixel before, rows doubled by scaling the pixel above, and text and pictures
// a short chain of earlier places with the same two pixels, or else the latest place with the same
// one (a pixel's three bytes are worth a match: a third of zlib level 9's matches on banners are
// three bytes long). One greedy pass, the Huffman codes made for each block. On banners it comes
// within 11 % of Max's bytes (libdeflate's fastest level: 10 to 50 % over) in a third of the time
// libdeflate's level 6 took. Positions are "pixel starts" at a pixel's first byte (every byte for
// palette indices).
namespace fastdeflate {
constexpr size_t MaxDistance = 32768, MinMatch = 3, MaxMatch = 258;
// The chains reach 16 KiB back (32 KiB saved 0.2 % of the bytes on banners) and are walked 8 deep
// (16 deep saved 0.1 % for 2 % more work). Pixel starts inside matches up to 16 bytes long go into
// the chains too; a longer match is a copy the rest of the picture seldom repeats, and a run (a
// match with the pixel before) never adds anything new.
constexpr int HashBits = 11, ChainBits = 14, ChainDepth = 8;
constexpr size_t ChainWindow = size_t(1) << ChainBits;
constexpr size_t InsertedMatchLimit = 16;
// Symbols per block: a banner's fit one or two, and a large image's codes follow its changes.
constexpr size_t BlockSymbols = 4096;

constexpr int LiteralLengthSymbols = 286, DistanceSymbols = 30, CodeLengthSymbols = 19;
constexpr int EndOfBlock = 256;
constexpr int MaxCodeBits = 15, MaxCodeLengthBits = 7;
constexpr uint16_t lengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t lengthExtraBits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint8_t distanceExtraBits[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr uint8_t codeLengthExtraBits[CodeLengthSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
// The order the block header sends the code length code's lengths in.
constexpr uint8_t codeLengthOrder[CodeLengthSymbols] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Length symbol (less 257) of each match length.
constexpr std::array<uint8_t, MaxMatch + 1> lengthSymbols = [] {
    std::array<uint8_t, MaxMatch + 1> symbols{};
    for (int symbol = 0; symbol < 28; ++symbol)
        for (int length = lengthBase[symbol]; length < lengthBase[symbol] + (1 << lengthExtraBits[symbol]); ++length)
            symbols[size_t(length)] = uint8_t(symbol);
    symbols[MaxMatch] = 28;
    return symbols;
}();

constexpr std::array<uint8_t, 256> reversedBytes = [] {
    std::array<uint8_t, 256> reversed{};
    for (int i = 0; i < 256; ++i)
        for (int bit = 0; bit < 8; ++bit)
            if (i >> bit & 1) reversed[size_t(i)] |= uint8_t(0x80 >> bit);
    return reversed;
}();

struct Code {
    uint16_t bits;  // first bit sent in the lowest place
    uint8_t length;
};

// A block's symbols and how often each occurs: a literal is its byte; a match (bit 31 set) packs
// its length symbol (less 257) and extra bits, then its distance symbol and extra bits.
struct Block {
    uint32_t literalCounts[LiteralLengthSymbols] = {};
    uint32_t distanceCounts[DistanceSymbols] = {};
    std::unique_ptr<uint32_t[]> symbols{new uint32_t[BlockSymbols]};
    size_t size = 0;
};

constexpr uint32_t MatchBit = 0x80000000u;

void addLiteral(Block& block, uint8_t byte) {
    block.symbols[block.size++] = byte;
    ++block.literalCounts[byte];
}

void addMatch(Block& block, size_t length, size_t distance) {
    uint32_t lengthSymbol = lengthSymbols[length], lengthExtra = uint32_t(length) - lengthBase[lengthSymbol];
    uint32_t fromOne = uint32_t(distance) - 1, distanceSymbol = fromOne, distanceExtra = 0;
    if (fromOne >= 4) {
        int topBit = 31 - __builtin_clz(fromOne);
        distanceSymbol = uint32_t(2 * topBit) + (fromOne >> (topBit - 1) & 1);
        distanceExtra = fromOne & ((1u << (topBit - 1)) - 1);
    }
    block.symbols[block.size++] = MatchBit | lengthSymbol | lengthExtra << 5 | distanceSymbol << 10 | distanceExtra << 15;
    ++block.literalCounts[257 + lengthSymbol];
    ++block.distanceCounts[distanceSymbol];
}

// Moffat and Katajainen's in-place Huffman code lengths: weights sorted ascending in, each
// symbol's code length out (longest first). n is at least 2.
void huffmanLengths(uint32_t* a, int n) {
    a[0] += a[1];
    int root = 0, leaf = 2;
    for (int next = 1; next < n - 1; ++next) {
        if (leaf >= n || a[root] < a[leaf]) {
            a[next] = a[root];
            a[root++] = uint32_t(next);
        } else {
            a[next] = a[leaf++];
        }
        if (leaf >= n || (root < next && a[root] < a[leaf])) {
            a[next] += a[root];
            a[root++] = uint32_t(next);
        } else {
            a[next] += a[leaf++];
        }
    }
    a[n - 2] = 0;
    for (int next = n - 3; next >= 0; --next) a[next] = a[a[next]] + 1;
    int available = 1, used = 0, depth = 0, next = n - 1;
    root = n - 2;
    while (available > 0) {
        while (root >= 0 && int(a[root]) == depth) {
            ++used;
            --root;
        }
        while (available > used) {
            a[next--] = uint32_t(depth);
            --available;
        }
        available = 2 * used;
        ++depth;
        used = 0;
    }
}

// Canonical codes of at most maxBits for the counts. Always two codes or more, so that every code
// is complete (a lone code is one some decoders refuse).
void buildCodes(const uint32_t* counts, int symbolCount, int maxBits, Code* codes) {
    uint32_t keys[LiteralLengthSymbols];  // count << 9 | symbol: sorted by count, ties by symbol
    int used = 0;
    for (int symbol = 0; symbol < symbolCount; ++symbol) {
        codes[symbol] = {0, 0};
        if (counts[symbol]) keys[used++] = counts[symbol] << 9 | uint32_t(symbol);
    }
    for (int symbol = 0; used < 2; ++symbol)
        if (!counts[symbol]) keys[used++] = uint32_t(symbol);
    std::sort(keys, keys + used);
    uint32_t lengths[LiteralLengthSymbols];
    for (int i = 0; i < used; ++i) lengths[i] = keys[i] >> 9;
    huffmanLengths(lengths, used);
    // Lengths over the limit folded in, then the shortest codes lengthened until the code fits.
    int perLength[33] = {};
    for (int i = 0; i < used; ++i) ++perLength[std::min<uint32_t>(lengths[i], 32)];
    for (int bits = maxBits + 1; bits <= 32; ++bits) perLength[maxBits] += perLength[bits];
    uint32_t kraft = 0;
    for (int bits = 1; bits <= maxBits; ++bits) kraft += uint32_t(perLength[bits]) << (maxBits - bits);
    for (; kraft > (1u << maxBits); --kraft) {
        --perLength[maxBits];
        for (int bits = maxBits - 1; bits > 0; --bits)
            if (perLength[bits]) {
                --perLength[bits];
                perLength[bits + 1] += 2;
                break;
            }
    }
    int next = 0;
    for (int bits = maxBits; bits > 0; --bits)
        for (int k = 0; k < perLength[bits]; ++k) codes[keys[next++] & 0x1FF].length = uint8_t(bits);
    uint32_t nextCode[MaxCodeBits + 1] = {};
    for (int bits = 2; bits <= maxBits; ++bits) nextCode[bits] = (nextCode[bits - 1] + uint32_t(perLength[bits - 1])) << 1;
    for (int symbol = 0; symbol < symbolCount; ++symbol) {
        int length = codes[symbol].length;
        if (!length) continue;
        uint32_t code = nextCode[length]++;
        codes[symbol].bits = uint16_t((uint32_t(reversedBytes[code & 0xFF]) << 8 | reversedBytes[code >> 8]) >> (16 - length));
    }
}

// Bits into out's bytes, first bit lowest. The caller makes room (and 8 bytes more) before writing.
struct BitWriter {
    uint64_t bits = 0;
    int count = 0;
    size_t written = 0;  // bytes of out already taken
    uint8_t* out = nullptr;
    void put(uint32_t value, int length) {
        bits |= uint64_t(value) << count;
        count += length;
        if (count >= 32) {
            uint32_t word = uint32_t(bits);
            std::memcpy(out + written, &word, 4);  // little-endian stores: the bits' own order
            written += 4;
            bits >>= 32;
            count -= 32;
        }
    }
    void flush() {
        for (; count > 0; count -= 8, bits >>= 8) out[written++] = uint8_t(bits);
        count = 0;
    }
};

struct CodeLengthSymbol {
    uint8_t symbol, extra;
};

// The literal/length and distance code lengths as the header sends them, runs shortened with
// symbols 16 (repeat the last), 17 and 18 (zeros).
int codeLengthSymbols(const uint8_t* lengths, int count, CodeLengthSymbol* out) {
    int n = 0;
    for (int i = 0; i < count;) {
        int value = lengths[i], run = 1;
        while (i + run < count && lengths[i + run] == value) ++run;
        i += run;
        if (value == 0) {
            for (; run >= 11; run -= std::min(run, 138)) out[n++] = {18, uint8_t(std::min(run, 138) - 11)};
            if (run >= 3) {
                out[n++] = {17, uint8_t(run - 3)};
                run = 0;
            }
        } else {
            out[n++] = {uint8_t(value), 0};
            for (--run; run >= 3; run -= std::min(run, 6)) out[n++] = {16, uint8_t(std::min(run, 6) - 3)};
        }
        for (; run > 0; --run) out[n++] = {uint8_t(value), 0};
    }
    return n;
}

// The block's codes, header and symbols; the block's counts start again from nothing.
void writeBlock(Block& block, bool last, BitWriter& blockWriter, std::string& out) {
    BitWriter writer = blockWriter;  // a local: the stores through out cannot be its own
    block.literalCounts[EndOfBlock] = 1;
    Code literalCodes[LiteralLengthSymbols], distanceCodes[DistanceSymbols], codeLengthCodes[CodeLengthSymbols];
    buildCodes(block.literalCounts, LiteralLengthSymbols, MaxCodeBits, literalCodes);
    buildCodes(block.distanceCounts, DistanceSymbols, MaxCodeBits, distanceCodes);
    int literalCount = LiteralLengthSymbols, distanceCount = DistanceSymbols;
    while (!literalCodes[literalCount - 1].length) --literalCount;
    while (!distanceCodes[distanceCount - 1].length) --distanceCount;
    uint8_t lengths[LiteralLengthSymbols + DistanceSymbols];
    for (int symbol = 0; symbol < literalCount; ++symbol) lengths[symbol] = literalCodes[symbol].length;
    for (int symbol = 0; symbol < distanceCount; ++symbol) lengths[literalCount + symbol] = distanceCodes[symbol].length;
    CodeLengthSymbol header[LiteralLengthSymbols + DistanceSymbols];
    int headerCount = codeLengthSymbols(lengths, literalCount + distanceCount, header);
    uint32_t codeLengthCounts[CodeLengthSymbols] = {};
    for (int i = 0; i < headerCount; ++i) ++codeLengthCounts[header[i].symbol];
    buildCodes(codeLengthCounts, CodeLengthSymbols, MaxCodeLengthBits, codeLengthCodes);
    int codeLengthCount = CodeLengthSymbols;
    while (codeLengthCount > 4 && !codeLengthCodes[codeLengthOrder[codeLengthCount - 1]].length) --codeLengthCount;

    // The block's exact size, so that out grows once, to what it keeps.
    uint64_t bits = 3 + 5 + 5 + 4 + 3 * uint64_t(codeLengthCount);
    for (int i = 0; i < headerCount; ++i)
        bits += codeLengthCodes[header[i].symbol].length + codeLengthExtraBits[header[i].symbol];
    for (int symbol = 0; symbol < literalCount; ++symbol)
        bits += uint64_t(block.literalCounts[symbol]) *
                (literalCodes[symbol].length + (symbol > 256 ? lengthExtraBits[symbol - 257] : 0));
    for (int symbol = 0; symbol < distanceCount; ++symbol)
        bits += uint64_t(block.distanceCounts[symbol]) * (distanceCodes[symbol].length + distanceExtraBits[symbol]);
    out.resize(writer.written + size_t((uint64_t(writer.count) + bits + 7) / 8) + 8);
    writer.out = reinterpret_cast<uint8_t*>(out.data());

    writer.put(last ? 1 : 0, 1);
    writer.put(2, 2);  // Huffman codes of its own
    writer.put(uint32_t(literalCount - 257), 5);
    writer.put(uint32_t(distanceCount - 1), 5);
    writer.put(uint32_t(codeLengthCount - 4), 4);
    for (int i = 0; i < codeLengthCount; ++i) writer.put(codeLengthCodes[codeLengthOrder[i]].length, 3);
    for (int i = 0; i < headerCount; ++i) {
        Code code = codeLengthCodes[header[i].symbol];
        writer.put(code.bits | uint32_t(header[i].extra) << code.length, code.length + codeLengthExtraBits[header[i].symbol]);
    }
    for (size_t i = 0; i < block.size; ++i) {
        uint32_t symbol = block.symbols[i];
        if (!(symbol & MatchBit)) {
            writer.put(literalCodes[symbol].bits, literalCodes[symbol].length);
            continue;
        }
        uint32_t lengthSymbol = symbol & 31, distanceSymbol = symbol >> 10 & 31;
        Code length = literalCodes[257 + lengthSymbol], distance = distanceCodes[distanceSymbol];
        writer.put(length.bits | (symbol >> 5 & 31) << length.length, length.length + lengthExtraBits[lengthSymbol]);
        writer.put(distance.bits | (symbol >> 15 & 0x1FFF) << distance.length, distance.length + distanceExtraBits[distanceSymbol]);
    }
    writer.put(literalCodes[EndOfBlock].bits, literalCodes[EndOfBlock].length);
    blockWriter = writer;
    std::fill(std::begin(block.literalCounts), std::end(block.literalCounts), 0u);
    std::fill(std::begin(block.distanceCounts), std::end(block.distanceCounts), 0u);
    block.size = 0;
}

// Bytes from a on that equal those from b, up to limit; reads up to 7 bytes past a + limit.
size_t matchLength(const uint8_t* a, const uint8_t* b, size_t limit) {
    for (size_t n = 0; n < limit; n += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) return std::min(limit, n + size_t(__builtin_ctzll(x ^ y) >> 3));
    }
    return limit;
}

struct Match {
    size_t length = 0, distance = 0;
};

// The lines being compressed and where their pixel starts were: the chains of places with the
// same six bytes (latestOfSix the latest of each hash plus one, previous how far back the one
// before lies, 0 for none) and the latest place with the same three bytes.
struct MatchFinder {
    const uint8_t* bytes;
    size_t size, lineBytes;
    std::vector<uint32_t> latestOfSix = std::vector<uint32_t>(size_t(1) << HashBits, 0);
    std::unique_ptr<uint16_t[]> previous{new uint16_t[ChainWindow]};
    std::vector<uint32_t> latestOfThree = std::vector<uint32_t>(size_t(1) << HashBits, 0);
};

uint64_t sixBytes(const uint8_t* p) {
    uint64_t value;
    std::memcpy(&value, p, 8);
    return value & 0xFFFFFFFFFFFFull;
}
uint32_t sixByteHash(uint64_t six) { return uint32_t((six * 0x9E3779B97F4A7C15ull) >> (64 - HashBits)); }
uint32_t threeByteHash(uint32_t three) { return (three * 0x9E3779B1u) >> (32 - HashBits); }

struct Slots {
    uint32_t six, three;
};
Slots slotsAt(const MatchFinder& finder, size_t at) {
    uint64_t six = sixBytes(finder.bytes + at);
    return {sixByteHash(six), threeByteHash(uint32_t(six & 0xFFFFFF))};
}

// A pixel start from which later ones may match; positions come in increasing order.
void enterPosition(MatchFinder& finder, size_t at, Slots slots) {
    size_t latest = finder.latestOfSix[slots.six];
    size_t back = latest ? at + 1 - latest : 0;
    finder.previous[at % ChainWindow] = uint16_t(back < ChainWindow ? back : 0);
    finder.latestOfSix[slots.six] = uint32_t(at + 1);
    finder.latestOfThree[slots.three] = uint32_t(at + 1);
}

void tryDistance(const MatchFinder& finder, size_t at, size_t distance, size_t limit, Match& best) {
    if (distance > at || distance > MaxDistance) return;
    const uint8_t* from = finder.bytes + at - distance;
    if (threeBytes(from) != threeBytes(finder.bytes + at)) return;
    size_t length = matchLength(finder.bytes + at, from, limit);
    if (length > best.length) best = {length, distance};
}

// The longest match at a position: from the pixel before, the pixel above and, at a pixel start,
// the chain of the same six bytes or the latest place with the same three (then the position
// itself is entered).
template <size_t PixelBytes>
Match findMatch(MatchFinder& finder, size_t at, bool pixelStart) {
    Match best;
    size_t limit = std::min(MaxMatch, finder.size - at);
    if (limit < MinMatch) return best;
    const uint8_t* here = finder.bytes + at;
    uint64_t six = sixBytes(here);
    Slots slots{sixByteHash(six), threeByteHash(uint32_t(six & 0xFFFFFF))};
    if (pixelStart) {
        // Fetched while the near places are compared.
        __builtin_prefetch(&finder.latestOfSix[slots.six]);
        __builtin_prefetch(&finder.latestOfThree[slots.three]);
    }
    tryDistance(finder, at, PixelBytes, limit, best);
    if (best.length < limit) tryDistance(finder, at, finder.lineBytes, limit, best);
    if (best.length == limit || !pixelStart) return best;
    size_t latest = finder.latestOfSix[slots.six];
    size_t distance = latest ? at + 1 - latest : 0;
    for (int depth = 0; distance != 0 && distance < ChainWindow && depth < ChainDepth; ++depth) {
        const uint8_t* from = here - distance;
        // The byte that would make it the longest first: most places fail there.
        if (from[best.length] == here[best.length] && sixBytes(from) == six) {
            size_t length = matchLength(here, from, limit);
            if (length > best.length) {
                best = {length, distance};
                if (length == limit) break;
            }
        }
        size_t back = finder.previous[(at - distance) % ChainWindow];
        if (back == 0) break;
        distance += back;
    }
    if (best.length < 6) {
        size_t latestThree = finder.latestOfThree[slots.three];
        if (latestThree != 0) tryDistance(finder, at, at + 1 - latestThree, limit, best);
    }
    enterPosition(finder, at, slots);
    return best;
}

// How far into its pixel a byte is (column 0 is the row's filter-type byte).
template <size_t PixelBytes>
size_t bytesIntoPixel(size_t column) {
    return column == 0 ? 0 : (column - 1) % PixelBytes;
}
}  // namespace fastdeflate

// Appends the zlib stream of the lines to out: size bytes of rows lineBytes long, each behind its
// filter-type byte, followed by LineSlack readable bytes.
template <size_t PixelBytes>
void deflateLines(const uint8_t* lines, size_t size, size_t lineBytes, std::string& out) {
    using namespace fastdeflate;
    MatchFinder finder{lines, size, lineBytes};
    Block block;
    out.append({char(0x78), char(0x01)});  // deflate, 32 KiB window, no dictionary; the level says "fastest"
    BitWriter writer;
    writer.written = out.size();
    size_t at = 0, rowStart = 0;
    while (at < size) {
        while (at >= rowStart + lineBytes) rowStart += lineBytes;
        size_t column = at - rowStart, intoPixel = bytesIntoPixel<PixelBytes>(column);
        bool pixelStart = column != 0 && intoPixel == 0;
        Match match = findMatch<PixelBytes>(finder, at, pixelStart);
        if (match.length != 0) {
            addMatch(block, match.length, match.distance);
            size_t end = at + match.length;
            if (match.distance != PixelBytes && match.length <= InsertedMatchLimit) {
                // The pixel starts after this one, row by row.
                size_t start = rowStart, next = column == 0 ? at + 1 : at + PixelBytes - intoPixel;
                while (next < end) {
                    if (next >= start + lineBytes) {
                        start += lineBytes;
                        next = start + 1;
                        continue;
                    }
                    enterPosition(finder, next, slotsAt(finder, next));
                    next += PixelBytes;
                }
            }
            at = end;
        } else {
            // The rest of the pixel (or the filter-type byte) as literals.
            size_t end = column == 0 ? at + 1 : at + PixelBytes - intoPixel;
            for (; at < end; ++at) addLiteral(block, lines[at]);
        }
        if (block.size + PixelBytes >= BlockSymbols) writeBlock(block, false, writer, out);
    }
    writeBlock(block, true, writer, out);
    writer.flush();
    out.resize(writer.written);
    uint32_t adler = libdeflate_adler32(1, lines, size);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(uint8_t(adler >> shift)));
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

// Fast's file: the lines (deflateLines' layout) compressed straight into its image data.
template <size_t PixelBytes>
void writeFastFile(const PngRows& rows, const Bytes& lines, std::string& out) {
    writeHeaderChunks(rows, out);
    size_t chunkAt = out.size();
    out.append("\0\0\0\0IDAT", 8);
    deflateLines<PixelBytes>(lines.data(), lines.size() - LineSlack, rows.rowBytes + 1, out);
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
    filtered.resize(filtered.size() + LineSlack);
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
