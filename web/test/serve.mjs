// A small static server for the site folder, as a plain static host serves it (no special
// headers). Two test views of the same folder: /missing/... answers 404 for tavik2.dat, and
// /damaged/... serves tavik1.dat with bytes overwritten in the middle of its data.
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
    for (const v of ['/missing/', '/damaged/']) {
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
      res.writeHead(200, {
        'Content-Type': kTypes[extname(file)] || 'application/octet-stream',
        'Content-Length': body.length,
        'Cache-Control': 'no-store',
      });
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
