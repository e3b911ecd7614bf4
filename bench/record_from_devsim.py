#!/usr/bin/env python3
"""A long recording from the simulator, to see that nothing is lost on the way to the file:
quorsel-devsim streams KR91 at --rate Hz over TCP for --seconds, `quorsel-link --record` writes
every frame it publishes, then the independent MCAP reader (npm @mcap/core, CRCs checked) counts
the messages and quorsel-feed --mcap hands them back for two checks: the decoder's frame counter
(pc_counter) runs 1, 2, 3, ... without a hole (every frame the link decoded is in the file), and
the device's clock (sys_time, whole milliseconds) is compared with the frames: its gaps are
frames the simulator skipped (it drops what it cannot catch up after a stall of the loaded
machine, more than 50 ms) or frames lost before the decoder; they are listed, not counted as a
recording fault.

    bench/record_from_devsim.py [--seconds 600] [--rate 1000] [--bin build/bin]

It starts its peers on 127.0.0.1 only and stops them when done.
"""
import argparse
import json
import os
import resource
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
READER = os.path.join(HERE, '..', 'tests', 'recording', 'mcap-check', 'read_recording.mjs')


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--seconds', type=float, default=600)
    ap.add_argument('--rate', type=int, default=1000)
    ap.add_argument('--bin', default=os.path.join(HERE, '..', 'build', 'bin'))
    args = ap.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        devsim = subprocess.Popen([os.path.join(args.bin, 'quorsel-devsim'), '--tcp', '127.0.0.1:0',
                                   '--stream', 'KR91', '--rate', str(args.rate),
                                   '--log', os.path.join(tmp, 'devsim.log')],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        port = json.loads(devsim.stdout.readline())['port']
        mcap = os.path.join(tmp, 'long.mcap')
        link = subprocess.Popen([os.path.join(args.bin, 'quorsel-link'), '--no-probe',
                                 '--record', mcap, 'tcp', '127.0.0.1', str(port)],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        events = []
        for line in link.stdout:
            events.append(json.loads(line))
            if events[-1].get('event') == 'recording':
                break
        started = time.monotonic()
        time.sleep(args.seconds)
        link.stdin.write(b'quit\n')
        link.stdin.flush()
        events += [json.loads(line) for line in link.stdout]
        _, status, usage = os.wait4(link.pid, 0)
        wall = time.monotonic() - started
        devsim.terminate()
        devsim.wait()

        run = subprocess.run(['node', READER, '--count', mcap], capture_output=True, text=True)
        if run.returncode != 0:
            sys.exit(f'independent reader: {run.stderr}')
        counted = json.loads(run.stdout.splitlines()[0])

        feed = subprocess.Popen([os.path.join(args.bin, 'quorsel-feed'), '--mcap', mcap],
                                stdout=subprocess.PIPE)
        next(feed.stdout)  # device information
        frames = 0
        counter_holes = 0
        first_clock = last_clock = None
        last_counter = 0
        clock_gaps = []
        for line in feed.stdout:
            frame = json.loads(line)
            frames += 1
            counter, clock = frame['data'][0], frame['data'][1]
            if counter != last_counter + 1:
                counter_holes += 1
            if first_clock is None:
                first_clock = clock
            elif clock - last_clock != 1000 // args.rate:
                clock_gaps.append(clock - last_clock)
            last_counter, last_clock = counter, clock
        feed.wait()
        device_frames = round((last_clock - first_clock) * args.rate / 1000) + 1 if frames else 0

        size = os.path.getsize(mcap)
        print(json.dumps({
            'seconds': round(wall, 1),
            'rate_hz': args.rate,
            'messages_in_file': counted['messages'],
            'summary_messages': counted['summary_messages'],
            'frames_read_back': frames,
            'first_counter_1': last_counter - frames + 1 == 1,
            'pc_counter_holes': counter_holes,
            'frames_the_device_clock_spans': device_frames,
            'device_clock_gaps': len(clock_gaps),
            'largest_device_clock_gaps_ms': sorted(clock_gaps)[-5:],
            'smallest_device_clock_gaps_ms': sorted(clock_gaps)[:5],
            'file_MiB': round(size / 2**20, 1),
            'link_cpu_s': round(usage.ru_utime + usage.ru_stime, 1),
            'link_max_rss_MiB': round(usage.ru_maxrss / 1024, 1),
            'link_exit': os.waitstatus_to_exitcode(status),
            'recorder_events': [e for e in events if e.get('event', '').startswith('recording')],
        }, indent=1))
        ok = (counted['messages'] == frames == counted['summary_messages'] == last_counter and
              counter_holes == 0)
        return 0 if ok else 1


if __name__ == '__main__':
    sys.exit(main())
