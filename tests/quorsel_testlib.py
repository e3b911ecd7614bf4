"""Small helpers shared by the Python checks around the built tools."""
import json
import os
import subprocess
import sys

BIN_DIR = os.environ.get('QUORSEL_BIN_DIR', os.path.join(os.path.dirname(__file__), '..', 'build', 'bin'))


def stop_process(proc, timeout=5):
    """Asks a peer program to end, and kills it when it does not within `timeout` seconds."""
    proc.terminate()
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def feed_json(path, chunk=4096, session='uart_0', timeout=240):
    """Decodes a file with quorsel-feed; returns its frames as parsed JSON objects."""
    feed = os.path.join(BIN_DIR, 'quorsel-feed')
    proc = subprocess.run([feed, '--session', session, '--chunk', str(chunk), path],
                          capture_output=True, timeout=timeout)
    if proc.returncode != 0:
        sys.exit(f'quorsel-feed {path} exited {proc.returncode}: '
                 f'{proc.stderr[-2000:].decode(errors="replace")}')
    return [json.loads(line) for line in proc.stdout.decode().splitlines()]
