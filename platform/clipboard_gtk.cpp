// The desktop's clipboard over GTK 3.
#include <gtk/gtk.h>

#include "window_layer_gtk.h"

namespace sigbar {

void copyTextToClipboard(const std::string& utf8Text) {
    if (!windowLayer.toolkitReady) return;
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, utf8Text.c_str(), int(utf8Text.size()));
    // Handed to the desktop's clipboard manager, if there is one, so that it outlives the program;
    // GTK has none to hand it to under Wayland, where the compositor keeps what a client set.
    gtk_clipboard_store(clipboard);
}

}  // namespace sigbar
