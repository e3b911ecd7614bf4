#!/usr/bin/env python3
"""Decodes every shared RTCM 3 capture with quorsel-feed and compares it with independent decoders:
- gpsdecode (gpsd-tools): message counts per type, 1005/1006 station coordinates and height;
- convbin (rtklib): MSM4 pseudoranges and carrier phases (RINEX cycles x wavelength), within 1 mm.

Types outside 1000..1200 (proprietary 4072, 1230) are not framed by the program; they are listed
and left out of the count comparison. The captures are read in place."""
import collections
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from quorsel_testlib import crc24q, feed_json  # noqa: E402

TESTDATA = os.environ.get('QUORSEL_TESTDATA_DIR',
                          os.path.join(os.path.dirname(__file__), '..', '..', '..', 'shared', 'testdata'))
BIN_DIR = os.environ.get('QUORSEL_BIN_DIR', 'build/bin')
CLIGHT = 299792458.0
# Carrier frequencies in MHz by system letter and RINEX band digit.
FREQ_MHZ = {
    'G': {'1': 1575.42, '2': 1227.60, '5': 1176.45},
    'E': {'1': 1575.42, '5': 1176.45, '6': 1278.75, '7': 1207.14, '8': 1191.795},
    'C': {'1': 1575.42, '2': 1561.098, '5': 1176.45, '6': 1268.52, '7': 1207.14, '8': 1191.795},
}
MSM4_TYPES = {1074: 'G', 1094: 'E', 1124: 'C'}


def need(tool):
    path = shutil.which(tool)
    if not path:
        sys.exit(f'{tool} is not installed (scripts/install-deps.sh installs it)')
    return path


def run_feed(path, chunk=4096):
    frames = []
    for obj in feed_json(path, chunk, timeout=120):
        if obj['type'].startswith('RTCM3('):
            obj['fields'] = dict(zip(obj['header'], obj['data']))
            frames.append(obj)
    return frames


def run_gpsdecode(path):
    with open(path, 'rb') as f:
        proc = subprocess.run([need('gpsdecode'), '-j'], stdin=f, capture_output=True, timeout=120)
    out = []
    for line in proc.stdout.decode(errors='replace').splitlines():
        try:
            obj = json.loads(line)
        except ValueError:
            # gpsd 3.22 writes broken JSON for 1003 and 1011; their class and type still count.
            m = re.match(r'\{"class":"RTCM3","device":"[^"]*","type":(\d+),', line)
            if m:
                out.append({'class': 'RTCM3', 'type': int(m.group(1))})
            continue
        if obj.get('class') == 'RTCM3':
            out.append(obj)
    return out


def single_epoch_copy(src, dst):
    """The shared MSM frames announce more messages of the same epoch; rtklib then waits for them
    and writes nothing. Clear that flag (bit 78) and recompute the CRC; the observations stay."""
    with open(src, 'rb') as f:
        d = bytearray(f.read())
    n = (((d[1] & 3) << 8) | d[2]) + 3
    if crc24q(d[:n]) != int.from_bytes(d[n:n + 3], 'big'):
        sys.exit(f'{src}: CRC does not match')
    d[78 // 8] &= ~(0x80 >> (78 % 8)) & 0xFF
    d[n:n + 3] = crc24q(d[:n]).to_bytes(3, 'big')
    with open(dst, 'wb') as f:
        f.write(d[:n + 3])


def rinex_obs(path):
    """RINEX 3 observations of the first epoch: {sat: {obs type: value or None}}."""
    types, out, body = {}, {}, False
    last_sys = None
    with open(path) as f:
        for line in f:
            if not body:
                label = line[60:].strip()
                if label == 'SYS / # / OBS TYPES':
                    if line[0] != ' ':
                        last_sys = line[0]
                        types[last_sys] = []
                    types[last_sys] += line[7:60].split()
                elif label == 'END OF HEADER':
                    body = True
                continue
            if line.startswith('>'):
                if out:
                    break
                continue
            sat = line[:3].replace(' ', '0')
            values = {}
            for k, t in enumerate(types.get(sat[0], [])):
                field = line[3 + 16 * k:3 + 16 * k + 14].strip()
                values[t] = float(field) if field else None
            out[sat] = values
    return out


def check_msm4(frames_dir, failures):
    convbin = need('convbin')
    compared = 0
    for mtype, sys_letter in MSM4_TYPES.items():
        src = os.path.join(frames_dir, f'{mtype}_frame.bin')
        ours = run_feed(src)
        if len(ours) != 1 or ours[0]['type'] != f'RTCM3({mtype})':
            failures.append(f'{src}: expected one RTCM3({mtype}) frame, got {[o["type"] for o in ours]}')
            continue
        fields = ours[0]['fields']
        with tempfile.TemporaryDirectory() as tmp:
            copy = os.path.join(tmp, f'{mtype}.rtcm3')
            obs_path = os.path.join(tmp, f'{mtype}.obs')
            single_epoch_copy(src, copy)
            subprocess.run([convbin, '-r', 'rtcm3', '-tr', '2020/01/01', '00:00:00', '-o', obs_path, copy],
                           capture_output=True, timeout=60)
            if not os.path.exists(obs_path):
                failures.append(f'convbin wrote no RINEX for {mtype}')
                continue
            ref = rinex_obs(obs_path)
        if not ref:
            failures.append(f'convbin gave no observations for {mtype}')
            continue
        seen = set()
        for sat, values in ref.items():
            for t, v in values.items():
                code = t[1:]
                pr_name, cp_name = f'{sat}_L{code}_pr', f'{sat}_L{code}_cp'
                if t[0] == 'C':
                    seen.add(pr_name)
                    got = fields.get(pr_name)
                    if v is None:
                        if got is not None:
                            failures.append(f'{mtype} {pr_name}: {got}, convbin has none')
                    elif got is None or abs(got - v) > 1e-3:
                        failures.append(f'{mtype} {pr_name}: {got} != convbin {v}')
                    else:
                        compared += 1
                elif t[0] == 'L':
                    seen.add(cp_name)
                    got = fields.get(cp_name)
                    lam = CLIGHT / (FREQ_MHZ[sys_letter][code[0]] * 1e6)
                    if v is None:
                        if got is not None:
                            failures.append(f'{mtype} {cp_name}: {got}, convbin has none')
                    elif got is None or abs(got - v * lam) > 1e-3:
                        failures.append(f'{mtype} {cp_name}: {got} != convbin {v} cycles = {v * lam} m')
                    else:
                        compared += 1
        extra = [k for k in fields if k.endswith(('_pr', '_cp')) and k not in seen]
        if extra:
            failures.append(f'{mtype}: fields convbin does not have: {extra}')
        nobs = fields.get('nobs')
        if nobs != len(ref):
            failures.append(f'{mtype}: nobs {nobs}, convbin has {len(ref)} satellites')
    return compared


def main():
    need('gpsdecode')
    files = sorted(glob.glob(os.path.join(TESTDATA, 'rtcm', 'rtklib', '*')) +
                   glob.glob(os.path.join(TESTDATA, 'rtcm', 'pyrtcm', '*')) +
                   glob.glob(os.path.join(TESTDATA, 'rtcm', 'frames', '*.bin')))
    if len(files) < 60:
        sys.exit(f'shared RTCM captures missing under {TESTDATA}/rtcm')
    failures = []
    total = stations = 0
    dropped = collections.Counter()
    for path in files:
        name = os.path.relpath(path, os.path.join(TESTDATA, 'rtcm'))
        ours = run_feed(path)
        ref = run_gpsdecode(path)
        ours_count = collections.Counter(int(o['type'][6:-1]) for o in ours)
        ref_count = collections.Counter(o['type'] for o in ref if 1000 <= o['type'] <= 1200)
        dropped.update(o['type'] for o in ref if not 1000 <= o['type'] <= 1200)
        if ours_count != ref_count:
            failures.append(f'{name}: counts {dict(ours_count)} != gpsdecode {dict(ref_count)}')
        for o in ours:
            if 'parse_error' in o['fields']:
                failures.append(f'{name}: parse error in {o["type"]}')
        total += len(ours)

        our_st = [o for o in ours if o['type'] in ('RTCM3(1005)', 'RTCM3(1006)')]
        ref_st = [o for o in ref if o['type'] in (1005, 1006)]
        if len(our_st) != len(ref_st):
            continue  # reported by the counts
        for o, r in zip(our_st, ref_st):
            f = o['fields']
            pairs = [('ecef_x', 'x'), ('ecef_y', 'y'), ('ecef_z', 'z')]
            if r['type'] == 1006:
                pairs.append(('ant_h', 'h'))
            for ours_key, ref_key in pairs:
                if abs(f[ours_key] - r[ref_key]) > 5e-5:
                    failures.append(f'{name} {o["type"]} {ours_key}: {f[ours_key]} != gpsdecode {r[ref_key]}')
            if f['staid'] != r['station_id']:
                failures.append(f'{name} {o["type"]} staid {f["staid"]} != gpsdecode {r["station_id"]}')
            stations += 1

    # Splitting the stream anywhere changes nothing.
    stream = os.path.join(TESTDATA, 'rtcm', 'rtklib', 'GMSD7_20121014.rtcm3')
    strip = lambda frames: [(o['type'], o['header'], o['data']) for o in frames]
    if strip(run_feed(stream, 13)) != strip(run_feed(stream)):
        failures.append('GMSD7 decoded in 13-byte chunks differs from 4096-byte chunks')

    # Every capture one after another, three times over: quorsel-feed has several input windows
    # in flight, and every message comes out once and in order (the counter counts on).
    with tempfile.TemporaryDirectory() as tmp:
        once = b''.join(open(path, 'rb').read() for path in files)
        joined = os.path.join(tmp, 'once.rtcm3')
        with open(joined, 'wb') as out:
            out.write(once)
        thrice = os.path.join(tmp, 'thrice.rtcm3')
        with open(thrice, 'wb') as out:
            out.write(once * 3)
        tail = lambda frames: [(o['type'], o['header'], o['data'][1:]) for o in frames]
        single = tail(run_feed(joined))
        if tail(run_feed(thrice)) != single * 3:
            failures.append('the captures three times over do not give their messages three times')

    # A failed write ends the run with the cause and exit code 1, not as if all was written.
    with open('/dev/full', 'wb') as full:
        proc = subprocess.run([os.path.join(BIN_DIR, 'quorsel-feed'), stream], stdout=full,
                              stderr=subprocess.PIPE, timeout=60)
    full_reported = b'cannot write the output: No space left on device' in proc.stderr
    if proc.returncode != 1 or not full_reported:
        failures.append(f'output to a full device: exit {proc.returncode}, {proc.stderr[-300:]!r}')

    compared = check_msm4(os.path.join(TESTDATA, 'rtcm', 'frames'), failures)
    if compared < 50:
        failures.append(f'only {compared} MSM4 values compared with convbin')
    if failures:
        print('\n'.join(failures[:60]))
        sys.exit(1)
    print(f'{len(files)} captures: {total} messages as gpsdecode counts them, {stations} station '
          f'positions equal, {compared} MSM4 values within 1 mm of convbin; '
          f'not framed (type outside 1000..1200): {dict(dropped)}')


if __name__ == '__main__':
    main()
