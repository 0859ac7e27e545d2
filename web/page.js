// The show's page: downloads the two archives with a progress bar, shows the program's progress
// lines as a small console, and runs the program.
//
//   index.html             the show in real time with music, after a click or a key
//   index.html#log=N       the log mode: N retraces on the virtual clock, no sound; the lines go
//   index.html#log=all     into <pre id="log"> and the title becomes "done" ("error" on failure)
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const kArchives = ['tavik1.dat', 'tavik2.dat'];

  const page = {
    consoleEl: $('console'),
    say(line) {
      this.consoleEl.textContent += line + '\n';
    },
    // One "Error: ..." line on the page (and the title says so, for whoever waits on it).
    error(text) {
      this.say(text.startsWith('Error: ') ? text : 'Error: ' + text);
      this.consoleEl.hidden = false;
      document.title = 'error';
    },
  };

  function logCount() {
    const m = /^#log=(all|[0-9]+)$/.exec(location.hash);
    return m ? m[1] : null;
  }

  // Downloads every archive, showing the bytes received against the sizes the server announced.
  // An archive that cannot be fetched is left out: the program then says which one is missing,
  // in the same words as on the PC.
  async function download(names) {
    const bar = $('download');
    bar.hidden = false;
    const got = [];
    const responses = await Promise.all(names.map((n) => fetch(n).catch(() => null)));
    let total = 0;
    for (const r of responses) total += r && r.ok ? Number(r.headers.get('Content-Length') || 0) : 0;
    let received = 0;
    for (let i = 0; i < names.length; ++i) {
      const r = responses[i];
      if (!r || !r.ok) continue;
      const reader = r.body.getReader();
      const chunks = [];
      let size = 0;
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        chunks.push(value);
        size += value.length;
        received += value.length;
        if (total > 0) bar.value = Math.min(1, received / total);
      }
      const bytes = new Uint8Array(size);
      let at = 0;
      for (const c of chunks) {
        bytes.set(c, at);
        at += c.length;
      }
      got.push({ name: names[i], bytes });
    }
    bar.value = 1;
    bar.hidden = true;
    return got;
  }

  // The program's module with its output on the page; the archives in its working directory.
  async function instantiate(archives, extra) {
    const module = await createTavik(Object.assign({
      print: (line) => page.say(line),
      printErr: (line) => page.error(line),
      locateFile: (path) => path,
    }, extra));
    for (const a of archives) module.FS.writeFile('/' + a.name, a.bytes);
    return module;
  }

  async function runLog(count) {
    const logEl = $('log');
    const archives = await download(kArchives);
    let ok = false;
    const module = await instantiate(archives, {
      onLog: (text) => {
        logEl.textContent = text;
        ok = true;
      },
    });
    // The whole run blocks the page; the program's end (or its fatal exit) comes back here.
    let rc = 0;
    const started = performance.now();
    try {
      rc = module.callMain(['--log', count]);
    } catch (e) {
      rc = e && typeof e.status === 'number' ? e.status : -1;
      if (rc === -1) page.error(String(e));
    }
    window.tavikFigures = { logSeconds: (performance.now() - started) / 1000 };
    if (rc === 0 && ok) document.title = 'done';
    else if (document.title !== 'error') page.error('the log run ended with code ' + rc);
  }

  async function start() {
    if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
      page.error('this browser cannot run WebAssembly, which the show needs');
      return;
    }
    const count = logCount();
    if (count !== null) return runLog(count);
    page.error('the real-time show is not built into this page yet');
  }

  start().catch((e) => page.error(String(e && e.message ? e.message : e)));
})();
