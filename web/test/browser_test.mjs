// The show's page in headless Chromium:
//   node browser_test.mjs SITE_DIR GOLDEN_LOG [--screenshot FILE.png] [--only NAME]
// SITE_DIR is what `scripts/web.sh OUTDIR` built; GOLDEN_LOG the native capture's frame log of
// the whole show (tests/golden/show.log). Each check prints "ok NAME" or "FAIL NAME: why", and
// figures as "figure NAME: value"; the exit code is the number of failed checks.
import { launchChromium } from './chromium.mjs';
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
// WebGL drawn in software, so that the WebGL presentation can be compared with the 2D one.
const browser = await launchChromium({ args: ['--enable-unsafe-swiftshader'] });

let failures = 0;
const checks = [];
const check = (name, fn, how = {}) => checks.push({ name, fn, bench: !!how.bench });

// problems: page errors, and console errors (a 404 of any file the page asks for among them).
async function openPage(url, how = {}) {
  const page = await browser.newPage();
  await page.setViewport(how.viewport || { width: 1280, height: 1024 });
  if (how.presenter) await page.evaluateOnNewDocument((k) => { window.tavikPresenter = k; }, how.presenter);
  const problems = [];
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  page.on('console', (m) => {
    if (m.type() === 'error' && !how.errorsExpected) problems.push('console error: ' + m.text());
  });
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

// A file the server does not send, an archive cut short or damaged: one "Error: ..." line on the
// page that names the file, nothing thrown, and a card that offers to try again.
check('errors-on-the-page', async () => {
  const cases = [
    { view: 'missing', hash: '#log=all', expect: /^Error: the server did not send tavik2\.dat \(HTTP 404[^)]*\)$/m },
    { view: 'damaged', hash: '#log=all', expect: /^Error: \S+ in tavik1\.dat cannot be read: damaged zlib data$/m },
    { view: 'short', hash: '#log=all', expect: /^Error: tavik2\.dat is damaged \(.*\)$/m },
    { view: 'cut', hash: '#log=all', expect: /^Error: tavik2\.dat is damaged: .*$/m },
    // The real-time page: the same lines, and no start card.
    { view: 'missing', hash: '', expect: /^Error: the server did not send tavik2\.dat \(HTTP 404[^)]*\)$/m },
    { view: 'short', hash: '', expect: /^Error: tavik2\.dat is damaged \(.*\)$/m },
    { view: 'badwasm', hash: '', expect: /^Error: cannot compile tavik\.wasm \(.+\); the show needs WebAssembly with SIMD: .+$/m },
    { view: '.', hash: '#from=nowhere', expect: /^Error: #from= wants a music position .*"nowhere"$/m },
  ];
  for (const c of cases) {
    const { page, problems } = await openPage(`${base}/${c.view}/index.html${c.hash}`, { errorsExpected: true });
    await waitTitle(page, ['done', 'error'], 60000);
    const title = await page.title();
    const shown = await page.$eval('#console', (e) => e.textContent);
    const card = await page.$eval('#start', (e) => !e.hidden);
    const retry = await page.$eval('#retry', (e) => (e.hidden ? null : e.textContent));
    await page.close();
    if (card) problems.push('the start card shows');
    if (retry !== 'Try again') problems.push(`no "Try again" card (${retry})`);
    const errorLines = shown.split('\n').filter((l) => l.startsWith('Error: '));
    if (title !== 'error' || errorLines.length !== 1 || !c.expect.test(shown) || problems.length)
      throw new Error(`${c.view}${c.hash}: title "${title}", console "${shown.trim()}" ${problems.join('; ')}`);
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

// Whether the picture holds anything but black: the count of non-black pixels on the screen.
async function nonBlackPixels(page) {
  return page.evaluate(() => {
    const d = window.tavikShow.readScreen().data;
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
  // The program's start-up lines, before the picture replaces them.
  await page.waitForFunction(() => /Sound\.\.\./.test(document.getElementById('console').textContent),
                             { timeout: 10000, polling: 20 });
  const earlyLines = await page.$eval('#console', (e) => e.textContent);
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
    stats: window.tavik.stats(),
    programOnPage: typeof createTavik !== 'undefined',
  }));
  const workers = page.workers().length;
  // Told that the page shows one picture in 7 retraces (as the pacing does on a short
  // processor), the worker draws only those: the retraces between count as skipped. (Counted
  // on the pictures shown: the ones received run ahead of them by the lead, a picture or two
  // more at one end than the other.)
  const counts = () => page.evaluate(() => ({ retraces: window.tavikShow.show.lastRetrace,
                                              ...window.tavik.stats() }));
  await page.evaluate(() => window.tavikShow.show.worker.postMessage({ drawEvery: 7 }));
  await new Promise((r) => setTimeout(r, 500));
  const before = await counts();
  await new Promise((r) => setTimeout(r, 2000));
  const after = await counts();
  // A key is seen at the next retrace, not at the next one drawn: told one picture in 64, and
  // the key pressed just after a picture came, the worker mixes a retrace or two more before the
  // show ends, not the 60-odd up to the next picture. (The worklet's received count says how
  // far the worker went.)
  await page.evaluate(() => window.tavikShow.show.worker.postMessage({ drawEvery: 64 }));
  await new Promise((r) => setTimeout(r, 2000));
  const keyAt = await page.evaluate(() => new Promise((resolve) => {
    const { show, audio } = window.tavikShow;
    const from = show.retraces;
    const wait = setInterval(() => {
      if (show.retraces === from) return;
      clearInterval(wait);
      resolve({ received: audio.received, rate: audio.rate });
    }, 2);
  }));
  await page.keyboard.press('KeyQ');
  await page.waitForSelector('#again:not([hidden])', { timeout: 10000 });
  await new Promise((r) => setTimeout(r, 100));  // the worklet's last report (every 10 ms)
  const keyRetraces = (await page.evaluate(() => window.tavikShow.audio.received) - keyAt.received) *
                      70 / keyAt.rate;
  const shown = await page.$eval('#console', (e) => e.textContent);
  const again = await page.$eval('#again', (e) => e.textContent);
  await page.close();
  const why = [];
  if (lit < 1000) why.push(`the picture is black (${lit} lit pixels)`);
  if (state.context !== 'running') why.push(`audio context ${state.context}`);
  if (!state.worklet) why.push('no AudioWorklet');
  if (!(state.peak > 0.01)) why.push(`the worklet played silence (peak ${state.peak})`);
  if (state.frames < 100) why.push(`${state.frames} frames shown in 7 s`);
  const ran = after.retraces - before.retraces, drawn = after.frames - before.frames;
  if (ran < 70 || drawn > ran / 6 + 1 || after.skipped - before.skipped < ran - drawn - 1)
    why.push(`one retrace in 7 drawn: ${ran} retraces, ${drawn} pictures, ` +
             `${after.skipped - before.skipped} skipped`);
  console.log(`figure key: the show ended ${keyRetraces.toFixed(1)} retraces after the key, drawing one in 64`);
  if (keyRetraces > 16) why.push(`a key drawing one picture in 64 ended the show ${keyRetraces.toFixed(1)} retraces later`);
  // The program runs in a worker, not on the page's thread.
  if (state.programOnPage || workers < 1) why.push(`program on the page: ${state.programOnPage}, ${workers} workers`);
  const names = ['frames', 'skipped', 'underruns', 'max_draw_us', 'max_mix_us', 'latency_ms'];
  if (Object.keys(state.stats).join() !== names.join() ||
      !Object.values(state.stats).every((v) => Number.isInteger(v) && v >= 0))
    why.push(`stats ${JSON.stringify(state.stats)}`);
  else if (state.stats.frames < 100 || state.stats.max_mix_us <= 0 || state.stats.max_draw_us <= 0)
    why.push(`stats do not count the run: ${JSON.stringify(state.stats)}`);
  // The closing lines alone, in the page's words.
  if (/No Sound|Port 0|Catching up|Going to/.test(shown)) why.push(`stale or wrong words: "${shown}"`);
  if (!/^Using the browser's audio at \d+ Hz$/m.test(earlyLines)) why.push(`sound line: "${earlyLines}"`);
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
  // Hidden (the start's click showed it for a while), the bar takes no clicks: what is under
  // the pause button is not the button.
  await page.waitForSelector('#controls:not(.shown)', { timeout: 10000 });
  await new Promise((r) => setTimeout(r, 400));  // the bar's fade-out
  const box = await (await page.$('#pause')).boundingBox();
  const under = await page.evaluate((x, y) => document.elementFromPoint(x, y)?.id, box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.move(640, 300);
  await page.mouse.move(650, 310);
  await page.waitForSelector('#controls.shown');
  await page.click('#pause');
  await sleep(300);
  const held = await retraces();
  await sleep(1000);
  const stillHeld = await retraces();
  await sleep(2500);  // longer than the bar stays after the pointer stops
  const pausedBar = await page.evaluate(() => ({
    shown: document.getElementById('controls').classList.contains('shown'),
    label: document.getElementById('pause').textContent }));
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
  if (under === 'pause') why.push('the hidden control bar takes clicks');
  if (!pausedBar.shown || pausedBar.label !== 'play') why.push(`paused, the bar is ${JSON.stringify(pausedBar)}`);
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
             position: s.position, current: document.querySelector('#seek .current .long')?.textContent,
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

// The first picture of a run started at a position, against the golden log's first frame at or
// after that position; with the bar's mark and the music.
async function firstPictureAt(page, golden, from) {
  const expected = golden.find((f) => Number(f[1]) >= from);
  await page.waitForFunction((p) => {
    const s = window.tavikShow.show;
    return s.running && s.target === p && s.firstPicture && s.frames > 35;
  }, { timeout: 120000, polling: 100 }, from);
  const got = await page.evaluate(() => {
    const s = window.tavikShow.show;
    return { pixels: Array.from(s.firstPicture.pixels), palette: Array.from(s.firstPicture.palette),
             fromSnapshot: s.fromSnapshot, seconds: s.seekSeconds,
             current: document.querySelector('#seek .current .long')?.textContent,
             status: document.getElementById('status').hidden ? '' : document.getElementById('status').textContent };
  });
  const crc = crc32([got.pixels, got.palette]);
  return { ...got, crc, expected: expected[2], retrace: expected[0] };
}

// Seeks from the snapshots the page takes in the background: each phase's first picture is the
// golden one, the bar marks the phase asked for, the screen says where it goes meanwhile.
check('seek-snapshots', async () => {
  const golden = readFileSync(goldenLog, 'utf8').trimEnd().split('\n').map((l) => l.split(' '));
  const { page, problems } = await openPage(`${base}/index.html`);
  await page.waitForSelector('#start:not([hidden])', { timeout: 30000 });
  await page.click('#start');
  await page.waitForFunction(() => window.tavikShow.snapshots.size === 9, { timeout: 180000, polling: 250 });
  const why = [];
  for (const [i, name, from] of [[3, 'cage', 2048], [7, 'text wall', 4352], [9, 'credits', 5376], [1, 'parade', 1024]]) {
    const buttons = await page.$$('#seek button');
    await buttons[i].click();
    const marked = await page.evaluate(() => ({
      current: document.querySelector('#seek .current .long')?.textContent,
      status: document.getElementById('status').textContent }));
    const got = await firstPictureAt(page, golden, from);
    if (got.crc !== got.expected) why.push(`${name}: first picture crc ${got.crc}, native ${got.expected} (retrace ${got.retrace})`);
    if (!got.fromSnapshot) why.push(`${name}: not from a snapshot`);
    if (marked.current !== name || got.current !== name) why.push(`${name}: the bar marks "${marked.current}", then "${got.current}"`);
    if (marked.status !== `Going to ${name}...`) why.push(`${name}: the screen says "${marked.status}"`);
    if (got.status) why.push(`${name}: "${got.status}" stays on the picture`);
    console.log(`figure seek-snapshots: ${name} first picture ${(got.seconds * 1000).toFixed(0)} ms after the click`);
  }
  const peak = await page.evaluate(() => window.tavikShow.audio.peak);
  if (!(peak > 0.01)) why.push('no music after the seeks');
  await page.close();
  why.push(...problems);
  if (why.length) throw new Error(why.join('; '));
});

// A link to a moment: #from= in both of the capture's forms starts the show there, exactly.
check('from-link', async () => {
  const golden = readFileSync(goldenLog, 'utf8').trimEnd().split('\n').map((l) => l.split(' '));
  const why = [];
  for (const [hash, from, name] of [['16:0', 4096, 'text: land'], ['2600', 2600, 'parade II']]) {
    const { page, problems } = await openPage(`${base}/index.html#from=${hash}`);
    await page.waitForSelector('#start:not([hidden])', { timeout: 30000 });
    const before = await page.evaluate(() => document.querySelector('#seek .current .long')?.textContent);
    await page.click('#start');
    const got = await firstPictureAt(page, golden, from);
    await page.close();
    if (got.crc !== got.expected) why.push(`#from=${hash}: first picture crc ${got.crc}, native ${got.expected} (retrace ${got.retrace})`);
    if (before !== name || got.current !== name) why.push(`#from=${hash}: the bar marks "${before}", then "${got.current}"`);
    why.push(...problems);
  }
  if (why.length) throw new Error(why.join('; '));
});

// WebGL and the 2D canvas draw the same picture: at 1600 x 1200 (the stretch is the identity)
// byte for byte; at other sizes both take the same taps (every value lies between the colours of
// the source pixels the two-step scaling blends there), WebGL within rounding of the exact blend
// and the 2D canvas within its own coarser weights.
check('presenters', async () => {
  const { page, problems } = await openPage(`${base}/index.html#log=1`);
  await waitTitle(page, ['done', 'error'], 60000);
  const result = await page.evaluate(() => {
    const px = new Uint8Array(64000), pal = new Uint8Array(768);
    let seed = 1;
    const rnd = () => (seed = (seed * 1103515245 + 12345) >>> 0) >>> 16;
    for (let i = 0; i < 64000; ++i) px[i] = rnd() & 255;
    for (let i = 0; i < 768; ++i) pal[i] = rnd() & 63;
    const widen = (v) => ((v & 63) << 2) | ((v & 63) >> 4);
    const colour = (x, y, k) => widen(pal[px[y * 320 + x] * 3 + k]);
    const out = [];
    // The 2D canvas's cheap picture (a processor short of time): the 320 x 200 picture itself,
    // exact, for the compositor to stretch; the next full picture has the window's size again.
    const cheap = window.tavikShow.makePresenter(document.createElement('canvas'), '2d');
    cheap.show(px, pal, 1280, 960, true);
    const small = cheap.read();
    if (small.length !== 64000 * 4) return [`the cheap picture has ${small.length / 4} pixels`];
    for (let i = 0; i < 64000; ++i)
      for (let k = 0; k < 3; ++k)
        if (small[i * 4 + k] !== colour(i % 320, Math.floor(i / 320), k))
          return [`the cheap picture differs at pixel ${i}`];
    cheap.show(px, pal, 1280, 960, false);
    if (cheap.read().length !== 1280 * 960 * 4) return ['the full picture after a cheap one is not 1280x960'];
    for (const [w, h] of [[1600, 1200], [1280, 960], [800, 600], [390, 292], [2000, 1500]]) {
      const got = {};
      for (const kind of ['webgl', '2d']) {
        const p = window.tavikShow.makePresenter(document.createElement('canvas'), kind);
        if (p.kind !== kind) return [`no ${kind} presenter`];
        p.show(px, pal, w, h);
        got[kind] = p.read();
      }
      const fx = Math.max(1, Math.floor(w / 320)), fy = Math.max(1, Math.floor(h / 200));
      const pw = 320 * fx, ph = 200 * fy;
      const taps = (o, n, pre, f) => {
        const v = (o + 0.5) * pre / n - 0.5, first = Math.floor(v);
        const clampTo = (q) => Math.min(Math.max(q, 0), pre - 1);
        return [Math.floor(clampTo(first) / f), Math.floor(clampTo(first + 1) / f), v - first];
      };
      let glOff = 0, canvasOff = 0, outside = 0, equal = true;
      for (let y = 0; y < h; ++y) {
        const [ya, yb, ty] = taps(y, h, ph, fy);
        for (let x = 0; x < w; ++x) {
          const [xa, xb, tx] = taps(x, w, pw, fx);
          for (let k = 0; k < 3; ++k) {
            const c = [colour(xa, ya, k), colour(xb, ya, k), colour(xa, yb, k), colour(xb, yb, k)];
            const exact = (c[0] * (1 - tx) + c[1] * tx) * (1 - ty) + (c[2] * (1 - tx) + c[3] * tx) * ty;
            const i = (y * w + x) * 4 + k;
            glOff = Math.max(glOff, Math.abs(got.webgl[i] - exact));
            canvasOff = Math.max(canvasOff, Math.abs(got['2d'][i] - exact));
            for (const v of [got.webgl[i], got['2d'][i]])
              if (v < Math.min(...c) || v > Math.max(...c)) ++outside;
            if (got.webgl[i] !== got['2d'][i]) equal = false;
          }
        }
      }
      out.push({ size: `${w}x${h}`, glOff, canvasOff, outside, equal });
    }
    return out;
  });
  await page.close();
  const why = [...problems];
  for (const r of result) {
    if (typeof r === 'string') { why.push(r); continue; }
    if (r.size === '1600x1200' && !r.equal) why.push('1600x1200: the two pictures differ');
    if (r.outside) why.push(`${r.size}: ${r.outside} values outside their taps' colours`);
    if (r.glOff > 1) why.push(`${r.size}: WebGL ${r.glOff.toFixed(2)} off the exact blend`);
    if (r.canvasOff > 32) why.push(`${r.size}: 2D canvas ${r.canvasOff.toFixed(2)} off the exact blend`);
    console.log(`figure presenters: ${r.size} WebGL within ${r.glOff.toFixed(2)}, 2D canvas within ${r.canvasOff.toFixed(2)} of the exact blend`);
  }
  if (why.length) throw new Error(why.join('; '));
});

// A phone (390 x 844, touch) and a narrow desktop window: "Tap to start", every control at
// least 44 x 44 and inside the screen, seek labels that fit, no taps on the hidden bar.
check('phone', async () => {
  const why = [];
  for (const v of [{ width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 3 },
                   { width: 360, height: 740, isMobile: true, hasTouch: true, deviceScaleFactor: 2 },
                   { width: 800, height: 600 }]) {
    const tag = `${v.width}x${v.height}${v.hasTouch ? ' touch' : ''}`;
    const { page, problems } = await openPage(`${base}/index.html`, { viewport: v });
    await page.waitForSelector('#start:not([hidden])', { timeout: 30000 });
    const card = await page.$eval('#start', (e) => e.textContent);
    if (v.hasTouch) await page.tap('#start');
    else await page.click('#start');
    await page.waitForFunction(() => window.tavikShow.show.frames > 10, { timeout: 30000 });
    // Hidden (the start's tap or click showed it for a while), the bar takes no taps.
    await page.waitForSelector('#controls:not(.shown)', { timeout: 10000 });
    await new Promise((r) => setTimeout(r, 400));  // the bar's fade-out
    const hidden = await page.evaluate(() => {
      const b = document.getElementById('pause').getBoundingClientRect();
      return document.elementFromPoint(b.x + b.width / 2, b.y + b.height / 2)?.id;
    });
    if (v.hasTouch) await page.touchscreen.tap(v.width / 2, 100);
    else await page.mouse.move(v.width / 2, 100), await page.mouse.move(v.width / 2 + 5, 105);
    await page.waitForSelector('#controls.shown');
    await new Promise((r) => setTimeout(r, 400));  // the bar's fade-in
    const layout = await page.evaluate(() => {
      const boxes = [...document.querySelectorAll('#controls button, #seek button')].map((b) => {
        const r = b.getBoundingClientRect();
        const label = [...b.children].find((c) => getComputedStyle(c).display !== 'none') || b;
        return { id: b.id || b.textContent, x: r.x, y: r.y, w: r.width, h: r.height,
                 fits: label.getBoundingClientRect().width <= r.width + 0.5 };
      });
      return { boxes, vw: innerWidth, vh: innerHeight };
    });
    const small = layout.boxes.filter((b) => b.w < 44 || b.h < 44).map((b) => b.id);
    const outside = layout.boxes.filter((b) => b.x < 0 || b.y < 0 || b.x + b.w > layout.vw + 0.5 ||
                                               b.y + b.h > layout.vh + 0.5).map((b) => b.id);
    const cut = layout.boxes.filter((b) => !b.fits).map((b) => b.id);
    if (v.hasTouch && card !== 'Tap to start') why.push(`${tag}: card "${card}"`);
    if (!v.hasTouch && card !== 'Click or press a key to start') why.push(`${tag}: card "${card}"`);
    if (v.hasTouch && small.length) why.push(`${tag}: under 44 px: ${small.join(', ')}`);
    if (outside.length) why.push(`${tag}: outside the screen: ${outside.join(', ')}`);
    if (cut.length) why.push(`${tag}: labels cut off: ${cut.join(', ')}`);
    if (hidden === 'pause') why.push(`${tag}: the hidden bar takes taps`);
    await page.close();
    why.push(...problems.map((p) => `${tag}: ${p}`));
  }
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
