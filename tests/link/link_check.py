#!/usr/bin/env python3
"""quorsel-link end to end: a socat pseudo-terminal pair carries a KR91 stream built here,
independently of the C++ code (struct + binascii.crc_hqx, from tavrel_stream_check), at the
device's full output rate. Checks the JSON API lines and statistics, the raw bridge in both
directions, the port search, and the link's failures: a missing port, a refused TCP connection
and devices that go away mid-stream; and a device that reads nothing, flooded by two clients:
the program's memory stays flat and nothing is lost."""
import json
import os
import random
import select
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'decoding'))
import tavrel_stream_check as gen  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from quorsel_testlib import (LINK, LinkProcess, check, failures, free_port,  # noqa: E402
                             wait_for)

RATE = 1000          # frames per second, about what a 921600 baud link carries
SECONDS = 4.0


class Client:
    """A TCP client on 127.0.0.1 that collects what it receives, with arrival times."""

    def __init__(self, port):
        self.sock = socket.create_connection(('127.0.0.1', port), timeout=5)
        # Read without a time limit: a busy machine may leave a client seconds without a byte,
        # and a read that timed out would end the reading for good.
        self.sock.settimeout(None)
        self.data = bytearray()
        self.lines = []  # (arrival time since the epoch, line) for line-based readers
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        pending = b''
        while True:
            try:
                chunk = self.sock.recv(65536)
            except OSError:
                return
            if not chunk:
                return
            now = time.time()  # the clock the link stamps its frames with
            with self.lock:
                self.data += chunk
                pending += chunk
                *done, pending = pending.split(b'\n')
                self.lines += [(now, l) for l in done]

    def snapshot(self):
        with self.lock:
            return bytes(self.data), list(self.lines)


def start_pty(tmp):
    host, device = os.path.join(tmp, 'host'), os.path.join(tmp, 'device')
    socat = subprocess.Popen(['socat', '-d', '-d', f'pty,raw,echo=0,link={host}',
                              f'pty,raw,echo=0,link={device}'], stderr=subprocess.DEVNULL)
    if not wait_for(lambda: os.path.exists(host) and os.path.exists(device), 5):
        socat.kill()
        sys.exit('socat did not create the pty pair')
    return socat, host, device


def read_available(fd, timeout=2.0, want=None):
    out = b''
    end = time.monotonic() + timeout
    while time.monotonic() < end and (want is None or len(out) < want):
        try:
            out += os.read(fd, 65536)
        except BlockingIOError:
            time.sleep(0.01)
    return out


def check_statistics(lines, total):
    """The statistics ticks against the frames themselves, with bounds that hold however late a
    busy machine delivers: a frame carries the time the link counted it (ms since the epoch),
    and the lines of one client come in the order the link wrote them. So tick k was taken
    after the frames written before it were counted (L) and before its line arrived here (A):
    the frames it counted, and the time since the previous tick, lie between what those two
    times allow, and so does the rate it reports."""
    slack = 0.003  # the frame time's millisecond steps and the count a moment after the stamp
    stamps, ticks = [], []  # frame times; (L, A, KR91 entry) per tick
    for arrival, line in lines:
        if line.startswith(b'{"frame_fps"'):
            entry = next((e for e in json.loads(line)['frame_fps'] if e['name'] == 'KR91'), None)
            ticks.append((stamps[-1] if stamps else None, arrival, entry))
        else:
            stamps.append(int(json.loads(line)['timestamp_us']) / 1e6)
    check(len(ticks) >= 4, f'{len(ticks)} statistics ticks')
    arrivals = [a for _, a, _ in ticks]
    gaps = [b - a for a, b in zip(arrivals, arrivals[1:])]
    # The one-second timer keeps its pace: late ticks do not add up, none is missing.
    mean = (arrivals[-1] - arrivals[0]) / max(1, len(gaps))
    check(0.9 < mean < 1.1 and all(g < 3 for g in gaps), f'statistics gaps {gaps}')
    compared = 0
    for (l0, a0, _), (l1, a1, e) in zip(ticks, ticks[1:]):
        if l0 is None or l1 is None:
            continue  # before the stream began
        n_min = sum(1 for t in stamps if a0 < t <= l1 - slack)
        n_max = sum(1 for t in stamps if l0 - slack < t <= a1)
        e_min, e_max = max(0.001, l1 - a0), a1 - l0
        fps = e['fps'] if e else 0
        low, high = n_min / e_max - 1, n_max / e_min + 1
        check(low <= fps <= high, f'KR91 fps {fps} outside {low:.0f}..{high:.0f} '
                                  f'({n_min}..{n_max} frames in {e_min:.3f}..{e_max:.3f} s)')
        compared += n_min > 0
    check(compared >= 2, f'only {compared} statistics ticks inside the stream')
    last = ticks[-1][2]
    check(last and last['total'] == total and last['fps'] == 0, f'last statistics {last}')


def serial_stream(tmp):
    socat, host, device = start_pty(tmp)
    # A listener on the JSON API's first port: the next one must be used and reported.
    blocker = socket.socket()
    blocker.bind(('127.0.0.1', 0))
    blocker.listen(1)
    taken = blocker.getsockname()[1]

    link = LinkProcess('--no-probe', '--json-port', str(taken), 'serial', host, '921600')
    ports = link.next()
    if not check(ports and ports.get('event') == 'ports', f'first event {ports}'):
        return
    check(list(ports) == ['event', 'raw', 'can', 'json'], f'ports event keys {list(ports)}')
    check(taken < ports['json'] < taken + 100, f'json port {ports["json"]} with {taken} taken')
    check(ports['raw'] >= 5883, f'raw port {ports["raw"]}')
    link.expect({'event': 'state', 'state': 'Connected'},
                {'event': 'config', 'type': 1, 'name': host, 'value': 921600,
                 'text': f'Serial: {host},921600'})

    api = Client(ports['json'])
    raws = [Client(ports['raw']), Client(ports['raw'])]
    fd = os.open(device, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    # The program has taken the clients once the API client has its first statistics tick and
    # each raw client a byte that no frame starts with. The bridge serves a client from when the
    # program takes its connection, which a busy program may do only after the device's next
    # bytes: such a client misses the probe byte before it, so one goes out every 0.2 s until
    # each has one.
    probes = 0

    def all_served():
        return bool(api.snapshot()[1]) and all(r.snapshot()[0] for r in raws)

    deadline = time.monotonic() + 20
    while True:
        os.write(fd, b'\xff')
        probes += 1
        if wait_for(all_served, 0.2) or time.monotonic() > deadline:
            break
    served = check(all_served(), 'clients not served before the stream')
    sent = bytearray()  # the stream, after the probe bytes
    rng = random.Random(11)
    expected = []
    total = int(RATE * SECONDS)
    per_tick = RATE // 100
    start = time.monotonic()
    for n in range(0, total, per_tick):
        burst = b''
        for _ in range(per_tick):
            pkt, fields = gen.kr91(rng)
            expected.append(('KR91', fields))
            burst += gen.frame(pkt)
        view = memoryview(burst)
        while view:
            try:
                view = view[os.write(fd, view):]
            except BlockingIOError:
                time.sleep(0.001)
        sent += burst
        delay = start + (n + per_tick) / RATE - time.monotonic()
        if delay > 0:
            time.sleep(delay)
    expected = gen.with_counters(expected)

    def frame_lines():
        return [l for _, l in api.snapshot()[1] if not l.startswith(b'{"frame_fps"')]

    # Generous bounds: each wait ends as soon as what it waits for has come.
    wait_for(lambda: len(frame_lines()) >= total, 60)
    wait_for(lambda: all(r.snapshot()[0].endswith(sent) for r in raws), 30)

    def idle_tick_seen():  # a statistics tick after the stream: fps 0, every frame counted
        return any(b'"fps":0,"name":"KR91","total":%d}' % total in l for _, l in api.snapshot()[1])

    wait_for(idle_tick_seen, 15)
    _, lines = api.snapshot()

    frames = [l for _, l in lines if not l.startswith(b'{"frame_fps"')]
    check(len(frames) == total, f'{len(frames)} frame lines for {total} frames sent')
    for n, (raw, (typ, fields)) in enumerate(zip(frames, expected)):
        obj = json.loads(raw, object_pairs_hook=lambda pairs: pairs)
        keys = [k for k, _ in obj]
        obj = dict(obj)
        ok = check(keys == sorted(keys) and b' ' not in raw, f'frame {n} not compact/sorted: {raw[:80]}')
        ok = ok and check(obj['session_id'] == 'uart_0' and 'node_id' not in obj,
                          f'frame {n}: session {obj.get("session_id")}')
        ok = ok and check(isinstance(obj['timestamp_us'], str) and obj['timestamp_us'].isdigit()
                          and int(obj['timestamp_us']) > 0, f'frame {n}: timestamp {obj["timestamp_us"]}')
        names = [name for name, _ in fields]
        ok = ok and check(obj['type'] == typ and obj['header'] == names,
                          f'frame {n}: {obj["type"]} {obj["header"][:3]}')
        for name, want, got in zip(names, [v for _, v in fields], obj['data']):
            ok = ok and check(gen.close(float(want), float(got)), f'frame {n} {name}: {got} != {want}')
        if not ok:
            break
    check_statistics(lines, total)
    # The raw bridge gives every client the device's bytes unchanged, from the probe byte it
    # was served on.
    for i, r in enumerate(raws):
        got = bytes(r.snapshot()[0])
        before = len(got) - len(sent)
        served &= check(got.endswith(sent) and 1 <= before <= probes and
                        got[:before] == b'\xff' * before,
                        f'raw client {i}: {len(got)} bytes for {probes} probe bytes and '
                        f'{len(sent)} of the stream')
    if not served:
        print('what the link said about its clients:\n' + '\n'.join(
            l for l in link.stderr_text().splitlines() if 'Server' in l or 'Acceptor' in l),
            file=sys.stderr)

    # Bytes towards the device, unchanged, from a JSON API client, a raw client and stdin.
    read_available(fd, 0.2)
    for how, payload in (('json', b'$PTEST,1*00\r\n\x00\xff'), ('raw', b'LOG VERSION\r\n\x5a\xa5'),
                         ('stdin', bytes(range(256)))):
        if how == 'json':
            api.sock.sendall(payload)
        elif how == 'raw':
            raws[0].sock.sendall(payload)
        else:
            link.send('write ' + payload.hex())
        got = read_available(fd, 20, want=len(payload))
        check(got == payload, f'{how} to device: {got[:40]!r} != {payload[:40]!r}')

    # The device goes away mid-stream: exactly the port's error, and the program runs on.
    os.write(fd, gen.frame(gen.kr91(rng)[0]) * 5)
    time.sleep(0.1)
    os.close(fd)
    socat.kill()
    socat.wait()
    state, fatal = link.expect({'event': 'state', 'state': 'Disconnected'}, {'event': 'fatal'})
    if fatal:
        check(fatal['message'].startswith(f'{host} Error: '), f'fatal {fatal}')
    link.quiet()
    check(api.sock.fileno() >= 0 and link.proc.poll() is None, 'quorsel-link stopped')
    link.finish('quit')
    blocker.close()


def flood_unread_device(tmp):
    """A raw bridge client and a JSON API client each send 12 MiB to a serial device that reads
    nothing: they are held back, the program's memory stays flat, its own writes are refused
    meanwhile, and once the device reads, each client's bytes arrive complete and in order."""
    socat, host, device = start_pty(tmp)
    dev = os.open(device, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)  # not read until later
    link = LinkProcess('--no-probe', 'serial', host, '115200')
    ports = link.next()
    link.expect({'event': 'state', 'state': 'Connected'}, {'event': 'config'})
    time.sleep(0.3)
    before = link.status('VmRSS')

    size = 12 * 1024 * 1024
    noise = random.Random(3).randbytes(size)
    # Each stream keeps to its half of the byte values, so the device's interleaved stream
    # splits back into both.
    streams = {'raw': noise.translate(bytes(b & 0x7f for b in range(256))),
               'json': noise.translate(bytes(b | 0x80 for b in range(256)))}
    sent = {name: 0 for name in streams}

    def send(name, port):
        sock = socket.create_connection(('127.0.0.1', port), timeout=120)
        # A small send buffer: what the kernel holds for the client stays far below `size`.
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 65536)
        view = memoryview(streams[name])
        while view:
            try:
                n = sock.send(view[:65536])
            except OSError:
                break
            view = view[n:]
            sent[name] += n
        # Half-closed, then drained until the program closes too: closing with unread input
        # (the API's statistics lines) would reset the connection and discard what the program
        # has not read yet.
        sock.shutdown(socket.SHUT_WR)
        try:
            while sock.recv(65536):
                pass
        except OSError:
            pass
        sock.close()

    senders = [threading.Thread(target=send, args=(name, ports[name]), daemon=True)
               for name in streams]
    for t in senders:
        t.start()
    # Until both have been held back for a while (2 s without progress: a busy machine may
    # pause them shorter than that on its own).
    last, end = None, time.monotonic() + 60
    while time.monotonic() < end and dict(sent) != last:
        last = dict(sent)
        time.sleep(2)
    held = all(n < size for n in sent.values())
    check(held, f'clients not held back: {sent} of {size} bytes each taken')
    grown = link.status('VmRSS') - before
    check(grown < 8 * 1024, f'memory grew by {grown} KiB while {sum(sent.values())} bytes waited')
    if held:
        link.send('write 0d0a')
        refused, = link.expect({'event': 'write_refused'})
        check(refused and 'limit' in refused.get('message', ''), f'refusal {refused}')

    got = bytearray()
    end = time.monotonic() + 60
    while len(got) < 2 * size and time.monotonic() < end:
        if select.select([dev], [], [], 0.5)[0]:
            got += os.read(dev, 1 << 20)
    time.sleep(0.2)
    got += read_available(dev, 0.2)
    got = bytes(got)
    check(len(got) == 2 * size, f'{len(got)} of {2 * size} bytes reached the device')
    for name, data in streams.items():
        high = name == 'json'
        part = got.translate(None, bytes(b for b in range(256) if (b >= 0x80) != high))
        check(part == data, f'{name} stream: {len(part)} bytes, differs from what was sent')
    for t in senders:
        t.join(10)
    link.quiet()
    link.finish()
    os.close(dev)
    socat.kill()
    socat.wait()


def missing_port():
    link = LinkProcess('serial', '/nonexistent/quorsel-tty', '115200')
    link.expect({'event': 'ports'},
                {'event': 'fatal', 'message': '/nonexistent/quorsel-tty Error: No such file or directory'},
                {'event': 'fatal', 'message': 'Connection failed'})
    link.quiet()
    link.finish(None)  # end of input


def tcp_refused():
    link = LinkProcess('tcp', '127.0.0.1', str(free_port()))
    link.expect({'event': 'ports'}, {'event': 'state', 'state': 'Connecting'},
                {'event': 'state', 'state': 'Disconnected'},
                {'event': 'fatal', 'message': 'TCP Error: Connection refused'})
    link.quiet()
    link.finish()


def tcp_device():
    server = socket.socket()
    server.bind(('127.0.0.1', 0))
    server.listen(1)
    server.settimeout(5)
    port = server.getsockname()[1]
    link = LinkProcess('--no-probe', 'tcp', '127.0.0.1', str(port))
    ports, *_ = link.expect({'event': 'ports'}, {'event': 'state', 'state': 'Connecting'},
                            {'event': 'state', 'state': 'Connected'},
                            {'event': 'config', 'type': 2, 'text': f'TCP: 127.0.0.1,{port}'})
    conn, _ = server.accept()
    api = Client(ports['json'])
    wait_for(lambda: api.snapshot()[1], 20)  # served from its first statistics tick on

    def frame_objects():
        return [json.loads(l) for _, l in api.snapshot()[1] if not l.startswith(b'{"frame_fps"')]

    rng = random.Random(5)
    conn.sendall(b''.join(gen.frame(gen.kr91(rng)[0]) for _ in range(20)))
    wait_for(lambda: len(frame_objects()) >= 20, 30)
    objs = frame_objects()
    check(len(objs) == 20 and all(o['session_id'] == 'tcp_0' for o in objs),
          f'tcp frames: {len(objs)}, sessions {set(o["session_id"] for o in objs)}')
    link.send('write 0d0a')
    conn.settimeout(3)
    check(conn.recv(16) == b'\r\n', 'stdin write over TCP')
    conn.close()
    link.expect({'event': 'state', 'state': 'Disconnected'},
                {'event': 'fatal', 'message': 'TCP Error: The remote host closed the connection'})
    link.quiet()
    link.finish()
    server.close()


def main():
    if not os.path.exists(LINK):
        sys.exit(f'{LINK} not built')
    with tempfile.TemporaryDirectory() as tmp:
        serial_stream(tmp)
    with tempfile.TemporaryDirectory() as tmp:
        flood_unread_device(tmp)
    missing_port()
    tcp_refused()
    tcp_device()
    sys.exit(failures.summary('quorsel-link checks'))


if __name__ == '__main__':
    main()
