"""A walk through every screen state a person reaches, reading the accessibility tree as a
screen reader does: every control a person acts on must have a name and a role, and the ones
that take typing or pressing must be reachable with Tab. Problems of all states are collected
and reported together; each state leaves a picture."""

import os
import time

import mailserver  # noqa: F401  (keeps the import order of scenarios.py)
from scenarios import (SCREENS, conversations, demo_shown, dismiss_demo, row, scenario, shot,
                       start)
from world import wait_until

# Reached with Tab (when enabled). List and menu items are reached inside their list or menu.
TAB_ROLES = ("button", "toggle", "check", "radio", "text", "entry", "password", "combo",
             "slider")
NAMED_ROLES = TAB_ROLES + ("list item", "menu item", "page tab")
# Roles a focusable element has when it was given none (a bare painted widget).
ROLELESS = ("unknown", "filler", "panel", "redundant object", "invalid")


def have(*screens):
    return all(os.path.exists(os.path.join(os.path.dirname(os.path.dirname(
        os.path.dirname(os.path.abspath(__file__)))), SCREENS[s])) for s in screens)


class Auditor:
    def __init__(self, world):
        import pyatspi
        from gi.repository import GLib
        self.pyatspi = pyatspi
        self.context = GLib.MainContext.default()
        self.world = world
        self.problems = []
        self.skipped = []
        self.visited_states = []
        self._focus_events = []
        pyatspi.Registry.registerEventListener(self._on_focus, "object:state-changed:focused")

    def _on_focus(self, event):
        if event.detail1:
            self._focus_events.append(event.source)

    def _pump(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            while self.context.iteration(False):
                pass
            time.sleep(0.02)

    def key_of(self, node):
        from app import name_of, role_of
        try:
            extents = node.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
            box = (extents.x, extents.y, extents.width, extents.height)
        except Exception:
            box = None
        # A control scrolled into view by taking the focus has moved: its object path names it
        # for good, where the program exposes one.
        path = getattr(node, "path", None)
        return (role_of(node), name_of(node), path if path else box)

    def active_window(self, app):
        from app import states_of
        windows = app.windows()
        for window in windows:
            states = states_of(window)
            if states and states.contains(self.pyatspi.STATE_ACTIVE):
                return window
        return windows[-1] if windows else None

    def audit(self, app, state, tab=True):
        """Checks what is on screen now: names and roles in every shown window, the Tab order
        in the active one (popup menus are walked with the arrow keys, not Tab)."""
        from app import ROLE_NAMES, name_of, role_of, states_of
        pyatspi = self.pyatspi
        self.visited_states.append(state)
        shot(self.world, f"accessibility-{state}")
        interactive = {ROLE_NAMES[r]: r for r in NAMED_ROLES}
        tab_roles = {ROLE_NAMES[r] for r in TAB_ROLES}
        active = self.active_window(app) if tab else None
        # An open sheet or panel keeps the keyboard within itself: what lies behind its barrier
        # is not expected in the Tab order.
        scope = self.topmost_dialog(app, active) if active is not None else None
        scope = scope or active
        in_active = {self.key_of(n) for n in app.walk(scope)} if scope is not None else set()
        must_tab = []
        for node in app.walk():
            role = role_of(node)
            states = states_of(node)
            if states is None:
                continue
            role_name = pyatspi.Accessible.getRoleName(node) if role is not None else "?"
            where = f"{state}: {role_name} '{name_of(node)}'"
            if role in interactive:
                # A list's row that cannot be chosen (the thread list's footer while it has
                # nothing to show) is spacing, not a control.
                if role == pyatspi.ROLE_LIST_ITEM and not states.contains(
                        pyatspi.STATE_SELECTABLE):
                    continue
                if not name_of(node).strip():
                    self.problems.append(f"{where}: no accessible name "
                                         f"(at {self.key_of(node)[2]})")
            elif states.contains(pyatspi.STATE_FOCUSABLE) and role_name in ROLELESS and \
                    not has_children(node):
                # A painted control (a leaf) that takes the keyboard; a container that holds
                # the focus for its window's shortcuts is not one.
                self.problems.append(f"{state}: a focusable element without a role "
                                     f"('{name_of(node)}' at {self.key_of(node)[2]})")
            if role in TEXT_ROLES_OF(pyatspi) and not states.contains(pyatspi.STATE_EDITABLE):
                continue  # shown text (a sheet's title), not an input
            if role in tab_roles and states.contains(pyatspi.STATE_ENABLED) and \
                    states.contains(pyatspi.STATE_VISIBLE):
                if not states.contains(pyatspi.STATE_FOCUSABLE):
                    self.problems.append(f"{where}: cannot take the keyboard focus")
                elif self.key_of(node) in in_active:
                    must_tab.append(node)
        if tab and must_tab:
            reached = self.tab_walk(app, len(must_tab))
            for node in must_tab:
                if self.key_of(node) in reached:
                    continue
                # Tab enters a group of radio buttons once, at its chosen one; the arrow keys
                # move within it.
                if role_of(node) == pyatspi.ROLE_RADIO_BUTTON and any(
                        self.key_of(other) in reached for other in radio_group(node)):
                    continue
                self.problems.append(f"{state}: {pyatspi.Accessible.getRoleName(node)} "
                                     f"'{name_of(node)}' is not reached with Tab")

    def topmost_dialog(self, app, window):
        """The last shown dialog inside `window` (the sheet or panel on top), if any."""
        from app import role_of
        dialogs = [n for n in app.walk(window) if role_of(n) == self.pyatspi.ROLE_DIALOG]
        return dialogs[-1] if dialogs else None

    def tab_walk(self, app, expected):
        """Presses Tab until the focus comes round again; the elements it visited."""
        reached = []
        seen = set()
        repeats = 0
        for _ in range(int(expected * 1.5) + 15):
            self._focus_events.clear()
            app.key("Tab")
            deadline = time.monotonic() + 3
            while not self._focus_events and time.monotonic() < deadline:
                self._pump(0.05)
            self._pump(0.05)
            if not self._focus_events:
                continue
            key = self.key_of(self._focus_events[-1])
            if key in seen:
                repeats += 1
                if repeats > 3:
                    break
                continue
            seen.add(key)
            reached.append(key)
        return seen

    def open_menu(self, app, node):
        """Opens the context menu of `node` with a secondary click and returns its items. A
        popup menu is not among the application's windows in the tree; a screen reader meets it
        through the focus, as here: Down focuses its first item."""
        from app import role_of
        app.click(node, button=3)
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            self._focus_events.clear()
            app.key("Down")
            until = time.monotonic() + 2
            while time.monotonic() < until:
                self._pump(0.05)
                items = [e for e in self._focus_events
                         if role_of(e) == self.pyatspi.ROLE_MENU_ITEM]
                if items:
                    menu = items[-1].parent
                    return [menu.getChildAtIndex(i) for i in range(menu.childCount)]
        return []

    def audit_menu(self, items, state):
        from app import name_of, role_of
        self.visited_states.append(state)
        shot(self.world, f"accessibility-{state}")
        for item in items:
            if role_of(item) == self.pyatspi.ROLE_MENU_ITEM and not name_of(item).strip():
                self.problems.append(f"{state}: a menu item without a name")

    def skip(self, state, why):
        self.skipped.append(f"{state} ({why})")


def TEXT_ROLES_OF(pyatspi):
    return (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_PASSWORD_TEXT)


def radio_group(node):
    """The radio buttons beside `node` (same parent)."""
    import pyatspi
    try:
        parent = node.parent
        siblings = [parent.getChildAtIndex(i) for i in range(parent.childCount)]
    except Exception:
        return []
    return [s for s in siblings if s is not None and s.getRole() == pyatspi.ROLE_RADIO_BUTTON]


def has_children(node):
    try:
        return node.childCount > 0
    except Exception:
        return False


def press(app, role, name, timeout=30):
    app.click(app.wait_for(role, name, timeout=timeout))


@scenario("shell", "welcome")
def accessibility(world):
    from app import name_of
    dismiss_demo(world)
    app = start(world, servers=False)
    # After the start: the accessibility bus is known to this process from then on.
    auditor = Auditor(world)

    app.wait_for("button", "Add your first account", timeout=60)
    auditor.audit(app, "welcome")

    if have("add-account"):
        press(app, "button", "Add your first account")
        app.wait_for(contains="IMAP or POP3", timeout=30)
        auditor.audit(app, "add-account")
        app.click(app.wait_for(contains="IMAP or POP3"))
        app.wait_for("text", "Email", timeout=30)
        auditor.audit(app, "add-account-manual")
        app.key("Escape")
        app.wait_gone("text", "Email", timeout=20)
    else:
        auditor.skip("add-account", "screen not built")

    press(app, "button", "Or explore with the demo mailbox")
    demo_shown(app)
    for width, height in ((1280, 900), (900, 800), (640, 800)):
        # Returns once the window is laid out at that size (narrow ones keep the sidebar in a
        # drawer).
        app.resize(width, height)
        auditor.audit(app, f"demo-{width}")
    app.resize(1280, 900)
    demo_shown(app)

    if have("thread list"):
        # A conversation open in the reading pane.
        if have("conversation"):
            app.click(row(app, "Build #318"))
            app.wait_for("text", "Reply", timeout=30)
            auditor.audit(app, "conversation")
            # A message without HTML opens in the reading pane, one with HTML in the reader
            # over the window; each goes back to its conversation.
            # The reader's page is web content: Tab moves within the page, so only names and
            # roles are checked there.
            for subject, state, leave, tab in (
                    ("Build #318", "message-view", "Back to conversation", True),
                    ("Field Notes #42", "reader", "Close", False)):
                open_message(app, subject)
                app.wait_for("button", leave, timeout=60)
                auditor.audit(app, state, tab=tab)
                press(app, "button", leave)
                app.wait_gone("button", leave, timeout=30)
                app.wait_for("text", "Reply", timeout=30)
        else:
            auditor.skip("conversation, message-view, reader", "screen not built")

        # The row's context menu.
        items = auditor.open_menu(app, row(app, ""))
        if items:
            auditor.audit_menu(items, "row-menu")
            app.key("Escape")
        else:
            auditor.problems.append("row-menu: a secondary click on a row opened no menu")
    else:
        auditor.skip("conversation, row-menu", "the thread list is not built")

    # The account menu's confirmation.
    if have("sidebar"):
        account = app.find(("button", "list item"), "Demo")
        if account is None:
            auditor.problems.append("sidebar: no element names the Demo account")
        else:
            items = auditor.open_menu(app, account)
            item = next((i for i in items if name_of(i) == "Mark All as Read…"), None)
            if item is None:
                auditor.problems.append("sidebar: the account menu has no 'Mark All as Read…' "
                                        f"(it has {[name_of(i) for i in items]})")
                app.key("Escape")
            else:
                auditor.audit_menu(items, "account-menu")
                app.click(item)
                app.wait_text("Mark All as Read?", timeout=20)
                auditor.audit(app, "confirmation")
                press(app, "button", "Cancel")
    else:
        auditor.skip("account-menu, confirmation", "sidebar not built")

    if have("composer"):
        # Back in the main window (the confirmation leaves the keyboard focus nowhere), then the
        # window's New Message key.
        app.click(app.wait_for("label", "Inbox", timeout=20))
        app.key("ctrl+n")
        subject = app.wait_for("text", "Subject", timeout=30)
        auditor.audit(app, "composer")
        # Words typed and the composer closed: they stay a draft, listed in Drafts & Outbox.
        app.fill(subject, "Walk through")
        app.key("Escape")
        app.wait_gone("text", "Subject", timeout=20)
        press(app, "button", "Drafts & Outbox")
        app.wait_for("button", contains="Walk through", timeout=30)
        auditor.audit(app, "drafts-and-outbox")
        press(app, "button", "Close")
        app.wait_gone("button", contains="Walk through", timeout=20)
    else:
        auditor.skip("composer, drafts-and-outbox", "screen not built")

    if have("settings"):
        settings = app.find("button", "Settings")
        if settings is None:
            auditor.problems.append("main window: no button named 'Settings'")
        else:
            app.click(settings)
            for page in ("General", "Appearance", "Notifications", "Spaces", "Accounts",
                         "Shortcuts"):
                tab = wait_for_optional(app, None, name=page, timeout=20)
                if tab is None:
                    auditor.problems.append(f"settings: no element names the page '{page}'")
                    continue
                app.click(tab)
                wait_until(lambda: chosen(tab), 10, f"the settings page '{page}' chosen")
                auditor.audit(app, f"settings-{page.lower()}")
    else:
        auditor.skip("settings pages", "screen not built")

    shot(world, "accessibility")
    print("states walked: " + ", ".join(auditor.visited_states))
    if auditor.skipped:
        print("states not reached: " + ", ".join(auditor.skipped))
    if auditor.problems:
        raise AssertionError(f"{len(auditor.problems)} accessibility problem(s):\n  " +
                             "\n  ".join(auditor.problems))


def open_message(app, subject):
    """Opens the latest message of the conversation of `subject` in full, as the keyboard does:
    its row chosen, then Return on the message in the transcript. The transcript is entered by a
    click on its row's far end, beside an incoming bubble (a click on the bubble itself would
    open it as well, but where the bubble ends depends on the text)."""
    from app import states_of
    import pyatspi
    app.click(row(app, subject))
    transcript = app.wait_for("list", "Conversation", timeout=30)
    app.wait_for(contains=subject, timeout=30, start=transcript)
    items = wait_until(lambda: app.find_all("list item", start=transcript), 30,
                       "the messages of the conversation")
    message = items[-1]
    extents = message.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    app.xdotool("mousemove", "--sync", str(extents.x + extents.width - 6),
                str(extents.y + extents.height // 2))
    app.activate()
    app.xdotool("click", "1")
    wait_until(lambda: states_of(message) is not None and
               states_of(message).contains(pyatspi.STATE_FOCUSED), 20,
               f"the message of {subject!r} focused")
    app.key("Return")


def chosen(node):
    """Whether a page tab or section button shows its page (selected or checked)."""
    from app import states_of
    import pyatspi
    states = states_of(node)
    return bool(states) and (states.contains(pyatspi.STATE_SELECTED) or
                             states.contains(pyatspi.STATE_CHECKED))


def wait_for_optional(app, role, name=None, timeout=15):
    try:
        return app.wait_for(role, name, timeout=timeout) if name is not None else \
            wait_until(lambda: app.find(role), timeout, f"a {role}")
    except AssertionError:
        return None
