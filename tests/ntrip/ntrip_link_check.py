#!/usr/bin/env python3
"""quorsel-link --ntrip end to end, against rtklib's str2str as the NTRIP caster on 127.0.0.1 and
quorsel-devsim as the device: the caster's RTCM 3 frames (a real capture with junk before its
first frame, framed and CRC-checked here independently) reach the device unchanged, the events
report the state, the byte counts once a second and the messages; a caster that goes away is
retried after 1, 3, 5 and 10 s and streaming resumes when it comes back; a wrong password stops
the client without a second attempt; a mount point with a space is refused before any request.
The password and the Authorization header appear in no output of the program."""
import base64
import json
import os
import queue
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from quorsel_testlib import Devsim, crc24q, stop_process  # noqa: E402

BIN = os.environ.get('QUORSEL_BIN_DIR', 'build/bin')
DATA = os.environ.get('QUORSEL_TESTDATA_DIR', '../shared/testdata')
CAPTURE = os.path.join(DATA, 'rtcm', 'rtklib', 'testglo.rtcm3')
PASSWORD = 'S3cr3t-pa55'
MOUNT = 'MOUNT1'

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


def rtcm_frames(data):
    """The CRC-valid RTCM 3 frames in `data`, joined, skipping everything else."""
    out, i = bytearray(), 0
    while i + 6 <= len(data):
        if data[i] != 0xD3 or data[i + 1] & 0xFC:
            i += 1
            continue
        end = i + 3 + (((data[i + 1] & 3) << 8) | data[i + 2]) + 3
        if end <= len(data) and crc24q(data[i:end - 3]) == int.from_bytes(data[end - 3:end], 'big'):
            out += data[i:end]
            i = end
        else:
            i += 1
    return bytes(out)


def free_port():
    s = socket.socket()
    s.bind(('127.0.0.1', 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Caster:
    """str2str with the test on its input side."""

    def __init__(self):
        self.port, self.input_port = free_port(), free_port()
        self.proc = self.input = None

    def start(self):
        self.proc = subprocess.Popen(
            ['str2str', '-in', f'tcpsvr://:{self.input_port}#rtcm3',
             '-out', f'ntripc://user:{PASSWORD}@:{self.port}/{MOUNT}', '-b', '1'],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end = time.monotonic() + 5
        while time.monotonic() < end:
            try:
                socket.create_connection(('127.0.0.1', self.port), timeout=0.2).close()
                self.input = socket.create_connection(('127.0.0.1', self.input_port), timeout=1)
                return True
            except OSError:
                time.sleep(0.05)
        return False

    def feed(self, data, chunk=2048):
        for i in range(0, len(data), chunk):
            self.input.sendall(data[i:i + chunk])
            time.sleep(0.005)

    def stop(self):
        if self.input:
            self.input.close()
        if self.proc:
            stop_process(self.proc)


class Link:
    """quorsel-link with its stdout events in a queue, each with its arrival time."""

    def __init__(self, *args):
        self.proc = subprocess.Popen([os.path.join(BIN, 'quorsel-link'), *args],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.events = queue.Queue()
        self.all = []
        self.output = []
        threading.Thread(target=self._read, daemon=True).start()
        threading.Thread(target=lambda: self.output.extend(self.proc.stderr), daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.output.append(line)
            self.all.append(json.loads(line))
            self.events.put((time.monotonic(), self.all[-1]))

    def wait_for(self, pred, timeout=5.0):
        """The events up to the first that satisfies `pred` (None when none came)."""
        seen, end = [], time.monotonic() + timeout
        while True:
            try:
                t, ev = self.events.get(timeout=max(0.0, end - time.monotonic()))
            except queue.Empty:
                failures.append(f'timed out waiting; saw {[e for _, e in seen][-8:]}')
                return None, seen
            seen.append((t, ev))
            if pred(ev):
                return (t, ev), seen

    def quiet_ntrip(self, seconds):
        time.sleep(seconds)
        rest = []
        while not self.events.empty():
            rest.append(self.events.get()[1])
        return [e for e in rest if e['event'].startswith('ntrip')]

    def finish(self):
        try:
            self.proc.stdin.write(b'quit\n')
            self.proc.stdin.flush()
            self.proc.wait(timeout=5)
        except (OSError, subprocess.TimeoutExpired):
            stop_process(self.proc)
        return b''.join(self.output)


def state(message=None, value=None):
    return lambda e: (e['event'] == 'ntrip_state' and (value is None or e['value'] == value)
                      and (message is None or e['message'] == message))


def link_args(device_port, folder, password, mount=MOUNT, caster_port=None):
    pw = os.path.join(folder, 'password')
    with open(pw, 'w') as f:
        f.write(password + '\n')
    return ['--no-probe', 'tcp', '127.0.0.1', str(device_port),
            '--ntrip', f'127.0.0.1:{caster_port}/{mount}', '--ntrip-user', 'user',
            '--ntrip-password-file', pw]


def stream_and_back_off(caster, folder, outputs):
    corrections = os.path.join(folder, 'corrections.bin')
    device = Devsim('--stream', 'KR81', '--rate', '10', '--position', '-33.5,-70.25', '--still',
                    '--corrections', corrections, folder=folder)
    if not check(device.started(), 'the device simulator did not start'):
        return
    link = Link(*link_args(device.port, folder, PASSWORD, caster_port=caster.port))
    try:
        ev, _ = link.wait_for(state('Authenticated. Waiting for RTCM...'))
        with open(CAPTURE, 'rb') as f:
            capture = f.read()
        caster.feed(capture)
        expected = rtcm_frames(capture)
        check(len(expected) > 50000, 'the capture holds too few frames')
        ev, seen = link.wait_for(lambda e: e['event'] == 'ntrip_stats'
                                 and e['total_bytes'] == len(capture), timeout=10)
        events = [e for _, e in seen]
        check(state('Receiving RTCM corrections', 3)(
            next((e for e in events if e['event'] == 'ntrip_state'), {'event': ''})),
            f'no Streaming state before the counts: {events[:6]}')
        check({'event': 'ntrip_log', 'message': 'RTCM stream started.'} in events,
              'no "RTCM stream started." message')
        check({'event': 'ntrip_log', 'message': 'GGA → 33.500000°S, 70.250000°W'} in link.all,
              'no GGA message for the device position')
        end = time.monotonic() + 5
        got = b''
        while time.monotonic() < end and len(got) < len(expected):
            with open(corrections, 'rb') as f:
                got = f.read()
            time.sleep(0.05)
        check(got == expected, f'the device got {len(got)} bytes of corrections, not the '
                               f'{len(expected)} bytes of the caster\'s frames unchanged')
        check(not device.events('rtcm_bad'), 'the device saw damaged frames')

        # The caster goes away and comes back during the 10 s wait.
        caster.stop()
        times = []
        for step, delay in enumerate((1, 3, 5, 10)):
            ev, seen = link.wait_for(state(value=1) if step == 0 else
                                     lambda e: state(value=1)(e)
                                     and e['message'].endswith(f'Retrying in {delay} s.'),
                                     timeout=delay + 8)
            if ev is None:
                return
            check(ev[1]['message'].endswith(f'Retrying in {delay} s.'),
                  f'retry {step + 1}: {ev[1]["message"]}')
            times.append(ev[0])
            if step == 0:
                check(ev[1]['message'] == 'Connection lost. Retrying in 1 s.', ev[1]['message'])
        gaps = [b - a for a, b in zip(times, times[1:])]
        for gap, delay in zip(gaps, (1, 3, 5)):
            check(delay - 0.3 < gap < delay + 1.0, f'waited {gap:.2f} s instead of {delay} s')
        check(caster.start(), 'str2str did not start again')
        ev, _ = link.wait_for(state('Authenticated. Waiting for RTCM...'), timeout=14)
        check(ev is not None and 9.0 < ev[0] - times[-1] < 12.0,
              'the client did not come back 10 s after the last failure')
        caster.feed(capture[:4096])
        link.wait_for(state('Receiving RTCM corrections'), timeout=5)
    finally:
        outputs.append(link.finish())
        device.stop()


def refusals(caster, folder, outputs):
    device = Devsim('--stream', 'none', folder=folder)
    check(device.started(), 'the device simulator did not start')
    # A wrong password: refused, and not tried again.
    link = Link(*link_args(device.port, folder, 'wrong-' + PASSWORD, caster_port=caster.port))
    message = 'Authentication failed — check username and password.'
    ev, _ = link.wait_for(state(message, 4))
    rest = link.quiet_ntrip(1.5)
    check(rest == [{'event': 'ntrip_error', 'message': message}],
          f'after the refusal: {rest}')
    outputs.append(link.finish())
    # A mount point with a space never reaches the caster.
    link = Link(*link_args(device.port, folder, PASSWORD, mount='MOUNT 1',
                           caster_port=caster.port))
    ev, seen = link.wait_for(state(value=4))
    check(ev is not None and ev[1]['message'] ==
          'Mount point must not contain spaces or control characters.', f'{ev}')
    check(not any(state(value=1)(e) for _, e in seen), 'it connected with a bad mount point')
    outputs.append(link.finish())
    device.stop()


def main():
    outputs = []
    with tempfile.TemporaryDirectory() as folder:
        caster = Caster()
        if not caster.start():
            print('FAIL: str2str (Debian package rtklib) did not start')
            return 1
        try:
            refusals(caster, folder, outputs)
            stream_and_back_off(caster, folder, outputs)
        finally:
            caster.stop()
    secret = base64.b64encode(f'user:{PASSWORD}'.encode())
    for out in outputs:
        check(PASSWORD.encode() not in out, 'quorsel-link printed the password')
        check(secret not in out and b'Authorization' not in out,
              'quorsel-link printed the Authorization header')
    for f in failures:
        print('FAIL:', f)
    print('ok' if not failures else f'{len(failures)} failure(s)')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
