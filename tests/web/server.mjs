// A static web server on 127.0.0.1 for the page's folder, recording every request it gets.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

export async function startServer(root) {
  const requests = [];
  const server = http.createServer((request, response) => {
    requests.push(request.url);
    const file = path.join(root, path.normalize(decodeURIComponent(request.url.split('?')[0])));
    if (!file.startsWith(root) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': file.endsWith('.html') ? 'text/html; charset=utf-8' : 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: 'http://127.0.0.1:' + server.address().port + '/', requests, close: () => server.close() };
}
