"""Small helpers shared by the Python checks around the built tools."""
import json
import os
import queue
import socket
import subprocess
import sys
import tempfile
import threading
import time

BIN_DIR = os.environ.get('QUORSEL_BIN_DIR',
                         os.path.join(os.path.dirname(__file__), '..', '..', 'build', 'bin'))
LINK = os.path.join(BIN_DIR, 'quorsel-link')


class Failures:
    """What went wrong in one check run. A check goes on after a failure, so that one run shows
    them all; each is printed when it happens, so that a run ctest stops for taking too long
    still shows what had failed."""

    def __init__(self, shown=60):
        self.items = []
        self._shown = shown

    def check(self, ok, what):
        """`ok`, noted as the failure `what` when it is false."""
        if not ok:
            self.add(what)
        return ok

    def add(self, what):
        self.items.append(what)
        if len(self.items) <= self._shown:
            print('FAIL:', what, flush=True)

    def __len__(self):
        return len(self.items)

    def summary(self, name):
        """Prints how the run went; its exit status."""
        if len(self.items) > self._shown:
            print(f'({len(self.items) - self._shown} more failures not shown)')
        print(f'{name}: {len(self.items)} failure(s)' if self.items else f'{name}: passed')
        return 1 if self.items else 0


# Every check runs in a process of its own: one collector serves the script and its helpers.
failures = Failures()
check = failures.check


def wait_for(pred, timeout, interval=0.02):
    """Polls `pred` until it holds, for at most `timeout` s; one last look at the end, so that
    what came while a busy machine kept this process waiting still counts."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if pred():
            return True
        time.sleep(interval)
    return pred()


def free_port():
    """A TCP port on 127.0.0.1 that nothing listens on now: for a peer to take, or for a
    connection that must be refused."""
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def proc_status(pid, key):
    """A figure of /proc/PID/status, such as VmRSS or VmHWM (in KiB); 0 when it has none."""
    with open(f'/proc/{pid}/status') as f:
        for line in f:
            if line.startswith(key + ':'):
                return int(line.split()[1])
    return 0


def crc24q(data):
    """The CRC-24Q of RTCM 3 frames."""
    crc = 0
    for b in data:
        crc ^= b << 16
        for _ in range(8):
            crc <<= 1
            if crc & 0x1000000:
                crc ^= 0x1864CFB
    return crc & 0xFFFFFF


def stop_process(proc, timeout=5):
    """Asks a peer program to end, and kills it when it does not within `timeout` seconds."""
    proc.terminate()
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def feed_json(path, chunk=4096, session='uart_0', timeout=240):
    """Decodes a file with quorsel-feed; returns its frames as parsed JSON objects."""
    feed = os.path.join(BIN_DIR, 'quorsel-feed')
    proc = subprocess.run([feed, '--session', session, '--chunk', str(chunk), path],
                          capture_output=True, timeout=timeout)
    if proc.returncode != 0:
        sys.exit(f'quorsel-feed {path} exited {proc.returncode}: '
                 f'{proc.stderr[-2000:].decode(errors="replace")}')
    return [json.loads(line) for line in proc.stdout.decode().splitlines()]


class Devsim:
    """quorsel-devsim as a check's device: started with `args` (on a free loopback TCP port unless
    --tcp, --pty or --can say where), logging into a file of its own in `folder` (a temporary
    one when none is given). `ready` is its ready line ({} when none came within
    `ready_timeout` s), `stderr` what else it wrote (a bus plugin's messages)."""

    def __init__(self, *args, folder=None, ready_timeout=5.0):
        self._tmp = tempfile.TemporaryDirectory() if folder is None else None
        folder = self._tmp.name if self._tmp else folder
        self.log_path = os.path.join(folder, f'devsim-{time.monotonic_ns()}.log')
        if not {'--tcp', '--pty', '--can'} & set(args):
            args = ('--tcp', '127.0.0.1:0') + tuple(args)
        self.proc = subprocess.Popen([os.path.join(BIN_DIR, 'quorsel-devsim'),
                                      '--log', self.log_path, *args],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.stderr = []
        lines = queue.Queue()
        threading.Thread(target=lambda: [lines.put(l) for l in self.proc.stdout],
                         daemon=True).start()
        threading.Thread(target=lambda: self.stderr.extend(self.proc.stderr), daemon=True).start()
        try:
            self.ready = json.loads(lines.get(timeout=ready_timeout))
        except (queue.Empty, ValueError):
            self.ready = {}

    def started(self):
        return self.ready.get('event') == 'ready'

    @property
    def port(self):
        return self.ready['port']

    def events(self, kind=None):
        """The log's events so far (complete lines only), of one kind or all."""
        try:
            with open(self.log_path) as f:
                lines = [line for line in f if line.endswith('\n') and line.strip()]
        except FileNotFoundError:
            return []
        evs = [json.loads(line) for line in lines]
        return [e for e in evs if kind is None or e['event'] == kind]

    def commands(self):
        return [e['line'] for e in self.events('command')]

    def wait(self, pred, timeout=5.0):
        """Waits (bounded) until an event satisfies `pred`."""
        return wait_for(lambda: any(pred(e) for e in self.events()), timeout)

    def stop(self):
        stop_process(self.proc)
        if self._tmp:
            self._tmp.cleanup()


def start_devsim(*args, folder=None, ready_timeout=5.0):
    """A started Devsim, or the end of the check when the simulator does not start."""
    sim = Devsim(*args, folder=folder, ready_timeout=ready_timeout)
    if not sim.started():
        sim.stop()
        sys.exit(f'quorsel-devsim did not start: {sim.ready} '
                 f'{b"".join(sim.stderr).decode(errors="replace")}')
    return sim


class LinkEvent(dict):
    """An event line of quorsel-link, with the monotonic time it arrived here (`at`); it
    compares and prints as the plain object."""
    at = 0.0


class LinkProcess:
    """quorsel-link as a check's peer (behind `prefix`, such as prlimit, when given). Its stdout
    events queue up in the order they came; `printed` holds all of them, `taken` those the check
    has taken from the queue. What it wrote on stdout and stderr is kept line by line, for the
    checks of its messages and of what it must never print. Misses of the event waits that
    expect something go to `failures`."""

    def __init__(self, *args, prefix=(), env=None, failures=failures, unread_stderr=False):
        """With `unread_stderr` its stderr is a pipe that nobody reads until `read_stderr`."""
        err = subprocess.PIPE
        if unread_stderr:
            self._unread, err = os.pipe()
        self.proc = subprocess.Popen([*prefix, LINK, *args], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=err, env=env)
        self.failures = failures
        self.events = queue.Queue()
        self.printed, self.taken = [], []
        self.stdout, self.stderr = [], []
        self._ended = threading.Event()
        self._readers = [threading.Thread(target=self._read_events, daemon=True)]
        if unread_stderr:
            os.close(err)
        else:
            self._readers.append(threading.Thread(
                target=lambda: self.stderr.extend(self.proc.stderr), daemon=True))
        for reader in self._readers:
            reader.start()

    def read_stderr(self):
        """From now on its stderr pipe is read (`unread_stderr`), as it is otherwise."""
        pipe = os.fdopen(self._unread, 'rb')
        reader = threading.Thread(target=lambda: self.stderr.extend(pipe), daemon=True)
        self._readers.append(reader)
        reader.start()

    def _read_events(self):
        for line in self.proc.stdout:
            self.stdout.append(line)
            event = LinkEvent(json.loads(line))
            event.at = time.monotonic()
            self.printed.append(event)
            self.events.put(event)
        self._ended.set()
        self.events.put(None)  # wakes a waiting reader at once

    def next(self, timeout=20.0):
        """The next event; None when none came within `timeout` s or the program has ended."""
        if self._ended.is_set() and self.events.empty():
            return None
        try:
            event = self.events.get(timeout=max(0.0, timeout))
        except queue.Empty:
            return None
        if event is not None:
            self.taken.append(event)
        return event

    def until(self, want, timeout=20.0):
        """The first event that is `want` (an event name, or a test of an event) and the events
        taken up to and including it; None in its place when it did not come within `timeout` s."""
        test = want if callable(want) else lambda e: e.get('event') == want
        seen, end = [], time.monotonic() + timeout
        while True:
            event = self.next(end - time.monotonic())
            if event is None:
                return None, seen
            seen.append(event)
            if test(event):
                return event, seen

    def wait_event(self, want, timeout=20.0):
        """The first event that is `want`, as `until` finds it; a failure when it did not come."""
        event, seen = self.until(want, timeout)
        if event is None:
            name = want if isinstance(want, str) else 'awaited'
            self.failures.add(f'no {name} event within {timeout} s; saw {seen}')
        return event

    def expect(self, *wanted, timeout=20.0):
        """The next events, each compared on the keys given; a failure at the first that differs
        or does not come. As many entries as wanted (None for those that were not read)."""
        got = []
        for want in wanted:
            event = self.next(timeout)
            got.append(event)
            if event is None or any(event.get(k) != v for k, v in want.items()):
                self.failures.add(f'expected {list(wanted)}, got {got}')
                break
        return got + [None] * (len(wanted) - len(got))

    def drain(self, seconds):
        """The events that came until `seconds` s from now, taken."""
        time.sleep(seconds)
        rest = []
        while True:
            try:
                event = self.events.get_nowait()
            except queue.Empty:
                return rest
            if event is not None:
                self.taken.append(event)
                rest.append(event)

    def quiet(self, seconds=0.3):
        """A failure for any event within `seconds` s."""
        rest = self.drain(seconds)
        self.failures.check(not rest, f'unexpected events {rest}')

    def write(self, data):
        """Bytes to its input; lost when it has ended (the checks then say what is missing)."""
        try:
            self.proc.stdin.write(data)
            self.proc.stdin.flush()
        except (OSError, ValueError):
            pass

    def send(self, command):
        """A command line to its input."""
        self.write(command.encode() + b'\n')

    def close_input(self):
        try:
            self.proc.stdin.close()
        except OSError:
            pass

    def wait(self, timeout=10.0):
        """Its exit status once it has ended on its own within `timeout` s, else 'hung' and it is
        stopped. Then every event it printed is taken and all its output has been read."""
        try:
            code = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            stop_process(self.proc)
            code = 'hung'
        for reader in self._readers:
            reader.join(5)
        while self.next(0) is not None:
            pass
        return code

    def end(self, command='quit', timeout=10.0):
        """Tells it to end with `command` (None: by the end of its input) and waits as `wait`."""
        if command is None:
            self.close_input()
        else:
            self.send(command)
        return self.wait(timeout)

    def finish(self, command='quit', timeout=10.0):
        """Ends it as `end` does; a failure unless it exits 0."""
        code = self.end(command, timeout)
        return self.failures.check(code == 0, f'quorsel-link exit {code}: {self.stderr_text()}')

    def status(self, key):
        return proc_status(self.proc.pid, key)

    def stderr_text(self):
        return b''.join(self.stderr).decode(errors='replace')

    def stderr_lines(self, text):
        """Its stderr lines so far that hold `text`."""
        return [line for line in self.stderr_text().splitlines() if text in line]

    def output(self):
        """All it wrote on stdout and stderr."""
        return b''.join(self.stdout + self.stderr)
