// The editor's key bindings: one row per shortcut, read by the window's shortcut table (a row's
// index is its command id) and by the event loop, which runs the row's action.
#pragma once
#include <cstdint>
#include <span>

struct Shortcut {
    uint32_t key;        // a key code of platform/window.h
    uint32_t modifiers;  // ShortcutShift, ShortcutControl, ShortcutAlt; exactly these must be held
    void (*action)(int argument);
    int argument;
};

std::span<const Shortcut> editorShortcuts();
// Adds every row to the window's shortcut table, in table order.
void addEditorShortcuts(int window);
// Runs the action of the row a command event names; another id does nothing.
void runShortcut(int commandId);
