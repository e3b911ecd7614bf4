#!/usr/bin/env python3
"""Memory of a long live session: quorsel-devsim streams every message it has (KR91, KR81, KR83,
GGA, RMC, SXT, RTCM3) at its top rate over TCP, `quorsel-link --record` writes them to an MCAP
file and three JSON API clients read everything (each a socat process of its own). The link's
resident memory is sampled every --interval seconds; at the end the recording's summary tells how
many chunks it holds and how large their index is (the format puts an index record of every chunk
in the summary, written when the file closes: what the recorder would hold in memory where the
recording's folder cannot take the unnamed file it keeps them in).

    bench/link_memory_soak.py [--seconds 3600] [--interval 30] [--bin build/bin] [--folder DIR]
                              [--csv FILE]

The recording (about 4 MB/s) goes to a temporary folder under --folder and is deleted at the end.
It starts its peers on 127.0.0.1 only and stops them when done.
"""
import argparse
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time


def proc_kib(pid, key):
    try:
        with open(f'/proc/{pid}/status') as f:
            for line in f:
                if line.startswith(key + ':'):
                    return int(line.split()[1])
    except OSError:
        pass
    return -1


def summary_facts(path):
    """Chunk count and the bytes of the chunk index records, from the file's footer and
    summary offsets (opcodes: footer 0x02, statistics 0x0B, chunk index 0x08, summary offset
    0x0E)."""
    with open(path, 'rb') as f:
        f.seek(-(8 + 29), os.SEEK_END)
        footer = f.read(29)
        if footer[0] != 0x02:
            return None
        summary_start, offsets_start = struct.unpack_from('<QQ', footer, 9)
        footer_start = f.tell() - 29
        f.seek(offsets_start)
        offsets = f.read(footer_start - offsets_start)
        groups = {}
        pos = 0
        while pos + 9 <= len(offsets):
            op, length = offsets[pos], struct.unpack_from('<Q', offsets, pos + 1)[0]
            if op == 0x0E:
                group, start, size = struct.unpack_from('<BQQ', offsets, pos + 9)
                groups[group] = (start, size)
            pos += 9 + length
        chunks = None
        if 0x0B in groups:
            f.seek(groups[0x0B][0] + 9)
            stats = f.read(46)
            # message_count u64, schema_count u16, channel_count u32, attachment_count u32,
            # metadata_count u32, chunk_count u32
            chunks = struct.unpack_from('<QHIIII', stats)[5]
        return {'chunks': chunks, 'chunk_index_bytes': groups.get(0x08, (0, 0))[1],
                'summary_bytes': footer_start - summary_start}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--seconds', type=float, default=3600)
    ap.add_argument('--interval', type=float, default=30)
    ap.add_argument('--bin', default=os.path.join(os.path.dirname(os.path.abspath(__file__)), '..',
                                                  'build', 'bin'))
    ap.add_argument('--folder', default=None, help='where the temporary recording goes')
    ap.add_argument('--csv', default=None, help='also write the samples to this file')
    args = ap.parse_args()
    if not shutil.which('socat'):
        sys.exit('socat is missing (scripts/install-deps.sh installs it)')

    tmp = tempfile.mkdtemp(prefix='quorsel-soak-', dir=args.folder)
    procs = []
    try:
        devsim = subprocess.Popen(
            [os.path.join(args.bin, 'quorsel-devsim'), '--tcp', '127.0.0.1:0', '--stream',
             'KR91,KR81,KR83,GGA,RMC,SXT,RTCM3', '--rate', '1000',
             '--log', os.path.join(tmp, 'devsim.log')],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        procs.append(devsim)
        port = json.loads(devsim.stdout.readline())['port']
        mcap = os.path.join(tmp, 'soak.mcap')
        link_log = open(os.path.join(tmp, 'link.log'), 'wb')
        link = subprocess.Popen([os.path.join(args.bin, 'quorsel-link'), '--json-port', '0',
                                 '--record', mcap, 'tcp', '127.0.0.1', str(port)],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=link_log)
        procs.append(link)
        events = []
        json_port = None
        while json_port is None:
            line = link.stdout.readline()
            if not line:
                sys.exit('quorsel-link ended before it served its ports')
            events.append(json.loads(line))
            if events[-1].get('event') == 'ports':
                json_port = events[-1]['json']
        while events[-1].get('event') != 'recording':
            line = link.stdout.readline()
            if not line:
                sys.exit('quorsel-link ended before the recording started')
            events.append(json.loads(line))
        readers = [subprocess.Popen(['sh', '-c', f'socat -u TCP:127.0.0.1:{json_port},'
                                     f'rcvbuf=4194304 - | wc -l > {tmp}/client{i}.lines'])
                   for i in range(3)]
        procs += readers

        rows = []
        print('seconds,rss_kib,rss_anon_kib,mcap_bytes,load1', flush=True)
        started = time.monotonic()
        while time.monotonic() - started < args.seconds:
            time.sleep(args.interval)
            size = os.path.getsize(mcap) if os.path.exists(mcap) else 0
            with open('/proc/loadavg') as f:
                load = f.read().split()[0]
            row = (round(time.monotonic() - started), proc_kib(link.pid, 'VmRSS'),
                   proc_kib(link.pid, 'RssAnon'), size, load)
            rows.append(row)
            print(','.join(str(v) for v in row), flush=True)
        peak = proc_kib(link.pid, 'VmHWM')
        link.stdin.write(b'quit\n')
        link.stdin.flush()
        link.wait(timeout=300)
        devsim.terminate()
        devsim.wait(timeout=30)
        for r in readers:
            r.wait(timeout=30)
        lines = []
        for i in range(3):
            with open(f'{tmp}/client{i}.lines') as f:
                lines.append(int(f.read().strip() or 0))
        with open(os.path.join(tmp, 'link.log'), errors='replace') as f:
            dropped = f.read().count('dropping it')
        facts = summary_facts(mcap) or {}
        if args.csv:
            with open(args.csv, 'w') as f:
                f.write('seconds,rss_kib,rss_anon_kib,mcap_bytes,load1\n')
                for row in rows:
                    f.write(','.join(str(v) for v in row) + '\n')

        # Growth per hour over the second half (after the allocator has settled), least squares.
        half = [r for r in rows if r[0] >= args.seconds / 2]
        slope = 0.0
        if len(half) >= 2:
            xs = [r[0] for r in half]
            ys = [r[1] for r in half]
            mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
            den = sum((x - mx) ** 2 for x in xs)
            slope = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / den * 3600 if den else 0.0
        hours = rows[-1][0] / 3600 if rows else 0
        print(f'link exit {link.returncode}; JSON clients read {lines} lines, {dropped} dropped; '
              f'recording {rows[-1][3] / 1e9:.2f} GB in {hours:.2f} h' if rows else '')
        if rows:
            print(f'resident: {rows[0][1] / 1024:.1f} MiB after {rows[0][0]} s, '
                  f'{rows[-1][1] / 1024:.1f} MiB at the end, peak {peak / 1024:.1f} MiB; '
                  f'second half {slope / 1024:+.2f} MiB/h')
        if facts:
            per_hour = facts['chunk_index_bytes'] / hours / 2**20 if hours else 0
            print(f'recording: {facts["chunks"]} chunks, chunk index {facts["chunk_index_bytes"]} '
                  f'bytes ({per_hour:.2f} MiB/h), summary {facts["summary_bytes"]} bytes')
        return 0 if link.returncode == 0 and dropped == 0 else 1
    finally:
        for p in procs:
            if p.poll() is None:
                p.kill()
                p.wait()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
