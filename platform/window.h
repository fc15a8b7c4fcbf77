// The window layer: numbered windows and controls, a shortcut table per window and a blocking
// wait for events. platform/*_gtk.cpp implement it over GTK 3; a port to another toolkit must keep
// this contract:
// - A key press that matches a shortcut of its window is taken before the focused control sees
//   it: it types nothing, reaches no control and ends a wait as EventCommand with the binding's id.
//   Shift, Control and Alt must match exactly, lock keys are ignored, letters match in either
//   case, and the keypad's plus and minus are keys of their own, not the main row's.
// - Tab and Shift+Tab stand first in every shortcut table and move the focus through the tab
//   stops (the controls the program names with setTabStop) in creation order, wrapping; with nothing focused Tab
//   takes the first and Shift+Tab the last. The toolkit's own focus chain stays out of it.
// - Nothing has the focus at start; Tab, Shift+Tab or a click into a tab stop gives it.
// - Focusing the text field keeps its caret and selects nothing.
// - waitForEvent blocks without a time limit and returns one event per call, oldest first.
//   A wait ends for a shortcut, a close request (the window stays open), a change the user makes
//   to the slider or the text (EventControl), and any other input or window event (EventOther);
//   repaints alone do not end it. What the program does itself (creating controls, setting the
//   slider or the text) raises nothing. SIGTERM, SIGINT and SIGHUP arrive as close requests.
// - A chooser runs until the user answers it, and what happens meanwhile raises nothing; a
//   termination signal cancels it, so that the close request it raises is not held up.
// - Watched files that changed end a wait as EventFilesChanged once they have been left alone for
//   FilesSettleMilliseconds, so that a file being written is not read half way; several changes
//   give one event, and changes while a chooser runs give it after the chooser.
// - A text field holds at most TextFieldMostCharacters; an insertion (a paste) that would pass it
//   is cut to fit, and the wait after it ends with EventTextCut before the EventControl of the
//   change, with the caret after what was inserted.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "raster/image.h"

namespace sigbar {

constexpr int KeepCurrent = -65535;

// Event codes returned by waitForEvent.
constexpr int EventCloseRequest = 16;
constexpr int EventControl = 13100;  // id: the control's number
constexpr int EventCommand = 13101;  // id: the binding's command id
constexpr int EventOther = 13102;
constexpr int EventFilesChanged = 13103;
constexpr int EventTextCut = 13104;  // id: the text field's number

// A binding: key code in the low 16 bits, plus modifier bits.
constexpr uint32_t ShortcutShift = 0x10000;
constexpr uint32_t ShortcutControl = 0x20000;
constexpr uint32_t ShortcutAlt = 0x40000;
// Key codes of the binding values.
constexpr uint32_t KeyTab = 0x09;
constexpr uint32_t KeyEscape = 0x1B;
constexpr uint32_t KeyZero = 0x30;  // the main row's 0
constexpr uint32_t KeyLeft = 0x25;
constexpr uint32_t KeyUp = 0x26;
constexpr uint32_t KeyRight = 0x27;
constexpr uint32_t KeyDown = 0x28;
constexpr uint32_t KeyB = 0x42;
constexpr uint32_t KeyD = 0x44;
constexpr uint32_t KeyE = 0x45;
constexpr uint32_t KeyF = 0x46;
constexpr uint32_t KeyH = 0x48;
constexpr uint32_t KeyI = 0x49;
constexpr uint32_t KeyK = 0x4B;
constexpr uint32_t KeyL = 0x4C;
constexpr uint32_t KeyO = 0x4F;
constexpr uint32_t KeyR = 0x52;
constexpr uint32_t KeyS = 0x53;
constexpr uint32_t KeyZ = 0x5A;
constexpr uint32_t KeyKeypadAdd = 0x6B;
constexpr uint32_t KeyKeypadSubtract = 0x6D;
constexpr uint32_t KeyF1 = 0x70;
constexpr uint32_t KeyF2 = 0x71;
constexpr uint32_t KeyPlus = 0xBB;   // the main row's = and + key
constexpr uint32_t KeyMinus = 0xBD;  // the main row's - and _ key

// The program's name and window class, as docks and the desktop entry's StartupWMClass know it
// under X11, and the desktop entry's id (its file name less ".desktop"), by which a Wayland desktop
// knows the windows; before initWindowSystem.
void setProgramClass(const std::string& programName, const std::string& windowClass, const std::string& desktopEntry);
// Opens the connection to the display; false when there is none.
bool initWindowSystem();
void shutdownWindowSystem();
// The display's vertical resolution in dots per inch, 96 when unknown.
int displayDpiY();

// Opens the window centred (under Wayland, where the compositor places it) and visible, with the
// inner size given; not resizable.
bool openWindow(int window, const std::string& title, int innerWidth, int innerHeight);
void closeAllWindows();
// Controls created next become children of this window.
void setControlParent(int window);

// A slider or a text field the Tab key stops at (see above); none is until the program says so.
void setTabStop(int control);

bool createSlider(int control, int x, int y, int width, int height, int minimum, int maximum);
void setSliderPosition(int control, int position);
int sliderPosition(int control);
constexpr int TextFieldMostCharacters = 65534;
bool createTextField(int control, int x, int y, int width, int height, const std::string& utf8Text);
std::string controlText(int control);  // UTF-8
// The caret's place in the field, in characters.
int textFieldCaret(int control);
void setTextFieldCaret(int control, int position);
// One line of text, cut after the last whole word that fits and an ellipsis when it does not fit
// (the whole of it on hover).
bool createLabel(int control, int x, int y, int width, int height);
// True when the label shows the text whole.
bool labelTextFits(int control, const std::string& utf8Text);
// A label's text (shown after the next frame is drawn, so that it never holds up a picture's
// repaint), or a text field's whole text.
void setControlText(int control, const std::string& utf8Text);
bool createPicture(int control, int x, int y, int width, int height);
// The picture takes the image's exact size, keeps its top-left corner and repaints; the empty
// handle keeps its size and shows the window's background. An image made for a screen of that
// many pixels per point (see displayScale) is shown at its size divided by it, pixel for pixel.
void showImageInPicture(int control, ImageHandle image, int imageScale = 1);
// The screen's pixels per point: 2 on a high-density screen (GDK_SCALE=2, or a Wayland output at
// scale 2), else 1; that of the screen the editor's window is on. A change of it ends a wait.
int displayScale();
// KeepCurrent keeps a value as the control has it now.
void moveControl(int control, int x, int y, int width, int height);

void addShortcut(int window, uint32_t binding, int commandId);

// A small read-only window over the given one, showing the text; F1, Esc or a click closes it.
void showTextWindow(int window, const std::string& title, const std::string& utf8Text);
void closeTextWindow();
bool textWindowOpen();

// The desktop's choosers, over the given window, under the titles the program gives; each returns
// false when the user cancels.
// The file chooser asks before replacing an existing file; its title may say why it asks again.
bool chooseFileToSave(int window, const std::string& folder, const std::string& suggestedName, std::string& chosen,
                      const std::string& title);
// Asks before replacing the file (a path): false unless the user says to replace it.
bool askToReplace(int window, const std::string& path);
// The font chooser lists the families offered (every family when none is) and opens on the
// current one; Enter keeps it, as it keeps a family that is not there (shown by its stand-in).
bool chooseFontFamily(int window, const std::string& title, std::string& family, const std::vector<std::string>& offered);
// The colour chooser opens on the current colour, and its custom editor starts from it.
bool chooseColour(int window, uint32_t& colour, const std::string& title);  // 0x00BBGGRR
// A list of names, the one at chosen selected, each beside its picture when pictures has one for
// it (made for that many pixels per point, as showImageInPicture takes it); chosen is the one
// picked. It stands beside the window, not over it, where the window system lets a program place
// its windows.
bool chooseFromList(int window, const std::string& title, const std::vector<std::string>& items, int& chosen,
                    const std::vector<RasterImage>& pictures = {}, int pictureScale = 1);

// Puts the text on the desktop's clipboard, where it stays after the program ends. Under Wayland
// only a window with the keyboard may set it (a key press in it does), and the compositor keeps it.
void copyTextToClipboard(const std::string& utf8Text);

// Watches these files for being changed, added or removed: of each folder the files of the names
// given, or every file when it names none. Replaces what an earlier call watched; a folder that is
// not there is left out.
constexpr int FilesSettleMilliseconds = 200;
struct WatchedFolder {
    std::string folder;
    std::vector<std::string> names;
};
void watchFolders(const std::vector<WatchedFolder>& folders);

// Blocks until the next event and returns its code; lastEventId() gives its id.
int waitForEvent();
int lastEventId();

}  // namespace sigbar
