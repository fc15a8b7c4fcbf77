// The program's start-up, its event loop and its shut-down.
#pragma once

extern int quitRequested;

// False when there is no display to open the window on.
bool startEditor();
// The window, its controls and key bindings, from bannerSettings: the slider at `width`, the
// field holding `defaultText`.
void openEditorWindow();
void runEventLoop();
void shutDownEditor();
