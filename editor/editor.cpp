#include "editor.h"

#include "banner/pictures.h"
#include "banner/renderer.h"
#include "banner/settings.h"
#include "imagefiles/image_files.h"
#include "platform/fonts.h"
#include "platform/image_store.h"
#include "platform/utf8.h"
#include "platform/window.h"
#include "shortcuts.h"

bool quitRequested = false;

namespace {
constexpr const char* EditorWindowTitle = "esc:quit | f2:save | cntr + i/b/h/+/-/cursor";
constexpr int EditorWindowNumber = 0;
constexpr int WidthSliderControl = 1;
constexpr int TextFieldControl = 2;
constexpr int PreviewPictureControl = 3;

struct LastEvent {
    int code = 0;
    int id = 0;
};
LastEvent lastEvent;

void openEditorWindow() {
    openWindow(EditorWindowNumber, EditorWindowTitle, windowInnerWidth, windowInnerHeight);
    setControlParent(EditorWindowNumber);
    createSlider(WidthSliderControl, 2, 4, windowInnerWidth - 4, 36, SliderMinimum, SliderMaximum);
    setSliderPosition(WidthSliderControl, bannerSettings.startPosition);
    createTextField(TextFieldControl, 4, 44, windowInnerWidth - 8, 24, bannerSettings.defaultText);
    createPicture(PreviewPictureControl, 4, 78, windowInnerWidth - 8, windowInnerHeight - 50);
    addEditorShortcuts(EditorWindowNumber);
}

void runActionFor(const LastEvent& event) {
    if (event.code == EventCloseRequest) quitRequested = true;
    else if (event.code == EventCommand) runShortcut(event.id);
}
}  // namespace

void renderBanner() {
    const std::u32string text = decodeUtf8(controlText(TextFieldControl));
    const int width = bannerWidthForPosition(sliderPosition(WidthSliderControl));
    storeImage(BannerSlot, composeBanner(text, width, bannerSettings, assetPictures(), bannerFont));
    showImageInPicture(PreviewPictureControl, imageHandle(BannerSlot));
    moveControl(PreviewPictureControl, previewLeftFor(width), KeepCurrent, KeepCurrent, KeepCurrent);
}

bool startEditor() {
    quitRequested = false;
    lastEvent = LastEvent{};

    if (!initWindowSystem()) return false;
    setDisplayDpiSource(displayDpiY);

    resetBannerSettings();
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
        lastEvent.id = lastEventId();
        runActionFor(lastEvent);
        // Every event is followed by a full render, the one that asked to quit included.
        renderBanner();
        if (quitRequested) return;
    }
}

void shutDownEditor() {
    releaseAllImages();
    closeAllWindows();
    releaseAllFonts();
    shutdownWindowSystem();
}
