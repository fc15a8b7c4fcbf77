// The program's start-up, its event loop and its shut-down.
#pragma once
#include <string>

constexpr int windowInnerWidth = 600;
constexpr int windowInnerHeight = 110;
// The preview is centred in the window: a banner of 400 pixels stands at x 100.
constexpr int previewLeftFor(int bannerWidth) { return (windowInnerWidth - bannerWidth) / 2; }

struct EditorOptions {
    std::string pictureFolder;  // where the pictures are read and F2's banner written
    bool userFolder = false;    // the user's own picture folder, whatever the working folder holds
};

// False when there is no display to open the window on.
bool startEditor(const EditorOptions& options);
void runEventLoop();
void shutDownEditor();
// Reads the text field and the slider, composes the banner into image slot 0 and shows it.
void renderBanner();
