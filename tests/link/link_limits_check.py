#!/usr/bin/env python3
"""quorsel-link under hostile local input: stopped for 2.5 s while a JSON API client reads, it
keeps that client and hands it every frame when it goes on, and still drops one that never reads;
a soft descriptor limit below the hard one is raised to it at start; with few descriptors left (a
lowered RLIMIT_NOFILE, soft and hard) and more JSON API clients than fit, it stops accepting with
one warning while a reserve is left, stays responsive, and takes the waiting clients once
descriptors free; 150 idle clients and a caster given by host name that is connected again (a
host lookup, a thread) leave it up and its frames flowing; with a stderr that nobody reads, a
thousand clients that come and go on the raw bridge and a device faster than the decoder (its
input held back again and again) neither stop the frames to the first JSON API client nor
"quit", and what it logged of them are a few lines; a command line without end on stdin is
refused with one event, costs no memory, and the commands after it still run; a password file
without a line end (/dev/zero) is refused at once."""
import json
import os
import random
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'decoding'))
import tavrel_stream_check as gen  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from quorsel_testlib import (LINK, Devsim, LinkProcess, check, failures,  # noqa: E402
                             free_port, wait_for)


class BurstyDevice:
    """A TCP device that sends KR91 frames in bursts as fast as the link takes them (a decoder
    cannot keep up), then a hundred a second until closed; `steady` is set then."""

    def __init__(self, bursts=3, burst_bytes=40 << 20):
        rng = random.Random(11)
        self.block = b''.join(gen.frame(gen.kr91(rng)[0]) for _ in range(4000))
        self.frame = gen.frame(gen.kr91(rng)[0])
        self.bursts, self.burst_bytes = bursts, burst_bytes
        self.server = socket.socket()
        self.server.bind(('127.0.0.1', 0))
        self.server.listen(1)
        self.port = self.server.getsockname()[1]
        self.stop = threading.Event()
        self.steady = threading.Event()
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        try:
            conn, _ = self.server.accept()
        except OSError:
            return
        with conn:
            try:
                for _ in range(self.bursts):
                    for _ in range(self.burst_bytes // len(self.block)):
                        if self.stop.is_set():
                            return
                        conn.sendall(self.block)
                    time.sleep(0.5)
                self.steady.set()
                while not self.stop.wait(0.01):
                    conn.sendall(self.frame)
            except OSError:
                return

    def close(self):
        self.stop.set()
        self.server.close()


def sanitizer_env(tmp):
    env = dict(os.environ)
    if 'UBSAN_OPTIONS' in env:
        # The sanitizer's check of dynamic types reads the object through a pipe of its own;
        # without a free descriptor it reports every first check as a bad object.
        path = os.path.join(tmp, 'ubsan-suppressions')
        with open(path, 'w') as f:
            f.write('vptr:*\n')
        env['UBSAN_OPTIONS'] += ':suppressions=' + path
    return env


def open_clients(port, count):
    """`count` connections to `port` that send nothing and read nothing; the system completes
    them whether or not the program has taken them yet."""
    clients = []
    for _ in range(count):
        s = socket.socket()
        s.setblocking(False)
        try:
            s.connect(('127.0.0.1', port))
        except BlockingIOError:
            pass
        clients.append(s)
    return clients


def read_frames(api, count):
    """Reads JSON lines until `count` frames came, the server closed or a wait ran out;
    what went wrong is kept in the result for the failure message."""
    frames = b''
    api.settimeout(10)
    try:
        while frames.count(b'"KR91"') < count:
            chunk = api.recv(65536)
            if not chunk:
                break
            frames += chunk
    except OSError as e:
        frames += str(e).encode()
    return frames


def raised_limit():
    """A soft descriptor limit below the hard one is raised to it at start."""
    link = LinkProcess('--no-probe', 'tcp', '127.0.0.1', str(free_port()),
                       prefix=('prlimit', '--nofile=64:4096'))
    if check(link.until('ports', 10)[0], 'raised limit: no ports event'):
        with open(f'/proc/{link.proc.pid}/limits') as f:
            line = next((l for l in f if l.startswith('Max open files')), '')
        check(line.split()[3:5] == ['4096', '4096'], f'raised limit: {line.strip()}')
    check(link.end(None) == 0, 'raised limit: quorsel-link did not end cleanly')


def descriptors(tmp):
    """More JSON API clients than descriptors: one warning, waiting clients taken later."""
    link = LinkProcess('--no-probe', 'tcp', '127.0.0.1', str(free_port()),
                       prefix=('prlimit', '--nofile=64'), env=sanitizer_env(tmp))
    ports, _ = link.until('ports', 10)
    if not check(ports, 'descriptors: no ports event'):
        link.end(None)
        return
    clients = open_clients(ports['json'], 100)
    if not check(wait_for(lambda: link.stderr_lines('cannot accept a new client'), 15),
                 'descriptors: no warning about the descriptors; log '
                 f'{link.stderr_text().splitlines()[-5:]}'):
        link.end(None)
        return
    stalled = time.monotonic()
    # Still responsive while clients wait: a command gets its answer.
    link.send('write 01')
    check(link.until('write_refused', 10)[0], 'descriptors: no answer to a command while stalled')
    # Some are taken; a reserve of descriptors stays free for the program's own work.
    for s in clients[10:]:
        s.close()
    again = []
    check(wait_for(lambda: again.extend(link.stderr_lines('accepting clients again')) or again, 30),
          'descriptors: accepting did not start again after clients left')
    # Tried again every 250 ms, never in a loop: the tries fit the time the stall lasted.
    if again:
        tries = int(again[0].split('(')[1].split()[0])
        seconds = time.monotonic() - stalled
        check(1 <= tries <= seconds / 0.25 + 3,
              f'descriptors: {tries} tries in {seconds:.1f} s: {again[0]}')
    check(len(link.stderr_lines('cannot accept a new client')) == 1,
          f'descriptors: warnings {link.stderr_lines("cannot accept a new client")}')
    # The clients that stayed are served: each gets the statistics line of every second.
    served = 0
    for s in clients[:10]:
        s.setblocking(True)
        s.settimeout(15)
        try:
            served += b'"frame_fps"' in s.recv(4096)
        except OSError:
            pass
        s.close()
    check(served == 10, f'descriptors: {served} of the 10 clients that stayed served')
    check(link.end(None) == 0, 'descriptors: quorsel-link did not end cleanly')


class StallingCaster:
    """An NTRIP caster on 127.0.0.1 that accepts every stream request and then sends nothing;
    `close_streams` ends the streams it holds, which the client retries."""

    def __init__(self):
        self.server = socket.socket()
        self.server.bind(('127.0.0.1', 0))
        self.server.listen(8)
        self.port = self.server.getsockname()[1]
        self.streams = []
        self.requests = 0
        self.lock = threading.Lock()
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.server.accept()
            except OSError:
                return
            conn.settimeout(5)
            try:
                request = b''
                while b'\r\n\r\n' not in request:
                    chunk = conn.recv(4096)
                    if not chunk:
                        break
                    request += chunk
                conn.sendall(b'ICY 200 OK\r\n')
            except OSError:
                conn.close()
                continue
            with self.lock:
                self.requests += 1
                self.streams.append(conn)

    def close_streams(self):
        with self.lock:
            for conn in self.streams:
                conn.close()
            self.streams.clear()

    def close(self):
        self.close_streams()
        self.server.close()


def descriptors_with_caster(tmp):
    """Under a descriptor limit that cannot be raised, 150 idle JSON API clients and a caster
    given by host name that stalls and is connected again (a host lookup, which starts a thread
    that needs a descriptor): the link stays up, frames reach a JSON API client and the caster
    gets its second request."""
    device = Devsim('--stream', 'KR91', '--rate', '100', folder=tmp)
    caster = StallingCaster()
    link = LinkProcess('--no-probe', '--ntrip', f'localhost:{caster.port}/MOUNT', 'tcp',
                       '127.0.0.1', str(device.port),
                       prefix=('prlimit', '--nofile=64'), env=sanitizer_env(tmp))
    clients = []
    try:
        ports, _ = link.until('ports', 10)
        if not check(ports and device.started(), 'caster: no ports event or no device'):
            return
        link.wait_event(lambda e: e.get('event') == 'ntrip_state' and
                        e.get('state') == 'Authenticating', 15)
        api = socket.create_connection(('127.0.0.1', ports['json']), timeout=10)
        clients = [api] + open_clients(ports['json'], 150)
        check(wait_for(lambda: link.stderr_lines('cannot accept a new client'), 15),
              f'caster: the clients took every descriptor; {link.stderr_text()[-400:]}')
        caster.close_streams()  # lost: retried after 1 s, with a new lookup of "localhost"
        check(wait_for(lambda: caster.requests >= 2, 20),
              f'caster: no second request; {link.stderr_text()[-400:]}')
        api.settimeout(10)
        try:
            api.recv(1 << 20)  # what waited meanwhile
        except OSError:
            pass
        frames = read_frames(api, 50)
        check(frames.count(b'"KR91"') >= 50, f'caster: frames stopped: {frames[-200:]}')
        check(link.proc.poll() is None, f'caster: the link died: {link.stderr_text()[-400:]}')
    finally:
        for s in clients:
            s.close()
        code = link.end('quit', 15)
        check(code == 0, f'caster: quorsel-link ended with {code}; {link.stderr_text()[-400:]}')
        caster.close()
        device.stop()


def long_command():
    """A command line without end: refused once, memory flat, the next command runs."""
    link = LinkProcess('--no-probe', 'tcp', '127.0.0.1', str(free_port()))
    if not check(link.until('ports', 10)[0], 'long line: no ports event'):
        link.end(None)
        return
    before = link.status('VmRSS')

    def flood():
        link.write(b'write ')
        block = b'ab' * (1 << 20)
        for _ in range(32):  # 64 MiB without a line end
            link.write(block)
        link.write(b'\nwrite 0102\n')
    writer = threading.Thread(target=flood, daemon=True)
    writer.start()
    writer.join(60)
    if not check(not writer.is_alive(), 'long line: 64 MiB not read within 60 s'):
        link.proc.kill()
        link.end(None)
        return
    refused, _ = link.until('command_refused', 30)
    check(refused and '1048576' in refused.get('message', ''), f'long line: event {refused}')
    check(link.until('write_refused', 30)[0], 'long line: the next command did not run')
    grown_mib = (link.status('VmHWM') - before) / 1024
    check(grown_mib < 32, f'long line: memory grew by {grown_mib:.0f} MiB')
    # The same at the end of the input, without any line end.
    link.write(b'x' * (2 << 20))
    link.close_input()
    check(link.until('command_refused', 30)[0], 'long line: an unterminated last line taken')
    check(link.end(None) == 0, 'long line: quorsel-link did not end cleanly')


def password_file(tmp):
    target = f'127.0.0.1:{free_port()}/MOUNT'
    for path, refused in (('/dev/zero', True), ('long', True), ('short', False)):
        if path == 'long':
            path = os.path.join(tmp, 'long')
            with open(path, 'wb') as f:
                f.write(b'p' * 4097 + b'\n')
        elif path == 'short':
            path = os.path.join(tmp, 'short')
            with open(path, 'wb') as f:
                f.write(b'p' * 4096 + b'\r\nsecond line\n')
        try:
            proc = subprocess.run([LINK, '--no-probe', '--ntrip', target, '--ntrip-password-file',
                                   path, 'tcp', '127.0.0.1', str(free_port())],
                                  input=b'quit\n', capture_output=True, timeout=20)
        except subprocess.TimeoutExpired:
            check(False, f'password file {path}: quorsel-link did not end')
            continue
        said = proc.stderr.decode(errors='replace')
        if refused:
            check(proc.returncode == 2 and 'longer than 4096 bytes' in said,
                  f'password file {path}: exit {proc.returncode}, {said[:200]}')
        else:
            check(proc.returncode == 0 and b'"ntrip_state"' in proc.stdout,
                  f'password file {path}: exit {proc.returncode}, {said[:200]}')


def unread_stderr():
    """stderr a pipe nobody reads: clients that come and go, a device held back again and again
    and lines on every bad command fill it; frames still reach a JSON API client, and once its
    stderr is read, "quit" ends the link. The log holds a few lines per episode, not one per
    client or pause."""
    device = BurstyDevice()
    link = LinkProcess('--no-probe', 'tcp', '127.0.0.1', str(device.port), unread_stderr=True)
    ports, _ = link.until('ports', 10)
    if not check(ports, 'unread stderr: no ports event'):
        link.read_stderr()
        link.end(None)
        device.close()
        return
    link.wait_event(lambda e: e.get('state') == 'Connected', 10)
    churned = 0
    deadline = time.monotonic() + 60
    while churned < 1000 and time.monotonic() < deadline:
        try:
            with socket.create_connection(('127.0.0.1', ports['raw']), timeout=5):
                churned += 1
        except OSError:
            break  # no longer accepted: the link stands still
    check(churned == 1000, f'unread stderr: {churned} of 1000 raw bridge clients accepted')
    check(device.steady.wait(60), 'unread stderr: the device could not send its bursts')
    # Some 200 KB of lines, each a line of its own, more than the pipe takes.
    link.write(b''.join(b'nonsense %d\n' % i for i in range(3000)))
    # While the link still works off the device's bursts on a busy machine, it makes JSON lines
    # faster than it sends them: a client that reads is fed all the same.
    try:
        with socket.create_connection(('127.0.0.1', ports['json']), timeout=10) as api:
            frames = read_frames(api, 10)
    except OSError as e:
        frames = str(e).encode()
    fed = check(frames.count(b'"KR91"') >= 10,
                f'unread stderr: no frames on the JSON API: {frames[:200]}')
    link.send('write 01')  # a command after the flood still runs: the device gets its byte
    link.read_stderr()
    code = link.end('quit', 10)
    if not fed:
        print('what the link said about its clients:\n' + '\n'.join(
            l for l in link.stderr_text().splitlines()
            if ('Server' in l or 'Acceptor' in l) and 'client connected' not in l),
            file=sys.stderr)
    check(code == 0, f'unread stderr: quit gave {code}')
    device.close()
    said = link.stderr_lines
    dropped = [line for line in said('is not reading') if '[JsonApiServer]' in line]
    check(not dropped, f'unread stderr: the JSON API client was dropped: {dropped}')
    check(len(said('unknown command')) == 3000,
          f'unread stderr: {len(said("unknown command"))} of 3000 command lines logged')
    rest = '\n'.join(l for l in link.stderr_text().splitlines() if 'unknown command' not in l)
    check(len(rest) < 16384, f'unread stderr: {len(rest)} bytes logged besides; {rest[-600:]}')
    check(len(said('client connected:')) <= 8 and said('more clients connected'),
          f'unread stderr: clients not an episode: {said("RawProxyServer")[-12:]}')
    # Each burst may hold the input back many times: an episode, begun with one line.
    held = said('device input held back: a consumer falls behind')
    check(len(held) <= 3, f'unread stderr: {len(held)} lines on input held back')
    check(not said('lines of the log dropped'), f'unread stderr: {said("[StderrLog]")}')


class StreamReader:
    """A client of the JSON API that reads all the time, on a thread of its own, and keeps what
    it got; `cut` tells whether the link ended the connection (rather than `close`)."""

    def __init__(self, port):
        self.sock = socket.create_connection(('127.0.0.1', port), timeout=10)
        self.sock.settimeout(None)
        self.port = self.sock.getsockname()[1]
        self.data = bytearray()
        self.cut = None
        self._closing = threading.Event()
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        try:
            while True:
                chunk = self.sock.recv(1 << 20)
                if not chunk:
                    break
                self.data += chunk
            end = 'closed'
        except OSError as e:
            end = str(e)
        if not self._closing.is_set():
            self.cut = end

    def last_time_us(self, kind):
        """The decode time of the last `kind` frame that came; 0 before the first."""
        tail = bytes(self.data[-8192:])
        at = tail.rfind(b'","type":"%s"}' % kind.encode())
        start = tail.rfind(b'"timestamp_us":"', 0, at)
        return int(tail[start + 16:at]) if at > 0 and start >= 0 else 0

    def close(self):
        self._closing.set()
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._thread.join(10)
        self.sock.close()

    def gaps(self):
        """Frames missing between the first and last one of each type, as the link's counter
        (the first field of every frame, counted per type) shows them."""
        last, missing = {}, []
        for line in bytes(self.data).split(b'\n'):
            if not line.startswith(b'{"data":['):
                continue  # the statistics lines, and a last line cut short
            try:
                frame = json.loads(line)
            except ValueError:
                continue
            kind, count = frame['type'], frame['data'][0]
            if kind in last and count != last[kind] + 1:
                missing.append((kind, last[kind], count))
            last[kind] = count
        return last, missing


def stalled_link(tmp):
    """The link stops for 2.5 s (SIGSTOP, as a busy machine stalls it) while a JSON API client
    reads a device at 6000 frames a second; when it goes on, it hands that client seconds of
    lines at once, more than a client may leave unread. The reader is kept and gets every
    frame; a client that never reads is still dropped."""
    device = Devsim('--stream', 'KR91,KR81,KR83,GGA,RMC,SXT', '--rate', '1000', folder=tmp)
    link = LinkProcess('--no-probe', 'tcp', '127.0.0.1', str(device.port))
    reader = idle = None
    try:
        ports, _ = link.until('ports', 10)
        if not check(ports and device.started(), 'stalled link: no ports event or no device'):
            return
        link.wait_event(lambda e: e.get('state') == 'Connected', 10)
        reader = StreamReader(ports['json'])
        idle = socket.socket()
        idle.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        idle.connect(('127.0.0.1', ports['json']))
        idle_port = idle.getsockname()[1]
        if not check(wait_for(lambda: reader.data.count(b'"KR91"') >= 500, 20),
                     f'stalled link: no frames before the stall: {bytes(reader.data[:200])}'):
            return
        os.kill(link.proc.pid, signal.SIGSTOP)
        try:
            time.sleep(2.5)  # the stall itself
        finally:
            os.kill(link.proc.pid, signal.SIGCONT)
        resumed_us = int(time.time() * 1e6)
        # Caught up: frames decoded a second after the link went on have come.
        check(wait_for(lambda: reader.cut or reader.last_time_us('KR91') > resumed_us + 1e6, 30),
              'stalled link: the reader got nothing decoded a second after the stall')
        check(wait_for(lambda: any(f':{idle_port} is not reading' in l
                                   for l in link.stderr_lines('[JsonApiServer]')), 20),
              f'stalled link: the client that never reads was kept: '
              f'{link.stderr_lines("[JsonApiServer]")}')
    finally:
        if reader:
            reader.close()
        if idle:
            idle.close()
        code = link.end('quit', 15)
        check(code == 0, f'stalled link: quorsel-link ended with {code}')
        device.stop()
    if not reader:
        return
    # Drops are an episode in the log: the reader's own may be counted rather than a line.
    check(not reader.cut and not any(f':{reader.port} ' in line
                                     for line in link.stderr_lines('is not reading')),
          f'stalled link: the reader was dropped ({reader.cut} after {len(reader.data)} '
          f'bytes); the link said {link.stderr_lines("[JsonApiServer]")[-4:]}')
    last, missing = reader.gaps()
    check(not missing, f'stalled link: frames missing, (type, before, after): {missing[:10]}')
    check(set(last) >= {'KR91', 'KR81', 'KR83', 'GGA', 'RMC', 'SXT'},
          f'stalled link: the reader got only {sorted(last)}')


def main():
    with tempfile.TemporaryDirectory() as tmp:
        stalled_link(tmp)
        unread_stderr()
        raised_limit()
        descriptors(tmp)
        descriptors_with_caster(tmp)
        long_command()
        password_file(tmp)
    return failures.summary('link limits')


if __name__ == '__main__':
    sys.exit(main())
