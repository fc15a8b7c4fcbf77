// The window layer's controls over GTK 3: sliders, text fields, labels and pictures, placed at
// fixed positions in their window's layout. A control's changes by the user are raised as events
// for the wait; the program's own changes raise nothing.
#include <gtk/gtk.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "window_layer_gtk.h"

namespace sigbar {

namespace {
int controlParent = 0;
long nextCreationOrder = 0;
}  // namespace

ControlRecord* findControl(int control) {
    auto it = windowLayer.controls.find(control);
    return it == windowLayer.controls.end() ? nullptr : &it->second;
}

bool isTabStop(const ControlRecord& control) {
    return control.tabStop && (control.kind == ControlKind::Slider || control.kind == ControlKind::TextField);
}

namespace {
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

void releasePicture(ControlRecord& control) {
    if (control.picture) cairo_surface_destroy(control.picture);
    control.picture = nullptr;
}
}  // namespace

void destroyControl(int number) {
    ControlRecord* control = findControl(number);
    if (!control) return;
    releasePicture(*control);
    if (control->labelUpdate) g_source_remove(control->labelUpdate);
    if (control->widget) gtk_widget_destroy(control->widget);
    windowLayer.controls.erase(number);
}

namespace {
// Places a new control in the current parent; false (and no record) when there is none.
bool addControl(int number, ControlKind kind, GtkWidget* widget, int x, int y, int width, int height) {
    destroyControl(number);
    WindowRecord* parent = findWindow(controlParent);
    if (!parent) {
        g_object_ref_sink(widget);
        g_object_unref(widget);
        return false;
    }
    ControlRecord& control = windowLayer.controls[number];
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
}  // namespace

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

namespace {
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
}  // namespace

void setControlParent(int window) { controlParent = window; }

void setTabStop(int control) {
    if (ControlRecord* record = findControl(control)) record->tabStop = true;
}

bool createSlider(int control, int x, int y, int width, int height, int minimum, int maximum) {
    if (!windowLayer.toolkitReady) return false;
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
    if (!windowLayer.toolkitReady) return false;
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
    if (!windowLayer.toolkitReady) return false;
    GtkWidget* label = gtk_label_new("");
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_single_line_mode(GTK_LABEL(label), TRUE);
    gtk_style_context_add_class(gtk_widget_get_style_context(label), "fitted");
    fitToHeight(label);
    return addControl(control, ControlKind::Label, label, x, y, width, height);
}

bool labelTextFits(int control, const std::string& utf8Text) {
    const ControlRecord* record = findControl(control);
    return !record || !record->widget || record->kind != ControlKind::Label || fitsLabel(*record, utf8Text);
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
    if (!windowLayer.toolkitReady) return false;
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

}  // namespace sigbar
