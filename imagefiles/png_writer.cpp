// PNG writing, chunk by chunk (IHDR, PLTE, IDAT, IEND and nothing else). Max writes the fewest
// bytes a short search over palette order, row filters and zlib settings finds; Fast makes one
// choice of each and one libdeflate pass.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "decoders.h"
#include "encoders.h"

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

// The image's colours in order of first appearance, their counts, and every pixel as an index
// into them; false as soon as there are more than a palette holds.
struct ColourIndex {
    std::vector<uint32_t> colours;
    std::vector<size_t> counts;
    Bytes pixels;  // width x height indices, top row first
};

bool indexColours(const RasterImage& image, ColourIndex& index) {
    std::unordered_map<uint32_t, uint8_t> indexOf;
    std::vector<uint32_t> row(size_t(image.width));
    index.pixels.resize(size_t(image.width) * size_t(image.height));
    uint8_t* out = index.pixels.data();
    for (int y = 0; y < image.height; ++y) {
        readRowColours(image, 0, y, image.width, row.data());
        uint32_t previous = ~0u;
        uint8_t previousIndex = 0;
        for (uint32_t colour : row) {
            if (colour != previous) {
                auto found = indexOf.find(colour);
                if (found == indexOf.end()) {
                    if (index.colours.size() == MaxPaletteColours) return false;
                    found = indexOf.emplace(colour, uint8_t(index.colours.size())).first;
                    index.colours.push_back(colour);
                    index.counts.push_back(0);
                }
                previous = colour;
                previousIndex = found->second;
            }
            ++index.counts[previousIndex];
            *out++ = previousIndex;
        }
    }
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
    rows.bytes.assign(rows.rowBytes * size_t(image.height), 0);
    const uint8_t* in = index.pixels.data();
    int perByte = 8 / rows.bitDepth;
    for (int y = 0; y < image.height; ++y) {
        uint8_t* out = rows.bytes.data() + size_t(y) * rows.rowBytes;
        // Leftmost pixel in the highest bits.
        for (int x = 0; x < image.width; ++x)
            out[x / perByte] |= uint8_t(paletteIndex[*in++] << (8 - rows.bitDepth * (x % perByte + 1)));
    }
    return rows;
}

PngRows rgbRows(const RasterImage& image) {
    PngRows rows;
    rows.width = image.width;
    rows.height = image.height;
    rows.rowBytes = size_t(image.width) * 3;
    rows.bytes.resize(rows.rowBytes * size_t(image.height));
    std::vector<uint32_t> colours(size_t(image.width));
    for (int y = 0; y < image.height; ++y) {
        readRowColours(image, 0, y, image.width, colours.data());
        uint8_t* out = rows.bytes.data() + size_t(y) * rows.rowBytes;
        for (uint32_t colour : colours) {
            *out++ = uint8_t(colourRed(colour));
            *out++ = uint8_t(colourGreen(colour));
            *out++ = uint8_t(colourBlue(colour));
        }
    }
    return rows;
}

// Row filters. AdaptiveFilter picks, row by row, the filter whose bytes taken as signed have the
// smallest sum of magnitudes.
constexpr int FilterCount = 5;
constexpr int AdaptiveFilter = FilterCount;

uint8_t paethPredictor(int left, int above, int aboveLeft) {
    int estimate = left + above - aboveLeft;
    int toLeft = std::abs(estimate - left), toAbove = std::abs(estimate - above), toAboveLeft = std::abs(estimate - aboveLeft);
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

uint64_t signedMagnitudeSum(const uint8_t* bytes, size_t count) {
    uint64_t sum = 0;
    for (size_t i = 0; i < count; ++i) sum += bytes[i] < 128 ? bytes[i] : 256 - bytes[i];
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

// libdeflate at its level 6: within 4 % of Max's bytes on banners, in a third of zlib level 6's time.
constexpr int FastLevel = 6;

bool compressFast(const PngRows& rows, Bytes& out) {
    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
        libdeflate_alloc_compressor(FastLevel), libdeflate_free_compressor);
    if (!compressor) return false;
    Bytes stream = filterRows(rows, fastFilter(rows));
    out.resize(libdeflate_zlib_compress_bound(compressor.get(), stream.size()));
    out.resize(libdeflate_zlib_compress(compressor.get(), stream.data(), stream.size(), out.data(), out.size()));
    return !out.empty();
}

void appendU32(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(uint8_t(value >> shift)));
}

void appendChunk(std::string& out, const char* type, const uint8_t* data, size_t size) {
    appendU32(out, uint32_t(size));
    size_t typeAt = out.size();
    out.append(type, 4);
    out.append(reinterpret_cast<const char*>(data), size);
    // Over type and data together: zlib takes a null buffer (IEND's) as a request for the initial value.
    appendU32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(out.data() + typeAt), uInt(4 + size))));
}

void writeFile(const PngRows& rows, const Bytes& imageData, std::string& out) {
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
    appendChunk(out, "IDAT", imageData.data(), imageData.size());
    appendChunk(out, "IEND", nullptr, 0);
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
        const bool search = effort == PngEffort::Max;
        std::vector<PngRows> choices;
        ColourIndex index;
        if (indexColours(image, index)) {
            for (PaletteOrder order : paletteOrders)
                if (choices.empty() || (search && choices[0].bytes.size() <= SearchLimitBytes))
                    choices.push_back(paletteRows(image, index, order));
        } else {
            choices.push_back(rgbRows(image));
        }
        Bytes imageData;
        const PngRows* chosen = search ? compressSmallest(choices, imageData)
                                       : compressFast(choices[0], imageData) ? &choices[0] : nullptr;
        if (!chosen) return false;
        writeFile(*chosen, imageData, out);
        return true;
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
}
