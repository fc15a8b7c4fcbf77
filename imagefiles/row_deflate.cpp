// The fast PNG's compressor: one greedy pass of deflate over pixel rows, the Huffman codes made for
// each block (row_deflate.h says where it looks for matches).
#include "row_deflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <vector>

namespace sigbar {

// The rows and the compressed bits are read and written a word at a time, in memory order.
static_assert(std::endian::native == std::endian::little);

namespace {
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
template <size_t PixelBytes>
void deflateLines(const uint8_t* lines, size_t size, size_t lineBytes, std::string& out) {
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
}  // namespace

void deflateRows(const uint8_t* lines, size_t size, size_t lineBytes, size_t pixelBytes, std::string& out) {
    if (pixelBytes == 3) deflateLines<3>(lines, size, lineBytes, out);
    else deflateLines<1>(lines, size, lineBytes, out);
}

}  // namespace sigbar
