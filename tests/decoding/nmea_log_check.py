#!/usr/bin/env python3
"""Decodes the real receiver logs in testdata/nmea with quorsel-feed and checks what comes out
against two independent NMEA decoders:

- pynmea2, sentence by sentence: every frame's fields (times, positions, altitudes, fix data,
  speeds, satellites in view, per-satellite signal strengths) from the fields pynmea2 reads;
- gpsd, run live through gpsfake: the positions, altitudes, times, satellites used and signal
  strengths of its TPV and SKY reports.

It also feeds each log one byte per chunk (same frames as 4096-byte chunks), and checks that
GGA and RMC sentences written by the project's writers are accepted by both decoders with the
position and time that were written.

Needs Debian's python3-nmea2 and gpsd (gpsfake): run with /usr/bin/python3."""
import datetime
import glob
import json
import math
import os
import random
import re
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from quorsel_testlib import feed_json, free_port  # noqa: E402

import pynmea2

BIN_DIR = os.environ.get('QUORSEL_BIN_DIR', 'build/bin')
TESTDATA = os.environ.get('QUORSEL_TESTDATA_DIR',
                          os.path.join(os.path.dirname(__file__), '..', '..', '..', 'shared',
                                       'testdata'))
LOG_DIR = os.path.join(TESTDATA, 'nmea')

GSV_SYSTEMS = {'P': (1, 'GPGSV', 'G'), 'L': (2, 'GLGSV', 'R'), 'A': (3, 'GAGSV', 'E'),
               'B': (4, 'GBGSV', 'C'), 'Q': (5, 'GQGSV', 'Q')}
# gpsd's constellation ids for the NMEA talkers, and the NMEA numbering offset of each.
GPSD_GNSSID = {'G': (0, 0), 'R': (6, 64), 'E': (2, 300), 'C': (3, 200), 'Q': (5, 192)}
KNOT = 1852.0 / 3600.0

failures = []


def fail(msg):
    failures.append(msg)


def close(a, b, tol=1e-9):
    return a == b or math.isclose(a, b, rel_tol=tol, abs_tol=tol)


# --- what the program decodes ---------------------------------------------------------------

def run_feed(path, chunk):
    return [(obj['type'], dict(zip(obj['header'], obj['data'])), obj['header'])
            for obj in feed_json(path, chunk)]


# --- what pynmea2 reads ----------------------------------------------------------------------

def sentences(path):
    """The lines the program's parser assembles: from the last "$G", "$H" or "$V" of a line
    (each one starts the line again: receivers that cut a sentence short go on with the next
    one on the same line) to the line feed, at most 255 characters."""
    with open(path, 'rb') as f:
        data = f.read()
    for raw in data.split(b'\n'):
        starts = [m.start() for m in re.finditer(rb'\$(?=[GHV])', raw)]
        if not starts:
            continue
        line = raw[starts[-1]:]
        if len(line) > 255:
            continue
        yield line.decode('latin-1').rstrip('\r')


def leading_int(text):
    m = re.match(r'\s*([+-]?\d+)', text)
    return int(m.group(1)) if m else None


def strict_count(text):
    return int(text) if re.fullmatch(r'\d+', text) and int(text) <= 99 else None


def expected_frames(path):
    """The frames the decoder must publish, built from pynmea2's fields of each sentence."""
    expected = []
    gsv_seq = {}
    gsv = {'total': 0, 'index': 0, 'in_view': 0, 'sats': [[0, 0, 0, 0] for _ in range(32)]}
    counters = {}
    for text in sentences(path):
        try:
            msg = pynmea2.parse(text, check=True)
        except (pynmea2.ParseError, pynmea2.ChecksumError, ValueError, AttributeError):
            continue
        kind = text[3:6]
        if kind not in ('GGA', 'RMC', 'GSV', 'VTG'):
            continue
        if kind == 'GGA':
            counters[kind] = counters.get(kind, 0) + 1
            t = msg.timestamp
            expected.append(('GGA', text, {
                'pc_counter': counters[kind],
                'time_of_day': t.hour * 3600 + t.minute * 60 + t.second if t else 0,
                'ins_lat': msg.latitude if msg.lat_dir == 'N' else -abs(msg.latitude),
                'ins_lon': msg.longitude if msg.lon_dir == 'E' else -abs(msg.longitude),
                'solq_pos': msg.gps_qual or 0,
                'nv': int(msg.num_sats or 0),
                'hdop': struct.unpack('f', struct.pack('f', float(msg.horizontal_dil or 0)))[0],
                'ins_msl': msg.altitude or 0.0,
                'diff_age': struct.unpack('f', struct.pack('f', float(msg.age_gps_data or 0)))[0],
            }))
        elif kind == 'RMC':
            counters[kind] = counters.get(kind, 0) + 1
            mode = msg.data[11][:1] if len(msg.data) > 11 and msg.data[11] else 'A'
            if msg.status == 'V':
                mode = 'N'
            utc = None
            if msg.datestamp and msg.timestamp:
                d, t = msg.datestamp, msg.timestamp
                year = d.year % 100
                year += 2000 if year < 80 else 1900
                utc = datetime.datetime(year, d.month, d.day, t.hour, t.minute, t.second,
                                        tzinfo=datetime.timezone.utc).timestamp()
            speed = struct.unpack('f', struct.pack('f', float(msg.spd_over_grnd or 0)))[0]
            course = struct.unpack('f', struct.pack('f', float(msg.true_course or 0)))[0]
            expected.append(('RMC', text, {
                'pc_counter': counters[kind],
                'utc': utc,
                'ins_lat': msg.latitude if msg.lat_dir == 'N' else -abs(msg.latitude),
                'ins_lon': msg.longitude if msg.lon_dir == 'E' else -abs(msg.longitude),
                'rmc_mode': ord(mode),
                'ground_speed': speed * KNOT,
                'course_over_ground': course,
            }))
        elif kind == 'VTG':
            counters[kind] = counters.get(kind, 0) + 1
        elif kind == 'GSV':
            fields = [text.split('*')[0].split(',')[0]] + list(msg.data)
            n = len(fields)
            total = strict_count(fields[1]) if n > 2 else None
            index = strict_count(fields[2]) if n > 2 else None
            if total is None or index is None or not 1 <= index <= total:
                continue
            gsv['total'], gsv['index'] = total, index
            if n > 3 and leading_int(fields[3]) is not None:
                gsv['in_view'] = leading_int(fields[3])
            system = GSV_SYSTEMS.get(text[2])
            key = system[0] if system else 0
            if not system or index == 1 or gsv_seq.get(key) != (total, index - 1):
                gsv['sats'] = [[0, 0, 0, 0] for _ in range(32)]
            if system:
                gsv_seq[key] = (total, index)
            trailing = 1 if n % 4 else 0
            k = int((n - 4 - trailing) / 4)
            first = 4 * (index - 1)
            if k > 0 and first <= 31 and n > 7:
                for j in range(k):
                    if first + j >= 32:
                        break
                    for m in range(4):
                        v = leading_int(fields[4 + 4 * j + m])
                        if v is not None:
                            gsv['sats'][first + j][m] = v
            if index != total:
                continue
            counters['GSV'] = counters.get('GSV', 0) + 1
            if not system:
                continue
            values = {'pc_counter': counters['GSV'], 'nv': gsv['in_view']}
            for prn, _, _, snr in gsv['sats']:
                if prn > 0 and snr > 0:
                    values['%s%02d_snr' % (system[2], prn)] = snr
            if len(values) > 2:
                expected.append((system[1], text, values))
    return expected


def compare_with_pynmea2(name, frames, expected):
    if [f[0] for f in frames] != [e[0] for e in expected]:
        fail(f'{name}: frame types {[f[0] for f in frames][:20]}... differ from pynmea2\'s '
             f'{[e[0] for e in expected][:20]}... ({len(frames)} vs {len(expected)})')
        return
    for n, ((typ, got, header), (_, text, want)) in enumerate(zip(frames, expected)):
        if typ.endswith('GSV') and header != list(want):
            fail(f'{name} frame {n} {typ}: fields {header} != {list(want)} for {text}')
            continue
        for key, value in want.items():
            if key == 'time_of_day':
                actual = int(got['utc']) % 86400
            elif key == 'utc' and value is None:
                continue  # no date in the sentence; the program publishes Qt's invalid value
            else:
                actual = got[key]
            if not close(float(actual), float(value)):
                fail(f'{name} frame {n} {typ}.{key}: {actual} != pynmea2 {value} for {text}')


# --- what gpsd reports -------------------------------------------------------------------------

def run_gpsfake(path):
    # gpsfake gives its gpsd a fixed moment to start listening; on a loaded machine that is
    # sometimes too short and it reports a refused connection before any sentence was sent.
    for attempt in range(4):
        port = free_port()
        # Its gpsd leaves a control socket in TMPDIR: one of this check's own.
        with tempfile.TemporaryDirectory() as tmp:
            proc = subprocess.run(['gpsfake', '-1', '-q', '-p', '-P', str(port), path],
                                  capture_output=True, timeout=240,
                                  env=dict(os.environ, TMPDIR=tmp))
        if proc.returncode == 0 or b'Connection refused' not in proc.stderr:
            break
    if proc.returncode != 0:
        sys.exit(f'gpsfake {path} exited {proc.returncode}: {proc.stderr[-2000:]!r}')
    out = []
    for line in proc.stdout.decode(errors='replace').splitlines():
        if line.startswith('{'):
            try:
                out.append(json.loads(line))
            except json.JSONDecodeError:
                pass
        elif line.startswith('$'):
            out.append(line.strip())
    return out


def gpsd_time(obj):
    t = datetime.datetime.strptime(obj['time'][:19], '%Y-%m-%dT%H:%M:%S')
    return t.replace(tzinfo=datetime.timezone.utc).timestamp()


def compare_with_gpsd(name, path, frames, expected):
    """For every sentence gpsd echoes, look at its reports up to the next sentence of the same
    kind and check that they agree with the frame the program published for that sentence."""
    report = run_gpsfake(path)
    by_text = {}
    for (typ, got, _), (_, text, _) in zip(frames, expected):
        by_text.setdefault(text, []).append((typ, got))
    checked = {'position': 0, 'time': 0, 'snr': 0, 'snr_unlisted': 0}
    for i, item in enumerate(report):
        if not isinstance(item, str) or not by_text.get(item):
            continue
        typ, got = by_text[item].pop(0)  # a sentence repeated later belongs to a later frame
        kind = item[3:6]
        window = []
        for later in report[i + 1:]:
            if isinstance(later, str) and later[3:6] == kind:
                break
            if isinstance(later, dict):
                window.append(later)
        tpv = [o for o in window if o.get('class') == 'TPV']
        sky = [o for o in window if o.get('class') == 'SKY']
        if typ == 'GGA' and got['solq_pos'] > 0:
            pos = [o for o in tpv if 'lat' in o and 'altMSL' in o]
            if pos:
                o = pos[0]
                checked['position'] += 1
                if not (close(o['lat'], got['ins_lat'], 2e-9) and
                        close(o['lon'], got['ins_lon'], 2e-9) and
                        close(o['altMSL'], got['ins_msl'], 1e-4)):
                    fail(f'{name}: gpsd {o["lat"]},{o["lon"]},{o["altMSL"]} != '
                         f'{got["ins_lat"]},{got["ins_lon"]},{got["ins_msl"]} for {item}')
        if typ == 'RMC' and got['rmc_mode'] != ord('N'):
            timed = [o for o in tpv if 'time' in o]
            if timed:
                checked['time'] += 1
                if gpsd_time(timed[0]) != got['utc']:
                    fail(f'{name}: gpsd time {timed[0]["time"]} != utc {got["utc"]} for {item}')
        if typ.endswith('GSV') and sky:
            # gpsd lists one entry per satellite and signal; it leaves out some satellites
            # (Galileo E33 in gpsd 3.22), which are counted but not compared.
            sats = sky[0].get('satellites', [])
            for key, snr in got.items():
                if not key.endswith('_snr'):
                    continue
                gnssid, offset = GPSD_GNSSID[key[0]]
                prn = int(key[1:-4])
                listed = [s for s in sats if s.get('gnssid') == gnssid and
                          s.get('svid') in (prn, prn - offset)]
                if not listed:
                    checked['snr_unlisted'] += 1
                    continue
                checked['snr'] += 1
                if not any(s.get('ss') == snr for s in listed):
                    fail(f'{name}: gpsd has {key} = {[s.get("ss") for s in listed]}, '
                         f'the program {snr}, after {item}')
    return checked


def compare_with_chk(name, path, frames, expected):
    """gpsd's own decode beside two of the logs (a newer gpsd than the one installed): its SKY
    report right after a GGA carries the GGA's satellites used."""
    if not os.path.exists(path + '.chk'):
        return 0
    by_text = {}
    for (typ, got, _), (_, text, _) in zip(frames, expected):
        by_text.setdefault(text, []).append((typ, got))
    with open(path + '.chk', encoding='latin-1') as f:
        lines = [l.rstrip('\r\n') for l in f]
    checked = 0
    for i, line in enumerate(lines):
        if not by_text.get(line):
            continue
        typ, got = by_text[line].pop(0)
        if typ != 'GGA':
            continue
        for later in lines[i + 1:]:
            if not later.startswith('{'):
                break
            obj = json.loads(later)
            if obj.get('class') == 'SKY' and 'uSat' in obj:
                checked += 1
                if obj['uSat'] != got['nv']:
                    fail(f'{name}: gpsd .chk uSat {obj["uSat"]} != nv {got["nv"]} for {line}')
                break
    return checked


# --- sentences the project writes --------------------------------------------------------------

def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def check_writers(tmp):
    rng = random.Random(11)
    start = datetime.datetime(2024, 5, 1, 23, 59, 30, tzinfo=datetime.timezone.utc)
    inputs = []
    for n in range(120):
        t = start + datetime.timedelta(seconds=n)
        lat, lon = rng.uniform(-89.9, 89.9), rng.uniform(-179.9, 179.9)
        if n < 4:  # whole degrees and the hemispheres' edges
            lat, lon = [(0.0, 0.0), (-33.0, -70.5), (59.999999, 179.5), (-0.25, -0.75)][n]
        inputs.append((t, lat, lon, rng.uniform(-50, 4000)))
    text = ''.join(f'{t.year} {t.month} {t.day} {t.hour} {t.minute} {t.second} '
                   f'{lat!r} {lon!r} {h!r}\n' for t, lat, lon, h in inputs)
    proc = subprocess.run([os.path.join(BIN_DIR, 'nmea_write_sample')], input=text.encode(),
                          capture_output=True, timeout=60)
    if proc.returncode != 0:
        sys.exit(f'nmea_write_sample exited {proc.returncode}: {proc.stderr!r}')
    written = proc.stdout.decode()
    lines = written.splitlines()
    if len(lines) != 2 * len(inputs) or not written.endswith('\r\n'):
        sys.exit(f'nmea_write_sample wrote {len(lines)} lines for {len(inputs)} inputs')
    scale = f32(0.017453292) * f32(57.29578)  # the writer's single-precision angle factors
    for (t, lat, lon, h), gga_text, rmc_text in zip(inputs, lines[0::2], lines[1::2]):
        gga = pynmea2.parse(gga_text, check=True)
        rmc = pynmea2.parse(rmc_text, check=True)
        for msg, tol in ((gga, 2e-10), (rmc, 2e-9)):
            if not (close(msg.latitude, lat * scale, tol) and
                    close(msg.longitude, lon * scale, tol)):
                fail(f'pynmea2 reads {msg.latitude}{msg.lat_dir} {msg.longitude}{msg.lon_dir} '
                     f'from {msg.sentence_type} written for {lat} {lon}')
        if not close(gga.altitude, round(h, 3), 1e-9):
            fail(f'pynmea2 reads altitude {gga.altitude} for {h}: {gga_text}')
        if gga.timestamp.replace(tzinfo=None) != t.time().replace(tzinfo=None) or \
                rmc.datestamp != t.date():
            fail(f'pynmea2 reads {rmc.datestamp} {gga.timestamp} for {t}: {gga_text}')

    path = os.path.join(tmp, 'written.nmea')
    with open(path, 'w', newline='') as f:
        f.write(written)
    report = run_gpsfake(path)
    seen = 0
    for i, item in enumerate(report):
        if not isinstance(item, str) or item[3:6] != 'RMC':
            continue
        n = lines.index(item) // 2
        t, lat, lon, _ = inputs[n]
        for later in report[i + 1:]:
            if isinstance(later, str) and later[3:6] == 'RMC':
                break
            if isinstance(later, dict) and later.get('class') == 'TPV' and 'lat' in later:
                seen += 1
                if not (close(later['lat'], lat * scale, 2e-9) and
                        close(later['lon'], lon * scale, 2e-9)):
                    fail(f'gpsd reads {later["lat"]} {later["lon"]} for {lat} {lon}: {item}')
                if 'time' in later and gpsd_time(later) != t.timestamp():
                    fail(f'gpsd reads time {later["time"]} for {t}: {item}')
                break
    if seen < len(inputs) // 2:
        fail(f'gpsd reported only {seen} positions for {len(inputs)} written fixes')
    return seen


def main():
    logs = sorted(glob.glob(os.path.join(LOG_DIR, '*.log')))
    if len(logs) < 5:
        sys.exit(f'expected the five NMEA logs in {LOG_DIR}, found {len(logs)}')
    totals = {'frames': 0, 'position': 0, 'time': 0, 'snr': 0, 'snr_unlisted': 0, 'used': 0}
    for path in logs:
        name = os.path.basename(path)
        frames = run_feed(path, 4096)
        bytewise = run_feed(path, 1)
        strip = lambda fs: [(t, {k: v for k, v in d.items() if k != 'utc'}) for t, d, _ in fs]
        if strip(frames) != strip(bytewise):
            fail(f'{name}: one byte per chunk gives other frames than 4096-byte chunks')
        expected = expected_frames(path)
        compare_with_pynmea2(name, frames, expected)
        checked = compare_with_gpsd(name, path, frames, expected)
        checked['used'] = compare_with_chk(name, path, frames, expected)
        totals['frames'] += len(frames)
        for k, v in checked.items():
            totals[k] += v
        print(f'{name}: {len(frames)} frames; gpsd agreed on {checked}')
    if totals['snr_unlisted'] * 10 > totals['snr']:
        fail(f'gpsd did not list {totals["snr_unlisted"]} of {totals["snr"]} satellites')
    for key in ('position', 'time', 'snr', 'used'):
        if totals[key] < 10:
            fail(f'only {totals[key]} {key} reports of gpsd could be compared')
    with tempfile.TemporaryDirectory() as tmp:
        seen = check_writers(tmp)
    print(f'written GGA/RMC: pynmea2 and gpsd ({seen} fixes) read the written positions')
    if failures:
        print("\n".join(failures[:60]))
        print(f'{len(failures)} failures')
        sys.exit(1)
    print(f'{totals["frames"]} frames agree with pynmea2 and gpsd')


if __name__ == '__main__':
    main()
