"""The editor's controls read back as a screen reader sees them, through AT-SPI: the text field's
text, the status line, the labels of its other windows. The driver starts a private bus and
registry for each case that reads controls; only those cases import this module.
"""
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

# The bus as the desktop's launcher would start it, its address written to "{fd}" once it listens.
BUS_COMMAND = ["dbus-daemon", "--config-file=/usr/share/defaults/at-spi2/accessibility.conf", "--nofork",
               "--print-address={fd}"]
REGISTRY = "/usr/libexec/at-spi2-registryd"
REGISTRY_NAME = "org.a11y.atspi.Registry"


def registry_ready(address):
    try:
        connection = Gio.DBusConnection.new_for_address_sync(
            address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        owned = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "NameHasOwner", GLib.Variant("(s)", (REGISTRY_NAME,)),
                                     GLib.VariantType("(b)"), Gio.DBusCallFlags.NONE, 1000, None)
        connection.close_sync(None)
        return owned.unpack()[0]
    except GLib.Error:
        return False


def children(accessible):
    return [accessible.get_child_at_index(i) for i in range(accessible.get_child_count())]


def application(pid):
    """The accessible application of the process, or None while it has not registered."""
    desktop = Atspi.get_desktop(0)
    desktop.clear_cache()  # applications come and go between calls; nothing here listens for it
    try:
        for app in children(desktop):
            if app is not None and app.get_process_id() == pid:
                return app
    except GLib.Error:
        pass
    return None


def editor_controls(app):
    """{role name: accessible} of the editor window's controls: slider, text, drawing area, label."""
    try:
        for frame in children(app):
            if frame is None or frame.get_role() != Atspi.Role.FRAME:
                continue
            for panel in children(frame):
                found = {control.get_role_name(): control for control in children(panel) if control is not None}
                if "text" in found and "label" in found:
                    return found
    except GLib.Error:
        pass  # not all there yet
    return None


def descendants(accessible):
    for child in children(accessible):
        if child is not None:
            yield child
            yield from descendants(child)


# What a window shows to be read: labels and text fields by their text, table cells by name.
READ_ROLES = {Atspi.Role.LABEL, Atspi.Role.TEXT, Atspi.Role.TABLE_CELL}


def windows(app):
    """(role name, title, [(role name, text) of what it shows]) for each of the application's windows."""
    app.clear_cache()  # windows open and close between calls
    found = []
    for window in children(app):
        try:
            shown = [(part.get_role_name(),
                      part.get_name() if part.get_role() == Atspi.Role.TABLE_CELL else text_of(part))
                     for part in descendants(window) if part.get_role() in READ_ROLES]
            found.append((window.get_role_name(), window.get_name(), shown))
        except (GLib.Error, AttributeError):
            pass  # closed while being read
    return found


def find(app, title, role, name):
    """The control of that role and name in the window of that title, or None."""
    app.clear_cache()
    try:
        for window in children(app):
            if window is not None and window.get_name() == title:
                for part in descendants(window):
                    if part.get_role_name() == role and part.get_name() == name:
                        return part
    except GLib.Error:
        pass  # the window closed while being read
    return None


def screen_centre(accessible):
    box = Atspi.Component.get_extents(accessible, Atspi.CoordType.SCREEN)
    return box.x + box.width // 2, box.y + box.height // 2


def text_of(accessible):
    """The whole text, read afresh from the application (the text interface is never cached)."""
    return Atspi.Text.get_text(accessible, 0, -1)


def description_of(accessible):
    """The description read afresh: a label cut short gives its whole text there, as its tooltip."""
    accessible.clear_cache()
    return accessible.get_description()


def selected_cells(app, title):
    """The names of the selected table cells in the window of that title."""
    app.clear_cache()
    try:
        for window in children(app):
            if window is not None and window.get_name() == title:
                return [part.get_name() for part in descendants(window) if part.get_role() == Atspi.Role.TABLE_CELL
                        and part.get_state_set().contains(Atspi.StateType.SELECTED)]
    except GLib.Error:
        pass
    return []


def character_left(accessible, offset):
    """The screen x of the left edge of the text's character at that offset, as the control lays it out."""
    return Atspi.Text.get_character_extents(accessible, offset, Atspi.CoordType.SCREEN).x
