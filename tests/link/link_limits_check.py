#!/usr/bin/env python3
"""quorsel-link under hostile local input: with few descriptors left (a lowered RLIMIT_NOFILE)
and more JSON API clients than fit, it stops accepting with one warning, stays responsive, and
takes the waiting clients once descriptors free; a command line without end on stdin is refused
with one event, costs no memory, and the commands after it still run; a password file without a
line end (/dev/zero) is refused at once."""
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from quorsel_testlib import (LINK, LinkProcess, check, failures, free_port,  # noqa: E402
                             wait_for)


def descriptors(tmp):
    """More JSON API clients than descriptors: one warning, waiting clients taken later."""
    env = dict(os.environ)
    if 'UBSAN_OPTIONS' in env:
        # The sanitizer's check of dynamic types reads the object through a pipe of its own;
        # without a free descriptor it reports every first check as a bad object.
        path = os.path.join(tmp, 'ubsan-suppressions')
        with open(path, 'w') as f:
            f.write('vptr:*\n')
        env['UBSAN_OPTIONS'] += ':suppressions=' + path
    link = LinkProcess('--no-probe', 'tcp', '127.0.0.1', str(free_port()),
                       prefix=('prlimit', '--nofile=64'), env=env)
    ports, _ = link.until('ports', 10)
    if not check(ports, 'descriptors: no ports event'):
        link.end(None)
        return
    clients = []
    for _ in range(100):
        s = socket.socket()
        s.setblocking(False)
        try:
            s.connect(('127.0.0.1', ports['json']))
        except BlockingIOError:
            pass
        clients.append(s)
    if not check(wait_for(lambda: link.stderr_lines('cannot accept a new client'), 15),
                 'descriptors: no warning about the descriptors; log '
                 f'{link.stderr_text().splitlines()[-5:]}'):
        link.end(None)
        return
    stalled = time.monotonic()
    # Still responsive while clients wait: a command gets its answer.
    link.send('write 01')
    check(link.until('write_refused', 10)[0], 'descriptors: no answer to a command while stalled')
    accepted = len(link.stderr_lines('client connected'))
    check(0 < accepted < 100, f'descriptors: {accepted} clients accepted with 64 descriptors')
    for s in clients[:50]:
        s.close()
    again = []
    check(wait_for(lambda: again.extend(link.stderr_lines('accepting clients again')) or again, 15),
          'descriptors: accepting did not start again after clients left')
    # Tried again every 250 ms, never in a loop: the tries fit the time the stall lasted.
    if again:
        tries = int(again[0].split('(')[1].split()[0])
        seconds = time.monotonic() - stalled
        check(1 <= tries <= seconds / 0.25 + 3,
              f'descriptors: {tries} tries in {seconds:.1f} s: {again[0]}')
    check(wait_for(lambda: len(link.stderr_lines('client connected')) == 100, 15),
          f'descriptors: {len(link.stderr_lines("client connected"))} of 100 clients accepted')
    check(len(link.stderr_lines('cannot accept a new client')) == 1,
          f'descriptors: warnings {link.stderr_lines("cannot accept a new client")}')
    for s in clients[50:]:
        s.close()
    check(link.end(None) == 0, 'descriptors: quorsel-link did not end cleanly')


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


def main():
    with tempfile.TemporaryDirectory() as tmp:
        descriptors(tmp)
        long_command()
        password_file(tmp)
    return failures.summary('link limits')


if __name__ == '__main__':
    sys.exit(main())
