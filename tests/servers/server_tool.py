#!/usr/bin/python3
"""Small helpers for tests/servers/start and stop: free-port selection, waiting for listeners,
and waiting for processes to end.

  server_tool.py prepare DIR SHORT          everything start needs before the daemons run (one
                                             process instead of dozens: spawning is what costs
                                             on a busy machine); prints the ports
  server_tool.py stop DIR                    ends what start started for DIR and cleans up
  server_tool.py ports N RESERVATION_OWNER   prints N free loopback ports, reserved for OWNER
  server_tool.py release RESERVATION_OWNER   drops the reservations of OWNER
  server_tool.py wait-listen TIMEOUT PORT... exits 0 once every port accepts a connection
  server_tool.py wait-gone TIMEOUT PID...    exits 0 once no PID is alive (zombies count as gone)
  server_tool.py descendants PID...          prints the PIDs and all their descendants
  server_tool.py check-closed PORT...        exits 0 once no PORT has a listener
"""
import grp
import os
import pwd
import random
import shutil
import socket
import subprocess
import sys
import time

RESERVATIONS = "/tmp/wl-ports"
PORT_RANGE = (20000, 32000)   # below the kernel's ephemeral range (32768+)


def port_free(port):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        s.bind(("127.0.0.1", port))
        return True
    except OSError:
        return False
    finally:
        s.close()


def reserve(port, owner):
    """Another test world starting at the same moment may pick the same port before either binds
    it; a symlink per port (created atomically) settles who has it. A reservation whose owner
    folder is gone is stale and taken over."""
    os.makedirs(RESERVATIONS, mode=0o777, exist_ok=True)
    path = os.path.join(RESERVATIONS, str(port))
    for _ in range(2):
        try:
            os.symlink(owner, path)
            return True
        except FileExistsError:
            try:
                target = os.readlink(path)
            except OSError:
                continue
            if os.path.exists(target):
                return False
            try:
                os.unlink(path)
            except OSError:
                return False
    return False


def pick_ports(count, owner):
    chosen = []
    rng = random.SystemRandom()
    attempts = 0
    while len(chosen) < count:
        attempts += 1
        if attempts > 5000:
            sys.exit("no free ports found")
        port = rng.randint(*PORT_RANGE)
        if port in chosen or not port_free(port):
            continue
        if reserve(port, owner):
            chosen.append(port)
    return chosen


def cmd_ports(count, owner):
    print(" ".join(str(p) for p in pick_ports(count, owner)))


PORT_NAMES = ["IMAP_PORT", "IMAPS_PORT", "POP3_PORT", "POP3S_PORT", "LMTP_PORT", "SASL_PORT",
              "OAUTH_PORT", "SUBMISSION_PORT", "SUBMISSIONS_PORT"]
QUEUE_DIRS = ["active", "bounce", "corrupt", "defer", "deferred", "flush", "hold", "incoming",
              "private", "saved", "trace"]


def cmd_prepare(directory, short):
    """Ports, folders, configuration from the templates, users, back-dated tables, and the OAuth
    endpoint. Appends to DIR/state as it goes, so stop can undo a half-done start."""
    here = os.path.dirname(os.path.abspath(__file__))
    ports = dict(zip(PORT_NAMES, pick_ports(len(PORT_NAMES), directory)))
    with open(os.path.join(directory, "state"), "a") as state:
        state.write('PORTS="%s"\n' % " ".join(str(ports[n]) for n in PORT_NAMES))

    mail = pwd.getpwnam("mail")
    postfix = pwd.getpwnam("postfix")
    postdrop = grp.getgrnam("postdrop").gr_gid

    def mkdir(path, mode=0o755, uid=None, gid=None):
        os.makedirs(path, exist_ok=True)
        os.chmod(path, mode)
        if uid is not None:
            os.chown(path, uid, gid)

    for sub in ("etc", "log", "mail", "oauth", "dovecot-state", "postfix/etc"):
        mkdir(os.path.join(directory, sub))
    mkdir(os.path.join(directory, "mail"), 0o755, mail.pw_uid, mail.pw_gid)
    mkdir(os.path.join(directory, "postfix/data"), 0o700, postfix.pw_uid, postfix.pw_gid)
    mkdir(os.path.join(directory, "etc/users"), 0o777)
    for log in ("dovecot.log", "postfix.log", "oauth.log"):
        open(os.path.join(directory, "log", log), "a").close()

    # The queue layout of postfix-files, so that master can start without postfix-script.
    queue = os.path.join(short, "postfix")
    mkdir(queue)
    mkdir(os.path.join(queue, "pid"))
    for sub in QUEUE_DIRS:
        mkdir(os.path.join(queue, sub), 0o700, postfix.pw_uid, postfix.pw_gid)
    mkdir(os.path.join(queue, "maildrop"), 0o730, postfix.pw_uid, postdrop)
    mkdir(os.path.join(queue, "public"), 0o710, postfix.pw_uid, postdrop)

    values = dict(ports)
    values["DIR"] = directory
    values["SHORT"] = short

    def render(template, target):
        with open(os.path.join(here, template)) as f:
            text = f.read()
        for key, value in values.items():
            text = text.replace("@%s@" % key, str(value))
        with open(target, "w") as f:
            f.write(text)

    etc = os.path.join(directory, "etc")
    pfetc = os.path.join(directory, "postfix/etc")
    render("dovecot.conf.in", os.path.join(etc, "dovecot.conf"))
    render("dovecot-oauth2.conf.ext.in", os.path.join(etc, "dovecot-oauth2.conf.ext"))
    render("main.cf.in", os.path.join(pfetc, "main.cf"))
    render("master.cf.in", os.path.join(pfetc, "master.cf"))
    for table in ("vmailbox.regexp", "catchall.regexp", "recipient_access"):
        shutil.copyfile(os.path.join(here, table), os.path.join(pfetc, table))

    # Fixed accounts for manual use; tests take their own (TestServers::freshAccount).
    for user, password in (("alice", "alice-pass"), ("bob", "bob-pass")):
        email = user + "@example.test"
        with open(os.path.join(etc, "users", email), "w") as f:
            f.write("%s:{PLAIN}%s::::::\n" % (email, password))
    tokens = os.path.join(directory, "oauth/tokens")
    open(tokens, "w").close()
    os.chmod(tokens, 0o666)

    # Postfix re-reads a table until it is a couple of seconds old; old files make start fast.
    old = time.time() - 60
    for folder in (etc, pfetc, os.path.join(etc, "users")):
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            if os.path.isfile(path):
                os.utime(path, (old, old))

    with open(os.path.join(directory, "log/oauth.log"), "a") as log:
        oauth = subprocess.Popen(
            [sys.executable, os.path.join(here, "oauth_token_endpoint.py"), str(ports["OAUTH_PORT"]),
             tokens], stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
    with open(os.path.join(directory, "state"), "a") as state:
        state.write("OAUTH_PID=%d\n" % oauth.pid)
    for name in PORT_NAMES:
        print("%s=%d" % (name, ports[name]))


def cmd_release(owner):
    try:
        names = os.listdir(RESERVATIONS)
    except OSError:
        return
    for name in names:
        path = os.path.join(RESERVATIONS, name)
        try:
            if os.readlink(path) == owner:
                os.unlink(path)
        except OSError:
            pass


def cmd_wait_listen(timeout, ports):
    deadline = time.monotonic() + timeout
    pending = list(ports)
    while pending:
        still = []
        for port in pending:
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                    pass
            except OSError:
                still.append(port)
        pending = still
        if not pending:
            break
        if time.monotonic() > deadline:
            print("not listening: " + " ".join(str(p) for p in pending), file=sys.stderr)
            sys.exit(1)
        time.sleep(0.02)


def alive(pid):
    """PID 1 here reaps orphans slowly, so a dead daemon lingers as a zombie: read the state
    letter rather than trusting kill(pid, 0)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            data = f.read()
    except OSError:
        return False
    state = data[data.rfind(")") + 2:].split()[0]
    return state not in ("Z", "X")


def cmd_wait_gone(timeout, pids):
    left = wait_gone(pids, timeout)
    if left:
        print(" ".join(str(p) for p in left))
        sys.exit(1)


def read_state(directory):
    state = {}
    try:
        with open(os.path.join(directory, "state")) as f:
            for line in f:
                key, _, value = line.strip().partition("=")
                state[key] = value.strip('"')
    except OSError:
        pass
    return state


def read_pid(path):
    try:
        with open(path) as f:
            return int("".join(c for c in f.read() if c.isdigit()))
    except (OSError, ValueError):
        return None


def cmd_stop(directory):
    """TERM to the three roots (Dovecot's master, Postfix's master, the OAuth endpoint) and their
    children. Every process of the tree is collected first and awaited by its
    state letter (PID 1 reaps orphans slowly), then KILLed if it lingers. Then no listener may be
    left on our ports."""
    import signal
    state = read_state(directory)
    short = state.get("SHORT", "")
    roots = []
    if short:
        roots.append(read_pid(os.path.join(short, "dovecot/master.pid")))
        roots.append(read_pid(os.path.join(short, "postfix/pid/master.pid")))
    if state.get("OAUTH_PID"):
        roots.append(int(state["OAUTH_PID"]))
    roots = [p for p in roots if p]
    tree = descendants(roots)
    # The masters first (so they don't restart a child), then every child at once: waiting for
    # each master to end its children one by one is what made stopping slow.
    for pid in roots + [p for p in tree if p not in roots]:
        try:
            os.kill(pid, signal.SIGTERM)
        except OSError:
            pass
    status = 0
    left = wait_gone(tree, 5)
    if left:
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        left = wait_gone(left, 3)
        if left:
            print("servers: processes left: " + " ".join(map(str, left)), file=sys.stderr)
            status = 1
    ports = [int(p) for p in state.get("PORTS", "").split()]
    deadline = time.monotonic() + 3
    while ports:
        busy = sorted(set(ports) & listening_ports())
        if not busy:
            break
        if time.monotonic() > deadline:
            print("servers: still listening on " + " ".join(map(str, busy)), file=sys.stderr)
            status = 1
            break
        time.sleep(0.05)
    cmd_release(directory)
    if short.startswith("/tmp/wl-") and "/" not in short[len("/tmp/"):]:
        shutil.rmtree(short, ignore_errors=True)
    try:
        os.unlink(os.path.join(directory, "state"))
    except OSError:
        pass
    sys.exit(status)


def wait_gone(pids, timeout):
    deadline = time.monotonic() + timeout
    while True:
        left = [p for p in pids if alive(p)]
        if not left or time.monotonic() > deadline:
            return left
        time.sleep(0.02)


def descendants(roots):
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                data = f.read()
        except OSError:
            continue
        fields = data[data.rfind(")") + 2:].split()
        children.setdefault(int(fields[1]), []).append(int(name))
    seen = []
    todo = [p for p in roots if alive(p)]
    while todo:
        pid = todo.pop()
        if pid in seen:
            continue
        seen.append(pid)
        todo.extend(children.get(pid, []))
    return seen


def cmd_descendants(roots):
    print(" ".join(str(p) for p in descendants(roots)))


def listening_ports():
    """Local TCP ports in LISTEN state, from /proc/net/tcp (TIME_WAIT leftovers don't count)."""
    ports = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    fields = line.split()
                    if fields[3] == "0A":
                        ports.add(int(fields[1].rsplit(":", 1)[1], 16))
        except OSError:
            pass
    return ports


def cmd_check_closed(ports):
    deadline = time.monotonic() + 3
    while True:
        left = sorted(set(ports) & listening_ports())
        if not left:
            return
        if time.monotonic() > deadline:
            print("servers: still listening on " + " ".join(map(str, left)), file=sys.stderr)
            sys.exit(1)
        time.sleep(0.05)


def main():
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd == "prepare":
        cmd_prepare(args[0], args[1])
    elif cmd == "stop":
        cmd_stop(args[0])
    elif cmd == "ports":
        cmd_ports(int(args[0]), args[1])
    elif cmd == "release":
        cmd_release(args[0])
    elif cmd == "wait-listen":
        cmd_wait_listen(float(args[0]), [int(a) for a in args[1:]])
    elif cmd == "wait-gone":
        cmd_wait_gone(float(args[0]), [int(a) for a in args[1:] if a])
    elif cmd == "check-closed":
        cmd_check_closed([int(a) for a in args])
    elif cmd == "descendants":
        cmd_descendants([int(a) for a in args if a])
    else:
        sys.exit("unknown command " + cmd)


if __name__ == "__main__":
    main()
