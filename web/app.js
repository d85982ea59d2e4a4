// The page around the toolkit's WebAssembly build (zlweb.js): files in,
// screen and sound out. The program itself runs on this thread; each of its
// waits on the stand-in machine's clock hands control back to the browser.
'use strict';

const WIDTH = 320, HEIGHT = 200;
const KEY_NEXT = 1, KEY_RIGHT = 2, KEY_ESCAPE = 3, KEY_CAPTION = 4;  // as platform/web/web_host.cpp reads them
const $ = (sel) => document.querySelector(sel);
const params = new URLSearchParams(location.search);
const virtualClock = params.get('clock') === 'virtual';  // for the browser test
// Every buffer handed to Web Audio, with its samples (for the browser test).
const recordAudio = virtualClock || params.get('record') === '1';
// From the card playing a sample to its start in Web Audio, ms (?latency=MS;
// the player's own otherwise).
const latencyAsked = params.has('latency')
  ? Math.min(1000, Math.max(1, Math.round(Number(params.get('latency')) || 20))) : 0;

const screen = $('#screen');
const screenCtx = screen.getContext('2d', { alpha: false });
const files = { grp: null, snd: null };  // { name, bytes } of the files being shown
let session = null;                      // the run now on screen
let sessions = 0;
let compiled = null;                     // the WebAssembly module, compiled once

// What the page shows and hears, for a person and for the browser test.
const page = window.zlPage = {
  // frames: retraces handed over; drawn: those with a new screen put on the
  // canvas; painted: the browser's frames that showed a new screen.
  frames: 0, drawn: 0, painted: 0, session: 0, state: 'loading', status: null, messages: [], waiting: null, keys: [],
  // maxLead: how far ahead of the output a buffer was ever scheduled (s);
  // schedule: each buffer's start, lead, rate and length (and samples when recorded).
  audio: { started: false, handed: [], schedule: [], count: 0, dropped: 0, skipped: 0, underruns: 0, maxLead: 0 },
  // Every sample handed to Web Audio in this run, one byte each, as base64
  // (kept on the virtual clock only, for the browser test).
  audioBase64() { return toBase64(concat(page.audio.handed.map((c) => c.samples))); },
  audioRates() { return [...new Set(page.audio.handed.map((c) => c.rate))]; },
  audioSchedule() { return page.audio.schedule; },
  screenBase64() { return toBase64(new Uint8Array(screenCtx.getImageData(0, 0, WIDTH, HEIGHT).data.buffer)); },
};

// ---- Messages -----------------------------------------------------------------
function showMessage(text) {
  page.messages.push(text);
  const m = $('#message');
  m.textContent = page.messages.join('\n');
  m.hidden = false;
}
function clearMessages() {
  page.messages = [];
  $('#message').hidden = true;
  $('#message').textContent = '';
}
const setStatus = (text) => { $('#status').textContent = text; };

// Counts the browser's frames that showed a screen not shown before.
let paintedUpTo = 0;
(function countPaints() {
  if (page.drawn !== paintedUpTo) {
    paintedUpTo = page.drawn;
    ++page.painted;
  }
  requestAnimationFrame(countPaints);
})();

// ---- Scale --------------------------------------------------------------------
function fittingScale() {
  const room = Math.min(window.innerWidth - 48, (window.innerHeight - 160) * WIDTH / HEIGHT);
  return Math.max(2, Math.min(5, Math.floor(room / WIDTH)));
}
function setScale(n) {
  screen.style.width = `${WIDTH * n}px`;
  screen.style.height = `${HEIGHT * n}px`;
  $('#scale').value = String(n);
}
for (let n = 1; n <= 6; ++n) $('#scale').add(new Option(`${n} ×`, String(n)));
setScale(Number(params.get('scale')) || fittingScale());
$('#scale').addEventListener('change', (e) => setScale(Number(e.target.value)));

// ---- Sound ----------------------------------------------------------------------
// Browsers start audio only after a user gesture; samples played before it are
// dropped rather than queued, so that the sound keeps pace with the screen.
const audio = { ctx: null };
function startAudio() {
  if (!audio.ctx) {
    try {
      audio.ctx = new AudioContext({ latencyHint: 'interactive' });
    } catch (e) {
      showMessage(`Sound is not available in this browser: ${e.message}`);
      return;
    }
  }
  audio.ctx.resume().then(() => {
    page.audio.started = true;
    // Hidden in place: a layout that moved under the pointer would lose the
    // click that started the sound.
    $('#sound-hint').style.visibility = 'hidden';
  });
}
window.addEventListener('pointerdown', startAudio);
window.addEventListener('keydown', startAudio);

// The card's samples on Web Audio's clock the program's latency after the
// card played them (sound_schedule.js).
const cardSound = zlSoundSchedule({ context: () => audio.ctx, stats: page.audio, record: recordAudio, virtualClock });

// ---- Keys -----------------------------------------------------------------------
function keyFor(e) {
  if (e.key === ' ' || e.key === 'Spacebar') return KEY_NEXT;
  if (e.key === 'ArrowRight') return KEY_RIGHT;
  if (e.key === 'Escape') return KEY_ESCAPE;
  if (e.key === 'c' || e.key === 'C') return KEY_CAPTION;
  return 0;
}
window.addEventListener('keydown', (e) => {
  // A focused control takes its own keys (a focused button its Space).
  if (e.target instanceof Element && e.target.closest('select, input, button, #open')) return;
  const key = keyFor(e);
  if (key && session) {
    e.preventDefault();
    session.keys.push(key);
  }
});
// The buttons give the focus back at once, so that a later Space goes to the
// player only and does not press the button again.
const button = (sel, action) => $(sel).addEventListener('click', (e) => { e.currentTarget.blur(); action(); });
button('#next', () => session?.keys.push(KEY_NEXT));
button('#stop', () => session?.keys.push(KEY_ESCAPE));
button('#caption', () => session?.keys.push(KEY_CAPTION));
button('#replay', () => startSession());
// The file button is a label around a hidden input: reachable by keyboard too.
$('#open').addEventListener('keydown', (e) => {
  if (e.key === 'Enter' || e.key === ' ') {
    e.preventDefault();
    $('#files').click();
  }
});

// ---- Files ----------------------------------------------------------------------
const signature = (bytes, kind) =>
  new TextDecoder('latin1').decode(bytes.subarray(0, 15)) === `zorlam ${kind} 1.0\0`;

function kindOf(name, bytes) {
  const lower = name.toLowerCase();
  if (lower.endsWith('.grp')) return 'grp';
  if (lower.endsWith('.snd')) return 'snd';
  if (signature(bytes, 'GRP')) return 'grp';
  if (signature(bytes, 'SND')) return 'snd';
  return null;
}

async function openFiles(list) {
  clearMessages();
  let any = false;
  const opened = new Set();
  for (const f of list) {
    const bytes = new Uint8Array(await f.arrayBuffer());
    const kind = kindOf(f.name, bytes);
    if (!kind) {
      showMessage(`${f.name}: not a group file (.grp) or a sound bank (.snd).`);
      continue;
    }
    files[kind] = { name: f.name, bytes };
    opened.add(kind);
    any = true;
  }
  // A group file opened alone is shown alone: the bank of an earlier show (the
  // samples' one) does not go on playing unasked. A bank opened alone joins
  // the images on the screen.
  if (opened.has('grp') && !opened.has('snd')) files.snd = null;
  if (any) await startSession(true);
}
$('#files').addEventListener('change', (e) => {
  openFiles([...e.target.files]);
  e.target.value = '';
});

let dragDepth = 0;
window.addEventListener('dragenter', (e) => { e.preventDefault(); ++dragDepth; $('#drop').hidden = false; });
window.addEventListener('dragleave', () => { if (--dragDepth <= 0) { dragDepth = 0; $('#drop').hidden = true; } });
window.addEventListener('dragover', (e) => e.preventDefault());
window.addEventListener('drop', (e) => {
  e.preventDefault();
  dragDepth = 0;
  $('#drop').hidden = true;
  startAudio();
  openFiles([...e.dataTransfer.files]);
});

// ---- Runs -----------------------------------------------------------------------
// Each run gets a fresh instance of the module: the library's state exists once
// per program, and a run that failed leaves nothing behind for the next one.
function compileModule() {
  // A server that does not send application/wasm still serves the bytes.
  return WebAssembly.compileStreaming(fetch('zlweb.wasm')).catch(() =>
    fetch('zlweb.wasm').then((r) => {
      if (!r.ok) throw new Error(`zlweb.wasm: ${r.status} ${r.statusText}`);
      return r.arrayBuffer();
    }).then((bytes) => WebAssembly.compile(bytes)));
}
function instantiateWasm(imports, receive) {
  (compiled ??= compileModule())
    .then((m) => WebAssembly.instantiate(m, imports))
    .then((instance) => receive(instance))
    .catch((e) => {
      compiled = null;  // the next run tries again
      showMessage(`The toolkit could not be loaded: ${e.message}`);
    });
  return {};
}

function cString(mod, text) {
  const size = mod.lengthBytesUTF8(text) + 1;
  const ptr = mod._malloc(size);
  mod.stringToUTF8(text, ptr, size);
  return ptr;
}

// Calls an export taking one path and more integers; strings are freed after.
function callWithPath(mod, fn, path, ...rest) {
  const p = cString(mod, path);
  try {
    return mod[fn](p, ...rest);
  } finally {
    mod._free(p);
  }
}

async function stopSession() {
  const s = session;
  if (!s) return;
  session = null;
  s.quit = true;
  // A clean stop takes the program one wait at most; a run that does not
  // answer is left to itself (its screen and sound are no longer shown).
  await Promise.race([s.done, new Promise((ok) => setTimeout(ok, 2000))]);
  s.alive = false;
}

async function startSession(userFiles = false) {
  await stopSession();
  if (!userFiles) clearMessages();
  const id = ++sessions;
  const s = { id, alive: true, quit: false, keys: [], stderr: [] };
  s.done = new Promise((ok) => { s.finish = ok; });
  session = s;
  page.session = id;
  page.state = 'loading';
  page.status = null;
  page.frames = 0;
  page.drawn = 0;
  page.painted = 0;
  paintedUpTo = 0;
  page.waiting = null;
  page.showing = null;
  page.keys = [];
  cardSound.reset();
  setStatus('Loading…');
  screenCtx.fillStyle = '#000';  // nothing of the last run stays on the screen
  screenCtx.fillRect(0, 0, WIDTH, HEIGHT);

  let rgba = null;
  const host = {
    present(ptr) {
      if (!s.alive || session !== s) return;
      ++page.frames;
      if (!ptr) return;  // the screen as at the last retrace
      rgba ??= new ImageData(WIDTH, HEIGHT);
      rgba.data.set(mod.HEAPU8.subarray(ptr, ptr + WIDTH * HEIGHT * 4));
      screenCtx.putImageData(rgba, 0, 0);
      ++page.drawn;
    },
    audio(ptr, length, rate, endMs, latencyMs) {
      if (s.alive && session === s) cardSound.play(mod.HEAPU8.subarray(ptr, ptr + length), rate, endMs, latencyMs);
    },
    // The status line follows the screen: the next image's number as its
    // transition begins, the keys once it is whole.
    showing(index, count) {
      if (session !== s) return;
      page.showing = { index, count, frame: page.frames };
      setStatus(`Image ${index} of ${count}…`);
    },
    waiting(index) {
      if (session !== s) return;
      page.waiting = { index, frame: page.frames };
      setStatus(`Image ${index} of ${page.showing?.count ?? index}. Space or → shows the next one, C the caption, Esc stops.`);
    },
    nextKey: () => s.keys.shift() ?? 0,
    keyTaken(key, timeNs) { if (session === s) page.keys.push({ key, timeNs }); },
    quitRequested: () => (s.quit || session !== s ? 1 : 0),
    finished(status) {
      s.alive = false;
      if (session === s) {
        page.status = status;
        page.state = 'finished';
        setStatus(status === 0 ? 'Finished. “Play again” shows it once more.' : 'Stopped with an error.');
        if (status !== 0 && s.stderr.length === 0) showMessage(`The player stopped with status ${status}.`);
      }
      s.finish();
    },
  };
  let mod;
  try {
    mod = await createZlWeb({
      noInitialRun: true, zlHost: host, instantiateWasm,
      print: (line) => console.log(line),
      printErr: (line) => {
        console.warn(line);
        if (session === s && line.trim()) {
          s.stderr.push(line);
          showMessage(line);
        }
      },
    });
  } catch (e) {
    showMessage(`The toolkit could not be started: ${e.message ?? e}`);
    page.state = 'finished';
    s.finish();
    return;
  }
  if (session !== s) return;
  // Under their own names, in the program's current folder: its captions and
  // messages show them as the user knows them.
  for (const dir of ['/in', '/in/snd', '/out']) mod.FS.mkdir(dir);
  mod.FS.chdir('/in');
  const args = ['--scale', $('#scale').value];
  if (virtualClock) args.push('--virtual-clock');
  if (latencyAsked) args.push('--latency', String(latencyAsked));
  if (params.get('caption') === 'off') args.push('--caption', 'off');
  const paths = [];
  for (const kind of ['grp', 'snd']) {
    const f = files[kind];
    const section = $(`#${kind}`);
    section.hidden = !f;
    if (!f) continue;
    const safe = f.name.replace(/[\/\0]/g, '_');
    let path = safe === '.' || safe === '..' || !safe ? `file.${kind}` : safe;
    if (kind === 'snd' && paths.includes(path)) path = `snd/${path}`;  // both of one name
    mod.FS.writeFile(path, f.bytes);
    section.querySelector('.name').textContent = f.name;
    listFile(mod, kind, path, f.name, section);
    paths.push(path);
  }
  if (!files.grp) {
    showMessage('Open a group file (.grp) to see its images.');
    page.state = 'finished';
    s.finish();
    return;
  }
  args.push(...paths);
  page.state = 'running';
  setStatus(`Playing ${files.grp.name}${files.snd ? ` and ${files.snd.name}` : ''}.`);
  mod.callMain(args);
}

// The container's list, and a download button for each image or sound.
function listFile(mod, kind, path, name, section) {
  const pre = section.querySelector('.list');
  const ul = section.querySelector('.downloads');
  ul.replaceChildren();
  const ptr = callWithPath(mod, '_zl_web_list', path);
  pre.textContent = mod.UTF8ToString(ptr);
  pre.hidden = pre.textContent === '';
  const ok = mod._zl_web_status() === 0;
  const count = mod._zl_web_count();
  if (!ok) showMessage(mod.UTF8ToString(mod._zl_web_error()));  // the tool names the file
  const base = name.replace(/\.[^.]*$/, '');
  for (let i = 1; i <= count; ++i) {
    const label = `${String(i).padStart(3, '0')}.${kind === 'grp' ? 'png' : 'wav'}`;
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = label;
    b.addEventListener('click', () => (kind === 'grp' ? downloadImage : downloadSound)(mod, path, i, `${base}-${label}`));
    const li = document.createElement('li');
    li.append(b);
    ul.append(li);
  }
}

function save(blob, name) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = name;
  a.click();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
}

// The library decodes the image and looks it up in the file's palette (6-bit
// components widened as the display does); the browser encodes the PNG.
function downloadImage(mod, path, index, name) {
  const ptr = callWithPath(mod, '_zl_web_image', path, index);
  if (!ptr) {
    showMessage(`${name}: ${mod.UTF8ToString(mod._zl_web_error())}`);
    return;
  }
  const w = mod._zl_web_image_width(), h = mod._zl_web_image_height();
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  const img = new ImageData(w, h);
  img.data.set(mod.HEAPU8.subarray(ptr, ptr + w * h * 4));
  canvas.getContext('2d').putImageData(img, 0, 0);
  canvas.toBlob((blob) => save(blob, name), 'image/png');
}

// The library writes the WAV file (8-bit unsigned mono at the entry's rate).
function downloadSound(mod, path, index, name) {
  const out = `/out/${index}.wav`;
  const p = cString(mod, out);
  let ok;
  try {
    ok = callWithPath(mod, '_zl_web_sound_wav', path, index, p);
  } finally {
    mod._free(p);
  }
  if (!ok) {
    showMessage(`${name}: ${mod.UTF8ToString(mod._zl_web_error())}`);
    return;
  }
  save(new Blob([mod.FS.readFile(out)], { type: 'audio/wav' }), name);
  mod.FS.unlink(out);
}

// ---- Helpers ----------------------------------------------------------------------
function concat(chunks) {
  const out = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
  let at = 0;
  for (const c of chunks) { out.set(c, at); at += c.length; }
  return out;
}
function toBase64(bytes) {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(s);
}

// The maker plays a sound on the card through the player: its one-entry bank
// beside the group file being shown (the sample one at first).
window.zlPlayer = {
  playBank(bytes, name) {
    files.snd = { name, bytes };
    startSession(true);
  },
};

// ---- Start: the samples the toolkit ships, so that a visitor sees something --------
(async () => {
  try {
    const [grp, snd] = await Promise.all(['samples/sunset.grp', 'samples/sounds.snd'].map(async (url) => {
      const r = await fetch(url);
      if (!r.ok) throw new Error(`${url}: ${r.status}`);
      return { name: url.split('/').pop(), bytes: new Uint8Array(await r.arrayBuffer()) };
    }));
    files.grp ??= grp;
    files.snd ??= snd;
  } catch (e) {
    showMessage(`The sample files could not be loaded (${e.message}); open your own.`);
  }
  if (!session && params.get('autoplay') !== '0') startSession();
  else if (!session) page.state = 'idle';
})();
