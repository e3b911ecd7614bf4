#!/usr/bin/env python3
"""Recordings that lose nothing, end to end with the built tools:
- `quorsel-link --record` killed with SIGKILL while quorsel-devsim streams at 10 Hz: the file
  already holds the device's identity and the frames up to a second or so before the kill, and
  both the independent MCAP reader (npm @mcap/core, CRCs checked) and `quorsel-feed --mcap` read
  them; SIGHUP finishes a recording like SIGTERM;
- `--record` refuses a path that is not a regular file (a FIFO, a socket, a folder, a link to a
  FIFO) with a clear message and exit code 1, and leaves it as it was;
- a TCP device that sends as fast as it can: every frame is recorded while the link's memory
  stays bounded (the link stops reading while the recorder catches up);
- `quorsel-feed --mcap` on damaged copies of a recording (a chunk length of 2^63, a flipped bit,
  a cut) prints every frame it can read, one line per skipped span, and exits 1; its output on
  a full disk (a file size limit) exits 1 with the reason.
Every peer listens on 127.0.0.1; everything is written into a temporary folder.
"""
import json
import os
import queue
import resource
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from quorsel_testlib import BIN_DIR, stop_process  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
READER = os.path.join(HERE, 'mcap-check', 'read_recording.mjs')
DEVSIM = os.path.join(BIN_DIR, 'quorsel-devsim')
LINK = os.path.join(BIN_DIR, 'quorsel-link')
FEED = os.path.join(BIN_DIR, 'quorsel-feed')
# Instrumented programs run slower and take more memory for their own bookkeeping.
SANITIZED = 'ASAN_OPTIONS' in os.environ

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


def wait_until(predicate, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.1)
    return predicate()


def start_devsim(tmp, rate, *extra):
    proc = subprocess.Popen([DEVSIM, '--tcp', '127.0.0.1:0', '--stream', 'KR91', '--rate',
                             str(rate), '--product', 'KR-INS-200', '--serial', 'SN31',
                             '--log', os.path.join(tmp, f'devsim-{rate}.log'), *extra],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    ready = json.loads(proc.stdout.readline())
    if ready.get('event') != 'ready':
        sys.exit(f'devsim not ready: {ready}')
    return proc, ready['port']


class Link:
    """quorsel-link with its stdout events in a queue."""

    def __init__(self, *args):
        self.proc = subprocess.Popen([LINK, '--json-port', '0', *args], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.events = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.events.put(json.loads(line))
        self.events.put(None)

    def wait_for(self, name, timeout=20.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                ev = self.events.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                break
            if ev is None:
                break
            self.seen.append(ev)
            if ev.get('event') == name:
                return ev
        failures.append(f'no {name} event; saw {self.seen}')
        return None

    def finish(self, timeout=60.0):
        try:
            code = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            stop_process(self.proc)
            code = None
        while True:
            try:
                ev = self.events.get(timeout=5)
            except queue.Empty:
                break
            if ev is None:
                break
            self.seen.append(ev)
        return code


def read_independently(path):
    """What the independent reader's streaming reader finds before the end or the first problem
    (a file cut by a crash has no closing magic)."""
    script = ("import {McapStreamReader} from '@mcap/core'; import {readFileSync} from 'fs';"
              "const r = new McapStreamReader({validateCrcs: true}); let n = 0, info = null;"
              "r.append(readFileSync(process.argv[1]));"
              "try { for (let x; (x = r.nextRecord()); ) { if (x.type === 'Message') ++n;"
              " if (x.type === 'Metadata' && x.name === 'device_info')"
              " info = Object.fromEntries(x.metadata); } } catch (e) {}"
              "console.log(JSON.stringify({messages: n, device_info: info}));")
    run = subprocess.run(['node', '--input-type=module', '-e', script, path], capture_output=True,
                         text=True, timeout=120, cwd=os.path.join(HERE, 'mcap-check'))
    if not check(run.returncode == 0, f'independent reader on {path}: {run.stderr.strip()}'):
        return {'messages': 0, 'device_info': None}
    return json.loads(run.stdout)


def disk_full_at(size):
    """For a child: its files cannot grow beyond `size` bytes, as on a full disk."""
    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return limit


def feed(path, stdout=subprocess.PIPE, preexec_fn=None):
    run = subprocess.run([FEED, '--mcap', path], stdout=stdout, stderr=subprocess.PIPE,
                         timeout=300, preexec_fn=preexec_fn)
    lines = run.stdout.decode().splitlines() if run.stdout else []
    return run.returncode, lines[1:], run.stderr.decode().splitlines()


def killed_recording(tmp):
    devsim, port = start_devsim(tmp, 10)
    try:
        mcap = os.path.join(tmp, 'killed.mcap')
        link = Link('--record', mcap, 'tcp', '127.0.0.1', str(port))
        started = link.wait_for('recording')
        check(started is not None and any(e.get('event') == 'identity' for e in link.seen),
              f'the recording starts once the identity is read: {link.seen}')
        # At 10 Hz a chunk of the writer's size takes ten minutes; frames reach the file within
        # about a second all the same.
        arrived = wait_until(lambda: read_independently(mcap)['messages'] >= 20, 60)
        check(arrived, 'frames reach the file while recording at 10 Hz')
        link.proc.send_signal(signal.SIGKILL)
        link.finish()
    finally:
        stop_process(devsim)
    info = read_independently(mcap)
    device = info.get('device_info') or {}
    check(info['messages'] >= 20, f'after SIGKILL the file holds {info["messages"]} frames')
    check(device.get('product_name') == 'KR-INS-200' and device.get('serial_number') == 'SN31',
          f'after SIGKILL the file holds the identity: {device}')
    code, frames, errors = feed(mcap)
    check(code == 1 and len(frames) == info['messages'] and
          any('does not end with the MCAP magic' in e for e in errors),
          f'quorsel-feed on the killed recording: exit {code}, {len(frames)} frames, {errors}')


def hangup_finishes(tmp):
    devsim, port = start_devsim(tmp, 100)
    try:
        mcap = os.path.join(tmp, 'hangup.mcap')
        link = Link('--no-probe', '--record', mcap, 'tcp', '127.0.0.1', str(port))
        link.wait_for('recording')
        time.sleep(0.5)
        link.proc.send_signal(signal.SIGHUP)
        code = link.finish()
    finally:
        stop_process(devsim)
    check(code == 0 and {'event': 'recording', 'recording': False} in link.seen,
          f'SIGHUP: exit {code}, {link.seen}')
    run = subprocess.run(['node', READER, '--count', mcap], capture_output=True, text=True,
                         timeout=120)
    summary = json.loads(run.stdout.splitlines()[0]) if run.returncode == 0 else {}
    check(summary.get('messages', 0) > 0 and summary.get('summary_messages') == summary['messages'],
          f'a recording ended by SIGHUP is complete: {run.stdout[:200]} {run.stderr[:200]}')


def refused_targets(tmp):
    folder = os.path.join(tmp, 'targets')
    os.mkdir(folder)
    fifo = os.path.join(folder, 'fifo.mcap')
    os.mkfifo(fifo)
    sock_path = os.path.join(folder, 'socket.mcap')
    sock = socket.socket(socket.AF_UNIX)
    sock.bind(sock_path)
    directory = os.path.join(folder, 'dir.mcap')
    os.mkdir(directory)
    link_to_fifo = os.path.join(folder, 'link.mcap')
    os.symlink(fifo, link_to_fifo)
    csv_fifo = os.path.join(folder, 'withcsv.csv')
    os.mkfifo(csv_fifo)
    cases = [(fifo, [], fifo, 'a named pipe (FIFO)'), (sock_path, [], sock_path, 'a socket'),
             (directory, [], directory, 'a folder'),
             (link_to_fifo, [], link_to_fifo, 'a link to a named pipe (FIFO)'),
             (os.path.join(folder, 'withcsv.mcap'), ['--csv'], csv_fifo, 'a named pipe (FIFO)')]
    devsim, port = start_devsim(tmp, 10)
    try:
        for path, extra, refused, kind in cases:
            before = os.lstat(refused)
            link = Link('--no-probe', '--record', path, *extra, 'tcp', '127.0.0.1', str(port))
            code = link.finish()
            errors = [e['message'] for e in link.seen if e.get('event') == 'recording_error']
            expected = (f'Cannot record to {refused}: it is {kind}, not a regular file; it was '
                        'left as it is.')
            after = os.lstat(refused)
            check(code == 1 and errors == [expected],
                  f'--record {os.path.basename(path)}: exit {code}, {errors}')
            check(after.st_ino == before.st_ino and after.st_mode == before.st_mode,
                  f'{os.path.basename(refused)} was changed')
        check(not os.path.exists(os.path.join(folder, 'withcsv.mcap')),
              'a refused CSV path leaves no MCAP file behind')
    finally:
        sock.close()
        stop_process(devsim)


def fast_source(tmp):
    """A TCP device that sends recorded device bytes as fast as TCP takes them."""
    devsim, port = start_devsim(tmp, 1000, '--stream', 'KR91,KR81,KR83')
    sample = bytearray()
    try:
        with socket.create_connection(('127.0.0.1', port), timeout=5) as s:
            while len(sample) < 1 << 20:
                sample += s.recv(65536)
    finally:
        stop_process(devsim)
    start = sample.find(b'\x5a\xa5')
    block = bytes(sample[start:sample.rfind(b'\x5a\xa5')])
    frames_per_block = sum(1 for line in subprocess.run(
        [FEED, '-'], input=block, capture_output=True, timeout=60).stdout.splitlines())
    total_mb = 4 if SANITIZED else 40
    blocks = total_mb * 1000000 // len(block) + 1

    server = socket.socket()
    server.bind(('127.0.0.1', 0))
    server.listen(1)
    sent = threading.Event()

    def serve():
        conn, _ = server.accept()
        with conn:
            for _ in range(blocks):
                conn.sendall(block)
            sent.set()
            try:
                conn.recv(1)  # until the link goes
            except OSError:
                pass

    threading.Thread(target=serve, daemon=True).start()
    mcap = os.path.join(tmp, 'fast.mcap')
    link = Link('--no-probe', '--record', mcap, 'tcp', '127.0.0.1', str(server.getsockname()[1]))
    link.wait_for('recording')
    check(sent.wait(300), 'the fast source could send everything')

    def cpu():
        fields = open(f'/proc/{link.proc.pid}/stat').read().rsplit(')', 1)[1].split()
        return int(fields[11]) + int(fields[12])

    # Done once the link has been idle for a while: everything it read is recorded.
    last, idle = cpu(), 0
    deadline = time.monotonic() + 300
    while idle < 10 and time.monotonic() < deadline:
        time.sleep(0.2)
        now = cpu()
        idle = idle + 1 if now == last else 0
        last = now
    peak_kib = next(int(line.split()[1]) for line in open(f'/proc/{link.proc.pid}/status')
                    if line.startswith('VmHWM'))
    link.proc.stdin.write(b'quit\n')
    link.proc.stdin.flush()
    code = link.finish()
    server.close()
    warnings = [e for e in link.seen if e.get('event') == 'recording_warning']
    check(code == 0 and not warnings, f'fast source: exit {code}, {warnings}')
    run = subprocess.run(['node', READER, '--count', mcap], capture_output=True, text=True,
                         timeout=300)
    summary = json.loads(run.stdout.splitlines()[0]) if run.returncode == 0 else {}
    check(summary.get('messages') == blocks * frames_per_block,
          f'fast source: {summary.get("messages")} of {blocks * frames_per_block} frames recorded '
          f'({run.stderr[:200]})')
    # Read all at once, the frames of 40 MB take over 450 MiB; the link holds back instead.
    if not SANITIZED:
        check(peak_kib < 300 * 1024, f'fast source: the link peaked at {peak_kib // 1024} MiB')
    os.remove(mcap)


def chunk_offsets(data):
    """The chunk index of a finished recording: (start, length) of each chunk."""
    summary_start = struct.unpack_from('<Q', data, len(data) - 8 - 20)[0]
    pos, chunks = summary_start, []
    while pos < len(data) - 8 - 29:
        op, length = data[pos], struct.unpack_from('<Q', data, pos + 1)[0]
        if op == 0x08:
            chunks.append(struct.unpack_from('<QQ', data, pos + 9 + 16))
        pos += 9 + length
    return chunks


def damaged_copies(tmp):
    devsim, port = start_devsim(tmp, 400)
    try:
        mcap = os.path.join(tmp, 'clean.mcap')
        link = Link('--no-probe', '--record', mcap, 'tcp', '127.0.0.1', str(port))
        link.wait_for('recording')
        # Chunks close at least once a second: a few seconds give a few chunks.
        wait_until(lambda: False, 3.5)
        link.proc.stdin.write(b'quit\n')
        link.proc.stdin.flush()
        link.finish()
    finally:
        stop_process(devsim)
    data = open(mcap, 'rb').read()
    code, clean, errors = feed(mcap)
    chunks = chunk_offsets(data)
    if not check(code == 0 and not errors and len(chunks) >= 3,
                 f'clean recording: exit {code}, {errors}, {len(chunks)} chunks'):
        return
    # The frames of each chunk, as the independent reader sees them, by the messages' order.
    first, second = chunks[0], chunks[1]

    def variant(name, damage):
        path = os.path.join(tmp, f'{name}.mcap')
        with open(path, 'wb') as f:
            f.write(damage(bytearray(data)))
        return feed(path)

    def huge_length(b):
        struct.pack_into('<Q', b, first[0] + 1, 1 << 63)
        return b

    code, frames, errors = variant('length', huge_length)
    check(code == 1 and frames == clean and len(errors) == 2 and
          'damaged record header' in errors[0],
          f'chunk length 2^63: exit {code}, {len(frames)} of {len(clean)} frames, {errors}')

    def flipped(b):
        b[second[0] + second[1] // 2] ^= 0x10
        return b

    code, frames, errors = variant('flipped', flipped)
    spans = [e for e in errors if e.startswith('quorsel-feed: skipped ')]
    check(code == 1 and len(spans) == 1 and f'at offset {second[0]}:' in spans[0] and
          0 < len(frames) < len(clean) and all(f in clean for f in frames),
          f'flipped bit in a chunk: exit {code}, {len(frames)} of {len(clean)} frames, {errors}')

    code, frames, errors = variant('cut', lambda b: b[:second[0] + second[1] // 2])
    check(code == 1 and frames == clean[:len(frames)] and 0 < len(frames) < len(clean) and
          any(e.startswith('quorsel-feed: skipped ') for e in errors),
          f'cut in a chunk: exit {code}, {len(frames)} of {len(clean)} frames, {errors}')

    with open(os.path.join(tmp, 'full.jsonl'), 'wb') as full:
        code, _, errors = feed(mcap, stdout=full, preexec_fn=disk_full_at(64 * 1024))
    check(code == 1 and any('cannot write the output: File too large' in e for e in errors),
          f'output to a full disk: exit {code}, {errors}')


def main():
    with tempfile.TemporaryDirectory() as tmp:
        killed_recording(tmp)
        hangup_finishes(tmp)
        refused_targets(tmp)
        damaged_copies(tmp)
        fast_source(tmp)
    for f in failures:
        print('FAIL:', f)
    print(f'recording faults check: {len(failures)} failure(s)')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
