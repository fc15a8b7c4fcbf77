// The program's start-up, its event loop and its shut-down, and the one value that holds the
// editor's state.
#pragma once
#include <string>
#include <vector>

#include "banner/engine.h"
#include "banner/picture_sources.h"
#include "banner/pictures.h"
#include "banner/settings.h"
#include "picture_folder.h"
#include "text_history.h"

namespace sigbar {

constexpr int windowInnerWidth = 600;
constexpr int windowInnerHeight = 110;
// The preview is centred in the window: a banner of 400 pixels stands at x 100.
constexpr int previewLeftFor(int bannerWidth) { return (windowInnerWidth - bannerWidth) / 2; }

struct EditorOptions {
    std::string pictureFolder;  // --assets: where the pictures are read and F2's banner written
    bool userFolder = false;    // the user's own picture folder, whatever the working folder holds
    std::string linkBase;       // a sigbar-serve's address, for the banner's link (Ctrl+L)
};

// Everything the editor keeps besides what the window's controls hold (the text and the slider).
// The shortcuts' actions take it; nothing else of the editor's is global.
struct EditorState {
    BannerSettings settings;  // its text and slider position (the width) as the controls had them at the last render
    BannerEngine* engine = nullptr;
    BannerPictures pictures;
    RasterImage banner;   // what F2 and Save as write
    RasterImage preview;  // the banner at the screen's scale, when that is not 1
    PictureSources pictureSources;  // the picture folder's, with the classic set and the sets folders
    bool quitRequested = false;
    std::string pictureFolder;  // absolute
    PictureFolderKind pictureFolderKind = PictureFolderKind::Working;
    std::string saveFolder;     // where F2 writes
    std::string saveAsFolder;   // where the last Save as went
    std::string sessionPath;
    std::string linkBase;
    TextHistory history;
    std::string offeredTextColour;         // RRGGBB a set names, Ctrl+K's start while the text reads badly on it
    std::vector<std::string> coveredTags;  // the tags whose icon covered a letter in the last banner
};

// False when there is no display to open the window on.
bool startEditor(EditorState& editor, const EditorOptions& options);
void runEventLoop(EditorState& editor);
void shutDownEditor(EditorState& editor);

}  // namespace sigbar
