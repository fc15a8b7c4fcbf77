// Placeholder until the font engine lands.
#include "fonts.h"

namespace { int (*dpiSource)() = nullptr; FontRequest emptyRequest; }
void setDisplayDpiSource(int (*readDpiY)()) { dpiSource = readDpiY; }
int currentDpiY() { int d = dpiSource ? dpiSource() : 96; return d > 0 ? d : 96; }
bool fontHeightForPoints(int, int, int& height) { height = 0; return true; }
FontRequest fontRequestFor(const std::string& face, int, int, int) { FontRequest r; r.face = face; return r; }
FontHandle createFont(int, const std::string&, int, int) { return nullptr; }
void releaseFont(int) {}
void releaseAllFonts() {}
FontHandle fontInSlot(int) { return nullptr; }
FontHandle defaultFont() { return nullptr; }
const FontRequest& fontRequestOf(FontHandle) { return emptyRequest; }
int fontTextWidth(FontHandle, std::u32string_view) { return 0; }
int fontCellHeight(FontHandle) { return 0; }
int fontAscent(FontHandle) { return 0; }
void fontDrawText(FontHandle, RasterImage&, int, int, std::u32string_view, uint32_t) {}
