#!/usr/bin/env python3
"""quorsel-link on a CAN link against the simulated CAN device, both on Qt's virtual CAN bus.

1. quorsel-link can can0 500000 --fd --brs --node 5 beside quorsel-devsim --can can0 (node 5,
   50 frames per second of every TPDO and J1939 group, logging what it sends): every frame it sends
   reaches a CAN bridge client as exactly its line (built here with Python's json), in order
   and without gaps; the JSON API carries each CANopen TPDO and J1939 group as a frame of
   session "can_0", node "5", the identifier type text and the values scaled here from the
   raw payloads with the device's layouts.
2. Bridge clients write classic and CAN FD frames that reach the device unchanged (with the
   link's bit-rate switch), ask a J1939 register and an SDO object and get the device's answer;
   lines with ids that are no CAN ids reach nobody.
3. The device's bus goes away (the simulator holds the virtual bus): a fatal error, state
   Disconnected, the program runs on.
4. The "peakcan" plugin (no driver on this machine): "Connection failed", the program runs on.
"""
import datetime
import json
import math
import os
import re
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from link_check import Client  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from quorsel_testlib import (BIN_DIR, LINK, Devsim, LinkProcess, check,  # noqa: E402
                             failures, wait_for)

SIM = os.path.join(BIN_DIR, 'quorsel-devsim')
NODE = 5
RATE = 50

# The device's CAN layouts: (name, offset, struct format, scale); a scale given as ('/', k)
# divides, a number multiplies.
PDOS = {
    0x180: [('acc_x', 0, 'h', ('/', 1000)), ('acc_y', 2, 'h', ('/', 1000)), ('acc_z', 4, 'h', ('/', 1000))],
    0x280: [('gyr_x', 0, 'h', ('/', 10)), ('gyr_y', 2, 'h', ('/', 10)), ('gyr_z', 4, 'h', ('/', 10))],
    0x380: [('roll', 0, 'h', ('/', 100)), ('pitch', 2, 'h', ('/', 100)), ('imu_yaw', 4, 'h', ('/', 100))],
    0x480: [(n, 2 * i, 'h', ('/', 10000)) for i, n in enumerate(('quat_w', 'quat_x', 'quat_y', 'quat_z'))],
    0x680: [('pressure', 0, 'i', 1)],
    0x780: [('incli_x', 0, 'i', ('/', 100)), ('incli_y', 4, 'i', ('/', 100))],
}


def trio(names, fmt, scale, at=0, step=2):
    return [(n, at + step * i, fmt, scale) for i, n in enumerate(names)]


GROUPS = {  # PDU specific byte of PGN 0xFFxx: (minimum payload, fields)
    0x10: (0, [('ins_lat', 0, 'i', 1e-7), ('ins_lon', 4, 'i', 1e-7)]),
    0x14: (0, [('ins_msl', 0, 'i', 0.01), ('undulation', 4, 'h', 0.01), ('diff_age', 6, 'H', 0.01)]),
    0x18: (5, trio(('solq_pos', 'solq_heading', 'nv', 'nv_heading', 'ins_status'), 'B', 1, step=1)),
    0x26: (0, trio(('ins_vel_e', 'ins_vel_n', 'ins_vel_u'), 'h', 0.01)),
    0x2F: (8, 'utc'),
    0x34: (0, trio(('acc_x', 'acc_y', 'acc_z'), 'h', 0.00048828)),
    0x37: (0, trio(('gyr_x', 'gyr_y', 'gyr_z'), 'h', 0.061035)),
    0x3A: (0, trio(('mag_x', 'mag_y', 'mag_z'), 'h', 0.030517)),
    0x3D: (0, [('roll', 0, 'i', 0.001), ('pitch', 4, 'i', 0.001)]),
    0x41: (0, [('ins_yaw', 0, 'i', 0.001), ('imu_yaw', 4, 'i', 0.001)]),
    0x43: (0, [('temperature', 0, 'h', 0.01), ('pressure', 4, 'i', 0.01)]),
    0x46: (0, trio(('quat_w', 'quat_x', 'quat_y', 'quat_z'), 'h', ('/', 10000))),
    0x4A: (0, [('incli_x', 0, 'i', 0.001), ('incli_y', 4, 'i', 0.001)]),
    0x5A: (48, [('main_status', 0, 'H', 1), ('sys_time', 4, 'I', 1)]
           + trio(('acc_x', 'acc_y', 'acc_z'), 'h', 0.00048828, 8)
           + trio(('gyr_x', 'gyr_y', 'gyr_z'), 'h', 0.061035, 14)
           + trio(('mag_x', 'mag_y', 'mag_z'), 'h', 0.030517, 20)
           + trio(('roll', 'pitch', 'imu_yaw'), 'i', 0.001, 26, 4)
           + trio(('quat_w', 'quat_x', 'quat_y', 'quat_z'), 'h', ('/', 10000), 38)
           + [('temperature', 46, 'h', 0.01)]),
}


# Two seconds of the device's stream: each TPDO and J1939 group RATE times a second.
STREAM_LINES = 2 * RATE * (len(PDOS) + len(GROUPS))


def type_text(can_id, fd, brs):
    return 'CAN:0X%08X' % can_id + ('[FD]' if fd else '') + ('[BRS]' if brs else '')


def decode(can_id, data, fd, brs):
    """(type, node, [(name, value)]) of a frame the program decodes, else None."""
    if can_id <= 0x7FF:
        layout = PDOS.get(can_id - (can_id & 0x7F))
        node, minimum = can_id & 0x7F, None
    else:
        group = GROUPS.get((can_id >> 8) & 0xFF) if (can_id >> 16) & 0xFF == 0xFF else None
        node = can_id & 0xFF
        minimum, layout = group if group else (None, None)
    if layout is None:
        return None
    if layout == 'utc':
        if len(data) < 8:
            return None
        y, mo, d, h, mi, s = data[0] + 2000, *struct.unpack_from('<5b', data, 1)
        ms = struct.unpack_from('<H', data, 6)[0]
        t = datetime.datetime(y, mo, d, h, mi, s, tzinfo=datetime.timezone.utc)
        return type_text(can_id, fd, brs), node, [('utc', (t.timestamp() * 1000 + ms) / 1000.0)]
    if minimum and len(data) < minimum:
        return None
    fields = []
    for name, at, fmt, scale in layout:
        raw = struct.unpack_from('<' + fmt, data, at)[0]
        fields.append((name, raw / scale[1] if isinstance(scale, tuple) else raw * scale))
    return type_text(can_id, fd, brs), node, fields


def bridge_line(can_id, data, fd, brs):
    return json.dumps({'type': 'CAN', 'data': [can_id, data.hex()], 'fd': fd, 'brs': brs},
                      separators=(',', ':'), sort_keys=True).encode()


def bridge_frames(client):
    return [json.loads(l) for _, l in client.snapshot()[1]]


def compare_stream(sim, bridge, api):
    # The bridge first: the device logs a frame before it goes out, so the log then holds all.
    lines = [l for _, l in bridge.snapshot()[1]]
    sent = sim.events('tx')
    if not check(len(lines) >= STREAM_LINES, f'only {len(lines)} of {STREAM_LINES} bridge lines'):
        return
    # Every line exactly as built here, and the device's frames in order, without gaps.
    canonical = [bridge_line(e['id'], bytes.fromhex(e['data']), e['fd'], e['brs']) for e in sent]
    start = canonical.index(lines[0]) if lines[0] in canonical else -1
    if not check(start >= 0, f'first bridge line {lines[0]!r} is no frame the device sent'):
        return
    for n, line in enumerate(lines):
        if not check(start + n < len(canonical) and line == canonical[start + n],
                     f'bridge line {n}: {line!r} != {canonical[start + n] if start + n < len(canonical) else None!r}'):
            break

    # The JSON API: one frame per decodable frame on the bus, in the same order.
    expected = []
    for line in lines:
        obj = json.loads(line)
        d = decode(obj['data'][0], bytes.fromhex(obj['data'][1]), obj['fd'], obj['brs'])
        if d:
            expected.append(d)
    def api_frames():
        frames = [json.loads(l) for _, l in api.snapshot()[1] if not l.startswith(b'{"frame_fps"')]
        # The JSON client saw frames before the bridge's first: the place where a run of the
        # expected frames begins, not just one frame that happens to hold the same values.
        def same(f, e):
            return f['type'] == e[0] and f['data'][1:] == [v for _, v in e[2]]
        first = next((i for i in range(len(frames))
                      if all(same(f, e) for f, e in zip(frames[i:i + 20], expected[:20]))), None)
        return None if first is None else frames[first:]

    # The API lags the bridge by the decoder's batching.
    wait_for(lambda: len(api_frames() or []) >= len(expected), 5)
    frames = api_frames()
    if not check(frames is not None, f'no API frame matches the first bridge frame {expected[0]}'):
        return
    check(len(frames) >= len(expected), f'{len(frames)} API frames for {len(expected)} decodable')
    counters = {}
    for n, (f, (typ, node, fields)) in enumerate(zip(frames, expected)):
        ok = check(f['session_id'] == 'can_0' and f['node_id'] == str(node) and f['type'] == typ,
                   f'API frame {n}: {f["session_id"]} {f["node_id"]} {f["type"]}, want {typ} node {node}')
        ok = ok and check(f['header'] == ['pc_counter'] + [k for k, _ in fields],
                          f'API frame {n} header {f["header"]}')
        if typ in counters:
            ok = ok and check(f['data'][0] == counters[typ] + 1, f'{typ} counter {f["data"][0]} after {counters[typ]}')
        counters[typ] = f['data'][0]
        for (name, want), got in zip(fields, f['data'][1:]):
            ok = ok and check(math.isclose(got, want, rel_tol=1e-9, abs_tol=1e-9),
                              f'API frame {n} {typ} {name}: {got} != {want}')
        if not ok:
            break
    want_types = {type_text(base + NODE, False, False) for base in PDOS}
    want_types |= {type_text((6 << 26) | 0xFF0000 | g << 8 | NODE, g == 0x5A, g == 0x5A) for g in GROUPS}
    check(want_types <= set(counters), f'types never seen: {sorted(want_types - set(counters))}')


def to_device(sim, bridge):
    def send(obj):
        bridge.sock.sendall(json.dumps(obj).encode() + b'\n')

    # Frames of a bridge client, as the device receives them.
    cases = [({'data': [0x123, 'DEADBEEF']}, (0x123, 'deadbeef', False, False, False)),
             ({'data': [0x18FFAA55, '00112233445566778899aabb']},
              (0x18FFAA55, '00112233445566778899aabb', True, True, True)),
             ({'data': [0x124, '000102030405060708090a0b0c0d0e0f'], 'brs': False},
              (0x124, '000102030405060708090a0b0c0d0e0f', True, False, False)),
             ({'data': [0x18FFAB55, '0102030405060708'], 'fd': True},
              (0x18FFAB55, '0102030405060708', True, True, True)),
             ({'data': [0x125, '01'], 'fd': False, 'brs': True}, (0x125, '01', False, False, False))]
    for line, _ in cases:
        send(line)
    # Ids that are no CAN ids reach nobody; a frame behind them still goes.
    for bad in (['0', '00'], [0.5, '00'], [0x20000000, '00'], [-1, '00'], [None, '00']):
        send({'data': bad})
    send({'data': [0x126, 'ff']})
    sim.wait(lambda e: e['event'] == 'rx' and e['id'] == 0x126)
    got = [(e['id'], e['data'], e['fd'], e['brs'], e['ext']) for e in sim.events('rx')
           if e['id'] in (0x0, 0x123, 0x124, 0x125, 0x126, 0x18FFAA55, 0x18FFAB55)]
    check(got == [want for _, want in cases] + [(0x126, 'ff', False, False, False)],
          f'device received {got}')

    # A J1939 register read and an SDO upload through the bridge.
    before = len(bridge.snapshot()[1])
    send({'data': [(3 << 26) | 0xEF0000 | NODE << 8 | 0x55, '7800030000000000']})
    send({'data': [0x600 + NODE, '4078200000000000']})
    wait_for(lambda: sum(1 for f in bridge_frames(bridge)[before:]
                            if f['data'][0] in ((3 << 26) | 0xEF5500 | NODE, 0x580 + NODE)) >= 2, 3)
    answers = {f['data'][0]: f['data'][1] for f in bridge_frames(bridge)[before:]}
    check(answers.get((3 << 26) | 0xEF5500 | NODE) == '780003007b000000',
          f'J1939 read answer {answers.get((3 << 26) | 0xEF5500 | NODE)}')
    check(answers.get(0x580 + NODE) == '437820007b000000', f'SDO answer {answers.get(0x580 + NODE)}')


def can_link():
    sim = Devsim('--can', 'can0', '--can-node', str(NODE), '--can-rate', str(RATE),
                 '--can-log-sent')
    # Both ready lines: the log's comes after the bus plugin's word on who holds the bus.
    ready = sim.ready.get('can') == 'can0' and \
        sim.wait(lambda e: e['event'] == 'ready' and e.get('iface') == 'can0')
    if not check(ready, f'simulator not ready: {sim.ready} {sim.stderr}'):
        sim.stop()
        return
    holds_bus = any(b'started and listening' in l for l in sim.stderr)

    link = LinkProcess('can', 'can0', '500000', '--fd', '--brs', '--node', str(NODE))
    ports, *_ = link.expect({'event': 'ports'}, {'event': 'state', 'state': 'Connected'},
                            {'event': 'config', 'type': 3, 'name': 'can0', 'value': 500000,
                             'node_id': NODE, 'text': 'CAN: can0,500000,FD,BRS'})
    if not ports:
        sim.proc.kill()
        return
    check(ports['can'] >= 5886, f'CAN bridge port {ports["can"]}')
    # The JSON client first, and the bridge client only once frames reach it: at a thousand
    # frames a second, a JSON client taken in after the bridge client misses the bridge's first.
    api = Client(ports['json'])
    check(wait_for(lambda: any(not l.startswith(b'{"frame_fps"') for _, l in api.snapshot()[1]), 10),
          'no frame reached the JSON client')
    bridge = Client(ports['can'])

    # The bus may lose what a new device sends at first: ask until the device answers.
    def answered():
        return any(f['data'][0] == 0x580 + NODE for f in bridge_frames(bridge))
    end = time.monotonic() + 5
    while not answered() and time.monotonic() < end:
        bridge.sock.sendall(b'{"data":[%d,"4078200000000000"]}\n' % (0x600 + NODE))
        wait_for(answered, 0.2)
    check(answered(), 'the device never answered through the bridge')

    # Two seconds of the stream, however long a busy machine takes to carry them.
    wait_for(lambda: len(bridge.snapshot()[1]) >= STREAM_LINES, 60)
    compare_stream(sim, bridge, api)
    to_device(sim, bridge)
    link.quiet(0.1)
    # At most one line a second for a kind of bad line: the first at once, the other four
    # counted into one line when that second is over.
    malformed = "[CanProxyServer] malformed: 'data' needs a CAN id"

    def reported():
        lines = [l for l in link.stderr_text().splitlines()
                 if l.startswith(malformed)]
        more = [re.search(r'\((\d+) more since the last report\)$', l) for l in lines]
        return len(lines), sum(int(m.group(1)) if m else 1 for m in more)
    wait_for(lambda: reported()[1] >= 5, 5)
    lines, total = reported()
    check(total == 5 and 2 <= lines <= 3, f'malformed id warnings {reported()}: '
          + link.stderr_text()[-2000:])

    # The bus goes away with the simulator that holds it.
    if holds_bus:
        sim.proc.kill()
        sim.proc.wait()
        link.expect({'event': 'state', 'state': 'Disconnected'},
                    {'event': 'fatal', 'message': 'CAN interface can0 disconnected'})
        link.quiet()
        check(link.proc.poll() is None, 'quorsel-link stopped with the bus')
        bridge.sock.sendall(b'{"data":[385,"00"]}\n')  # the bridge still takes clients' lines
    else:
        print('note: another program holds the virtual CAN bus; bus loss not checked')
        sim.proc.terminate()
        sim.proc.wait(timeout=10)
    link.finish('quit')


def peakcan():
    for env in (None, 'peakcan'):
        if env is None:
            os.environ.pop('QUORSEL_CAN_PLUGIN', None)
        else:
            os.environ['QUORSEL_CAN_PLUGIN'] = env
        link = LinkProcess('can', 'can0', '500000', '--fd', '--brs')
        link.expect({'event': 'ports'}, {'event': 'fatal', 'message': 'Connection failed'})
        link.quiet()
        link.send('disconnect')
        link.quiet(0.2)
        stderr = link.stderr_text()
        check('[CanTransport] createDevice failed: can0' in stderr, 'peakcan: ' + stderr[-1000:])
        link.finish('quit')


def main():
    for exe in (LINK, SIM):
        if not os.path.exists(exe):
            sys.exit(f'{exe} not built')
    os.environ['QUORSEL_CAN_PLUGIN'] = 'virtualcan'
    can_link()
    peakcan()
    sys.exit(failures.summary('CAN link checks'))


if __name__ == '__main__':
    main()
