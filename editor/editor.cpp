#include "editor.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "actions.h"
#include "banner_file.h"
#include "banner/banner_link.h"
#include "banner/icon_layout.h"
#include "banner/link_limits.h"
#include "banner/picture_sets.h"
#include "banner/renderer.h"
#include "banner/settings_parser.h"
#include "files/folders.h"
#include "imagefiles/image_files.h"
#include "picture_folder.h"
#include "platform/window.h"
#include "session.h"
#include "shortcuts.h"
#include "status_text.h"
#include "text/utf8.h"

namespace sigbar {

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
constexpr const char* SaveAsTitle = "Save the banner";
constexpr const char* TextColourTitle = "Colour of the banner text";
constexpr const char* FontChooserTitle = "Font of the banner text";
constexpr const char* OutlineColourChooser = "Colour of the outline";
constexpr const char* ShadowColourChooser = "Colour of the shadow";
constexpr const char* PictureSetChooser = "Picture set of the bar";
// As the desktop entry knows the window: by its StartupWMClass under X11, by its own name under Wayland.
constexpr const char* ProgramName = "sigbar";
constexpr const char* ProgramWindowClass = "Sigbar";
constexpr const char* DesktopEntryId = "io.github.sigbar.Sigbar";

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

void openEditorWindow(const BannerSettings& settings) {
    openWindow(EditorWindowNumber, EditorWindowTitle, windowInnerWidth, windowInnerHeight);
    setControlParent(EditorWindowNumber);
    createSlider(WidthSliderControl, 2, 4, windowInnerWidth - 4, 36, SmallestPosition, LargestPosition);
    setSliderPosition(WidthSliderControl, settings.position);
    createTextField(TextFieldControl, 4, 44, windowInnerWidth - 8, 24, settings.text);
    setTabStop(WidthSliderControl);
    setTabStop(TextFieldControl);
    createPicture(PreviewPictureControl, 4, 78, windowInnerWidth - 8, windowInnerHeight - 50);
    createLabel(StatusLineControl, 4, StatusLineTop, windowInnerWidth - 8, windowInnerHeight - StatusLineTop);
    addEditorShortcuts(EditorWindowNumber);
}

// The settings with the text and the slider's position (the width) as the controls hold them.
void readControls(EditorState& editor) {
    editor.settings.text = controlText(TextFieldControl);
    editor.settings.position = sliderPosition(WidthSliderControl);
}

void storeSessionOnQuit(EditorState& editor) {
    readControls(editor);
    const SaveResult stored = storeSession(editor.sessionPath, editor.settings);
    // The window is about to close: only the terminal can still be told.
    if (!stored.ok())
        std::fprintf(stderr, "sigbar: could not keep the session in %s: %s\n", editor.sessionPath.c_str(),
                     std::strerror(stored.errorNumber));
}

bool nameHasExtension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
}

// "no font Verdana here: DejaVu Sans used", or empty when the family is there.
std::string missingFontNote(EditorState& editor) {
    std::string used;
    if (bannerFontFound(*editor.engine, editor.settings, used)) return std::string();
    return "no font " + editor.settings.font + " here: " + used + " used";
}

// "shipped copies in /usr/share/sigbar" when pictures missing from the user's own folder are there.
std::string shippedCopiesNote(const EditorState& editor) {
    if (editor.pictureFolderKind != PictureFolderKind::Own) return std::string();
    const std::string installed = installedPictureFolder();
    if (installed.empty()) return std::string();
    for (const PictureNote& note : editor.pictures.notes)
        if (note.fault == PictureFault::Missing && ::access(joinedPath(installed, note.fileName).c_str(), F_OK) == 0)
            return "shipped copies in " + installed;
    return std::string();
}

// The pictures left out, with a note after them; when that is too long for one line, how many and
// the first, with the note: F1 lists them all. None of the pictures is one note, told whole.
std::string fittedPicturesMessage(const EditorState& editor, const std::string& after = std::string()) {
    const std::string message = picturesMessage(editor.pictures.notes, editor.pictureFolder);
    const std::string whole = after.empty() ? message : joinedNotes({message, after});
    if (allPicturesMissing(editor.pictures.notes) || labelTextFits(StatusLineControl, whole)) return whole;
    const std::string summary = picturesSummary(editor.pictures.notes);
    if (summary.empty()) return whole;
    return after.empty() ? summary : joinedNotes({summary, after});
}

// The pictures left out and why, or empty when all of them loaded.
std::string picturesStatus(const EditorState& editor) {
    if (editor.pictureFolderKind == PictureFolderKind::Working && allPicturesMissing(editor.pictures.notes))
        return noPicturesHereMessage(editor.pictureFolder);
    return fittedPicturesMessage(editor, shippedCopiesNote(editor));
}

// The picture files, and the own icons' folder, watched for changes; a set's the same way.
void watchPictureFolder(const EditorState& editor) {
    std::vector<std::string> names = {OwnIconFolder};
    for (const PictureFile& picture : pictureFiles) names.push_back(picture.fileName);
    std::vector<WatchedFolder> watched = {{editor.pictureFolder, names},
                                          {joinedPath(editor.pictureFolder, OwnIconFolder), {}}};
    const std::string set = barFolderOfSet(editor.pictureSources, editor.settings.set);
    if (!set.empty()) watched.insert(watched.end(), {{set, names}, {joinedPath(set, OwnIconFolder), {}}});
    watchFolders(watched);
}

// A picture read while it changes is most likely one being written: what could be read of it is
// left out until the next change, rather than shown half.
void leaveOutDamaged(BannerPictures& pictures) {
    for (const PictureNote& note : pictures.notes) {
        if (note.fault != PictureFault::Damaged) continue;
        for (size_t i = 0; i < std::size(pictureFiles); ++i)
            if (note.fileName == pictureFiles[i].fileName) pictures.images[size_t(slotOfPicture(i))].reset();
        // An own icon's note names "icons/NAME.png".
        const std::string folder = std::string(OwnIconFolder) + "/";
        const size_t dot = note.fileName.rfind('.');
        if (note.fileName.compare(0, folder.size(), folder) != 0 || dot == std::string::npos || dot < folder.size())
            continue;
        const std::string name = note.fileName.substr(folder.size(), dot - folder.size());
        std::erase_if(pictures.ownIcons, [&](const OwnIcon& icon) { return icon.name == name; });
    }
}

// The scale a saved name asks for: "banner@2x.png" is 2; 1 without such an ending.
int scaleOfFileName(const std::string& path) {
    std::string_view stem = std::string_view(path).substr(0, path.rfind('.'));
    return takeScaleEnding(stem);
}

// The pictures anew, the bar pieces from the settings' set; a set that is not there gives the
// folder's own bar, and the words that say so.
std::string loadPictures(EditorState& editor) {
    std::string note;
    std::string barFolder;
    if (!editor.settings.set.empty()) {
        barFolder = barFolderOfSet(editor.pictureSources, editor.settings.set);
        if (barFolder.empty()) {
            note = unknownSetMessage(editor.settings.set, editor.pictureSources.setsFolders) + ": the folder's own bar used";
            editor.settings.set.clear();
        }
    }
    editor.pictures = loadBannerPictures(editor.pictureFolder, barFolder);
    watchPictureFolder(editor);
    return note;
}

std::string setName(const BannerSettings& settings) { return settings.set.empty() ? ClassicSetName : settings.set; }

void showPictureSet(EditorState& editor, const std::string& set) {
    editor.settings.set = set == ClassicSetName ? std::string() : set;
    const std::string note = loadPictures(editor);
    const std::string problems = fittedPicturesMessage(editor);
    std::vector<std::string> notes = {"set " + setName(editor.settings)};
    if (!note.empty()) notes = {note};
    if (!problems.empty()) notes.push_back(problems);
    // A set on which the text all but disappears: its own colour, Ctrl+K's start until one is chosen.
    const SetColourOffer offer = setColourOffer(barFolderOfSet(editor.pictureSources, setName(editor.settings)),
                                                *editor.engine, editor.pictures, editor.settings.textColour);
    editor.offeredTextColour = offer.colour;
    if (!offer.colour.empty()) notes.push_back(setColourMessage(editor.settings.textColour, offer));
    showStatus(joinedNotes(notes));
}

bool chooseEffectColour(bool& on, uint32_t& colour, const char* title, const char* what) {
    uint32_t picked = colour;
    if (!chooseColour(EditorWindowNumber, picked, title)) return false;
    colour = picked;
    on = true;
    showStatus(std::string(what) + " #" + colourHex(picked));
    return true;
}

// What start-up has to say, each note in turn; the key hint when nothing went wrong.
std::string startupStatus(EditorState& editor, const PictureFolderChoice& folder, SessionLoad session,
                          const std::string& setNote) {
    std::vector<std::string> notes;
    if (!folder.note.empty()) notes.push_back(folder.note);
    if (!setNote.empty()) notes.push_back(setNote);
    const std::string pictures = picturesStatus(editor);
    if (!pictures.empty()) notes.push_back(pictures);
    if (session == SessionLoad::Damaged) notes.push_back("the kept session was damaged: started afresh");
    if (session == SessionLoad::NotAFile)
        notes.push_back("the kept session " + editor.sessionPath + " is no file: started afresh");
    // A family kept from an earlier run may be gone since; the built-in one falls back quietly.
    if (editor.settings.font != BannerSettings{}.font) {
        const std::string font = missingFontNote(editor);
        if (!font.empty()) notes.push_back(font);
    }
    const bool allWell = notes.empty();
    if (!editor.settings.set.empty()) notes.insert(notes.begin(), "set " + editor.settings.set);
    if (folder.note.empty() && pictures.empty() && editor.pictureFolder != currentFolder())
        notes.insert(notes.begin(), "pictures from " + editor.pictureFolder);
    if (allWell) notes.push_back("Tab Tab to edit the text; F1 shows the keys");
    return joinedNotes(notes);
}

// The own icons' tags need the longest name's room beside the keys.
constexpr size_t KeyListTagsWidth = 64;

std::string keyListText(const EditorState& editor) {
    const std::string leftOut = picturesList(editor.pictures.notes, editor.pictureFolder);
    return shortcutList() + "\n\n" + iconTagsList(editor.pictures, editor.settings.iconRoom, KeyListTagsWidth) +
           (leftOut.empty() ? "" : "\n\n" + leftOut);
}
}  // namespace

void quitEditor(EditorState& editor, int) {
    // Esc closes the key list first; the editor only when nothing is open over it.
    if (textWindowOpen()) closeTextWindow();
    else editor.quitRequested = true;
}

void toggleKeyList(EditorState& editor, int) {
    if (textWindowOpen()) closeTextWindow();
    else showTextWindow(EditorWindowNumber, "sigbar keys", keyListText(editor));
}

void saveBannerFile(EditorState& editor, int) {
    showStatus(saveMessage(BannerFileName, saveBanner(editor.banner, editor.saveFolder), editor.saveFolder));
}

void saveBannerAs(EditorState& editor, int) {
    std::string folder = editor.saveAsFolder.empty() ? editor.saveFolder : editor.saveAsFolder;
    std::string suggested = SuggestedSaveName;
    std::string chosen;
    std::string title = SaveAsTitle;
    std::string refused;  // why the last name given was not taken
    for (;;) {
        if (!chooseFileToSave(EditorWindowNumber, folder, suggested, chosen, title)) {
            showStatus(refused.empty() ? "nothing saved" : "nothing saved: " + refused);
            return;
        }
        const std::string name = chosen.substr(chosen.rfind('/') + 1);
        // Another ending: the chooser again, with the name and why it was refused.
        if (nameHasExtension(chosen) && !formatForFileName(chosen)) {
            refused = name + " is neither .png nor .bmp, the files sigbar writes";
            title = refused;
            showStatus(refused);
            folder = folderOf(chosen);
            suggested = name;
            continue;
        }
        refused.clear();
        title = SaveAsTitle;
        if (nameHasExtension(chosen)) break;
        // A bare name becomes a PNG; one that is there already is replaced only when the user says
        // so, else the chooser comes back with it.
        chosen += ".png";
        if (::access(chosen.c_str(), F_OK) != 0 || askToReplace(EditorWindowNumber, chosen)) break;
        folder = folderOf(chosen);
        suggested = chosen.substr(folder.size() + (folder == "/" ? 0 : 1));
    }
    // "banner@2x.png" is the banner at twice the size, for high-density screens.
    BannerSettings scaled = editor.settings;
    scaled.scale = scaleOfFileName(chosen);
    const RasterImage large = scaled.scale > 1 ? composeBanner(*editor.engine, scaled, editor.pictures) : RasterImage{};
    const SaveResult result = saveImageFile(scaled.scale > 1 ? large : editor.banner, chosen, *formatForFileName(chosen));
    editor.saveAsFolder = folderOf(chosen);
    showStatus(saveMessage(chosen.substr(chosen.rfind('/') + 1), result, editor.saveAsFolder));
}

void chooseTextFont(EditorState& editor, int) {
    std::string family = editor.settings.font;
    if (!chooseFontFamily(EditorWindowNumber, FontChooserTitle, family, outlineFontFamilies())) return;
    editor.settings.font = family;
    const std::string missing = missingFontNote(editor);
    showStatus(missing.empty() ? "font " + family : missing);
}

void chooseTextColour(EditorState& editor, int) {
    uint32_t colour = editor.settings.textColour;
    if (!editor.offeredTextColour.empty()) readColourHex(editor.offeredTextColour, colour);
    if (!chooseColour(EditorWindowNumber, colour, TextColourTitle)) return;
    editor.settings.textColour = colour;
    editor.offeredTextColour.clear();
    showStatus("text colour #" + colourHex(colour));
}

void chooseOutlineColour(EditorState& editor, int) {
    chooseEffectColour(editor.settings.outline, editor.settings.outlineColour, OutlineColourChooser, "outline");
}

void chooseShadowColour(EditorState& editor, int) {
    chooseEffectColour(editor.settings.shadow, editor.settings.shadowColour, ShadowColourChooser, "shadow");
}

void nextPictureSet(EditorState& editor, int) {
    const std::vector<std::string> names = pictureSetNames(editor.pictureSources.setsFolders);
    auto current = std::find(names.begin(), names.end(), setName(editor.settings));
    const size_t next = current == names.end() ? 0 : size_t(current - names.begin() + 1) % names.size();
    showPictureSet(editor, names[next]);
}

void choosePictureSet(EditorState& editor, int) {
    const std::vector<std::string> names = pictureSetNames(editor.pictureSources.setsFolders);
    int chosen = int(std::find(names.begin(), names.end(), setName(editor.settings)) - names.begin());
    // Each set as the banner looks on it now, as sharp as the preview.
    std::vector<RasterImage> banners;
    BannerSettings onSet = editor.settings;
    onSet.scale = std::clamp(displayScale(), 1, LargestBannerScale);
    for (const std::string& name : names) {
        onSet.set = name == ClassicSetName ? std::string() : name;
        const std::string bar = barFolderOfSet(editor.pictureSources, name);
        banners.push_back(composeBanner(*editor.engine, onSet, loadBannerPictures(editor.pictureFolder, bar)));
    }
    if (!chooseFromList(EditorWindowNumber, PictureSetChooser, names, chosen, banners, onSet.scale)) return;
    showPictureSet(editor, names[size_t(chosen)]);
}

void copyBannerLink(EditorState& editor, int) {
    if (editor.linkBase.empty()) {
        showStatus("no server for links: start sigbar with --link-base https://your.server");
        return;
    }
    // $SIGBAR_LINK_BASE is read as it is; --link-base was checked at start.
    const std::string base = linkBaseProblem(editor.linkBase);
    if (!base.empty()) {
        showStatus("no link: SIGBAR_LINK_BASE " + base);
        return;
    }
    readControls(editor);
    const Problem refused = linkSettingsProblem(editor.settings);
    if (!refused.ok()) {
        showStatus("no link: " + refused.words);
        return;
    }
    const std::string link = bannerLinkOn(editor.linkBase, editor.settings);
    copyTextToClipboard(link);
    showStatus("copied " + link);
}

void undoTextEdit(EditorState& editor, int) {
    TextState shown;
    if (undoText(editor.history, shown)) showFieldState(shown);
}

void redoTextEdit(EditorState& editor, int) {
    TextState shown;
    if (redoText(editor.history, shown)) showFieldState(shown);
}

void resetTextStyle(EditorState& editor, int) {
    const BannerSettings start;
    BannerSettings& settings = editor.settings;
    settings.size = start.size;
    settings.bold = start.bold;
    settings.italic = start.italic;
    settings.smooth = start.smooth;
    settings.offsetX = start.offsetX;
    settings.offsetY = start.offsetY;
    showStatus("back to the start's " + settingsStateWords(settings));
}

void showSettingsState(EditorState& editor) { showStatus(settingsStateWords(editor.settings)); }

namespace {
// Reads the text field and the slider, composes the banner and shows it.
void composeAndShowBanner(EditorState& editor) {
    readControls(editor);
    // The display's resolution is read anew for every banner: it may change while the editor runs.
    editor.settings.dpi = displayDpiY();
    IconTagReport icons;
    editor.banner = composeBanner(*editor.engine, editor.settings, editor.pictures, &icons);
    // Said once when the covered tags change, not again on every key while they stay.
    if (icons.covered != editor.coveredTags && !icons.covered.empty()) showStatus(coveredTagsNote(icons.covered, "Ctrl+R"));
    editor.coveredTags = icons.covered;
    // On a high-density screen the preview is the banner made at the screen's scale, shown at the
    // banner's own size, so that it is as sharp there as the file is at its size.
    const int scale = std::clamp(displayScale(), 1, LargestBannerScale);
    const RasterImage* shown = &editor.banner;
    if (scale > 1) {
        BannerSettings sharp = editor.settings;
        sharp.scale = scale;
        editor.preview = composeBanner(*editor.engine, sharp, editor.pictures);
        shown = &editor.preview;
    }
    showImageInPicture(PreviewPictureControl, shown->pixels.empty() ? nullptr : shown, scale);
    // The slider's position stands for the banner's width.
    const int bannerWidth = bannerWidthForPosition(editor.settings.position);
    moveControl(PreviewPictureControl, previewLeftFor(bannerWidth), KeepCurrent, KeepCurrent, KeepCurrent);
}

// The pictures read again after their files changed, and watched anew (a new icons/ folder too).
void reloadPictures(EditorState& editor) {
    const std::string setNote = loadPictures(editor);
    leaveOutDamaged(editor.pictures);
    const std::string pictures = picturesStatus(editor);
    std::vector<std::string> notes;
    if (!setNote.empty()) notes.push_back(setNote);
    if (!pictures.empty()) notes.push_back(pictures);
    showStatus(notes.empty() ? "pictures read again from " + editor.pictureFolder : joinedNotes(notes));
}

// A paste the field could not hold whole: never ending on half a tag, and said.
void textWasCut(EditorState&) {
    const std::string text = controlText(TextFieldControl);
    const std::u32string characters = decodeUtf8(text);
    const size_t caret = std::min(size_t(std::max(0, textFieldCaret(TextFieldControl))), characters.size());
    const size_t halfTag = cutTagLengthBefore(characters, caret);
    if (halfTag > 0) {
        const size_t from = byteOfCodePoint(text, caret - halfTag), to = byteOfCodePoint(text, caret);
        showFieldState({text.substr(0, from) + text.substr(to), int(caret - halfTag)});
    }
    showStatus(textCutMessage(characters.size() - halfTag));
}
}  // namespace

bool startEditor(EditorState& editor, const EditorOptions& options) {
    setProgramClass(ProgramName, ProgramWindowClass, DesktopEntryId);
    if (!initWindowSystem()) return false;
    editor.engine = createBannerEngine();
    editor.settings = BannerSettings{};
    editor.settings.dpi = displayDpiY();

    const PictureFolderChoice folder = choosePictureFolder(options.pictureFolder, options.userFolder);
    editor.pictureFolder = folder.folder;
    editor.pictureFolderKind = folder.kind;
    editor.saveFolder = folder.saveFolder;
    editor.sessionPath = sessionFilePath();
    editor.linkBase = options.linkBase;
    const SessionLoad session = loadSession(editor.sessionPath, editor.settings);
    openEditorWindow(editor.settings);
    resetTextHistory(editor.history, fieldState());

    editor.pictureSources = pictureSources(editor.pictureFolder, true);
    const std::string setNote = loadPictures(editor);
    showStatus(startupStatus(editor, folder, session, setNote));
    composeAndShowBanner(editor);
    return true;
}

void runEventLoop(EditorState& editor) {
    for (;;) {
        const int code = waitForEvent();
        if (code == EventCloseRequest) editor.quitRequested = true;
        else if (code == EventCommand) runShortcutOfCommand(editor, lastEventId());
        else if (code == EventFilesChanged) reloadPictures(editor);
        else if (code == EventTextCut) textWasCut(editor);
        else if (code == EventControl && lastEventId() == WidthSliderControl) {
            // The slider's position, told as the width it gives the banner.
            const int bannerWidth = bannerWidthForPosition(sliderPosition(WidthSliderControl));
            showStatus(groupedDigits(uint64_t(bannerWidth)) + " px");
        }
        recordText(editor.history, fieldState());
        // Every event is followed by a full render, the one that asked to quit included.
        composeAndShowBanner(editor);
        if (editor.quitRequested) break;
    }
    storeSessionOnQuit(editor);
}

void shutDownEditor(EditorState& editor) {
    closeAllWindows();
    destroyBannerEngine(editor.engine);
    editor.engine = nullptr;
    shutdownWindowSystem();
}

}  // namespace sigbar
