// Deflate made for pixel rows, the fast PNG's compressor: it looks for matches where banner rows
// repeat themselves. Runs of one colour match the pixel before, rows doubled by scaling the pixel
// above, and text and pictures a short chain of earlier places with the same two pixels, or else
// the latest place with the same one (a pixel's three bytes are worth a match: a third of zlib
// level 9's matches on banners are three bytes long). One greedy pass, the Huffman codes made for
// each block; on banners it comes within 11 % of the smallest PNG's bytes. Positions are "pixel
// starts" at a pixel's first byte (every byte for palette indices).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace sigbar {

// Readable bytes the compressor needs after the rows, for the word-sized reads past the last pixel.
constexpr size_t RowDeflateSlack = 8;

// Appends the zlib stream of the rows to out: size bytes of rows lineBytes long, each a
// filter-type byte and then pixels of pixelBytes (3 for RGB, 1 for palette indices), followed by
// RowDeflateSlack readable bytes.
void deflateRows(const uint8_t* lines, size_t size, size_t lineBytes, size_t pixelBytes, std::string& out);

// The three bytes at p as one number, the first lowest (a fourth byte is read and dropped): at an
// RGB pixel, its 0x00BBGGRR colour.
inline uint32_t threeBytes(const uint8_t* p) {
    uint32_t value;
    std::memcpy(&value, p, 4);
    return value & 0xFFFFFF;
}

}  // namespace sigbar
