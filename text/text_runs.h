// How one run of text in any script is cut up before drawing: what each code point asks of the
// layout, control characters, direction (FriBidi) and the items shaped or placed one by one.
// Used by the text engine's own parts (text/*.cpp) only.
#pragma once
#include <hb.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sigbar {

// False for a code point the plain path can draw as it is, given a face that has it: no shaping,
// no right-to-left direction, no control character, no colour emoji.
bool needsLayout(char32_t c);
// Characters shown as colour emoji unless a text selector follows.
bool prefersColourGlyph(char32_t c);
// Marks and emoji modifiers: drawn from the previous character's face when that face has them.
bool extendsCluster(char32_t c);
// Marks drawn over the character before them, taking no room of their own.
bool isNonSpacingMark(char32_t c);
// Scripts whose letters stand one by one and whose marks sit on them (Latin, Greek, Han, ...).
bool marksSitOnLetters(hb_script_t script);
// Joiners, selectors and tags: always kept with the previous character's face.
bool isInvisibleJoiner(char32_t c);
bool isValidCodePoint(char32_t c);

// Marks in a row that are shaped with their letter; more start another item. Shaping a letter with
// thousands of marks takes time that grows with their square, and no script puts more than a few
// on one letter.
constexpr size_t MostMarksInOneItem = 32;

constexpr char32_t ZeroWidthJoiner = 0x200D;
constexpr char32_t TextSelector = 0xFE0E;
constexpr char32_t EmojiSelector = 0xFE0F;

// Tab and line breaks become one space each (CR LF counts as one break); other controls vanish.
std::u32string withControlsResolved(std::u32string_view text);

// A stretch of text drawn with one face, in one direction and script, shaped or placed glyph by glyph.
struct TextItem {
    size_t start = 0, end = 0;  // code point range in the text
    int face = 0;               // as given per code point
    uint8_t level = 0;          // bidi embedding level: odd is right to left
    bool shaped = false;
    hb_script_t script = HB_SCRIPT_COMMON;
};

// The items of a text whose paragraph direction is left to right, in the order they stand from
// left to right. faces holds one face number per code point.
std::vector<TextItem> itemsInVisualOrder(std::u32string_view text, const std::vector<int>& faces);

}  // namespace sigbar
