"""How often a program's window is repainted: the DAMAGE extension on the root window of
the cell's own X server (where the program is the only client that draws) reports every
drawing to the screen. A repaint is a burst of such reports; reports less than GAP
seconds apart belong to one burst (a paint flushed as several rectangles)."""

import ctypes
import ctypes.util
import select
import threading
import time

GAP = 0.004
X_DAMAGE_REPORT_RAW_RECTANGLES = 0
X_DAMAGE_NOTIFY = 0


class PaintCounter:
    """Counts the repaints of one display from a thread of its own, on its own connection."""

    def __init__(self, display):
        x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        damage = ctypes.CDLL(ctypes.util.find_library("Xdamage") or "libXdamage.so.1")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XConnectionNumber.argtypes = [ctypes.c_void_p]
        x11.XPending.argtypes = [ctypes.c_void_p]
        x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        damage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                                 ctypes.POINTER(ctypes.c_int)]
        damage.XDamageCreate.restype = ctypes.c_ulong
        damage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
        self.x11 = x11
        self.connection = x11.XOpenDisplay(display.encode())
        if not self.connection:
            raise RuntimeError("cannot connect to display " + display)
        event_base = ctypes.c_int()
        error_base = ctypes.c_int()
        if not damage.XDamageQueryExtension(self.connection, ctypes.byref(event_base),
                                            ctypes.byref(error_base)):
            x11.XCloseDisplay(self.connection)
            raise RuntimeError("the display has no DAMAGE extension")
        self.notify = event_base.value + X_DAMAGE_NOTIFY
        damage.XDamageCreate(self.connection, x11.XDefaultRootWindow(self.connection),
                             X_DAMAGE_REPORT_RAW_RECTANGLES)
        x11.XFlush(self.connection)
        self.lock = threading.Lock()
        self.bursts = []          # the time (time.monotonic) each repaint began
        self.last = None
        self.stopping = False
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        event = ctypes.create_string_buffer(192)   # XEvent is 24 longs
        fd = self.x11.XConnectionNumber(self.connection)
        while not self.stopping:
            select.select([fd], [], [], 0.2)
            while self.x11.XPending(self.connection) > 0:
                self.x11.XNextEvent(self.connection, event)
                if ctypes.c_int.from_buffer(event).value != self.notify:
                    continue
                now = time.monotonic()
                with self.lock:
                    if self.last is None or now - self.last > GAP:
                        self.bursts.append(now)
                    self.last = now

    def paints_between(self, start, end):
        """How many repaints began from `start` to `end` (time.monotonic values)."""
        with self.lock:
            return sum(1 for t in self.bursts if start <= t <= end)

    def close(self):
        self.stopping = True
        self.thread.join()
        self.x11.XCloseDisplay(self.connection)
