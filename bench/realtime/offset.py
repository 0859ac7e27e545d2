#!/usr/bin/env python3
"""How the pictures follow the sound in a real-time run, from the trace the real-time clock
writes with TAVIK_SOUND_TRACE=FILE in the environment.

The time a frame is heard comes from the output's calls: the first frame of a call is heard
`latency` frames after the call (what the output says of itself), the rest one frame period apart.
Against that it measures
  - retraces: when each retrace ran minus when its due frame was heard;
  - syncs: when the first retrace after a sync command's delivery ran (the retrace whose frame
    shows the flash) minus when the command's frame was heard;
and counts the output calls that found the mixing thread's ring short and mixed for themselves.
Offsets are in milliseconds; positive: the picture comes after the sound. A retrace is 14.3 ms.

Usage: offset.py TRACE [--skip SECONDS]   (default: leave out the first 2 s, the start-up)
"""
import bisect
import sys


def load(path):
    rate = latency = 0
    calls, retraces, syncs, mixed = [], [], [], []
    with open(path) as f:
        for line in f:
            p = line.split()
            if not p:
                continue
            if p[0] == 'rate':
                rate, latency = int(p[1]), int(p[3])
            elif p[0] in 'crsm':
                row = (int(p[1]), int(p[2]), int(p[3]), int(p[4]) if len(p) > 4 else 0)
                {'c': calls, 'r': retraces, 's': syncs, 'm': mixed}[p[0]].append(row)
    return rate, latency, calls, retraces, syncs, mixed


def quantiles(values):
    v = sorted(values)
    q = lambda f: v[min(len(v) - 1, int(f * (len(v) - 1) + 0.5))]
    return f"n={len(v)} min={v[0]:.1f} p1={q(0.01):.1f} median={q(0.5):.1f} p99={q(0.99):.1f} max={v[-1]:.1f}"


def main():
    args = sys.argv[1:]
    if not args or args[0] in ('-h', '--help'):
        print(__doc__)
        return 0 if args else 2
    skip = 2.0
    if '--skip' in args:
        skip = float(args[args.index('--skip') + 1])
    rate, latency, calls, retraces, syncs, mixed = load(args[0])
    if not calls or rate <= 0:
        print("offset.py: no output calls in the trace", file=sys.stderr)
        return 1
    calls.sort(key=lambda c: c[1])
    firsts = [c[1] for c in calls]
    start = calls[0][0] + skip * 1e9

    def heard_ns(frame):
        i = bisect.bisect_right(firsts, frame) - 1
        if i < 0:
            return None
        ns, first, n, _ = calls[i]
        if frame >= first + n:
            return None
        return ns + (latency + frame - first) * 1e9 / rate

    retrace_offsets = []
    for ns, _, frame, _ in retraces:
        h = heard_ns(frame)
        if h is not None and ns >= start:
            retrace_offsets.append((ns - h) / 1e6)
    retrace_times = [r[0] for r in retraces]
    sync_offsets = []
    for ns, frame, _, _ in syncs:
        i = bisect.bisect_left(retrace_times, ns)
        h = heard_ns(frame)
        if i < len(retraces) and h is not None and ns >= start:
            sync_offsets.append((retrace_times[i] - h) / 1e6)
    gaps = [(b[0] - a[0]) / 1e6 for a, b in zip(calls, calls[1:]) if a[0] >= start]
    print(f"latency {latency} frames ({latency * 1000 / rate:.1f} ms), buffer "
          f"{calls[-1][2]} frames")
    if retrace_offsets:
        print("retrace offset ms: " + quantiles(retrace_offsets))
    if sync_offsets:
        print("sync flash offset ms: " + quantiles(sync_offsets))
    if gaps:
        print("gap between output calls ms: " + quantiles(gaps))
    took = sorted(((c[3] / 1e6, (c[0] - calls[0][0]) / 1e9) for c in calls if c[3] > 0), reverse=True)
    if took:
        print("output call ms: " + quantiles([t for t, _ in took]) + "; longest at "
              + ", ".join(f"{t:.2f} ms {at:.1f} s" for t, at in took[:3]))
    print(f"output calls that mixed for themselves: {len(mixed)} of {len(calls)} "
          f"({sum(m[1] for m in mixed)} frames)")
    return 0


if __name__ == '__main__':
    sys.exit(main())
