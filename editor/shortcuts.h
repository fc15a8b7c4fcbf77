// The editor's key bindings: one row per shortcut, read by the window's shortcut table (a row's
// index is its command id), by the event loop, which runs the row's action, and by the key list
// that F1 shows.
#pragma once
#include <cstdint>
#include <string>

namespace sigbar {

struct EditorState;

struct Shortcut {
    uint32_t key;        // a key code of platform/window.h
    uint32_t modifiers;  // ShortcutShift, ShortcutControl, ShortcutAlt; exactly these must be held
    void (*action)(EditorState& editor, int argument);
    int argument;
    const char* keys;    // as the key list names them
    const char* does;    // rows that do the same share these words, and one line of the list
};

// Adds every row to the window's shortcut table, in table order.
void addEditorShortcuts(int window);
// Runs the action of the row a command event names; another id does nothing.
void runShortcutOfCommand(EditorState& editor, int commandId);
// The key list: one line per action, its keys, then what it does.
std::string shortcutList();

}  // namespace sigbar
