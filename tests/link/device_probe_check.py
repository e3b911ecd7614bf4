#!/usr/bin/env python3
"""The identity probe end to end: quorsel-link connects to quorsel-devsim (over TCP, and as a
serial device on the simulator's own pseudo-terminal) and must read the simulator's identity
with the device's output paused: LOG DISABLE, LOG VERSION at least 500 ms after its OK, then
LOG ENABLE, after which the stream flows again. A silent device must give one probe warning
after the three LOG DISABLE attempts and leave the link up. A serial device that only speaks
at another baud rate must fail the same way. The simulator's own stream is checked too: it
stops while its output is disabled, all it sends decodes through quorsel-feed, and a --sine
puts exactly its sine (at the device time the frame carries) on a signal of every message, and
random bytes on its command port are logged as one run, not line by line."""
import json
import math
import os
import random
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from quorsel_testlib import (BIN_DIR, LINK, LinkProcess, check, failures,  # noqa: E402
                             start_devsim, wait_for)

DEVSIM = os.path.join(BIN_DIR, 'quorsel-devsim')
FEED = os.path.join(BIN_DIR, 'quorsel-feed')
IDENTITY = {'product_name': 'KR62N-232', 'serial_number': 'QS-0042', 'firmware_version': 'V2.1.3',
            'bootloader_version': 'V1.0.5', 'build_time': '2024-01-02 10:11:12'}
SIM_IDENTITY = ['--product', 'KR62N-232', '--serial', 'QS-0042', '--app-ver', '213',
                '--bl-ver', '105', '--build', '2024-01-02 10:11:12']


def probe_order(sim, link_args, what):
    """Connects quorsel-link and checks the whole probe; returns the link, still running, and
    its ports."""
    link = LinkProcess(*link_args)
    _, evs = link.until(lambda e: e['event'] in ('identity', 'warning', 'fatal'), 6)
    ident = [e for e in evs if e['event'] == 'identity']
    ports = next((e for e in evs if e['event'] == 'ports'), {})
    if not check(ident, f'{what}: no identity event, got {evs}'):
        return link, ports
    check({k: ident[0][k] for k in IDENTITY} == IDENTITY, f'{what}: identity {ident[0]}')
    check([e.get('state') for e in evs if e['event'] == 'state'][-1] == 'Connected',
          f'{what}: states {evs}')
    check(wait_for_commands(sim, 3) == ['LOG DISABLE', 'LOG VERSION', 'LOG ENABLE'],
          f'{what}: device got {sim.commands()}')
    ok_at = [e['t_ms'] for e in sim.events('reply') if e['command'] == 'LOG DISABLE']
    version_at = [e['t_ms'] for e in sim.events('command') if e['line'] == 'LOG VERSION']
    if ok_at and version_at:
        check(version_at[0] - ok_at[0] >= 500,
              f'{what}: LOG VERSION {version_at[0] - ok_at[0]:.1f} ms after the OK of LOG DISABLE')
    # The device is not left silent: its frames flow through the raw bridge again.
    if ports.get('raw'):
        raw = socket.create_connection(('127.0.0.1', ports['raw']), timeout=5)
        got = read_for(raw, 0.3)
        raw.close()
        check(got.count(b'\x5a\xa5') >= 10, f'{what}: {len(got)} bytes after the probe')
    return link, ports


def wait_for_commands(sim, count, timeout=3):
    wait_for(lambda: len(sim.commands()) >= count, timeout)
    return sim.commands()


def tcp_probe(tmp):
    sim = start_devsim('--stream', 'KR91', '--rate', '100', *SIM_IDENTITY, folder=tmp)
    link, _ = probe_order(sim, ['--json-port', '0', 'tcp', '127.0.0.1', str(sim.port)], 'tcp')
    link.finish()
    check(sim.commands()[-1] == 'LOG ENABLE', f'tcp: last command {sim.commands()[-1:]}')
    sim.stop()


def silent_device(tmp):
    # No stream either: binary frames may hold the bytes "OK", which counts as an answer.
    sim = start_devsim('--silent', '--stream', 'none', folder=tmp)
    link = LinkProcess('--json-port', '0', 'tcp', '127.0.0.1', str(sim.port))
    link.expect({'event': 'ports'}, {'event': 'state', 'state': 'Connecting'},
                {'event': 'state', 'state': 'Connected'}, {'event': 'config'})
    t0 = time.monotonic()
    link.expect({'event': 'warning', 'message': 'Device probe failed: Failed to disable log output'},
                timeout=6)
    check(time.monotonic() - t0 >= 1.4, f'silent: warning after {time.monotonic() - t0:.2f} s')
    link.quiet(0.4)  # no state change: the link stays Connected
    # Giving up, the probe still sends LOG ENABLE: a device may obey without answering.
    check(wait_for_commands(sim, 4) == ['LOG DISABLE'] * 3 + ['LOG ENABLE'],
          f'silent: device got {sim.commands()}')
    link.finish()
    sim.stop()


def device_without_ok(tmp):
    """A device that obeys every command and never says OK: the probe gives up, and the device
    is not left silent. Its stream is NMEA text, which never holds the letters OK."""
    sim = start_devsim('--no-ok', '--stream', 'GGA', '--rate', '50', folder=tmp)
    link = LinkProcess('--json-port', '0', 'tcp', '127.0.0.1', str(sim.port))
    evs = link.expect({'event': 'ports'}, {'event': 'state', 'state': 'Connecting'},
                      {'event': 'state', 'state': 'Connected'}, {'event': 'config'})
    ports = evs[0] or {}
    link.expect({'event': 'warning', 'message': 'Device probe failed: Failed to disable log output'},
                timeout=6)
    check(wait_for_commands(sim, 4) == ['LOG DISABLE'] * 3 + ['LOG ENABLE'],
          f'no OK: device got {sim.commands()}')
    if ports.get('raw'):
        raw = socket.create_connection(('127.0.0.1', ports['raw']), timeout=5)
        got = b''
        end = time.monotonic() + 5
        while got.count(b'$GPGGA') < 5 and time.monotonic() < end:
            got += read_for(raw, 0.2)
        raw.close()
        check(got.count(b'$GPGGA') >= 5, f'no OK: {got[:200]!r} after the probe')
    link.finish()
    sim.stop()


def pty_probe(tmp):
    path = os.path.join(tmp, 'ttyDEV')
    sim = start_devsim('--pty', path, '--baud', '230400', '--stream', 'KR91', *SIM_IDENTITY,
                       folder=tmp)
    # At another rate the device hears only noise: the probe fails, the link stays up.
    link = LinkProcess('--json-port', '0', 'serial', path, '115200')
    link.expect({'event': 'ports'}, {'event': 'state', 'state': 'Connected'}, {'event': 'config'})
    link.expect({'event': 'warning', 'message': 'Device probe failed: Failed to disable log output'},
                timeout=6)
    link.quiet(0.3)
    link.finish()
    check(sim.commands() == [], f'pty at the wrong rate: device got {sim.commands()}')
    check(any(e['event'] == 'baud' and e['baud'] == 115200 and not e['match'] for e in sim.events()),
          'pty: the simulator did not see the host at 115200')

    link, _ = probe_order(sim, ['--json-port', '0', 'serial', path, '230400'], 'pty')
    link.finish()
    sim.stop()
    check(not os.path.lexists(path), 'pty: the simulator left its link behind')


def read_for(sock, seconds):
    out = b''
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        sock.settimeout(max(0.01, end - time.monotonic()))
        try:
            chunk = sock.recv(65536)
        except socket.timeout:
            continue
        if not chunk:
            break
        out += chunk
    return out


def stream_and_pause(tmp):
    sim = start_devsim('--stream', 'KR91,KR81,KR83,GGA,RMC,SXT,RTCM3', '--rate', '20',
                       '--kr83-map', 'ffffffff', folder=tmp)
    s = socket.create_connection(('127.0.0.1', sim.port), timeout=5)
    data = read_for(s, 1.0)
    s.sendall(b'LOG DISABLE\r\n')
    paused = read_for(s, 0.3)
    quiet = read_for(s, 0.4)
    check(paused.endswith(b'OK\r\n') or b'OK\r\n' in paused, f'no OK for LOG DISABLE: {paused[-40:]!r}')
    check(quiet == b'', f'{len(quiet)} bytes while the output is disabled')
    s.sendall(b'LOG ENABLE\r\n')
    resumed = read_for(s, 0.5)
    check(len(resumed) > 1000, f'only {len(resumed)} bytes after LOG ENABLE')
    s.close()
    sim.stop()

    # Everything decodes through the program's decoders, which check every CRC and checksum.
    feed = subprocess.run([FEED, '-'], input=data + resumed, capture_output=True, timeout=30)
    types = {}
    for line in feed.stdout.splitlines():
        t = json.loads(line)['type']
        types[t] = types.get(t, 0) + 1
    for t in ('KR91', 'KR81', 'KR83', 'GGA', 'RMC', 'SXT', 'RTCM3(1005)', 'RTCM3(1074)'):
        check(types.get(t, 0) >= 20, f'decoded {types}')


def sine_shapes(tmp):
    # KR83 with system time and ship motion (bits 5 and 10) beside KR91.
    sim = start_devsim('--stream', 'KR91,KR83', '--rate', '100', '--kr83-map', '420',
                       '--sine', 'gyr_z=5,20', '--sine', 'heave=2,1.5,0.25', folder=tmp)
    s = socket.create_connection(('127.0.0.1', sim.port), timeout=5)
    data = read_for(s, 0.6)
    s.close()
    logged = [(e['signal'], e['frequency_hz'], e['amplitude'], e['offset'])
              for e in sim.events('sine')]
    sim.stop()
    check(logged == [('gyr_z', 5, 20, 0), ('heave', 2, 1.5, 0.25)], f'sine log {logged}')
    feed = subprocess.run([FEED, '-'], input=data, capture_output=True, timeout=30)
    seen = {'KR91': 0, 'KR83': 0}
    for line in feed.stdout.splitlines():
        frame = json.loads(line)
        values = dict(zip(frame['header'], frame['data']))
        t = values['sys_time'] / 1000.0
        if frame['type'] == 'KR91':
            want, got = 20 * math.sin(2 * math.pi * 5 * t), values['gyr_z']
        else:
            want, got = 0.25 + 1.5 * math.sin(2 * math.pi * 2 * t), values['heave']
        seen[frame['type']] += 1
        check(abs(got - want) < 1e-4 * 20, f'{frame["type"]} at {t} s: {got} for {want}')
    check(min(seen.values()) >= 20, f'decoded {seen}')

    for bad in (['--sine', 'nothing=1,2'], ['--sine', 'acc_x=0,1'], ['--sine', 'acc_x=5'],
                ['--sine', 'acc_x=5,nan'], ['--can', 'can0', '--sine', 'acc_x=5,1']):
        proc = subprocess.run([DEVSIM, '--tcp', '127.0.0.1:0', *bad] if '--can' not in bad
                              else [DEVSIM, *bad], capture_output=True, timeout=10)
        check(proc.returncode == 2 and b'--sine' in proc.stderr,
              f'{bad}: exit {proc.returncode}, {proc.stderr[-200:]!r}')


def random_input(tmp):
    """Random bytes on the command port (as a damaged correction stream brings them): the log
    has one run of bad input instead of an event per line, and the device still answers."""
    sim = start_devsim('--stream', 'none', *SIM_IDENTITY, folder=tmp)
    s = socket.create_connection(('127.0.0.1', sim.port), timeout=5)
    junk = random.Random(9).randbytes(2 << 20)
    s.sendall(junk + b'\r\nLOG VERSION\r\n')
    got = b''
    end = time.monotonic() + 20
    while b'PNAME=' not in got and time.monotonic() < end:
        got += read_for(s, 0.2)
    s.close()
    check(b'PNAME=KR62N-232' in got, f'random input: no answer to LOG VERSION: {got[-200:]!r}')
    check(sim.wait(lambda e: e['event'] == 'bad_input', 10), 'random input: no bad_input event')
    runs = sim.events('bad_input')
    check(len(runs) == 1 and runs[0]['bytes'] > len(junk) * 0.9,
          f'random input: runs {runs}')
    check(len(sim.events('rtcm_bad')) <= 1 and not sim.events('noise'),
          f'random input: {len(sim.events("rtcm_bad"))} rtcm_bad events')
    logged = os.path.getsize(sim.log_path)
    check(logged < len(junk) // 20, f'random input: {logged} bytes of log for {len(junk)}')
    sim.stop()


def main():
    for tool in (DEVSIM, LINK, FEED):
        if not os.path.exists(tool):
            sys.exit(f'{tool} not built')
    with tempfile.TemporaryDirectory() as tmp:
        stream_and_pause(tmp)
        sine_shapes(tmp)
        tcp_probe(tmp)
        silent_device(tmp)
        device_without_ok(tmp)
        random_input(tmp)
        pty_probe(tmp)
    sys.exit(failures.summary('device probe checks'))


if __name__ == '__main__':
    main()
