// The program's start-up, its event loop and its shut-down.
#pragma once

extern int quitRequested;

// False when there is no display to open the window on.
bool startEditor();
void runEventLoop();
void shutDownEditor();
