#include "shortcuts.h"

#include <algorithm>

#include "actions.h"
#include "banner/settings.h"
#include "editor.h"
#include "platform/window.h"
#include "settings_edits.h"

namespace sigbar {

namespace {
// Makes an action of the form the table holds out of a function that only edits the settings. The
// edit is a template argument, so each instance is a plain function with nothing to capture, and
// showSettingsState follows every edit.
template <SettingsEdit edit>
void editSettings(EditorState& editor, int argument) {
    edit(editor.settings, argument);
    showSettingsState(editor);
}

constexpr uint32_t Ctrl = ShortcutControl, Shift = ShortcutShift;

// Each row holds the key, its modifiers, the action, the action's argument, the keys as shown and
// what they do. Rows for the same action need exactly the same last text, as shortcutList joins
// rows by it.
constexpr Shortcut shortcuts[] = {
    {KeyEscape, 0, quitEditor, 0, "Esc", "quit (or close this list)"},
    {KeyF1, 0, toggleKeyList, 0, "F1", "show or hide the keys"},
    {KeyF2, 0, saveBannerFile, 0, "F2", "save the banner as tolva______.bmp"},
    {KeyS, Ctrl, saveBannerAs, 0, "Ctrl+S", "save as PNG (or BMP, for a name ending in .bmp)"},
    {KeyS, Ctrl | Shift, saveBannerAs, 0, "Ctrl+Shift+S", "save as PNG (or BMP, for a name ending in .bmp)"},
    {KeyKeypadAdd, Ctrl, editSettings<changeFontSize>, +1, "Ctrl+keypad +", "bigger text"},
    {KeyPlus, Ctrl, editSettings<changeFontSize>, +1, "Ctrl+=", "bigger text"},
    {KeyPlus, Ctrl | Shift, editSettings<changeFontSize>, +1, "Ctrl++", "bigger text"},
    {KeyKeypadSubtract, Ctrl, editSettings<changeFontSize>, -1, "Ctrl+keypad -", "smaller text"},
    {KeyMinus, Ctrl, editSettings<changeFontSize>, -1, "Ctrl+-", "smaller text"},
    {KeyB, Ctrl, editSettings<toggleBold>, 0, "Ctrl+B", "bold"},
    {KeyI, Ctrl, editSettings<toggleItalic>, 0, "Ctrl+I", "italic"},
    {KeyH, Ctrl, editSettings<toggleSmooth>, 0, "Ctrl+H", "smooth or crisp text"},
    {KeyLeft, Ctrl, editSettings<nudgeTextX>, -1, "Ctrl+Left", "move the text and icons left"},
    {KeyRight, Ctrl, editSettings<nudgeTextX>, +1, "Ctrl+Right", "move the text and icons right"},
    {KeyUp, Ctrl, editSettings<nudgeTextY>, -1, "Ctrl+Up", "move the text up"},
    {KeyDown, Ctrl, editSettings<nudgeTextY>, +1, "Ctrl+Down", "move the text down"},
    {KeyZero, Ctrl, resetTextStyle, 0, "Ctrl+0", "size, style and offsets back to the start's"},
    {KeyR, Ctrl, editSettings<toggleIconRoom>, 0, "Ctrl+R", "room for icons: a tag takes its icon's width, or one space"},
    {KeyO, Ctrl, editSettings<toggleOutline>, 0, "Ctrl+O", "outline around the text, or none"},
    {KeyO, Ctrl | Shift, chooseOutlineColour, 0, "Ctrl+Shift+O", "choose the outline's colour"},
    {KeyD, Ctrl, editSettings<toggleShadow>, 0, "Ctrl+D", "shadow under the text, or none"},
    {KeyD, Ctrl | Shift, chooseShadowColour, 0, "Ctrl+Shift+D", "choose the shadow's colour"},
    {KeyE, Ctrl, nextPictureSet, 0, "Ctrl+E", "the next picture set"},
    {KeyE, Ctrl | Shift, choosePictureSet, 0, "Ctrl+Shift+E", "choose the picture set"},
    {KeyL, Ctrl, copyBannerLink, 0, "Ctrl+L", "copy the banner's link on the server of --link-base"},
    {KeyF, Ctrl, chooseTextFont, 0, "Ctrl+F", "choose the font"},
    {KeyK, Ctrl, chooseTextColour, 0, "Ctrl+K", "choose the text colour"},
    {KeyZ, Ctrl, undoTextEdit, 0, "Ctrl+Z", "undo in the text"},
    {KeyZ, Ctrl | Shift, redoTextEdit, 0, "Ctrl+Shift+Z", "redo in the text"},
};
}  // namespace

// Key and modifiers are joined with a bitwise or, so a key's code must not use the modifier bits.
void addEditorShortcuts(int window) {
    for (size_t row = 0; row < std::size(shortcuts); ++row)
        addShortcut(window, shortcuts[row].key | shortcuts[row].modifiers, int(row));
}

void runShortcutOfCommand(EditorState& editor, int commandId) {
    if (commandId < 0 || size_t(commandId) >= std::size(shortcuts)) return;
    shortcuts[size_t(commandId)].action(editor, shortcuts[size_t(commandId)].argument);
}

std::string shortcutList() {
    struct Line {
        std::string keys;
        std::string does;
    };
    std::vector<Line> lines;
    for (const Shortcut& row : shortcuts) {
        // Line holds strings, so this compares the wording and not two pointers. The keys of a
        // later row join the line of the first, which keeps its place in the list.
        auto same = std::find_if(lines.begin(), lines.end(), [&](const Line& line) { return line.does == row.does; });
        if (same != lines.end()) same->keys += std::string(", ") + row.keys;
        else lines.push_back({row.keys, row.does});
    }
    // Tab and Shift+Tab belong to every window's table, ahead of these.
    lines.push_back({"Tab, Shift+Tab", "move between the slider and the text"});
    // The keys' column is as wide as most keys need; a longer list of keys stands on a line of its
    // own, so that the list stays narrow enough for a small screen.
    constexpr size_t KeysColumnWidth = 20;
    // The three rows for "bigger text" join to 29 characters and do not count towards the width,
    // while "Ctrl+S, Ctrl+Shift+S" has exactly 20 and sets it.
    size_t width = 0;
    for (const Line& line : lines)
        if (line.keys.size() <= KeysColumnWidth) width = std::max(width, line.keys.size());
    std::string list;
    for (const Line& line : lines) {
        // Anything longer than width is also longer than KeysColumnWidth, so the subtraction below
        // cannot wrap. At a width of 20, "Esc" is followed by 19 spaces, and the text under a long
        // line of keys starts after 22, in the same column.
        if (line.keys.size() > width) list += line.keys + "\n" + std::string(width + 2, ' ') + line.does + "\n";
        else list += line.keys + std::string(width - line.keys.size() + 2, ' ') + line.does + "\n";
    }
    // Drops the last line feed. The list is never empty here, because the line for Tab is added
    // whatever the table holds.
    list.pop_back();
    return list;
}

}  // namespace sigbar
