// The show's page in headless Chromium:
//   node browser_test.mjs SITE_DIR GOLDEN_LOG [--screenshot FILE.png] [--only NAME]
// SITE_DIR is what `scripts/web.sh OUTDIR` built; GOLDEN_LOG the native capture's frame log of
// the whole show (tests/golden/show.log). Each check prints "ok NAME" or "FAIL NAME: why", and
// figures as "figure NAME: value"; the exit code is the number of failed checks.
import puppeteer from 'puppeteer-core';
import { readFileSync } from 'node:fs';
import { serveSite } from './serve.mjs';

const args = process.argv.slice(2);
const site = args[0];
const goldenLog = args[1];
const option = (name) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : null;
};
const only = option('--only');
const screenshotFile = option('--screenshot');
if (!site || !goldenLog) {
  console.error('usage: node browser_test.mjs SITE_DIR GOLDEN_LOG [--screenshot FILE] [--only NAME]');
  process.exit(100);
}

const server = await serveSite(site);
const base = `http://127.0.0.1:${server.address().port}`;
const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: [
    ...(process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : []),
    '--autoplay-policy=no-user-gesture-required',
    '--window-size=1280,1024',
  ],
});

let failures = 0;
const checks = [];
const check = (name, fn, how = {}) => checks.push({ name, fn, bench: !!how.bench });

async function openPage(url) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 1024 });
  const problems = [];
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  await page.goto(url);
  return { page, problems };
}

const waitTitle = (page, titles, timeout) =>
  page.waitForFunction((t) => t.includes(document.title), { timeout, polling: 100 }, titles);

// ---------------------------------------------------------------------------------------------

check('log-whole-show', async () => {
  const golden = readFileSync(goldenLog, 'utf8').trimEnd().split('\n');
  const started = Date.now();
  const { page, problems } = await openPage(`${base}/index.html#log=all`);
  await waitTitle(page, ['done', 'error'], 300000);
  const seconds = (Date.now() - started) / 1000;
  const title = await page.title();
  const text = await page.$eval('#log', (e) => e.textContent);
  const run = await page.evaluate(() => window.tavikFigures || {});
  await page.close();
  if (title !== 'done') throw new Error(`the page ended with "${title}"`);
  if (problems.length) throw new Error(problems.join('; '));
  const lines = text.trimEnd().split('\n');
  for (let i = 0; i < Math.max(lines.length, golden.length); ++i) {
    if (lines[i] !== golden[i])
      throw new Error(`line ${i + 1} differs: browser "${lines[i]}", native "${golden[i]}"`);
  }
  console.log(`figure log-whole-show: ${lines.length} frames in ${seconds.toFixed(2)} s` +
              ` from opening the page (${(run.logSeconds || 0).toFixed(2)} s in the program)`);
});

check('log-short', async () => {
  const golden = readFileSync(goldenLog, 'utf8').split('\n');
  const { page } = await openPage(`${base}/index.html#log=350`);
  await waitTitle(page, ['done', 'error'], 60000);
  const text = await page.$eval('#log', (e) => e.textContent);
  await page.close();
  const lines = text.trimEnd().split('\n');
  // One line per drawn frame up to retrace 350: the same lines as the whole show's first ones.
  const expected = golden.filter((l) => l && Number(l.split(' ')[0]) <= 350);
  if (lines.join('\n') !== expected.join('\n'))
    throw new Error(`${lines.length} lines, ${expected.length} expected, or they differ`);
});

// A missing or damaged archive: one "Error: ..." line on the page, nothing thrown.
check('errors-on-the-page', async () => {
  const cases = [
    { view: 'missing', hash: '#log=all', expect: /^Error: cannot find tavik2\.dat in the working directory$/m },
    { view: 'damaged', hash: '#log=all', expect: /^Error: \S+ in tavik1\.dat cannot be read: damaged zlib data$/m },
    // The real-time page: the same line, and no start card.
    { view: 'missing', hash: '', expect: /^Error: cannot find tavik2\.dat in the working directory$/m },
  ];
  for (const c of cases) {
    const { page, problems } = await openPage(`${base}/${c.view}/index.html${c.hash}`);
    await waitTitle(page, ['done', 'error'], 60000);
    const title = await page.title();
    const shown = await page.$eval('#console', (e) => e.textContent);
    const card = await page.$eval('#start', (e) => !e.hidden);
    await page.close();
    if (card) problems.push('the start card shows');
    const errorLines = shown.split('\n').filter((l) => l.startsWith('Error: '));
    if (title !== 'error' || errorLines.length !== 1 || !c.expect.test(shown) || problems.length)
      throw new Error(`${c.view}: title "${title}", console "${shown.trim()}" ${problems.join('; ')}`);
  }
});

check('start-card', async () => {
  const started = Date.now();
  const { page, problems } = await openPage(`${base}/index.html`);
  await page.waitForSelector('#start:not([hidden])', { timeout: 30000 });
  const ms = Date.now() - started;
  const text = await page.$eval('#start', (e) => e.textContent);
  const own = await page.evaluate(() => window.tavikFigures.startCard);
  await page.close();
  if (text !== 'Click or press a key to start') throw new Error(`start card says "${text}"`);
  if (problems.length) throw new Error(problems.join('; '));
  console.log(`figure start-card: ${ms} ms from the driver's opening the page, ` +
              `${own.toFixed(0)} ms after the navigation's start by the page's clock`);
});

// Whether the picture holds anything but black: the count of non-black pixels in a PNG
// screenshot of the canvas, decoded by the page itself.
async function nonBlackPixels(page) {
  return page.evaluate(() => {
    const c = document.getElementById('screen');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] | d[i + 1] | d[i + 2]) ++n;
    return n;
  });
}

// The show in real time: a key starts it (the start card goes), the picture is not black, the
// audio context runs and the worklet plays non-silent samples, a key ends the show, the closing
// lines and the "Watch again" card appear.
check('realtime', async () => {
  const { page, problems } = await openPage(`${base}/index.html`);
  await page.waitForSelector('#start:not([hidden])', { timeout: 30000 });
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.tavikShow.show.running, { timeout: 10000 });
  // The logo fades in from black; seven seconds is well into it.
  await new Promise((r) => setTimeout(r, 7000));
  const lit = await nonBlackPixels(page);
  if (screenshotFile) await page.screenshot({ path: screenshotFile });
  const state = await page.evaluate(() => ({
    context: window.tavikShow.audio.ctx.state,
    worklet: window.tavikShow.audio.worklet,
    peak: window.tavikShow.audio.peak,
    frames: window.tavikShow.show.frames,
  }));
  await page.keyboard.press('KeyQ');
  await page.waitForSelector('#again:not([hidden])', { timeout: 10000 });
  const shown = await page.$eval('#console', (e) => e.textContent);
  const again = await page.$eval('#again', (e) => e.textContent);
  await page.close();
  const why = [];
  if (lit < 1000) why.push(`the picture is black (${lit} lit pixels)`);
  if (state.context !== 'running') why.push(`audio context ${state.context}`);
  if (!state.worklet) why.push('no AudioWorklet');
  if (!(state.peak > 0.01)) why.push(`the worklet played silence (peak ${state.peak})`);
  if (state.frames < 100) why.push(`${state.frames} frames shown in 7 s`);
  if (!/Thank you for watching\. The show is over\.\n\n$/.test(shown)) why.push(`closing lines: "${shown}"`);
  if (again !== 'Watch again') why.push(`end card says "${again}"`);
  why.push(...problems);
  if (why.length) throw new Error(why.join('; '));
});

// The control bar: pause holds the show (the audio clock stops, so do the retraces), play goes
// on; mute silences the output without stopping the clock.
check('controls', async () => {
  const { page, problems } = await openPage(`${base}/index.html`);
  await page.waitForSelector('#start:not([hidden])', { timeout: 30000 });
  await page.click('#start');
  await page.waitForFunction(() => window.tavikShow.show.retraces > 140, { timeout: 30000 });
  const retraces = () => page.evaluate(() => window.tavikShow.show.retraces);
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  await page.click('#pause');
  await sleep(300);
  const held = await retraces();
  await sleep(1000);
  const stillHeld = await retraces();
  await page.click('#pause');
  await sleep(1000);
  const goesOn = await retraces();
  await page.click('#mute');
  await sleep(500);
  const muted = await page.evaluate(() => window.tavikShow.audio.gain.gain.value);
  const afterMute = await retraces();
  await sleep(500);
  const runsMuted = await retraces();
  await page.close();
  const why = [];
  if (stillHeld !== held) why.push(`paused, the retraces went on from ${held} to ${stillHeld}`);
  if (goesOn < stillHeld + 35) why.push(`after play, ${goesOn - stillHeld} retraces in a second`);
  if (muted !== 0) why.push(`muted gain ${muted}`);
  if (runsMuted <= afterMute) why.push('muted, the show stopped');
  why.push(...problems);
  if (why.length) throw new Error(why.join('; '));
});

// CRC-32 as zlib computes it.
function crc32(chunks) {
  let c = ~0;
  for (const bytes of chunks)
    for (const b of bytes) {
      c ^= b;
      for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    }
  return (~c >>> 0).toString(16).padStart(8, '0');
}

// The seek bar: the cage's phase starts exactly where the native show has it (the first picture
// equals the golden log's first frame at that position), with music, and the bar marks it.
check('seek', async () => {
  const golden = readFileSync(goldenLog, 'utf8').trimEnd().split('\n').map((l) => l.split(' '));
  const expected = golden.find((f) => Number(f[1]) >= 2048);
  const { page, problems } = await openPage(`${base}/index.html`);
  await page.waitForSelector('#start:not([hidden])', { timeout: 30000 });
  await page.click('#start');
  await page.waitForFunction(() => window.tavikShow.show.running, { timeout: 10000 });
  const buttons = await page.$$('#seek button');
  await buttons[3].click();
  await page.waitForFunction(() => {
    const s = window.tavikShow.show;
    return s.running && s.from === 2048 && !s.catchingUp && s.frames > 70;
  }, { timeout: 120000, polling: 200 });
  const got = await page.evaluate(() => {
    const s = window.tavikShow.show;
    return { pixels: Array.from(s.firstPicture.pixels), palette: Array.from(s.firstPicture.palette),
             position: s.position, current: document.querySelector('#seek .current')?.textContent,
             peak: window.tavikShow.audio.peak };
  });
  await page.close();
  const crc = crc32([got.pixels, got.palette]);
  const why = [];
  if (crc !== expected[2]) why.push(`first picture crc ${crc}, native ${expected[2]} (retrace ${expected[0]})`);
  if (got.current !== 'cage') why.push(`the bar marks "${got.current}"`);
  if (!(got.peak > 0.01)) why.push('no music after the seek');
  why.push(...problems);
  if (why.length) throw new Error(why.join('; '));
});

// A benchmark figure, not part of the test run: 60 s of the show in real time.
check('realtime-60s', async () => {
  const { page } = await openPage(`${base}/index.html`);
  await page.waitForSelector('#start:not([hidden])', { timeout: 30000 });
  await page.click('#start');
  await page.waitForFunction(() => window.tavikShow.show.running, { timeout: 10000 });
  const first = await page.evaluate(() => ({ r: window.tavikShow.show.retraces,
    f: window.tavikShow.show.frames, heard: window.tavikShow.audio.heard(),
    u: window.tavikShow.audio.underruns }));
  await new Promise((r) => setTimeout(r, 60000));
  const last = await page.evaluate(() => ({ r: window.tavikShow.show.retraces,
    f: window.tavikShow.show.frames, heard: window.tavikShow.audio.heard(),
    u: window.tavikShow.audio.underruns, rate: window.tavikShow.audio.rate,
    fu: window.tavikShow.show.frameUnderruns, wait: window.tavikShow.show.longestWait }));
  await page.close();
  const seconds = (last.heard - first.heard) / last.rate;
  console.log(`figure realtime-60s: ${((last.r - first.r) / seconds).toFixed(2)} retraces and ` +
              `${((last.f - first.f) / seconds).toFixed(2)} frames shown per second of audio ` +
              `over ${seconds.toFixed(1)} s; ${last.u - first.u} frames of audio underrun, ` +
              `${last.fu} picture underruns; the page waited ${last.wait.toFixed(0)} ms at most`);
}, { bench: true });

// ---------------------------------------------------------------------------------------------

for (const c of checks) {
  if (only ? c.name !== only : c.bench) continue;
  try {
    await c.fn();
    console.log(`ok ${c.name}`);
  } catch (e) {
    ++failures;
    console.log(`FAIL ${c.name}: ${e && e.message ? e.message : e}`);
  }
}
await browser.close();
server.close();
process.exit(failures);
