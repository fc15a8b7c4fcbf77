#include "editor.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "actions.h"
#include "banner/pictures.h"
#include "banner/renderer.h"
#include "banner/settings.h"
#include "imagefiles/image_files.h"
#include "platform/fonts.h"
#include "platform/image_store.h"
#include "platform/utf8.h"
#include "platform/window.h"
#include "picture_folder.h"
#include "session.h"
#include "shortcuts.h"
#include "status_text.h"
#include "text_history.h"

namespace {
constexpr const char* EditorWindowTitle = "esc:quit | f2:save | cntr + i/b/h/+/-/cursor";
constexpr int EditorWindowNumber = 0;
constexpr int WidthSliderControl = 1;
constexpr int TextFieldControl = 2;
constexpr int PreviewPictureControl = 3;
constexpr int StatusLineControl = 4;
// Under the preview's 18 rows, in the window's last 14.
constexpr int StatusLineTop = 96;
constexpr const char* SuggestedSaveName = "banner.png";

// The editor's own state, besides the banner settings and the controls.
struct EditorState {
    bool quitRequested = false;
    std::string pictureFolder;  // absolute
    std::string saveAsFolder;   // where the last Save as went
    std::string sessionPath;
    TextHistory history;
};
EditorState editor;

struct LastEvent {
    int code = 0;
    int id = 0;
};
LastEvent lastEvent;

void showStatus(const std::string& message) { setControlText(StatusLineControl, message); }

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? currentFolder() : slash == 0 ? "/" : path.substr(0, slash);
}

TextState fieldState() { return {controlText(TextFieldControl), textFieldCaret(TextFieldControl)}; }

void showFieldState(const TextState& state) {
    setControlText(TextFieldControl, state.text);
    setTextFieldCaret(TextFieldControl, state.caret);
}

void openEditorWindow() {
    openWindow(EditorWindowNumber, EditorWindowTitle, windowInnerWidth, windowInnerHeight);
    setControlParent(EditorWindowNumber);
    createSlider(WidthSliderControl, 2, 4, windowInnerWidth - 4, 36, SliderMinimum, SliderMaximum);
    setSliderPosition(WidthSliderControl, bannerSettings.startPosition);
    createTextField(TextFieldControl, 4, 44, windowInnerWidth - 8, 24, bannerSettings.defaultText);
    createPicture(PreviewPictureControl, 4, 78, windowInnerWidth - 8, windowInnerHeight - 50);
    createLabel(StatusLineControl, 4, StatusLineTop, windowInnerWidth - 8, windowInnerHeight - StatusLineTop);
    addEditorShortcuts(EditorWindowNumber);
}

void runActionFor(const LastEvent& event) {
    if (event.code == EventCloseRequest) editor.quitRequested = true;
    else if (event.code == EventCommand) runShortcut(event.id);
}

void storeSessionOnQuit() {
    BannerSettings kept = bannerSettings;
    kept.defaultText = controlText(TextFieldControl);
    kept.startPosition = sliderPosition(WidthSliderControl);
    const SaveResult stored = storeSession(editor.sessionPath, kept);
    // The window is about to close: only the terminal can still be told.
    if (!stored.ok())
        std::fprintf(stderr, "sigbar: could not keep the session in %s: %s\n", editor.sessionPath.c_str(),
                     std::strerror(stored.errorNumber));
}

bool endsWithBmp(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ending = path.substr(path.size() - 4);
    for (char& c : ending) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ending == ".bmp";
}

bool nameHasExtension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
}
}  // namespace

void renderBanner() {
    const std::u32string text = decodeUtf8(controlText(TextFieldControl));
    const int width = bannerWidthForPosition(sliderPosition(WidthSliderControl));
    storeImage(BannerSlot, composeBanner(text, width, bannerSettings, assetPictures(), bannerFont));
    showImageInPicture(PreviewPictureControl, imageHandle(BannerSlot));
    moveControl(PreviewPictureControl, previewLeftFor(width), KeepCurrent, KeepCurrent, KeepCurrent);
}

void quitEditor(int) {
    // Esc closes the key list first; the editor only when nothing is open over it.
    if (textWindowOpen()) closeTextWindow();
    else editor.quitRequested = true;
}

void toggleKeyList(int) {
    if (textWindowOpen()) closeTextWindow();
    else showTextWindow(EditorWindowNumber, "sigbar keys", shortcutList());
}

void saveBannerFile(int) {
    showStatus(saveMessage(BannerFileName, saveBanner(editor.pictureFolder), editor.pictureFolder));
}

void saveBannerAs(int) {
    std::string folder = editor.saveAsFolder.empty() ? editor.pictureFolder : editor.saveAsFolder;
    std::string suggested = SuggestedSaveName;
    std::string chosen;
    for (;;) {
        if (!chooseFileToSave(EditorWindowNumber, folder, suggested, chosen)) return;
        if (nameHasExtension(chosen)) break;
        // A bare name becomes a PNG; one that is there already is offered again, to be confirmed.
        chosen += ".png";
        if (::access(chosen.c_str(), F_OK) != 0) break;
        folder = folderOf(chosen);
        suggested = chosen.substr(folder.size() + (folder == "/" ? 0 : 1));
    }
    const ImageFileFormat format = endsWithBmp(chosen) ? ImageFileFormat::Bmp : ImageFileFormat::Png;
    const SaveResult result = saveImageFile(imageHandle(BannerSlot), chosen, format);
    editor.saveAsFolder = folderOf(chosen);
    showStatus(saveMessage(chosen.substr(chosen.rfind('/') + 1), result, editor.saveAsFolder));
}

void chooseTextFont(int) {
    std::string family = bannerSettings.face;
    if (!chooseFontFamily(EditorWindowNumber, family)) return;
    bannerSettings.face = family;
    rebuildFont(bannerSettings);
    showStatus(fontFamilyMatches(bannerFont, family) ? "font " + family
                                                       : "no font " + family + " here: " + fontFamilyName(bannerFont) + " used");
}

void chooseTextColour(int) {
    uint32_t colour = bannerSettings.textColour;
    if (!chooseColour(EditorWindowNumber, colour)) return;
    bannerSettings.textColour = colour;
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02X%02X%02X", colourRed(colour), colourGreen(colour), colourBlue(colour));
    showStatus(std::string("text colour ") + hex);
}

void undoTextEdit(int) {
    TextState shown;
    if (undoText(editor.history, shown)) showFieldState(shown);
}

void redoTextEdit(int) {
    TextState shown;
    if (redoText(editor.history, shown)) showFieldState(shown);
}

bool startEditor(const EditorOptions& options) {
    editor = EditorState{};
    lastEvent = LastEvent{};

    if (!initWindowSystem()) return false;
    setDisplayDpiSource(displayDpiY);

    resetBannerSettings();
    const PictureFolderChoice folder = choosePictureFolder(options.pictureFolder, options.userFolder);
    editor.pictureFolder = folder.folder;
    editor.sessionPath = sessionFilePath();
    const SessionLoad session = loadSession(editor.sessionPath, bannerSettings);
    openEditorWindow();
    resetTextHistory(editor.history, fieldState());

    registerPngDecoder();
    const std::string pictures = picturesMessage(loadAssetImages(editor.pictureFolder), editor.pictureFolder);
    if (!pictures.empty()) showStatus(folder.note.empty() ? pictures : folder.note + "; " + pictures);
    else if (!folder.note.empty()) showStatus(folder.note);
    else if (editor.pictureFolder != currentFolder()) showStatus("pictures from " + editor.pictureFolder + "; F1 shows the keys");
    else if (session == SessionLoad::Damaged) showStatus("the kept session was damaged: started afresh");
    else showStatus("F1 shows the keys");
    rebuildFont(bannerSettings);
    // A family kept from an earlier run may be gone since; the built-in one falls back quietly.
    if (pictures.empty() && bannerSettings.face != BannerSettings{}.face && !fontFamilyMatches(bannerFont, bannerSettings.face))
        showStatus("no font " + bannerSettings.face + " here: " + fontFamilyName(bannerFont) + " used");
    renderBanner();
    return true;
}

void runEventLoop() {
    for (;;) {
        lastEvent.code = waitForEvent();
        lastEvent.id = lastEventId();
        runActionFor(lastEvent);
        recordText(editor.history, fieldState());
        // Every event is followed by a full render, the one that asked to quit included.
        renderBanner();
        if (editor.quitRequested) break;
    }
    storeSessionOnQuit();
}

void shutDownEditor() {
    releaseAllImages();
    closeAllWindows();
    releaseAllFonts();
    shutdownWindowSystem();
}
