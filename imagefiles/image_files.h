// Loading pictures into image slots by their content, and writing a slot as a 24-bit BMP file.
#pragma once
#include <string>

#include "platform/image_store.h"

constexpr const char* BannerFileName = "tolva______.bmp";

struct AssetFile {
    int slot;
    const char* fileName;
};
constexpr int AssetFileCount = 8;
extern const AssetFile assetFiles[AssetFileCount];

// Makes loadImageFile able to decode PNG files; later calls do nothing.
void registerPngDecoder();
// Forgets every registered decoder (for tests of the unregistered state).
void unregisterImageDecoders();
// Releases the slot first; returns the new image's handle, or nullptr with the slot empty.
ImageHandle loadImageFile(int slot, const std::string& fileName);
void loadAssetImages();

// Writes the slot's image as an uncompressed 24-bit bottom-up BMP. The file appears only when
// complete: written to a temporary file beside it, then renamed over it. Returns 1 for a
// complete file, else 0 with any earlier file left as it was.
int writeImageBmp(int slot, const std::string& fileName);
void saveBanner();
// The same pixels as an 8-bit RGB PNG, written the same way.
int writeImagePng(int slot, const std::string& fileName);
// Puts the bytes in place of the file only once all are written; false leaves the file as it was.
bool replaceFileContents(const std::string& fileName, const std::string& contents);
