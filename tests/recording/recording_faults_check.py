#!/usr/bin/env python3
"""Recordings that lose nothing, end to end with the built tools:
- `quorsel-link --record` killed with SIGKILL while quorsel-devsim streams at 10 Hz: the file
  already holds the device's identity and the frames up to a second or so before the kill, and
  both the independent MCAP reader (npm @mcap/core, CRCs checked) and `quorsel-feed --mcap` read
  them; SIGHUP finishes a recording like SIGTERM;
- `--record` refuses a path that is not a regular file (a FIFO, a socket, a folder, a link to a
  FIFO) with a clear message and exit code 1, and leaves it as it was;
- a TCP device that sends as fast as it can: every frame is recorded while the link's memory
  stays bounded (the link stops reading while the recorder catches up);
- `quorsel-feed --mcap` on damaged copies of a recording (a chunk length of 2^63, a flipped bit,
  a cut) prints every frame it can read, one line per skipped span, and exits 1; its output on
  a full disk (a file size limit) exits 1 with the reason; a summary that does not add up is
  told, and every frame is read by scanning; a message index read as Data End, a chunk read as
  Footer, a chunk record longer than its fields and a message index record that runs into the
  next chunk, with and without the summary, lose no frame and are told; so do the last whole
  chunk of a crashed recording read as Footer and every single-bit flip of a message index's
  length there, and the last whole chunk read as Data End with and without the summary and in
  copies cut by a crash (every whole chunk so, in one cut inside its last chunk), also with that
  chunk's CRC at 0 (not computed, as another writer may leave it) and read as Data End, Footer,
  a second Header, a message index or an unknown record, and the last whole chunk of the
  recording killed with SIGKILL read as Data End, with and without its CRC, and each of its whole
  chunks without its CRC read as a record of any other kind;
- a second `--record` on the path another link is recording to is refused and takes nothing
  from the first; a file size limit ends the recording with "File too large" while the link
  goes on serving its JSON API; a recording asked for whose link never came up (input at its
  end at once, as under nohup) is reported with exit code 1.
Every peer listens on 127.0.0.1; everything is written into a temporary folder.
"""
import json
import os
import resource
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
from quorsel_testlib import (BIN_DIR, LinkProcess, check, failures,  # noqa: E402
                             start_devsim, wait_for)

HERE = os.path.dirname(os.path.abspath(__file__))
READER = os.path.join(HERE, 'mcap-check', 'read_recording.mjs')
FEED = os.path.join(BIN_DIR, 'quorsel-feed')
# Instrumented programs run slower and take more memory for their own bookkeeping.
SANITIZED = 'ASAN_OPTIONS' in os.environ


def start_device(tmp, rate, *extra):
    """The simulated device, streaming KR91 at `rate` frames per second unless `extra` says
    otherwise."""
    return start_devsim('--stream', 'KR91', '--rate', str(rate), '--product', 'KR-INS-200',
                        '--serial', 'SN31', *extra, folder=tmp, ready_timeout=30)


def recording_link(*args):
    """quorsel-link on its own JSON API port, as --json-port 0 gives one."""
    return LinkProcess('--json-port', '0', *args)


def read_independently(path):
    """What the independent reader's streaming reader finds before the end or the first problem
    (a file cut by a crash has no closing magic)."""
    script = ("import {McapStreamReader} from '@mcap/core'; import {readFileSync} from 'fs';"
              "const r = new McapStreamReader({validateCrcs: true}); let n = 0, info = null;"
              "r.append(readFileSync(process.argv[1]));"
              "try { for (let x; (x = r.nextRecord()); ) { if (x.type === 'Message') ++n;"
              " if (x.type === 'Metadata' && x.name === 'device_info')"
              " info = Object.fromEntries(x.metadata); } } catch (e) {}"
              "console.log(JSON.stringify({messages: n, device_info: info}));")
    run = subprocess.run(['node', '--input-type=module', '-e', script, path], capture_output=True,
                         text=True, timeout=120, cwd=os.path.join(HERE, 'mcap-check'))
    if not check(run.returncode == 0, f'independent reader on {path}: {run.stderr.strip()}'):
        return {'messages': 0, 'device_info': None}
    return json.loads(run.stdout)


def disk_full_at(size):
    """For a child: its files cannot grow beyond `size` bytes, as on a full disk."""
    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return limit


def feed(path, stdout=subprocess.PIPE, preexec_fn=None):
    run = subprocess.run([FEED, '--mcap', path], stdout=stdout, stderr=subprocess.PIPE,
                         timeout=300, preexec_fn=preexec_fn)
    lines = run.stdout.decode().splitlines() if run.stdout else []
    return run.returncode, lines[1:], run.stderr.decode().splitlines()


def killed_recording(tmp):
    devsim = start_device(tmp, 10)
    try:
        mcap = os.path.join(tmp, 'killed.mcap')
        link = recording_link('--record', mcap, 'tcp', '127.0.0.1', str(devsim.port))
        started = link.wait_event('recording')
        check(started is not None and any(e.get('event') == 'identity' for e in link.taken),
              f'the recording starts once the identity is read: {link.taken}')
        # At 10 Hz a chunk of the writer's size takes ten minutes; frames reach the file within
        # about a second all the same.
        arrived = wait_for(lambda: read_independently(mcap)['messages'] >= 20, 60, interval=0.1)
        check(arrived, 'frames reach the file while recording at 10 Hz')
        link.proc.send_signal(signal.SIGKILL)
        link.wait(60)
    finally:
        devsim.stop()
    info = read_independently(mcap)
    device = info.get('device_info') or {}
    check(info['messages'] >= 20, f'after SIGKILL the file holds {info["messages"]} frames')
    check(device.get('product_name') == 'KR-INS-200' and device.get('serial_number') == 'SN31',
          f'after SIGKILL the file holds the identity: {device}')
    code, frames, errors = feed(mcap)
    check(code == 1 and len(frames) == info['messages'] and
          any('does not end with the MCAP magic' in e for e in errors),
          f'quorsel-feed on the killed recording: exit {code}, {len(frames)} frames, {errors}')
    # Its last whole chunk read as Data End: still read by its CRC, and told. Without its CRC, a
    # record of a length no Data End record has is read as the chunk its fields make (it was taken
    # for the end, and its frames lost while the sum said "nothing lost"). So is every whole chunk
    # of it, without its CRC, read as a record of any other kind: nothing, a second Header, a
    # message index, a chunk index, an attachment index, statistics, a metadata index, a summary
    # offset, a kind the format does not know (its frames were lost while "nothing lost" was said).
    data = bytearray(open(mcap, 'rb').read())
    whole = whole_chunks(data)
    if not check(len(whole) >= 2, f'the killed recording holds {len(whole)} whole chunks'):
        return
    hits = [(whole[-1], 0x0F, True), (whole[-1], 0x0F, False)]
    hits += [(at, op, False) for at in whole
             for op in (0x00, 0x01, 0x07, 0x08, 0x0A, 0x0B, 0x0D, 0x0E, 0x46)]
    hit = os.path.join(tmp, 'killed-hit.mcap')
    for at, op, crc in hits:
        with open(hit, 'wb') as f:
            f.write(chunk_hit(data, at, op, crc))
        hit_code, hit_frames, hit_errors = feed(hit)
        check(hit_code == 1 and hit_frames == frames and len(hit_errors) == len(errors) + 1 and
              any(f'chunk at offset {at} has a damaged record header' in e for e in hit_errors) and
              hit_errors[-1] == errors[-1],
              f'the killed recording\'s chunk at {at}{"" if crc else " without its CRC"} read as '
              f'0x{op:02X}: exit {hit_code}, {len(hit_frames)} of {len(frames)} frames, '
              f'{hit_errors}')


def chunk_hit(data, at, opcode, crc=True):
    """A copy of `data` whose chunk at `at` reads as the record `opcode`, its CRC at 0 (not
    computed) unless `crc`."""
    b = bytearray(data)
    b[at] = opcode
    if not crc:
        # After the record header, the chunk's two times and its uncompressed size.
        struct.pack_into('<I', b, at + 9 + 24, 0)
    return b


def whole_chunks(data):
    """Where the chunks lie that a file holds whole, walking its records from the header on."""
    pos, found = 8, []
    while pos + 9 <= len(data):
        end = pos + 9 + struct.unpack_from('<Q', data, pos + 1)[0]
        if end > len(data):
            break
        if data[pos] == 0x06:
            found.append(pos)
        pos = end
    return found


def last_whole_chunk(data):
    """Where the last chunk lies that a file holds whole; None when there is none."""
    found = whole_chunks(data)
    return found[-1] if found else None


def record_a_while(tmp, name, rate, seconds, ending=None):
    """Records the simulated device at `rate` frames per second into NAME.mcap for `seconds` s,
    then ends the link with the signal `ending` (the quit command when None); the file, the link
    and its exit status."""
    devsim = start_device(tmp, rate)
    try:
        mcap = os.path.join(tmp, f'{name}.mcap')
        link = recording_link('--no-probe', '--record', mcap, 'tcp', '127.0.0.1',
                              str(devsim.port))
        link.wait_event('recording')
        time.sleep(seconds)
        if ending is None:
            code = link.end('quit', 60)
        else:
            link.proc.send_signal(ending)
            code = link.wait(60)
    finally:
        devsim.stop()
    return mcap, link, code


def hangup_finishes(tmp):
    mcap, link, code = record_a_while(tmp, 'hangup', 100, 0.5, signal.SIGHUP)
    check(code == 0 and {'event': 'recording', 'recording': False} in link.taken,
          f'SIGHUP: exit {code}, {link.taken}')
    run = subprocess.run(['node', READER, '--count', mcap], capture_output=True, text=True,
                         timeout=120)
    summary = json.loads(run.stdout.splitlines()[0]) if run.returncode == 0 else {}
    check(summary.get('messages', 0) > 0 and summary.get('summary_messages') == summary['messages'],
          f'a recording ended by SIGHUP is complete: {run.stdout[:200]} {run.stderr[:200]}')


def refused_targets(tmp):
    folder = os.path.join(tmp, 'targets')
    os.mkdir(folder)
    fifo = os.path.join(folder, 'fifo.mcap')
    os.mkfifo(fifo)
    sock_path = os.path.join(folder, 'socket.mcap')
    sock = socket.socket(socket.AF_UNIX)
    sock.bind(sock_path)
    directory = os.path.join(folder, 'dir.mcap')
    os.mkdir(directory)
    link_to_fifo = os.path.join(folder, 'link.mcap')
    os.symlink(fifo, link_to_fifo)
    csv_fifo = os.path.join(folder, 'withcsv.csv')
    os.mkfifo(csv_fifo)
    cases = [(fifo, [], fifo, 'a named pipe (FIFO)'), (sock_path, [], sock_path, 'a socket'),
             (directory, [], directory, 'a folder'),
             (link_to_fifo, [], link_to_fifo, 'a link to a named pipe (FIFO)'),
             (os.path.join(folder, 'withcsv.mcap'), ['--csv'], csv_fifo, 'a named pipe (FIFO)')]
    devsim = start_device(tmp, 10)
    try:
        for path, extra, refused, kind in cases:
            before = os.lstat(refused)
            link = recording_link('--no-probe', '--record', path, *extra, 'tcp', '127.0.0.1',
                                  str(devsim.port))
            code = link.wait(60)
            errors = [e['message'] for e in link.taken if e.get('event') == 'recording_error']
            expected = (f'Cannot record to {refused}: it is {kind}, not a regular file; it was '
                        'left as it is.')
            after = os.lstat(refused)
            check(code == 1 and errors == [expected],
                  f'--record {os.path.basename(path)}: exit {code}, {errors}')
            check(after.st_ino == before.st_ino and after.st_mode == before.st_mode,
                  f'{os.path.basename(refused)} was changed')
        check(not os.path.exists(os.path.join(folder, 'withcsv.mcap')),
              'a refused CSV path leaves no MCAP file behind')
    finally:
        sock.close()
        devsim.stop()


def fast_source(tmp):
    """A TCP device that sends recorded device bytes as fast as TCP takes them."""
    devsim = start_device(tmp, 1000, '--stream', 'KR91,KR81,KR83')
    sample = bytearray()
    try:
        with socket.create_connection(('127.0.0.1', devsim.port), timeout=5) as s:
            while len(sample) < 1 << 20:
                sample += s.recv(65536)
    finally:
        devsim.stop()
    start = sample.find(b'\x5a\xa5')
    block = bytes(sample[start:sample.rfind(b'\x5a\xa5')])
    frames_per_block = sum(1 for line in subprocess.run(
        [FEED, '-'], input=block, capture_output=True, timeout=60).stdout.splitlines())
    total_mb = 4 if SANITIZED else 40
    blocks = total_mb * 1000000 // len(block) + 1

    server = socket.socket()
    server.bind(('127.0.0.1', 0))
    server.listen(1)
    sent = threading.Event()

    def serve():
        # Everything, then the end of the stream: the link sees the end only after it has read
        # every byte before it.
        conn, _ = server.accept()
        with conn:
            for _ in range(blocks):
                conn.sendall(block)
            sent.set()

    threading.Thread(target=serve, daemon=True).start()
    mcap = os.path.join(tmp, 'fast.mcap')
    link = recording_link('--no-probe', '--record', mcap, 'tcp', '127.0.0.1',
                          str(server.getsockname()[1]))
    link.wait_event('recording')
    check(sent.wait(200), 'the fast source could send everything')
    # The link has read it all once it reports the device gone; quitting then records the frames
    # of every byte it read.
    link.wait_event(lambda e: e.get('state') == 'Disconnected', 120)
    peak_kib = link.status('VmHWM')
    code = link.end('quit', 60)
    server.close()
    # Frames the recorder drops are told in its log, on stderr.
    warnings = link.stderr_lines('[LogRecorder]')
    check(code == 0 and not warnings, f'fast source: exit {code}, {warnings}')
    run = subprocess.run(['node', READER, '--count', mcap], capture_output=True, text=True,
                         timeout=300)
    summary = json.loads(run.stdout.splitlines()[0]) if run.returncode == 0 else {}
    check(summary.get('messages') == blocks * frames_per_block,
          f'fast source: {summary.get("messages")} of {blocks * frames_per_block} frames recorded '
          f'({run.stderr[:200]})')
    # Read all at once, the frames of 40 MB take over 450 MiB; the link holds back instead.
    if not SANITIZED:
        check(peak_kib < 300 * 1024, f'fast source: the link peaked at {peak_kib // 1024} MiB')
    os.remove(mcap)


def chunk_offsets(data):
    """The chunk index of a finished recording: (start, length) of each chunk."""
    summary_start = struct.unpack_from('<Q', data, len(data) - 8 - 20)[0]
    pos, chunks = summary_start, []
    while pos < len(data) - 8 - 29:
        op, length = data[pos], struct.unpack_from('<Q', data, pos + 1)[0]
        if op == 0x08:
            chunks.append(struct.unpack_from('<QQ', data, pos + 9 + 16))
        pos += 9 + length
    return chunks


def damaged_copies(tmp):
    # Chunks close at least once a second: a few seconds give a few chunks.
    mcap, _, _ = record_a_while(tmp, 'clean', 400, 3.5)
    data = open(mcap, 'rb').read()
    code, clean, errors = feed(mcap)
    chunks = chunk_offsets(data)
    if not check(code == 0 and not errors and len(chunks) >= 3,
                 f'clean recording: exit {code}, {errors}, {len(chunks)} chunks'):
        return
    # The frames of each chunk, as the independent reader sees them, by the messages' order.
    first, second = chunks[0], chunks[1]

    def variant(name, damage):
        path = os.path.join(tmp, f'{name}.mcap')
        with open(path, 'wb') as f:
            f.write(damage(bytearray(data)))
        return feed(path)

    def huge_length(b):
        struct.pack_into('<Q', b, first[0] + 1, 1 << 63)
        return b

    code, frames, errors = variant('length', huge_length)
    check(code == 1 and frames == clean and len(errors) == 2 and
          'damaged record header' in errors[0],
          f'chunk length 2^63: exit {code}, {len(frames)} of {len(clean)} frames, {errors}')

    def flipped(b):
        b[second[0] + second[1] // 2] ^= 0x10
        return b

    code, frames, errors = variant('flipped', flipped)
    spans = [e for e in errors if e.startswith('quorsel-feed: skipped ')]
    check(code == 1 and len(spans) == 1 and f'at offset {second[0]}:' in spans[0] and
          0 < len(frames) < len(clean) and all(f in clean for f in frames),
          f'flipped bit in a chunk: exit {code}, {len(frames)} of {len(clean)} frames, {errors}')

    code, frames, errors = variant('cut', lambda b: b[:second[0] + second[1] // 2])
    check(code == 1 and frames == clean[:len(frames)] and 0 < len(frames) < len(clean) and
          any(e.startswith('quorsel-feed: skipped ') for e in errors),
          f'cut in a chunk: exit {code}, {len(frames)} of {len(clean)} frames, {errors}')

    with open(os.path.join(tmp, 'full.jsonl'), 'wb') as full:
        code, _, errors = feed(mcap, stdout=full, preexec_fn=disk_full_at(64 * 1024))
    check(code == 1 and any('cannot write the output: File too large' in e for e in errors),
          f'output to a full disk: exit {code}, {errors}')
    records_out_of_place(tmp, data, chunks, clean)


def message_indexes(data, chunk):
    """The message index records after a chunk: (offset, entries), each entry (log time, offset
    in the chunk's records)."""
    pos, found = chunk[0] + chunk[1], []
    while data[pos] == 0x07:
        length, size = struct.unpack_from('<QxxI', data, pos + 1)
        found.append((pos, [struct.unpack_from('<QQ', data, pos + 15 + 16 * i)
                            for i in range(size // 16)]))
        pos += 9 + length
    return found


def records_out_of_place(tmp, data, chunks, clean):
    """A record whose opcode was hit (a message index read as Data End, a chunk read as Footer), a
    chunk record longer than its fields and a message index record that runs into the next chunk,
    in copies of a recording with and without its summary, the last whole chunk of a recording a
    crash cut short read as Footer, and the last whole chunk read as Data End, also in copies cut
    by a crash before or while the summary was written: every frame the file still holds is read,
    the damage is told, and 'nothing lost' only where nothing was."""
    first, second, third = chunks[0], chunks[1], chunks[2]
    summary_start = struct.unpack_from('<Q', data, len(data) - 8 - 20)[0]
    index_at = second[0] + second[1]
    index_size = 9 + struct.unpack_from('<Q', data, index_at + 1)[0]
    # A crash while the last chunk was written: no summary, no footer, that chunk cut in two.
    cut_at, cut_size = chunks[-1][0], chunks[-1][1] // 2
    held = clean[:len(clean) - sum(len(e) for _, e in message_indexes(data, chunks[-1]))]
    # A message in the middle of the third chunk: its records follow 9 + 40 bytes of record
    # header and fields.
    entries = message_indexes(data, third)[0][1]
    message_at = third[0] + 49 + entries[len(entries) // 2][1]

    def without_summary(b):
        # The data section as it was, then a footer that names no summary.
        return (b[:summary_start] + bytes([0x02]) + struct.pack('<QQQI', 20, 0, 0, 0) +
                b'\x89MCAP0\r\n')

    def opcode(at, value):
        def damage(b):
            b[at] = value
            return b
        return damage

    def longer(b):
        # The first chunk's record runs over the second chunk and its message indexes.
        struct.pack_into('<Q', b, first[0] + 1, chunks[2][0] - first[0] - 9)
        return b

    def index_to_message(b):
        # The second chunk's message index ends where a message of the third chunk starts.
        struct.pack_into('<Q', b, index_at + 1, message_at - index_at - 9)
        return b

    index_told = f'skipped {index_size} bytes at offset {index_at}: DataEnd record at offset'
    index_sum = f'{index_size} bytes skipped in 1 span'
    header_told = f'chunk at offset {second[0]} has a damaged record header'
    longer_told = f'chunk at offset {first[0]} is a record of'
    index_longer_told = f'message index at offset {index_at} is a record of'
    cases = [('message index read as Data End', opcode(index_at, 0x0F), True, index_told,
              index_sum),
             ('message index read as Data End', opcode(index_at, 0x0F), False, index_told,
              index_sum),
             ('chunk read as Footer', opcode(second[0], 0x02), True, header_told, 'nothing lost'),
             ('chunk read as Footer', opcode(second[0], 0x02), False, header_told,
              'nothing lost'),
             ('chunk record longer than its fields', longer, False, longer_told, 'nothing lost'),
             ('message index ending at a message of the next chunk', index_to_message, True,
              index_longer_told, 'nothing lost'),
             ('message index ending at a message of the next chunk', index_to_message, False,
              index_longer_told, 'nothing lost')]
    check(data[index_at] == 0x07 and data[second[0]] == 0x06 and data[message_at] == 0x05,
          'the recording\'s layout')
    path = os.path.join(tmp, 'out-of-place.mcap')
    for name, damage, summary, told, lost in cases:
        b = damage(bytearray(data))
        with open(path, 'wb') as f:
            f.write(b if summary else without_summary(b))
        code, frames, errors = feed(path)
        ending = 'with its summary' if summary else 'without a summary'
        check(code == 1 and frames == clean and len(errors) == 2 and told in errors[0] and
              errors[1] == f'quorsel-feed: the recording is damaged: {lost}',
              f'{name}, {ending}: exit {code}, {len(frames)} of {len(clean)} frames, {errors}')

    last_whole = chunks[-2]
    with open(path, 'wb') as f:
        f.write(opcode(last_whole[0], 0x02)(bytearray(data))[:cut_at + cut_size])
    code, frames, errors = feed(path)
    check(code == 1 and frames == held and len(errors) == 4 and
          errors[0] == 'quorsel-feed: file does not end with the MCAP magic' and
          f'chunk at offset {last_whole[0]} has a damaged record header' in errors[1] and
          errors[2].startswith(f'quorsel-feed: skipped {cut_size} bytes at offset {cut_at}:') and
          errors[3] == f'quorsel-feed: the recording is damaged: {cut_size} bytes skipped in 1 '
                       'span',
          f'last whole chunk read as Footer, cut by a crash: exit {code}, {len(frames)} of '
          f'{len(held)} frames, {errors}')

    # The last whole chunk read as Data End: the end of the data section only when it is one. With
    # the summary, with a footer that names none, cut at the summary (as a crash before the summary
    # leaves it), cut while the summary was written, and cut inside the last chunk by a crash. So
    # with its CRC at 0, read as Data End, Footer, a second Header, a message index or an unknown
    # record: the chunk its fields and records make is read, with the summary's chunk index too.
    in_summary = summary_start + (len(data) - 8 - 29 - summary_start) // 2
    no_magic = 'quorsel-feed: file does not end with the MCAP magic'
    nothing_lost = 'quorsel-feed: the recording is damaged: nothing lost'
    crash_lost = f'quorsel-feed: the recording is damaged: {cut_size} bytes skipped in 1 span'
    crash_cut = f'quorsel-feed: skipped {cut_size} bytes at offset {cut_at}:'

    last, last_whole = chunks[-1], chunks[-2]
    for record, op, crc in (('Data End', 0x0F, True), ('Data End without its CRC', 0x0F, False),
                            ('Footer without its CRC', 0x02, False),
                            ('a second Header without its CRC', 0x01, False),
                            ('Message Index without its CRC', 0x07, False),
                            ('an unknown record without its CRC', 0x46, False)):
        def hit(at, end=None):
            return lambda b: chunk_hit(b, at, op, crc)[:end]

        data_end_cases = [
            ('with its summary', hit(last[0]), last, clean, [None, nothing_lost]),
            ('without a summary', lambda b: without_summary(hit(last[0])(b)), last, clean,
             [None, nothing_lost]),
            ('without a footer', hit(last[0], summary_start), last, clean,
             [no_magic, None, nothing_lost]),
            ('cut while its summary was written', hit(last[0], in_summary), last, clean,
             [no_magic, None, nothing_lost]),
            ('cut inside its last chunk', hit(last_whole[0], cut_at + cut_size), last_whole, held,
             [no_magic, None, crash_cut, crash_lost])]
        for ending, damage, chunk, expected, lines in data_end_cases:
            with open(path, 'wb') as f:
                f.write(damage(bytearray(data)))
            code, frames, errors = feed(path)
            told = f'chunk at offset {chunk[0]} has a damaged record header'
            check(code == 1 and frames == expected and len(errors) == len(lines) and
                  all(told in e if want is None else e.startswith(want)
                      for e, want in zip(errors, lines)),
                  f'last whole chunk read as {record}, {ending}: exit {code}, {len(frames)} of '
                  f'{len(expected)} frames, {errors}')

    # Each whole chunk of the crashed recording read as Data End, with and without its CRC, as a
    # user tried them.
    for chunk in chunks[:-1]:
        for name, crc in (('', True), (' without its CRC', False)):
            with open(path, 'wb') as f:
                f.write(chunk_hit(data, chunk[0], 0x0F, crc)[:cut_at + cut_size])
            code, frames, errors = feed(path)
            check(code == 1 and frames == held and
                  any(f'chunk at offset {chunk[0]} has a damaged record header' in e
                      for e in errors) and errors[-1] == crash_lost,
                  f'chunk at {chunk[0]}{name} read as Data End in the crashed recording: exit '
                  f'{code}, {len(frames)} of {len(held)} frames, {errors}')

    # Each single-bit flip of a message index's length in the crashed recording, as a user tried
    # them: a record that ends inside the next chunk hid frames without a word.
    for bit in range(64):
        b = bytearray(data[:cut_at + cut_size])
        length = struct.unpack_from('<Q', b, index_at + 1)[0]
        struct.pack_into('<Q', b, index_at + 1, length ^ (1 << bit))
        with open(path, 'wb') as f:
            f.write(b)
        code, frames, errors = feed(path)
        check(code == 1 and frames == held,
              f'bit {bit} of the length of the message index at {index_at} flipped in the crashed '
              f'recording: exit {code}, {len(frames)} of {len(held)} frames, {errors}')


def damaged_summaries(tmp):
    """Summaries that do not add up, in a copy of a recording with its summary's CRC made
    right: each is told once and every frame is read by scanning."""
    mcap, _, _ = record_a_while(tmp, 'summary', 400, 2.5)
    data = bytes(open(mcap, 'rb').read())
    code, clean, errors = feed(mcap)
    if not check(code == 0 and not errors and clean, f'clean recording: exit {code}, {errors}'):
        return
    footer = len(data) - 8 - 29
    summary_start, offsets_start = struct.unpack_from('<QQ', data, footer + 9)
    records, pos = {}, summary_start
    while pos < offsets_start:
        records.setdefault(data[pos], []).append(pos)
        pos += 9 + struct.unpack_from('<Q', data, pos + 1)[0]
    stats, chunk_index = records[0x0B][0] + 9, records[0x08][0] + 9

    def put(fmt, at, value):
        return lambda b: struct.pack_into(fmt, b, at, value)

    def hidden_chunk(b):
        """The first chunk's message indexes stretched over the second chunk and its message
        indexes, the second chunk's index entry gone and the statistics' chunk count with it:
        a summary that agrees with itself and hides a chunk."""
        first, second = records[0x08][0], records[0x08][1]
        start, length = struct.unpack_from('<QQ', b, first + 9 + 16)
        second_start, second_length = struct.unpack_from('<QQ', b, second + 9 + 16)
        second_indexes = struct.unpack_from('<Q', b, second + 9 + 36 +
                                            struct.unpack_from('<I', b, second + 9 + 32)[0])[0]
        struct.pack_into('<Q', b, first + 9 + 36 + struct.unpack_from('<I', b, first + 9 + 32)[0],
                         second_start + second_length + second_indexes - start - length)
        struct.pack_into('<I', b, stats + 22, struct.unpack_from('<I', b, stats + 22)[0] - 1)
        removed = 9 + struct.unpack_from('<Q', b, second + 1)[0]
        del b[second:second + removed]
        # The summary offsets (each group's start and length) and the footer follow the cut.
        pos = offsets_start - removed
        while b[pos] == 0x0E:
            group_start, group_length = struct.unpack_from('<QQ', b, pos + 10)
            if group_start > second:
                group_start -= removed
            elif group_start + group_length > second:
                group_length -= removed
            struct.pack_into('<QQ', b, pos + 10, group_start, group_length)
            pos += 9 + struct.unpack_from('<Q', b, pos + 1)[0]
        struct.pack_into('<Q', b, len(b) - 8 - 29 + 9 + 8, offsets_start - removed)

    message_start = struct.unpack_from('<Q', data, stats + 26)[0]
    cases = [('statistics end before they start', put('<Q', stats + 34, message_start - 1000)),
             ('a metadata record no index lists',
              put('<I', stats + 18, struct.unpack_from('<I', data, stats + 18)[0] + 1)),
             ('a chunk at offset 0', put('<Q', chunk_index + 16, 0)),
             ('a chunk at offset 2^62', put('<Q', chunk_index + 16, 1 << 62)),
             ('a chunk at the summary itself', put('<Q', chunk_index + 16, summary_start)),
             ('a chunk of length 2^63', put('<Q', chunk_index + 24, 1 << 63)),
             ('a chunk hidden in the message indexes of the one before', hidden_chunk)]
    check(len(records[0x08]) >= 2, f'{len(records[0x08])} chunks to damage')
    for name, damage in cases:
        b = bytearray(data)
        damage(b)
        footer = len(b) - 8 - 29
        crc = zlib.crc32(bytes(b[summary_start:footer + 9 + 16]))
        struct.pack_into('<I', b, footer + 9 + 16, crc)
        path = os.path.join(tmp, 'summary-damaged.mcap')
        with open(path, 'wb') as f:
            f.write(b)
        code, frames, errors = feed(path)
        check(code == 1 and frames == clean and len(errors) == 2 and
              'the summary does not add up' in errors[0] and
              errors[1] == 'quorsel-feed: the recording is damaged: nothing lost',
              f'{name}: exit {code}, {len(frames)} of {len(clean)} frames, {errors}')


def two_recorders_one_path(tmp):
    devsim = start_device(tmp, 100)
    try:
        mcap = os.path.join(tmp, 'shared.mcap')
        first = recording_link('--no-probe', '--record', mcap, 'tcp', '127.0.0.1', str(devsim.port))
        first.wait_event('recording')
        wait_for(lambda: read_independently(mcap)['messages'] >= 20, 30, interval=0.1)
        inode = os.stat(mcap).st_ino
        second = recording_link('--no-probe', '--record', mcap, 'tcp', '127.0.0.1',
                                str(devsim.port))
        code = second.wait(60)
        errors = [e['message'] for e in second.taken if e.get('event') == 'recording_error']
        check(code == 1 and errors == [f'Cannot record to {mcap}: another recording is being '
                                       'written to it; it was left as it is.'],
              f'second --record on the same path: exit {code}, {errors}')
        check(os.stat(mcap).st_ino == inode, 'the second link replaced the first one\'s file')
        recorded = read_independently(mcap)['messages']
        check(wait_for(lambda: read_independently(mcap)['messages'] > recorded, 30, interval=0.1),
              f'the first link recorded nothing more after the second was refused ({recorded})')
        code = first.end('quit', 60)
    finally:
        devsim.stop()
    errors = [e for e in first.taken if e.get('event') == 'recording_error']
    check(code == 0 and not errors, f'first link: exit {code}, {errors}')
    code, frames, problems = feed(mcap)
    check(code == 0 and len(frames) >= 50 and not problems,
          f'the first recording is whole: exit {code}, {len(frames)} frames, {problems}')


def file_size_limit(tmp):
    """A limit on the size of the files the link may write (prlimit --fsize, as a service
    manager's LimitFSIZE sets it), with the signal it raises at its default action."""
    devsim = start_device(tmp, 1000, '--stream', 'KR91,KR81,KR83')
    try:
        mcap = os.path.join(tmp, 'limited.mcap')
        link = LinkProcess('--json-port', '0', '--no-probe', '--record', mcap, 'tcp', '127.0.0.1',
                           str(devsim.port), prefix=('prlimit', f'--fsize={2 * 1024 * 1024}'))
        ports = link.wait_event('ports')
        link.wait_event('recording')
        client = socket.create_connection(('127.0.0.1', ports['json'] if ports else 0), timeout=5)
        error, seen = link.until('recording_error', 60)
        check(error is not None and 'File too large' in error['message'] and
              {'event': 'recording', 'recording': False} in seen,
              f'file size limit: the recording ends with {error}, after {seen[-3:]}')
        # Still serving: frames published after the error reach the JSON API client.
        time.sleep(0.5)
        check(link.proc.poll() is None, f'the link died at the limit: {link.proc.returncode}')
        client.settimeout(5)
        received = b''
        try:
            while received.count(b'\n') < 200:
                data = client.recv(65536)
                if not data:
                    break
                received += data
        except OSError:
            pass
        client.close()
        lines = received.count(b'\n')
        check(lines >= 200, f'the JSON API goes on after the limit: {lines} lines')
        code = link.end('quit', 60)
        check(code == 0, f'file size limit: exit {code}')
    finally:
        devsim.stop()
    code, frames, problems = feed(mcap)
    check(len(frames) > 100, f'what was written before the limit is read: {len(frames)} frames')


def recording_never_started(tmp):
    closed = socket.socket()
    closed.bind(('127.0.0.1', 0))
    port = closed.getsockname()[1]
    closed.close()  # nothing listens there
    cases = [('tcp, nothing listening', ['tcp', '127.0.0.1', str(port)]),
             ('serial port that does not exist',
              ['serial', os.path.join(tmp, 'no-such-tty'), '115200'])]
    for name, link_args in cases:
        mcap = os.path.join(tmp, 'never.mcap')
        run = subprocess.run([os.path.join(BIN_DIR, 'quorsel-link'), '--json-port', '0',
                              '--no-probe', '--record', mcap, *link_args],
                             stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        events = [json.loads(line) for line in run.stdout.splitlines()]
        errors = [e['message'] for e in events if e.get('event') == 'recording_error']
        check(run.returncode == 1 and len(errors) == 1 and
              errors[0].startswith(f'the recording to {mcap} never started'),
              f'{name}, input at its end: exit {run.returncode}, {events}')
        check(not os.path.exists(mcap), f'{name}: a file was left')


def main():
    with tempfile.TemporaryDirectory() as tmp:
        killed_recording(tmp)
        hangup_finishes(tmp)
        refused_targets(tmp)
        damaged_copies(tmp)
        damaged_summaries(tmp)
        two_recorders_one_path(tmp)
        file_size_limit(tmp)
        recording_never_started(tmp)
        fast_source(tmp)
    return failures.summary('recording faults check')


if __name__ == '__main__':
    sys.exit(main())
