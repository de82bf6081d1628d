// The page: save files chosen or dropped, each read by the Worker (worker.js) and shown as
// savf shows it: its header, its check, its objects and members, its saved save files, and
// the downloads of its JSON, CSV, sources and members.

// A ZIP up to this size is made in memory and downloaded; a larger one is written to a file
// the user picks, where the browser lets a page do that.
const kZipLimit = Number(new URLSearchParams(location.search).get('zip-limit')) || 256 * 1024 * 1024;

// ---------------------------------------------------------------------------------------------
// The Worker, one request at a time.

const worker = new Worker('worker.js');
let nextId = 0;
const pending = new Map(); // id -> {resolve, reject, progress, piece}
let queue = Promise.resolve();

// Numbers the tests (and the curious) can read: the Worker's WebAssembly memory, in bytes.
window.savfStats = { wasmMemory: 0 };

worker.onmessage = (event) => {
  const message = event.data;
  const p = pending.get(message.id);
  if (!p) return;
  if (message.progress) {
    if (p.progress) p.progress(message.progress.done, message.progress.total);
    return;
  }
  if (message.piece) {
    if (p.piece) p.piece(message.piece);
    return;
  }
  pending.delete(message.id);
  if (message.result && message.result.memory) window.savfStats.wasmMemory = message.result.memory;
  if ('error' in message) p.reject(new Error(message.error));
  else p.resolve(message.result);
};
worker.onerror = (event) => {
  for (const p of pending.values()) p.reject(new Error(event.message || 'the Worker stopped'));
  pending.clear();
};

function ask(request, { progress, piece } = {}) {
  const run = () =>
    new Promise((resolve, reject) => {
      const id = ++nextId;
      pending.set(id, { resolve, reject, progress, piece });
      worker.postMessage({ id, ...request });
    });
  const answer = queue.then(run, run);
  queue = answer.catch(() => {});
  return answer;
}

// ---------------------------------------------------------------------------------------------
// Small helpers.

function el(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [k, v] of Object.entries(attributes)) {
    if (v === null || v === undefined || v === false) continue;
    if (k === 'class') node.className = v;
    else if (k === 'text') node.textContent = v;
    else if (k.startsWith('on')) node.addEventListener(k.slice(2), v);
    else node.setAttribute(k, v === true ? '' : v);
  }
  for (const c of children) if (c !== null && c !== undefined) node.append(c);
  return node;
}

function download(name, parts, type) {
  const url = URL.createObjectURL(new Blob(parts, { type }));
  const a = el('a', { href: url, download: name });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

function stem(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

function bytes(n) {
  if (n < 1024) return `${n} bytes`;
  const units = ['KiB', 'MiB', 'GiB', 'TiB'];
  let v = n;
  let u = -1;
  while (v >= 1024 && u < units.length - 1) {
    v /= 1024;
    u += 1;
  }
  return `${v.toFixed(v < 10 ? 1 : 0)} ${units[u]}`;
}

const releaseText = (r) => (r ? r.name || `0x${r.code}` : null);
const commandText = (c) => (c ? c.name || `0x${c.code}` : null);
const timeText = (t) => (t ? t.slice(0, 19).replace('T', ' ') : null);
const typeText = (o) => o.type || `0x${o.type_code}`;
const compressionText = (formats) => {
  const words = { chunked_lz: 'chunked LZ', control_runs: 'control-byte runs', unknown: 'unknown format' };
  return formats.length === 0 ? 'no' : `yes: ${formats.map((f) => words[f] || f).join(', ')}`;
};

// ---------------------------------------------------------------------------------------------
// A save (the file itself or a saved save file inside it): header and objects.

function headerList(save) {
  const machine = [save.machine_type, save.machine_model].filter(Boolean).join('-');
  const rows = [
    ['Save command', commandText(save.save_command)],
    ['Library', save.library],
    ['Saved at', timeText(save.saved_at)],
    ['Release saved on', releaseText(save.release_saved_on)],
    ['Target release', releaseText(save.target_release)],
    ['System', save.system_name],
    ['Serial number', save.serial_number],
    ['Machine', machine || null],
    ['Compression', compressionText(save.compression)],
    ['Objects', save.object_count === null ? null : String(save.object_count)],
    ['Size', `${bytes(save.size)} (${save.records} records)`],
  ];
  const dl = el('dl', { class: 'header' });
  for (const [term, value] of rows) {
    dl.append(el('div', {}, el('dt', { text: term }), el('dd', { text: value === null ? 'not given' : value, class: value === null ? 'none' : null })));
  }
  return dl;
}

const kColumns = [
  { key: 'library', title: 'Library' },
  { key: 'name', title: 'Object' },
  { key: 'type', title: 'Type', value: typeText },
  { key: 'attribute', title: 'Attribute' },
  { key: 'owner', title: 'Owner' },
  { key: 'size', title: 'Size', number: true },
  { key: 'text', title: 'Text', wraps: true },
];

const kFirstRows = 1000;

function cellValue(object, column) {
  return column.value ? column.value(object) : object[column.key];
}

// The objects of a save as a table sortable by any column, filtered by a search box. `place`
// says where the save lies for a member's request: the saved save files around it.
function objectsTable(save, place, context) {
  const wrap = el('div', { class: 'objects' });
  const uid = `t${Math.random().toString(36).slice(2, 9)}`;
  const search = el('input', { type: 'search', id: `${uid}-filter`, placeholder: 'name, type or text', autocomplete: 'off' });
  const count = el('span', { class: 'count', 'aria-live': 'polite' });
  wrap.append(el('div', { class: 'filter' }, el('label', { for: `${uid}-filter`, text: 'Filter objects' }), search, count));

  const table = el('table', { class: 'list' });
  const caption = el('caption', { class: 'visually-hidden', text: `Objects of ${place.label}` });
  const headRow = el('tr');
  const sort = { column: null, descending: false };
  const headers = kColumns.map((column) => {
    const button = el('button', { type: 'button', class: 'sort', text: column.title });
    const th = el('th', { scope: 'col', class: column.number ? 'number' : null }, button);
    button.addEventListener('click', () => {
      sort.descending = sort.column === column ? !sort.descending : false;
      sort.column = column;
      for (const h of headers) h.removeAttribute('aria-sort');
      th.setAttribute('aria-sort', sort.descending ? 'descending' : 'ascending');
      draw();
    });
    headRow.append(th);
    return th;
  });
  const tbody = el('tbody');
  table.append(caption, el('thead', {}, headRow), tbody);
  wrap.append(el('div', { class: 'scroll' }, table));

  const rows = save.objects.map((object, index) => ({ object, index, expanded: false }));

  function matches(row, words) {
    if (!words) return true;
    const o = row.object;
    const hay = [o.name, typeText(o), o.text || '', o.attribute || ''];
    for (const m of o.members || []) hay.push(m.name, m.text || '');
    return hay.some((h) => h.toLowerCase().includes(words));
  }

  function compare(a, b) {
    const c = sort.column;
    const x = cellValue(a.object, c);
    const y = cellValue(b.object, c);
    let r;
    if (x === null || x === undefined) r = y === null || y === undefined ? 0 : 1;
    else if (y === null || y === undefined) r = -1;
    else if (c.number) r = x - y;
    else r = String(x).localeCompare(String(y));
    if (sort.descending) r = -r;
    return r || a.index - b.index;
  }

  // A save of many objects shows the first kFirstRows that match until all are asked for, so
  // that no redraw holds the page up.
  let all = false;
  const more = el('button', { type: 'button', class: 'more', hidden: true });
  more.addEventListener('click', () => {
    all = true;
    draw();
  });
  wrap.append(more);

  function draw() {
    const words = search.value.trim().toLowerCase();
    const matching = rows.filter((r) => matches(r, words));
    if (sort.column) matching.sort(compare);
    const shown = all ? matching : matching.slice(0, kFirstRows);
    more.hidden = shown.length === matching.length;
    more.textContent = `Show all ${matching.length} objects`;
    const body = document.createDocumentFragment();
    for (const row of shown) {
      const o = row.object;
      const tr = el('tr');
      for (const column of kColumns) {
        const v = cellValue(o, column);
        tr.append(el('td', { class: column.number ? 'number' : column.wraps ? 'wraps' : null, text: v === null || v === undefined ? '' : String(v) }));
      }
      body.append(tr);
      const members = o.members || [];
      if (members.length > 0) {
        const panelId = `${uid}-m${row.index}`;
        const toggle = el('button', {
          type: 'button',
          class: 'expand',
          'aria-expanded': row.expanded ? 'true' : 'false',
          'aria-controls': panelId,
          text: `${members.length} member${members.length === 1 ? '' : 's'}`,
          'aria-label': `${members.length} member${members.length === 1 ? '' : 's'} of ${o.library}/${o.name}`,
        });
        tr.cells[1].append(' ', toggle);
        const memberRow = el('tr', { class: 'members', id: panelId, hidden: !row.expanded });
        memberRow.append(el('td', { colspan: String(kColumns.length) }, row.expanded ? membersTable(o, place, context) : null));
        toggle.addEventListener('click', () => {
          row.expanded = !row.expanded;
          toggle.setAttribute('aria-expanded', row.expanded ? 'true' : 'false');
          memberRow.hidden = !row.expanded;
          if (row.expanded && memberRow.cells[0].childElementCount === 0) memberRow.cells[0].append(membersTable(o, place, context));
        });
        body.append(memberRow);
      }
    }
    tbody.replaceChildren(body);
    count.textContent = matching.length === rows.length ? `${rows.length} objects` : `${matching.length} of ${rows.length} objects`;
  }
  search.addEventListener('input', draw);
  draw();
  return wrap;
}

function membersTable(file, place, context) {
  const source = file.file_kind && file.file_kind.source;
  const table = el('table', { class: 'list inner' });
  table.append(el('caption', { class: 'visually-hidden', text: `Members of ${file.library}/${file.name}` }));
  const head = el('tr');
  for (const t of ['Member', 'Source type', 'Text', 'Changed', 'Records']) head.append(el('th', { scope: 'col', text: t }));
  if (source) head.append(el('th', { scope: 'col', text: 'Source' }));
  table.append(el('thead', {}, head));
  const body = el('tbody');
  for (const m of file.members) {
    const tr = el('tr');
    tr.append(
      el('td', { text: m.name }),
      el('td', { text: m.source_type || '' }),
      el('td', { class: 'wraps', text: m.text || '' }),
      el('td', { text: timeText(m.changed) || '' }),
      el('td', { class: 'number', text: m.records_current === null ? '' : String(m.records_current) }),
    );
    if (source) {
      const key = { nesting: place.nesting, file: file.name, member: m.name };
      const label = `${file.library}/${file.name}(${m.name})`;
      tr.append(
        el(
          'td',
          { class: 'actions' },
          el('button', { type: 'button', text: 'Open', 'aria-label': `Open ${label}`, onclick: () => openMember(context, key, label) }),
          ' ',
          el('button', { type: 'button', text: 'Download', 'aria-label': `Download ${label}`, onclick: () => downloadMember(context, key, label) }),
        ),
      );
    }
    body.append(tr);
  }
  table.append(body);
  return el('div', { class: 'scroll' }, table);
}

// A save's header, objects and saved save files; `place` is where it lies.
function saveView(save, place, context) {
  const parts = [headerList(save)];
  if (save.objects.length > 0) parts.push(el('h4', { text: 'Objects' }), objectsTable(save, place, context));
  for (const n of save.nested) {
    const label = `${n.library}/${n.save_file}`;
    const inner = { nesting: [...place.nesting, { library: n.library, save_file: n.save_file }], label };
    const section = el('section', { class: 'nested' }, el('h4', { text: `Saved save file ${label}` }));
    if (n.save.not_a_save_file) section.append(el('p', { class: 'bad', text: `It holds no save that can be read: ${n.save.not_a_save_file}` }));
    else section.append(...saveView(n.save, inner, context));
    parts.push(section);
  }
  return parts;
}

// ---------------------------------------------------------------------------------------------
// One opened file.

function progressBar(label) {
  const bar = el('progress', { max: '100', value: '0' });
  const words = el('span', { text: label });
  const box = el('div', { class: 'progress', role: 'status' }, el('label', {}, words, ' ', bar));
  return {
    box,
    set(done, total) {
      const percent = total > 0 ? Math.floor((done * 100) / total) : 100;
      bar.value = percent;
      words.textContent = `${label} ${percent} %`;
    },
    label(text) {
      words.textContent = text;
    },
  };
}

async function openFile(file) {
  const section = el('section', { class: 'save', 'data-state': 'reading', 'aria-label': file.name });
  const title = el('h2', { text: file.name });
  const close = el('button', { type: 'button', class: 'close', text: 'Close', 'aria-label': `Close ${file.name}` });
  const bar = progressBar('Reading');
  section.append(el('div', { class: 'save-head' }, title, close), bar.box);
  document.getElementById('saves').prepend(section);
  const context = { file, handle: null, listing: null, section };
  close.addEventListener('click', async () => {
    section.remove();
    if (context.handle !== null) await ask({ op: 'close', handle: context.handle });
  });

  let opened;
  try {
    opened = await ask({ op: 'open', file }, { progress: (d, t) => bar.set(d, t) });
  } catch (e) {
    bar.box.remove();
    section.append(el('p', { class: 'bad', role: 'alert', text: `${file.name} could not be read: ${e.message}` }));
    section.dataset.state = 'failed';
    return;
  }
  context.handle = opened.handle;
  context.listing = opened.listing;
  const save = opened.listing;
  if (save.read_error || save.not_a_save_file) {
    bar.box.remove();
    const words = save.read_error ? `${file.name} could not be read: ${save.read_error}` : `${file.name} is not a save file: ${save.not_a_save_file}`;
    section.append(el('p', { class: 'bad', role: 'alert', text: words }));
    section.dataset.state = 'failed';
    return;
  }

  const verdict = el('div', { class: 'verdict', role: 'status', 'aria-live': 'polite' });
  const releases = releasePicker(context);
  const downloads = downloadButtons(context);
  bar.label('Checking');
  section.insertBefore(el('div', { class: 'summary' }, el('div', {}, el('h3', { text: 'Check' }), verdict, releases), downloads), bar.box.nextSibling);
  section.append(el('h3', { text: 'What it holds' }), ...saveView(save, { nesting: [], label: save.library || file.name }, context));
  section.dataset.state = 'listed';

  try {
    const checked = await ask({ op: 'check', handle: context.handle }, { progress: (d, t) => bar.set(d, t) });
    verdict.replaceChildren(...verdictView(checked));
    section.dataset.state = 'checked';
  } catch (e) {
    verdict.replaceChildren(el('p', { class: 'bad', text: `The check could not be made: ${e.message}` }));
    section.dataset.state = 'failed';
  }
  bar.box.remove();
}

function verdictView(checked) {
  if (checked.read_error) return [el('p', { class: 'bad', text: `It could not be read again: ${checked.read_error}` })];
  if (checked.not_a_save_file) return [el('p', { class: 'bad', text: `Not a save file: ${checked.not_a_save_file}` })];
  if (checked.lines.length === 0) return [el('p', { class: 'good', text: 'Whole: the check finds nothing wrong.' })];
  const n = checked.lines.length;
  const list = el('ul', { class: 'findings' });
  for (const line of checked.lines) list.append(el('li', { text: line }));
  return [el('p', { class: 'bad', text: `Damaged: ${n} finding${n === 1 ? '' : 's'}.` }), list];
}

let knownReleases = null;

function releasePicker(context) {
  const id = `r${Math.random().toString(36).slice(2, 9)}`;
  const select = el('select', { id });
  const output = el('output', { for: id, 'aria-live': 'polite' });
  const box = el('div', { class: 'release' }, el('label', { for: id, text: 'Restores on release' }), select, output);
  const target = context.listing.target_release;
  const answer = async () => {
    const code = Number.parseInt(select.value, 16);
    const name = select.selectedOptions[0].textContent;
    const { answer: a } = await ask({ op: 'restores', handle: context.handle, code });
    const targetWords = target ? `target release ${releaseText(target)}` : 'no target release';
    output.textContent =
      a === 'yes' ? `Restores on ${name} (${targetWords}).`
      : a === 'no' ? `Does not restore on ${name} (${targetWords}).`
      : `Cannot tell whether it restores on ${name} (${target ? `${targetWords} unknown` : targetWords}).`;
    output.className = a === 'yes' ? 'good' : 'bad';
  };
  (async () => {
    knownReleases = knownReleases || (await ask({ op: 'releases' }));
    for (const r of knownReleases) select.append(el('option', { value: r.code, text: r.name }));
    const pick = target && knownReleases.find((r) => r.code === target.code);
    select.value = pick ? pick.code : knownReleases[knownReleases.length - 1].code;
    await answer();
  })();
  select.addEventListener('change', answer);
  return box;
}

// ---------------------------------------------------------------------------------------------
// Downloads.

function downloadButtons(context) {
  const name = context.file.name;
  const note = el('p', { class: 'note', role: 'status' });
  const json = el('button', { type: 'button', text: 'Download JSON' });
  const csv = el('button', { type: 'button', text: 'Download CSV' });
  const zip = el('button', { type: 'button', text: 'Download sources (ZIP)' });
  json.addEventListener('click', async () => {
    download(`${stem(name)}.json`, [await ask({ op: 'json', handle: context.handle })], 'application/json');
  });
  csv.addEventListener('click', async () => {
    download(`${stem(name)}.csv`, [await ask({ op: 'csv', handle: context.handle })], 'text/csv');
  });
  zip.addEventListener('click', () => downloadZip(context, note, zip));
  return el(
    'div',
    { class: 'downloads' },
    el('h3', { text: 'Downloads' }),
    el('div', { class: 'buttons' }, json, csv, zip),
    el('p', { class: 'hint', text: `The sources come as the tree savf extract writes, with names that unpack on Windows too. A ZIP up to ${bytes(kZipLimit)} downloads at once; a larger one is written to a file you choose.` }),
    note,
  );
}

function zipNote(summary) {
  const s = summary;
  const words = [`${s.written} member${s.written === 1 ? '' : 's'} in the ZIP`];
  if (s.failed.length > 0) words.push(`${s.failed.length} could not be read (${s.failed.map((f) => `${f.member}: ${f.reason}`).join('; ')})`);
  if (s.left_out > 0) words.push(`${s.left_out} data member${s.left_out === 1 ? '' : 's'} left out`);
  return `${words.join(', ')}.`;
}

async function downloadZip(context, note, button) {
  const name = `${stem(context.file.name)}.zip`;
  const bar = progressBar('Making the ZIP');
  note.replaceChildren(bar.box);
  button.disabled = true;
  try {
    const made = await ask({ op: 'zip', handle: context.handle, limit: kZipLimit, stream: false }, { progress: (d, t) => bar.set(d, t) });
    if (!made.tooBig) {
      download(name, made.pieces, 'application/zip');
      note.textContent = zipNote(made.summary);
      return;
    }
    if (!window.showSaveFilePicker) {
      note.textContent = `The ZIP is larger than ${bytes(kZipLimit)}, and this browser does not let a page write a file that large. Use savf extract, or a browser with the File System Access API.`;
      return;
    }
    note.replaceChildren(
      `The ZIP is larger than ${bytes(kZipLimit)}. `,
      el('button', { type: 'button', text: 'Save the ZIP to a file…', onclick: () => streamZip(context, note, name) }),
    );
  } catch (e) {
    note.textContent = `The ZIP could not be made: ${e.message}`;
  } finally {
    button.disabled = false;
  }
}

async function streamZip(context, note, name) {
  let handle;
  try {
    handle = await window.showSaveFilePicker({ suggestedName: name, types: [{ description: 'ZIP', accept: { 'application/zip': ['.zip'] } }] });
  } catch {
    return; // the user did not pick a file
  }
  const writable = await handle.createWritable();
  const bar = progressBar('Writing the ZIP');
  note.replaceChildren(bar.box);
  let writing = Promise.resolve();
  try {
    const made = await ask(
      { op: 'zip', handle: context.handle, limit: Infinity, stream: true },
      { progress: (d, t) => bar.set(d, t), piece: (p) => (writing = writing.then(() => writable.write(p))) },
    );
    await writing;
    await writable.close();
    note.textContent = `${zipNote(made.summary)} Written to ${handle.name}.`;
  } catch (e) {
    await writable.abort().catch(() => {});
    note.textContent = `The ZIP could not be written: ${e.message}`;
  }
}

// ---------------------------------------------------------------------------------------------
// A source member, opened as text or downloaded.

const dialog = document.getElementById('member');
const seqBox = document.getElementById('member-seq');
let shownMember = null;

function drawMember() {
  const m = shownMember;
  const seq = seqBox.checked;
  const table = document.getElementById('member-lines');
  const body = el('tbody');
  m.lines.forEach((line, i) => {
    const tr = el('tr');
    tr.append(el('td', { class: 'ln', text: String(i + 1) }));
    if (seq) tr.append(el('td', { class: 'seq', text: line.prefix }));
    tr.append(el('td', { class: 'text', text: line.text }));
    body.append(tr);
  });
  const head = el('tr', {}, el('th', { scope: 'col', text: 'Line' }));
  if (seq) head.append(el('th', { scope: 'col', text: 'Sequence number and date' }));
  head.append(el('th', { scope: 'col', text: 'Text' }));
  table.replaceChildren(el('thead', { class: 'visually-hidden' }, head), body);
}

seqBox.addEventListener('change', () => shownMember && drawMember());
document.getElementById('member-close').addEventListener('click', () => dialog.close());
document.getElementById('member-download').addEventListener('click', () => {
  if (shownMember) download(shownMember.name, [shownMember.content], 'text/plain;charset=utf-8');
});

async function fetchMember(context, key) {
  return ask({ op: 'member', handle: context.handle, member: key });
}

function memberNote(m) {
  const words = [`${m.lines.length} line${m.lines.length === 1 ? '' : 's'}, CCSID ${m.ccsid}`];
  if (m.problem) words.push(`not whole: ${m.problem}`);
  if (m.undecodable > 0) words.push(`${m.undecodable} line${m.undecodable === 1 ? ' holds' : 's hold'} bytes without a character (shown as \\xHH)`);
  return words.join('; ');
}

async function openMember(context, key, label) {
  document.getElementById('member-title').textContent = label;
  document.getElementById('member-note').textContent = 'Reading…';
  document.getElementById('member-lines').replaceChildren();
  shownMember = null;
  if (!dialog.open) dialog.showModal();
  try {
    shownMember = await fetchMember(context, key);
    document.getElementById('member-note').textContent = memberNote(shownMember);
    drawMember();
  } catch (e) {
    document.getElementById('member-note').textContent = `It could not be read: ${e.message}`;
  }
}

async function downloadMember(context, key, label) {
  try {
    const m = await fetchMember(context, key);
    download(m.name, [m.content], 'text/plain;charset=utf-8');
  } catch (e) {
    alert(`${label} could not be read: ${e.message}`);
  }
}

// ---------------------------------------------------------------------------------------------
// Choosing and dropping files.

const input = document.getElementById('files');
input.addEventListener('change', () => {
  for (const file of input.files) openFile(file);
  input.value = '';
});

document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dropping');
});
document.addEventListener('dragleave', (event) => {
  if (event.target === document.documentElement || event.relatedTarget === null) document.body.classList.remove('dropping');
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('dropping');
  for (const file of event.dataTransfer.files) openFile(file);
});
