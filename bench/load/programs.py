"""How each program is started, set to log to a file, given the keyboard, and ended.

Kavlon and the peers are worked the way a user works them: menus and dialogs by keys
and clicks (xdotool) on a private X server, picocom inside a private tmux server. Nothing here
installs a program: a peer whose binary is missing is left out of the sitting.

Each program has:
  mode          "x" (runs on the cell's Xvfb) or "tmux"
  yardstick     True for a program that is not a terminal but a floor to compare with:
                it has no port and no log and runs at the idle pace only
  available()   None when it can run here, else why not
  command(cell) its command line; environment(cell) the variables it gets on top
  prepare(cell) before it starts (settings files); log_file(cell) where its log goes
                (None: it keeps none)
  setup(cell)   after it started: returns once it holds the port and logs, with the
                keyboard on the window or pane the probe keys go to
  probe(cell, key), quit(cell)  a probe key; a graceful end (the harness then waits,
                and ends it by signal if it is still there)
"""

import os
import shutil
import signal
import time

import procfs


class SetupError(Exception):
    pass


def wait_until(condition, timeout, step=0.1):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(step)
    return condition()


def holds(cell, path):
    return bool(procfs.holders(path, procfs.process_tree(cell.pid)))


def wait_port(cell, timeout=20.0):
    wait_until(lambda: holds(cell, cell.pty.path) or not procfs.is_running(cell.pid), timeout)
    if not holds(cell, cell.pty.path):
        raise SetupError("the program did not open the port " + cell.pty.path)


def save_dialog(cell, main, path, open_it):
    """Runs a file dialog that open_it() opens on window main: types path into the dialog
    (whose name field has the focus) and confirms it. True when the program then holds
    path open."""
    x = cell.xdo
    open_it()
    # The dialog is the big new window: a menu that is still closing is a small one.
    found = []

    def big(window):
        width, height = x.size(window)
        return width >= 300 and height >= 200

    def dialog_shown():
        found[:] = [w for w in x.windows_of(cell.pid) if w != main and big(w)]
        return bool(found)

    if not wait_until(dialog_shown, 6.0, 0.2):
        x.key("Escape")
        return False
    dialog = found[0]
    time.sleep(0.3)
    x.focus(dialog)
    x.key("ctrl+a")
    x.type(path)
    # A first Return may only take the name field's completion list away.
    for _ in range(3):
        time.sleep(0.3)
        x.key("Return")
        if wait_until(lambda: dialog not in x.windows_of(cell.pid), 1.5, 0.2):
            break
    else:
        x.key("Escape")
        return False
    return wait_until(lambda: holds(cell, path), 3.0)


class Program:
    name = ""
    binary = ""
    mode = "x"
    needs_shim = False
    log_header = None
    yardstick = False

    def available(self):
        return None if shutil.which(self.binary) else self.binary + " not installed"

    def log_file(self, cell):
        return os.path.join(cell.work, self.name + ".log")

    def environment(self, cell):
        return {}

    def prepare(self, cell):
        pass

    def probe(self, cell, key):
        cell.keys.key(key)

    def quit(self, cell):
        pass


class Kavlon(Program):
    """Logging through the menu: File > New Logfile (a save dialog), Logging > Start
    Logging; Alt+X ends it and writes the log's last bytes."""

    name = "kavlon"
    mode = "x"

    def __init__(self, binary):
        self.binary = os.path.abspath(binary)

    def available(self):
        return None if os.access(self.binary, os.X_OK) else "no kavlon binary at " + self.binary

    def command(self, cell):
        # The first start's settings, whatever the user keeps: every run measures the same.
        return [self.binary, "--defaults"]

    def environment(self, cell):
        return {"KAVLON_COM1": cell.pty.path}

    def setup(self, cell):
        x = cell.xdo
        main = x.wait_window(cell.pid)
        cell.window = main
        wait_port(cell)
        time.sleep(0.5)
        x.click_middle(main)

        def new_logfile():
            x.focus(main)
            x.key("alt+f")
            time.sleep(0.4)
            x.key("n")

        if not any(save_dialog(cell, main, cell.log, new_logfile) for _ in range(3)):
            raise SetupError("File > New Logfile did not open " + cell.log)
        # Without a window manager the main window is active again only once focused.
        # Had the menu not opened, the 's' would go to the port as a typed key.
        for _ in range(3):
            cell.pty.read_back()
            x.focus(main)
            x.key("alt+l")
            time.sleep(0.4)
            x.key("s")
            time.sleep(0.5)
            if b"s" not in cell.pty.read_back():
                break
        else:
            raise SetupError("the Logging menu did not open")
        x.focus(main)
        x.click_middle(main)

    def quit(self, cell):
        cell.xdo.focus(cell.window)
        cell.xdo.key("alt+x")


class KavlonLargeScrollBack(Kavlon):
    """kavlon with the largest scroll-back, 16 Mi units, kept in a settings folder of the
    cell's own (the first start's settings otherwise): the same run as kavlon's, with the
    history the size a user may set it to."""

    name = "kavlon-16mi"

    def config_home(self, cell):
        return os.path.join(cell.work, "kavlon-16mi-config")

    def command(self, cell):
        return [self.binary]

    def environment(self, cell):
        env = super().environment(cell)
        env["XDG_CONFIG_HOME"] = self.config_home(cell)
        return env

    def prepare(self, cell):
        folder = os.path.join(self.config_home(cell), "kavlon")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "registry.txt"), "w") as f:
            f.write('[HKEY_CURRENT_USER\\Software\\Kavlon]\n"ScrollBack"=dword:01000000\n')


class GtkTerm(Program):
    """gtkterm 1.2 keeps a pty only with the shim (it asks libgudev for the port's device,
    which a pty does not have, and reads its modem lines). Its first start with a new settings folder shows a
    modal "configuration file created" box, and the port is opened once that is closed:
    setup answers it. Logging: Log > To file... (a GTK file chooser)."""

    name = "gtkterm"
    binary = "gtkterm"
    needs_shim = True

    def environment(self, cell):
        # one settings folder per sitting, of the harness's own
        return {"XDG_CONFIG_HOME": os.path.join(cell.sitting_work, "gtkterm-config")}

    def command(self, cell):
        return ["gtkterm", "-p", cell.pty.path, "-s", "115200"]

    def setup(self, cell):
        x = cell.xdo
        main = x.wait_window(cell.pid)
        cell.window = main
        deadline = time.monotonic() + 20
        while not holds(cell, cell.pty.path):
            if time.monotonic() > deadline or not procfs.is_running(cell.pid):
                raise SetupError("gtkterm did not open the port (is the shim preloaded?)")
            boxes = [w for w in x.windows_of(cell.pid) if w != main]
            if boxes:
                x.focus(boxes[0])
                x.key("Return")
            time.sleep(0.5)
        time.sleep(0.5)

        def log_to_file():
            x.click_middle(main)
            x.key("F10")                       # the menu bar, File open
            time.sleep(0.4)
            x.key("Right", "Right")            # Log
            time.sleep(0.4)
            x.key("Down", "Return")            # To file...

        if not any(save_dialog(cell, main, cell.log, log_to_file) for _ in range(3)):
            raise SetupError("Log > To file... did not open " + cell.log)
        x.focus(main)
        x.click_middle(main)


class CuteCom(Program):
    """CuteCom 0.51 keeps a pty only with the shim (it reads the modem lines). It runs with
    a HOME of its own: its settings name the port, and its log always goes to
    ~/cutecom.log. Logging is ticked by a click on its box in the default layout, the port
    opened with Alt+O. A probe is a key in its input line and Return (it sends the line on
    Return)."""

    name = "cutecom"
    binary = "cutecom"
    needs_shim = True
    LOG_BOX = (205, 640)    # "Logging to:" in the window of its default size

    def home(self, cell):
        return os.path.join(cell.work, "cutecom-home")

    def log_file(self, cell):
        return os.path.join(self.home(cell), "cutecom.log")

    def environment(self, cell):
        return {"HOME": self.home(cell), "XDG_CONFIG_HOME": os.path.join(self.home(cell), ".config")}

    def prepare(self, cell):
        folder = os.path.join(self.home(cell), ".config", "CuteCom")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "CuteCom5.conf"), "w") as f:
            f.write("[General]\nCurrentSession=Default\n\n[sessions]\n"
                    "1\\name=Default\n1\\Device=%s\n1\\BaudRate=115200\n1\\DataBits=8\n"
                    "1\\Parity=0\n1\\StopBits=1\n1\\FlowControl=0\n1\\OpenMode=3\nsize=1\n"
                    % cell.pty.path)

    def command(self, cell):
        return ["cutecom"]

    def setup(self, cell):
        x = cell.xdo
        main = x.wait_window(cell.pid)
        cell.window = main
        time.sleep(1.0)
        x.click(main, *self.LOG_BOX)
        time.sleep(0.3)
        x.key("alt+o")
        wait_port(cell)
        if not wait_until(lambda: holds(cell, cell.log), 3.0):
            raise SetupError("CuteCom's logging box was not ticked (layout not the default?)")
        x.key("alt+i")                         # the input line

    def probe(self, cell, key):
        cell.keys.key(key)
        cell.keys.key("Return")


class PuTTY(Program):
    """PuTTY's serial back end takes a pty as it is; -sessionlog logs every byte after a
    one-line header, which the log check takes off."""

    name = "putty"
    binary = "putty"
    log_header = rb"=~=~=~=~=~=~=~=~=~=~=~= PuTTY log [^\r\n]*=~=~=~=~=~=~=~=~=~=~=~=\r\n"

    def environment(self, cell):
        return {"HOME": os.path.join(cell.work, "putty-home")}

    def prepare(self, cell):
        os.makedirs(os.path.join(cell.work, "putty-home"), exist_ok=True)

    def command(self, cell):
        return ["putty", "-serial", cell.pty.path, "-sercfg", "115200,8,n,1,N",
                "-sessionlog", cell.log, "-logoverwrite"]

    def setup(self, cell):
        main = cell.xdo.wait_window(cell.pid)
        cell.window = main
        wait_port(cell)
        time.sleep(0.5)
        cell.xdo.click_middle(main)


class Picocom(Program):
    """picocom in a detached tmux pane of 100 x 30: tmux is its display server, which parses
    and keeps every byte it shows. Ctrl+A Ctrl+X ends it."""

    name = "picocom"
    binary = "picocom"
    mode = "tmux"

    def available(self):
        if not shutil.which("picocom"):
            return "picocom not installed"
        return None if shutil.which("tmux") else "tmux not installed (picocom runs in it)"

    def command(self, cell):
        return ["picocom", "-q", "-b", "115200", "--logfile", cell.log, cell.pty.path]

    def setup(self, cell):
        wait_port(cell)
        time.sleep(0.5)

    def probe(self, cell, key):
        cell.tmux_command("send-keys", "-t", cell.tmux_target, key, wait=False)

    def quit(self, cell):
        cell.tmux_command("send-keys", "-t", cell.tmux_target, "C-a", "C-x")


class IdleWindow(Program):
    """The yardstick for Kavlon at rest: bench/idle_window.cpp, built as kavlon_idle_window
    when the project is configured with KAVLON_BENCH on. One plain Qt window of about
    Kavlon's size and a 36 ms timer whose slot does nothing: what a Qt program that ticks
    at Kavlon's period costs when nothing happens. No port, no log; SIGTERM ends it."""

    name = "bare-qt"
    mode = "x"
    yardstick = True

    def __init__(self, binary):
        self.binary = os.path.abspath(binary)

    def available(self):
        if os.access(self.binary, os.X_OK):
            return None
        return ("not built: no %s (cmake -S . -B build-bench -DKAVLON_BENCH=ON, then "
                "cmake --build build-bench --target kavlon_idle_window; or --idle-window "
                "PATH)" % self.binary)

    def command(self, cell):
        return [self.binary]

    def log_file(self, cell):
        return None

    def setup(self, cell):
        cell.window = cell.xdo.wait_window(cell.pid)

    def quit(self, cell):
        os.kill(cell.pid, signal.SIGTERM)


PEERS = [GtkTerm(), CuteCom(), PuTTY(), Picocom()]
