// What the browser tests stand on: the site served from 127.0.0.1, the system's Chromium
// driven by puppeteer-core, downloads caught through the DevTools protocol, and the native
// savf whose output the page must give.
//
// Settings (environment): VELD_SITE the site folder; VELD_SAVF and VELD_MKSAVF the native
// programs; CHROMIUM the browser (else chromium, chromium-browser or google-chrome on PATH);
// VELD_ARTEFACTS where screenshots go.
import { spawnSync } from 'node:child_process';
import { accessSync, constants, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { delimiter, extname, join, relative } from 'node:path';
import puppeteer from 'puppeteer-core';

export const site = process.env.VELD_SITE;
export const savf = process.env.VELD_SAVF;
export const mksavf = process.env.VELD_MKSAVF;
export const artefacts = process.env.VELD_ARTEFACTS || join(tmpdir(), 'veld-web-artefacts');

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
      const path = join(dir, name);
      try {
        accessSync(path, constants.X_OK);
        return path;
      } catch {
        // not here
      }
    }
  }
  throw new Error('no Chromium found: install the chromium package or set CHROMIUM');
}

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.map': 'application/json',
};

// A static server of the site on 127.0.0.1; every path it was asked for is kept.
export async function serve() {
  const asked = [];
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    asked.push(path);
    const file = join(site, path === '/' ? 'index.html' : path);
    if (relative(site, file).startsWith('..')) {
      response.writeHead(403).end();
      return;
    }
    try {
      const body = readFileSync(file);
      response.writeHead(200, { 'Content-Type': kTypes[extname(file)] || 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { origin: `http://127.0.0.1:${server.address().port}`, asked, close: () => new Promise((r) => server.close(r)) };
}

// The system's Chromium, headless, with a fresh profile; --no-sandbox only as root, where
// Chromium does not start without it.
export async function launch() {
  const profile = mkdtempSync(join(tmpdir(), 'veld-web-profile-'));
  const args = [
    '--headless',
    '--disable-gpu',
    '--disable-background-networking',
    '--disable-component-update',
    '--no-first-run',
    `--user-data-dir=${profile}`,
  ];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: findChromium(), ignoreDefaultArgs: true, args, pipe: true });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

// Downloads of the browser into a folder, each awaited by its suggested name.
export async function catchDownloads(browser) {
  const folder = mkdtempSync(join(tmpdir(), 'veld-web-downloads-'));
  const session = await browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allowAndName', downloadPath: folder, eventsEnabled: true });
  const names = new Map(); // guid -> suggested name
  const waiting = [];
  session.on('Browser.downloadWillBegin', (e) => names.set(e.guid, e.suggestedFilename));
  session.on('Browser.downloadProgress', (e) => {
    if (e.state !== 'completed' && e.state !== 'canceled') return;
    const name = names.get(e.guid);
    const i = waiting.findIndex((w) => w.name === name);
    if (i < 0) return;
    const [w] = waiting.splice(i, 1);
    if (e.state === 'canceled') w.reject(new Error(`download of ${name} canceled`));
    else w.resolve(readFileSync(join(folder, e.guid)));
  });
  return {
    // The bytes of the next download of this name; `start` makes it begin.
    async take(name, start) {
      const done = new Promise((resolve, reject) => waiting.push({ name, resolve, reject }));
      await start();
      return done;
    },
    close: () => rmSync(folder, { recursive: true, force: true }),
  };
}

// A page of the site, with every request it (and its Worker) makes kept.
export async function openPage(browser, origin, { width = 1280, height = 900, query = '' } = {}) {
  const page = await browser.newPage();
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  page.on('workercreated', (w) => w.on('request', (r) => requests.push(r.url())));
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.setViewport({ width, height });
  await page.goto(`${origin}/${query}`, { waitUntil: 'load' });
  return { page, requests, errors };
}

// Opens files through the page's one file input and waits until each is listed and checked
// (or said to be no save file); the section of each.
export async function openFiles(page, paths, { timeout = 120000 } = {}) {
  const input = await page.$('input[type=file]');
  await input.uploadFile(...paths);
  const sections = [];
  for (const path of paths) {
    const name = path.split('/').pop();
    const selector = `section.save[aria-label="${name}"]:is([data-state="checked"], [data-state="failed"])`;
    sections.push(await page.waitForSelector(selector, { timeout }));
  }
  return sections;
}

// The native savf run in `cwd`: its standard output as bytes, and its status.
export function runSavf(args, cwd) {
  const r = spawnSync(savf, args, { cwd, maxBuffer: 1 << 30 });
  if (r.error) throw r.error;
  return { out: r.stdout, err: r.stderr.toString(), status: r.status };
}

// Every file under a folder, by its path relative to `base`, with its bytes.
export function treeOf(folder, base = folder, out = new Map()) {
  for (const name of readdirSync(folder)) {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) treeOf(path, base, out);
    else out.set(relative(base, path), readFileSync(path));
  }
  return out;
}

export function scratch(prefix) {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  return { dir, close: () => rmSync(dir, { recursive: true, force: true }) };
}

export function ensureArtefacts() {
  mkdirSync(artefacts, { recursive: true });
  return artefacts;
}
