#!/usr/bin/env python3
"""Headless recording and reading back, end to end: quorsel-devsim streams KR91, KR81 and GGA
over TCP, `quorsel-link --record PATH.mcap --csv` records what it publishes while a client of
its JSON API takes the same frames live. Then:
- the independent MCAP reader (npm @mcap/core, CRCs checked) reads the file: every payload is
  a frame the JSON API served, in the same order, and the summary counts them all;
- `quorsel-feed --mcap` prints the device information first and then exactly those frames;
- Python's csv module reads the CSV file: every row has the columns of its topic's header line;
- a damaged file makes quorsel-feed exit 1 with the player's error; a recording that cannot
  start makes quorsel-link say so and exit 1; SIGTERM still finishes the recording, and so
  does "disconnect", with quorsel-link still running.
"""
import csv
import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from quorsel_testlib import (BIN_DIR, LinkProcess, check, failures,  # noqa: E402
                             start_devsim, wait_for)

HERE = os.path.dirname(os.path.abspath(__file__))
READER = os.path.join(HERE, 'mcap-check', 'read_recording.mjs')
FEED = os.path.join(BIN_DIR, 'quorsel-feed')
RECORDED = 450  # frames the recorded run waits for


def api_frames(port, stop, into):
    """The frame lines a JSON API client receives until `stop` is set."""
    sock = socket.create_connection(('127.0.0.1', port), timeout=5)
    sock.settimeout(0.2)
    pending = b''
    while not stop.is_set():
        try:
            data = sock.recv(65536)
        except socket.timeout:
            continue
        if not data:
            break
        pending += data
        *lines, pending = pending.split(b'\n')
        into.extend(line.decode() for line in lines if not line.startswith(b'{"frame_fps"'))
    sock.close()


def until_served(link):
    """Returns once a client of the link's JSON API got a frame (at most 30 s): what the link
    publishes from then on, its recording holds."""
    ports = next((e for e in link.taken if e.get('event') == 'ports'), None)
    if not check(ports, f'no ports event: {link.taken}'):
        return
    stop, served = threading.Event(), []
    client = threading.Thread(target=api_frames, args=(ports['json'], stop, served), daemon=True)
    client.start()
    check(wait_for(lambda: served, 30), 'no frame on the JSON API while recording')
    stop.set()
    client.join(5)


def read_independently(path, count_only=False):
    args = ['node', READER] + (['--count'] if count_only else []) + [path]
    run = subprocess.run(args, capture_output=True, text=True, timeout=120)
    if not check(run.returncode == 0, f'independent reader on {path}: {run.stderr.strip()}'):
        return None, []
    lines = run.stdout.splitlines()
    return json.loads(lines[0]), lines[1:]


def recorded_run(tmp, port):
    mcap = os.path.join(tmp, 'device.mcap')
    link = LinkProcess('--json-port', '15890', '--record', mcap, '--csv', 'tcp', '127.0.0.1',
                       str(port))
    ports = link.wait_event('ports', 10)
    json_port = ports['json'] if ports else 15890
    stop = threading.Event()
    served = []
    client = threading.Thread(target=api_frames, args=(json_port, stop, served), daemon=True)
    client.start()
    started, events = link.until('recording', 10)
    check(started and started.get('recording') is True and started.get('mcap') == mcap and
          started.get('csv') == os.path.join(tmp, 'device.csv'), f'recording started: {events}')
    check(any(e.get('event') == 'identity' for e in events),
          f'the recording starts once the identity is read: {events}')
    # A second and a half of the stream (300 frames a second) served, however long a busy
    # machine takes: every frame served is recorded.
    wait_for(lambda: len(served) >= RECORDED, 60)
    before = len(link.taken)
    code = link.end('quit', 15)
    rest = link.taken[before:]
    # The client reads to the end of what the link sent before it went.
    client.join(15)
    stop.set()
    client.join(5)
    check(code == 0, f'quorsel-link exited {code}')
    check({'event': 'recording', 'recording': False} in rest, f'recording stopped: {rest}')
    check(not any(e.get('event') == 'recording_error' for e in rest), f'no errors: {rest}')
    return mcap, served


def check_file(mcap, served):
    info, payloads = read_independently(mcap)
    if info is None:
        return
    check(len(payloads) >= RECORDED, f'only {len(payloads)} messages')
    check(info['summary_messages'] == len(payloads), f'summary counts {info}')
    check(info['metadata'] == {'device_info': 1}, f'metadata {info["metadata"]}')
    device = info['device_info'] or {}
    check(device.get('connection_type') == 'Network' and device.get('location') == '127.0.0.1',
          f'device_info {device}')
    # The recording starts once the probe has read the identity, with the frames published
    # while it ran: the decoder's first frame of a type (counter 1) is in the file.
    check(device.get('product_name') == 'KR-INS-200' and device.get('serial_number') == 'SN42',
          f'device_info holds the identity the probe read: {device}')
    counters = {}
    for p in payloads:
        frame = json.loads(p)
        counters.setdefault(frame['type'], frame['data'][0])
    check(counters and all(first == 1 for first in counters.values()),
          f'frames from the link\'s start are recorded: first counters {counters}')
    check(set(info['topics']) == {'tcp_0/KR91', 'tcp_0/KR81', 'tcp_0/GGA'}, f'topics {info}')

    # The JSON API client may have come a little late and stayed a little longer: line its
    # frames up with the recording's by the first one it got.
    if check(served and served[0] in payloads, 'the API served frames that were recorded'):
        at = payloads.index(served[0])
        overlap = min(len(payloads) - at, len(served))
        check(overlap > 0.9 * len(payloads), f'API and file overlap in {overlap} frames only')
        check(payloads[at:at + overlap] == served[:overlap],
              'the file holds the frames the API served, in the same order')

    feed = subprocess.run([FEED, '--mcap', mcap], capture_output=True, text=True, timeout=60)
    check(feed.returncode == 0, f'quorsel-feed --mcap exited {feed.returncode}: {feed.stderr}')
    lines = feed.stdout.splitlines()
    first = json.loads(lines[0]) if lines else {}
    check(first.get('event') == 'device_info' and first.get('device_info') == device,
          f'device information first: {lines[:1]}')
    check(lines[1:] == payloads, 'quorsel-feed --mcap prints the recorded frames as served')


def check_csv(mcap, payloads_count):
    path = mcap[:-len('.mcap')] + '.csv'
    columns = {}
    rows = 0
    with open(path, newline='', encoding='utf-8') as f:
        for number, row in enumerate(csv.reader(f), 1):
            topic = '/'.join(part for part in row[:3] if part)
            if row[0] == 'session_id':
                check(row[:3] == ['session_id', 'node_id', 'type'], f'header line {number}')
                columns[None] = len(row)
                continue
            rows += 1
            header = columns.pop(None, None)
            if header is not None:
                columns[topic] = header
            check(len(row) == columns.get(topic), f'CSV line {number} ({topic}) has {len(row)} '
                                                   f'columns, its header {columns.get(topic)}')
    check(rows == payloads_count, f'{rows} CSV rows for {payloads_count} messages')


def damaged_files(tmp, mcap):
    with open(mcap, 'rb') as f:
        head = f.read(40)
    cut = os.path.join(tmp, 'cut.mcap')
    with open(cut, 'wb') as f:
        f.write(head)
    garbage = os.path.join(tmp, 'garbage.mcap')
    with open(garbage, 'wb') as f:
        f.write(b'not a recording at all\n' * 10)
    for path in (cut, garbage, os.path.join(tmp, 'missing.mcap')):
        run = subprocess.run([FEED, '--mcap', path], capture_output=True, text=True, timeout=30)
        check(run.returncode == 1 and not run.stdout and run.stderr.startswith('quorsel-feed: '),
              f'{os.path.basename(path)}: exit {run.returncode}, {run.stdout!r} {run.stderr!r}')


def unwritable_and_sigterm(tmp, port):
    blocker = os.path.join(tmp, 'file.txt')
    with open(blocker, 'w') as f:
        f.write('x')
    link = LinkProcess('--json-port', '15890', '--record', os.path.join(blocker, 'sub', 'x.mcap'),
                       'tcp', '127.0.0.1', str(port))
    code = link.wait(15)
    events = link.taken
    errors = [e for e in events if e.get('event') == 'recording_error']
    check(code == 1 and errors and errors[0]['message'].startswith('Cannot create log directory'),
          f'unwritable recording: exit {code}, {events}')

    mcap = os.path.join(tmp, 'term.mcap')
    link = LinkProcess('--json-port', '15890', '--no-probe', '--record', mcap, 'tcp', '127.0.0.1',
                       str(port))
    link.wait_event('recording', 10)
    until_served(link)
    link.proc.send_signal(signal.SIGTERM)
    before = len(link.taken)
    code = link.wait(15)
    rest = link.taken[before:]
    check(code == 0 and {'event': 'recording', 'recording': False} in rest,
          f'SIGTERM: exit {code}, {rest}')
    info, _ = read_independently(mcap, count_only=True)
    check(info is not None and info['messages'] > 0 and info['summary_messages'] == info['messages'],
          f'a recording ended by SIGTERM is complete: {info}')


def disconnect_ends_recording(tmp, port):
    """Leaving the link ends its recording, complete, while quorsel-link goes on running."""
    mcap = os.path.join(tmp, 'left.mcap')
    link = LinkProcess('--json-port', '0', '--no-probe', '--record', mcap, 'tcp', '127.0.0.1',
                       str(port))
    link.wait_event('recording', 10)
    until_served(link)
    link.send('disconnect')
    stopped, seen = link.until(lambda e: e.get('event') == 'recording', 10)
    check(stopped == {'event': 'recording', 'recording': False} and
          {'event': 'state', 'state': 'Disconnected', 'value': 0} in seen,
          f'disconnect: the recording ends with the link: {seen}')
    info, _ = read_independently(mcap, count_only=True)
    check(info is not None and info['messages'] > 0 and info['summary_messages'] == info['messages'],
          f'a recording ended by a disconnect is complete: {info}')
    link.finish('quit')


def main():
    with tempfile.TemporaryDirectory() as tmp:
        devsim = start_devsim('--stream', 'KR91,KR81,GGA', '--rate', '100', '--product',
                              'KR-INS-200', '--serial', 'SN42', folder=tmp, ready_timeout=30)
        port = devsim.port
        try:
            mcap, served = recorded_run(tmp, port)
            check_file(mcap, served)
            info, _ = read_independently(mcap, count_only=True)
            if info:
                check_csv(mcap, info['messages'])
            damaged_files(tmp, mcap)
            unwritable_and_sigterm(tmp, port)
            disconnect_ends_recording(tmp, port)
        finally:
            devsim.stop()
    return failures.summary('record/replay check')


if __name__ == '__main__':
    sys.exit(main())
