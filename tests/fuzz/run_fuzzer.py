#!/usr/bin/env python3
"""Runs one libFuzzer target for a bounded time on a fresh corpus seeded with valid input.
Usage: run_fuzzer.py FUZZER_BINARY TARGET SECONDS"""
import os
import subprocess
import sys
import tempfile

SOURCE_DIR = os.environ.get('QUORSEL_SOURCE_DIR', os.path.join(os.path.dirname(__file__), '..', '..'))
TESTDATA = os.environ.get('QUORSEL_TESTDATA_DIR', os.path.join(SOURCE_DIR, '..', 'shared', 'testdata'))


def seeds_tavrel():
    sys.path.insert(0, os.path.join(SOURCE_DIR, 'tests', 'decoding'))
    import tavrel_stream_check
    stream, _ = tavrel_stream_check.build_stream(seed=3)
    return [stream[i:i + 2048] for i in range(0, len(stream), 2048)]


def seeds_from(folder, suffixes):
    """Captures from outside the project, read in place and cut into seed-sized pieces."""
    seeds = []
    root = os.path.join(TESTDATA, folder)
    for dirpath, _, names in os.walk(root):
        for name in sorted(names):
            if name.endswith(suffixes):
                with open(os.path.join(dirpath, name), 'rb') as f:
                    data = f.read()
                seeds += [data[i:i + 4096] for i in range(0, min(len(data), 64 * 1024), 4096)]
    return seeds


def seeds_rtcm():
    # Single frames whole (so each is a valid framed message) and the streams in pieces.
    return seeds_from('rtcm', ('.bin', '.log', '.rtcm3'))


def seeds_mcap():
    # The conformance suite: every record kind and layout variant, whole files where small.
    return seeds_from(os.path.join('mcap', 'conformance'), ('.mcap',))


def seeds_nmea():
    return seeds_from('nmea', ('.log',))


SEEDERS = {
    'tavrel': seeds_tavrel,
    'rtcm': seeds_rtcm,
    'mcap': seeds_mcap,
    'nmea': seeds_nmea,
}


def main():
    binary, target, seconds = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if not os.access(binary, os.X_OK):
        sys.exit(f'fuzz target {binary} was not built: scripts/build.sh builds build/fuzz with '
                 'clang++-14, which scripts/install-deps.sh installs')
    with tempfile.TemporaryDirectory() as corpus:
        for n, seed in enumerate(SEEDERS[target]()):
            with open(os.path.join(corpus, f'seed{n}'), 'wb') as f:
                f.write(seed)
        cmd = [binary, corpus, f'-max_total_time={seconds}', '-max_len=8192', '-timeout=10',
               '-rss_limit_mb=2048', '-print_final_stats=1']
        proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=seconds + 120)
        out = proc.stdout.decode(errors='replace')
        print(out[-4000:])
        sys.exit(proc.returncode)


if __name__ == '__main__':
    main()
