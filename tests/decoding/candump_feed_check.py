#!/usr/bin/env python3
"""Runs candump logs through `quorsel-feed --can` and checks the decoded frames against values
computed here from the device's CAN layouts.

1. The real J1939 capture (standard groups only): three frames read, none decoded, no complaint.
2. A log written here: CANopen PDOs and the device's J1939 groups as classic and CAN FD frames
   (with and without bit-rate switch), dotted payloads, a remote request and an error frame
   (counted, not decoded), more than 512 identifiers (the counters start again), blank and
   malformed lines, lines with NUL bytes among them (reported with their line numbers and
   skipped), and enough frames to cross
   the tool's feed window. Read from a file and from stdin."""
import datetime
import json
import math
import os
import random
import struct
import subprocess
import sys
import tempfile

FEED = os.path.join(os.environ.get('QUORSEL_BIN_DIR', 'build/bin'), 'quorsel-feed')
TESTDATA = os.environ.get('QUORSEL_TESTDATA_DIR', '../shared/testdata')


def run(args, stdin=None):
    proc = subprocess.run([FEED] + args, input=stdin, capture_output=True, timeout=120)
    if proc.returncode != 0:
        sys.exit(f'quorsel-feed {args} exited {proc.returncode}: {proc.stderr.decode()}')
    return proc.stdout.decode(), proc.stderr.decode()


def type_text(can_id, fd, brs):
    return 'CAN:0X%08X' % can_id + ('[FD]' if fd else '') + ('[BRS]' if brs else '')


def full_group(rng):
    vals = dict(main_status=rng.randrange(65536), sys_time=rng.randrange(2**32))
    raw = struct.pack('<HHI', vals['main_status'], 0xAAAA, vals['sys_time'])
    for names, k in ((('acc_x', 'acc_y', 'acc_z'), 0.00048828), (('gyr_x', 'gyr_y', 'gyr_z'), 0.061035),
                     (('mag_x', 'mag_y', 'mag_z'), 0.030517)):
        for n in names:
            c = rng.randrange(-32768, 32768)
            raw += struct.pack('<h', c)
            vals[n] = c * k
    for n in ('roll', 'pitch', 'imu_yaw'):
        c = rng.randrange(-2**31, 2**31)
        raw += struct.pack('<i', c)
        vals[n] = c * 0.001
    for n in ('quat_w', 'quat_x', 'quat_y', 'quat_z'):
        c = rng.randrange(-32768, 32768)
        raw += struct.pack('<h', c)
        vals[n] = c / 10000
    c = rng.randrange(-32768, 32768)
    raw += struct.pack('<h', c)
    vals['temperature'] = c * 0.01
    assert len(raw) == 48
    return raw, list(vals.items())


def build_log(rng):
    """Returns the log text, the expected frames, the numbers of the malformed lines and the
    number of frames in the log."""
    lines, expected, bad = [], [], []
    counters = {}
    t = 1436509052.0
    read = 0

    def add(text, raw=False):
        nonlocal t
        t += 0.000731
        lines.append(text if raw else f'({t:.6f}) can0 {text}')

    def counted(can_id, fd=False, brs=False):
        nonlocal read
        typ = type_text(can_id, fd, brs)
        if len(counters) > 512:  # the decoder forgets its counters past 512 types
            counters.clear()
        counters[typ] = counters.get(typ, 0) + 1
        read += 1
        return typ

    def frame(can_id, data, fd=False, brs=False, fields=None, node=None, dotted=False, ident=None):
        typ = counted(can_id, fd, brs)
        hexdata = data.hex().upper()
        if dotted:
            hexdata = '.'.join(hexdata[i:i + 2] for i in range(0, len(hexdata), 2))
        ident = ident or ('%03X' % can_id if can_id <= 0x7FF else '%08X' % can_id)
        add(f'{ident}##{1 if brs else 0}{hexdata}' if fd else f'{ident}#{hexdata}')
        if fields is not None:
            expected.append(dict(type=typ, node_id=str(node), header=['pc_counter'] + [n for n, _ in fields],
                                 data=[counters[typ]] + [v for _, v in fields]))

    for i in range(2500):
        node = rng.randrange(1, 128)
        acc = [rng.randrange(-32768, 32768) for _ in range(3)]
        frame(0x180 + node, struct.pack('<3h', *acc),
              fields=list(zip(('acc_x', 'acc_y', 'acc_z'), (c / 1000 for c in acc))), node=node,
              dotted=i % 7 == 0)
        ang = [rng.randrange(-32768, 32768) for _ in range(3)]
        frame(0x380 + node, struct.pack('<3h', *ang) + b'\x00\x00',
              fields=list(zip(('roll', 'pitch', 'imu_yaw'), (c / 100 for c in ang))), node=node)
        sa = rng.randrange(256)
        a = [rng.randrange(-32768, 32768) for _ in range(3)]
        frame((6 << 26) | 0xFF3400 | sa, struct.pack('<3h', *a),
              fields=list(zip(('acc_x', 'acc_y', 'acc_z'), (c * 0.00048828 for c in a))), node=sa)
        raw, fields = full_group(rng)
        brs = i % 2 == 0
        frame((6 << 26) | 0xFF5A00 | sa, raw + bytes(16), fd=True, brs=brs, fields=fields, node=sa)
        if i % 50 == 0:
            # Counted but not decoded: unknown groups, a short STATUS, a remote request of a PDO id.
            frame(0x18FEF100, bytes(8))
            frame((6 << 26) | 0xFF1800 | sa, bytes(4))
            counted(0x180 + node)
            add('%03X#R' % (0x180 + node))
        if i == 10:
            dt = datetime.datetime(2024, 5, 1, 12, 34, 56, 15000, tzinfo=datetime.timezone.utc)
            frame((6 << 26) | 0xFF2F01, bytes.fromhex('1805010C22380F00'),
                  fields=[('utc', round(dt.timestamp() * 1000) / 1000)], node=1)
            # An error frame reaches the decoder as identifier 0, as the CAN transport gives it.
            counted(0)
            add('20000080#0000000000000000')
            add('', raw=True)
            counted(0x0CF00400)
            add('0CF00400#207D87481400F087 R')  # direction flag of newer candump versions
            for text in ('12345#00', '181#E8030', '181#E803000018FC00112233', '7FF#ZZ',
                         '18FF3401##X00', '800#00', '4FFFFFFF#00', '181#R9'):
                add(text)
                bad.append(len(lines))
            # NUL bytes, at the start of a line too: skipped and counted, from a file as from
            # stdin, and the lines after them still read.
            for text in ('can0 181#E803000018FC', '(12:00) can0 181#00',
                         '(1.0) can0 181#' + 'AB' * 600, '\0(1.0) can0 181#00',
                         '\0', '(1.0) can0 18\0#00'):
                add(text, raw=True)
                bad.append(len(lines))
    return '\n'.join(lines) + '\n', expected, bad, read


def compare(out, expected, label):
    got = [json.loads(l) for l in out.splitlines()]
    failures = []
    if len(got) != len(expected):
        failures.append(f'{label}: {len(got)} frames, expected {len(expected)}')
    for n, (g, e) in enumerate(zip(got, expected)):
        if g.get('session_id') != 'can_0' or not g['timestamp_us'].isdigit():
            failures.append(f'{label} frame {n}: session/time {g}')
        for key in ('type', 'node_id', 'header'):
            if g.get(key) != e[key]:
                failures.append(f'{label} frame {n}: {key} {g.get(key)} != {e[key]}')
        if len(g['data']) != len(e['data']) or not all(
                math.isclose(a, b, rel_tol=1e-12, abs_tol=1e-12) for a, b in zip(g['data'], e['data'])):
            failures.append(f'{label} frame {n}: data {g["data"]} != {e["data"]}')
        if len(failures) > 20:
            break
    return failures


def main():
    failures = []
    out, err = run(['--session', 'can_0', '--can', os.path.join(TESTDATA, 'can', 'pretty_j1939-candump.log')])
    if out or '3 CAN frames read, 0 lines skipped' not in err:
        failures.append(f'real capture: stdout {out!r}, stderr {err!r}')

    text, expected, bad, read = build_log(random.Random(5))
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, 'device.log')
        with open(path, 'w') as f:
            f.write(text)
        out_file, err_file = run(['--session', 'can_0', '--can', path])
    out_stdin, err_stdin = run(['--session', 'can_0', '--can', '-'], stdin=text.encode())
    failures += compare(out_file, expected, 'file')
    strip = lambda o: [{k: v for k, v in json.loads(l).items() if k != 'timestamp_us'} for l in o.splitlines()]
    if strip(out_file) != strip(out_stdin):
        failures.append('output from stdin differs from the file')
    for err in (err_file, err_stdin):
        reported = [int(l.split()[2]) for l in err.splitlines() if ' skipped: ' in l]
        if reported != bad:
            failures.append(f'reported lines {reported} != malformed lines {bad}')
        summary = f'{read} CAN frames read, {len(bad)} lines skipped'
        if summary not in err:
            failures.append(f'summary missing ({summary}): {err[-300:]}')
    if failures:
        print('\n'.join(failures[:40]))
        sys.exit(1)
    print(f'{len(expected)} frames decoded as expected; {len(bad)} malformed lines reported')


if __name__ == '__main__':
    main()
