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

Every gap between two output calls longer than one and a half buffers (an underrun in the
counters' terms) is listed, start-up included, and so are the three longest frames (from the
start of their pass to the end of their present, as the counters' longest draw), split into
drawing and presenting. With --stalls FILE (written by stalls.py during the run) each is shown
beside the longest stall of the whole machine within it, and the stalls are summed up.

Usage: offset.py TRACE [--skip SECONDS] [--stalls FILE]
  --skip SECONDS   leave the first seconds out of the offsets (default 2, the start-up)
"""
import bisect
import sys


def load(path):
    rate = latency = 0
    calls, retraces, syncs, mixed, frames = [], [], [], [], []
    with open(path) as f:
        for line in f:
            p = line.split()
            if not p:
                continue
            if p[0] == 'rate':
                rate, latency = int(p[1]), int(p[3])
            elif p[0] in 'crsmd':
                row = (int(p[1]), int(p[2]), int(p[3]), int(p[4]) if len(p) > 4 else 0)
                {'c': calls, 'r': retraces, 's': syncs, 'm': mixed, 'd': frames}[p[0]].append(row)
    return rate, latency, calls, retraces, syncs, mixed, frames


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
    rate, latency, calls, retraces, syncs, mixed, frames = load(args[0])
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

    stalls = []
    if '--stalls' in args:
        with open(args[args.index('--stalls') + 1]) as f:
            stalls = [(int(p[0]), float(p[1]), float(p[2]), float(p[3])) for p in map(str.split, f)
                      if len(p) == 4]
    if stalls:
        at = lambda ns: (ns - calls[0][0]) / 1e9
        top = sorted(stalls, key=lambda st: -st[1])[:3]
        print(f"machine stalls (stalls.py): {len(stalls)}, longest "
              + ", ".join(f"{late:.1f} ms at {at(ns):.1f} s (steal {steal:.0f} ms, memory reclaim "
                          f"{reclaim:.1f} ms)" for ns, late, steal, reclaim in top))
    def stall_in(begin, end):
        if not stalls:
            return ""
        # a stall ends at its wake-up and began `late` ms before it
        inside = [st for st in stalls if begin <= st[0] and st[0] - st[1] * 1e6 <= end]
        if not inside:
            return "; no machine stall in it"
        ns, late, steal, reclaim = max(inside, key=lambda st: st[1])
        return (f"; the machine stalled {late:.1f} ms in it (steal {steal:.0f} ms, "
                f"memory reclaim {reclaim:.1f} ms)")

    if frames:
        total = [(f[2] + f[3]) / 1e6 for f in frames]
        print("frame ms (draw and present): " + quantiles(total))
        for ns, tick, draw, present in sorted(frames, key=lambda f: -(f[2] + f[3]))[:3]:
            print(f"long frame: {(draw + present) / 1e6:.1f} ms at {(ns - calls[0][0]) / 1e9:.1f} s "
                  f"(retrace {tick}): drawing {draw / 1e6:.1f} ms, presenting {present / 1e6:.1f} ms"
                  + stall_in(ns, ns + draw + present))
    buffer_ns = calls[-1][2] * 1e9 / rate
    for a, b in zip(calls, calls[1:]):
        if b[0] - a[0] <= 1.5 * buffer_ns:
            continue
        print(f"long gap between output calls: {(b[0] - a[0]) / 1e6:.1f} ms ending at "
              f"{(b[0] - calls[0][0]) / 1e9:.1f} s" + stall_in(a[0], b[0]))
    return 0


if __name__ == '__main__':
    sys.exit(main())
