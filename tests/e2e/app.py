"""Driving the running Wrenlow as a person does: what is on screen is read from the
accessibility tree (AT-SPI), and the program is used only through synthetic mouse clicks and
key presses on the X display (xdotool). Imported after the World has set the accessibility bus
address in the environment: pyatspi binds to one bus per process, on first import."""

import os
import struct
import subprocess
import time
import zlib

import pyatspi

from world import wait_until

# Interactive roles a person acts on.
ROLE_NAMES = {
    "button": pyatspi.ROLE_PUSH_BUTTON,
    "toggle": pyatspi.ROLE_TOGGLE_BUTTON,
    "check": pyatspi.ROLE_CHECK_BOX,
    "radio": pyatspi.ROLE_RADIO_BUTTON,
    "text": pyatspi.ROLE_TEXT,
    "entry": pyatspi.ROLE_ENTRY,
    "password": pyatspi.ROLE_PASSWORD_TEXT,
    "list item": pyatspi.ROLE_LIST_ITEM,
    "list": pyatspi.ROLE_LIST,
    "menu item": pyatspi.ROLE_MENU_ITEM,
    "menu": pyatspi.ROLE_MENU,
    "combo": pyatspi.ROLE_COMBO_BOX,
    "slider": pyatspi.ROLE_SLIDER,
    "label": pyatspi.ROLE_LABEL,
    "page tab": pyatspi.ROLE_PAGE_TAB,
    "frame": pyatspi.ROLE_FRAME,
    "dialog": pyatspi.ROLE_DIALOG,
    "table cell": pyatspi.ROLE_TABLE_CELL,
    "tree item": pyatspi.ROLE_TREE_ITEM,
}

CLICKABLE = ("button", "toggle", "check", "radio", "page tab", "list item", "menu item")

TEXT_ROLES = (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT)


def role_of(node):
    try:
        return node.getRole()
    except Exception:
        return None


def name_of(node):
    try:
        return node.name or ""
    except Exception:
        return ""


def states_of(node):
    try:
        return node.getState()
    except Exception:
        return None


def showing(node):
    states = states_of(node)
    return bool(states) and states.contains(pyatspi.STATE_SHOWING)


def text_of(node):
    """A text field's content (its name is its label)."""
    try:
        text = node.queryText()
        return text.getText(0, -1)
    except Exception:
        return ""


def describe(node):
    return f"{pyatspi.Accessible.getRoleName(node) if node else '?'} '{name_of(node)}'"


class App:
    def __init__(self, world, process):
        self.world = world
        self.process = process
        self.display = world.env["DISPLAY"]
        self.root = None

    # --- finding the program in the accessibility tree -----------------------------------

    def wait_started(self, timeout=90):
        """Waits until the program's main window is in the accessibility tree."""
        def found():
            if self.process.poll() is not None:
                raise AssertionError(f"Wrenlow ended with exit code {self.process.returncode} "
                                     f"(see {self.world.log_path})")
            desktop = pyatspi.Registry.getDesktop(0)
            for index in range(desktop.childCount):
                application = desktop.getChildAtIndex(index)
                if application is None or name_of(application) != "Wrenlow":
                    continue
                try:
                    if application.get_process_id() != self.process.pid:
                        continue
                except Exception:
                    pass
                for child in range(application.childCount):
                    window = application.getChildAtIndex(child)
                    if window is not None and showing(window):
                        self.root = application
                        return window
            return None
        return wait_until(found, timeout, "the Wrenlow window in the accessibility tree",
                          interval=0.25)

    def windows(self):
        if self.root is None:
            return []
        # The tree's cache follows the program through events: handle those that arrived
        # (a popup menu is a new window of the application).
        from gi.repository import GLib
        context = GLib.MainContext.default()
        for _ in range(1000):
            if not context.iteration(False):
                break
        out = []
        for index in range(self.root.childCount):
            window = self.root.getChildAtIndex(index)
            if window is not None and showing(window):
                out.append(window)
        return out

    def walk(self, start=None, only_showing=True):
        """Every node under `start` (default: every shown window), depth first."""
        stack = list(reversed([start] if start is not None else self.windows()))
        while stack:
            node = stack.pop()
            if node is None:
                continue
            if only_showing and not showing(node):
                continue
            yield node
            try:
                count = node.childCount
            except Exception:
                continue
            # Huge lists expose every row; a person sees the shown ones, which come first.
            children = []
            for index in range(min(count, 400)):
                try:
                    children.append(node.getChildAtIndex(index))
                except Exception:
                    pass
            stack.extend(reversed(children))

    def find_all(self, role=None, name=None, contains=None, start=None):
        """Shown nodes by role (a name of ROLE_NAMES, "clickable", or a tuple of them) and by
        exact name or a part of it (any case)."""
        wanted = role if isinstance(role, tuple) else (role,) if role is not None else ()
        roles = set()
        for item in wanted:
            if item == "clickable":
                roles.update(ROLE_NAMES[r] for r in CLICKABLE)
            else:
                roles.add(ROLE_NAMES.get(item, item))
        out = []
        for node in self.walk(start):
            if roles and role_of(node) not in roles:
                continue
            label = name_of(node)
            if name is not None and label != name:
                continue
            if contains is not None and contains.lower() not in label.lower():
                continue
            out.append(node)
        return out

    def find(self, role=None, name=None, contains=None, start=None):
        found = self.find_all(role, name, contains, start)
        return found[0] if found else None

    def wait_for(self, role=None, name=None, contains=None, timeout=30, start=None):
        what = f"{role or 'anything'} named {name!r}" if name is not None else \
            f"{role or 'anything'} containing {contains!r}"
        return wait_until(lambda: self.find(role, name, contains, start), timeout, what,
                          interval=0.2)

    def wait_gone(self, role=None, name=None, contains=None, timeout=30):
        what = f"{role} {name or contains!r} to go away"
        wait_until(lambda: self.find(role, name, contains) is None, timeout, what,
                   interval=0.2)

    def has_text(self, text):
        """Whether any shown node names `text` or holds it."""
        for node in self.walk():
            if text in name_of(node):
                return True
            if role_of(node) in TEXT_ROLES + (pyatspi.ROLE_LABEL,) and text in text_of(node):
                return True
        return False

    def wait_text(self, text, timeout=30):
        return wait_until(lambda: self.has_text(text), timeout, f"the text {text!r} on screen",
                          interval=0.3)

    # --- input -----------------------------------------------------------------------------

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env={"DISPLAY": self.display,
                                                "PATH": "/usr/bin:/bin"},
                       check=True, capture_output=True, timeout=30)

    def center(self, node):
        extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if extents.width <= 0 or extents.height <= 0:
            raise AssertionError(f"{describe(node)} has no area on screen")
        return extents.x + extents.width // 2, extents.y + extents.height // 2

    def click(self, node, button=1):
        """A real mouse click in the middle of `node`."""
        x, y = self.center(node)
        self.xdotool("mousemove", "--sync", str(x), str(y))
        self.activate()
        self.xdotool("click", str(button))

    def click_named(self, role, name, timeout=30):
        node = self.wait_for(role, name, timeout=timeout)
        self.click(node)
        return node

    def key(self, *keys):
        """Key presses as xdotool names them: "ctrl+z", "Return", "Tab"."""
        self.xdotool("key", "--clearmodifiers", *keys)

    def type(self, text):
        self.xdotool("type", "--delay", "8", "--clearmodifiers", text)

    def fill(self, node, text):
        """Clicks into a text field, replaces its content with `text` and checks it arrived."""
        self.click(node)
        wait_until(lambda: states_of(node).contains(pyatspi.STATE_FOCUSED), 10,
                   f"focus in {describe(node)}")
        self.key("ctrl+a")
        self.key("BackSpace")
        self.type(text)
        if role_of(node) != pyatspi.ROLE_PASSWORD_TEXT:
            wait_until(lambda: text_of(node) == text, 10,
                       f"{describe(node)} to hold {text!r} (holds {text_of(node)!r})")

    def fill_by_tab(self, node, text):
        """Like fill, for a field a person reaches with Tab because it lies below the visible
        part of a scrolled form (a click there would land beside the form)."""
        self.focus_by_tab(node)
        self.key("ctrl+a")
        self.key("BackSpace")
        self.type(text)
        wait_until(lambda: text_of(node) == text, 10,
                   f"{describe(node)} to hold {text!r} (holds {text_of(node)!r})")

    def press_by_tab(self, node):
        """Presses a button reached with Tab (see fill_by_tab)."""
        self.focus_by_tab(node)
        self.key("space")

    def focus_by_tab(self, node, presses=40):
        for _ in range(presses):
            if states_of(node).contains(pyatspi.STATE_FOCUSED):
                break
            self.key("Tab")
            try:
                wait_until(lambda: states_of(node).contains(pyatspi.STATE_FOCUSED), 1.5,
                           f"focus in {describe(node)}", interval=0.1)
            except AssertionError:
                continue
        wait_until(lambda: states_of(node).contains(pyatspi.STATE_FOCUSED), 10,
                   f"focus in {describe(node)} (by Tab)")

    def dump(self):
        """The shown accessibility tree as indented lines of role and name (and a text field's
        content), for the record of a failed run."""
        lines = []

        def visit(node, depth):
            if node is None or not showing(node) or depth > 60:
                return
            role = pyatspi.Accessible.getRoleName(node) if role_of(node) is not None else "?"
            line = f"{'  ' * depth}{role} '{name_of(node)}'"
            if role_of(node) in TEXT_ROLES:
                line += f" = {text_of(node)[:80]!r}"
            lines.append(line)
            try:
                count = min(node.childCount, 400)
            except Exception:
                return
            for index in range(count):
                try:
                    visit(node.getChildAtIndex(index), depth + 1)
                except Exception:
                    pass
        for window in self.windows():
            visit(window, 0)
        return "\n".join(lines)

    def focused(self):
        for node in self.walk():
            states = states_of(node)
            if states and states.contains(pyatspi.STATE_FOCUSED):
                return node
        return None

    # --- window ------------------------------------------------------------------------------

    def window_id(self):
        """The X id of the program's shown main window (Qt also keeps unmapped windows)."""
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                              str(self.process.pid), "--name", "^Wrenlow"],
                             env={"DISPLAY": self.display, "PATH": "/usr/bin:/bin"},
                             capture_output=True, text=True, timeout=30).stdout.split()
        return out[0] if out else None

    def geometry(self, window):
        """(x, y, width, height) of an X window, as the X server has it."""
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                             env={"DISPLAY": self.display, "PATH": "/usr/bin:/bin"},
                             capture_output=True, text=True, timeout=30).stdout
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return tuple(int(values.get(k, -1)) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def activate(self):
        """Gives the keyboard to the window under the pointer. Without a window manager nothing
        else moves the X input focus, and a window that never received it gets no keys."""
        out = subprocess.run(["xdotool", "getmouselocation", "--shell"],
                             env={"DISPLAY": self.display, "PATH": "/usr/bin:/bin"},
                             capture_output=True, text=True, timeout=30).stdout
        window = dict(line.split("=", 1) for line in out.split() if "=" in line).get("WINDOW")
        if window and window != "0":
            subprocess.run(["xdotool", "windowfocus", "--sync", window],
                           env={"DISPLAY": self.display, "PATH": "/usr/bin:/bin"},
                           capture_output=True, timeout=30)

    def resize(self, width, height):
        """Places the main window at the top left with the given size (there is no window
        manager to maximise it) and gives it the keyboard; returns once the X server and the
        accessibility tree both have the new size."""
        window = wait_until(self.window_id, 30, "the main window's X id")

        def placed():
            if self.geometry(window) != (0, 0, width, height):
                self.xdotool("windowsize", "--sync", window, str(width), str(height))
                self.xdotool("windowmove", "--sync", window, "0", "0")
                return False
            return True
        wait_until(placed, 30, f"the main window at 0,0 sized {width}x{height}", interval=0.2)

        def laid_out():
            frame = self.frame()
            if frame is None:
                return False
            extents = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            return (extents.width, extents.height) == (width, height)
        wait_until(laid_out, 30, f"the window to be laid out at {width}x{height}", interval=0.2)
        self.xdotool("mousemove", "--sync", str(width // 2), str(height // 2))
        wait_until(lambda: subprocess.run(
            ["xdotool", "windowfocus", "--sync", window],
            env={"DISPLAY": self.display, "PATH": "/usr/bin:/bin"}, capture_output=True,
            timeout=30).returncode == 0, 30, "the keyboard focus in the main window")

    def frame(self):
        """The main window in the accessibility tree (the widest shown frame)."""
        frames = [w for w in self.windows() if role_of(w) == pyatspi.ROLE_FRAME]
        if not frames:
            return None
        return max(frames, key=lambda w: w.queryComponent().getExtents(
            pyatspi.DESKTOP_COORDS).width)

    def screenshot(self, path):
        """The whole display as a PNG."""
        raw = subprocess.run(["xwd", "-root", "-silent"], env={"DISPLAY": self.display},
                             capture_output=True, timeout=60, check=True).stdout
        write_png(path, *xwd_to_rgb(raw))

    def quit(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(10)


def xwd_to_rgb(raw):
    """Width, height and packed RGB rows of an xwd picture of a 24/32-bit screen."""
    header = struct.unpack(">25I", raw[:100])
    header_size, width, height = header[0], header[4], header[5]
    byte_order, bits_per_pixel, bytes_per_line, ncolors = header[7], header[11], header[12], \
        header[19]
    if bits_per_pixel not in (24, 32):
        raise AssertionError(f"unexpected xwd depth {bits_per_pixel}")
    step = bits_per_pixel // 8
    data = raw[header_size + 12 * ncolors:]
    rows = []
    for y in range(height):
        line = data[y * bytes_per_line:y * bytes_per_line + width * step]
        if byte_order == 0:  # LSB first: B G R (X)
            b, g, r = line[0::step], line[1::step], line[2::step]
        else:  # (X) R G B
            r, g, b = line[step - 3::step], line[step - 2::step], line[step - 1::step]
        row = bytearray(width * 3)
        row[0::3], row[1::3], row[2::3] = r, g, b
        rows.append(bytes(row))
    return width, height, rows


def write_png(path, width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + \
            struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + row for row in rows)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0,
                                                             0, 0)) + \
        chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)
