// The window layer over GTK 3: windows, the shortcut table and the focus of each, and the blocking
// wait that returns one event per call. controls_gtk.cpp holds the controls, choosers_gtk.cpp the
// choosers, clipboard_gtk.cpp the clipboard and folder_watch_gtk.cpp the watched files; what they
// share is window_layer_gtk.h's context.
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

#include <algorithm>
#include <cmath>
#include <vector>

#include "window_layer_gtk.h"

namespace sigbar {

WindowLayer windowLayer;

namespace {
// Command ids of the toolkit's own table entries; never returned to the caller.
constexpr int FocusNextCommand = -1;
constexpr int FocusPreviousCommand = -2;

std::string desktopEntryId;  // the app id of every window under Wayland
GtkWidget* textWindow = nullptr;  // the one read-only text window (the key list), or none
bool waiting = false;
bool closingWindows = false;
int lastId = 0;
}  // namespace

// Events raised outside a wait come from the program's own calls (setting the slider, the
// initial text) and are not the user's activity.
void raiseEvent(int code, int id) {
    if (waiting) windowLayer.pendingEvents.push_back({code, id});
}

WindowRecord* findWindow(int window) {
    auto it = windowLayer.windows.find(window);
    return it == windowLayer.windows.end() ? nullptr : &it->second;
}

namespace {
int windowNumberOf(GdkWindow* gdkWindow) {
    if (!gdkWindow) return -1;
    GdkWindow* toplevel = gdk_window_get_toplevel(gdkWindow);
    for (auto& [number, record] : windowLayer.windows)
        if (record.window && gtk_widget_get_window(record.window) == toplevel) return number;
    return -1;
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
    for (auto& [number, control] : windowLayer.controls)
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
    for (auto& [number, control] : windowLayer.controls)
        if (control.widget && isTabStop(control) &&
            (target == control.widget || gtk_widget_is_ancestor(target, control.widget)))
            gtk_widget_set_can_focus(control.widget, TRUE);
}

// ---- the event filter ----

void onGdkEvent(GdkEvent* event, gpointer) {
    const size_t raisedBefore = windowLayer.pendingEvents.size();
    bool consumed = false;
    if (event->type == GDK_KEY_PRESS) consumed = takeShortcutKey(event->key);
    if (event->type == GDK_BUTTON_PRESS) allowFocusOnClick(event);
    if (!consumed) gtk_main_do_event(event);
    // GTK paints through expose events; each render repaints the preview, so letting a paint end
    // a wait would render again and again.
    if (event->type == GDK_EXPOSE) return;
    if (windowLayer.pendingEvents.size() == raisedBefore) raiseEvent(EventOther, 0);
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
    windowLayer.windows.erase(GPOINTER_TO_INT(number));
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

// A request to end the process (logout, kill, Ctrl+C in the terminal) is a close request, so the
// program ends the way it does for the close button. An open chooser is cancelled: it would
// otherwise hold the request until someone answered it.
gboolean onTerminationSignal(gpointer) {
    windowLayer.pendingEvents.push_back({EventCloseRequest, 0});
    cancelRunningChooser();
    return G_SOURCE_CONTINUE;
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
    if (windowLayer.toolkitReady) return true;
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
    windowLayer.toolkitReady = true;
    return true;
}

void shutdownWindowSystem() {
    watchFolders({});
    closeAllWindows();
    windowLayer.pendingEvents.clear();
    if (windowLayer.toolkitReady) {
        if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
    }
}

int displayDpiY() {
    if (!windowLayer.toolkitReady) return 96;
    GdkScreen* screen = gdk_screen_get_default();
    const double resolution = screen ? gdk_screen_get_resolution(screen) : -1;
    return resolution > 0 ? int(std::lround(resolution)) : 96;
}

bool openWindow(int window, const std::string& title, int innerWidth, int innerHeight) {
    if (!windowLayer.toolkitReady) return false;
    if (WindowRecord* old = findWindow(window)) {
        closingWindows = true;
        gtk_widget_destroy(old->window);
        closingWindows = false;
        windowLayer.windows.erase(window);
    }
    WindowRecord& record = windowLayer.windows[window];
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
    for (auto& [number, control] : windowLayer.controls) numbers.push_back(number);
    for (int number : numbers) destroyControl(number);
    closingWindows = true;
    for (auto& [number, record] : windowLayer.windows)
        if (record.window) gtk_widget_destroy(record.window);
    closingWindows = false;
    windowLayer.windows.clear();
}

void showTextWindow(int window, const std::string& title, const std::string& utf8Text) {
    closeTextWindow();
    WindowRecord* parent = findWindow(window);
    if (!windowLayer.toolkitReady || !parent) return;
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

int displayScale() {
    // A Wayland output has a scale of its own, and a window takes that of the output it is on.
    for (auto& [number, record] : windowLayer.windows)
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
    if (windowLayer.pendingEvents.empty() && (!windowLayer.toolkitReady || windowLayer.windows.empty())) {
        lastId = 0;
        return EventCloseRequest;
    }
    waiting = true;
    while (windowLayer.pendingEvents.empty()) gtk_main_iteration_do(TRUE);
    waiting = false;
    const PendingEvent event = windowLayer.pendingEvents.front();
    windowLayer.pendingEvents.pop_front();
    lastId = event.id;
    return event.code;
}

int lastEventId() { return lastId; }

}  // namespace sigbar
