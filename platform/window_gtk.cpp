// The window layer over GTK 3: numbered windows and controls, a shortcut table per window and a
// blocking wait that returns one event per call.
//
// Every GDK event passes through onGdkEvent before GTK sees it. Key presses are looked up in the
// shortcut table of their window first, so a bound key never reaches the focused control. Focus
// moves only through our own Tab and Shift+Tab entries or a click; GTK's own focus chain is
// switched off, and the tab stops cannot take the focus until the user asks for it, so GTK never
// hands it to the first control on its own (as it does when a window maps).
#include <glib-unix.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#include <pango/pangocairo.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "window.h"

namespace {
enum class ControlKind { Slider, TextField, Picture, Label };

// Command ids of the toolkit's own table entries; never returned to the caller.
constexpr int FocusNextCommand = -1;
constexpr int FocusPreviousCommand = -2;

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

bool toolkitReady = false;
std::string desktopEntryId;  // the app id of every window under Wayland
GtkWidget* textWindow = nullptr;  // the one read-only text window (the key list), or none
std::map<int, WindowRecord> windows;
std::map<int, ControlRecord> controls;
int controlParent = 0;
long nextCreationOrder = 0;
// Events raised while a wait runs; returned one per wait, oldest first.
std::deque<PendingEvent> pendingEvents;
bool waiting = false;
bool closingWindows = false;
int lastId = 0;

// Events raised outside a wait come from the program's own calls (setting the slider, the
// initial text) and are not the user's activity.
void raiseEvent(int code, int id) {
    if (waiting) pendingEvents.push_back({code, id});
}

ControlRecord* findControl(int control) {
    auto it = controls.find(control);
    return it == controls.end() ? nullptr : &it->second;
}

WindowRecord* findWindow(int window) {
    auto it = windows.find(window);
    return it == windows.end() ? nullptr : &it->second;
}

int windowNumberOf(GdkWindow* gdkWindow) {
    if (!gdkWindow) return -1;
    GdkWindow* toplevel = gdk_window_get_toplevel(gdkWindow);
    for (auto& [number, record] : windows)
        if (record.window && gtk_widget_get_window(record.window) == toplevel) return number;
    return -1;
}

bool isTabStop(const ControlRecord& control) {
    return control.tabStop && (control.kind == ControlKind::Slider || control.kind == ControlKind::TextField);
}

// ---- keys ----

// GDK key values to the key codes of the binding values.
uint32_t keyCodeForKeyval(guint keyval) {
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return uint32_t(keyval - GDK_KEY_a + 'A');
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return uint32_t(keyval);
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return uint32_t(keyval);
    if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) return uint32_t(0x60 + keyval - GDK_KEY_KP_0);
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) return uint32_t(0x70 + keyval - GDK_KEY_F1);
    switch (keyval) {
    case GDK_KEY_BackSpace: return 0x08;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
    case GDK_KEY_KP_Tab: return KeyTab;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: return 0x0D;
    case GDK_KEY_Escape: return KeyEscape;
    case GDK_KEY_space:
    case GDK_KEY_KP_Space: return 0x20;
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up: return 0x21;
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down: return 0x22;
    case GDK_KEY_End:
    case GDK_KEY_KP_End: return 0x23;
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home: return 0x24;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left: return KeyLeft;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up: return KeyUp;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right: return KeyRight;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down: return KeyDown;
    case GDK_KEY_Insert:
    case GDK_KEY_KP_Insert: return 0x2D;
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete: return 0x2E;
    case GDK_KEY_KP_Multiply: return 0x6A;
    case GDK_KEY_KP_Add: return KeyKeypadAdd;
    case GDK_KEY_KP_Separator: return 0x6C;
    case GDK_KEY_KP_Subtract: return KeyKeypadSubtract;
    case GDK_KEY_KP_Decimal: return 0x6E;
    case GDK_KEY_KP_Divide: return 0x6F;
    // The main row's keys have codes of their own, distinct from the keypad's.
    case GDK_KEY_plus:
    case GDK_KEY_equal: return KeyPlus;
    case GDK_KEY_comma:
    case GDK_KEY_less: return 0xBC;
    case GDK_KEY_minus:
    case GDK_KEY_underscore: return KeyMinus;
    case GDK_KEY_period:
    case GDK_KEY_greater: return 0xBE;
    default: return 0;
    }
}

uint32_t keyCodeOf(const GdkEventKey& key) {
    if (uint32_t code = keyCodeForKeyval(key.keyval)) return code;
    // A key of a non-Latin layout: try the first layout's symbol for the same physical key.
    guint baseKeyval = 0;
    if (gdk_keymap_translate_keyboard_state(gdk_keymap_get_for_display(gdk_window_get_display(key.window)),
                                            key.hardware_keycode, GdkModifierType(0), 0, &baseKeyval, nullptr,
                                            nullptr, nullptr))
        return keyCodeForKeyval(baseKeyval);
    return 0;
}

// Shift, Control and Alt must match exactly; lock keys and the rest are ignored.
uint32_t modifierBitsOf(const GdkEventKey& key) {
    uint32_t bits = 0;
    if (key.state & GDK_SHIFT_MASK) bits |= ShortcutShift;
    if (key.state & GDK_CONTROL_MASK) bits |= ShortcutControl;
    if (key.state & GDK_MOD1_MASK) bits |= ShortcutAlt;
    return bits;
}

void moveFocus(WindowRecord& window, int windowNumber, bool forward) {
    std::vector<ControlRecord*> candidates;
    for (auto& [number, control] : controls)
        if (control.window == windowNumber && control.widget && isTabStop(control) &&
            gtk_widget_is_sensitive(control.widget) && gtk_widget_is_visible(control.widget))
            candidates.push_back(&control);
    if (candidates.empty()) return;
    std::sort(candidates.begin(), candidates.end(),
              [](const ControlRecord* a, const ControlRecord* b) { return a->creationOrder < b->creationOrder; });

    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window.window));
    const int count = int(candidates.size());
    int focused = -1;
    for (int i = 0; i < count && focus; ++i)
        if (focus == candidates[i]->widget || gtk_widget_is_ancestor(focus, candidates[i]->widget)) focused = i;
    int next;
    if (focused < 0) next = forward ? 0 : count - 1;
    else next = forward ? (focused + 1) % count : (focused + count - 1) % count;

    GtkWidget* target = candidates[next]->widget;
    gtk_widget_set_can_focus(target, TRUE);
    gtk_widget_grab_focus(target);
}

// True when the key press was a shortcut and is consumed.
bool takeShortcutKey(const GdkEventKey& key) {
    const int windowNumber = windowNumberOf(key.window);
    WindowRecord* window = findWindow(windowNumber);
    if (!window) return false;
    const uint32_t keyCode = keyCodeOf(key);
    if (keyCode == 0) return false;
    const uint32_t binding = keyCode | modifierBitsOf(key);
    for (const ShortcutEntry& entry : window->shortcuts) {
        if (entry.binding != binding) continue;
        if (entry.commandId == FocusNextCommand) moveFocus(*window, windowNumber, true);
        else if (entry.commandId == FocusPreviousCommand) moveFocus(*window, windowNumber, false);
        else raiseEvent(EventCommand, entry.commandId);
        return true;
    }
    return false;
}

// A click into a tab stop gives it the focus, as Tab would.
void allowFocusOnClick(GdkEvent* event) {
    GtkWidget* target = gtk_get_event_widget(event);
    if (!target) return;
    for (auto& [number, control] : controls)
        if (control.widget && isTabStop(control) &&
            (target == control.widget || gtk_widget_is_ancestor(target, control.widget)))
            gtk_widget_set_can_focus(control.widget, TRUE);
}

// ---- the event filter ----

void onGdkEvent(GdkEvent* event, gpointer) {
    const size_t raisedBefore = pendingEvents.size();
    bool consumed = false;
    if (event->type == GDK_KEY_PRESS) consumed = takeShortcutKey(event->key);
    if (event->type == GDK_BUTTON_PRESS) allowFocusOnClick(event);
    if (!consumed) gtk_main_do_event(event);
    // GTK paints through expose events; each render repaints the preview, so letting a paint end
    // a wait would render again and again.
    if (event->type == GDK_EXPOSE) return;
    if (pendingEvents.size() == raisedBefore) raiseEvent(EventOther, 0);
}

// ---- window signals ----

gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer number) {
    raiseEvent(EventCloseRequest, GPOINTER_TO_INT(number));
    return TRUE;  // the window stays open
}

// The window moved to a screen of another scale: the preview is made anew for it.
void onScaleChanged(GObject*, GParamSpec*, gpointer) { raiseEvent(EventOther, 0); }

// GTK's own focus chain (Tab, Ctrl+Tab, arrow keys between widgets) stays out.
void onMoveFocus(GtkWindow* window, GtkDirectionType, gpointer) {
    g_signal_stop_emission_by_name(window, "move-focus");
}

// A window destroyed from outside (the display's owner killing it) can send nothing more:
// report it as a close request so the program can end.
void onWindowDestroyed(GtkWidget* widget, gpointer number) {
    if (closingWindows) return;
    WindowRecord* window = findWindow(GPOINTER_TO_INT(number));
    if (!window || window->window != widget) return;
    windows.erase(GPOINTER_TO_INT(number));
    raiseEvent(EventCloseRequest, GPOINTER_TO_INT(number));
}

// GTK centres the inner area, not knowing the frame the window manager adds. Once the frame is
// there, centre the frame itself, a frame larger than the screen counting as the screen's size.
// Under Wayland the compositor places windows (GTK draws the frame, and moving does nothing).
gboolean onWindowConfigured(GtkWidget* widget, GdkEventConfigure*, gpointer number) {
    WindowRecord* window = findWindow(GPOINTER_TO_INT(number));
    GdkWindow* gdkWindow = gtk_widget_get_window(widget);
    if (!window || window->window != widget || !window->centringFrame || !gdkWindow) return FALSE;
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdkWindow, &frame);
    if (frame.width <= gdk_window_get_width(gdkWindow) && frame.height <= gdk_window_get_height(gdkWindow))
        return FALSE;  // not framed yet
    window->centringFrame = false;
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdkWindow), gdkWindow);
    if (!monitor) return FALSE;
    GdkRectangle screen;
    gdk_monitor_get_geometry(monitor, &screen);
    const int left = screen.x + (screen.width - std::min(frame.width, screen.width)) / 2;
    const int top = screen.y + (screen.height - std::min(frame.height, screen.height)) / 2;
    if (left != frame.x || top != frame.y) gtk_window_move(GTK_WINDOW(widget), left, top);
    return FALSE;
}

// ---- control signals ----

void onControlDestroyed(GtkWidget* widget, gpointer number) {
    ControlRecord* control = findControl(GPOINTER_TO_INT(number));
    if (control && control->widget == widget) control->widget = nullptr;
}

void onSliderChanged(GtkRange*, gpointer number) { raiseEvent(EventControl, GPOINTER_TO_INT(number)); }

void onTextChanged(GtkEditable*, gpointer number) { raiseEvent(EventControl, GPOINTER_TO_INT(number)); }

// GTK would drop what passes the field's room without a word: cut it here, on a whole character,
// and say so.
void onTextInserted(GtkEditable* editable, const gchar* text, gint bytes, gint* position, gpointer number) {
    const size_t length = bytes < 0 ? std::strlen(text) : size_t(bytes);
    const glong held = gtk_entry_get_text_length(GTK_ENTRY(editable));
    const glong inserted = g_utf8_strlen(text, glong(length));
    if (held + inserted <= TextFieldMostCharacters) return;
    g_signal_stop_emission_by_name(editable, "insert-text");
    const glong kept = std::max<glong>(0, TextFieldMostCharacters - held);
    const size_t keptBytes = size_t(g_utf8_offset_to_pointer(text, kept) - text);
    raiseEvent(EventTextCut, GPOINTER_TO_INT(number));
    g_signal_handlers_block_by_func(editable, gpointer(onTextInserted), number);
    gtk_editable_insert_text(editable, text, gint(keptBytes), position);
    g_signal_handlers_unblock_by_func(editable, gpointer(onTextInserted), number);
}

gboolean onPictureDraw(GtkWidget*, cairo_t* cr, gpointer number) {
    ControlRecord* control = findControl(GPOINTER_TO_INT(number));
    if (control && control->picture) {
        cairo_set_source_surface(cr, control->picture, 0, 0);
        // A picture of more pixels than its size shows each of them on a pixel of the screen.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_paint(cr);
    }
    return FALSE;
}

// ---- controls ----

void releasePicture(ControlRecord& control) {
    if (control.picture) cairo_surface_destroy(control.picture);
    control.picture = nullptr;
}

void destroyControl(int number) {
    ControlRecord* control = findControl(number);
    if (!control) return;
    releasePicture(*control);
    if (control->labelUpdate) g_source_remove(control->labelUpdate);
    if (control->widget) gtk_widget_destroy(control->widget);
    controls.erase(number);
}

// Places a new control in the current parent; false (and no record) when there is none.
bool addControl(int number, ControlKind kind, GtkWidget* widget, int x, int y, int width, int height) {
    destroyControl(number);
    WindowRecord* parent = findWindow(controlParent);
    if (!parent) {
        g_object_ref_sink(widget);
        g_object_unref(widget);
        return false;
    }
    ControlRecord& control = controls[number];
    control.kind = kind;
    control.window = controlParent;
    control.widget = widget;
    control.x = x;
    control.y = y;
    control.width = width;
    control.height = height;
    control.placedX = x;
    control.placedY = y;
    control.placedWidth = width;
    control.placedHeight = height;
    control.creationOrder = nextCreationOrder++;
    g_signal_connect(widget, "destroy", G_CALLBACK(onControlDestroyed), GINT_TO_POINTER(number));
    gtk_widget_set_size_request(widget, std::max(width, 0), std::max(height, 0));
    gtk_layout_put(GTK_LAYOUT(parent->layout), widget, x, y);
    gtk_widget_show(widget);
    return true;
}

// The text field keeps the height it is given instead of the theme's taller minimum, and a label
// is set in a size that fits the 14 pixels under the banner: in pixels, which a larger text scale
// (GDK_DPI_SCALE, the desktop's text scaling) leaves as they are.
void fitToHeight(GtkWidget* widget) {
    static GtkCssProvider* provider = nullptr;
    if (!provider) {
        provider = gtk_css_provider_new();
        gtk_css_provider_load_from_data(provider,
                                        "entry { min-height: 0; padding-top: 1px; padding-bottom: 1px; }\n"
                                        "label.fitted { font-size: 11px; min-height: 0; padding: 0; }",
                                        -1, nullptr);
    }
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// A copy of the image in cairo's 32-bit layout; nullptr when cairo cannot hold it.
cairo_surface_t* pictureFromImage(const RasterImage& image) {
    const int bytesPerPixel = image.bitsPerPixel / 8;
    if (bytesPerPixel < 2 || image.stride < int64_t(image.width) * bytesPerPixel ||
        image.pixels.size() < size_t(image.stride) * size_t(image.height))
        return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width, image.height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // Display-format rows are cairo's own bytes on a little-endian machine.
    const bool sameLayout = isDisplayFormat(image) && std::endian::native == std::endian::little;
    std::vector<uint32_t> colours(sameLayout ? 0 : size_t(image.width));
    for (int y = 0; y < image.height; ++y) {
        unsigned char* row = data + size_t(y) * size_t(stride);
        if (sameLayout) {
            std::memcpy(row, imageRow(image, y), size_t(image.width) * 4);
            continue;
        }
        readRowColours(image, 0, y, image.width, colours.data());
        for (int x = 0; x < image.width; ++x) {
            const uint32_t pixel = displayPixelFromColour(colours[size_t(x)]);
            std::memcpy(row + size_t(x) * 4, &pixel, 4);
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

// Only a control whose rectangle changed is placed anew: every placement queues a resize and a
// repaint, and a frame spent on nothing holds the next real change back by a frame interval.
void placeControl(ControlRecord& control) {
    WindowRecord* parent = findWindow(control.window);
    if (!control.widget || !parent) return;
    if (control.x == control.placedX && control.y == control.placedY && control.width == control.placedWidth &&
        control.height == control.placedHeight)
        return;
    control.placedX = control.x;
    control.placedY = control.y;
    control.placedWidth = control.width;
    control.placedHeight = control.height;
    gtk_widget_set_size_request(control.widget, std::max(control.width, 0), std::max(control.height, 0));
    gtk_layout_move(GTK_LAYOUT(parent->layout), control.widget, control.x, control.y);
    gtk_widget_queue_draw(parent->layout);
}

// True when the surface already holds exactly the image's pixels.
bool pictureShows(cairo_surface_t* surface, const RasterImage& image) {
    if (!surface || !isDisplayFormat(image) || std::endian::native != std::endian::little ||
        cairo_image_surface_get_width(surface) != image.width || cairo_image_surface_get_height(surface) != image.height)
        return false;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < image.height; ++y)
        if (std::memcmp(data + size_t(y) * size_t(stride), imageRow(image, y), size_t(image.width) * 4) != 0)
            return false;
    return true;
}

// The chooser waiting for its user, if any.
GtkDialog* runningDialog = nullptr;
GtkNativeDialog* runningNativeDialog = nullptr;

// A request to end the process (logout, kill, Ctrl+C in the terminal) is a close request, so the
// program ends the way it does for the close button. An open chooser is cancelled: it would
// otherwise hold the request until someone answered it.
gboolean onTerminationSignal(gpointer) {
    pendingEvents.push_back({EventCloseRequest, 0});
    if (runningDialog) gtk_dialog_response(runningDialog, GTK_RESPONSE_CANCEL);
    if (runningNativeDialog) gtk_native_dialog_hide(runningNativeDialog);
    return G_SOURCE_CONTINUE;
}

int runDialog(GtkWidget* dialog) {
    runningDialog = GTK_DIALOG(dialog);
    const int response = gtk_dialog_run(runningDialog);
    runningDialog = nullptr;
    return response;
}

int runNativeDialog(GtkFileChooserNative* dialog) {
    runningNativeDialog = GTK_NATIVE_DIALOG(dialog);
    const int response = gtk_native_dialog_run(runningNativeDialog);
    runningNativeDialog = nullptr;
    return response;
}

gboolean onTextWindowInput(GtkWidget*, GdkEvent* event, gpointer) {
    if (event->type == GDK_KEY_PRESS && event->key.keyval != GDK_KEY_F1 && event->key.keyval != GDK_KEY_Escape)
        return FALSE;
    closeTextWindow();
    return TRUE;
}

void onTextWindowDestroyed(GtkWidget* widget, gpointer) {
    if (widget == textWindow) textWindow = nullptr;
}
}  // namespace

void setProgramClass(const std::string& programName, const std::string& windowClass, const std::string& desktopEntry) {
    g_set_prgname(programName.c_str());
    gdk_set_program_class(windowClass.c_str());
    desktopEntryId = desktopEntry;
}

bool initWindowSystem() {
    if (toolkitReady) return true;
    // Nothing here draws with OpenGL; without this the first GTK program on a display probes the
    // GL driver for its visuals, which costs tens of megabytes and tens of milliseconds.
    g_setenv("GDK_GL", "disable", FALSE);
    if (!gtk_init_check(nullptr, nullptr)) return false;
#ifdef GDK_WINDOWING_WAYLAND
    // GTK gives each window (the choosers' too) the program's name as its Wayland app id; the
    // desktop takes the menu entry's name and icon from the entry of that id.
    if (GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default()) && !desktopEntryId.empty())
        g_set_prgname(desktopEntryId.c_str());
#endif
    gdk_event_handler_set(onGdkEvent, nullptr, nullptr);
    // Focusing the text field must not select its text: the first key typed would replace it all.
    g_object_set(gtk_settings_get_default(), "gtk-entry-select-on-focus", FALSE, nullptr);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, onTerminationSignal, nullptr);
    toolkitReady = true;
    return true;
}

void shutdownWindowSystem() {
    watchFolders({});
    closeAllWindows();
    pendingEvents.clear();
    if (toolkitReady) {
        if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
    }
}

int displayDpiY() {
    if (!toolkitReady) return 96;
    GdkScreen* screen = gdk_screen_get_default();
    const double resolution = screen ? gdk_screen_get_resolution(screen) : -1;
    return resolution > 0 ? int(std::lround(resolution)) : 96;
}

bool openWindow(int window, const std::string& title, int innerWidth, int innerHeight) {
    if (!toolkitReady) return false;
    if (WindowRecord* old = findWindow(window)) {
        closingWindows = true;
        gtk_widget_destroy(old->window);
        closingWindows = false;
        windows.erase(window);
    }
    WindowRecord& record = windows[window];
    record.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* gtkWindow = GTK_WINDOW(record.window);
    gtk_window_set_title(gtkWindow, title.c_str());
    gtk_window_set_resizable(gtkWindow, FALSE);
    gtk_window_set_position(gtkWindow, GTK_WIN_POS_CENTER);
    // A layout clips its children and never grows the window to fit them.
    record.layout = gtk_layout_new(nullptr, nullptr);
    gtk_widget_set_size_request(record.layout, std::max(innerWidth, 1), std::max(innerHeight, 1));
    gtk_container_add(GTK_CONTAINER(record.window), record.layout);
    record.shortcuts = {{KeyTab, FocusNextCommand}, {KeyTab | ShortcutShift, FocusPreviousCommand}};
    g_signal_connect(record.window, "delete-event", G_CALLBACK(onDeleteEvent), GINT_TO_POINTER(window));
    g_signal_connect(record.window, "move-focus", G_CALLBACK(onMoveFocus), nullptr);
    g_signal_connect(record.window, "destroy", G_CALLBACK(onWindowDestroyed), GINT_TO_POINTER(window));
    g_signal_connect(record.window, "configure-event", G_CALLBACK(onWindowConfigured), GINT_TO_POINTER(window));
    g_signal_connect(record.window, "notify::scale-factor", G_CALLBACK(onScaleChanged), nullptr);
    // Caption, system menu, close and minimise box; no sizing border and no maximise.
    gtk_widget_realize(record.window);
    GdkWindow* frame = gtk_widget_get_window(record.window);
    gdk_window_set_decorations(frame, GdkWMDecoration(GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU |
                                                      GDK_DECOR_MINIMIZE));
    gdk_window_set_functions(frame, GdkWMFunction(GDK_FUNC_MOVE | GDK_FUNC_MINIMIZE | GDK_FUNC_CLOSE));
    gtk_widget_show_all(record.window);
    return true;
}

void closeAllWindows() {
    closeTextWindow();
    std::vector<int> numbers;
    for (auto& [number, control] : controls) numbers.push_back(number);
    for (int number : numbers) destroyControl(number);
    closingWindows = true;
    for (auto& [number, record] : windows)
        if (record.window) gtk_widget_destroy(record.window);
    closingWindows = false;
    windows.clear();
}

void setControlParent(int window) { controlParent = window; }

void setTabStop(int control) {
    if (ControlRecord* record = findControl(control)) record->tabStop = true;
}

bool createSlider(int control, int x, int y, int width, int height, int minimum, int maximum) {
    if (!toolkitReady) return false;
    if (maximum < minimum) std::swap(minimum, maximum);
    // GtkScale wants a range that is not empty.
    GtkWidget* slider = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, minimum,
                                                 maximum > minimum ? maximum : minimum + 1, 1);
    gtk_scale_set_draw_value(GTK_SCALE(slider), FALSE);
    gtk_range_set_round_digits(GTK_RANGE(slider), 0);
    gtk_range_set_value(GTK_RANGE(slider), minimum);
    gtk_widget_set_can_focus(slider, FALSE);
    if (!addControl(control, ControlKind::Slider, slider, x, y, width, height)) return false;
    g_signal_connect(slider, "value-changed", G_CALLBACK(onSliderChanged), GINT_TO_POINTER(control));
    return true;
}

void setSliderPosition(int control, int position) {
    ControlRecord* slider = findControl(control);
    if (slider && slider->kind == ControlKind::Slider && slider->widget)
        gtk_range_set_value(GTK_RANGE(slider->widget), position);
}

int sliderPosition(int control) {
    ControlRecord* slider = findControl(control);
    if (!slider || slider->kind != ControlKind::Slider || !slider->widget) return 0;
    return int(std::lround(gtk_range_get_value(GTK_RANGE(slider->widget))));
}

bool createTextField(int control, int x, int y, int width, int height, const std::string& utf8Text) {
    if (!toolkitReady) return false;
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), utf8Text.c_str());
    gtk_editable_set_position(GTK_EDITABLE(entry), 0);
    fitToHeight(entry);
    gtk_widget_set_can_focus(entry, FALSE);
    if (!addControl(control, ControlKind::TextField, entry, x, y, width, height)) return false;
    g_signal_connect(entry, "changed", G_CALLBACK(onTextChanged), GINT_TO_POINTER(control));
    g_signal_connect(entry, "insert-text", G_CALLBACK(onTextInserted), GINT_TO_POINTER(control));
    return true;
}

bool createLabel(int control, int x, int y, int width, int height) {
    if (!toolkitReady) return false;
    GtkWidget* label = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
    gtk_style_context_add_class(gtk_widget_get_style_context(label), "fitted");
    fitToHeight(label);
    return addControl(control, ControlKind::Label, label, x, y, width, height);
}

namespace {
int textPixelWidth(GtkWidget* widget, const std::string& utf8Text) {
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, utf8Text.c_str());
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    return width;
}

// A pixel to spare, so that the label never asks for more room than it has.
bool fitsLabel(const ControlRecord& label, const std::string& utf8Text) {
    return textPixelWidth(label.widget, utf8Text) <= label.width - 1;
}

// The text as far as its last whole word that fits, and an ellipsis; the text itself when it fits.
std::string wholeWordsThatFit(const ControlRecord& label, const std::string& utf8Text) {
    if (fitsLabel(label, utf8Text)) return utf8Text;
    constexpr const char* Ellipsis = "\u2026";
    std::vector<size_t> wordEnds;
    for (size_t i = 1; i < utf8Text.size(); ++i)
        if (utf8Text[i] == ' ' && utf8Text[i - 1] != ' ') wordEnds.push_back(i);
    // The widths grow with the words: the last end that fits is found by halving.
    size_t low = 0, high = wordEnds.size();
    while (low < high) {
        const size_t middle = (low + high + 1) / 2;
        if (fitsLabel(label, utf8Text.substr(0, wordEnds[middle - 1]) + Ellipsis)) low = middle;
        else high = middle - 1;
    }
    return low == 0 ? std::string(Ellipsis) : utf8Text.substr(0, wordEnds[low - 1]) + Ellipsis;
}
}  // namespace

bool labelTextFits(int control, const std::string& utf8Text) {
    const ControlRecord* record = findControl(control);
    return !record || !record->widget || record->kind != ControlKind::Label || fitsLabel(*record, utf8Text);
}

// A new label text relays the window out; shown after the next frame is drawn, it never holds up
// the banner the same key changed.
gboolean showLabelText(gpointer number) {
    ControlRecord* record = findControl(GPOINTER_TO_INT(number));
    if (!record) return G_SOURCE_REMOVE;
    record->labelUpdate = 0;
    gtk_label_set_text(GTK_LABEL(record->widget), wholeWordsThatFit(*record, record->labelText).c_str());
    // The whole text on hover (and for a screen reader, as the label's description), for a line cut short.
    gtk_widget_set_tooltip_text(record->widget, record->labelText.c_str());
    return G_SOURCE_REMOVE;
}

void setControlText(int control, const std::string& utf8Text) {
    ControlRecord* record = findControl(control);
    if (!record || !record->widget) return;
    if (record->kind == ControlKind::TextField) {
        gtk_entry_set_text(GTK_ENTRY(record->widget), utf8Text.c_str());
    } else if (record->kind == ControlKind::Label) {
        record->labelText = utf8Text;
        if (!record->labelUpdate)
            record->labelUpdate = g_idle_add_full(G_PRIORITY_LOW, showLabelText, GINT_TO_POINTER(control), nullptr);
    }
}

int textFieldCaret(int control) {
    ControlRecord* field = findControl(control);
    if (!field || field->kind != ControlKind::TextField || !field->widget) return 0;
    return gtk_editable_get_position(GTK_EDITABLE(field->widget));
}

void setTextFieldCaret(int control, int position) {
    ControlRecord* field = findControl(control);
    if (field && field->kind == ControlKind::TextField && field->widget)
        gtk_editable_set_position(GTK_EDITABLE(field->widget), position);
}

std::string controlText(int control) {
    ControlRecord* field = findControl(control);
    if (!field || field->kind != ControlKind::TextField || !field->widget) return std::string();
    return gtk_entry_get_text(GTK_ENTRY(field->widget));
}

bool createPicture(int control, int x, int y, int width, int height) {
    if (!toolkitReady) return false;
    GtkWidget* picture = gtk_drawing_area_new();
    if (!addControl(control, ControlKind::Picture, picture, x, y, width, height)) return false;
    g_signal_connect(picture, "draw", G_CALLBACK(onPictureDraw), GINT_TO_POINTER(control));
    return true;
}

void showImageInPicture(int control, ImageHandle image, int imageScale) {
    ControlRecord* picture = findControl(control);
    if (!picture || picture->kind != ControlKind::Picture) return;
    const int scale = std::max(imageScale, 1);
    const bool showable = image && image->width >= scale && image->height >= scale;
    // A render that changed nothing costs no repaint, so the next key's repaint need not wait.
    if (showable && pictureShows(picture->picture, *image)) return;
    // The caller may change or drop the image while we still show it: keep a copy.
    releasePicture(*picture);
    if (showable) {
        picture->picture = pictureFromImage(*image);
        if (picture->picture) cairo_surface_set_device_scale(picture->picture, scale, scale);
        picture->width = image->width / scale;
        picture->height = image->height / scale;
    }
    if (picture->widget) gtk_widget_queue_draw(picture->widget);
    placeControl(*picture);
}

void moveControl(int control, int x, int y, int width, int height) {
    ControlRecord* moved = findControl(control);
    if (!moved) return;
    if (x != KeepCurrent) moved->x = x;
    if (y != KeepCurrent) moved->y = y;
    if (width != KeepCurrent) moved->width = width;
    if (height != KeepCurrent) moved->height = height;
    placeControl(*moved);
}

void showTextWindow(int window, const std::string& title, const std::string& utf8Text) {
    closeTextWindow();
    WindowRecord* parent = findWindow(window);
    if (!toolkitReady || !parent) return;
    textWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* shown = GTK_WINDOW(textWindow);
    gtk_window_set_title(shown, title.c_str());
    gtk_window_set_transient_for(shown, GTK_WINDOW(parent->window));
    gtk_window_set_position(shown, GTK_WIN_POS_CENTER_ON_PARENT);
    gtk_window_set_resizable(shown, FALSE);
    gtk_window_set_type_hint(shown, GDK_WINDOW_TYPE_HINT_DIALOG);
    // Monospaced, so that columns of the text line up, and in pixels, so that the list fits the
    // screen whatever the text scale.
    GtkWidget* label = gtk_label_new(utf8Text.c_str());
    static GtkCssProvider* monospaced = nullptr;
    if (!monospaced) {
        monospaced = gtk_css_provider_new();
        gtk_css_provider_load_from_data(monospaced, "label { font-family: monospace; font-size: 11px; }", -1, nullptr);
    }
    gtk_style_context_add_provider(gtk_widget_get_style_context(label), GTK_STYLE_PROVIDER(monospaced),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_widget_set_margin_start(label, 12);
    gtk_widget_set_margin_end(label, 12);
    gtk_widget_set_margin_top(label, 8);
    gtk_widget_set_margin_bottom(label, 8);
    // Never larger than the screen's work area, less the frame's room: a longer text scrolls.
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    GtkScrolledWindow* scrolling = GTK_SCROLLED_WINDOW(scrolled);
    gtk_scrolled_window_set_policy(scrolling, GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_width(scrolling, TRUE);
    gtk_scrolled_window_set_propagate_natural_height(scrolling, TRUE);
    GdkWindow* over = gtk_widget_get_window(parent->window);
    if (GdkMonitor* monitor = over ? gdk_display_get_monitor_at_window(gdk_window_get_display(over), over) : nullptr) {
        constexpr int FrameRoom = 64;
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        gtk_scrolled_window_set_max_content_width(scrolling, std::max(area.width - FrameRoom, 100));
        gtk_scrolled_window_set_max_content_height(scrolling, std::max(area.height - FrameRoom, 100));
    }
    gtk_container_add(GTK_CONTAINER(scrolled), label);
    gtk_container_add(GTK_CONTAINER(textWindow), scrolled);
    gtk_widget_add_events(textWindow, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(textWindow, "key-press-event", G_CALLBACK(onTextWindowInput), nullptr);
    g_signal_connect(textWindow, "button-press-event", G_CALLBACK(onTextWindowInput), nullptr);
    g_signal_connect(textWindow, "destroy", G_CALLBACK(onTextWindowDestroyed), nullptr);
    gtk_widget_show_all(textWindow);
}

void closeTextWindow() {
    if (textWindow) gtk_widget_destroy(textWindow);
    textWindow = nullptr;
}

bool textWindowOpen() { return textWindow != nullptr; }

bool chooseFileToSave(int window, const std::string& folder, const std::string& suggestedName, std::string& chosen,
                      const std::string& title) {
    WindowRecord* parent = findWindow(window);
    if (!toolkitReady || !parent) return false;
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.c_str(), GTK_WINDOW(parent->window), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
    gtk_file_chooser_set_local_only(files, TRUE);
    if (!folder.empty()) gtk_file_chooser_set_current_folder(files, folder.c_str());
    gtk_file_chooser_set_current_name(files, suggestedName.c_str());
    const bool saved = runNativeDialog(chooser) == GTK_RESPONSE_ACCEPT;
    if (saved) {
        char* name = gtk_file_chooser_get_filename(files);
        if (name) chosen = name;
        g_free(name);
    }
    g_object_unref(chooser);
    return saved && !chosen.empty();
}

bool askToReplace(int window, const std::string& path) {
    WindowRecord* parent = findWindow(window);
    if (!toolkitReady || !parent) return false;
    char* name = g_path_get_basename(path.c_str());
    char* folder = g_path_get_dirname(path.c_str());
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(parent->window), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_NONE, "A file named “%s” already exists. Do you want to "
                                               "replace it?", name);
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "It is in “%s”. Replacing it will "
                                             "overwrite its contents.", folder);
    g_free(name);
    g_free(folder);
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL, "_Replace", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    const bool replace = runDialog(dialog) == GTK_RESPONSE_ACCEPT;
    gtk_widget_destroy(dialog);
    return replace;
}

namespace {
bool sameFamilyName(const char* a, const std::string& b) { return a && g_ascii_strcasecmp(a, b.c_str()) == 0; }

PangoFontFamily* familyNamed(PangoFontMap* map, const std::string& name) {
    PangoFontFamily** families = nullptr;
    int count = 0;
    pango_font_map_list_families(map, &families, &count);
    PangoFontFamily* found = nullptr;
    for (int i = 0; i < count && !found; ++i)
        if (sameFamilyName(pango_font_family_get_name(families[i]), name)) found = families[i];
    g_free(families);
    return found;
}

// Selects the family's row: the chooser finds a row by the face it shows for the family, which is
// whichever one it takes, so each face is tried until one selects it.
void selectFamily(GtkFontChooser* fonts, PangoFontFamily* family) {
    PangoFontFace** faces = nullptr;
    int count = 0;
    pango_font_family_list_faces(family, &faces, &count);
    for (int i = 0; i < count; ++i) {
        PangoFontDescription* face = pango_font_face_describe(faces[i]);
        pango_font_description_set_size(face, 10 * PANGO_SCALE);
        gtk_font_chooser_set_font_desc(fonts, face);
        pango_font_description_free(face);
        if (gtk_font_chooser_get_font_family(fonts) == family) break;
    }
    g_free(faces);
}

// The family that stands in for one that is not there, as the font configuration picks it.
std::string familyInPlaceOf(GtkWidget* widget, const std::string& family) {
    PangoFontDescription* asked = pango_font_description_from_string(family.c_str());
    pango_font_description_set_family(asked, family.c_str());
    std::string used;
    if (PangoFont* font = pango_context_load_font(gtk_widget_get_pango_context(widget), asked)) {
        PangoFontDescription* described = pango_font_describe(font);
        if (const char* name = pango_font_description_get_family(described)) used = name;
        pango_font_description_free(described);
        g_object_unref(font);
    }
    pango_font_description_free(asked);
    return used;
}

gboolean familyIsOffered(const PangoFontFamily* family, const PangoFontFace*, gpointer offered) {
    const char* name = pango_font_family_get_name(const_cast<PangoFontFamily*>(family));
    const auto& names = *static_cast<const std::vector<std::string>*>(offered);
    return std::any_of(names.begin(), names.end(), [&](const std::string& offeredName) {
        return sameFamilyName(name, offeredName);
    });
}
}  // namespace

bool chooseFontFamily(int window, const std::string& title, std::string& family, const std::vector<std::string>& offered) {
    WindowRecord* parent = findWindow(window);
    if (!toolkitReady || !parent) return false;
    GtkWidget* dialog = gtk_font_chooser_dialog_new(title.c_str(), GTK_WINDOW(parent->window));
    GtkFontChooser* fonts = GTK_FONT_CHOOSER(dialog);
    // The family alone: size, weight and slant stay on their keys.
    gtk_font_chooser_set_level(fonts, GTK_FONT_CHOOSER_LEVEL_FAMILY);
    if (!offered.empty()) gtk_font_chooser_set_filter_func(fonts, familyIsOffered, const_cast<std::vector<std::string>*>(&offered), nullptr);
    // The current family selected (a description by name alone selects nothing); for a family that
    // is not there, the one drawn in its place.
    PangoFontMap* map = gtk_font_chooser_get_font_map(fonts);
    if (!map) map = pango_cairo_font_map_get_default();
    else g_object_unref(map);
    std::string shown = family;
    PangoFontFamily* row = familyNamed(map, shown);
    if (!row) {
        shown = familyInPlaceOf(dialog, family);
        row = shown.empty() ? nullptr : familyNamed(map, shown);
    }
    if (row) selectFamily(fonts, row);
    bool chose = false;
    if (runDialog(dialog) == GTK_RESPONSE_OK) {
        if (PangoFontFamily* picked = gtk_font_chooser_get_font_family(fonts)) {
            const std::string name = pango_font_family_get_name(picked);
            // The stand-in kept as it was shown keeps the family asked for.
            chose = !name.empty() && !(shown != family && sameFamilyName(name.c_str(), shown));
            if (chose) family = name;
        }
    }
    gtk_widget_destroy(dialog);
    return chose;
}

namespace {
// The colour GTK's "+" button starts its editor from, whatever is selected.
constexpr GdkRGBA NewCustomColour = {0.75, 0.25, 0.25, 1.0};

// The custom colour editor starts from the selected colour, not from GTK's own.
void onColourEditorShown(GObject* dialog, GParamSpec*, gpointer) {
    gboolean shown = FALSE;
    g_object_get(dialog, "show-editor", &shown, nullptr);
    GdkRGBA editing;
    gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &editing);
    if (shown && gdk_rgba_equal(&editing, &NewCustomColour)) g_object_set(dialog, "show-editor", TRUE, nullptr);
}
}  // namespace

bool chooseColour(int window, uint32_t& colour, const std::string& title) {
    WindowRecord* parent = findWindow(window);
    if (!toolkitReady || !parent) return false;
    GtkWidget* dialog = gtk_color_chooser_dialog_new(title.c_str(), GTK_WINDOW(parent->window));
    GtkColorChooser* colours = GTK_COLOR_CHOOSER(dialog);
    gtk_color_chooser_set_use_alpha(colours, FALSE);
    const GdkRGBA current{colourRed(colour) / 255.0, colourGreen(colour) / 255.0, colourBlue(colour) / 255.0, 1.0};
    gtk_color_chooser_set_rgba(colours, &current);
    g_signal_connect(dialog, "notify::show-editor", G_CALLBACK(onColourEditorShown), nullptr);
    // Enter takes what is selected, the current colour to begin with: the focus starts on Select,
    // not on the first swatch, where Enter would pick that swatch instead.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    if (GtkWidget* select = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK))
        gtk_widget_grab_focus(select);
    bool chose = false;
    if (runDialog(dialog) == GTK_RESPONSE_OK) {
        GdkRGBA picked;
        gtk_color_chooser_get_rgba(colours, &picked);
        auto channel = [](double value) { return uint32_t(std::lround(std::clamp(value, 0.0, 1.0) * 255)); };
        colour = makeColour(channel(picked.red), channel(picked.green), channel(picked.blue));
        chose = true;
    }
    gtk_widget_destroy(dialog);
    return chose;
}

namespace {
// Below, above, right or left of the window's frame, the first side with room on its screen, so
// that nothing of the window is covered; where the window system places windows itself (Wayland)
// it stays where that puts it.
void placeBeside(GtkWidget* dialog, GtkWidget* window) {
    GdkWindow* frame = gtk_widget_get_window(window);
    if (!frame) return;
    GdkRectangle outer;
    gdk_window_get_frame_extents(frame, &outer);
    GdkRectangle area;
    gdk_monitor_get_workarea(gdk_display_get_monitor_at_window(gdk_window_get_display(frame), frame), &area);
    GtkRequisition size;
    gtk_widget_get_preferred_size(dialog, nullptr, &size);
    // The dialog's own frame is not known before it is mapped: room for a title bar and borders.
    constexpr int FrameRoom = 40;
    const int width = size.width + FrameRoom, height = size.height + FrameRoom;
    const int left = std::clamp(outer.x, area.x, std::max(area.x, area.x + area.width - width));
    const int top = std::clamp(outer.y, area.y, std::max(area.y, area.y + area.height - height));
    const GdkPoint sides[] = {{left, outer.y + outer.height}, {left, outer.y - height},
                              {outer.x + outer.width, top}, {outer.x - width, top}};
    for (const GdkPoint& side : sides) {
        if (side.x < area.x || side.y < area.y || side.x + width > area.x + area.width ||
            side.y + height > area.y + area.height)
            continue;
        gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_NONE);
        gtk_window_move(GTK_WINDOW(dialog), side.x, side.y);
        return;
    }
}
}  // namespace

bool chooseFromList(int window, const std::string& title, const std::vector<std::string>& items, int& chosen,
                    const std::vector<RasterImage>& pictures, int pictureScale) {
    WindowRecord* parent = findWindow(window);
    if (!toolkitReady || !parent || items.empty()) return false;
    GtkWidget* dialog = gtk_dialog_new_with_buttons(title.c_str(), GTK_WINDOW(parent->window),
                                                    GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                                    "_Cancel", GTK_RESPONSE_CANCEL, "_Choose", GTK_RESPONSE_OK, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    GtkWidget* list = gtk_list_box_new();
    gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_BROWSE);
    gtk_list_box_set_activate_on_single_click(GTK_LIST_BOX(list), FALSE);
    // The names in a column of their own, each beside its picture when it has one.
    GtkSizeGroup* names = gtk_size_group_new(GTK_SIZE_GROUP_HORIZONTAL);
    for (size_t i = 0; i < items.size(); ++i) {
        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        GtkWidget* label = gtk_label_new(items[i].c_str());
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_size_group_add_widget(names, label);
        gtk_box_pack_start(GTK_BOX(row), label, FALSE, FALSE, 0);
        if (i < pictures.size() && !pictures[i].pixels.empty()) {
            if (cairo_surface_t* surface = pictureFromImage(pictures[i])) {
                cairo_surface_set_device_scale(surface, std::max(pictureScale, 1), std::max(pictureScale, 1));
                GtkWidget* picture = gtk_image_new_from_surface(surface);
                cairo_surface_destroy(surface);
                gtk_widget_set_halign(picture, GTK_ALIGN_START);
                gtk_box_pack_start(GTK_BOX(row), picture, FALSE, FALSE, 0);
            }
        }
        gtk_widget_set_margin_start(row, 8);
        gtk_widget_set_margin_end(row, 8);
        gtk_widget_set_margin_top(row, 3);
        gtk_widget_set_margin_bottom(row, 3);
        gtk_container_add(GTK_CONTAINER(list), row);
    }
    g_object_unref(names);
    // Enter or a double click on a row chooses it, as the button does.
    g_signal_connect_swapped(list, "row-activated", G_CALLBACK(+[](GtkDialog* owner, GtkListBoxRow*) {
                                 gtk_dialog_response(owner, GTK_RESPONSE_OK);
                             }),
                             dialog);
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scroller), 160);
    gtk_scrolled_window_set_propagate_natural_width(GTK_SCROLLED_WINDOW(scroller), TRUE);
    // Wide enough for the title to stand whole in the frame's title bar.
    constexpr int TitleRoom = 160;
    PangoLayout* titleText = gtk_widget_create_pango_layout(dialog, title.c_str());
    int titleWidth = 0, titleHeight = 0;
    pango_layout_get_pixel_size(titleText, &titleWidth, &titleHeight);
    g_object_unref(titleText);
    gtk_scrolled_window_set_min_content_width(GTK_SCROLLED_WINDOW(scroller), titleWidth + TitleRoom);
    gtk_container_add(GTK_CONTAINER(scroller), list);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), scroller, TRUE, TRUE, 0);
    const int current = std::clamp(chosen, 0, int(items.size()) - 1);
    GtkListBoxRow* row = gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), current);
    gtk_list_box_select_row(GTK_LIST_BOX(list), row);
    gtk_widget_show_all(gtk_dialog_get_content_area(GTK_DIALOG(dialog)));
    placeBeside(dialog, parent->window);
    gtk_widget_show_all(dialog);
    gtk_widget_grab_focus(GTK_WIDGET(row));
    bool chose = false;
    if (runDialog(dialog) == GTK_RESPONSE_OK) {
        if (GtkListBoxRow* selected = gtk_list_box_get_selected_row(GTK_LIST_BOX(list))) {
            chosen = gtk_list_box_row_get_index(selected);
            chose = chosen >= 0;
        }
    }
    gtk_widget_destroy(dialog);
    return chose;
}

void copyTextToClipboard(const std::string& utf8Text) {
    if (!toolkitReady) return;
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, utf8Text.c_str(), int(utf8Text.size()));
    // Handed to the desktop's clipboard manager, if there is one, so that it outlives the editor;
    // GTK has none to hand it to under Wayland, where the compositor keeps what a client set.
    gtk_clipboard_store(clipboard);
}

int displayScale() {
    // A Wayland output has a scale of its own, and a window takes that of the output it is on.
    for (auto& [number, record] : windows)
        if (record.window && gtk_widget_get_realized(record.window))
            return std::max(1, gtk_widget_get_scale_factor(record.window));
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
    return monitor ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1;
}

void addShortcut(int window, uint32_t binding, int commandId) {
    WindowRecord* record = findWindow(window);
    if (!record) return;
    for (ShortcutEntry& entry : record->shortcuts)
        if (entry.binding == binding) {
            entry.commandId = commandId;
            return;
        }
    record->shortcuts.push_back({binding, commandId});
}

int waitForEvent() {
    // With no window nothing could ever arrive: report a close request rather than block forever.
    if (pendingEvents.empty() && (!toolkitReady || windows.empty())) {
        lastId = 0;
        return EventCloseRequest;
    }
    waiting = true;
    while (pendingEvents.empty()) gtk_main_iteration_do(TRUE);
    waiting = false;
    const PendingEvent event = pendingEvents.front();
    pendingEvents.pop_front();
    lastId = event.id;
    return event.code;
}

int lastEventId() { return lastId; }

// ---- watched files ----

namespace {
struct FolderWatch {
    GFileMonitor* monitor = nullptr;
    std::vector<std::string> names;
};
std::vector<FolderWatch> folderWatches;
guint settleTimer = 0;

gboolean onFilesSettled(gpointer) {
    settleTimer = 0;
    // Raised whether or not a wait runs: a change made while a chooser was open still counts.
    if (std::none_of(pendingEvents.begin(), pendingEvents.end(),
                     [](const PendingEvent& event) { return event.code == EventFilesChanged; }))
        pendingEvents.push_back({EventFilesChanged, 0});
    return G_SOURCE_REMOVE;
}

bool isWatched(const FolderWatch& watch, GFile* file) {
    if (!file) return false;
    if (watch.names.empty()) return true;
    char* name = g_file_get_basename(file);
    const bool watched = name && std::find(watch.names.begin(), watch.names.end(), name) != watch.names.end();
    g_free(name);
    return watched;
}

// Every change starts the wait for quiet again.
void onFolderChanged(GFileMonitor*, GFile* file, GFile* otherFile, GFileMonitorEvent, gpointer index) {
    const size_t watch = GPOINTER_TO_SIZE(index);
    if (watch >= folderWatches.size() ||
        (!isWatched(folderWatches[watch], file) && !isWatched(folderWatches[watch], otherFile)))
        return;
    if (settleTimer) g_source_remove(settleTimer);
    settleTimer = g_timeout_add(FilesSettleMilliseconds, onFilesSettled, nullptr);
}
}  // namespace

void watchFolders(const std::vector<WatchedFolder>& folders) {
    for (FolderWatch& watch : folderWatches) {
        g_signal_handlers_disconnect_matched(watch.monitor, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                             gpointer(onFolderChanged), nullptr);
        g_file_monitor_cancel(watch.monitor);
        g_object_unref(watch.monitor);
    }
    folderWatches.clear();
    if (!toolkitReady) return;
    for (const WatchedFolder& folder : folders) {
        if (!g_file_test(folder.folder.c_str(), G_FILE_TEST_IS_DIR)) continue;
        GFile* file = g_file_new_for_path(folder.folder.c_str());
        GFileMonitor* monitor = g_file_monitor_directory(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
        g_object_unref(file);
        if (!monitor) continue;
        // Changes to a file being written are reported often enough to keep the settling going.
        g_file_monitor_set_rate_limit(monitor, FilesSettleMilliseconds / 2);
        g_signal_connect(monitor, "changed", G_CALLBACK(onFolderChanged), GSIZE_TO_POINTER(folderWatches.size()));
        folderWatches.push_back({monitor, folder.names});
    }
}
