#!/usr/bin/env python3
"""Runs one libFuzzer target.

Regression run (the test suite):  run_fuzzer.py BINARY TARGET RUNS SEED
  Replays the committed regression corpus tests/fuzz/corpus/TARGET/ and the seeds made from
  real captures, then mutates for RUNS executions from the fixed SEED. The same commit gives
  the same result on any machine: the inputs are handed over in a fixed order, address-space
  randomisation and Qt's hash seed are turned off, the target runs with the same paths and
  environment everywhere, and nothing depends on time. The last line
  sums it up (seed, runs, inputs, coverage); a finding is kept under build/fuzz/findings/ and
  printed in hex so that a CI log keeps it.

Discovery run (scripts/fuzz.sh):   run_fuzzer.py --discover BINARY TARGET SECONDS
  A random seed for SECONDS on the same seeds plus a corpus of its own kept between runs
  (build/fuzz/corpus/TARGET/); a finding is minimised, kept under build/fuzz/discoveries/ and
  printed, to be added to the regression corpus under a name that says what it shows."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.environ.get('QUORSEL_SOURCE_DIR', os.path.join(HERE, '..', '..'))
TESTDATA = os.environ.get('QUORSEL_TESTDATA_DIR', os.path.join(SOURCE_DIR, '..', 'shared', 'testdata'))
REGRESSION = os.path.join(SOURCE_DIR, 'tests', 'fuzz', 'corpus')

COMMON_FLAGS = ['-max_len=8192', '-timeout=30', '-rss_limit_mb=2048', '-reload=0']


def seeds_tavrel():
    sys.path.insert(0, os.path.join(SOURCE_DIR, 'tests', 'decoding'))
    import tavrel_stream_check
    stream, _ = tavrel_stream_check.build_stream(seed=3)
    return [stream[i:i + 2048] for i in range(0, len(stream), 2048)]


def seeds_from(folder, suffixes):
    """Captures from outside the project, read in place and cut into seed-sized pieces."""
    seeds = []
    root = os.path.join(TESTDATA, folder)
    for dirpath, dirnames, names in os.walk(root):
        dirnames.sort()
        for name in sorted(names):
            if name.endswith(suffixes):
                with open(os.path.join(dirpath, name), 'rb') as f:
                    data = f.read()
                seeds += [data[i:i + 4096] for i in range(0, min(len(data), 64 * 1024), 4096)]
    return seeds


SEEDERS = {
    'tavrel': seeds_tavrel,
    # Single frames whole (so each is a valid framed message) and the streams in pieces.
    'rtcm': lambda: seeds_from('rtcm', ('.bin', '.log', '.rtcm3')),
    # The conformance suite: every record kind and layout variant.
    'mcap': lambda: seeds_from(os.path.join('mcap', 'conformance'), ('.mcap',)),
    'nmea': lambda: seeds_from('nmea', ('.log',)),
    'can_line': lambda: [],
    'firmware_hex': lambda: [],
    'modbus_reply': lambda: [],
    'ntrip_response': lambda: [],
}


def write_inputs(target, folder):
    """Every seed as a file in `folder`, regression corpus first (copied, so that every path
    has the same length wherever the checkout is); returns the paths in order."""
    seeds = []
    regression = os.path.join(REGRESSION, target)
    if os.path.isdir(regression):
        for name in sorted(os.listdir(regression)):
            with open(os.path.join(regression, name), 'rb') as f:
                seeds.append(f.read())
    seeds += SEEDERS[target]()
    paths = []
    for n, seed in enumerate(seeds):
        path = os.path.join(folder, f'seed{n:05d}')
        with open(path, 'wb') as f:
            f.write(seed)
        paths.append(path)
    return paths


def fixed_address_space():
    """The command prefix that turns address-space randomisation off, if this system can."""
    setarch = shutil.which('setarch')
    if setarch and subprocess.run([setarch, '-R', 'true'], capture_output=True).returncode == 0:
        return [setarch, '-R']
    return []


def run(cmd, timeout, cwd=None, env=None):
    env = env if env is not None else dict(os.environ, QT_HASH_SEED='0')
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env,
                          timeout=timeout, cwd=cwd)
    return proc.returncode, proc.stdout.decode(errors='replace')


# The mutator learns from the values the target compares, pointers among them, so the addresses
# must be the same on every machine: besides the randomisation being off, the program's stack
# must start with the same strings. It runs as ./fuzz from a folder of fixed-length name, with
# relative paths and this environment only.
FIXED_ENV = {'PATH': '/usr/bin:/bin', 'LANG': 'C.UTF-8', 'QT_HASH_SEED': '0'}


def report_findings(findings):
    for name in sorted(os.listdir(findings)):
        path = os.path.join(findings, name)
        with open(path, 'rb') as f:
            data = f.read()
        print(f'finding {path} ({len(data)} bytes): {data[:4096].hex()}')


def regression(binary, target, runs, seed):
    build_fuzz = os.path.dirname(os.path.dirname(os.path.abspath(binary)))
    findings = os.path.join(build_fuzz, 'findings', target)
    shutil.rmtree(findings, ignore_errors=True)
    os.makedirs(findings)
    with tempfile.TemporaryDirectory(dir='/tmp') as tmp:
        os.mkdir(os.path.join(tmp, 'corpus'))
        os.mkdir(os.path.join(tmp, 'found'))
        os.mkdir(os.path.join(tmp, 'seeds'))
        inputs = write_inputs(target, os.path.join(tmp, 'seeds'))
        with open(os.path.join(tmp, 'inputs'), 'w') as f:
            f.write(','.join(os.path.relpath(p, tmp) for p in inputs))
        os.symlink(os.path.abspath(binary), os.path.join(tmp, 'fuzz'))
        prefix = fixed_address_space()
        cmd = prefix + ['./fuzz', 'corpus', '-seed_inputs=@inputs', f'-seed={seed}',
                        f'-runs={runs}', '-artifact_prefix=found/'] + COMMON_FLAGS
        rc, out = run(cmd, timeout=900, cwd=tmp, env=FIXED_ENV)
        for name in os.listdir(os.path.join(tmp, 'found')):
            shutil.copy(os.path.join(tmp, 'found', name), findings)
    print(out[-4000:])
    report_findings(findings)
    done = re.findall(r'#(\d+)\s+DONE\s+cov: (\d+) ft: (\d+) corp: (\S+)', out)
    summary = (f'cov {done[-1][1]} ft {done[-1][2]} corpus {done[-1][3]}' if done
               else 'did not finish')
    randomised = '' if prefix else ' (address-space randomisation on: results may vary)'
    print(f'fuzz_{target}: seed {seed}, {runs} runs, {len(inputs)} inputs: {summary}{randomised}')
    return rc


def discover(binary, target, seconds):
    build_fuzz = os.path.dirname(os.path.dirname(os.path.abspath(binary)))
    corpus = os.path.join(build_fuzz, 'corpus', target)
    # Apart from the suite's findings, which each run of the suite starts afresh.
    findings = os.path.join(build_fuzz, 'discoveries', target)
    os.makedirs(corpus, exist_ok=True)
    os.makedirs(findings, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        inputs = write_inputs(target, tmp)
        listing = os.path.join(tmp, 'inputs')
        with open(listing, 'w') as f:
            f.write(','.join(inputs))
        cmd = [binary, corpus, f'-seed_inputs=@{listing}', f'-max_total_time={seconds}',
               f'-artifact_prefix={findings}/', '-print_final_stats=1'] + COMMON_FLAGS
        rc, out = run(cmd, timeout=seconds + 600)
    print(out[-4000:])
    crash = re.findall(r'Test unit written to (\S+)', out)
    if rc != 0 and crash:
        found = crash[-1]
        small = found + '.min'
        run([binary, found, '-minimize_crash=1', '-runs=20000', f'-exact_artifact_path={small}',
             '-max_len=8192', '-timeout=30'], timeout=1200)
        kept = small if os.path.exists(small) else found
        with open(kept, 'rb') as f:
            data = f.read()
        print(f'fuzz_{target} found a fault; minimised input {kept} ({len(data)} bytes): '
              f'{data[:4096].hex()}')
        print(f'Mend it, then add the input to tests/fuzz/corpus/{target}/ under a name that says '
              'what it shows, with a test beside the code it concerns.')
    else:
        print(f'fuzz_{target}: {seconds} s of discovery, nothing found; corpus kept in {corpus}')
    return rc


def main():
    args = sys.argv[1:]
    discovery = bool(args) and args[0] == '--discover'
    if discovery:
        args = args[1:]
    if len(args) != (3 if discovery else 4) or args[1] not in SEEDERS:
        sys.exit(__doc__)
    binary, target = args[0], args[1]
    if not os.access(binary, os.X_OK):
        sys.exit(f'fuzz target {binary} was not built: scripts/build.sh builds build/fuzz with '
                 'clang++-14, which scripts/install-deps.sh installs')
    if discovery:
        sys.exit(discover(binary, target, int(args[2])))
    sys.exit(regression(binary, target, int(args[2]), int(args[3])))


if __name__ == '__main__':
    main()
