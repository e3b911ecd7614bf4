"""A private X display for tests that need a real window system: Xvfb picks a free display
itself (-displayfd), so parallel tests never race for one. Also runs a command under it:
    python3 xvfb_session.py CMD [ARGS...]
on a 1280 x 800 screen, or the size QUORSEL_XVFB_SCREEN gives ("1600x1000x24").
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quorsel_testlib import stop_process  # noqa: E402


class XvfbSession:
    def __init__(self, size="1280x800x24"):
        self.size = size
        self.proc = None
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
        return self

    def env(self, base=None):
        env = dict(os.environ if base is None else base)
        env["DISPLAY"] = self.display
        env["QT_QPA_PLATFORM"] = "xcb"
        return env

    def __exit__(self, *exc):
        stop_process(self.proc)


if __name__ == "__main__":
    with XvfbSession(os.environ.get("QUORSEL_XVFB_SCREEN", "1280x800x24")) as session:
        sys.exit(subprocess.call(sys.argv[1:], env=session.env()))
