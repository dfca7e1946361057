"""A private X server per run, and the ways the harness works a window: xdotool for the
setup steps (menus, dialogs, clicks) and XTEST straight from this process for the probe
keys, so that a probe's time does not include starting a helper program."""

import ctypes
import ctypes.util
import os
import select
import shutil
import subprocess
import time

import procfs


class XServer:
    """Xvfb on a display number of its own choosing, no window manager."""

    def __init__(self, screen="1280x1024x24"):
        if shutil.which("Xvfb") is None:
            raise RuntimeError("Xvfb is not installed (Debian package xvfb)")
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        try:
            while not number.endswith(b"\n"):
                ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
                chunk = os.read(read_end, 16) if ready else b""
                if not chunk:
                    self.stop()
                    raise RuntimeError("Xvfb did not start")
                number += chunk
        finally:
            os.close(read_end)
        self.display = ":" + number.decode().strip()
        self.pid = self.process.pid

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class XdoTool:
    """xdotool on one display."""

    def __init__(self, display):
        if shutil.which("xdotool") is None:
            raise RuntimeError("xdotool is not installed (Debian package xdotool)")
        self.env = dict(os.environ, DISPLAY=display)

    def run(self, *args):
        done = subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        return done.stdout

    def key(self, *names):
        self.run("key", *names)

    def type(self, text):
        self.run("type", "--delay", "8", text)

    def focus(self, window):
        self.run("windowfocus", "--sync", window)

    def click(self, window, x, y):
        """Left click at x, y inside window; without a window manager this also gives the
        window the keyboard focus."""
        self.run("mousemove", "--window", window, x, y, "click", "1")

    def click_middle(self, window):
        width, height = self.size(window)
        self.click(window, width // 2, height // 2)

    def size(self, window):
        values = dict(line.split("=", 1) for line in
                      self.run("getwindowgeometry", "--shell", window).split() if "=" in line)
        return int(values.get("WIDTH", 200)), int(values.get("HEIGHT", 200))

    def windows_of(self, root_pid):
        """Visible windows of root_pid's process tree, oldest first."""
        found = []
        for pid in procfs.process_tree(root_pid):
            for window in self.run("search", "--onlyvisible", "--pid", pid).split():
                if window not in found:
                    found.append(window)
        return found

    def wait_window(self, root_pid, timeout=30.0, besides=()):
        """The first visible window of root_pid's tree that is not in besides."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not procfs.is_running(root_pid):
                raise RuntimeError("the program ended before it showed a window")
            for window in self.windows_of(root_pid):
                if window not in besides:
                    return window
            time.sleep(0.2)
        raise RuntimeError("no window appeared within %.0f s" % timeout)


class XTestKeys:
    """Types keys through the XTEST extension on its own connection to the display."""

    def __init__(self, display):
        x11_name = ctypes.util.find_library("X11") or "libX11.so.6"
        xtst_name = ctypes.util.find_library("Xtst") or "libXtst.so.6"
        self.x11 = ctypes.CDLL(x11_name)
        self.xtst = ctypes.CDLL(xtst_name)
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        self.connection = self.x11.XOpenDisplay(display.encode())
        if not self.connection:
            raise RuntimeError("cannot connect to display " + display)
        self.codes = {}

    def key(self, name):
        """Presses and releases the key (an X keysym name such as "g" or "Return")."""
        code = self.codes.get(name)
        if code is None:
            code = self.x11.XKeysymToKeycode(self.connection, self.x11.XStringToKeysym(name.encode()))
            if code == 0:
                raise RuntimeError("no key for " + name)
            self.codes[name] = code
        self.xtst.XTestFakeKeyEvent(self.connection, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.connection, code, 0, 0)
        self.x11.XFlush(self.connection)

    def close(self):
        if self.connection:
            self.x11.XCloseDisplay(self.connection)
            self.connection = None


class XdoKeys:
    """Probe keys through xdotool, where XTEST cannot be loaded from here. Slower: each key
    starts a program, and that start counts into the key's time."""

    def __init__(self, display):
        self.env = dict(os.environ, DISPLAY=display)
        self.started = []

    def key(self, name):
        self.started.append(subprocess.Popen(["xdotool", "key", name], env=self.env,
                                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        self.started = [p for p in self.started if p.poll() is None]

    def close(self):
        for process in self.started:
            process.wait()


def probe_keys(display):
    try:
        return XTestKeys(display)
    except (OSError, AttributeError, RuntimeError):
        return XdoKeys(display)
