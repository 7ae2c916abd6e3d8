"""What a person does with Wrenlow, step by step, each checked on the screen and on the mail
servers. Every scenario names the screens it uses; one whose screens are not in the source tree
yet is skipped with that reason."""

import datetime
import json
import os
import shutil
import struct
import subprocess
import tempfile
import time
import uuid

import mailserver
from world import Skip, wait_until

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# Screen → a file that is there once the screen is part of the program.
SCREENS = {
    "shell": "app/ui/shell/shell.cpp",
    "welcome": "app/ui/shell/welcome_screen.cpp",
    "sidebar": "app/ui/sidebar/sidebar.cpp",
    "thread list": "app/ui/thread_list/thread_list.cpp",
    "conversation": "app/ui/conversation/quick_reply_bar.cpp",
    "composer": "app/ui/composer/composer.cpp",
    "add-account": "app/ui/add_account/add_account_sheet.cpp",
    "settings": "app/ui/settings/settings_sheet.cpp",
    "account transfer": "app/ui/account_transfer/account_transfer_sheet.cpp",
}

ALL = {}


def scenario(*needs, screen=(1280, 900)):
    def register(function):
        function.needs = needs
        function.screen = screen
        ALL[function.__name__] = function
        return function
    return register


def built(name):
    return os.path.exists(os.path.join(SOURCE, SCREENS[name]))


def missing_screens(function):
    missing = [name for name in function.needs if not built(name)]
    if not missing:
        return None
    return ("needs the " + ", ".join(missing) + " screen" + ("s" if len(missing) > 1 else "") +
            ", not in this tree yet (" +
            ", ".join(os.path.dirname(SCREENS[m]) for m in missing) + ")")


def shot(world, name):
    path = os.path.join(world.shots_dir, f"{name}.png")
    world.app.screenshot(path)
    return path


# --- steps shared by the scenarios -----------------------------------------------------------

def dismiss_demo(world):
    """An installation whose user has removed the demo account (it starts on the welcome
    screen). Written before the program's first start, as that removal leaves it."""
    folder = os.path.join(world.paths["XDG_CONFIG_HOME"], "Wrenlow")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    with open(os.path.join(folder, "wrenlow.ini"), "a") as f:
        f.write("[General]\ndemo.dismissed=true\n")


def seed_account(world, account, name="Tester"):
    """An installation whose account was set up on an earlier run: its settings, password
    included, in the keyring item the program keeps its accounts in (the form QtKeychain gives a
    text item: user = item name, server = service, type = plaintext)."""
    config = [{
        "id": str(uuid.uuid4()),
        "displayName": name,
        "email": account.email,
        "kind": "imap",
        "incomingHost": mailserver.host(),
        "incomingPort": mailserver.port("IMAPS"),
        "incomingSecurity": "ssl",
        "outgoingHost": mailserver.host(),
        "outgoingPort": mailserver.port("SUBMISSIONS"),
        "outgoingSecurity": "ssl",
        "username": "",
        "password": account.password,
        "signature": "",
        "notificationsEnabled": True,
    }]
    subprocess.run(["secret-tool", "store", "--label=Wrenlow accounts", "user",
                    "olvane.accounts.v1", "server", "Wrenlow", "type", "plaintext"],
                   input=json.dumps(config), text=True, env=world.base_env(), check=True,
                   capture_output=True, timeout=30)
    return config[0]


def start_signed_in(world, account, unread):
    """The program started over an installation that already has `account`; returns once the
    sidebar shows the account with `unread` unread messages, that is once its Inbox has been
    read from the server."""
    config = seed_account(world, account)
    app = start(world)
    wanted = f"{unread} unread"

    def counted():
        for name in (config["displayName"], account.email):
            node = app.find(("button", "list item"), name)
            if node is not None:
                return unread is None or wanted in description_of(node).split(", ")
        return False
    wait_until(counted, 90, f"the account in the sidebar with {wanted}", interval=0.3)
    return app


def description_of(node):
    try:
        return node.description or ""
    except Exception:
        return ""


def open_conversation(world, app, subject, timeout=90):
    """Opens the conversation of `subject` as a person would: its row in the thread list, or,
    in a program without one, the new-mail notification about it (so the message must have
    arrived while the program was running)."""
    if built("thread list"):
        app.click(row(app, subject, timeout=timeout))
    else:
        notification = world.notifications.wait_for(
            lambda n: subject in n["body"] or subject in n["summary"], timeout,
            f"a notification about {subject!r}")
        world.notifications.invoke(notification["id"], "default")
        # The notification opens its message in full; back from it is its conversation.
        app.click(app.wait_for("button", "Back to conversation", timeout=60))
    # The conversation's header names its subject; its quick reply takes the keyboard.
    app.wait_for(contains=subject, timeout=60)
    return app.wait_for("text", "Reply", timeout=60)


def start(world, servers=True):
    app = world.launch(trusted_ca=mailserver.ca_file() if servers else None)
    app.wait_started()
    # The window fills the virtual screen, as a maximised one would.
    app.resize(*world.screen)
    return app


def conversations(app, timeout=60):
    return app.wait_for("list", "Conversations", timeout=timeout)


def row(app, subject, timeout=60):
    """The thread-list row whose spoken text holds `subject` (any conversation for "")."""
    def found():
        listing = app.find("list", "Conversations")
        if listing is None:
            return None
        from app import name_of
        for item in app.find_all("list item", contains=subject, start=listing):
            if name_of(item).strip():
                return item
        return None
    return wait_until(found, timeout, f"a conversation {subject!r} in the thread list",
                      interval=0.3)


def add_imap_account(app, account, from_welcome=True):
    """The add-account sheet's manual set-up with the test servers; ends when the sheet has
    closed and the account's Inbox is shown."""
    if from_welcome:
        app.click_named("button", "Add your first account")
    app.click(app.wait_for(contains="IMAP or POP3", timeout=30))
    app.fill(app.wait_for("text", "Email"), account.email)
    app.fill(app.wait_for("password", "Password"), account.password)
    hosts = wait_until(lambda: len(app.find_all("text", "Host")) == 2 and
                       app.find_all("text", "Host"), 20, "the two host fields")
    ports = app.find_all("text", "Port")
    # The server fields lie below the fold of the sheet's form: Tab brings them into view.
    app.fill_by_tab(hosts[0], mailserver.host())
    app.fill_by_tab(ports[0], str(mailserver.port("IMAPS")))
    app.fill_by_tab(hosts[1], mailserver.host())
    app.fill_by_tab(ports[1], str(mailserver.port("SUBMISSIONS")))
    app.press_by_tab(app.wait_for("button", "Connect"))
    # The sheet closes once the servers accepted the account.
    app.wait_gone("button", "Connect", timeout=90)


def app_text(app, node):
    from app import text_of
    return text_of(node)


def compose_window(app):
    app.key("ctrl+n")
    return app.wait_for("text", "Subject", timeout=30)


# --- first run -------------------------------------------------------------------------------

def bare(function):
    """A scenario that runs the program itself, without a display or the world around it."""
    function.bare = True
    return function


@scenario()
@bare
def first_run_without_display(binary, shots):
    """tools/run with no display stops at once and says how to go on; --screenshot still
    gives a picture, taken in a private world that leaves HOME untouched."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    started = time.monotonic()
    result = subprocess.run([os.path.join(SOURCE, "tools", "run")], env=env,
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 2, (result.returncode, result.stderr)
    assert time.monotonic() - started < 10, "it did not stop at once"
    for advice in ("xvfb-run -a tools/run", "tools/run --screenshot"):
        assert advice in result.stderr, result.stderr

    home = tempfile.mkdtemp(prefix="wrenlow-e2e-home-")
    try:
        picture = os.path.join(shots, "first_run_without_display.png")
        if os.path.exists(picture):
            os.remove(picture)
        env = dict(env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_DATA_HOME=os.path.join(home, ".local/share"),
                   QTWEBENGINE_DISABLE_SANDBOX="1")
        result = subprocess.run([binary, "--screenshot", picture], env=env,
                                capture_output=True, text=True, timeout=180)
        assert result.returncode == 0, (result.returncode, result.stdout, result.stderr)
        assert "screenshot saved" in result.stdout, result.stdout
        with open(picture, "rb") as f:
            data = f.read()
        assert data.startswith(b"\x89PNG"), "not a PNG"
        width, height = struct.unpack(">II", data[16:24])
        assert width >= 640 and height >= 480, (width, height)
        # The private world left the given HOME as it was.
        assert os.listdir(home) == [], os.listdir(home)
        missing = subprocess.run([binary, "--screenshot"], env=env, capture_output=True,
                                 text=True, timeout=60)
        assert missing.returncode != 0 and "--screenshot" in missing.stderr, missing.stderr
    finally:
        shutil.rmtree(home, ignore_errors=True)


def demo_shown(app):
    """The demo mailbox fills the window: its conversations in the thread list, or (in a program
    without one) its account in the sidebar."""
    if built("thread list"):
        conversations(app)
        row(app, "")  # at least one conversation
    else:
        app.wait_for(("button", "list item"), "Demo", timeout=60)


@scenario("shell", "welcome")
def first_run(world):
    """A new installation opens on the demo mailbox; one whose user removed the demo opens on the
    welcome screen, and "Or explore with the demo mailbox" fills it."""
    app = start(world, servers=False)
    demo_shown(app)
    assert app.find("button", "Add your first account") is None
    shot(world, "first_run-demo")
    world.quit_app()

    world.new_home()
    dismiss_demo(world)
    app = start(world, servers=False)
    app.wait_for("button", "Add your first account", timeout=60)
    app.wait_text("Conversations, not clutter.")
    shot(world, "first_run-welcome")
    app.click_named("button", "Or explore with the demo mailbox")
    demo_shown(app)
    app.wait_gone("button", "Add your first account")
    shot(world, "first_run")


# --- accounts --------------------------------------------------------------------------------

@scenario("welcome", "thread list", "add-account")
def add_account(world):
    mailserver.require()
    account = mailserver.Account()
    account.deliver("Welcome aboard", "The first message in a brand-new mailbox.")
    dismiss_demo(world)
    app = start(world)
    add_imap_account(app, account)
    conversations(app)
    row(app, "Welcome aboard")
    # The server saw the program read it: still there, not marked read by merely listing it.
    [message] = account.with_subject("Welcome aboard")
    assert "\\Seen" not in message["flags"], message["flags"]
    shot(world, "add_account")


# --- reading and replying --------------------------------------------------------------------

@scenario("shell", "conversation")
def quick_reply(world):
    mailserver.require()
    account = mailserver.Account()
    peer = mailserver.Account("peer")
    account.deliver("Welcome", "The first message in this mailbox.")
    app = start_signed_in(world, account, unread=1)
    account.deliver("Lunch on Friday?", "Shall we try the new place on the corner?",
                    sender=f"Peer <{peer.email}>")
    field = open_conversation(world, app, "Lunch on Friday?")
    app.wait_text("Shall we try the new place on the corner?", timeout=60)
    app.fill(field, "Friday works, see you at noon.")
    app.click(app.wait_for("button", "Send"))
    # Held ten seconds for undo, then delivered once through Postfix into the peer's Inbox.
    peer.wait_count("Re: Lunch on Friday?", 1, timeout=90)
    peer.stays_count("Re: Lunch on Friday?", 1, 5)
    [reply] = peer.with_subject("Re: Lunch on Friday?")
    assert "Friday works, see you at noon." in reply["message"].get_body(
        ("plain",)).get_content()
    [original] = account.with_subject("Lunch on Friday?")
    assert reply["message"]["In-Reply-To"] == original["message_id"], \
        (reply["message"]["In-Reply-To"], original["message_id"])
    shot(world, "quick_reply")


@scenario("shell", "composer")
def compose_undo_send(world):
    mailserver.require()
    account = mailserver.Account()
    peer = mailserver.Account("peer")
    account.deliver("Hello", "A first message so the mailbox is not empty.")
    attachment = os.path.join(world.root, "minutes.txt")
    with open(attachment, "w") as f:
        f.write("Minutes of the meeting.\n")
    app = start_signed_in(world, account, unread=1)

    def write(subject):
        app.fill(app.wait_for("text", "To"), peer.email)
        app.fill(subject, "Meeting minutes")
        app.fill(app.wait_for("text", "Message"), "The minutes are attached.")
        app.click_named("button", "Attach files")
        app.fill(app.wait_for("text", contains="File name", timeout=30), attachment)
        app.key("Return")
        app.wait_for(contains="minutes.txt", timeout=30)

    write(compose_window(app))
    app.click_named("button", "Send")
    app.click(app.wait_for("button", "Undo", timeout=15))
    # Past the ten-second window nothing has gone out.
    peer.stays_count("Meeting minutes", 0, 14)

    # The undone message opens again with its words and its attachment; sent again, exactly
    # one arrives.
    subject = app.wait_for("text", "Subject", timeout=30)
    wait_until(lambda: app_text(app, subject) == "Meeting minutes", 20,
               "the draft's subject in the composer")
    assert app_text(app, app.wait_for("text", "Message")).startswith(
        "The minutes are attached."), app_text(app, app.find("text", "Message"))
    app.wait_for(contains="minutes.txt", timeout=30)
    app.click_named("button", "Send")
    peer.wait_count("Meeting minutes", 1, timeout=90)
    peer.stays_count("Meeting minutes", 1, 5)
    [sent] = peer.with_subject("Meeting minutes")
    names = [part.get_filename() for part in sent["message"].iter_attachments()]
    assert names == ["minutes.txt"], names
    assert "The minutes are attached." in sent["message"].get_body(("plain",)).get_content()
    shot(world, "compose_undo_send")


# --- organising --------------------------------------------------------------------------------

@scenario("shell", "conversation")
def archive_undo(world):
    mailserver.require()
    account = mailserver.Account()
    account.deliver("Keep me", "This one stays in the Inbox.")
    app = start_signed_in(world, account, unread=1)
    # Another correspondent: conversations gather a person's mail.
    account.deliver("Quarterly numbers", "The spreadsheet follows next week.",
                    sender="Bo Numbers <bo@example.test>")
    open_conversation(world, app, "Quarterly numbers")
    app.click_named("button", "Archive")
    account.wait_count("Quarterly numbers", 0, timeout=60)
    account.wait_count("Quarterly numbers", 1, mailbox="Archive", timeout=60)
    account.wait_count("Keep me", 1)

    app.key("ctrl+z")
    app.wait_text("Undone \u2014 restored", timeout=20)
    account.wait_count("Quarterly numbers", 1, timeout=60)
    account.wait_count("Quarterly numbers", 0, mailbox="Archive", timeout=60)
    account.stays_count("Quarterly numbers", 1, 3)
    if built("thread list"):
        row(app, "Quarterly numbers")
    shot(world, "archive_undo")


@scenario("shell", "thread list")
def search_body(world):
    mailserver.require()
    account = mailserver.Account()
    old = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(days=800)
    account.deliver("Travel notes", "We crossed the pass at dawn; the word is aurochsfell.",
                    date=old)
    for index in range(3):
        account.deliver(f"Status {index}", "Nothing to report.")
    app = start_signed_in(world, account, unread=None)
    row(app, "Status 2")
    app.key("ctrl+f")
    field = app.wait_for("text", "Search mail", timeout=20)
    app.fill(field, "aurochsfell")
    row(app, "Travel notes", timeout=60)
    wait_until(lambda: app.find("list item", contains="Status 1") is None, 30,
               "the other conversations to leave the results")
    # The word is only in the body on the server.
    [message] = account.with_subject("Travel notes")
    assert "aurochsfell" in message["message"].get_body(("plain",)).get_content()
    shot(world, "search_body")


# --- notifications -----------------------------------------------------------------------------

@scenario("shell")
def notification_mark_read(world):
    mailserver.require()
    account = mailserver.Account()
    account.deliver("Earlier", "Already here before the program started.")
    app = start_signed_in(world, account, unread=1)
    # What was there before the first start is not announced.
    assert not world.notifications.posted, world.notifications.posted
    account.deliver("Parcel arrived", "Your parcel is at the front desk.",
                    sender="Front Desk <desk@example.test>")
    notification = world.notifications.wait_for(
        lambda n: "Parcel arrived" in n["body"] or "Parcel arrived" in n["summary"], 90,
        "a notification about the new message")
    assert notification["summary"] == "Front Desk", notification
    assert "mark_read" in notification["actions"], notification["actions"]
    [message] = account.with_subject("Parcel arrived")
    assert "\\Seen" not in message["flags"]
    world.notifications.invoke(notification["id"], "mark_read")
    wait_until(lambda: "\\Seen" in account.with_subject("Parcel arrived")[0]["flags"], 60,
               "the message marked read on the server")
    # Only that one: the earlier message is still unread.
    assert "\\Seen" not in account.with_subject("Earlier")[0]["flags"]
    shot(world, "notification_mark_read")


# --- moving to another installation ----------------------------------------------------------

def open_settings_accounts(app):
    """The sidebar's Settings, then the Accounts page (in the settings window on a wide
    screen)."""
    app.click_named("button", "Settings")
    app.click(app.wait_for("clickable", "Accounts", timeout=30))
    app.wait_for("button", "Export…", timeout=30)


@scenario("thread list", "settings", "account transfer")
def export_import(world):
    mailserver.require()
    account = mailserver.Account()
    account.deliver("Moving day", "Everything fits in one file.")
    bundle = os.path.join(world.root, "accounts.wrenlowaccounts")
    app = start_signed_in(world, account, unread=1)
    row(app, "Moving day")

    open_settings_accounts(app)
    app.click_named("button", "Export…")
    passwords = wait_until(lambda: len(app.find_all("password")) >= 2 and
                           app.find_all("password"), 30, "the two password fields")
    app.fill(passwords[0], "correct horse battery")
    app.fill(passwords[1], "correct horse battery")
    app.key("Return")
    app.fill(app.wait_for("text", contains="File name", timeout=30), bundle)
    app.key("Return")
    app.wait_text("Account bundle saved", timeout=60)
    assert os.path.getsize(bundle) > 0
    with open(bundle, "rb") as f:
        assert account.password.encode() not in f.read(), "the password is in clear text"
    world.quit_app()

    # A new installation: fresh HOME, an empty keyring.
    world.new_home()
    world.restart_keyring()
    dismiss_demo(world)
    app = start(world)
    app.wait_for("button", "Add your first account", timeout=60)
    # The welcome screen has no settings: the demo mailbox brings the sidebar.
    app.click_named("button", "Or explore with the demo mailbox")
    conversations(app)
    open_settings_accounts(app)
    app.click_named("button", "Import…")
    app.fill(app.wait_for("text", contains="File name", timeout=30), bundle)
    app.key("Return")
    app.fill(app.wait_for("password", timeout=30), "correct horse battery")
    app.click_named("button", "Unlock Bundle")
    app.click(app.wait_for("button", "Import 1 Account", timeout=60))
    app.wait_text("Accounts imported", timeout=60)
    app.click_named("button", "Done")
    # It connects with the password from the bundle: the Inbox comes, no password is asked.
    row(app, "Moving day", timeout=90)
    assert app.find("password") is None, "a password field is shown"
    shot(world, "export_import")

import accessibility  # noqa: E402,F401  (registers the walk)
