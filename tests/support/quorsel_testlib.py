"""Small helpers shared by the Python checks around the built tools."""
import json
import os
import queue
import subprocess
import sys
import tempfile
import threading
import time

BIN_DIR = os.environ.get('QUORSEL_BIN_DIR',
                         os.path.join(os.path.dirname(__file__), '..', '..', 'build', 'bin'))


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
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if any(pred(e) for e in self.events()):
                return True
            time.sleep(0.02)
        return any(pred(e) for e in self.events())

    def stop(self):
        stop_process(self.proc)
        if self._tmp:
            self._tmp.cleanup()
