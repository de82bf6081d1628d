// The page in a real browser (headless Chromium): every real save file gives what savf gives
// (JSON, CSV, the check, the tree of sources in the ZIP), damaged and foreign files show their
// findings, a member opens as text, the page is usable by keyboard at 400 and 1920 px, a
// 1 GiB save file lists in little memory without a long task, and no request leaves the
// page's origin.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, readdirSync, readFileSync, statSync, truncateSync, writeFileSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { unzipSync } from 'fflate';
import { catchDownloads, ensureArtefacts, launch, mksavf, openFiles, openPage, runSavf, scratch, serve, treeOf } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const realFolder = process.env.VELD_REAL_SAVF || join(here, '../../../shared/real-savf');
const realFiles = existsSync(realFolder)
  ? [realFolder, join(realFolder, 'new')]
      .filter((d) => existsSync(d))
      .flatMap((d) => readdirSync(d).filter((n) => n.toUpperCase().endsWith('.SAV')).map((n) => join(d, n)))
  : [];
const sample = join(here, '../../sample/SAMPLE.SAV');

let server;
let browser;
let downloads;
const allRequests = [];

before(async () => {
  server = await serve();
  browser = await launch();
  downloads = await catchDownloads(browser);
});

after(async () => {
  await browser?.close();
  await server?.close();
  downloads?.close();
});

async function newPage(options) {
  const p = await openPage(browser, server.origin, options);
  allRequests.push(p.requests);
  return p;
}

function button(section, name) {
  return section.$(`::-p-aria([name="${name}"][role="button"])`);
}

async function download(section, name, fileName) {
  const b = await button(section, name);
  return downloads.take(fileName, () => b.click());
}

function stem(name) {
  return name.replace(/\.[^.]*$/, '');
}

async function verdictLines(section) {
  return section.$$eval('.verdict li', (items) => items.map((li) => li.textContent));
}

// What savf check says of a file, without the file name before each line.
function checkLines(path) {
  const name = basename(path);
  const r = runSavf(['check', name], dirname(path));
  return r.out
    .toString()
    .split('\n')
    .filter((l) => l !== '' && l !== `${name}: ok`)
    .map((l) => l.slice(name.length + 2));
}

// The local date and time of each entry of a ZIP, from its central directory, as
// [year, month, day, hour, minute, even second].
function zipTimes(bytes) {
  const end = bytes.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  const count = bytes.readUInt16LE(end + 10);
  const times = new Map();
  for (let at = bytes.readUInt32LE(end + 16), i = 0; i < count; ++i) {
    const time = bytes.readUInt16LE(at + 12);
    const date = bytes.readUInt16LE(at + 14);
    const nameLength = bytes.readUInt16LE(at + 28);
    const name = bytes.toString('utf8', at + 46, at + 46 + nameLength);
    times.set(name, [(date >> 9) + 1980, (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2]);
    at += 46 + nameLength + bytes.readUInt16LE(at + 30) + bytes.readUInt16LE(at + 32);
  }
  return times;
}

async function closeFile(page, section) {
  const name = await section.evaluate((s) => s.getAttribute('aria-label'));
  await (await button(section, `Close ${name}`)).click();
}

describe('every real save file gives in the page what savf gives', { skip: realFiles.length === 0 && 'no ../shared/real-savf' }, () => {
  for (const path of realFiles) {
    test(basename(path), async () => {
      const name = basename(path);
      // A page of its own: Chromium holds back a page's downloads past the first few.
      const { page } = await newPage();
      const [section] = await openFiles(page, [path]);

      const json = await download(section, 'Download JSON', `${stem(name)}.json`);
      assert.equal(json.toString(), runSavf(['list', '--json', name], dirname(path)).out.toString());
      const csv = await download(section, 'Download CSV', `${stem(name)}.csv`);
      assert.ok(csv.equals(runSavf(['list', '--csv', name], dirname(path)).out), 'the CSV is the bytes of savf list --csv');

      assert.deepEqual(await verdictLines(section), checkLines(path));

      const zipBytes = await download(section, 'Download sources (ZIP)', `${stem(name)}.zip`);
      const zip = unzipSync(zipBytes);
      const out = scratch('veld-web-extract-');
      try {
        runSavf(['extract', name, '-o', join(out.dir, stem(name))], dirname(path));
        const expected = treeOf(out.dir);
        assert.deepEqual(Object.keys(zip).sort(), [...expected.keys()].sort());
        for (const [file, bytes] of expected) assert.ok(Buffer.from(zip[file]).equals(bytes), `${file} has savf extract's bytes`);
        // Each entry has the time savf extract gives its file, in the ZIP's local form (to 2 seconds).
        const times = zipTimes(zipBytes);
        for (const file of expected.keys()) {
          const t = statSync(join(out.dir, file)).mtime;
          const local = [t.getFullYear(), t.getMonth() + 1, t.getDate(), t.getHours(), t.getMinutes(), t.getSeconds() & ~1];
          assert.deepEqual(times.get(file), local, `${file} has savf extract's time`);
        }
      } finally {
        out.close();
      }
      await closeFile(page, section);
      assert.equal(await page.$('section.save'), null, 'the file is closed');
      await page.close();
    });
  }
});

describe('damaged and foreign files show what is wrong', () => {
  const work = scratch('veld-web-damaged-');
  after(() => work.close());
  // Each case: how the copy is made, and what the page must say.
  const base = realFiles.find((f) => basename(f) === 'NOXDB.SAV') || sample;
  const cases = [
    {
      name: 'CUT.SAV',
      about: 'a copy cut inside an entry',
      make: (p) => {
        copyFileSync(base, p);
        truncateSync(p, Math.floor(statSync(base).size / 528 / 2) * 528);
      },
    },
    {
      name: 'FLIPPED.SAV',
      about: 'a copy with a damaged record number and damaged bytes',
      make: (p) => {
        const bytes = readFileSync(base);
        bytes[528 * 20 + 515] ^= 0xff;
        for (let i = 528 * 40; i < 528 * 40 + 400; i++) bytes[i] ^= 0x5a;
        writeFileSync(p, bytes);
      },
    },
    { name: 'NOTES.SAV', about: 'a text file', make: (p) => writeFileSync(p, 'not a save file at all\n'), notSave: true },
    { name: 'EMPTY.SAV', about: 'an empty file', make: (p) => writeFileSync(p, ''), notSave: true },
  ];

  for (const c of cases) {
    test(c.about, async () => {
      const path = join(work.dir, c.name);
      c.make(path);
      const { page, errors } = await newPage();
      const [section] = await openFiles(page, [path]);
      if (c.notSave) {
        const said = await section.$eval('[role="alert"]', (p) => p.textContent);
        const why = runSavf(['check', c.name], work.dir).out.toString().trim().replace(`${c.name}: not a save file: `, '');
        assert.equal(said, `${c.name} is not a save file: ${why}`);
      } else {
        const lines = await verdictLines(section);
        assert.ok(lines.length > 0, 'the findings are shown');
        assert.deepEqual(lines, checkLines(path));
        assert.match(await section.$eval('.verdict', (v) => v.textContent), /^Damaged: \d+ findings?\./);
      }
      assert.deepEqual(errors, []);
      await page.close();
    });
  }
});

describe('a source member in the page', { skip: !realFiles.some((f) => basename(f) === 'NOXDB.SAV') && 'no NOXDB.SAV' }, () => {
  test('opens as text with line numbers, with sequence numbers and dates on request, and downloads as savf extract writes it', async () => {
    const path = realFiles.find((f) => basename(f) === 'NOXDB.SAV');
    const { page } = await newPage();
    const [section] = await openFiles(page, [path]);
    const out = scratch('veld-web-member-');
    try {
      runSavf(['extract', 'NOXDB.SAV', '-o', join(out.dir, 'plain'), 'QRPGLEREF/*'], dirname(path));
      runSavf(['extract', 'NOXDB.SAV', '-o', join(out.dir, 'seq'), '--with-seq', 'QRPGLEREF/*'], dirname(path));
      const members = readdirSync(join(out.dir, 'plain/NOXDB/QRPGLEREF')).sort();
      const file = members[0];
      const member = stem(file);
      const expected = readFileSync(join(out.dir, 'plain/NOXDB/QRPGLEREF', file), 'utf8');
      const expectedSeq = readFileSync(join(out.dir, 'seq/NOXDB/QRPGLEREF', file), 'utf8');

      await (await section.$('button.expand[aria-label$=" of NOXDB/QRPGLEREF"]')).click();
      await (await button(section, `Open NOXDB/QRPGLEREF(${member})`)).click();
      await page.waitForFunction(() => document.querySelectorAll('#member-lines tr').length > 0);
      const shown = await page.$$eval('#member-lines tbody tr', (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)));
      assert.deepEqual(shown.map((r) => r[0]), shown.map((_, i) => String(i + 1)), 'lines are numbered from 1');
      assert.equal(shown.map((r) => `${r[1]}\n`).join(''), expected);

      await page.click('#member-seq');
      const withSeq = await page.$$eval('#member-lines tbody tr', (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)));
      assert.equal(withSeq.map((r) => `${r[1]}${r[2]}\n`).join(''), expectedSeq);

      const bytes = await downloads.take(file, () => page.click('#member-download'));
      assert.equal(bytes.toString(), expected);
      await page.keyboard.press('Escape');
      assert.equal(await page.$eval('#member', (d) => d.open), false, 'Escape closes the member');
    } finally {
      out.close();
      await page.close();
    }
  });
});

describe('the page itself', () => {
  const real = realFiles.find((f) => basename(f) === 'NOXDB.SAV') || sample;

  test('one file input and the downloads, each reachable by its accessible name', async () => {
    const { page } = await newPage();
    assert.equal(await page.$$eval('input[type=file]', (i) => i.length), 1);
    const input = await page.$('input[type=file]');
    const ax = await page.accessibility.snapshot({ root: input, interestingOnly: false });
    assert.equal(ax.name, 'Save files to open', 'the file input is named by its label');
    const [section, other] = await openFiles(page, [real, sample]);
    assert.ok(other, 'two files chosen at once both open');
    for (const name of ['Download JSON', 'Download CSV', 'Download sources (ZIP)']) assert.ok(await button(section, name), name);
    assert.ok(await section.$('::-p-aria([name="Filter objects"])'), 'the search box is labelled');
    assert.ok(await section.$('::-p-aria([name="Restores on release"])'), 'the release picker is labelled');
    await page.close();
  });

  test('works by keyboard: open, sort, filter, expand and open a member, close it', async () => {
    const { page } = await newPage();
    let focused = '';
    for (let i = 0; i < 10 && focused !== 'files'; i++) {
      await page.keyboard.press('Tab');
      focused = await page.evaluate(() => document.activeElement.id);
    }
    assert.equal(focused, 'files', 'the file input is reached with Tab');
    const [section] = await openFiles(page, [real]);
    const sortButton = await section.$('th button.sort');
    await sortButton.focus();
    await page.keyboard.press('Enter');
    assert.equal(await section.$eval('th', (th) => th.getAttribute('aria-sort')), 'ascending');
    await page.keyboard.press('Enter');
    assert.equal(await section.$eval('th', (th) => th.getAttribute('aria-sort')), 'descending');
    const filter = await section.$('input[type=search]');
    await filter.focus();
    await page.keyboard.type('*FILE');
    const types = await section.$$eval('table.list:not(.inner) > tbody > tr:not(.members) > td:nth-child(3)', (c) => c.map((x) => x.textContent));
    assert.ok(types.length > 0 && types.every((t) => t === '*FILE'), `only *FILE objects are left: ${types}`);
    const expand = await section.$('button.expand');
    await expand.focus();
    await page.keyboard.press('Enter');
    assert.equal(await expand.evaluate((b) => b.getAttribute('aria-expanded')), 'true');
    const open = await section.$('tr.members:not([hidden]) .actions button');
    if (open) {
      await open.focus();
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => document.getElementById('member').open);
      await page.keyboard.press('Escape');
      assert.equal(await page.$eval('#member', (d) => d.open), false);
    }
    await page.close();
  });

  test('a save of many objects shows the first thousand until all are asked for', { skip: !mksavf && 'no mksavf' }, async () => {
    const work = scratch('veld-web-many-');
    try {
      const lines = ['format realistic', 'save target=V7R4M0', 'library MANY command=SAVOBJ'];
      for (let i = 0; i < 1200; i++) lines.push(`object A${String(i).padStart(5, '0')} type=*DTAARA text="Area ${i}"`);
      writeFileSync(join(work.dir, 'many.txt'), `${lines.join('\n')}\n`);
      assert.equal(runMksavf(['-o', join(work.dir, 'MANY.SAV'), join(work.dir, 'many.txt')]), 0);
      const { page } = await newPage();
      const [section] = await openFiles(page, [join(work.dir, 'MANY.SAV')]);
      const rows = () => section.$$eval('table.list:not(.inner) > tbody > tr', (r) => r.length);
      assert.equal(await rows(), 1000);
      assert.equal(await section.$eval('.count', (c) => c.textContent), '1200 objects');
      await (await button(section, 'Show all 1200 objects')).click();
      assert.equal(await rows(), 1200);
      const filter = await section.$('input[type=search]');
      await filter.type('area 119');
      assert.equal(await section.$eval('.count', (c) => c.textContent), '11 of 1200 objects');
      await page.close();
    } finally {
      work.close();
    }
  });

  test('a save file dropped on the page opens', async () => {
    const { page } = await newPage();
    const bytes = readFileSync(sample).toString('base64');
    await page.evaluate((b64) => {
      const data = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([data], 'DROPPED.SAV'));
      document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, bytes);
    await page.waitForSelector('section.save[aria-label="DROPPED.SAV"][data-state="checked"]');
    await page.close();
  });

  test('the release picker says where the save restores', async () => {
    const { page } = await newPage();
    const [section] = await openFiles(page, [real]);
    const target = await section.$eval('.header', (dl) => {
      const item = [...dl.querySelectorAll('div')].find((d) => d.querySelector('dt').textContent === 'Target release');
      return item.querySelector('dd').textContent;
    });
    const select = await section.$('select');
    const options = await select.$$eval('option', (o) => o.map((x) => x.textContent));
    for (const release of options) {
      await select.select(await select.$eval(`option:nth-child(${options.indexOf(release) + 1})`, (o) => o.value));
      await page.waitForFunction((s, r) => s.querySelector('output').textContent.includes(r), {}, section, release);
      const words = await section.$eval('output', (o) => o.textContent);
      const native = runSavf(['check', basename(real), '--release', release], dirname(real)).out.toString();
      const restores = native.includes(`: restores on ${release}`);
      assert.equal(words.startsWith(`Restores on ${release}`), restores, `${release}: ${words} / ${native}`);
      assert.ok(words.includes(`target release ${target}`), words);
    }
    await page.close();
  });

  test('a ZIP past the limit is not made in memory, and the page says what to do', async () => {
    const { page } = await newPage({ query: '?zip-limit=2000' });
    const [section] = await openFiles(page, [real]);
    await (await button(section, 'Download sources (ZIP)')).click();
    await page.waitForFunction((s) => /larger than/.test(s.querySelector('.downloads .note').textContent), {}, section);
    await page.close();
  });

  test('a screenshot with a real file open and the members of one of its files shown', async () => {
    const { page } = await newPage({ width: 1280, height: 1000 });
    const [section] = await openFiles(page, [real]);
    const expand = await section.$$('button.expand');
    if (expand.length > 0) await expand[expand.length - 1].click();
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.screenshot({ path: join(ensureArtefacts(), 'page.png'), fullPage: true });
    await page.close();
  });

  for (const width of [400, 1920]) {
    test(`readable at ${width} px: nothing wider than the window, a screenshot kept`, async () => {
      const { page } = await newPage({ width, height: 1000 });
      const [section] = await openFiles(page, [real]);
      const expand = await section.$('button.expand');
      if (expand) await expand.click();
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      assert.ok(overflow <= 0, `the page is ${overflow} px wider than the window`);
      const folder = ensureArtefacts();
      await page.screenshot({ path: join(folder, `page-${width}.png`) });
      await page.close();
    });
  }
});

describe('a 1 GiB save file', { skip: !mksavf && 'no mksavf' }, () => {
  test('lists in the page with its memory below 64 MiB, a progress bar, and no main-thread task of a second', { timeout: 600000 }, async () => {
    const work = scratch('veld-web-big-');
    try {
      const path = join(work.dir, 'BIG.SAV');
      const made = runMksavf(['--bench-members', '1G', '-o', path]);
      assert.equal(made, 0);
      const { page } = await newPage();
      const session = await page.createCDPSession();
      await session.send('Performance.enable');
      // The main thread's tasks are had from a trace of the whole load; a task of the test's
      // own of 200 ms first shows that the trace sees long tasks.
      await page.tracing.start({ categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline'] });
      await page.evaluate(() => {
        const end = performance.now() + 200;
        while (performance.now() < end);
      });
      const input = await page.$('input[type=file]');
      await input.uploadFile(path);
      await page.waitForSelector('section.save progress');
      const samples = [];
      const sample = async () => {
        const { metrics } = await session.send('Performance.getMetrics');
        const heap = metrics.find((m) => m.name === 'JSHeapUsedSize').value;
        const wasm = await page.evaluate(() => window.savfStats.wasmMemory);
        samples.push({ heap, wasm });
      };
      const state = () => page.$eval('section.save', (s) => s.dataset.state);
      let seenProgress = 0;
      while (!['checked', 'failed'].includes(await state())) {
        await sample();
        seenProgress = Math.max(seenProgress, await page.$eval('section.save', (s) => s.querySelector('progress')?.value ?? 0));
        await new Promise((r) => setTimeout(r, 250));
      }
      assert.equal(await state(), 'checked');
      await sample();
      const [worker] = page.workers();
      const { usedSize } = await worker.client.send('Runtime.getHeapUsage');
      const peakHeap = Math.max(...samples.map((s) => s.heap));
      const wasm = Math.max(...samples.map((s) => s.wasm));
      const total = peakHeap + wasm + usedSize;
      console.log(
        `1 GiB save file: page JS heap ${(peakHeap / 2 ** 20).toFixed(1)} MiB (peak), Worker JS heap ${(usedSize / 2 ** 20).toFixed(1)} MiB, ` +
          `WebAssembly memory ${(wasm / 2 ** 20).toFixed(1)} MiB: ${(total / 2 ** 20).toFixed(1)} MiB`,
      );
      assert.ok(total < 64 * 2 ** 20, `the page took ${(total / 2 ** 20).toFixed(1)} MiB`);
      assert.ok(seenProgress > 0, 'the progress bar moved');
      const trace = JSON.parse(Buffer.from(await page.tracing.stop()).toString());
      const runs = trace.traceEvents.filter((e) => e.name === 'RunTask' && e.dur);
      const own = runs.find((e) => e.dur >= 200000);
      assert.ok(own, "the trace sees the test's own task of 200 ms");
      // The page's main thread is the one that ran the test's own task.
      const tasks = runs.filter((e) => e.pid === own.pid && e.tid === own.tid && e !== own).map((e) => e.dur / 1000);
      const longest = Math.max(0, ...tasks);
      console.log(`1 GiB save file: ${tasks.length} main-thread tasks, the longest ${longest.toFixed(0)} ms`);
      assert.ok(longest < 1000, `a main-thread task took ${longest.toFixed(0)} ms`);
      const objects = await page.$eval('section.save .count', (c) => c.textContent);
      assert.match(objects, /^\d+ objects$/);
      await page.close();
    } finally {
      work.close();
    }
  });
});

describe('requests', () => {
  test('no request of any page left its origin', () => {
    const urls = allRequests.flat();
    assert.ok(urls.length > 0);
    const away = urls.filter((u) => !u.startsWith(`${server.origin}/`) && !u.startsWith('blob:') && !u.startsWith('data:'));
    assert.deepEqual(away, []);
    for (const asked of ['/index.html', '/main.js', '/worker.js', '/savf.js', '/savf.wasm', '/style.css'])
      assert.ok(server.asked.includes(asked) || (asked === '/index.html' && server.asked.includes('/')), `${asked} was served`);
  });
});

function runMksavf(args) {
  return spawnSync(mksavf, args, { stdio: 'inherit' }).status;
}
