#include "editor.h"

#include <cstdint>

#include "banner/icon_layout.h"
#include "banner/renderer.h"
#include "banner/settings.h"
#include "imagefiles/image_files.h"
#include "platform/fonts.h"
#include "platform/image_store.h"
#include "platform/window.h"

int quitRequested = 0;

namespace {
constexpr const char* EditorWindowTitle = "esc:quit | f2:save | cntr + i/b/h/+/-/cursor";
constexpr int SliderMinimum = 10;
constexpr int SliderMaximum = 200;

struct LastEvent {
    int code = 0;
    int type = 0;
    int id = 0;
};
LastEvent lastEvent;

struct KeyBinding {
    uint32_t binding;
    int commandId;
};

// Added in this order; the window's table already holds Tab and Shift+Tab ahead of them.
constexpr KeyBinding editorKeyBindings[] = {
    {KeyEscape, CommandQuit},
    {ShortcutControl | KeyKeypadAdd, CommandGrowFont},
    {ShortcutControl | KeyKeypadSubtract, CommandShrinkFont},
    {ShortcutControl | KeyB, CommandToggleBold},
    {ShortcutControl | KeyH, CommandToggleQuality},
    {ShortcutControl | KeyI, CommandToggleItalic},
    {ShortcutControl | KeyLeft, CommandNudgeLeft},
    {ShortcutControl | KeyRight, CommandNudgeRight},
    {ShortcutControl | KeyUp, CommandNudgeUp},
    {ShortcutControl | KeyDown, CommandNudgeDown},
    {KeyF2, CommandSaveBanner},
};

void requestQuit(int) { quitRequested = 1; }
void editSettings(int commandId) { applyEditCommand(bannerSettings, commandId); }
void saveBannerFile(int) { saveBanner(); }

constexpr int AnyId = -1;

// What one event does; an event that matches no row does nothing.
struct LoopAction {
    int code;
    int firstId;  // AnyId: every id
    int lastId;
    void (*run)(int id);
};

constexpr LoopAction loopActions[] = {
    {EventCloseRequest, AnyId, AnyId, requestQuit},
    {EventCommand, CommandQuit, CommandQuit, requestQuit},
    {EventCommand, CommandGrowFont, CommandNudgeDown, editSettings},
    {EventCommand, CommandSaveBanner, CommandSaveBanner, saveBannerFile},
};

void runActionFor(const LastEvent& event) {
    for (const LoopAction& action : loopActions) {
        if (action.code != event.code) continue;
        if (action.firstId != AnyId && (event.id < action.firstId || event.id > action.lastId)) continue;
        action.run(event.id);
        return;
    }
}
}  // namespace

void openEditorWindow() {
    openWindow(EditorWindowNumber, EditorWindowTitle, windowInnerWidth, windowInnerHeight);
    setControlParent(EditorWindowNumber);
    createSlider(WidthSliderControl, 2, 4, windowInnerWidth - 4, 36, SliderMinimum, SliderMaximum);
    setSliderPosition(WidthSliderControl, bannerSettings.width);
    createTextField(TextFieldControl, 4, 44, windowInnerWidth - 8, 24, bannerSettings.defaultText);
    createPicture(PreviewPictureControl, 4, 78, windowInnerWidth - 8, windowInnerHeight - 50);
    for (const KeyBinding& key : editorKeyBindings) addShortcut(EditorWindowNumber, key.binding, key.commandId);
}

bool startEditor() {
    quitRequested = 0;
    lastEvent = LastEvent{};

    if (!initWindowSystem()) return false;
    setDisplayDpiSource(displayDpiY);

    resetBannerSettings();
    iconPlacements.clear();

    openEditorWindow();

    registerPngDecoder();
    loadAssetImages();
    rebuildFont(bannerSettings);
    renderBanner();
    return true;
}

void runEventLoop() {
    for (;;) {
        lastEvent.code = waitForEvent();
        lastEvent.type = lastEventType();
        lastEvent.id = lastEventId();
        runActionFor(lastEvent);
        // Every event is followed by a full render, the one that asked to quit included.
        renderBanner();
        if (quitRequested == 1) return;
    }
}

void shutDownEditor() {
    releaseAllImages();
    closeAllWindows();
    releaseAllFonts();
    shutdownWindowSystem();
}
