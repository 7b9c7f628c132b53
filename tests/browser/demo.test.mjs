// The demo page in headless Chromium, served from a trusted origin, against the headless host.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, resolve } from 'node:path';
import net from 'node:net';
import tls from 'node:tls';
import { chromium } from 'playwright-core';

const root = resolve(import.meta.dirname, '../..');
const buildDir = process.env.ORVANE_BUILD_DIR ?? join(root, 'build-test');
const hostBinary = join(buildDir, 'bin', 'orvane-plugin-host');
const hostName = process.env.ORVANE_PLUGIN_HOST_NAME ?? 'orvane.localhost';
const chromiumPath = process.env.CHROMIUM ?? '/usr/bin/chromium';
const TIMEOUT_MS = 15000;

const work = mkdtempSync(join(tmpdir(), 'orvane-browser-'));
let host, staticServer, browser, ports;
const logFile = join(work, 'host.log');

async function freePort() {
  return new Promise((done, fail) => {
    const server = net.createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

async function waitForPort(port) {
  for (let attempt = 0; attempt < 100; attempt++) {
    const open = await new Promise((done) => {
      const socket = net.connect(port, '127.0.0.1', () => { socket.destroy(); done(true); });
      socket.once('error', () => done(false));
    });
    if (open) return;
    await new Promise((wait) => setTimeout(wait, 100));
  }
  throw new Error(`nothing listens on port ${port}`);
}

// The SHA-256 of the server key, so Chromium trusts exactly this certificate and nothing else.
async function serverKeyHash(port) {
  return new Promise((done, fail) => {
    const socket = tls.connect({ host: '127.0.0.1', port, servername: hostName, rejectUnauthorized: false }, () => {
      const spki = socket.getPeerX509Certificate().publicKey.export({ type: 'spki', format: 'der' });
      socket.end();
      done(createHash('sha256').update(spki).digest('base64'));
    });
    socket.once('error', fail);
  });
}

function serveDemo(port) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
  const server = createServer((request, response) => {
    const path = new URL(request.url, 'http://x').pathname;
    const file = join(root, 'demo', path === '/' ? 'index.html' : path.slice(1));
    if (!file.startsWith(join(root, 'demo')) || !existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
    response.end(readFileSync(file));
  });
  return new Promise((done) => server.listen(port, '127.0.0.1', () => done(server)));
}

async function stopHost() {
  if (!host || host.exitCode !== null) return;
  const exited = new Promise((done) => host.once('exit', done));
  host.kill('SIGTERM');
  await exited;
}

before(async () => {
  ports = { http: await freePort(), https: await freePort(), page: await freePort() };
  const ini = join(work, 'host.ini');
  writeFileSync(ini, [
    '[Server]', 'Domains=localhost', 'ProxyMonitor=0',
    '[Server_HTTP]', `Port=${ports.http}`,
    '[Server_HTTPS]', `Port=${ports.https}`,
    '[Log]', `FileName=${logFile}`, '',
  ].join('\n'));
  host = spawn(hostBinary, ['--headless', '--ini', ini], {
    env: { ...process.env, XDG_CONFIG_HOME: join(work, 'config'), HOME: work },
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  await waitForPort(ports.http);
  await waitForPort(ports.https);
  staticServer = await serveDemo(ports.page);
  browser = await chromium.launch({
    executablePath: chromiumPath,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-quic',
      `--ignore-certificate-errors-spki-list=${await serverKeyHash(ports.https)}`],
  });
});

after(async () => {
  await browser?.close();
  staticServer?.close();
  await stopHost();
});

async function openDemo(origin) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const requests = [];
  page.on('request', (request) => requests.push(`${request.method()} ${request.url()}`));
  await page.goto(`${origin}/?http=${ports.http}&https=${ports.https}&host=${hostName}`);
  return { page, requests };
}

async function replyOf(page, button) {
  await page.click(button);
  await page.waitForFunction(
    () => document.getElementById('reply').textContent || document.getElementById('error').textContent,
    null, { timeout: TIMEOUT_MS });
  return {
    reply: await page.textContent('#reply'),
    error: await page.textContent('#error'),
  };
}

const sha256 = (text) => createHash('sha256').update(text, 'utf8').digest('hex');

for (const via of ['Http', 'Https']) {
  test(`a trusted page gets the plugin's replies over ${via.toUpperCase()}`, async () => {
    const { page, requests } = await openDemo(`http://localhost:${ports.page}`);

    const version = await replyOf(page, `#version${via}`);
    assert.equal(version.error, '');
    assert.match(version.reply, /version/i);

    await page.fill('#text', 'Привет, Orvane');
    const digest = await replyOf(page, `#digest${via}`);
    assert.equal(digest.error, '');
    assert.ok(digest.reply.includes(sha256('Привет, Orvane')), digest.reply);

    // application/json is not a simple content type, so the browser asked with a preflight first;
    // the browser does not show preflights to the page, the host's log does.
    assert.ok(requests.some((line) => line.startsWith('POST ')), requests.join('\n'));
    assert.match(readFileSync(logFile, 'utf8'), /Method=OPTIONS/);
    await page.context().close();
  });
}

test('a page of an untrusted origin gets no readable reply', async () => {
  const { page } = await openDemo(`http://127.0.0.1:${ports.page}`);
  const result = await replyOf(page, '#versionHttp');
  assert.equal(result.reply, '');
  assert.match(result.error, /failed/);
  await page.context().close();
});
