"""The world one end-to-end run lives in: a private folder for HOME and the XDG folders, a
private D-Bus session with an unlocked gnome-keyring, a virtual X display, the accessibility bus,
a stand-in notification server, and the Wrenlow program itself, started as a person would start
it on their desktop. The mail servers are the test world's (tools/test-env).

Everything a World starts runs in a process group of its own and is ended by its id when the
World closes, also when a test fails half-way."""

import json
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"


class Skip(Exception):
    """The scenario cannot run here; the reason says why (shown as a skipped test)."""


class WorldError(Exception):
    pass


def wait_until(condition, timeout, what, interval=0.1):
    """Polls `condition` until it returns something truthy; fails naming `what` after `timeout`
    seconds. Returns the condition's value."""
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = condition()
            if value:
                return value
        except Exception as error:  # a condition may fail while things are still starting
            last_error = error
        if time.monotonic() > deadline:
            detail = f" (last error: {last_error})" if last_error else ""
            raise AssertionError(f"timed out after {timeout:.0f} s waiting for {what}{detail}")
        time.sleep(interval)


BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir={runtime}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class World:
    def __init__(self, name, binary, shots_dir, width=1280, height=900):
        self.name = name
        self.binary = binary
        self.shots_dir = shots_dir
        self.screen = (width, height)
        self.root = tempfile.mkdtemp(prefix=f"wrenlow-e2e-{name}-")
        os.chmod(self.root, 0o755)
        self._processes = []  # (name, Popen), in start order
        self.env = {}
        self.notifications = None
        self.app = None
        self._home_generation = 0
        self.new_home()
        os.makedirs(shots_dir, exist_ok=True)
        self.log_path = os.path.join(shots_dir, f"{name}.log")
        self.log = open(self.log_path, "w")

    # --- folders -------------------------------------------------------------------------

    def new_home(self):
        """A fresh HOME and XDG folders (a new installation for the program); the bus, keyring
        and display stay."""
        self._home_generation += 1
        base = os.path.join(self.root, f"user{self._home_generation}")
        for sub in ("home", "config", "data", "cache"):
            os.makedirs(os.path.join(base, sub))
        self.home = os.path.join(base, "home")
        self.paths = {
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(base, "config"),
            "XDG_DATA_HOME": os.path.join(base, "data"),
            "XDG_CACHE_HOME": os.path.join(base, "cache"),
        }
        return self.home

    # --- processes -----------------------------------------------------------------------

    def _spawn(self, name, argv, env, **kwargs):
        kwargs.setdefault("stdout", self.log)
        kwargs.setdefault("stderr", self.log)
        process = subprocess.Popen(argv, env=env, start_new_session=True, **kwargs)
        self._processes.append((name, process))
        return process

    def _stop(self, name, process, grace=5):
        if process.poll() is None:
            try:
                os.killpg(process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                process.wait(grace)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                process.wait(5)
        else:
            # Children of a process that ended may live on in its group (at-spi's bus daemon).
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass

    def base_env(self):
        env = {
            "PATH": "/usr/local/bin:/usr/bin:/bin",
            "LANG": "C.UTF-8",
            "XDG_RUNTIME_DIR": self.runtime,
            **self.paths,
        }
        env.update(self.env)
        return env

    def start(self):
        self.runtime = os.path.join(self.root, "runtime")
        os.makedirs(self.runtime, mode=0o700)
        self._start_bus()
        self._start_keyring()
        self._start_display()
        self._start_accessibility_bus()
        self._start_notifications()
        return self

    def _start_bus(self):
        config = os.path.join(self.root, "session.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(runtime=self.runtime))
        bus = self._spawn("dbus", ["dbus-daemon", f"--config-file={config}", "--nofork",
                                   "--nosyslog", "--print-address=1"],
                          self.base_env(), stdout=subprocess.PIPE)
        address = bus.stdout.readline().decode().strip()
        if not address:
            raise WorldError("the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def restart_keyring(self):
        """A new, empty keyring in the current HOME (with new_home: another installation)."""
        for name, process in list(self._processes):
            if name == "keyring":
                self._stop(name, process)
                self._processes.remove((name, process))
        wait_until(lambda: not self.bus_has_name("org.freedesktop.secrets"), 30,
                   "the old keyring to leave the bus")
        self._start_keyring()

    def _start_keyring(self):
        # Unlocked without a prompt: a prompt would hang every secure-store call.
        keyring = self._spawn("keyring", ["gnome-keyring-daemon", "--foreground", "--unlock",
                                          "--components=secrets"],
                              self.base_env(), stdin=subprocess.PIPE)
        keyring.stdin.write(b"wrenlow-e2e")
        keyring.stdin.close()
        wait_until(lambda: self.bus_has_name("org.freedesktop.secrets"), 30,
                   "gnome-keyring on the session bus")

    def _start_display(self):
        # Xvfb picks a free display number itself and writes it to the given descriptor.
        for attempt in range(3):
            read_end, write_end = os.pipe()
            width, height = self.screen
            xvfb = self._spawn("xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                        f"{width}x{height}x24", "-nolisten", "tcp", "-noreset"],
                               self.base_env(), pass_fds=(write_end,))
            os.close(write_end)
            with os.fdopen(read_end) as pipe:
                number = pipe.readline().strip()
            if number and xvfb.poll() is None:
                self.env["DISPLAY"] = f":{number}"
                return
            self._stop("xvfb", xvfb)
            time.sleep(0.5 * (attempt + 1))
        raise WorldError("Xvfb did not start")

    def _start_accessibility_bus(self):
        launcher = "/usr/libexec/at-spi-bus-launcher"
        if not os.path.exists(launcher):
            raise Skip("at-spi2-core is not installed (tools/setup installs it)")
        self._spawn("at-spi", [launcher, "--launch-immediately", "--a11y=1"], self.base_env())
        address = wait_until(self._a11y_address, 30, "the accessibility bus")
        self.env["AT_SPI_BUS_ADDRESS"] = address
        # The registry must be there before the program starts: a program registers itself
        # once, at start, and is not in the tree when that finds no registry.
        wait_until(lambda: subprocess.run(
            ["gdbus", "call", "--address", address, "--dest", "org.a11y.atspi.Registry",
             "--object-path", "/org/a11y/atspi/accessible/root", "--method",
             "org.freedesktop.DBus.Peer.Ping"], env=self.base_env(), capture_output=True,
            timeout=20).returncode == 0, 30, "the accessibility registry")

    def _a11y_address(self):
        result = subprocess.run(
            ["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
             "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"],
            env=self.base_env(), capture_output=True, text=True, timeout=10)
        if result.returncode != 0:
            return None
        # ('unix:path=/tmp/dbus-XXXX,guid=...',)
        return result.stdout.strip().strip("(),'")

    def _start_notifications(self):
        self.notifications = NotificationServer(self)

    def bus_has_name(self, name):
        result = subprocess.run(
            ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
             "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name],
            env=self.base_env(), capture_output=True, text=True, timeout=10)
        return result.returncode == 0 and "true" in result.stdout

    # --- the program ---------------------------------------------------------------------

    def app_env(self):
        env = self.base_env()
        # The program finds the accessibility bus through the session bus, as on a desktop.
        # (Qt 6.4 given the address directly connects to it but never registers its windows.)
        env.pop("AT_SPI_BUS_ADDRESS", None)
        env.update({
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "QTWEBENGINE_DISABLE_SANDBOX": "1",
            "QT_LOGGING_RULES": os.environ.get("E2E_QT_LOGGING", "qt.webenginecontext.info=false;qt.qpa.*=false"),
            # Same fonts and theme as the gallery, so pictures are comparable.
            "QT_QPA_PLATFORMTHEME": "",
        })
        return env

    def launch(self, extra_args=(), trusted_ca=None):
        """Starts Wrenlow. With `trusted_ca` (a PEM file) the program sees that CA among the
        system's certificate authorities, as on a machine whose administrator added it: a
        private mount of /etc/ssl/certs for this process only."""
        # This process reads the same accessibility bus (pyatspi binds to the bus of the
        # environment when it is first imported, below).
        os.environ.update({k: self.env[k] for k in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY",
                                                    "AT_SPI_BUS_ADDRESS")})
        from app import App
        argv = [self.binary, *extra_args]
        if trusted_ca:
            certs = self._certificate_folder(trusted_ca)
            argv = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                    'mount --bind "$0" /etc/ssl/certs && exec "$@"', certs, *argv]
        process = self._spawn("wrenlow", argv, self.app_env())
        self.app = App(self, process)
        return self.app

    def _certificate_folder(self, ca):
        if os.geteuid() != 0:
            raise Skip("trusting the test servers' CA needs a private mount (run as root)")
        folder = os.path.join(self.root, "certs")
        if not os.path.isdir(folder):
            os.makedirs(folder)
            for entry in os.listdir("/etc/ssl/certs"):
                source = os.path.join("/etc/ssl/certs", entry)
                os.symlink(os.path.realpath(source), os.path.join(folder, entry))
            shutil.copy(ca, os.path.join(folder, "wrenlow-test-ca.pem"))
            digest = subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", ca],
                                    capture_output=True, text=True, check=True).stdout.strip()
            os.symlink("wrenlow-test-ca.pem", os.path.join(folder, f"{digest}.0"))
        return folder

    def quit_app(self):
        if self.app:
            self.app.quit()
            self.app = None

    def close(self):
        if self.app:
            try:
                self.app.quit()
            except Exception:
                pass
        if self.notifications:
            self.notifications.close()
        for name, process in reversed(self._processes):
            self._stop(name, process)
        self.log.close()
        shutil.rmtree(self.root, ignore_errors=True)


class NotificationServer:
    """The stand-in org.freedesktop.Notifications (fake_notifications.py) in a process of its
    own on the world's session bus: what it was asked to show arrives here; `invoke` plays the
    person's click on an action."""

    def __init__(self, world):
        self.posted = []
        self._events = queue.Queue()
        self.process = world._spawn(
            "notifications", [PYTHON, os.path.join(HERE, "fake_notifications.py")],
            world.base_env(), stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        threading.Thread(target=self._read, daemon=True).start()
        wait_until(lambda: world.bus_has_name("org.freedesktop.Notifications"), 30,
                   "the notification server on the session bus")

    def _read(self):
        for line in self.process.stdout:
            try:
                event = json.loads(line)
            except ValueError:
                continue
            if event.get("event") == "notify":
                self.posted.append(event)

    def wait_for(self, predicate, timeout, what):
        return wait_until(lambda: next((n for n in self.posted if predicate(n)), None),
                          timeout, what)

    def invoke(self, notification_id, action):
        self.process.stdin.write(f"invoke {notification_id} {action}\n".encode())
        self.process.stdin.flush()

    def close(self):
        try:
            self.process.stdin.close()
        except Exception:
            pass
