// What the window layer's GTK files share: the one context (whether GTK is up, the windows, the
// controls and the events raised for the next wait) and the operations one part asks of another.
// Included by platform/*_gtk.cpp only; the program sees window.h.
#pragma once
#include <gtk/gtk.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "raster/image.h"
#include "window.h"

namespace sigbar {

enum class ControlKind { Slider, TextField, Picture, Label };

struct ShortcutEntry {
    uint32_t binding;
    int commandId;
};

struct WindowRecord {
    GtkWidget* window = nullptr;
    GtkWidget* layout = nullptr;
    std::vector<ShortcutEntry> shortcuts;
    bool centringFrame = true;  // until the frame's size is known and the frame centred
};

struct ControlRecord {
    ControlKind kind = ControlKind::Picture;
    int window = 0;
    GtkWidget* widget = nullptr;
    int x = 0, y = 0, width = 0, height = 0;
    int placedX = 0, placedY = 0, placedWidth = 0, placedHeight = 0;  // as GTK has it now
    long creationOrder = 0;
    bool tabStop = false;
    cairo_surface_t* picture = nullptr;  // our own copy of the shown image
    std::string labelText;               // a label's text, shown once the frame after it is drawn
    guint labelUpdate = 0;               // the idle source that shows it, while one is due
};

struct PendingEvent {
    int code;
    int id;
};

struct WindowLayer {
    bool toolkitReady = false;
    std::map<int, WindowRecord> windows;
    std::map<int, ControlRecord> controls;
    // Events raised while a wait runs; returned one per wait, oldest first.
    std::deque<PendingEvent> pendingEvents;
};
extern WindowLayer windowLayer;

// window_gtk.cpp: the window and the wait.
// Queues the event for the wait that runs; one raised outside a wait is dropped, being the
// program's own doing.
void raiseEvent(int code, int id);
WindowRecord* findWindow(int window);

// controls_gtk.cpp: controls and pictures.
ControlRecord* findControl(int control);
bool isTabStop(const ControlRecord& control);
void destroyControl(int number);
// A copy of the image in cairo's 32-bit layout; nullptr when cairo cannot hold it.
cairo_surface_t* pictureFromImage(const RasterImage& image);

// choosers_gtk.cpp: ends the chooser waiting for its user, if any, as a cancel.
void cancelRunningChooser();

}  // namespace sigbar
