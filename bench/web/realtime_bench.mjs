// The show in real time in headless Chromium under several loads, one condition after another in
// one run: silent gaps, seconds of silence, pictures and retraces per second of heard audio, and
// the share of the time the page's thread (and the show's worker) was busy; under a CPU cgroup, in
// how many of the group's 100 ms periods it ran out of its quota (cpu.stat), and which of the
// browser's threads used the most processor time.
//
//   node realtime_bench.mjs SITE_DIR [--seconds N] [--only NAME,...] [--chromium PATH]
//                           [--presenter webgl|2d] [--no-snapshots]
//
// The browser's processor time (all its processes, from /proc) is given as a share of one core.
// Conditions: full (no limit); cpu50, cpu33, cpu25: the whole browser held to that share of one
// core by a CPU cgroup (web_bench.sh makes it and passes a wrapper that starts Chromium inside it
// as --chromium-cpuNN PATH); throttle4, throttle6: Chromium's own CPU throttling (DevTools'
// Emulation.setCPUThrottlingRate) on the page and on every worker.
import { launchChromium } from '../../web/test/chromium.mjs';
import { serveSite } from '../../web/test/serve.mjs';
import { readdirSync, readFileSync } from 'node:fs';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const site = args[0];
const seconds = Number(option('--seconds', '60'));
const only = option('--only', null);
const conditions = [
  { name: 'full' }, { name: 'cpu50', wrapper: option('--chromium-cpu50') },
  { name: 'cpu33', wrapper: option('--chromium-cpu33') }, { name: 'cpu25', wrapper: option('--chromium-cpu25') },
  { name: 'throttle4', rate: 4 }, { name: 'throttle6', rate: 6 },
].filter((c) => !only || only.split(',').includes(c.name));

const server = await serveSite(site);
const base = `http://127.0.0.1:${server.address().port}`;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const presenter = option('--presenter', null);

// Processor seconds used so far by the process `root` and its descendants.
function treeSeconds(root) {
  const parent = new Map(), ticks = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^[0-9]+$/.test(d)) continue;
    try {
      const f = readFileSync(`/proc/${d}/stat`, 'utf8');
      const rest = f.slice(f.lastIndexOf(')') + 2).split(' ');
      parent.set(Number(d), Number(rest[1]));
      ticks.set(Number(d), Number(rest[11]) + Number(rest[12]));
    } catch { /* gone */ }
  }
  let total = 0;
  for (const [pid, t] of ticks) {
    for (let p = pid; p > 1; p = parent.get(p)) {
      if (p === root) { total += t; break; }
      if (!parent.has(p)) break;
    }
  }
  return total / 100;  // clock ticks of 10 ms
}

// Processor seconds used so far by each thread of the process `root` and its descendants, by
// process type and thread name ("renderer:DedicatedWorker", "renderer:chromium" for a renderer's
// main thread, "gpu-process:VizCompositorTh"); threads of the same name add up.
function threadSeconds(root) {
  const byName = new Map();
  try {
    const parent = new Map();
    for (const d of readdirSync('/proc')) {
      if (!/^[0-9]+$/.test(d)) continue;
      try {
        const f = readFileSync(`/proc/${d}/stat`, 'utf8');
        parent.set(Number(d), Number(f.slice(f.lastIndexOf(')') + 2).split(' ')[1]));
      } catch { /* gone */ }
    }
    for (const pid of parent.keys()) {
      let p = pid;
      while (p > 1 && p !== root && parent.has(p)) p = parent.get(p);
      if (p !== root) continue;
      let type = 'browser';
      try {
        // (Chromium rewrites its command line with spaces between the arguments.)
        const m = /--type=([^\0 ]+)/.exec(readFileSync(`/proc/${pid}/cmdline`, 'utf8'));
        if (m) type = m[1];
      } catch { /* gone */ }
      let tasks = [];
      try { tasks = readdirSync(`/proc/${pid}/task`); } catch { continue; }
      for (const t of tasks) {
        try {
          const f = readFileSync(`/proc/${pid}/task/${t}/stat`, 'utf8');
          const name = `${type}:${f.slice(f.indexOf('(') + 1, f.lastIndexOf(')'))}`;
          const rest = f.slice(f.lastIndexOf(')') + 2).split(' ');
          byName.set(name, (byName.get(name) || 0) + (Number(rest[11]) + Number(rest[12])) / 100);
        } catch { /* gone */ }
      }
    }
  } catch { /* no /proc */ }
  return byName;
}

// The threads that used the most processor time between two readings of threadSeconds, as
// shares of one core over `wall` seconds.
function busiestThreads(first, last, wall, count = 5) {
  return [...last].map(([name, t]) => [name, t - (first.get(name) || 0)])
    .filter(([, t]) => t > 0).sort((a, b) => b[1] - a[1]).slice(0, count)
    .map(([name, t]) => `${name} ${(t / wall * 100).toFixed(1)}%`).join(', ');
}

// The CPU cgroup's throttling so far for the process `pid` (cgroup v1's cpu controller or v2's
// unified group): periods, periods in which the group ran out of its quota, and seconds it
// waited for the next period. Null outside a group with a quota.
function groupThrottling(pid) {
  try {
    for (const line of readFileSync(`/proc/${pid}/cgroup`, 'utf8').trim().split('\n')) {
      const [, controllers, path] = line.split(':');
      const v1 = controllers.split(',').includes('cpu');
      if (!v1 && controllers !== '') continue;
      const dir = v1 ? `/sys/fs/cgroup/cpu${path}` : `/sys/fs/cgroup${path}`;
      const stat = {};
      for (const l of readFileSync(`${dir}/cpu.stat`, 'utf8').trim().split('\n')) {
        const [k, v] = l.split(' ');
        stat[k] = Number(v);
      }
      if (stat.nr_periods === undefined) continue;
      const waited = stat.throttled_usec !== undefined ? stat.throttled_usec / 1e6 : stat.throttled_time / 1e9;
      return { periods: stat.nr_periods, throttled: stat.nr_throttled, waited };
    }
  } catch { /* no such group */ }
  return null;
}

async function measure(c) {
  if (c.name.startsWith('cpu') && !c.wrapper) return `${c.name}: skipped (no CPU cgroup on this machine)`;
  const browser = await launchChromium({ executablePath: c.wrapper || option('--chromium', null),
                                         args: ['--disable-gpu', '--disable-sync'] });
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: Number(option('--width', '1280')), height: Number(option('--height', '1024')) });
    if (presenter) await page.evaluateOnNewDocument((k) => { window.tavikPresenter = k; }, presenter);
    if (args.includes('--no-snapshots')) await page.evaluateOnNewDocument(() => { window.tavikSnapshots = false; });
    const throttled = [];
    if (c.rate) {
      const cdp = await page.target().createCDPSession();
      await cdp.send('Emulation.setCPUThrottlingRate', { rate: c.rate });
      page.on('workercreated', (w) => {
        w.client.send('Emulation.setCPUThrottlingRate', { rate: c.rate })
          .then(() => throttled.push('ok'), (e) => throttled.push(e.message));
      });
    }
    await page.goto(`${base}/index.html`);
    await page.waitForSelector('#start:not([hidden])', { timeout: 120000 });
    await page.click('#start');
    await page.waitForFunction(() => window.tavikShow.show.frames > 0, { timeout: 120000 });
    const read = async () => {
      const m = await page.metrics();
      const s = await page.evaluate(() => {
        const { show, audio } = window.tavikShow;
        return { frames: show.frames, retraces: show.retraces, heard: audio.heard(), rate: audio.rate,
                 maxDraw: window.tavik.stats().max_draw_us, maxMix: window.tavik.stats().max_mix_us,
                 kind: window.tavikShow.presenter()?.kind,
                 underruns: audio.underruns, gaps: audio.gaps || 0, wall: performance.now(),
                 context: audio.ctx.currentTime };
      });
      return { ...s, busy: m.TaskDuration, cpu: treeSeconds(browser.process().pid),
               threads: threadSeconds(browser.process().pid), group: groupThrottling(browser.process().pid) };
    };
    const first = await read();
    await sleep(seconds * 1000);
    const last = await read();
    const heard = (last.heard - first.heard) / last.rate;
    const wall = (last.wall - first.wall) / 1000;
    // The floor under a CPU cgroup: the same browser with a bare oscillator page, how much of
    // the wall time its audio clock keeps (headless Chromium's audio output falls behind there
    // whatever the page does).
    let floor = '';
    if (c.wrapper) {
      const bare = await browser.newPage();
      await bare.setContent('<p>oscillator</p>');
      await bare.evaluate(async () => {
        const ctx = new AudioContext({ latencyHint: 'playback' });
        const o = ctx.createOscillator();
        o.connect(ctx.destination);
        o.start();
        await ctx.resume();
        window.t0 = [ctx.currentTime, performance.now()];
        window.ratio = () => (ctx.currentTime - window.t0[0]) / ((performance.now() - window.t0[1]) / 1000);
      });
      await page.close();
      const g0 = groupThrottling(browser.process().pid);
      await sleep(20000);
      const g1 = groupThrottling(browser.process().pid);
      floor = `; a bare oscillator page in the same browser: ${(await bare.evaluate(() => window.ratio()) * 100).toFixed(1)}% heard` +
              (g0 && g1 ? ` (out of its quota in ${g1.throttled - g0.throttled} of ${g1.periods - g0.periods} periods)` : '');
    }
    const stats = { max_draw_us: last.maxDraw, max_mix_us: last.maxMix };
    // How often the group ran out of its quota while the show played.
    const throttling = first.group && last.group && last.group.periods > first.group.periods
      ? `; the group out of its quota in ${last.group.throttled - first.group.throttled} of ` +
        `${last.group.periods - first.group.periods} periods (${(last.group.waited - first.group.waited).toFixed(1)} s waited); ` +
        `the busiest threads: ${busiestThreads(first.threads, last.threads, wall)}`
      : '';
    const kind = last.kind;
    return `${c.name}: ${last.gaps - first.gaps} gaps, ${((last.underruns - first.underruns) / last.rate).toFixed(2)} s ` +
           `of silence in ${wall.toFixed(1)} s; ${((last.frames - first.frames) / heard).toFixed(1)} pictures and ` +
           `${((last.retraces - first.retraces) / heard).toFixed(2)} retraces per second of heard audio ` +
           `(${(heard / wall * 100).toFixed(1)}% of the wall time heard, the audio clock ` +
           `${((last.context - first.context) / wall * 100).toFixed(1)}%); page thread busy ` +
           `${((last.busy - first.busy) / wall * 100).toFixed(0)}%, the browser ` +
           `${((last.cpu - first.cpu) / wall * 100).toFixed(0)}% of a core (${kind}); max_draw_us ${stats.max_draw_us}, ` +
           `max_mix_us ${stats.max_mix_us}` + throttling + floor + (c.rate ? `; workers throttled: ${throttled.join(', ') || 'none'}` : '');
  } finally {
    await browser.close();
  }
}

for (const c of conditions) {
  try {
    console.log('realtime ' + await measure(c));
  } catch (e) {
    console.log(`realtime ${c.name}: failed: ${e.message}`);
  }
}
server.close();
