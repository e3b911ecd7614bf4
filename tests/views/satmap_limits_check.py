#!/usr/bin/env python3
"""The map service with few descriptors left (a lowered RLIMIT_NOFILE) and more connections than
fit: it stops accepting with one warning instead of trying again at full speed, and takes the
waiting connections once descriptors free; a page's handshake is answered after that. A FIFO of
another user at the page's name in the temporary folder neither holds the page's writing up nor
gets the page: it goes to a folder of the user's own."""
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
from urllib.parse import parse_qs, urlparse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from quorsel_testlib import BIN_DIR, check, failures, stop_process, wait_for  # noqa: E402

HOST = os.path.join(BIN_DIR, 'satmap_page_host')


def foreign_fifo():
    device = socket.socket()
    device.bind(('127.0.0.1', 0))
    device.listen(1)
    device.settimeout(10)
    with tempfile.TemporaryDirectory() as tmp:
        fifo = os.path.join(tmp, 'tavrel_satmap.html')
        os.mkfifo(fifo)
        os.chmod(fifo, 0o666)
        if os.geteuid() == 0:
            os.chown(fifo, 65534, 65534)
        env = dict(os.environ, TMPDIR=tmp)
        proc = subprocess.Popen([HOST, '127.0.0.1', str(device.getsockname()[1])], env=env,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        out, err = [], []
        for stream, into in ((proc.stdout, out), (proc.stderr, err)):
            threading.Thread(target=lambda s=stream, i=into: i.extend(s), daemon=True).start()
        peer = None
        try:
            peer, _ = device.accept()
            if check(wait_for(lambda: out, 15), f'FIFO: the page was never written; {err[-3:]}'):
                path = urlparse(json.loads(out[0])['url']).path
                check(os.path.dirname(path).startswith(os.path.join(tmp, 'tavrel_satmap-')) and
                      os.path.isfile(path), f'FIFO: the page went to {path}')
            check(os.path.exists(fifo) and not os.path.isfile(fifo), 'FIFO: it was replaced')
            proc.stdin.write(b'quit\n')
            proc.stdin.flush()
            try:
                check(proc.wait(10) == 0, f'FIFO: the host ended with {proc.returncode}')
            except subprocess.TimeoutExpired:
                check(False, 'FIFO: the host did not end on "quit"')
        finally:
            stop_process(proc)
            if peer:
                peer.close()
            device.close()


def main():
    foreign_fifo()
    # A device that sends nothing: the host only needs one to start.
    device = socket.socket()
    device.bind(('127.0.0.1', 0))
    device.listen(1)
    device.settimeout(10)
    proc = subprocess.Popen(['prlimit', '--nofile=64', HOST, '127.0.0.1',
                             str(device.getsockname()[1])],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = [], []
    readers = [threading.Thread(target=lambda: out.extend(proc.stdout), daemon=True),
               threading.Thread(target=lambda: err.extend(proc.stderr), daemon=True)]
    for r in readers:
        r.start()

    def said(text):
        return [line.decode(errors='replace') for line in list(err) if text in line.decode(errors='replace')]

    clients = []
    try:
        peer, _ = device.accept()
        if not check(wait_for(lambda: out, 10), f'no map event; stderr {err[-5:]}'):
            return failures.summary('map service limits')
        query = parse_qs(urlparse(json.loads(out[0])['url']).query)
        port, token = int(query['ws_port'][0]), query['token'][0]
        for _ in range(200):
            s = socket.socket()
            s.setblocking(False)
            try:
                s.connect(('127.0.0.1', port))
            except BlockingIOError:
                pass
            clients.append(s)
        check(wait_for(lambda: said('cannot accept a new client'), 15),
              f'no warning about the descriptors; stderr {err[-5:]}')
        stalled = time.monotonic()
        time.sleep(1.0)
        for s in clients[20:]:
            s.close()
        check(wait_for(lambda: said('accepting clients again'), 15),
              'accepting did not start again after connections left')
        # Connections closed while they waited are taken too, and may hold every descriptor
        # for a moment once more: each such stall is one warning, and its end one line.
        check(wait_for(lambda: len(said('accepting clients again')) ==
                       len(said('cannot accept a new client')), 15),
              f'a stall did not end: {said("SatmapService")}')
        # Tried again every 250 ms, never in a loop: the tries fit the time the stalls lasted.
        tries = sum(int(line.split('(')[1].split()[0]) for line in said('accepting clients again'))
        seconds = time.monotonic() - stalled
        stalls = len(said('accepting clients again'))
        check(stalls <= 3 and 1 <= tries <= seconds / 0.25 + 3 * stalls,
              f'{tries} tries in {seconds:.1f} s: {said("SatmapService")}')
        # A page's handshake is answered again.
        answer = b''
        try:
            with socket.create_connection(('127.0.0.1', port), timeout=10) as page:
                page.sendall((f'GET /?token={token} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n'
                              'Upgrade: websocket\r\nConnection: Upgrade\r\n'
                              'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n'
                              'Sec-WebSocket-Version: 13\r\n\r\n').encode())
                while b'\r\n\r\n' not in answer:
                    chunk = page.recv(4096)
                    if not chunk:
                        break
                    answer += chunk
        except OSError as e:
            answer = str(e).encode()
        check(answer.startswith(b'HTTP/1.1 101'), f'handshake answered {answer[:80]}')
        proc.stdin.write(b'quit\n')
        proc.stdin.flush()
        try:
            check(proc.wait(10) == 0, f'the host ended with {proc.returncode}')
        except subprocess.TimeoutExpired:
            check(False, 'the host did not end on "quit"')
        peer.close()
    finally:
        for s in clients[:20]:
            s.close()
        stop_process(proc)
        device.close()
    return failures.summary('map service limits')


if __name__ == '__main__':
    sys.exit(main())
