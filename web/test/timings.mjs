// How long the page takes to open save files, against the native savf on the same machine: for
// each real save file (../shared/real-savf) and a generated 1 GiB one, the time from choosing
// the file to its listing, and to its check, in headless Chromium; and `savf list` and
// `savf check` on the same file. Prints a table with the ratios. A benchmark, not a test:
//   VELD_SITE=... VELD_SAVF=... VELD_MKSAVF=... node web/test/timings.mjs [FILE...]
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, mksavf, openPage, savf, scratch, serve } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const real = process.env.VELD_REAL_SAVF || join(here, '../../../shared/real-savf');
let files = process.argv.slice(2);
const work = scratch('veld-web-timings-');
if (files.length === 0) {
  for (const d of [real, join(real, 'new')])
    if (existsSync(d)) files.push(...readdirSync(d).filter((n) => n.toUpperCase().endsWith('.SAV')).map((n) => join(d, n)));
  const big = join(work.dir, 'BIG.SAV');
  spawnSync(mksavf, ['--bench-members', '1G', '-o', big], { stdio: 'inherit' });
  files.push(big);
}

// The best of three runs of the native command, in seconds.
function native(args, cwd) {
  let best = Infinity;
  for (let i = 0; i < 3; i++) {
    const start = process.hrtime.bigint();
    spawnSync(savf, args, { cwd, stdio: 'ignore' });
    best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e9);
  }
  return best;
}

const server = await serve();
const browser = await launch();
const rows = [];
try {
  for (const path of files) {
    const name = basename(path);
    const times = { listed: Infinity, checked: Infinity };
    for (let i = 0; i < 3; i++) {
      const { page } = await openPage(browser, server.origin);
      const input = await page.$('input[type=file]');
      const start = Date.now();
      await input.uploadFile(path);
      const section = `section.save[aria-label="${name}"]`;
      await page.waitForSelector(`${section}:is([data-state="listed"], [data-state="checked"], [data-state="failed"])`, { timeout: 600000 });
      times.listed = Math.min(times.listed, (Date.now() - start) / 1000);
      await page.waitForSelector(`${section}:is([data-state="checked"], [data-state="failed"])`, { timeout: 600000 });
      times.checked = Math.min(times.checked, (Date.now() - start) / 1000);
      await page.close();
    }
    const list = native(['list', name], dirname(path));
    const check = native(['check', name], dirname(path));
    rows.push([name, times.listed, list, times.listed / list, times.checked, check, times.checked / check]);
  }
} finally {
  await browser.close();
  await server.close();
  work.close();
}

const f = (s) => s.toFixed(3);
console.log('| file | page: listed (s) | savf list (s) | ratio | page: checked (s) | savf check (s) | ratio |');
console.log('|---|---:|---:|---:|---:|---:|---:|');
for (const [name, pl, nl, rl, pc, nc, rc] of rows) console.log(`| ${name} | ${f(pl)} | ${f(nl)} | ${rl.toFixed(1)} | ${f(pc)} | ${f(nc)} | ${rc.toFixed(1)} |`);
