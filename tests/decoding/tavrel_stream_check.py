#!/usr/bin/env python3
"""Builds a binary device stream independently of the C++ decoder (struct + binascii.crc_hqx),
runs it through quorsel-feed and compares every decoded frame with the values computed here.

The stream holds KR91, KR81 and KR83 frames with noise between them, a frame with a corrupted
CRC, a header announcing 513 bytes and a frame carrying two packet kinds."""
import binascii
import datetime
import json
import math
import os
import random
import struct
import subprocess
import sys
import tempfile

F32_G = struct.unpack('<f', struct.pack('<f', 9.8))[0]
F32_RAD2DEG = struct.unpack('<f', struct.pack('<f', 57.29578))[0]


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def frame(payload, corrupt_crc=False):
    head = struct.pack('<BBH', 0x5A, 0xA5, len(payload))
    crc = binascii.crc_hqx(head + payload, 0)
    if corrupt_crc:
        crc ^= 0x0100
    return head + struct.pack('<H', crc) + payload


def utc_seconds(y, mo, d, h, mi, ms):
    t = datetime.datetime(2000 + y, mo, d, h, mi, ms // 1000, (ms % 1000) * 1000,
                          tzinfo=datetime.timezone.utc)
    return int(round(t.timestamp() * 1000)) / 1000.0


def kr91(rng):
    status = rng.randrange(0, 65536)
    temp = rng.randrange(-40, 85)
    pressure = f32(rng.uniform(90000, 110000))
    sys_time = rng.randrange(0, 2**32)
    acc = [f32(rng.uniform(-2, 2)) for _ in range(3)]
    gyr = [f32(rng.uniform(-300, 300)) for _ in range(3)]
    mag = [f32(rng.uniform(-60, 60)) for _ in range(3)]
    eul = [f32(rng.uniform(-180, 180)) for _ in range(3)]
    quat = [f32(rng.uniform(-1, 1)) for _ in range(4)]
    pkt = struct.pack('<BHbfI', 0x91, status, temp, pressure, sys_time)
    pkt += struct.pack('<16f', *(acc + gyr + mag + eul + quat))
    assert len(pkt) == 76
    norm = lambda v: math.sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])
    fields = [('sys_time', sys_time), ('main_status', status)]
    fields += list(zip(['acc_x', 'acc_y', 'acc_z'], acc))
    fields += list(zip(['gyr_x', 'gyr_y', 'gyr_z'], gyr))
    fields += list(zip(['mag_x', 'mag_y', 'mag_z'], mag))
    fields += list(zip(['roll', 'pitch', 'imu_yaw'], eul))
    fields += [('incli_x', eul[0]), ('incli_y', eul[1])]
    fields += list(zip(['quat_w', 'quat_x', 'quat_y', 'quat_z'], quat))
    fields += [('temperature', temp), ('pressure', pressure), ('acc_norm', norm(acc)),
               ('gyr_norm', norm(gyr)), ('mag_norm', norm(mag))]
    return pkt, fields


def kr81(rng, yaw=None, pressure=None):
    i16 = lambda: rng.randrange(-32768, 32768)
    ins_status = rng.randrange(256)
    wn = rng.randrange(65536)
    tow = rng.randrange(604800000)
    gyr = [i16() for _ in range(3)]
    acc = [i16() for _ in range(3)]
    mag = [i16() for _ in range(3)]
    pres = i16() if pressure is None else pressure
    od = i16()
    temp = rng.randrange(-128, 128)
    y, mo, d = rng.randrange(0, 40), rng.randrange(1, 13), rng.randrange(1, 29)
    h, mi, ms = rng.randrange(24), rng.randrange(60), rng.randrange(60000)
    roll, pitch = i16(), i16()
    yaw = rng.randrange(65536) if yaw is None else yaw
    quat = [i16() for _ in range(4)]
    lon, lat, hgt = rng.randrange(-1800000000, 1800000000), rng.randrange(-900000000, 900000000), rng.randrange(-10**6, 10**7)
    pdop, hdop, solq, nv, solqh, nvh, dage = (rng.randrange(256) for _ in range(7))
    und = i16()
    vel = [i16() for _ in range(3)]
    aenu = [i16() for _ in range(3)]
    pkt = struct.pack('<B2sBHI2s', 0x81, b'\x00\x00', ins_status, wn, tow, b'\x00\x00')
    pkt += struct.pack('<3h3h3hhhb', *(gyr + acc + mag + [pres, od, temp]))
    pkt += struct.pack('<BBBBBH', y, mo, d, h, mi, ms)
    pkt += struct.pack('<hhH4h', roll, pitch, yaw, *quat)
    pkt += struct.pack('<iii', lon, lat, hgt)
    pkt += struct.pack('<7B', pdop, hdop, solq, nv, solqh, nvh, dage)
    pkt += struct.pack('<h', und) + b'\x00'
    pkt += struct.pack('<3h3h', *(vel + aenu)) + b'\x00' * 14
    assert len(pkt) == 104, len(pkt)
    fields = [('gps_wn', wn), ('gps_tow', tow / 1000.0), ('ins_status', ins_status),
              ('utc', utc_seconds(y, mo, d, h, mi, ms))]
    fields += [(n, c * 0.0048828 / F32_G) for n, c in zip(['acc_x', 'acc_y', 'acc_z'], acc)]
    fields += [(n, c * 0.001 * F32_RAD2DEG) for n, c in zip(['gyr_x', 'gyr_y', 'gyr_z'], gyr)]
    fields += [(n, c * 0.030517) for n, c in zip(['mag_x', 'mag_y', 'mag_z'], mag)]
    fields += [('temperature', temp), ('pressure', pres + 100000), ('od_vel', od * 0.01),
               ('roll', roll * 0.01), ('pitch', pitch * 0.01), ('ins_yaw', yaw * 0.01)]
    fields += [(n, c * 0.0001) for n, c in zip(['quat_w', 'quat_x', 'quat_y', 'quat_z'], quat)]
    fields += [('solq_pos', solq), ('solq_heading', solqh), ('nv', nv), ('nv_heading', nvh),
               ('diff_age', dage), ('pdop', pdop * 0.1), ('hdop', hdop * 0.1),
               ('undulation', und * 0.01), ('ins_lat', lat * 1e-7), ('ins_lon', lon * 1e-7),
               ('ins_msl', hgt * 0.001)]
    fields += [(n, c * 0.01) for n, c in zip(['ins_vel_e', 'ins_vel_n', 'ins_vel_u'], vel)]
    fields += [(n, c * 0.0048828 / F32_G) for n, c in zip(['acc_e', 'acc_n', 'acc_u'], aenu)]
    return pkt, fields


# KR83 blocks: bit -> (struct format of the block, field names or None for a special rule)
KR83_BLOCKS = {
    0: ('<3f', ['acc_x', 'acc_y', 'acc_z']), 1: ('<3f', ['gyr_x', 'gyr_y', 'gyr_z']),
    2: ('<3f', ['mag_x', 'mag_y', 'mag_z']), 3: ('<3f', ['roll', 'pitch', 'imu_yaw']),
    4: ('<4f', ['quat_w', 'quat_x', 'quat_y', 'quat_z']), 5: ('<Q', ['sys_time']),
    6: ('<BBBBBHB', ['utc']), 7: ('<f', ['pressure']), 8: ('<f', ['temperature']),
    9: ('<3f', ['incli_x', 'incli_y', 'incli_z']), 10: ('<3f', ['heave', 'surge', 'sway']),
    11: ('<3f', ['heave_frq', 'surge_frq', 'sway_frq']),
    12: ('<3f', ['ins_vel_e', 'ins_vel_n', 'ins_vel_u']), 13: ('<3f', ['acc_e', 'acc_n', 'acc_u']),
    14: ('<3d', ['ins_lon', 'ins_lat', 'ins_msl']),
    15: ('<4B', ['solq_pos', 'nv', 'solq_heading', 'nv_heading']), 16: ('<f', ['od_vel']),
    17: ('<f', ['undulation']), 18: ('<f', ['diff_age']), 19: ('<B3s', ['node_id']),
    25: ('<16I', ['evt_gravity', 'evt_mag', 'evt_gnss_pos', 'evt_gnss_vel', 'evt_gnss_dual_heading',
                  'evt_nhc', 'evt_zupt', 'evt_zaru', 'evt_zihr', 'evt_od']),
    26: ('<3f', ['kf_gb_x', 'kf_gb_y', 'kf_gb_z']), 27: ('<3f', ['kf_wb_x', 'kf_wb_y', 'kf_wb_z']),
    28: ('<3f', ['gnss_pos_std_n', 'gnss_vel_std_n', 'gnss_std_resv']),
    29: ('<3f', ['gnss_dual_base_len', 'gnss_dual_pitch_deg', 'gnss_dual_heading_deg']),
    30: ('<3d', ['gnss_lon', 'gnss_lat', 'gnss_msl']), 31: ('<3f', ['gnss_vel_e', 'gnss_vel_n', 'gnss_vel_u']),
}
WIRE_ORDER = list(range(20)) + [25, 26, 27, 30, 31, 28, 29]
FIELD_ORDER = [5, 6, 0, 1, 2, 3, 4] + list(range(7, 20)) + [25, 26, 27, 28, 29, 30, 31]


def kr83(rng, bitmap):
    main_status, ins_status = rng.randrange(65536), rng.randrange(256)
    pkt = struct.pack('<BHBI', 0x83, main_status, ins_status, bitmap)
    values = {}
    for bit in WIRE_ORDER:
        if not bitmap & (1 << bit):
            continue
        fmt, names = KR83_BLOCKS[bit]
        if bit == 5:
            raw = (rng.randrange(2**40),)
            values[bit] = [raw[0] / 1000.0]
        elif bit == 6:
            raw = (rng.randrange(40), rng.randrange(1, 13), rng.randrange(1, 29), rng.randrange(24),
                   rng.randrange(60), rng.randrange(60000), 0)
            values[bit] = [utc_seconds(*raw[:6])]
        elif bit == 15:
            raw = tuple(rng.randrange(256) for _ in range(4))
            values[bit] = list(raw)
        elif bit == 19:
            raw = (rng.randrange(256), b'\x00\x00\x00')
            values[bit] = [raw[0]]
        elif bit == 25:
            raw = tuple(rng.randrange(2**32) for _ in range(16))
            values[bit] = list(raw[:10])
        elif fmt.endswith('d'):
            raw = tuple(rng.uniform(-180, 180) for _ in names)
            values[bit] = list(raw)
        else:
            raw = tuple(f32(rng.uniform(-100, 100)) for _ in names)
            values[bit] = list(raw)
            if bit == 0:
                values[bit] = [v / F32_G for v in raw]
            elif bit == 1:
                values[bit] = [v * F32_RAD2DEG for v in raw]
        pkt += struct.pack(fmt, *raw)
    fields = [('main_status', main_status), ('ins_status', ins_status)]
    for bit in FIELD_ORDER:
        if bit in values:
            fields += list(zip(KR83_BLOCKS[bit][1], values[bit]))
    return pkt, fields


def build_stream(seed=7):
    rng = random.Random(seed)
    stream = bytearray(b'# noise before the first frame \x5a\x00\xa5')
    expected = []  # (type, [(name, value)]) without pc_counter
    bitmaps = [0, 0xFFFFFFFF, (1 << 0) | (1 << 5), (1 << 30) | (1 << 31) | (1 << 28) | (1 << 1)]
    for i in range(60):
        kind = i % 4
        if kind == 0:
            pkt, f = kr91(rng)
            expected.append(('KR91', f))
        elif kind == 1:
            pkt, f = kr81(rng, yaw=65535 if i == 1 else None, pressure=-200 if i == 5 else None)
            expected.append(('KR81', f))
        elif kind == 2:
            pkt, f = kr83(rng, bitmaps[(i // 4) % len(bitmaps)])
            expected.append(('KR83', f))
        else:
            # Two packet kinds in one frame, KR81 first on the wire: both come out, KR91 first.
            p81, f81 = kr81(rng)
            p91, f91 = kr91(rng)
            pkt = p81 + b'\x00' + p91
            expected.append(('KR91', f91))
            expected.append(('KR81', f81))
        stream += frame(pkt)
        stream += bytes(rng.randrange(256) for _ in range(rng.randrange(0, 9))).replace(b'\x5a', b'\x00')
        if i == 20:
            stream += frame(kr91(rng)[0], corrupt_crc=True)
        if i == 30:
            stream += struct.pack('<BBHH', 0x5A, 0xA5, 513, 0) + b'\x11' * 40
    return bytes(stream), expected


def with_counters(expected):
    counters = {}
    out = []
    for typ, fields in expected:
        counters[typ] = counters.get(typ, 0) + 1
        out.append((typ, [('pc_counter', counters[typ])] + fields))
    return out


def run_feed(feed, path, chunk):
    proc = subprocess.run([feed, '--session', 'uart_0', '--chunk', str(chunk), path],
                          capture_output=True, timeout=120)
    if proc.returncode != 0:
        sys.exit(f'quorsel-feed exited {proc.returncode}: {proc.stderr.decode(errors="replace")}')
    return proc.stdout.decode(), proc.stderr.decode(errors='replace')


def close(a, b):
    return a == b or math.isclose(a, b, rel_tol=1e-12, abs_tol=1e-12)


def main():
    feed = os.path.join(os.environ.get('QUORSEL_BIN_DIR', 'build/bin'), 'quorsel-feed')
    stream, expected = build_stream()
    expected = with_counters(expected)
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, 'stream.bin')
        with open(path, 'wb') as f:
            f.write(stream)
        outputs = {}
        for chunk in (1, 4096):
            out, err = run_feed(feed, path, chunk)
            # The two bad frames are one episode of bad input: the first one's warning, then
            # one line with the counts when the decoder goes.
            if (err.count('[W/tavrel_dec] ') != 1 or err.count('vz checksum error') != 1
                    or '2 bad frames in ' not in err
                    or '1 with a bad length, 1 with a bad checksum, 0 with a cut-off packet'
                    not in err):
                sys.exit(f'chunk {chunk}: expected one CRC warning and the counts, got:\n{err}')
            outputs[chunk] = out
    failures = []
    stripped = {}
    for chunk, out in outputs.items():
        lines = [json.loads(l) for l in out.splitlines()]
        stripped[chunk] = []
        for obj in lines:
            if not obj['timestamp_us'].isdigit() or int(obj['timestamp_us']) == 0:
                failures.append(f'bad timestamp {obj["timestamp_us"]}')
            if obj['session_id'] != 'uart_0' or 'node_id' in obj:
                failures.append(f'bad session/node in {obj}')
            stripped[chunk].append({k: v for k, v in obj.items() if k != 'timestamp_us'})
        if len(lines) != len(expected):
            failures.append(f'chunk {chunk}: {len(lines)} frames, expected {len(expected)}')
            continue
        for n, (obj, (typ, fields)) in enumerate(zip(lines, expected)):
            names = [name for name, _ in fields]
            if obj['type'] != typ or obj['header'] != names:
                failures.append(f'frame {n}: {obj["type"]} {obj["header"]} != {typ} {names}')
                continue
            for name, want, got in zip(names, [v for _, v in fields], obj['data']):
                if not close(float(want), float(got)):
                    failures.append(f'frame {n} {typ}.{name}: {got} != {want}')
    if stripped[1] != stripped[4096]:
        failures.append('output differs between --chunk 1 and --chunk 4096')
    if failures:
        print('\n'.join(failures[:40]))
        sys.exit(1)
    print(f'{len(expected)} frames decoded as expected')


if __name__ == '__main__':
    main()
