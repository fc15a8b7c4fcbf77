// The window layer without a display: windows and controls are records in memory, so the
// renderer measures, reads its controls and shows its preview exactly as in the editor.
#include <algorithm>
#include <map>

#include "window.h"

namespace {
// One record type serves sliders, text fields and pictures; values a kind does not use stay zero
// or empty. The image is a borrowed pointer that is neither copied nor freed here.
struct HeadlessControl {
    int x = 0, y = 0, width = 0, height = 0;
    int minimum = 0, maximum = 0, position = 0;
    std::string text;
    ImageHandle image = nullptr;
};
// Only the presence of a key counts: windowExists does not look at the stored value.
std::map<int, bool> openWindows;
// Controls are keyed by number alone, with no link to a window, so one number names one control
// across all windows.
std::map<int, HeadlessControl> controls;

// Map nodes stay where they are as others are added, so the pointer holds until closeAllWindows
// clears the map.
HeadlessControl* findControl(int control) {
    auto it = controls.find(control);
    return it == controls.end() ? nullptr : &it->second;
}

// Making a control under a number already in use resets the whole record first, so no old text,
// image or slider range carries over.
HeadlessControl& makeControl(int control, int x, int y, int width, int height) {
    HeadlessControl& made = controls[control] = HeadlessControl{};
    made.x = x;
    made.y = y;
    made.width = width;
    made.height = height;
    return made;
}
}  // namespace

bool initWindowSystem() { return true; }
void shutdownWindowSystem() {}
int displayDpiY() { return 96; }

bool openWindow(int window, const std::string&, int, int) {
    openWindows[window] = true;
    return true;
}
bool windowExists(int window) { return openWindows.count(window) != 0; }
void closeAllWindows() {
    openWindows.clear();
    controls.clear();
}
void setControlParent(int) {}

bool createSlider(int control, int x, int y, int width, int height, int minimum, int maximum) {
    HeadlessControl& slider = makeControl(control, x, y, width, height);
    slider.minimum = minimum;
    slider.maximum = maximum;
    slider.position = minimum;
    return true;
}
void setSliderPosition(int control, int position) {
    // Clamps to the slider's range: with 0 to 100, a position of 130 is stored as 100. An unknown
    // control is ignored.
    if (HeadlessControl* slider = findControl(control))
        slider->position = std::max(slider->minimum, std::min(slider->maximum, position));
}
int sliderPosition(int control) {
    HeadlessControl* slider = findControl(control);
    // An unknown control reads as 0, which a caller cannot tell from a slider standing at 0.
    return slider ? slider->position : 0;
}
bool createTextField(int control, int x, int y, int width, int height, const std::string& utf8Text) {
    makeControl(control, x, y, width, height).text = utf8Text;
    return true;
}
void setControlText(int control, const std::string& utf8Text) {
    if (HeadlessControl* field = findControl(control)) field->text = utf8Text;
}
std::string controlText(int control) {
    HeadlessControl* field = findControl(control);
    return field ? field->text : std::string();
}
bool createPicture(int control, int x, int y, int width, int height) {
    makeControl(control, x, y, width, height);
    return true;
}
void showImageInPicture(int control, ImageHandle image) {
    HeadlessControl* picture = findControl(control);
    if (!picture) return;
    picture->image = image;
    // A picture takes the size of the image it shows. A null image clears the picture but leaves
    // its last size in place.
    if (image) {
        picture->width = image->width;
        picture->height = image->height;
    }
}
void moveControl(int control, int x, int y, int width, int height) {
    HeadlessControl* moved = findControl(control);
    if (!moved) return;
    // KeepCurrent is tested for each value separately, so a control can be moved without being
    // resized.
    if (x != KeepCurrent) moved->x = x;
    if (y != KeepCurrent) moved->y = y;
    if (width != KeepCurrent) moved->width = width;
    if (height != KeepCurrent) moved->height = height;
}
void controlRectangle(int control, int& x, int& y, int& width, int& height) {
    HeadlessControl* found = findControl(control);
    HeadlessControl none;
    // An unknown control yields four zeros, so the outputs are written in either case.
    if (!found) found = &none;
    x = found->x;
    y = found->y;
    width = found->width;
    height = found->height;
}
void addShortcut(int, uint32_t, int) {}
// Answers at once instead of blocking, so a loop that ends on a close request leaves at its first
// wait.
int waitForEvent() { return EventCloseRequest; }
int lastEventType() { return -1; }
int lastEventId() { return 0; }
