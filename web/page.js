// The show's page: downloads the program and the two archives with one progress line, runs the
// program in a Worker (worker.js) and presents its pictures, plays its sound through an
// AudioWorklet (audio.js), and handles the keys, the controls and the seek bar.
//
//   index.html             the show in real time with music, after a click, a tap or a key
//   index.html#from=POS    the same, starting at music position POS (ORDER:ROW, or order x 256
//                          + row), exactly as the seek bar does
//   index.html#log=N       the log mode: N retraces on the virtual clock, no sound; the lines go
//   index.html#log=all     into <pre id="log"> and the title becomes "done" ("error" on failure)
//   window.tavik.stats()   the running show's counters: frames, skipped, underruns, max_draw_us,
//                          max_mix_us, latency_ms
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const kArchives = ['tavik1.dat', 'tavik2.dat'];
  const kProgram = ['tavik.wasm', 'tavik.js', 'worker.js'];
  // Music positions (order x 256 + row) where the ten phases start, their names and short names.
  const kPhases = [[0, 'logo', 'logo'], [1024, 'parade', 'parade'], [1536, 'figure', 'figure'],
                   [2048, 'cage', 'cage'], [2560, 'parade II', 'parade 2'],
                   [3328, 'text: space', 'space'], [3840, 'text: land', 'land'],
                   [4352, 'text wall', 'wall'], [4864, 'figure and text', 'fig+text'],
                   [5376, 'credits', 'credits']];
  const kShowEnd = 5888;
  const touch = window.matchMedia && window.matchMedia('(pointer: coarse)').matches;

  const page = {
    consoleEl: $('console'),
    failed: false,
    say(line) {
      this.consoleEl.textContent += line + '\n';
    },
    status(text) {
      $('status').textContent = text || '';
      $('status').hidden = !text;
    },
    // One "Error: ..." line on the page (and the title says so, for whoever waits on it); a click
    // or a key then offers to try again.
    error(text) {
      if (this.failed) return;
      this.failed = true;
      $('start').hidden = true;
      $('again').hidden = true;
      this.status('');
      $('progress').hidden = true;
      stopRun();
      this.say(text.startsWith('Error: ') ? text : 'Error: ' + text);
      this.consoleEl.hidden = false;
      screenEl.hidden = true;
      $('retry').hidden = false;
      document.title = 'error';
    },
  };

  function hashValue(name) {
    const m = new RegExp('^#' + name + '=(.*)$').exec(location.hash);
    return m ? decodeURIComponent(m[1]) : null;
  }

  // POS as the capture's --from takes it: ORDER:ROW or order x 256 + row. null: not a position.
  function parsePosition(text) {
    let m = /^([0-9]{1,8}):([0-9]{1,3})$/.exec(text);
    if (m) {
      const order = Number(m[1]), row = Number(m[2]);
      return row <= 255 ? order * 256 + row : null;
    }
    m = /^[0-9]{1,10}$/.exec(text);
    return m ? Number(text) : null;
  }

  // ---------------------------------------------------------------------------------------------
  // Loading: every file at once, one progress line over the whole download. A file the server
  // does not send, or sends cut short, is one error line naming it.

  const kb = (n) => (n >= 1e6 ? (n / 1e6).toFixed(1) + ' MB' : Math.round(n / 1e3) + ' KB');

  // (The single-file page answers these fetches from the files it carries.)
  const fetchFile = (name) => fetch(name);

  async function download(names) {
    const line = $('progress');
    line.hidden = false;
    const responses = await Promise.all(names.map(async (n) => {
      let r;
      try {
        r = await fetchFile(n);
      } catch (e) {
        throw new Error(`cannot download ${n}: ${e && e.message ? e.message : e}`);
      }
      if (!r.ok) throw new Error(`the server did not send ${n} (HTTP ${r.status}${r.statusText ? ' ' + r.statusText : ''})`);
      return r;
    }));
    const sizes = responses.map((r) => Number(r.headers.get('Content-Length') || 0));
    const total = sizes.reduce((a, b) => a + b, 0);
    let received = 0;
    const shown = () => {
      line.textContent = total > 0
        ? `Loading the show: ${kb(received)} of ${kb(total)} (${Math.min(100, Math.floor(100 * received / total))}%)`
        : `Loading the show: ${kb(received)}`;
    };
    shown();
    const files = await Promise.all(responses.map(async (r, i) => {
      const chunks = [];
      let size = 0;
      const reader = r.body.getReader();
      for (;;) {
        let step;
        try {
          step = await reader.read();
        } catch (e) {
          throw new Error(`${names[i]} is damaged: its download broke off after ${size} bytes`);
        }
        if (step.done) break;
        chunks.push(step.value);
        size += step.value.length;
        received += step.value.length;
        shown();
      }
      if (sizes[i] > 0 && size !== sizes[i])
        throw new Error(`${names[i]} is damaged: cut short at ${size} of ${sizes[i]} bytes`);
      const bytes = new Uint8Array(size);
      let at = 0;
      for (const c of chunks) {
        bytes.set(c, at);
        at += c.length;
      }
      return bytes;
    }));
    line.hidden = true;
    const byName = {};
    names.forEach((n, i) => { byName[n] = files[i]; });
    return byName;
  }

  // What every run needs, loaded once: the compiled program, the worker's source and the archives.
  const program = { wasm: null, workerUrl: null, archives: null };

  async function loadProgram() {
    const files = await download(kProgram.concat(kArchives));
    try {
      program.wasm = await WebAssembly.compile(files['tavik.wasm']);
    } catch (e) {
      // A damaged file, or a browser older than WebAssembly SIMD.
      throw new Error(`cannot compile tavik.wasm (${e && e.message ? e.message : e}); the show needs ` +
                      'WebAssembly with SIMD: Chrome 91, Firefox 89, Safari 16.4 or later');
    }
    const text = (n) => new TextDecoder().decode(files[n]);
    program.workerUrl = URL.createObjectURL(new Blob([text('tavik.js'), '\n', text('worker.js')],
                                                     { type: 'text/javascript' }));
    program.archives = kArchives.map((name) => ({ name, bytes: files[name] }));
  }

  function newWorker(onMessage) {
    const w = new Worker(program.workerUrl);
    w.onmessage = (e) => onMessage(e.data, w);
    w.onerror = (e) => page.error(e.message || 'the show\'s worker failed');
    return w;
  }

  // The program's lines in the page's words: the sound line names what plays the sound.
  function programLine(line) {
    if (/^Using No Sound/.test(line)) return `Using the browser's audio at ${audio.rate} Hz`;
    if (/^Port 0, IRQ 0 and DMA 0$/.test(line)) return null;
    return line;
  }
  // An error line that names an archive says it is damaged (a file the page did not get is
  // reported before the program starts).
  function programError(line) {
    const text = line.replace(/^Error: /, '');
    const archive = kArchives.find((a) => text.includes(a));
    if (archive && !/damaged/.test(text)) return `${archive} is damaged (${text})`;
    return text;
  }

  async function runLog(count) {
    await loadProgram();
    const started = performance.now();
    const worker = newWorker((m) => {
      if (m.say !== undefined) page.say(m.say);
      else if (m.error !== undefined) page.error(programError(m.error));
      else if (m.log !== undefined) $('log').textContent = m.log;
      else if (m.logDone) {
        window.tavikFigures = { logSeconds: m.logDone.seconds,
                                pageSeconds: (performance.now() - started) / 1000 };
        if (m.logDone.rc === 0 && $('log').textContent) document.title = 'done';
        else page.error('the log run ended with code ' + m.logDone.rc);
        worker.terminate();
      }
    });
    worker.postMessage({ start: { mode: 'log', args: ['--log', count], archives: program.archives,
                                  wasm: program.wasm } });
  }

  // ---------------------------------------------------------------------------------------------
  // The picture: 320 x 200 at 4:3 (or the window's whole size when smaller), sharp: nearest
  // neighbour by the largest integer factors first, then a linear stretch into the rectangle,
  // as the window does it, so that no row comes out thicker than its neighbours. WebGL does it
  // in two passes (the palette looked up and widened, then both steps of the scaling at once);
  // the 2D canvas, where there is no WebGL, in three (the widened picture, the integer prescale,
  // the linear stretch).

  const screenEl = $('screen');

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
    return { x: Math.floor((w - lw) / 2), y: Math.floor((h - lh) / 2), width: Math.max(1, lw),
             height: Math.max(1, lh) };
  }
  const factors = (w, h) => ({ fx: Math.max(1, Math.floor(w / 320)), fy: Math.max(1, Math.floor(h / 200)) });

  // 6-bit DAC levels to 8 bits: the top bits repeated below, as the window does it.
  const widen = (v) => ((v & 63) << 2) | ((v & 63) >> 4);

  // The 320 x 200 picture as RGBA, for the 2D path and the screenshots.
  function pictureRgba(pixels, palette, rgba) {
    const lut = new Uint32Array(256);
    for (let c = 0; c < 256; ++c)
      lut[c] = (255 << 24 | widen(palette[c * 3 + 2]) << 16 | widen(palette[c * 3 + 1]) << 8 |
                widen(palette[c * 3])) >>> 0;
    const out = new Uint32Array(rgba.buffer, rgba.byteOffset, 64000);  // little-endian RGBA
    for (let i = 0; i < 64000; ++i) out[i] = lut[pixels[i]];
  }

  function presenter2d(canvas) {
    const picture = document.createElement('canvas');
    picture.width = 320;
    picture.height = 200;
    const pictureCtx = picture.getContext('2d');
    const image = pictureCtx.createImageData(320, 200);
    const prescale = document.createElement('canvas');
    const ctx = canvas.getContext('2d');
    if (!ctx) return null;
    return {
      kind: '2d',
      // cheap: while the processor is short of time, the canvas holds the 320 x 200 picture
      // itself and the page's compositor stretches it, nearest neighbour (rows of unequal
      // height): the page draws a quarter of a megabyte instead of the whole rectangle twice.
      show(pixels, palette, w, h, cheap) {
        const cw = cheap ? 320 : w, ch = cheap ? 200 : h;
        if (canvas.width !== cw || canvas.height !== ch) {
          canvas.width = cw;
          canvas.height = ch;
          canvas.style.imageRendering = cheap ? 'pixelated' : '';
        }
        if (cheap) {
          pictureRgba(pixels, palette, image.data);
          ctx.putImageData(image, 0, 0);
          return;
        }
        const { fx, fy } = factors(w, h);
        if (prescale.width !== 320 * fx || prescale.height !== 200 * fy) {
          prescale.width = 320 * fx;
          prescale.height = 200 * fy;
        }
        pictureRgba(pixels, palette, image.data);
        pictureCtx.putImageData(image, 0, 0);
        const p = prescale.getContext('2d');
        p.imageSmoothingEnabled = false;
        p.drawImage(picture, 0, 0, prescale.width, prescale.height);
        ctx.imageSmoothingEnabled = true;
        ctx.imageSmoothingQuality = 'low';  // bilinear
        ctx.drawImage(prescale, 0, 0, w, h);
      },
      read() {
        return ctx.getImageData(0, 0, canvas.width, canvas.height).data;
      },
    };
  }

  const kVertex = `
    attribute vec2 corner;
    void main() { gl_Position = vec4(corner, 0.0, 1.0); }`;
  // Pass 1, into a 320 x 200 texture: each pixel's palette entry, widened to 8 bits.
  const kWiden = `
    precision highp float;
    uniform sampler2D indices;   // 320 x 200, one byte a pixel
    uniform sampler2D palette;   // 256 x 1, the DAC's 6-bit levels
    void main() {
      vec2 at = gl_FragCoord.xy / vec2(320.0, 200.0);  // texture rows as uploaded: top first
      float i = floor(texture2D(indices, at).r * 255.0 + 0.5);
      vec3 dac = mod(floor(texture2D(palette, vec2((i + 0.5) / 256.0, 0.5)).rgb * 255.0 + 0.5), 64.0);
      gl_FragColor = vec4((dac * 4.0 + floor(dac / 16.0)) / 255.0, 1.0);
    }`;
  // Pass 2, into the w x h rectangle: where the linear stretch of the prescaled picture (320 fx
  // x 200 fy) samples, its two taps in each direction clamped to the edge and each tap's source
  // pixel (the nearest-neighbour prescale). Both taps in one source pixel: its colour; in two
  // neighbours: their blend, which the texture's own linear filter gives in one fetch.
  const kStretch = `
    precision highp float;
    uniform sampler2D picture;   // 320 x 200, widened, top row first
    uniform vec2 size;           // w, h
    uniform vec2 prescaled;      // 320 fx, 200 fy
    uniform vec2 factor;         // fx, fy
    void main() {
      vec2 at = vec2(gl_FragCoord.x, size.y - gl_FragCoord.y) * prescaled / size - 0.5;
      vec2 first = floor(at);
      vec2 a = floor((clamp(first, vec2(0.0), prescaled - 1.0) + 0.5) / factor);
      vec2 b = floor((clamp(first + 1.0, vec2(0.0), prescaled - 1.0) + 0.5) / factor);
      vec2 source = a + 0.5 + (b - a) * (at - first);
      gl_FragColor = texture2D(picture, source / vec2(320.0, 200.0));
    }`;

  // softwareToo: take WebGL drawn in software as well (on such a browser the 2D canvas costs less
  // than half the processor time, so it is the default there).
  function presenterGl(canvas, softwareToo) {
    const options = { alpha: false, antialias: false, depth: false, preserveDrawingBuffer: false,
                      failIfMajorPerformanceCaveat: !softwareToo };
    if (!softwareToo) {
      // Asked on a canvas of its own: a canvas keeps the first kind of context it gave.
      const probe = document.createElement('canvas').getContext('webgl', options);
      if (!probe) return null;
      const info = probe.getExtension('WEBGL_debug_renderer_info');
      const renderer = String(probe.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : probe.RENDERER));
      const lose = probe.getExtension('WEBGL_lose_context');
      if (lose) lose.loseContext();
      if (/SwiftShader|llvmpipe|softpipe|Software/i.test(renderer)) return null;
    }
    const gl = canvas.getContext('webgl', options);
    if (!gl) return null;
    const shader = (type, text) => {
      const s = gl.createShader(type);
      gl.shaderSource(s, text);
      gl.compileShader(s);
      if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(s));
      return s;
    };
    const vertex = shader(gl.VERTEX_SHADER, kVertex);
    const program = (text) => {
      const p = gl.createProgram();
      gl.attachShader(p, vertex);
      gl.attachShader(p, shader(gl.FRAGMENT_SHADER, text));
      gl.bindAttribLocation(p, 0, 'corner');
      gl.linkProgram(p);
      if (!gl.getProgramParameter(p, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(p));
      return p;
    };
    const widen = program(kWiden), stretch = program(kStretch);
    gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    const texture = (unit, format, w, h, filter) => {
      const t = gl.createTexture();
      gl.activeTexture(gl.TEXTURE0 + unit);
      gl.bindTexture(gl.TEXTURE_2D, t);
      for (const p of [gl.TEXTURE_MIN_FILTER, gl.TEXTURE_MAG_FILTER]) gl.texParameteri(gl.TEXTURE_2D, p, filter);
      for (const p of [gl.TEXTURE_WRAP_S, gl.TEXTURE_WRAP_T]) gl.texParameteri(gl.TEXTURE_2D, p, gl.CLAMP_TO_EDGE);
      gl.texImage2D(gl.TEXTURE_2D, 0, format, w, h, 0, format, gl.UNSIGNED_BYTE, null);
      return t;
    };
    texture(0, gl.LUMINANCE, 320, 200, gl.NEAREST);
    texture(1, gl.RGB, 256, 1, gl.NEAREST);
    const picture = texture(2, gl.RGBA, 320, 200, gl.LINEAR);
    const framebuffer = gl.createFramebuffer();
    gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
    gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, picture, 0);
    if (gl.checkFramebufferStatus(gl.FRAMEBUFFER) !== gl.FRAMEBUFFER_COMPLETE) return null;
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    gl.useProgram(widen);
    gl.uniform1i(gl.getUniformLocation(widen, 'indices'), 0);
    gl.uniform1i(gl.getUniformLocation(widen, 'palette'), 1);
    gl.useProgram(stretch);
    gl.uniform1i(gl.getUniformLocation(stretch, 'picture'), 2);
    const uSize = gl.getUniformLocation(stretch, 'size');
    const uPrescaled = gl.getUniformLocation(stretch, 'prescaled');
    const uFactor = gl.getUniformLocation(stretch, 'factor');
    return {
      kind: 'webgl',
      show(pixels, pal, w, h) {
        if (canvas.width !== w || canvas.height !== h) {
          canvas.width = w;
          canvas.height = h;
        }
        gl.activeTexture(gl.TEXTURE0);
        gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 320, 200, gl.LUMINANCE, gl.UNSIGNED_BYTE, pixels);
        gl.activeTexture(gl.TEXTURE1);
        gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, 256, 1, gl.RGB, gl.UNSIGNED_BYTE, pal);
        gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
        gl.viewport(0, 0, 320, 200);
        gl.useProgram(widen);
        gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
        gl.bindFramebuffer(gl.FRAMEBUFFER, null);
        const { fx, fy } = factors(w, h);
        gl.viewport(0, 0, w, h);
        gl.useProgram(stretch);
        gl.uniform2f(uSize, w, h);
        gl.uniform2f(uPrescaled, 320 * fx, 200 * fy);
        gl.uniform2f(uFactor, fx, fy);
        gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
      },
      // The drawn picture, top row first (call in the same task as show).
      read() {
        const w = canvas.width, h = canvas.height;
        const up = new Uint8Array(w * h * 4);
        gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, up);
        const down = new Uint8Array(up.length);
        for (let y = 0; y < h; ++y) down.set(up.subarray((h - 1 - y) * w * 4, (h - y) * w * 4), y * w * 4);
        return down;
      },
    };
  }

  // WebGL where the browser draws it on a graphics processor, else the 2D canvas
  // (window.tavikPresenter = '2d' or 'webgl' asks for one).
  function makePresenter(canvas, kind) {
    if (kind !== '2d') {
      try {
        const p = presenterGl(canvas, kind === 'webgl');
        if (p) return p;
      } catch (e) {
        console.warn('WebGL presentation failed, drawing on a 2D canvas:', e);
      }
    }
    return presenter2d(canvas);
  }

  let presenter = null;
  const shownPicture = { pixels: new Uint8Array(64000), palette: new Uint8Array(768) };

  function draw(cheap) {
    if (!presenter) presenter = makePresenter(screenEl, window.tavikPresenter);
    const stage = $('stage');
    const ratio = window.devicePixelRatio || 1;
    const w = Math.round(stage.clientWidth * ratio), h = Math.round(stage.clientHeight * ratio);
    const l = layout(w, h);
    if (screenEl.width !== l.width || screenEl.height !== l.height) {
      screenEl.style.left = l.x / ratio + 'px';
      screenEl.style.top = l.y / ratio + 'px';
      screenEl.style.width = l.width / ratio + 'px';
      screenEl.style.height = l.height / ratio + 'px';
    }
    presenter.show(shownPicture.pixels, shownPicture.palette, l.width, l.height, !!cheap);
  }
  window.addEventListener('resize', () => screenEl.hidden || draw());

  // Screenshots: the 320 x 200 frame and a 1600 x 1200 one (every pixel 5 wide and 6 high).
  function screenshot() {
    const picture = document.createElement('canvas');
    picture.width = 320;
    picture.height = 200;
    const pc = picture.getContext('2d');
    const image = pc.createImageData(320, 200);
    pictureRgba(shownPicture.pixels, shownPicture.palette, image.data);
    pc.putImageData(image, 0, 0);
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
  // Sound: an AudioWorklet (audio.js) plays the buffers the program mixes ahead, which come to it
  // straight from the worker; a ScriptProcessorNode on the page's thread does the same where the
  // browser has no worklets. The heard frame is what the output reported as played, moved on by
  // the time since its report, less the output's latency.

  const audio = {
    ctx: null, node: null, gain: null, rate: 44100, worklet: false,
    // Of the current run: frames played as of the last report and the context frame at which
    // that report's last played frame ends, silence frames and runs of them while playing.
    played: 0, reportFrame: 0, underruns: 0, gaps: 0, peak: 0,
    async open() {
      const Context = window.AudioContext || window.webkitAudioContext;
      try {
        this.ctx = new Context({ sampleRate: 44100, latencyHint: 'playback' });
      } catch {
        this.ctx = new Context({ latencyHint: 'playback' });
      }
      this.rate = this.ctx.sampleRate;
      this.gain = this.ctx.createGain();
      this.gain.connect(this.ctx.destination);
      this.worklet = !!this.ctx.audioWorklet;
      if (this.worklet) await this.ctx.audioWorklet.addModule('audio.js');
    },
    // A fresh output for each run, so that no count or buffer of an earlier run remains; the
    // returned port goes to the run's program.
    startRun() {
      if (this.node) this.node.disconnect();
      this.played = this.received = this.underruns = this.gaps = this.peak = 0;
      this.reportFrame = this.ctx.currentTime * this.rate;
      const channel = new MessageChannel();
      if (this.worklet) {
        this.node = new AudioWorkletNode(this.ctx, 'tavik-output',
                                         { numberOfInputs: 0, outputChannelCount: [2] });
        const node = this.node;
        node.port.onmessage = (e) => { if (node === this.node) this.report(e.data); };
        node.port.postMessage({ source: channel.port1 }, [channel.port1]);
      } else {
        this.node = this.scriptProcessor(channel.port1);
      }
      this.node.connect(this.gain);
      return channel.port2;
    },
    // Where the browser has no worklets: the same queue, played from the page's thread.
    scriptProcessor(source) {
      const node = this.ctx.createScriptProcessor(2048, 0, 2);
      const queue = [];
      let at = 0, played = 0, received = 0, underruns = 0, gaps = 0, dry = false, peak = 0, running = false;
      source.onmessage = (e) => {
        const m = e.data;
        if (m.samples) {
          queue.push(m.samples);
          received += m.samples.length >> 1;
        }
        if (m.running !== undefined) running = m.running;
      };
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
          if (running && played > 0) {
            if (!dry) ++gaps;
            underruns += l.length - i;
            dry = true;
          }
        } else {
          dry = false;
        }
        source.postMessage({ played });
        if (node === this.node)
          this.report({ played, received, underruns, gaps, peak, frame: e.playbackTime * this.rate + l.length });
      };
      return node;
    },
    report(m) {
      this.played = m.played;
      this.received = m.received;
      this.underruns = m.underruns;
      this.gaps = m.gaps;
      this.peak = m.peak;
      this.reportFrame = m.frame;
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
      return Math.max(0, this.played - (this.reportFrame - this.speakerFrame()));
    },
    latencyMs() {
      return Math.round(((this.ctx.baseLatency || 0) + (this.ctx.outputLatency || 0)) * 1000);
    },
  };

  // ---------------------------------------------------------------------------------------------
  // Keys, controls, cards and the seek bar.

  const show = {
    worker: null, running: false, started: false, canvas: false, paused: false, from: 0, target: 0,
    retraces: 0, position: 0, catchingUp: false,
    frames: 0, skipped: 0, frameUnderruns: 0, maxDrawUs: 0, maxMixUs: 0, longestWait: 0,
    lastPresent: 0, firstPicture: null, seekStarted: 0, seekSeconds: null,
  };
  // Snapshots of the show at the phases' first frames: phase position -> {position, snap}.
  const snapshots = new Map();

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
    if (!$('retry').hidden) {
      e.preventDefault();
      location.reload();
    } else if (!$('start').hidden) {
      e.preventDefault();
      gesture();
    } else if (!$('again').hidden) {
      e.preventDefault();
      begin(0);
    } else if (show.running && show.started && show.worker) {
      e.preventDefault();
      if (show.paused) setPaused(false);  // it ends with the clock running
      show.worker.postMessage({ key: true });  // the show ends as on the PC
    }
  });

  function buildSeekBar() {
    const bar = $('seek');
    bar.textContent = '';
    kPhases.forEach(([pos, name, short], i) => {
      const b = document.createElement('button');
      b.innerHTML = '<span class="long"></span><span class="short"></span>';
      b.firstChild.textContent = name;
      b.lastChild.textContent = short;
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
  function phaseOf(position) {
    let i = 0;
    while (i + 1 < kPhases.length && position >= kPhases[i + 1][0]) ++i;
    return i;
  }
  function markPhase(position) {
    const buttons = $('seek').children;
    const current = phaseOf(position);
    for (let i = 0; i < buttons.length; ++i) buttons[i].classList.toggle('current', i === current);
  }

  // The control bar: shown while the pointer moves over the picture or after a tap, and while
  // paused; hidden, it takes no clicks or taps.
  let hideTimer = 0;
  function showControls() {
    if (!show.running) return;
    $('controls').classList.add('shown');
    clearTimeout(hideTimer);
    hideTimer = setTimeout(() => { if (!show.paused) $('controls').classList.remove('shown'); },
                           touch ? 4000 : 2000);
  }
  $('stage').addEventListener('mousemove', showControls);
  $('stage').addEventListener('touchstart', (e) => {
    if (!$('controls').classList.contains('shown') && show.running) {
      showControls();
      if (e.target === screenEl || e.target === $('stage')) e.preventDefault();
    } else {
      showControls();
    }
  }, { passive: false });
  $('fullscreen').addEventListener('click', toggleFullscreen);
  $('shot').addEventListener('click', screenshot);
  $('mute').addEventListener('click', () => {
    const muted = audio.gain.gain.value === 0;
    audio.gain.gain.value = muted ? 1 : 0;
    $('mute').textContent = muted ? 'mute' : 'unmute';
  });
  // The audio clock is the show's clock: suspending it holds the music and the picture.
  async function setPaused(on) {
    if (!show.running || show.paused === on) return;
    show.paused = on;
    $('pause').textContent = on ? 'play' : 'pause';
    if (on) {
      $('controls').classList.add('shown');
      await audio.ctx.suspend();
    } else {
      await audio.ctx.resume();
      showControls();
    }
  }
  $('pause').addEventListener('click', () => setPaused(!show.paused));
  $('start').addEventListener('click', gesture);
  $('again').addEventListener('click', () => begin(0));
  $('retry').addEventListener('click', () => location.reload());

  // ---------------------------------------------------------------------------------------------
  // The real-time run: the worker's messages.

  // Pictures wait here until the audio of their retrace is heard: {pixels, palette, due}.
  const frames = [];
  let lastPixels = new Uint8Array(64000);

  // The drawing gives way to the sound. Where the processor is short (a slow machine, a busy
  // one), the audio's own clock falls behind the wall clock, or the show's worker gets no further
  // ahead of what is heard: then pictures are drawn at most every `drawGap` ms (up to a second),
  // doubled while it lasts and eased off by 20 ms every second once the sound has kept time for
  // 3 s. Meanwhile the worker draws only the frames of every `every`-th retrace (a little more
  // often than the page shows them), and the 2D canvas shows them unscaled (`cheap`).
  const pacing = { at: 0, judged: 0, samples: [], drawGap: 0, lastDraw: 0, short: false,
                   shortAt: -Infinity, hold: false, every: 1, snapShare: 0.5 };
  const kRetraceMs = 1000 / 70;
  const kMaxDrawGap = 1000;
  function pace(now) {
    if (now - pacing.at < 250) return;
    pacing.at = now;
    // The audio clock against the page's: the context's time (what the output has rendered)
    // against the page's clock, over the last 2 s. (The output's timestamps move with the
    // rendering, so they do not show an output thread held back; the context's time moves in
    // whole buffers, a small error over 2 s.)
    if (show.paused || show.catchingUp || audio.ctx.state !== 'running') {
      pacing.samples.length = 0;
      return;
    }
    pacing.samples.push([now, audio.ctx.currentTime]);
    if (pacing.samples.length > 9) pacing.samples.shift();
    const [wall0, context0] = pacing.samples[0];
    const wall = (now - wall0) / 1000, heardTime = audio.ctx.currentTime - context0;
    if (wall < 1 || now - pacing.judged < 1000) return;  // judged once a second
    pacing.judged = now;
    // What the worklet holds that is not yet played: the worker keeps it near its lead. (Before
    // a run's first sound is played, it is still filling the worklet.)
    const ahead = audio.played > 0 ? (audio.received - audio.played) / audio.rate : 1;
    const short = heardTime < 0.99 * wall || ahead < 0.1;
    if (short) pacing.drawGap = Math.min(kMaxDrawGap, Math.max(30, 2 * pacing.drawGap));
    else if (now - pacing.shortAt >= 3000) pacing.drawGap = Math.max(0, pacing.drawGap - 20);
    const every = Math.max(1, Math.floor(0.7 * pacing.drawGap / kRetraceMs));
    if (every !== pacing.every) {
      pacing.every = every;
      if (show.worker) show.worker.postMessage({ drawEvery: every });
    }
    // The snapshots wait while the sound is short of time, and for 5 s after.
    if (short) pacing.shortAt = now;
    // Each time it finds the sound short while the snapshots are taken, their share of a core
    // halves (from a half): a machine that is short once is likely to be short again.
    const hold = now - pacing.shortAt < 5000;
    if (snapper && short && !pacing.short) {
      pacing.snapShare = Math.max(1 / 32, pacing.snapShare / 2);
      snapper.postMessage({ share: pacing.snapShare });
    }
    if (snapper && hold !== pacing.hold) snapper.postMessage({ hold });
    pacing.short = short;
    pacing.hold = hold;
  }

  // The newest picture that is due is drawn; older due ones are passed over (skipped: the
  // display's rate may be below the show's 70 Hz, or the page was late).
  function present(now) {
    if (!show.running) return;
    requestAnimationFrame(present);
    // The longest time the page waited for its turn.
    if (show.lastPresent && audio.played > 0) show.longestWait = Math.max(show.longestWait, now - show.lastPresent);
    show.lastPresent = now;
    pace(now);
    if (show.catchingUp || !frames.length || now - pacing.lastDraw < pacing.drawGap) return;
    const heard = audio.heard();
    let pick = null;
    while (frames.length && frames[0].due <= heard) {
      pick = frames.shift();
      show.retracesHeard++;
    }
    if (!pick) return;
    // Skipped: the retraces between two pictures shown (passed over here, or left undrawn by
    // the worker); a picture without a retrace (a palette while a scene loads, the cleared
    // screen) is a break, as a load is in the program's own counters.
    if (pick.retrace && show.lastRetrace) show.skipped += Math.max(0, pick.retrace - show.lastRetrace - 1);
    show.lastRetrace = pick.retrace;
    shownPicture.pixels = pick.pixels;
    shownPicture.palette = pick.palette;
    show.frames++;
    pacing.lastDraw = now;
    if (show.seekStarted && show.seekSeconds === null) show.seekSeconds = (performance.now() - show.seekStarted) / 1000;
    draw(pacing.drawGap > 0);
  }

  function onRunMessage(m, worker) {
    if (worker !== show.worker) return;  // an ended run's last words
    if (m.frame) {
      const f = m.frame;
      if (f.pixels) lastPixels = f.pixels;
      // The cleared screen of the program's mode switch carries no position: the bar keeps the
      // phase the run was started for.
      if (f.pixels && f.position !== undefined) {
        show.position = f.position;
        show.retraces = f.retrace;
        markPhase(f.position);
      }
      show.maxDrawUs = f.maxDrawUs;
      show.maxMixUs = f.maxMixUs;
      frames.push({ pixels: f.pixels || lastPixels, palette: f.palette, due: f.due,
                    retrace: f.pixels && f.position !== undefined ? f.retrace : 0 });
      if (f.first) {
        // Kept for the test: the first picture at the chosen position.
        show.firstPicture = { pixels: f.pixels || lastPixels, palette: f.palette };
        page.status('');
      }
    } else if (m.catchingUp !== undefined) {
      show.catchingUp = m.catchingUp;
      if (m.catchingUp) page.status(`Going to ${kPhases[phaseOf(show.target)][1]}...`);
    } else if (m.canvas !== undefined) {
      show.canvas = m.canvas;
      if (m.canvas) requestAnimationFrame(present);
      // Behind the start card the progress lines stay; then the picture replaces them.
      if (!m.canvas || show.started) showPicture(m.canvas);
    } else if (m.say !== undefined) {
      const line = programLine(m.say);
      if (line !== null) page.say(line);
    } else if (m.error !== undefined) {
      page.error(programError(m.error));
    } else if (m.exit !== undefined) {
      finished(m.exit);
    }
  }

  // The snapshots are taken by a second worker running the show fast-forward from the start, once
  // per page (at the audio's rate, which decides where rows fall). Until a phase's snapshot is
  // there, a seek to it fast-forwards from the start.
  let snapper = null;
  function takeSnapshots() {
    const phases = kPhases.map((p) => p[0]).filter((p) => p > 0);
    const done = () => {
      snapper.terminate();
      snapper = null;
    };
    snapper = newWorker((m) => {
      if (m.snapshot) {
        if (m.snapshot.snap.memory) snapshotBase = m.snapshot.snap.memory;
        snapshots.set(m.snapshot.phase, m.snapshot);
        // A run fast-forwarding from the start towards this phase or past it goes on from here.
        if (show.running && show.started && show.target > 0 && !show.fromSnapshot &&
            !show.firstPicture && m.snapshot.phase <= show.target)
          begin(show.target);
      } else if (m.snapshotsDone || m.error !== undefined || m.exit !== undefined) done();
    });
    snapper.onerror = done;
    snapper.postMessage({ start: { mode: 'snap', args: ['--play', String(audio.rate), '--from', String(phases[0])],
                                   archives: program.archives, wasm: program.wasm, from: phases[0],
                                   phases: phases.slice(1) } });
  }
  // The latest snapshot at or before position `from`, its memory whole again (the first
  // snapshot's, with the pieces in which this one differs).
  let snapshotBase = null;
  function snapshotEntry(from) {
    let best = null;
    for (const [phase, s] of snapshots) if (phase <= from && (!best || phase > best.phase)) best = { phase, s };
    return best ? best.s : null;
  }
  function snapshotFor(from) {
    const entry = snapshotEntry(from);
    if (!entry) return null;
    const { snap, position } = entry;
    if (snap.memory) return { position, snap: Object.assign({}, snap, { memory: snap.memory.slice(0) }) };
    const memory = new Uint8Array(snap.size);
    memory.set(new Uint8Array(snapshotBase, 0, Math.min(snap.size, snapshotBase.byteLength)));
    for (const p of snap.pieces) memory.set(p.bytes, p.at);
    return { position, snap: Object.assign({}, snap, { memory: memory.buffer, pieces: undefined }) };
  }
  // The snapshots' size in memory (bytes).
  function snapshotBytes() {
    let n = snapshotBase ? snapshotBase.byteLength : 0;
    for (const s of snapshots.values()) for (const p of s.snap.pieces || []) n += p.bytes.length;
    return n;
  }

  // The picture in place of the console (the closing lines come alone), or back.
  function showPicture(on) {
    screenEl.hidden = !on;
    if (on) page.consoleEl.textContent = '';
    $('console').hidden = on;
  }

  // The start card's gesture: the audio may start, and so may the show, which has been
  // starting up behind the card (its first retrace waits for this).
  async function gesture() {
    if (show.started) return;
    $('start').hidden = true;
    show.started = true;
    if (show.canvas) showPicture(true);
    // A run towards a position (#from=) goes from its snapshot when there is one by now.
    if (show.target > 0 && !show.fromSnapshot && snapshotEntry(show.target)) begin(show.target);
    if (show.worker) show.worker.postMessage({ started: true });
    try {
      await audio.ctx.resume();
    } catch (e) {
      page.error(e && e.message ? e.message : String(e));
    }
  }

  function stopRun() {
    if (show.worker) show.worker.terminate();
    show.worker = null;
    show.running = false;
  }

  // A run of the program from music position `from` (0: the start). A run that is on ends at
  // once (its worker goes), from the newest snapshot at or before `from` when there is one.
  function begin(from) {
    if (page.failed) return;
    $('again').hidden = true;
    // A run restarted towards the same position (now from a snapshot) keeps the seek's start.
    const seekStarted = show.running && show.target === from && show.seekStarted ? show.seekStarted
                        : from > 0 ? performance.now() : 0;
    // A run starts with the clock going (a seek while paused plays on).
    if (show.paused && audio.ctx.state === 'suspended' && show.started) audio.ctx.resume();
    stopRun();
    const port = audio.startRun();
    frames.length = 0;
    Object.assign(show, { canvas: false, frames: 0, skipped: 0, lastRetrace: 0, retracesHeard: 0, frameUnderruns: 0, maxDrawUs: 0,
                          maxMixUs: 0, catchingUp: false, firstPicture: null, lastPresent: 0,
                          longestWait: 0, from, target: from, paused: false,
                          seekStarted, seekSeconds: null });
    $('pause').textContent = 'pause';
    markPhase(from);
    if (from > 0) page.status(`Going to ${kPhases[phaseOf(from)][1]}...`);
    page.consoleEl.textContent = '';
    $('console').hidden = false;
    show.running = true;
    const snap = from > 0 ? snapshotFor(from) : null;
    show.fromSnapshot = !!snap;
    show.worker = newWorker(onRunMessage);
    show.worker.postMessage({ start: {
      mode: 'play', args: ['--play', String(audio.rate), '--from', String(from)],
      archives: program.archives, wasm: program.wasm, audioPort: port, from,
      resume: snap ? snap.snap : null, resumePosition: snap ? snap.position : 0,
    } }, snap ? [port, snap.snap.memory] : [port]);
    if (show.started) show.worker.postMessage({ started: true });
    if (pacing.every > 1) show.worker.postMessage({ drawEvery: pacing.every });
    $('controls').hidden = false;

  }

  function finished(code) {
    stopRun();
    page.status('');
    $('controls').hidden = true;
    $('controls').classList.remove('shown');
    $('start').hidden = true;
    if (code !== 0) return;  // the error line is on the page
    screenEl.hidden = true;
    $('console').hidden = false;
    $('again').hidden = false;
  }

  // The page's contract: the running show's counters under the names of DEMO_STATS.
  window.tavik = {
    stats() {
      return { frames: show.frames, skipped: show.skipped, underruns: audio.gaps,
               max_draw_us: Math.round(show.maxDrawUs), max_mix_us: Math.round(show.maxMixUs),
               latency_ms: audio.ctx ? audio.latencyMs() : 0 };
    },
  };
  // For the tests and the benchmark.
  window.tavikShow = {
    show, audio, snapshots, snapshotBytes, pacing, makePresenter, presenter: () => presenter,
    // The picture on the screen now, RGBA, top row first.
    readScreen() {
      draw();
      return { width: screenEl.width, height: screenEl.height, data: presenter.read() };
    },
  };

  async function start() {
    $('start').textContent = touch ? 'Tap to start' : 'Click or press a key to start';
    if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
      page.error('this browser cannot run WebAssembly, which the show needs');
      return;
    }
    if (typeof Worker !== 'function') {
      page.error('this browser cannot run workers, which the show needs');
      return;
    }
    const count = hashValue('log');
    if (count !== null) {
      if (!/^(all|[0-9]+)$/.test(count)) {
        page.error(`#log= wants a retrace count or "all", not "${count}"`);
        return;
      }
      return runLog(count);
    }
    let from = 0;
    const fromText = hashValue('from');
    if (fromText !== null) {
      from = parsePosition(fromText);
      if (from === null || from >= kShowEnd) {
        page.error(`#from= wants a music position in the show (ORDER:ROW, or order x 256 + row, below ${kShowEnd}), not "${fromText}"`);
        return;
      }
    }
    if (!(window.AudioContext || window.webkitAudioContext)) {
      page.error('this browser has no Web Audio, which the show needs');
      return;
    }
    // The audio output opens (suspended until the gesture) while the files download.
    const opening = audio.open();
    await loadProgram();
    await opening;
    buildSeekBar();
    $('start').hidden = false;
    window.tavikFigures = { startCard: performance.now() };
    if (window.tavikSnapshots !== false) takeSnapshots();
    begin(from);
  }

  start().catch((e) => page.error(String(e && e.message ? e.message : e)));
})();
