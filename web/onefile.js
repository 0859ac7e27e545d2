// The one-file page's loader (tavik-VERSION.html, made by scripts/release.sh): the site's files
// travel inside the page as base64 in <script type="application/x-tavik-file" data-name=NAME>
// elements, placed before this script. The page fetches its archives and the program its wasm by
// name, and the audio output loads audio.js as a worklet module; here those names are answered
// from the embedded files, so the page plays from disk (file://) with no server, as the site does.
'use strict';

(function () {
  const files = new Map();
  const base64 = new Map();
  for (const el of document.querySelectorAll('script[type="application/x-tavik-file"]')) {
    base64.set(el.dataset.name, el.textContent.trim());
    const text = atob(base64.get(el.dataset.name));
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    files.set(el.dataset.name, bytes);
    el.remove();
  }
  const kTypes = { '.wasm': 'application/wasm', '.js': 'text/javascript' };
  const typeOf = (name) => kTypes[name.slice(name.lastIndexOf('.'))] || 'application/octet-stream';
  const embedded = (url) => {
    const name = String(url instanceof Request ? url.url : url).split(/[?#]/)[0].split('/').pop();
    return files.has(name) ? name : null;
  };

  const siteFetch = window.fetch.bind(window);
  window.fetch = (url, init) => {
    const name = embedded(url);
    if (!name) return siteFetch(url, init);
    const bytes = files.get(name);
    return Promise.resolve(new Response(bytes, {
      headers: { 'Content-Type': typeOf(name), 'Content-Length': String(bytes.length) },
    }));
  };

  // Worklet modules from a file:// page: a data: URL of the embedded script. (Chromium refuses
  // a Blob URL there: the page's origin is opaque, and the worklet's fetch of blob:null/... fails.)
  if (window.AudioWorklet) {
    const addModule = AudioWorklet.prototype.addModule;
    AudioWorklet.prototype.addModule = function (url, options) {
      const name = embedded(url);
      if (name) url = `data:${typeOf(name)};base64,${base64.get(name)}`;
      return addModule.call(this, url, options);
    };
  }
})();
