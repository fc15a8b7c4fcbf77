"""The editor's controls read back as a screen reader sees them: a private accessibility bus and
its registry per case, then the text field's text and the status line through AT-SPI.

Only the cases that read controls import this module; the others run without the bus.
"""
import os
import subprocess

import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

BUS_CONFIG = "/usr/share/defaults/at-spi2/accessibility.conf"
REGISTRY = "/usr/libexec/at-spi2-registryd"
REGISTRY_NAME = "org.a11y.atspi.Registry"


def start_bus(socket_path, command_prefix, env):
    """The bus daemon and the registry, run as the editor's user (the bus lets root in as well).
    Returns the processes; the registry owns its name once registry_ready says so."""
    address = "unix:path=" + socket_path
    env["AT_SPI_BUS_ADDRESS"] = address
    env.pop("NO_AT_BRIDGE", None)
    # This process reads the tree too; Atspi takes the address when it first connects.
    os.environ["AT_SPI_BUS_ADDRESS"] = address
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "stdin": subprocess.DEVNULL}
    bus = subprocess.Popen(command_prefix + ["dbus-daemon", "--config-file=" + BUS_CONFIG, "--nofork",
                                             "--address=" + address], env=env, **quiet)
    # Started by hand, not by the bus on the first call: a registry the bus starts outlives it.
    registry = subprocess.Popen(command_prefix + [REGISTRY], env=env, **quiet)
    return [registry, bus]


def registry_ready(socket_path):
    if not os.path.exists(socket_path):
        return False
    try:
        connection = Gio.DBusConnection.new_for_address_sync(
            "unix:path=" + socket_path,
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
    for frame in children(app):
        if frame is None or frame.get_role() != Atspi.Role.FRAME:
            continue
        for panel in children(frame):
            found = {control.get_role_name(): control for control in children(panel) if control is not None}
            if "text" in found and "label" in found:
                return found
    return None


def text_of(accessible):
    """The whole text, read afresh from the application (the text interface is never cached)."""
    return Atspi.Text.get_text(accessible, 0, -1)
