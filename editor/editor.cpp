#include "editor.h"

int quitRequested = 0;

bool startEditor() { return false; }
void runEventLoop() {}
void shutDownEditor() {}
