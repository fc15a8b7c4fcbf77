// A short history of the text field, for undo and redo: the field itself keeps none.
#pragma once
#include <string>
#include <vector>

namespace sigbar {

struct TextState {
    std::string text;  // UTF-8
    int caret = 0;     // in characters
};

struct TextHistory {
    std::vector<TextState> states;  // oldest first
    size_t current = 0;             // the state the field shows
    bool typing = false;            // the current state came from typing one character
};

// Older states are dropped beyond this many.
constexpr size_t TextHistoryLimit = 200;

void resetTextHistory(TextHistory& history, const TextState& initial);
// Called with the field's text after every event; a text equal to the current state is no edit.
// Characters typed one after another into a word make one step, as in a text editor.
void recordText(TextHistory& history, const TextState& shown);
// The state to show, or false when there is nothing to undo or redo.
bool undoText(TextHistory& history, TextState& shown);
bool redoText(TextHistory& history, TextState& shown);

}  // namespace sigbar
