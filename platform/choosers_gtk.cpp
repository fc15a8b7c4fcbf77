// The desktop's choosers over GTK 3: a file to save, the question before replacing one, a font
// family, a colour and one of a list of names. Each runs until its user answers it; a termination
// signal cancels the one that runs (cancelRunningChooser).
#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "window_layer_gtk.h"

namespace sigbar {

namespace {
// The chooser waiting for its user, if any.
GtkDialog* runningDialog = nullptr;
GtkNativeDialog* runningNativeDialog = nullptr;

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
}  // namespace

void cancelRunningChooser() {
    if (runningDialog) gtk_dialog_response(runningDialog, GTK_RESPONSE_CANCEL);
    if (runningNativeDialog) gtk_native_dialog_hide(runningNativeDialog);
}

bool chooseFileToSave(int window, const std::string& folder, const std::string& suggestedName, std::string& chosen,
                      const std::string& title) {
    WindowRecord* parent = findWindow(window);
    if (!windowLayer.toolkitReady || !parent) return false;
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
    if (!windowLayer.toolkitReady || !parent) return false;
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
// ASCII case aside, as text/utf8.h's equalIgnoringAsciiCase compares; GLib's own, so that the
// window layer needs nothing of the text engine.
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
    if (!windowLayer.toolkitReady || !parent) return false;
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
    if (!windowLayer.toolkitReady || !parent) return false;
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
    if (!windowLayer.toolkitReady || !parent || items.empty()) return false;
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

}  // namespace sigbar
