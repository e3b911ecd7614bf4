#!/usr/bin/env python3
"""quorsel-link --ntrip end to end, against rtklib's str2str as the NTRIP caster on 127.0.0.1 and
quorsel-devsim as the device: the caster's RTCM 3 frames (a real capture with junk before its
first frame, framed and CRC-checked here independently) reach the device unchanged, the events
report the state, the byte counts once a second and the messages; a caster that goes away is
retried after 1, 3, 5 and 10 s and streaming resumes when it comes back; a wrong password stops
the client without a second attempt; a mount point with a space is refused before any request.
The password and the Authorization header appear in no output of the program."""
import base64
import os
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from quorsel_testlib import (Devsim, LinkProcess, check, crc24q, failures,  # noqa: E402
                             free_port, stop_process)

DATA = os.environ.get('QUORSEL_TESTDATA_DIR', '../shared/testdata')
CAPTURE = os.path.join(DATA, 'rtcm', 'rtklib', 'testglo.rtcm3')
PASSWORD = 'S3cr3t-pa55'
MOUNT = 'MOUNT1'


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


def wait_until(link, pred, timeout=5.0):
    """The first event that satisfies `pred` (None when none came) and the events up to it."""
    ev, seen = link.until(pred, timeout)
    check(ev is not None, f'timed out waiting; saw {seen[-8:]}')
    return ev, seen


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
    link = LinkProcess(*link_args(device.port, folder, PASSWORD, caster_port=caster.port))
    try:
        ev, _ = wait_until(link, state('Authenticated. Waiting for RTCM...'))
        with open(CAPTURE, 'rb') as f:
            capture = f.read()
        caster.feed(capture)
        expected = rtcm_frames(capture)
        check(len(expected) > 50000, 'the capture holds too few frames')
        ev, events = wait_until(link, lambda e: e['event'] == 'ntrip_stats'
                                and e['total_bytes'] == len(capture), timeout=10)
        check(state('Receiving RTCM corrections', 3)(
            next((e for e in events if e['event'] == 'ntrip_state'), {'event': ''})),
            f'no Streaming state before the counts: {events[:6]}')
        check({'event': 'ntrip_log', 'message': 'RTCM stream started.'} in events,
              'no "RTCM stream started." message')
        check({'event': 'ntrip_log', 'message': 'GGA → 33.500000°S, 70.250000°W'}
              in link.printed, 'no GGA message for the device position')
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
            ev, _ = wait_until(link, state(value=1) if step == 0 else
                               lambda e: state(value=1)(e)
                               and e['message'].endswith(f'Retrying in {delay} s.'),
                               timeout=delay + 8)
            if ev is None:
                return
            check(ev['message'].endswith(f'Retrying in {delay} s.'),
                  f'retry {step + 1}: {ev["message"]}')
            times.append(ev.at)
            if step == 0:
                check(ev['message'] == 'Connection lost. Retrying in 1 s.', ev['message'])
        gaps = [b - a for a, b in zip(times, times[1:])]
        for gap, delay in zip(gaps, (1, 3, 5)):
            check(delay - 0.3 < gap < delay + 1.0, f'waited {gap:.2f} s instead of {delay} s')
        check(caster.start(), 'str2str did not start again')
        ev, _ = wait_until(link, state('Authenticated. Waiting for RTCM...'), timeout=14)
        check(ev is not None and 9.0 < ev.at - times[-1] < 12.0,
              'the client did not come back 10 s after the last failure')
        caster.feed(capture[:4096])
        wait_until(link, state('Receiving RTCM corrections'), timeout=5)
    finally:
        link.end()
        outputs.append(link.output())
        device.stop()


def refusals(caster, folder, outputs):
    device = Devsim('--stream', 'none', folder=folder)
    check(device.started(), 'the device simulator did not start')
    # A wrong password: refused, and not tried again.
    link = LinkProcess(*link_args(device.port, folder, 'wrong-' + PASSWORD,
                                  caster_port=caster.port))
    message = 'Authentication failed — check username and password.'
    ev, _ = wait_until(link, state(message, 4))
    rest = [e for e in link.drain(1.5) if e['event'].startswith('ntrip')]
    check(rest == [{'event': 'ntrip_error', 'message': message}],
          f'after the refusal: {rest}')
    link.end()
    outputs.append(link.output())
    # A mount point with a space never reaches the caster.
    link = LinkProcess(*link_args(device.port, folder, PASSWORD, mount='MOUNT 1',
                                  caster_port=caster.port))
    ev, seen = wait_until(link, state(value=4))
    check(ev is not None and ev['message'] ==
          'Mount point must not contain spaces or control characters.', f'{ev}')
    check(not any(state(value=1)(e) for e in seen), 'it connected with a bad mount point')
    link.end()
    outputs.append(link.output())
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
    return failures.summary('NTRIP link check')


if __name__ == '__main__':
    sys.exit(main())
