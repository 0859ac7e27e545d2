// A small static server for the site folder, as a plain static host serves it (no special
// headers). Test views of the same folder: /missing/... answers 404 for tavik2.dat,
// /damaged/... serves tavik1.dat with bytes overwritten in the middle of its data, /short/...
// serves the first two thirds of tavik2.dat as if that were the whole file, and /cut/... announces
// the whole tavik2.dat but breaks the connection after half of it, /badwasm/... serves tavik.wasm
// with bytes overwritten in the middle of its code.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.dat': 'application/octet-stream',
};

export function serveSite(root, port = 0) {
  const server = createServer(async (req, res) => {
    let path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    let view = '';
    for (const v of ['/missing/', '/damaged/', '/short/', '/cut/', '/badwasm/']) {
      if (path.startsWith(v)) {
        view = v;
        path = path.slice(v.length - 1);
      }
    }
    if (path.endsWith('/')) path += 'index.html';
    const file = normalize(join(root, path));
    if (!file.startsWith(normalize(root)) || (view === '/missing/' && path === '/tavik2.dat')) {
      res.writeHead(404).end();
      return;
    }
    try {
      let body = await readFile(file);
      if (view === '/damaged/' && path === '/tavik1.dat') {
        body = Buffer.from(body);
        body.fill(0x5a, body.length >> 2, (body.length >> 2) + 4096);
      }
      if (view === '/badwasm/' && path === '/tavik.wasm') {
        body = Buffer.from(body);
        body.fill(0xff, body.length >> 1, (body.length >> 1) + 64);
      }
      if (view === '/short/' && path === '/tavik2.dat') body = body.subarray(0, Math.floor(body.length * 2 / 3));
      res.writeHead(200, {
        'Content-Type': kTypes[extname(file)] || 'application/octet-stream',
        'Content-Length': body.length,
        'Cache-Control': 'no-store',
      });
      if (view === '/cut/' && path === '/tavik2.dat') {
        res.write(body.subarray(0, body.length >> 1), () => setTimeout(() => res.destroy(), 50));
        return;
      }
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((resolve) => {
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

// node serve.mjs SITE [PORT]: serves until stopped.
if (import.meta.url === `file://${process.argv[1]}`) {
  const server = await serveSite(process.argv[2], Number(process.argv[3] || 8080));
  console.log(`serving ${process.argv[2]} on http://127.0.0.1:${server.address().port}/`);
}
