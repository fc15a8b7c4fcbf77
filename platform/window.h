// Numbered windows and controls, the per-window shortcut table and the blocking event wait.
// Two implementations share this interface: window_gtk.cpp (the editor) and window_headless.cpp
// (no display: controls hold their values in memory, the wait never blocks).
#pragma once
#include <cstdint>
#include <string>

#include "image_store.h"

constexpr int KeepCurrent = -65535;

// Event codes returned by waitForEvent.
constexpr int EventCloseRequest = 16;
constexpr int EventControl = 13100;
constexpr int EventCommand = 13101;
constexpr int EventWindowOther = 13102;   // moved, restored, repainted, activated
constexpr int EventRawBase = 0x10000;     // EventRawBase + the toolkit's own event type

// Control event types.
constexpr int ControlTextChanged = 768;
constexpr int ControlFocusIn = 256;
constexpr int ControlFocusOut = 512;
constexpr int ControlSliderMoved = 1;
constexpr int ControlClicked = 2;
constexpr int ControlDoubleClicked = 3;
constexpr int ControlDragStarted = 4;

// A binding: key code in the low 16 bits, plus modifier bits.
constexpr uint32_t ShortcutShift = 0x10000;
constexpr uint32_t ShortcutControl = 0x20000;
constexpr uint32_t ShortcutAlt = 0x40000;
// Key codes of the binding values.
constexpr uint32_t KeyTab = 0x09;
constexpr uint32_t KeyEscape = 0x1B;
constexpr uint32_t KeyLeft = 0x25;
constexpr uint32_t KeyUp = 0x26;
constexpr uint32_t KeyRight = 0x27;
constexpr uint32_t KeyDown = 0x28;
constexpr uint32_t KeyB = 0x42;
constexpr uint32_t KeyH = 0x48;
constexpr uint32_t KeyI = 0x49;
constexpr uint32_t KeyKeypadAdd = 0x6B;
constexpr uint32_t KeyKeypadSubtract = 0x6D;
constexpr uint32_t KeyF2 = 0x71;

// Opens the connection to the display; false when there is none.
bool initWindowSystem();
void shutdownWindowSystem();
// The display's vertical resolution in dots per inch, 96 when unknown.
int displayDpiY();

// Opens the window centred and visible, with the inner size given; not resizable.
bool openWindow(int window, const std::string& title, int innerWidth, int innerHeight);
bool windowExists(int window);
void closeAllWindows();
// Controls created next become children of this window.
void setControlParent(int window);

bool createSlider(int control, int x, int y, int width, int height, int minimum, int maximum);
void setSliderPosition(int control, int position);
int sliderPosition(int control);
bool createTextField(int control, int x, int y, int width, int height, const std::string& utf8Text);
void setControlText(int control, const std::string& utf8Text);
std::string controlText(int control);  // UTF-8
bool createPicture(int control, int x, int y, int width, int height);
// The picture takes the image's exact size, keeps its top-left corner and repaints; the empty
// handle keeps its size and shows the window's background.
void showImageInPicture(int control, ImageHandle image);
// KeepCurrent keeps a value as the control has it now.
void moveControl(int control, int x, int y, int width, int height);
void controlRectangle(int control, int& x, int& y, int& width, int& height);

void addShortcut(int window, uint32_t binding, int commandId);

// Blocks until the next event and returns its code; type and id of that event follow.
int waitForEvent();
int lastEventType();
int lastEventId();
