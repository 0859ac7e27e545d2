#!/usr/bin/env python3
"""Watches for moments when the machine stops running threads: a real-time (FIFO 80) thread
that sleeps 2 ms at a time and writes down every wake-up more than LATE ms late (default 5),
with the processors' steal time over that wake-up (time the hypervisor ran something else
instead of this machine's processors, from /proc/stat) and the processor time the kernel's
memory reclaim threads (kswapd, kdamond) used over it. Nothing of an ordinary program can run
sooner than this thread: a stall it sees holds up every thread of every process.

One line a stall, the steady clock's nanoseconds (CLOCK_MONOTONIC, the clock of the sound
trace) at the wake-up:
    NS LATE_MS STEAL_MS RECLAIM_MS

Usage: stalls.py OUT [--late MS]      runs until SIGTERM or SIGINT, then writes OUT
"""
import os
import signal
import sys
import time


TICK_MS = 1000 / os.sysconf('SC_CLK_TCK')


def steal_ms(fd):
    # The first line: cpu user nice system idle iowait irq softirq steal, in clock ticks summed
    # over all processors.
    cpu = os.pread(fd, 256, 0).split(b'\n', 1)[0].split()
    return int(cpu[8]) * TICK_MS if len(cpu) > 8 else 0.0


def reclaim_threads():
    fds = []
    for pid in os.listdir('/proc'):
        if not pid.isdigit():
            continue
        try:
            with open(f'/proc/{pid}/comm') as f:
                name = f.read().strip()
            if name.startswith(('kswapd', 'kdamond')):
                fds.append(os.open(f'/proc/{pid}/schedstat', os.O_RDONLY))
        except OSError:
            pass
    return fds


def reclaim_ms(fds):
    # schedstat's first field: nanoseconds on a processor
    total = 0
    for fd in fds:
        try:
            total += int(os.pread(fd, 64, 0).split()[0])
        except (OSError, IndexError, ValueError):
            pass
    return total / 1e6


def main():
    args = sys.argv[1:]
    if not args or args[0] in ('-h', '--help'):
        print(__doc__)
        return 0 if args else 2
    out = args[0]
    late_ms = float(args[args.index('--late') + 1]) if '--late' in args else 5.0
    try:
        os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(80))
    except OSError as e:
        print(f"stalls.py: no real-time scheduling ({e}); stalls of this thread alone count too",
              file=sys.stderr)
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    signal.signal(signal.SIGINT, lambda *_: stop.append(1))
    period = 2_000_000
    stalls = []
    stat = os.open('/proc/stat', os.O_RDONLY)
    steal = steal_ms(stat)
    reclaimers = reclaim_threads()
    reclaim = reclaim_ms(reclaimers)
    due = time.monotonic_ns() + period
    while not stop:
        wait = due - time.monotonic_ns()
        if wait > 0:
            time.sleep(wait / 1e9)
        now = time.monotonic_ns()
        late = (now - due) / 1e6
        s = steal_ms(stat)
        r = reclaim_ms(reclaimers)
        if late > late_ms:
            stalls.append((now, late, s - steal, r - reclaim))
        steal, reclaim = s, r
        due = max(due + period, now + period // 2)
    with open(out, 'w') as f:
        for ns, late, st, rc in stalls:
            f.write(f"{ns} {late:.1f} {st:.0f} {rc:.1f}\n")
    return 0


if __name__ == '__main__':
    sys.exit(main())
