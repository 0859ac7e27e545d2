// The show's audio output in the browser: an AudioWorklet processor that plays the stereo
// buffers the page mixes ahead and posts, in order. It counts the frames it has played (the
// page's clock derives the heard position from them), the frames it had to fill with silence
// while the show was playing (underruns) and the runs of them (gaps), and the loudest sample it
// played.
'use strict';

class TavikOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];  // Float32Array, interleaved left/right
    this.at = 0;      // frames of queue[0] already played
    this.played = 0;  // frames played from the page's buffers since the start
    this.received = 0;  // frames received since the start
    this.underruns = 0;
    this.peak = 0;
    this.running = false;  // the show plays: missing data is an underrun from now on
    this.lastReport = 0;
    // The buffers and the running flag come from the show's program, through a port of its own
    // (the page passes one on: {source: MessagePort}) or through the node's port.
    this.source = null;
    const receive = (e) => {
      const m = e.data;
      if (m.source) {
        this.source = m.source;
        this.source.onmessage = receive;
      }
      if (m.samples) {
        this.queue.push(m.samples);
        this.received += m.samples.length >> 1;
      }
      if (m.running !== undefined) this.running = m.running;
    };
    this.port.onmessage = receive;
    this.gaps = 0;  // runs of silence while playing
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0];
    const right = out[1] || out[0];
    const n = left.length;
    let i = 0;
    while (i < n && this.queue.length > 0) {
      const buf = this.queue[0];
      const frames = buf.length >> 1;
      const take = Math.min(n - i, frames - this.at);
      for (let k = 0; k < take; ++k) {
        const l = buf[(this.at + k) * 2];
        const r = buf[(this.at + k) * 2 + 1];
        left[i + k] = l;
        right[i + k] = r;
        const a = Math.max(Math.abs(l), Math.abs(r));
        if (a > this.peak) this.peak = a;
      }
      i += take;
      this.at += take;
      this.played += take;
      if (this.at === frames) {
        this.queue.shift();
        this.at = 0;
      }
    }
    if (i < n) {
      left.fill(0, i);
      right.fill(0, i);
      // Silence before the first buffer is the show's start-up, not an underrun.
      if (this.running && this.played > 0) {
        if (!this.dry) ++this.gaps;
        this.underruns += n - i;
        this.dry = true;
      }
    } else {
      this.dry = false;
    }
    // Report about 100 times a second.
    if (currentFrame - this.lastReport >= sampleRate / 100 || i < n) {
      this.lastReport = currentFrame;
      // frame: the context frame at which the last played frame ends.
      const report = { played: this.played, received: this.received, underruns: this.underruns,
                       gaps: this.gaps, peak: this.peak, frame: currentFrame + n };
      this.port.postMessage(report);
      if (this.source) this.source.postMessage({ played: this.played });
    }
    return true;
  }
}

registerProcessor('tavik-output', TavikOutput);
