// Character classes from HarfBuzz's Unicode tables, direction from FriBidi.
#include "text_runs.h"

#include "text_engine.h"

#include <fribidi.h>

#include <algorithm>
#include <array>
#include <climits>
#include <utility>

namespace sigbar {

namespace {
// Code points shown as emoji by default (Emoji_Presentation), as inclusive ranges.
constexpr std::pair<char32_t, char32_t> ColourDefaultRanges[] = {
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F1E6, 0x1F1FF}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A},
    {0x1F22F, 0x1F22F}, {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F320},
    {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3},
    {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC},
    {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596},
    {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2},
    {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB},
    {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FA7C},
    {0x1FA80, 0x1FA88}, {0x1FA90, 0x1FABD}, {0x1FABF, 0x1FAC5}, {0x1FACE, 0x1FADB}, {0x1FAE0, 0x1FAE8},
    {0x1FAF0, 0x1FAF8},
};

// Scripts whose letters stand on their own: each code point is one glyph at its own advance.
constexpr hb_script_t SimpleScripts[] = {
    HB_SCRIPT_COMMON,     HB_SCRIPT_INHERITED, HB_SCRIPT_UNKNOWN,  HB_SCRIPT_LATIN,    HB_SCRIPT_GREEK,
    HB_SCRIPT_CYRILLIC,   HB_SCRIPT_ARMENIAN,  HB_SCRIPT_GEORGIAN, HB_SCRIPT_HAN,      HB_SCRIPT_HIRAGANA,
    HB_SCRIPT_KATAKANA,   HB_SCRIPT_BOPOMOFO,  HB_SCRIPT_HANGUL,   HB_SCRIPT_YI,       HB_SCRIPT_ETHIOPIC,
    HB_SCRIPT_CHEROKEE,   HB_SCRIPT_CANADIAN_SYLLABICS,            HB_SCRIPT_RUNIC,    HB_SCRIPT_OGHAM,
    HB_SCRIPT_BRAILLE,    HB_SCRIPT_HEBREW,    HB_SCRIPT_COPTIC,   HB_SCRIPT_GLAGOLITIC,
    HB_SCRIPT_TIFINAGH,   HB_SCRIPT_VAI,       HB_SCRIPT_LISU,     HB_SCRIPT_BAMUM,    HB_SCRIPT_OLD_ITALIC,
    HB_SCRIPT_GOTHIC,     HB_SCRIPT_DESERET,   HB_SCRIPT_SHAVIAN,  HB_SCRIPT_OSMANYA,  HB_SCRIPT_LINEAR_B,
};

// HarfBuzz owns this shared default object, so it is never released here. The static is set once,
// on first use, which C++ makes safe when engines on separate threads get here together.
hb_unicode_funcs_t* unicode() {
    static hb_unicode_funcs_t* funcs = hb_unicode_funcs_get_default();
    return funcs;
}

bool isMark(hb_unicode_general_category_t category) {
    return category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

// Unicode classes these as symbols, not marks, so isMark misses them and extendsCluster has to ask
// for them by range.
bool isEmojiModifier(char32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }

// Hangul letters that combine into syllables; the precomposed syllables need nothing.
bool isConjoiningJamo(char32_t c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0xA960 && c <= 0xA97F) || (c >= 0xD7B0 && c <= 0xD7FF);
}

// Common, inherited and unknown count as simple, so punctuation or digits alone ask for no
// shaping. Hebrew counts too: its letters reach the shaper through their odd level in
// shapedCodePoints, not through needsShaping.
bool isSimpleScript(hb_script_t script) {
    return std::find(std::begin(SimpleScripts), std::end(SimpleScripts), script) != std::end(SimpleScripts);
}

bool isRightToLeft(char32_t c) {
    // No strong right-to-left character lies below the Hebrew block at U+0590, so most text is
    // spared the table lookup.
    if (c < 0x590 || !isValidCodePoint(c)) return false;
    const FriBidiCharType type = fribidi_get_bidi_type(c);
    return type == FRIBIDI_TYPE_RTL || type == FRIBIDI_TYPE_AL;
}

// Marks, joining and Indic scripts, format characters, emoji: HarfBuzz has to see them.
bool needsShaping(char32_t c) {
    if (c < 0x300 || !isValidCodePoint(c)) return false;
    if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7A3)) return false;  // the common ideographs and syllables
    const hb_unicode_general_category_t category = hb_unicode_general_category(unicode(), c);
    // The category goes before the script, because many marks have the inherited script, which
    // counts as simple and would give false below.
    if (isMark(category) || category == HB_UNICODE_GENERAL_CATEGORY_FORMAT) return true;
    // Emoji are of the common script and jamo of Hangul, both listed as simple, so they too must
    // be caught before the script test.
    if (prefersColourGlyph(c) || isConjoiningJamo(c)) return true;
    return !isSimpleScript(hb_unicode_script(unicode(), c));
}

// None means the character is no control and stays as it is; Nothing means it is a control that
// leaves no trace in the text.
enum class ControlKind { None, Space, Nothing };

ControlKind controlKind(char32_t c) {
    if (c >= 0x20 && c < 0x7F) return ControlKind::None;
    // This test has to come before the next one, whose ranges also hold tab, the line breaks and
    // U+0085 and would drop them.
    if (c == U'\t' || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) return ControlKind::Space;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return ControlKind::Nothing;
    return ControlKind::None;
}

// Common and inherited characters take the script of the text around them.
std::vector<hb_script_t> resolvedScripts(std::u32string_view text) {
    // One pass carries the last real script forward, so a space or digit after a Greek word counts
    // as Greek and does not split the item. Text without any real script stays common throughout.
    std::vector<hb_script_t> scripts(text.size(), HB_SCRIPT_COMMON);
    hb_script_t current = HB_SCRIPT_COMMON;
    size_t firstReal = text.size();
    for (size_t i = 0; i < text.size(); ++i) {
        const hb_script_t script = hb_unicode_script(unicode(), text[i]);
        if (script != HB_SCRIPT_COMMON && script != HB_SCRIPT_INHERITED && script != HB_SCRIPT_UNKNOWN) {
            current = script;
            firstReal = std::min(firstReal, i);
        }
        scripts[i] = current;
    }
    // Characters before the first real script had nothing to inherit, so they take that script: in
    // "(abc" the bracket becomes Latin.
    if (firstReal < text.size()) std::fill(scripts.begin(), scripts.begin() + std::ptrdiff_t(firstReal), scripts[firstReal]);
    return scripts;
}

// Embedding levels for a left-to-right paragraph; all zero when FriBidi cannot resolve them.
std::vector<FriBidiLevel> bidiLevels(std::u32string_view text) {
    // FriBidi counts in int; itemsInVisualOrder turns away longer texts before this cast could
    // lose anything.
    const auto length = FriBidiStrIndex(text.size());
    std::vector<FriBidiLevel> levels(text.size(), 0);
    const auto* chars = reinterpret_cast<const FriBidiChar*>(text.data());
    std::vector<FriBidiCharType> types(text.size());
    std::vector<FriBidiBracketType> brackets(text.size());
    fribidi_get_bidi_types(chars, length, types.data());
    fribidi_get_bracket_types(chars, length, types.data(), brackets.data());
    FriBidiParType direction = FRIBIDI_PAR_LTR;
    // FriBidi returns the highest level plus one, so 0 can only mean failure, and the levels it
    // may have written by then are wiped.
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &direction, levels.data()) == 0)
        std::fill(levels.begin(), levels.end(), 0);
    return levels;
}

// Which code points go through the shaper: those that need it, everything right to left, and the
// neighbours that a mark, joiner or modifier belongs with.
std::vector<bool> shapedCodePoints(std::u32string_view text, const std::vector<FriBidiLevel>& levels) {
    std::vector<bool> shaped(text.size());
    // An odd level is right to left. levels must hold one entry per code point of the text.
    for (size_t i = 0; i < text.size(); ++i) shaped[i] = (levels[i] & 1) != 0 || needsShaping(text[i]);
    // The base has to reach the shaper together with what follows it: a plain "e" before U+0301 is
    // marked here, while the accent was already marked by needsShaping. Stopping at index 1 keeps
    // i - 1 in range, and empty text does no step.
    for (size_t i = text.size(); i-- > 1;)
        if (extendsCluster(text[i]) || isInvisibleJoiner(text[i])) shaped[i - 1] = true;
    // What follows a joiner may look plain by itself, as U+2764 does, and would otherwise be cut
    // off from the sequence.
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == ZeroWidthJoiner) shaped[i + 1] = true;
    return shaped;
}

// Rule L2: from the highest level down to the lowest odd one, reverse every run at that level or above.
void reorderVisually(std::vector<TextItem>& items) {
    // Without an odd level lowestOdd stays at 255, above any level FriBidi gives, so the loop
    // below does not run and the order stands.
    uint8_t highest = 0, lowestOdd = UINT8_MAX;
    for (const TextItem& item : items) {
        highest = std::max(highest, item.level);
        if (item.level & 1) lowestOdd = std::min(lowestOdd, item.level);
    }
    // Items A, B, C, D at levels 0, 1, 2, 1: level 2 reverses C alone, level 1 reverses B C D,
    // giving A D C B. Items move whole; start and end still name the range in logical order.
    for (int level = highest; level >= lowestOdd && level > 0; --level) {
        for (size_t i = 0; i < items.size();) {
            if (items[i].level < level) {
                ++i;
                continue;
            }
            size_t end = i;
            while (end < items.size() && items[end].level >= level) ++end;
            std::reverse(items.begin() + std::ptrdiff_t(i), items.begin() + std::ptrdiff_t(end));
            i = end;
        }
    }
}
}  // namespace

bool isValidCodePoint(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

bool prefersColourGlyph(char32_t c) {
    if (c < 0x231A) return false;
    // The search finds the first range starting after c, so only the one before it can hold c.
    // This needs the table sorted and free of overlaps. For U+2616 the candidate is 2614 to 2615,
    // which ends too early, so the answer is false.
    auto after = std::upper_bound(std::begin(ColourDefaultRanges), std::end(ColourDefaultRanges), c,
                                  [](char32_t value, const std::pair<char32_t, char32_t>& range) { return value < range.first; });
    return after != std::begin(ColourDefaultRanges) && c <= std::prev(after)->second;
}

bool isInvisibleJoiner(char32_t c) {
    return c == 0x200C || c == ZeroWidthJoiner || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0020 && c <= 0xE007F) ||
           (c >= 0xE0100 && c <= 0xE01EF);
}

bool extendsCluster(char32_t c) {
    // Combining marks begin at U+0300, so lower characters skip the table lookup.
    if (c < 0x300 || !isValidCodePoint(c)) return false;
    return isEmojiModifier(c) || isMark(hb_unicode_general_category(unicode(), c));
}

bool marksSitOnLetters(hb_script_t script) { return isSimpleScript(script); }

// Narrower than extendsCluster: spacing marks and emoji modifiers are left out, as they can take
// room of their own.
bool isNonSpacingMark(char32_t c) {
    if (c < 0x300 || !isValidCodePoint(c)) return false;
    const hb_unicode_general_category_t category = hb_unicode_general_category(unicode(), c);
    return category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK || category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

bool needsLayout(char32_t c) {
    // Controls are tested first because most lie below U+0300, where the next line answers false.
    // That line asks for direction separately, since a Hebrew letter needs no shaping by itself
    // yet cannot take the plain path.
    if (controlKind(c) != ControlKind::None) return true;
    return c >= 0x300 && (needsShaping(c) || isRightToLeft(c));
}

// The result can be shorter than the input, even empty, so indexes into the original text do not
// carry over to it.
std::u32string withControlsResolved(std::u32string_view text) {
    std::u32string resolved;
    resolved.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        switch (controlKind(text[i])) {
        case ControlKind::None: resolved.push_back(text[i]); break;
        case ControlKind::Space:
            // A CR right before LF adds nothing and leaves the space to the LF: "a\r\nb" becomes
            // "a b", whereas LF followed by CR gives two spaces.
            if (!(text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n')) resolved.push_back(U' ');
            break;
        case ControlKind::Nothing: break;
        }
    }
    return resolved;
}

std::vector<TextItem> itemsInVisualOrder(std::u32string_view text, const std::vector<int>& faces) {
    std::vector<TextItem> items;
    // No items come back for empty text, for text too long for FriBidi's int lengths, or when
    // faces does not match the text one to one.
    if (text.empty() || text.size() > size_t(INT_MAX / 4) || faces.size() != text.size()) return items;
    const std::vector<FriBidiLevel> levels = bidiLevels(text);
    const std::vector<hb_script_t> scripts = resolvedScripts(text);
    const std::vector<bool> shaped = shapedCodePoints(text, levels);
    size_t marksInRow = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        marksInRow = extendsCluster(text[i]) ? marksInRow + 1 : 0;
        // The 33rd mark in a row opens a new item, then the 65th and so on; a letter with 100
        // marks splits into the letter with 32, then 32, 32 and 4. The first condition keeps the
        // very first mark, where 1 % 32 is also 1, with its letter.
        const bool tooManyMarks = marksInRow > MostMarksInOneItem && marksInRow % MostMarksInOneItem == 1;
        if (!items.empty() && !tooManyMarks) {
            TextItem& last = items.back();
            // Items grow only while all four properties agree, so they cover the text without gaps
            // or overlaps.
            if (last.face == faces[i] && last.level == levels[i] && last.shaped == shaped[i] && last.script == scripts[i]) {
                last.end = i + 1;
                continue;
            }
        }
        items.push_back({i, i + 1, faces[i], uint8_t(levels[i]), shaped[i], scripts[i]});
    }
    // Reordering has to wait until the items are complete, since the merging above relies on the
    // last item ending just before i.
    reorderVisually(items);
    return items;
}

bool startsRightToLeft(std::u32string_view text) {
    for (char32_t c : text) {
        // Digits, spaces and punctuation are not strong and are passed over, so "12 " before a
        // Hebrew word still gives true.
        if (!isValidCodePoint(c)) continue;
        const FriBidiCharType type = fribidi_get_bidi_type(c);
        if (type == FRIBIDI_TYPE_LTR) return false;
        if (type == FRIBIDI_TYPE_RTL || type == FRIBIDI_TYPE_AL) return true;
    }
    return false;
}

}  // namespace sigbar
