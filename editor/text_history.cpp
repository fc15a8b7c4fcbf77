#include "text_history.h"

#include "text/utf8.h"

namespace sigbar {

namespace {
// True when `after` is `before` with one character that is no space typed at the caret.
bool typedOneCharacter(const TextState& before, const TextState& after) {
    const std::u32string a = decodeUtf8(before.text), b = decodeUtf8(after.text);
    if (b.size() != a.size() + 1 || after.caret < 1 || size_t(after.caret) > b.size()) return false;
    const size_t at = size_t(after.caret) - 1;
    if (b[at] == U' ' || b[at] == U'\t') return false;
    return b.compare(0, at, a, 0, at) == 0 && b.compare(at + 1, std::u32string::npos, a, at) == 0;
}
}  // namespace

void resetTextHistory(TextHistory& history, const TextState& initial) {
    history.states.assign(1, initial);
    history.current = 0;
    history.typing = false;
}

void recordText(TextHistory& history, const TextState& shown) {
    if (history.states.empty()) {
        resetTextHistory(history, shown);
        return;
    }
    TextState& current = history.states[history.current];
    if (shown.text == current.text) {
        current.caret = shown.caret;
        return;
    }
    const bool typing = typedOneCharacter(current, shown);
    history.states.resize(history.current + 1);  // a new edit ends what could be redone
    if (typing && history.typing && history.current > 0) {
        // Continues the word being typed: the step grows instead of a new one starting.
        current = shown;
        return;
    }
    history.states.push_back(shown);
    if (history.states.size() > TextHistoryLimit) history.states.erase(history.states.begin());
    history.current = history.states.size() - 1;
    history.typing = typing;
}

bool undoText(TextHistory& history, TextState& shown) {
    if (history.current == 0 || history.states.empty()) return false;
    --history.current;
    history.typing = false;
    shown = history.states[history.current];
    return true;
}

bool redoText(TextHistory& history, TextState& shown) {
    if (history.current + 1 >= history.states.size()) return false;
    ++history.current;
    history.typing = false;
    shown = history.states[history.current];
    return true;
}

}  // namespace sigbar
