// The show's program off the page's thread. The page makes this worker from tavik.js and this
// file joined (so that nothing is fetched again for a new run) and starts one run in it:
//
//   { start: { mode, args, archives: [{name, bytes}], wasm, audioPort, from, resume } }
//     mode 'play': the show in real time (args: --play RATE --from POS); its mix goes straight to
//       the page's audio worklet through audioPort, and the worklet's played count comes back on
//       it, which paces the program; pictures go to the page as transferred buffers, each
//       stamped with the audio frame at which it is due. resume: a snapshot to go on from
//       instead of starting main (its fast-forward then goes on to `from`, or ends there).
//     mode 'snap': the same program fast-forwarding from the start; at the first frame of each
//       phase position in `phases` it hands the page a snapshot of its whole state.
//     mode 'log': the log mode (args: --log N); the lines come back in one piece.
//   { started: true }   the viewer's gesture: the show may start
//   { key: true }       any key: the show ends as on the PC
//   { hold: on }        (snapshots) the fast-forward waits (the show is short of time) or goes on
//   { share: s }        (snapshots) the share of a core the fast-forward takes (0.5 to begin with)
//   { drawEvery: n }    the page shows at most one picture in n retraces (the processor is short):
//                       the program draws only every n-th retrace's frame until told 1 again
//                       (after a key, the next retrace's: the frame loop looks at the keys)
//
// Back to the page: { say }, { error }, { canvas }, { catchingUp }, { frame }, { log },
// { snapshot }, { exit }.
'use strict';

(function () {
  const kPictureBytes = 64000;
  const kPaletteBytes = 768;
  const run = {
    mode: null, module: null, port: null, started: false, catchingUp: false, from: 0,
    posted: 0, played: 0,  // audio frames posted to the worklet and played by it, this run
    phases: [], last: null,  // snapshots still to take; the newest frame while catching up
    base: null,  // (snapshots) the first snapshot's memory
    maxDrawUs: 0, maxMixUs: 0, backInWasm: 0, hold: false, release: null, sliceStart: 0, share: 0.5,
    drawEvery: 1, keyWaiting: false,
  };
  const post = (m, transfer) => self.postMessage(m, transfer || []);
  const now = () => performance.now();

  // The 4 KB pieces of `now` that differ from `base`: [{at, bytes}].
  function diffPieces(base, now) {
    const kPiece = 4096;
    const pieces = [];
    const a = new Uint32Array(base.buffer, 0, base.length >> 2);
    const b = new Uint32Array(now.buffer, 0, now.length >> 2);
    for (let at = 0; at < now.length; at += kPiece) {
      const end = Math.min(now.length, at + kPiece);
      let same = end <= base.length;
      for (let i = at >> 2; same && i < end >> 2; ++i) same = a[i] === b[i];
      for (let i = end & ~3; same && i < end; ++i) same = base[i] === now[i];
      if (!same) pieces.push({ at, bytes: now.slice(at, end) });
    }
    return pieces;
  }

  function sendFrame(pixels, palette, retrace, position, due, first) {
    const m = { frame: { pixels, palette, retrace, position, due, first: !!first,
                         maxDrawUs: run.maxDrawUs, maxMixUs: run.maxMixUs } };
    post(m, pixels ? [pixels.buffer, palette.buffer] : [palette.buffer]);
  }

  // The program's hooks (display_canvas.cpp, clock_web.cpp, web_main.cpp).
  const hooks = {
    print: (line) => post({ say: line }),
    printErr: (line) => post({ error: line }),
    onExit: (code) => post({ exit: code }),
    onLog: (text) => post({ log: text }),
    webCanvas(on) {
      post({ canvas: !!on });
    },
    webFrame(pixels, palette, retrace, position) {
      run.keyWaiting = false;  // the frame loop has passed by the keys
      // From the end of the last wait for the audio to this frame: the frame loop's draw.
      if (pixels && run.backInWasm) run.maxDrawUs = Math.max(run.maxDrawUs, (now() - run.backInWasm) * 1000);
      if (run.catchingUp) {
        if (pixels) run.last = { pixels: pixels.slice(), palette: palette.slice(), retrace, position };
        else if (run.last) run.last.palette = palette.slice();
        return;
      }
      sendFrame(pixels ? pixels.slice() : null, palette.slice(), retrace, position, run.posted);
    },
    webAudioPost(samples, mixUs) {
      run.maxMixUs = Math.max(run.maxMixUs, mixUs);
      run.posted += samples.length >> 1;
      run.port.postMessage({ samples }, [samples.buffer]);
    },
    webAudioQueued() {
      run.backInWasm = now();
      return run.posted - run.played;
    },
    webRetracesPerFrame() {
      // A key waits for no undrawn retraces: the frame loop looks at the keys.
      return run.keyWaiting ? 1 : run.drawEvery;
    },
    webStarted() {
      run.backInWasm = now();
      return run.started ? 1 : 0;
    },
    webCatchingUp(on) {
      run.catchingUp = !!on;
      if (run.mode !== 'play') return;
      run.port.postMessage({ running: !on });
      post({ catchingUp: !!on });
      if (!on && run.last) {
        // The first picture at the chosen position: due at once.
        const l = run.last;
        run.last = null;
        sendFrame(l.pixels, l.palette, l.retrace, l.position, 0, true);
      }
    },
    // The snapshots' fast-forward takes at most its share of a core (half to begin with: a
    // pause as long as each slice), and waits while the page says the show is short of time
    // ({ hold: true }).
    webCatchUpYield() {
      if (run.mode !== 'snap') return new Promise((resolve) => setTimeout(resolve, 0));
      const slice = run.sliceStart ? performance.now() - run.sliceStart : 10;
      return new Promise((resolve) => {
        const go = () => {
          if (run.hold) {
            run.release = go;
            return;
          }
          run.sliceStart = performance.now();
          resolve();
        };
        setTimeout(go, Math.min(1000, Math.max(10, slice * (1 / run.share - 1))));
      });
    },
    webSeekReached(position, heapTop) {
      if (run.mode === 'snap') {
        // Kept once the program has unwound into its memory; then on to the next phase.
        return new Promise((resolve) => setTimeout(() => {
          const snap = run.module.snapshotTake(heapTop);
          // The first snapshot goes whole; the others as the 4 KB pieces of memory that differ
          // from it (most of the memory, the pictures read at the start, does not change).
          let transfer = [snap.memory];
          if (!run.base) {
            run.base = new Uint8Array(snap.memory.slice(0));
          } else {
            snap.pieces = diffPieces(run.base, new Uint8Array(snap.memory));
            snap.size = snap.memory.byteLength;
            delete snap.memory;
            transfer = snap.pieces.map((p) => p.bytes.buffer);
          }
          post({ snapshot: { phase: run.target, position, snap } }, transfer);
          while (run.phases.length && run.phases[0] <= position) run.phases.shift();
          run.target = run.phases[0];
          if (run.phases.length) resolve(run.target);
          else post({ snapshotsDone: true });  // and sleeps until the page ends the worker
        }, 0));
      }
      return Promise.resolve(run.from > position ? run.from : 0);
    },
  };

  async function start(s) {
    run.mode = s.mode;
    run.from = s.from || 0;
    run.target = run.from;
    run.phases = (s.phases || []).slice();
    run.started = s.mode !== 'play';
    if (s.audioPort) {
      run.port = s.audioPort;
      run.port.onmessage = (e) => {
        if (e.data.played !== undefined) run.played = e.data.played;
      };
    }
    const module = await createTavik(Object.assign({
      noExitRuntime: false,
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(s.wasm, imports).then((instance) => receive(instance, s.wasm));
        return {};
      },
    }, hooks));
    run.module = module;
    for (const a of s.archives) module.FS.writeFile('/' + a.name, new Uint8Array(a.bytes));
    if (s.mode === 'log') {
      const started = now();
      let rc = 0;
      try {
        rc = module.callMain(s.args);
      } catch (e) {
        rc = e && typeof e.status === 'number' ? e.status : -1;
        if (rc === -1) post({ error: String(e) });
      }
      post({ logDone: { rc, seconds: (now() - started) / 1000 } });
      return;
    }
    if (s.resume) {
      // The snapshot was taken fast-forwarding, after the canvas opened.
      run.catchingUp = true;
      post({ canvas: true });
      post({ catchingUp: true });
      run.port.postMessage({ running: false });
      module.snapshotResume(s.resume, run.from > s.resumePosition ? run.from : 0);
      return;
    }
    module.callMain(s.args);
  }

  self.onmessage = (e) => {
    const m = e.data;
    if (m.start) {
      start(m.start).catch((err) => post({ error: String(err && err.message ? err.message : err) }));
    } else if (m.share !== undefined) {
      run.share = Math.min(1, Math.max(1 / 64, Number(m.share) || 0.5));
    } else if (m.hold !== undefined) {
      run.hold = m.hold;
      if (!run.hold && run.release) {
        const go = run.release;
        run.release = null;
        go();
      }
    } else if (m.drawEvery !== undefined) {
      run.drawEvery = Math.max(1, Math.min(64, Math.floor(m.drawEvery) || 1));
    } else if (m.started) {
      run.started = true;
    } else if (m.key && run.module) {
      run.keyWaiting = true;
      run.module._webKeyPressed();
    }
  };
})();
