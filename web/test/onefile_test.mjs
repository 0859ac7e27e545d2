// The release's one-file page (tavik-VERSION.html, scripts/release.sh) opened from disk in
// headless Chromium, with no server:
//   node onefile_test.mjs PAGE.html GOLDEN_LOG VERSION
// Checks: `#log=all` gives the golden log's lines, every one; the show plays from file:// with
// its music (the worklet module from the embedded audio.js plays non-silent samples, the picture
// is not black); the page shows the version. Prints "ok NAME" or "FAIL NAME: why", and figures;
// the exit code is the number of failed checks.
import { launchChromium } from './chromium.mjs';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const [pagePath, goldenLog, version] = process.argv.slice(2);
if (!pagePath || !goldenLog || !version) {
  console.error('usage: node onefile_test.mjs PAGE.html GOLDEN_LOG VERSION');
  process.exit(100);
}
const url = pathToFileURL(resolve(pagePath)).href;
const browser = await launchChromium();

let failures = 0;
async function check(name, fn) {
  try {
    await fn();
    console.log(`ok ${name}`);
  } catch (e) {
    failures++;
    console.log(`FAIL ${name}: ${e && e.message ? e.message : e}`);
  }
}

async function openPage(hash) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 1024 });
  const problems = [];
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  page.on('requestfailed', (r) => problems.push('request failed: ' + r.url().slice(0, 80)));
  await page.goto(url + hash);
  return { page, problems };
}

await check('onefile-log-whole-show', async () => {
  const golden = readFileSync(goldenLog, 'utf8').trimEnd().split('\n');
  const started = Date.now();
  const { page, problems } = await openPage('#log=all');
  await page.waitForFunction(() => ['done', 'error'].includes(document.title), { timeout: 300000, polling: 100 });
  const title = await page.title();
  const text = await page.$eval('#log', (e) => e.textContent);
  await page.close();
  if (title !== 'done') throw new Error(`the page ended with "${title}" ${problems.join('; ')}`);
  if (problems.length) throw new Error(problems.join('; '));
  const lines = text.trimEnd().split('\n');
  for (let i = 0; i < Math.max(lines.length, golden.length); ++i) {
    if (lines[i] !== golden[i])
      throw new Error(`line ${i + 1} differs: page "${lines[i]}", golden "${golden[i]}"`);
  }
  console.log(`figure onefile-log-whole-show: ${lines.length} lines in ${((Date.now() - started) / 1000).toFixed(1)} s`);
});

await check('onefile-plays-with-music', async () => {
  const { page, problems } = await openPage('');
  await page.waitForSelector('#start:not([hidden])', { timeout: 60000 });
  const shown = await page.$eval('#version', (e) => e.textContent);
  if (shown !== `tavik ${version}`) throw new Error(`the page shows "${shown}", not "tavik ${version}"`);
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.tavikShow.show.running, { timeout: 10000 });
  await new Promise((r) => setTimeout(r, 7000));
  const state = await page.evaluate(() => {
    const c = document.getElementById('screen');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let lit = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] | d[i + 1] | d[i + 2]) ++lit;
    const a = window.tavikShow.audio;
    return { lit, context: a.ctx.state, worklet: a.worklet, played: a.played, peak: a.peak,
             frames: window.tavikShow.show.frames };
  });
  await page.close();
  if (problems.length) throw new Error(problems.join('; '));
  if (!state.worklet) throw new Error('no AudioWorklet: the embedded audio.js did not load as a module');
  if (state.context !== 'running' || state.played < 44100 || state.peak <= 0)
    throw new Error(`no music: ${JSON.stringify(state)}`);
  if (state.lit === 0 || state.frames < 100) throw new Error(`no picture: ${JSON.stringify(state)}`);
  console.log(`figure onefile-plays-with-music: ${state.frames} pictures, ${state.played} audio frames played, ` +
              `peak ${state.peak.toFixed(3)} in 7 s`);
});

await browser.close();
process.exit(failures);
