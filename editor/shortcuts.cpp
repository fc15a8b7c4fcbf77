#include "shortcuts.h"

#include "banner/settings.h"
#include "editor.h"
#include "imagefiles/image_files.h"
#include "platform/window.h"

namespace {
template <SettingsEdit edit>
void editSettings(int argument) {
    applyEditCommand(bannerSettings, edit, argument);
}

void requestQuit(int) { quitRequested = true; }
void saveBannerFile(int) { saveBanner(); }

constexpr Shortcut shortcuts[] = {
    {KeyEscape, 0, requestQuit, 0},
    {KeyKeypadAdd, ShortcutControl, editSettings<changeFontSize>, +1},
    {KeyKeypadSubtract, ShortcutControl, editSettings<changeFontSize>, -1},
    {KeyB, ShortcutControl, editSettings<toggleBold>, 0},
    {KeyH, ShortcutControl, editSettings<toggleQuality>, 0},
    {KeyI, ShortcutControl, editSettings<toggleItalic>, 0},
    {KeyLeft, ShortcutControl, editSettings<nudgeTextX>, -1},
    {KeyRight, ShortcutControl, editSettings<nudgeTextX>, +1},
    {KeyUp, ShortcutControl, editSettings<nudgeTextY>, -1},
    {KeyDown, ShortcutControl, editSettings<nudgeTextY>, +1},
    {KeyF2, 0, saveBannerFile, 0},
};
}  // namespace

std::span<const Shortcut> editorShortcuts() { return shortcuts; }

void addEditorShortcuts(int window) {
    for (size_t row = 0; row < std::size(shortcuts); ++row)
        addShortcut(window, shortcuts[row].key | shortcuts[row].modifiers, int(row));
}

void runShortcut(int commandId) {
    if (commandId < 0 || size_t(commandId) >= std::size(shortcuts)) return;
    shortcuts[size_t(commandId)].action(shortcuts[size_t(commandId)].argument);
}
