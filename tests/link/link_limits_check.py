#!/usr/bin/env python3
"""quorsel-link under hostile local input: with few descriptors left (a lowered RLIMIT_NOFILE)
and more JSON API clients than fit, it stops accepting with one warning, stays responsive, and
takes the waiting clients once descriptors free; a command line without end on stdin is refused
with one event, costs no memory, and the commands after it still run; a password file without a
line end (/dev/zero) is refused at once."""
import json
import os
import queue
import socket
import subprocess
import sys
import tempfile
import threading
import time

BIN = os.environ.get('QUORSEL_BIN_DIR', 'build/bin')
LINK = os.path.join(BIN, 'quorsel-link')
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print('FAIL:', what, flush=True)
    return ok


def wait_for(pred, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if pred():
            return True
        time.sleep(0.02)
    return pred()


def closed_port():
    s = socket.socket()
    s.bind(('127.0.0.1', 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Link:
    """quorsel-link (behind `prefix`, such as prlimit) with its events and stderr lines."""

    def __init__(self, *args, prefix=(), env=None):
        self.proc = subprocess.Popen([*prefix, LINK, *args], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        self.events = queue.Queue()
        self.log = []
        threading.Thread(target=self._events, daemon=True).start()
        threading.Thread(target=self._log, daemon=True).start()

    def _events(self):
        for line in self.proc.stdout:
            self.events.put(json.loads(line))

    def _log(self):
        for line in self.proc.stderr:
            self.log.append(line.decode(errors='replace').rstrip('\n'))

    def lines(self, text):
        return [l for l in list(self.log) if text in l]

    def wait_event(self, name, timeout=10):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                ev = self.events.get(timeout=max(0.01, end - time.monotonic()))
            except queue.Empty:
                break
            if ev['event'] == name:
                return ev
        return None

    def send(self, data):
        try:
            self.proc.stdin.write(data)
            self.proc.stdin.flush()
        except OSError:  # it ended; the checks say what is missing
            pass

    def status(self, key):
        with open(f'/proc/{self.proc.pid}/status') as f:
            for line in f:
                if line.startswith(key + ':'):
                    return int(line.split()[1])
        return 0

    def stop(self):
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            return self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return 'hung'


def descriptors(tmp):
    """More JSON API clients than descriptors: one warning, waiting clients taken later."""
    env = dict(os.environ)
    if 'UBSAN_OPTIONS' in env:
        # The sanitizer's check of dynamic types reads the object through a pipe of its own;
        # without a free descriptor it reports every first check as a bad object.
        path = os.path.join(tmp, 'ubsan-suppressions')
        with open(path, 'w') as f:
            f.write('vptr:*\n')
        env['UBSAN_OPTIONS'] += ':suppressions=' + path
    link = Link('--no-probe', 'tcp', '127.0.0.1', str(closed_port()),
                prefix=('prlimit', '--nofile=64'), env=env)
    ports = link.wait_event('ports')
    if not check(ports, 'descriptors: no ports event'):
        link.stop()
        return
    clients = []
    for _ in range(100):
        s = socket.socket()
        s.setblocking(False)
        try:
            s.connect(('127.0.0.1', ports['json']))
        except BlockingIOError:
            pass
        clients.append(s)
    if not check(wait_for(lambda: link.lines('cannot accept a new client'), 15),
                 f'descriptors: no warning about the descriptors; log {link.log[-5:]}'):
        link.stop()
        return
    stalled = time.monotonic()
    # Still responsive while clients wait: a command gets its answer.
    link.send(b'write 01\n')
    check(link.wait_event('write_refused'), 'descriptors: no answer to a command while stalled')
    accepted = len(link.lines('client connected'))
    check(0 < accepted < 100, f'descriptors: {accepted} clients accepted with 64 descriptors')
    for s in clients[:50]:
        s.close()
    again = []
    check(wait_for(lambda: again.extend(link.lines('accepting clients again')) or again, 15),
          'descriptors: accepting did not start again after clients left')
    # Tried again every 250 ms, never in a loop: the tries fit the time the stall lasted.
    if again:
        tries = int(again[0].split('(')[1].split()[0])
        seconds = time.monotonic() - stalled
        check(1 <= tries <= seconds / 0.25 + 3,
              f'descriptors: {tries} tries in {seconds:.1f} s: {again[0]}')
    check(wait_for(lambda: len(link.lines('client connected')) == 100, 15),
          f'descriptors: {len(link.lines("client connected"))} of 100 clients accepted')
    check(len(link.lines('cannot accept a new client')) == 1,
          f'descriptors: warnings {link.lines("cannot accept a new client")}')
    for s in clients[50:]:
        s.close()
    check(link.stop() == 0, 'descriptors: quorsel-link did not end cleanly')


def long_command():
    """A command line without end: refused once, memory flat, the next command runs."""
    link = Link('--no-probe', 'tcp', '127.0.0.1', str(closed_port()))
    if not check(link.wait_event('ports'), 'long line: no ports event'):
        link.stop()
        return
    before = link.status('VmRSS')

    def flood():
        link.send(b'write ')
        block = b'ab' * (1 << 20)
        for _ in range(32):  # 64 MiB without a line end
            link.send(block)
        link.send(b'\nwrite 0102\n')
    writer = threading.Thread(target=flood, daemon=True)
    writer.start()
    writer.join(60)
    if not check(not writer.is_alive(), 'long line: 64 MiB not read within 60 s'):
        link.proc.kill()
        link.stop()
        return
    refused = link.wait_event('command_refused', 30)
    check(refused and '1048576' in refused.get('message', ''), f'long line: event {refused}')
    check(link.wait_event('write_refused', 30), 'long line: the next command did not run')
    grown_mib = (link.status('VmHWM') - before) / 1024
    check(grown_mib < 32, f'long line: memory grew by {grown_mib:.0f} MiB')
    # The same at the end of the input, without any line end.
    link.send(b'x' * (2 << 20))
    link.proc.stdin.close()
    check(link.wait_event('command_refused', 30), 'long line: an unterminated last line taken')
    check(link.stop() == 0, 'long line: quorsel-link did not end cleanly')


def password_file(tmp):
    target = f'127.0.0.1:{closed_port()}/MOUNT'
    for path, refused in (('/dev/zero', True), ('long', True), ('short', False)):
        if path == 'long':
            path = os.path.join(tmp, 'long')
            with open(path, 'wb') as f:
                f.write(b'p' * 4097 + b'\n')
        elif path == 'short':
            path = os.path.join(tmp, 'short')
            with open(path, 'wb') as f:
                f.write(b'p' * 4096 + b'\r\nsecond line\n')
        try:
            proc = subprocess.run([LINK, '--no-probe', '--ntrip', target, '--ntrip-password-file',
                                   path, 'tcp', '127.0.0.1', str(closed_port())],
                                  input=b'quit\n', capture_output=True, timeout=20)
        except subprocess.TimeoutExpired:
            check(False, f'password file {path}: quorsel-link did not end')
            continue
        said = proc.stderr.decode(errors='replace')
        if refused:
            check(proc.returncode == 2 and 'longer than 4096 bytes' in said,
                  f'password file {path}: exit {proc.returncode}, {said[:200]}')
        else:
            check(proc.returncode == 0 and b'"ntrip_state"' in proc.stdout,
                  f'password file {path}: exit {proc.returncode}, {said[:200]}')


def main():
    with tempfile.TemporaryDirectory() as tmp:
        descriptors(tmp)
        long_command()
        password_file(tmp)
    print('link limits:', 'failed' if failures else 'ok')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
