"""Start-up of the real `quorsel` binary, each case from a fresh temporary folder holding a copy
of the program (files "beside the executable" live there), on a private Xvfb display:
  - an update marker at most 600 s old, or dated in the future, refuses the start with a box,
    exit code 0, the marker kept and a log file written;
  - an older marker is deleted with a box and the program starts;
  - closing the main window writes its geometry and window state and exits 0;
  - a settings file found readable by all (umask 022) is the user's own only (mode 0600) from
    the start and after the program has written it, the NTRIP password in it kept;
  - with a stderr that nobody reads, a thousand clients that come and go on the raw bridge
    neither stop the program nor its closing;
  - with "mainwindow/auto_update" on and a newer stable version served (Python's http.server on
    127.0.0.1), the "Check for Updates" window opens by itself about 1.5 s after start; with it
    off the server sees no request.
Boxes and the window are closed as a window manager would (WM_DELETE_WINDOW).
"""
import glob
import http.server
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

from Xlib import X, display, protocol

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from xvfb_session import XvfbSession  # noqa: E402

BIN = os.path.join(os.environ.get("QUORSEL_BIN_DIR", "build/bin"), "quorsel")
TITLE = "Quorsel 1.7.8.8"
WAIT_S = 20
failures = []
passes = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    (passes if ok else failures).append(what)


def top_windows(d):
    out = []
    stack = [d.screen().root]
    while stack:
        w = stack.pop()
        try:
            name = w.get_wm_name()
            attrs = w.get_attributes()
            children = w.query_tree().children
        except Exception:
            continue
        if name and attrs.map_state == X.IsViewable:
            out.append((w, str(name)))
        stack.extend(children)
    return out


def wait_window(d, title, proc):
    deadline = time.monotonic() + WAIT_S
    while time.monotonic() < deadline:
        for w, name in top_windows(d):
            if name == title:
                return w
        if proc.poll() is not None:
            return None
        time.sleep(0.1)
    return None


def close_window(d, w):
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=w, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    w.send_event(event)
    d.flush()


def prepare(folder, auto_update=False, check_url=None):
    exe = os.path.join(folder, "quorsel")
    shutil.copy2(BIN, exe)
    with open(os.path.join(folder, "settings.ini"), "w") as f:
        f.write("[mainwindow]\nauto_update=%s\n" % ("true" if auto_update else "false"))
        if check_url:
            f.write("[app_update]\ncheck_url=%s\n" % check_url)
        f.write("[ntrip_client]\npasswd=s3cret\n")
    return exe


def settings_mode(folder):
    return os.stat(os.path.join(folder, "settings.ini")).st_mode & 0o777


class VersionServer:
    """http.server on a free port of 127.0.0.1 serving a version document; keeps the paths asked
    for."""

    def __init__(self, version):
        self.folder = tempfile.TemporaryDirectory()
        self.requests = []
        requests = self.requests
        folder = self.folder.name

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=folder, **kwargs)

            def log_message(self, *args):
                requests.append(self.path)

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        port = self.httpd.server_address[1]
        self.url = "http://127.0.0.1:%d/version.json" % port
        entry = {"LatestVersion": version, "Url": "http://127.0.0.1:%d/setup.run" % port,
                 "UpdateTime": "2024-05-01", "ReleaseNote": "Fixes"}
        with open(os.path.join(folder, "version.json"), "w") as f:
            json.dump({"stable": entry}, f)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()
        self.folder.cleanup()


def write_marker(folder, age_s):
    marker = os.path.join(folder, "Quorsel.updating")
    with open(marker, "w") as f:
        f.write("x")
    t = time.time() - age_s
    os.utime(marker, (t, t))
    return marker


def log_files(folder):
    return glob.glob(os.path.join(folder, "log", "quorsel-*.log"))


def settings_text(folder):
    with open(os.path.join(folder, "settings.ini")) as f:
        return f.read()


def run(session, folder, exe):
    env = session.env()
    env["XDG_RUNTIME_DIR"] = env.get("XDG_RUNTIME_DIR") or folder
    return subprocess.Popen([exe], cwd=folder, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def finish(proc):
    try:
        return proc.wait(timeout=WAIT_S)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        return None


def refused_start(session, d, label, age_s):
    with tempfile.TemporaryDirectory() as folder:
        exe = prepare(folder)
        marker = write_marker(folder, age_s)
        proc = run(session, folder, exe)
        box = wait_window(d, "Update In Progress", proc)
        check(box is not None, label + ": the 'Update In Progress' box appears")
        check(all(name != TITLE for _, name in top_windows(d)),
              label + ": no main window is built")
        if box is not None:
            close_window(d, box)
        check(finish(proc) == 0, label + ": exit code 0")
        check(os.path.exists(marker), label + ": the marker stays")
        check(len(log_files(folder)) == 1, label + ": a log file was written")


def stale_marker_then_close(session, d):
    with tempfile.TemporaryDirectory() as folder:
        exe = prepare(folder)
        marker = write_marker(folder, 700)
        proc = run(session, folder, exe)
        box = wait_window(d, "Update May Be Incomplete", proc)
        check(box is not None, "stale marker: the 'Update May Be Incomplete' box appears")
        check(not os.path.exists(marker), "stale marker: deleted before the box")
        if box is not None:
            close_window(d, box)
        window = wait_window(d, TITLE, proc)
        check(window is not None, "stale marker: the main window opens after the box")
        if window is not None:
            close_window(d, window)
        check(finish(proc) == 0, "stale marker: closing exits 0")


def start_with_server(session, d, folder, server, auto_update):
    """Starts the program with `server` as its update server; returns it and its main window."""
    exe = prepare(folder, auto_update=auto_update, check_url=server.url)
    del server.requests[:]
    proc = run(session, folder, exe)
    return proc, wait_window(d, TITLE, proc)


def normal_start_and_close(session, d, server):
    with tempfile.TemporaryDirectory() as folder:
        proc, window = start_with_server(session, d, folder, server, auto_update=False)
        check(window is not None, "no marker: the main window '%s' opens" % TITLE)
        check(settings_mode(folder) == 0o600,
              "settings.ini found readable by all is the user's own from the start (%o)"
              % settings_mode(folder))
        check(len(log_files(folder)) == 1, "no marker: a log file is written beside the program")
        time.sleep(2.5)
        check(server.requests == [], "automatic update check off: the server sees no request")
        if window is not None:
            close_window(d, window)
        check(finish(proc) == 0, "no marker: closing exits 0")
        text = settings_text(folder)
        check("\ngeometry=@ByteArray(" in text, "closing writes mainwindow/geometry")
        check("\nwindowState=@ByteArray(" in text, "closing writes mainwindow/windowState")
        check(settings_mode(folder) == 0o600 and "\npasswd=s3cret\n" in text,
              "written at closing, settings.ini stays the user's own with the password (%o)"
              % settings_mode(folder))


def unread_stderr(session, d):
    """stderr a pipe that nobody reads; the raw bridge's clients come and go a thousand times."""
    with tempfile.TemporaryDirectory() as folder:
        exe = prepare(folder)
        env = session.env()
        env["XDG_RUNTIME_DIR"] = env.get("XDG_RUNTIME_DIR") or folder
        unread, err = os.pipe()
        proc = subprocess.Popen([exe], cwd=folder, env=env, stdout=subprocess.DEVNULL,
                                stderr=err)
        os.close(err)
        try:
            window = wait_window(d, TITLE, proc)
            check(window is not None, "unread stderr: the main window opens")
            port = None
            deadline = time.monotonic() + WAIT_S
            while port is None and time.monotonic() < deadline:
                for path in log_files(folder):
                    with open(path, errors="replace") as f:
                        found = re.search(r"\[RawProxyServer\] listening on port (\d+)", f.read())
                    if found:
                        port = int(found.group(1))
                time.sleep(0.1)
            check(port is not None, "unread stderr: the log names the raw bridge's port")
            churned = 0
            while port and churned < 1000:
                try:
                    with socket.create_connection(("127.0.0.1", port), timeout=5):
                        churned += 1
                except OSError:
                    break
            check(churned == 1000, "unread stderr: %d of 1000 clients accepted" % churned)
            if window is not None:
                close_window(d, window)
            check(finish(proc) == 0, "unread stderr: closing exits 0")
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            os.close(unread)


def automatic_update_check(session, d, server):
    with tempfile.TemporaryDirectory() as folder:
        # Timed from the process start: the check is armed for 1.5 s in the window's constructor,
        # which a loaded machine may show late, so the window's appearance is no reference.
        started = time.monotonic()
        proc, window = start_with_server(session, d, folder, server, auto_update=True)
        check(window is not None, "automatic update check: the main window opens")
        dialog = wait_window(d, "Check for Updates", proc)
        delay = time.monotonic() - started
        check(dialog is not None, "automatic update check: 'Check for Updates' opens by itself")
        check(1.4 <= delay <= 8.0, "automatic update check: about 1.5 s after start (%.2f s)" % delay)
        check(server.requests == ["/version.json"], "automatic update check: one version request")
        # Closing the main window also closes the update window; the program ends normally.
        if window is not None:
            close_window(d, window)
        check(finish(proc) == 0, "automatic update check: closing exits 0")
        check("\ngeometry=@ByteArray(" in settings_text(folder),
              "automatic update check: closing writes mainwindow/geometry")


def main():
    os.umask(0o022)  # the usual mask: files made without a mode of their own are readable by all
    if not os.path.exists(BIN):
        print("FAIL quorsel not built at " + BIN)
        return 1
    with XvfbSession() as session:
        d = display.Display(session.display)
        refused_start(session, d, "marker 590 s old", 590)
        refused_start(session, d, "marker in the future", -3600)
        stale_marker_then_close(session, d)
        unread_stderr(session, d)
        server = VersionServer("9.0.0")
        try:
            normal_start_and_close(session, d, server)
            automatic_update_check(session, d, server)
        finally:
            server.close()
        d.close()
    print("%d passed, %d failed" % (len(passes), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
