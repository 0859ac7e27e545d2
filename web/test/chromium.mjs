// Headless Chromium as the page's tests and benchmarks start it: the system's browser (or
// $CHROMIUM, or the given executable), sound that may start without a gesture, a 1280 x 1024
// window, no background traffic, and no sandbox when run as root (Chromium will not start its
// sandbox as root).
import puppeteer from 'puppeteer-core';

export function launchChromium({ executablePath, args = [] } = {}) {
  return puppeteer.launch({
    executablePath: executablePath || process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: [
      ...(process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : []),
      '--autoplay-policy=no-user-gesture-required',
      '--disable-background-networking', '--disable-component-update', '--no-first-run',
      '--window-size=1280,1024',
      ...args,
    ],
  });
}
