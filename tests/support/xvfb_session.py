"""A private X display for tests that need a real window system: Xvfb picks a free display
itself (-displayfd), so parallel tests never race for one. Optionally with a window manager on
it, which frames every window as a desktop does (title bar and borders, put around a window only
after it is shown). Also runs a command under it:
    python3 xvfb_session.py CMD [ARGS...]
on a 1280 x 800 screen, or the size QUORSEL_XVFB_SCREEN gives ("1600x1000x24"), with the window
manager QUORSEL_XVFB_WM names ("openbox"), if any.
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quorsel_testlib import stop_process  # noqa: E402

WM_READY_S = 10


class XvfbSession:
    def __init__(self, size="1280x800x24", window_manager=None):
        self.size = size
        self.window_manager = window_manager
        self.proc = None
        self.wm = None
        self.display = None

    def __enter__(self):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", self.size, "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.proc.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        if self.window_manager:
            self._start_window_manager()
        return self

    def _start_window_manager(self):
        self.wm = subprocess.Popen([self.window_manager], env=self.env(),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # A window shown before the manager runs would be framed only when the manager takes
        # it over: wait for the manager to announce itself on the root window.
        from Xlib import display
        d = display.Display(self.display)
        try:
            check = d.intern_atom("_NET_SUPPORTING_WM_CHECK")
            deadline = time.monotonic() + WM_READY_S
            while time.monotonic() < deadline and self.wm.poll() is None:
                if d.screen().root.get_full_property(check, 0) is not None:
                    return
                time.sleep(0.05)
        finally:
            d.close()
        self.__exit__()
        raise RuntimeError(self.window_manager + " did not start")

    def env(self, base=None):
        env = dict(os.environ if base is None else base)
        env["DISPLAY"] = self.display
        env["QT_QPA_PLATFORM"] = "xcb"
        return env

    def __exit__(self, *exc):
        if self.wm:
            stop_process(self.wm)
        stop_process(self.proc)


if __name__ == "__main__":
    with XvfbSession(os.environ.get("QUORSEL_XVFB_SCREEN", "1280x800x24"),
                     os.environ.get("QUORSEL_XVFB_WM")) as session:
        sys.exit(subprocess.call(sys.argv[1:], env=session.env()))
