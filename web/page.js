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
      $('start').hidden = true;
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

  // ---------------------------------------------------------------------------------------------
  // The picture: 320 x 200 at 4:3 (or the window's whole size when smaller), sharp: nearest
  // neighbour by the largest integer factors first, then a linear stretch into the rectangle,
  // as the window does it, so that no row comes out thicker than its neighbours.

  const screenEl = $('screen');
  const picture = document.createElement('canvas');  // the 320 x 200 frame
  picture.width = 320;
  picture.height = 200;
  const pictureCtx = picture.getContext('2d');
  const prescale = document.createElement('canvas');  // the integer prescale
  const frameImage = pictureCtx.createImageData(320, 200);

  function layout(w, h) {
    // The largest 4:3 rectangle centred in w x h, sides rounded to nearest.
    let lw, lh;
    if (w * 3 >= h * 4) {
      lh = h;
      lw = Math.floor((2 * h * 4 + 3) / 6);
    } else {
      lw = w;
      lh = Math.floor((2 * w * 3 + 4) / 8);
    }
    return { x: Math.floor((w - lw) / 2), y: Math.floor((h - lh) / 2), width: lw, height: lh,
             fx: Math.max(1, Math.floor(lw / 320)), fy: Math.max(1, Math.floor(lh / 200)) };
  }

  function draw() {
    const stage = $('stage');
    const ratio = window.devicePixelRatio || 1;
    const w = Math.round(stage.clientWidth * ratio), h = Math.round(stage.clientHeight * ratio);
    const l = layout(w, h);
    if (screenEl.width !== l.width || screenEl.height !== l.height) {
      screenEl.width = l.width;
      screenEl.height = l.height;
      screenEl.style.left = l.x / ratio + 'px';
      screenEl.style.top = l.y / ratio + 'px';
      screenEl.style.width = l.width / ratio + 'px';
      screenEl.style.height = l.height / ratio + 'px';
    }
    if (prescale.width !== 320 * l.fx || prescale.height !== 200 * l.fy) {
      prescale.width = 320 * l.fx;
      prescale.height = 200 * l.fy;
    }
    pictureCtx.putImageData(frameImage, 0, 0);
    const p = prescale.getContext('2d');
    p.imageSmoothingEnabled = false;
    p.drawImage(picture, 0, 0, prescale.width, prescale.height);
    const c = screenEl.getContext('2d');
    c.imageSmoothingEnabled = true;
    c.imageSmoothingQuality = 'low';  // bilinear
    c.drawImage(prescale, 0, 0, l.width, l.height);
  }
  window.addEventListener('resize', () => screenEl.hidden || draw());

  // Screenshots: the 320 x 200 frame and a 1600 x 1200 one (every pixel 5 wide and 6 high).
  function screenshot() {
    const big = document.createElement('canvas');
    big.width = 1600;
    big.height = 1200;
    const b = big.getContext('2d');
    b.imageSmoothingEnabled = false;
    b.drawImage(picture, 0, 0, 1600, 1200);
    const stamp = new Date().toISOString().replace(/[-:]/g, '').replace(/\..*/, '');
    for (const [canvas, name] of [[picture, `tavik-${stamp}.png`], [big, `tavik-${stamp}-4x3.png`]]) {
      canvas.toBlob((blob) => {
        const a = document.createElement('a');
        a.href = URL.createObjectURL(blob);
        a.download = name;
        a.click();
        setTimeout(() => URL.revokeObjectURL(a.href), 1000);
      }, 'image/png');
    }
  }

  // ---------------------------------------------------------------------------------------------
  // Sound: an AudioWorklet (audio.js) plays the buffers the program mixes ahead; a
  // ScriptProcessorNode does the same where the browser has no worklets. The heard frame is what
  // the output reported as played, moved on by the time since its report, less the output's
  // latency.

  const audio = {
    ctx: null, node: null, gain: null, rate: 44100, worklet: false, running: false,
    // Of the current run: frames posted, frames played as of the last report and the context
    // frame at which that report's last played frame ends, silence frames while playing.
    posted: 0, played: 0, reportFrame: 0, underruns: 0, peak: 0,
    async open() {
      const Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) throw new Error('this browser has no Web Audio, which the show needs');
      try {
        this.ctx = new Context({ sampleRate: 44100, latencyHint: 'interactive' });
      } catch {
        this.ctx = new Context({ latencyHint: 'interactive' });
      }
      this.rate = this.ctx.sampleRate;
      this.gain = this.ctx.createGain();
      this.gain.connect(this.ctx.destination);
      this.worklet = !!this.ctx.audioWorklet;
      if (this.worklet) await this.ctx.audioWorklet.addModule('audio.js');
    },
    // A fresh output for each run, so that no count or buffer of an earlier run remains.
    startRun() {
      if (this.node) this.node.disconnect();
      this.posted = this.played = this.underruns = this.peak = 0;
      this.reportFrame = this.ctx.currentTime * this.rate;
      if (this.worklet) {
        this.node = new AudioWorkletNode(this.ctx, 'tavik-output',
                                         { numberOfInputs: 0, outputChannelCount: [2] });
        const node = this.node;
        node.port.onmessage = (e) => { if (node === this.node) this.report(e.data); };
      } else {
        this.node = this.scriptProcessor();
      }
      this.node.connect(this.gain);
    },
    // Where the browser has no worklets: the same queue, played from the page's thread.
    scriptProcessor() {
      const node = this.ctx.createScriptProcessor(2048, 0, 2);
      const queue = [];
      let at = 0, played = 0, underruns = 0, peak = 0, running = false;
      node.onaudioprocess = (e) => {
        const l = e.outputBuffer.getChannelData(0), r = e.outputBuffer.getChannelData(1);
        let i = 0;
        while (i < l.length && queue.length) {
          const b = queue[0], frames = b.length >> 1, n = Math.min(l.length - i, frames - at);
          for (let k = 0; k < n; ++k) {
            l[i + k] = b[(at + k) * 2];
            r[i + k] = b[(at + k) * 2 + 1];
            peak = Math.max(peak, Math.abs(l[i + k]), Math.abs(r[i + k]));
          }
          i += n;
          at += n;
          if (at === frames) { queue.shift(); at = 0; }
        }
        played += i;
        if (i < l.length) {
          l.fill(0, i);
          r.fill(0, i);
          if (running && played > 0) underruns += l.length - i;
        }
        if (node === this.node)
          this.report({ played, underruns, peak, frame: e.playbackTime * this.rate + l.length });
      };
      node.port = { postMessage: (m) => {
        if (m.samples) queue.push(m.samples);
        if (m.running !== undefined) running = m.running;
      } };
      return node;
    },
    report(m) {
      this.played = m.played;
      this.underruns = m.underruns;
      this.peak = m.peak;
      this.reportFrame = m.frame;
    },
    post(samples) {
      this.posted += samples.length >> 1;
      this.node.port.postMessage({ samples }, [samples.buffer]);
    },
    setRunning(on) {
      this.running = on;
      this.node.port.postMessage({ running: on });
    },
    // The context frame at the speaker now: the output timestamp where the browser gives one,
    // else the context's time less its output latency.
    speakerFrame() {
      const ts = this.ctx.getOutputTimestamp ? this.ctx.getOutputTimestamp() : null;
      const t = ts && ts.contextTime > 0 ? ts.contextTime
                : this.ctx.currentTime - (this.ctx.outputLatency || this.ctx.baseLatency || 0);
      return t * this.rate;
    },
    // Frames of this run heard so far.
    heard() {
      if (!this.ctx || !this.node) return 0;
      const h = this.played - (this.reportFrame - this.speakerFrame());
      return Math.max(0, Math.min(this.posted, h));
    },
    // Frames posted and not yet played.
    queued() {
      return this.posted - this.played;
    },
  };

  // ---------------------------------------------------------------------------------------------
  // Keys, controls, cards and the seek bar.

  const show = { module: null, archives: null, running: false, started: false, paused: false, from: 0,
                 retraces: 0, startedAt: 0 };
  // Music positions (order x 256 + row) where the ten phases start, and their names.
  const kPhases = [[0, 'logo'], [1024, 'parade'], [1536, 'figure'], [2048, 'cage'],
                   [2560, 'parade II'], [3328, 'text: space'], [3840, 'text: land'],
                   [4352, 'text wall'], [4864, 'figure and text'], [5376, 'credits']];
  const kShowEnd = 5888;

  function isFullscreenKey(e) {
    return e.key === 'F11' || (e.altKey && e.key === 'Enter');
  }
  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen().catch(() => {});
  }
  const kModifiers = ['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock', 'NumLock',
                      'ScrollLock', 'OS', 'Fn'];

  document.addEventListener('keydown', (e) => {
    if (isFullscreenKey(e)) {
      e.preventDefault();
      toggleFullscreen();
      return;
    }
    if (kModifiers.includes(e.key) || e.repeat) return;
    if (!$('start').hidden) {
      e.preventDefault();
      gesture();
    } else if (!$('again').hidden) {
      e.preventDefault();
      begin(0);
    } else if (show.running && show.started && show.module) {
      e.preventDefault();
      show.module._webKeyPressed();  // the show ends as on the PC
      if (show.paused) $('pause').click();  // it ends with the clock running
    }
  });

  function buildSeekBar() {
    const bar = $('seek');
    bar.textContent = '';
    kPhases.forEach(([pos, name], i) => {
      const b = document.createElement('button');
      b.textContent = name;
      b.title = `start the show at ${name}`;
      b.style.flexGrow = String((i + 1 < kPhases.length ? kPhases[i + 1][0] : kShowEnd) - pos);
      b.addEventListener('click', () => {
        if (!show.started) gesture();  // a click on the bar is a start too
        begin(pos);
      });
      bar.appendChild(b);
    });
    bar.hidden = false;
  }
  function markPhase(position) {
    const buttons = $('seek').children;
    for (let i = 0; i < buttons.length; ++i) {
      const next = i + 1 < kPhases.length ? kPhases[i + 1][0] : Infinity;
      buttons[i].classList.toggle('current', position >= kPhases[i][0] && position < next);
    }
  }

  let hideTimer = 0;
  $('stage').addEventListener('mousemove', () => {
    if (!show.running) return;
    $('controls').classList.add('shown');
    clearTimeout(hideTimer);
    hideTimer = setTimeout(() => $('controls').classList.remove('shown'), 2000);
  });
  $('fullscreen').addEventListener('click', toggleFullscreen);
  $('shot').addEventListener('click', screenshot);
  $('mute').addEventListener('click', () => {
    const muted = audio.gain.gain.value === 0;
    audio.gain.gain.value = muted ? 1 : 0;
    $('mute').textContent = muted ? 'mute' : 'unmute';
  });
  // The audio clock is the show's clock: suspending it holds the music and the picture.
  $('pause').addEventListener('click', async () => {
    if (!show.running) return;
    show.paused = !show.paused;
    if (show.paused) await audio.ctx.suspend();
    else await audio.ctx.resume();
    $('pause').textContent = show.paused ? 'play' : 'pause';
  });
  $('start').addEventListener('click', gesture);
  $('again').addEventListener('click', () => begin(0));

  // ---------------------------------------------------------------------------------------------
  // The real-time run. The program yields to the page between frames; the page's hooks below
  // are what it calls for its picture, its sound, its clock and its keys.

  // Pictures wait here until the audio of their retrace is heard: {pixels, palette, due}.
  const frames = [];
  let lastPixels = new Uint8Array(64000);
  let lastPalette = new Uint8Array(768);
  function queuePicture(due) {
    frames.push({ pixels: lastPixels, palette: lastPalette, due });
    lastDue = due;
  }
  let lastDue = 0;

  // The newest picture that is due is drawn; older due ones are passed over (the display's rate
  // may be below the show's 70 Hz). A picture due more than two retraces ago that has not
  // arrived yet is a frame underrun.
  function present(now) {
    if (!show.running) return;
    requestAnimationFrame(present);
    // The longest time the page waited for its turn (a scene load blocks it).
    if (show.lastPresent && audio.played > 0) show.longestWait = Math.max(show.longestWait, now - show.lastPresent);
    show.lastPresent = now;
    if (show.catchingUp) return;
    const heard = audio.heard();
    let pick = null;
    while (frames.length && frames[0].due <= heard) {
      pick = frames.shift();
      show.retracesHeard++;
    }
    if (!pick) {
      if (!frames.length && heard > lastDue + 2 * audio.rate / 70 && !show.paused) show.frameUnderruns++;
      return;
    }
    const rgba = frameImage.data;
    const pal = pick.palette;
    for (let i = 0, o = 0; i < 64000; ++i, o += 4) {
      const c = pick.pixels[i] * 3;
      // 6-bit to 8-bit: the top bits repeated below, as the window does it.
      const r = pal[c] & 63, g = pal[c + 1] & 63, b = pal[c + 2] & 63;
      rgba[o] = (r << 2) | (r >> 4);
      rgba[o + 1] = (g << 2) | (g >> 4);
      rgba[o + 2] = (b << 2) | (b >> 4);
      rgba[o + 3] = 255;
    }
    show.frames++;
    draw();
  }

  const hooks = {
    webCanvas(on) {
      screenEl.hidden = !on;
      // The progress lines give way to the picture, and come back with the closing lines.
      $('console').hidden = !!on;
      if (on) requestAnimationFrame(present);
    },
    // A frame: its picture, palette, retrace and music position (null pixels: the last picture
    // with a new palette). It is due when the audio posted so far (through its retrace) has been
    // heard. The fast-forward's pictures are not shown; its last one is the first picture after
    // it.
    webFrame(pixels, palette, retrace, position) {
      if (pixels) {
        lastPixels = pixels.slice();
        show.position = position;
        show.retraces = retrace;
        markPhase(position);
      }
      lastPalette = palette.slice();
      if (show.catchingUp) return;
      queuePicture(audio.posted);
    },
    webAudioPost(samples) {
      audio.post(samples);
    },
    webAudioQueued() {
      return audio.queued();
    },
    webStarted() {
      return show.started ? 1 : 0;
    },
    webCatchingUp(on) {
      show.catchingUp = !!on;
      audio.setRunning(!on);
      $('console').hidden = !on;
      if (on) {
        page.consoleEl.textContent = 'Catching up...\n';
      } else {
        queuePicture(0);
        // Kept for the test: the first picture at the chosen phase.
        show.firstPicture = { pixels: lastPixels, palette: lastPalette };
      }
    },
  };

  // The start card's gesture: the audio may start, and so may the show, which has been
  // starting up behind the card (its first retrace waits for this).
  async function gesture() {
    $('start').hidden = true;
    show.started = true;
    try {
      await audio.ctx.resume();
    } catch (e) {
      page.error(e && e.message ? e.message : String(e));
    }
  }

  // A run of the program from music position `from` (0: the start). A run that is on ends first,
  // as a key would end it, and the new one starts once it has.
  async function begin(from) {
    $('again').hidden = true;
    if (show.module) {
      show.restart = from;
      show.module._webKeyPressed();
      return;
    }
    audio.startRun();
    frames.length = 0;
    lastDue = 0;
    show.frames = 0;
    show.retracesHeard = 0;
    show.frameUnderruns = 0;
    show.catchingUp = false;
    show.firstPicture = null;
    show.lastPresent = 0;
    show.longestWait = 0;
    show.from = from;
    page.consoleEl.textContent = '';
    $('console').hidden = false;
    show.running = true;
    show.module = await instantiate(show.archives, Object.assign({
      onExit: (code) => finished(code),
    }, hooks));
    $('controls').hidden = false;
    audio.setRunning(true);
    show.module.callMain(['--play', String(audio.rate), '--from', String(from)]);
  }

  function finished(code) {
    show.running = false;
    show.module = null;
    audio.setRunning(false);
    $('controls').hidden = true;
    if (show.restart !== undefined) {
      const from = show.restart;
      show.restart = undefined;
      begin(from);
      return;
    }
    $('start').hidden = true;
    if (code !== 0) return;  // the error line is on the page
    screenEl.hidden = true;
    $('console').hidden = false;
    $('again').hidden = false;
  }

  window.tavikShow = { show, audio };

  async function start() {
    if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
      page.error('this browser cannot run WebAssembly, which the show needs');
      return;
    }
    const count = logCount();
    if (count !== null) return runLog(count);
    if (!(window.AudioContext || window.webkitAudioContext)) {
      page.error('this browser has no Web Audio, which the show needs');
      return;
    }
    // The audio output opens (suspended until the gesture) while the archives download.
    const opening = audio.open();
    show.archives = await download(kArchives);
    buildSeekBar();
    $('start').hidden = false;
    window.tavikFigures = { startCard: performance.now() };
    try {
      await opening;
    } catch (e) {
      page.error(e && e.message ? e.message : String(e));
      return;
    }
    begin(0);
  }

  start().catch((e) => page.error(String(e && e.message ? e.message : e)));
})();
