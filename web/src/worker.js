// The page's Worker: the save-file libraries (savf.wasm) over the browser's File, read in
// slices with FileReaderSync so that a file is never held whole, and the ZIP of the sources
// made here as the members stream out of the library.
//
// Messages in: {id, op, ...}; out: {id, result} or {id, error}, and {id, progress: {done, total}}
// while a file is read. One request at a time: the page waits for each answer.
import { Zip, ZipDeflate } from 'fflate';

/* global importScripts, createSavfModule, FileReaderSync */
importScripts('savf.js');

const kReadAhead = 4 * 1024 * 1024; // one slice of the file held at a time
const reader = new FileReaderSync();

// The file being read, with the slice read ahead of the library's position.
let reading = null;

function startReading(file, id) {
  reading = { file, id, position: 0, slice: null, sliceAt: 0, reported: 0, stop: false };
}

function progress(done) {
  const r = reading;
  if (done - r.reported < r.file.size / 100 && done < r.file.size) return;
  r.reported = done;
  postMessage({ id: r.id, progress: { done, total: r.file.size } });
}

// Module.readSlice: the next bytes of the file into the module's memory at `ptr`.
function readSlice(ptr, length) {
  const r = reading;
  if (r.stop) {
    module.readError = 'stopped';
    return -1;
  }
  if (r.position >= r.file.size) return 0;
  if (!r.slice || r.position >= r.sliceAt + r.slice.length) {
    const end = Math.min(r.file.size, r.position + Math.max(kReadAhead, length));
    try {
      r.slice = new Uint8Array(reader.readAsArrayBuffer(r.file.slice(r.position, end)));
    } catch (e) {
      module.readError = e && e.message ? e.message : String(e);
      return -1;
    }
    r.sliceAt = r.position;
  }
  const from = r.position - r.sliceAt;
  const n = Math.min(length, r.slice.length - from);
  module.HEAPU8.set(r.slice.subarray(from, from + n), ptr);
  r.position += n;
  progress(r.position);
  return n;
}

// Module.emitFile...: the files of the sources' tree, as the library writes them.
let emitting = null;

let module = null;
const ready = createSavfModule({
  readSlice,
  // The member's time, taken as local time here, as savf extract takes it.
  emitFileStart: (path, year, month, day, hour, minute, second) =>
    emitting && emitting.start(path, year ? new Date(year, month - 1, day, hour, minute, second) : undefined),
  emitFileData: (ptr, length) => emitting && emitting.data(module.HEAPU8.subarray(ptr, ptr + length)),
  emitFileEnd: () => emitting && emitting.end(),
}).then((m) => {
  module = m;
});

const files = new Map(); // handle -> File

const utf8 = new TextDecoder();

// A call of the bridge; its answer as bytes (`returns` 'bytes'), as text ('string') or none.
function call(name, returns, types, args) {
  if (returns === null || returns === 'number') return module.ccall(name, returns, types, args);
  const at = module.ccall(name, 'number', types, args);
  const size = module.ccall('veld_answer_size', 'number', [], []);
  const answer = module.HEAPU8.slice(at, at + size);
  return returns === 'bytes' ? answer : utf8.decode(answer);
}

function readWith(file, id, fn) {
  startReading(file, id);
  try {
    return fn();
  } finally {
    reading = null;
  }
}

function memory() {
  return module.HEAPU8.buffer.byteLength;
}

const ops = {
  open({ id, file }) {
    const handle = readWith(file, id, () => call('veld_open', 'number', ['string'], [file.name]));
    files.set(handle, file);
    const listing = JSON.parse(call('veld_json', 'string', ['number'], [handle]))[0];
    const notes = JSON.parse(call('veld_notes', 'string', ['number'], [handle]));
    return { handle, listing, notes, memory: memory() };
  },
  check({ id, handle }) {
    const text = readWith(files.get(handle), id, () => call('veld_check', 'string', ['number'], [handle]));
    return { ...JSON.parse(text), memory: memory() };
  },
  releases() {
    return JSON.parse(call('veld_releases', 'string', [], []));
  },
  restores({ handle, code }) {
    return JSON.parse(call('veld_restores', 'string', ['number', 'number'], [handle, code]));
  },
  json({ handle }) {
    return call('veld_json', 'bytes', ['number'], [handle]);
  },
  csv({ handle }) {
    return call('veld_csv', 'bytes', ['number'], [handle]);
  },
  member({ id, handle, member }) {
    const file = files.get(handle);
    const text = readWith(file, id, () => {
      // The reader stops at the next read once the member is had: the rest of the file is not read.
      module.memberDone = () => {
        reading.stop = true;
      };
      return call('veld_member', 'string', ['number', 'string'], [handle, JSON.stringify(member)]);
    });
    return { ...JSON.parse(text), memory: memory() };
  },
  zip({ id, handle, limit, stream }) {
    return zipSources(id, handle, limit, stream);
  },
  close({ handle }) {
    call('veld_close', null, ['number'], [handle]);
    files.delete(handle);
    return { memory: memory() };
  },
  memory() {
    return { memory: memory() };
  },
};

// The tree of the sources as a ZIP, made as the members stream out. In memory up to `limit`
// bytes (then {tooBig: true}); with `stream` every piece is posted as it is made, for the page
// to write to a file the user chose.
function zipSources(id, handle, limit, stream) {
  const pieces = [];
  let size = 0;
  let tooBig = false;
  let failure = null;
  const zip = new Zip((error, piece, final) => {
    if (error) {
      failure = error;
      return;
    }
    size += piece.length;
    // A copy of each piece: one of its own to hand over, whatever fflate keeps.
    if (stream) {
      const own = piece.slice();
      postMessage({ id, piece: own }, [own.buffer]);
    } else if (size > limit) tooBig = true;
    else pieces.push(piece.slice());
    if (final) zip.done = true;
  });
  let entry = null;
  emitting = {
    start(path, mtime) {
      entry = new ZipDeflate(path, { level: 6 });
      // A streamed entry takes its time as a property (the time of the ZIP without one).
      if (mtime) entry.mtime = mtime;
      zip.add(entry);
    },
    data(bytes) {
      if (!tooBig) entry.push(bytes.slice());
    },
    end() {
      entry.push(new Uint8Array(0), true);
      entry = null;
      if (tooBig) reading.stop = true;
    },
  };
  let summary;
  try {
    summary = readWith(files.get(handle), id, () => call('veld_extract', 'string', ['number'], [handle]));
  } finally {
    emitting = null;
  }
  zip.end();
  if (failure) throw failure;
  if (tooBig) return { tooBig: true, size };
  return { pieces: stream ? null : pieces, size, summary: JSON.parse(summary) };
}

onmessage = async (event) => {
  const request = event.data;
  try {
    await ready;
    const result = ops[request.op](request);
    const transfer = result && result.pieces ? result.pieces.map((p) => p.buffer) : [];
    postMessage({ id: request.id, result }, transfer);
  } catch (e) {
    postMessage({ id: request.id, error: e && e.message ? e.message : String(e) });
  }
};
