// The maker: group files from pictures and sound banks from sounds, made,
// changed and repaired by grptool's and sndtool's own commands in the
// toolkit's WebAssembly build (zlweb.js), on files in its memory. Nothing
// leaves the browser; a result is offered as a download.
'use strict';

(() => {
  const $ = (sel, root = document) => root.querySelector(sel);
  // Kinds the tools read themselves, and kinds only the browser decodes.
  const TOOL_PICTURES = /\.(png|pcx)$/i;
  const BROWSER_PICTURES = /\.(gif|bmp|jpe?g|webp)$/i;
  const TOOL_SOUNDS = /\.(wav|voc|flac|ogg|oga|opus|aiff?|au)$/i;
  const BROWSER_SOUNDS = /\.(mp3|m4a|aac)$/i;
  // Browsers decode compressed sound at the rate of the context they decode in.
  const BROWSER_SOUND_RATE = 44100;

  const maker = window.zlMaker = {
    ready: false, busy: 0, runs: [], downloads: [],
    grp: { items: [], palette: null },
    snd: { items: [] },
  };
  let mod = null;
  let nextId = 1;

  // ---- The module: one instance for every command, loaded on first use --------------
  let loading = null;
  function module() {
    loading ??= new Promise((ok, fail) => {
      const script = document.createElement('script');
      script.src = 'zlmake.js';
      script.onload = ok;
      script.onerror = () => fail(new Error('zlmake.js could not be loaded'));
      document.head.append(script);
    }).then(() => createZlMake({ print: (line) => console.log(line), printErr: (line) => console.warn(line) }))
      .then((m) => {
        for (const dir of ['/m', '/m/grp', '/m/snd', '/m/out', '/m/open']) m.FS.mkdir(dir);
        mod = m;
        maker.ready = true;
        return m;
      });
    loading.catch(() => { loading = null; });  // the next use tries again
    return loading;
  }

  function cString(m, text) {
    const size = m.lengthBytesUTF8(text) + 1;
    const ptr = m._malloc(size);
    m.stringToUTF8(text, ptr, size);
    return ptr;
  }

  // Runs a tool's command line in folder `cwd`: { status, out, err }.
  function run(m, cwd, args) {
    m.FS.chdir(cwd);
    const ptrs = args.map((a) => cString(m, a));
    const argv = m._malloc(4 * ptrs.length);
    ptrs.forEach((p, i) => { m.HEAPU32[(argv >> 2) + i] = p; });
    let status;
    try {
      status = m._zl_make_run(ptrs.length, argv);
    } finally {
      ptrs.forEach((p) => m._free(p));
      m._free(argv);
    }
    const r = { args, status, out: m.UTF8ToString(m._zl_make_out()), err: m.UTF8ToString(m._zl_make_err()) };
    maker.runs.push(r);
    return r;
  }

  // Empties a folder of the module's file system, folders in it included.
  function clearFolder(m, dir) {
    for (const name of m.FS.readdir(dir)) {
      if (name === '.' || name === '..') continue;
      const path = `${dir}/${name}`;
      if (m.FS.isDir(m.FS.stat(path).mode)) {
        clearFolder(m, path);
        m.FS.rmdir(path);
      } else {
        m.FS.unlink(path);
      }
    }
  }

  // A name the module's file system takes, unique among the list's items.
  function fileName(list, name) {
    let safe = name.replace(/[\/\0]/g, '_');
    if (!safe || safe === '.' || safe === '..') safe = 'file';
    const taken = new Set(list.items.map((i) => i.file));
    if (!taken.has(safe)) return safe;
    const dot = safe.lastIndexOf('.');
    const [stem, ext] = dot > 0 ? [safe.slice(0, dot), safe.slice(dot)] : [safe, ''];
    for (let n = 2; ; ++n) if (!taken.has(`${stem}-${n}${ext}`)) return `${stem}-${n}${ext}`;
  }

  // ---- Items ----------------------------------------------------------------------
  // Pictures the browser decodes become exact RGBA pixels (never resampled or
  // colour-managed), kept as a PNG that grptool reads as any colour PNG.
  async function decodeInBrowser(file) {
    const bitmap = await createImageBitmap(file, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const ctx = canvas.getContext('2d', { colorSpace: 'srgb' });
    ctx.drawImage(bitmap, 0, 0);
    return { width: bitmap.width, height: bitmap.height, rgba: ctx.getImageData(0, 0, bitmap.width, bitmap.height).data };
  }

  // Sounds only the browser decodes: its samples at BROWSER_SOUND_RATE, kept
  // as a 16-bit WAV that sndtool reads as any sound file.
  async function soundInBrowser(file) {
    const ctx = new OfflineAudioContext(1, 1, BROWSER_SOUND_RATE);
    const buffer = await ctx.decodeAudioData(await file.arrayBuffer());
    const n = buffer.length, channels = buffer.numberOfChannels;
    const wav = new DataView(new ArrayBuffer(44 + n * 2 * channels));
    const text = (at, s) => [...s].forEach((c, i) => wav.setUint8(at + i, c.charCodeAt(0)));
    text(0, 'RIFF'); wav.setUint32(4, 36 + n * 2 * channels, true); text(8, 'WAVEfmt ');
    wav.setUint32(16, 16, true); wav.setUint16(20, 1, true); wav.setUint16(22, channels, true);
    wav.setUint32(24, buffer.sampleRate, true); wav.setUint32(28, buffer.sampleRate * 2 * channels, true);
    wav.setUint16(32, 2 * channels, true); wav.setUint16(34, 16, true); text(36, 'data');
    wav.setUint32(40, n * 2 * channels, true);
    const data = [...Array(channels).keys()].map((c) => buffer.getChannelData(c));
    for (let i = 0, at = 44; i < n; ++i)
      for (let c = 0; c < channels; ++c, at += 2)
        wav.setInt16(at, Math.max(-32768, Math.min(32767, Math.round(data[c][i] * 32767))), true);
    return new Uint8Array(wav.buffer);
  }

  async function pictureItem(m, list, file) {
    const item = { id: nextId++, name: file.name, note: '', error: '' };
    if (TOOL_PICTURES.test(file.name)) {
      item.file = fileName(list, file.name);
      m.FS.writeFile(`/m/grp/${item.file}`, new Uint8Array(await file.arrayBuffer()));
    } else if (BROWSER_PICTURES.test(file.name) || file.type.startsWith('image/')) {
      item.file = fileName(list, `${file.name}.png`);
      item.note = 'decoded by the browser';
      try {
        const { width, height, rgba } = await decodeInBrowser(file);
        const ptr = m._malloc(rgba.length);
        m.HEAPU8.set(rgba, ptr);
        const path = cString(m, `/m/grp/${item.file}`);
        const ok = m._zl_make_rgba_png(path, width, height, ptr);
        m._free(path);
        m._free(ptr);
        if (!ok) throw new Error('the picture could not be kept');
      } catch (e) {
        item.error = `${file.name}: the browser cannot decode it (${e.message ?? e})`;
      }
    } else {
      item.error = `${file.name}: not a picture the page reads (PNG, PCX, GIF, BMP, JPEG, WebP)`;
    }
    if (!item.error) describePicture(m, item);
    return item;
  }

  function describePicture(m, item) {
    const path = cString(m, `/m/grp/${item.file}`);
    const ptr = m._zl_make_picture(path);
    m._free(path);
    if (!ptr) {
      item.width = item.height = 0;
      item.thumb = null;
      return;
    }
    item.width = m._zl_make_picture_width();
    item.height = m._zl_make_picture_height();
    const img = new ImageData(item.width, item.height);
    img.data.set(m.HEAPU8.subarray(ptr, ptr + item.width * item.height * 4));
    item.thumb = img;
  }

  async function soundItem(m, list, file) {
    const item = { id: nextId++, name: file.name, note: '', error: '' };
    try {
      if (TOOL_SOUNDS.test(file.name)) {
        item.file = fileName(list, file.name);
        m.FS.writeFile(`/m/snd/${item.file}`, new Uint8Array(await file.arrayBuffer()));
      } else if (BROWSER_SOUNDS.test(file.name) || file.type.startsWith('audio/')) {
        item.file = fileName(list, `${file.name}.wav`);
        item.note = `decoded by the browser at ${BROWSER_SOUND_RATE} Hz`;
        m.FS.writeFile(`/m/snd/${item.file}`, await soundInBrowser(file));
      } else {
        item.error = `${file.name}: not a sound the page reads (WAV, VOC, FLAC, Ogg; MP3 where the browser decodes it)`;
      }
    } catch (e) {
      item.error = `${file.name}: the browser cannot decode it (${e.message ?? e})`;
    }
    if (!item.error) describeSound(m, item);
    return item;
  }

  // The sound as the bank will hold it: packed alone, then read back.
  function describeSound(m, item) {
    clearFolder(m, '/m/out');
    const r = run(m, '/m/snd', ['sndtool', 'pack', '/m/out/one.snd', item.file]);
    item.rate = item.samples = 0;
    item.wave = null;
    if (r.status !== 0) return;
    const bank = m.FS.readFile('/m/out/one.snd');
    const n = bank[16] | (bank[17] << 8), tc = bank[18];
    item.samples = n;
    item.rate = Math.round(1000000 / (256 - tc));
    item.wave = bank.slice(19, 19 + n);
    item.bank = bank;
  }

  // ---- Lists on the page ----------------------------------------------------------
  function render(kind) {
    const list = maker[kind];
    const ol = $(`#make-${kind} .items`);
    const focused = document.activeElement?.closest?.('li')?.dataset.id;
    ol.replaceChildren(...list.items.map((item, i) => itemRow(kind, item, i)));
    if (focused) $(`li[data-id="${focused}"]`, ol)?.focus();
    $(`#make-${kind} .make`).disabled = list.items.length === 0;
    $(`#make-${kind} .count`).textContent =
      `${list.items.length} ${kind === 'grp' ? 'picture' : 'sound'}${list.items.length === 1 ? '' : 's'}`;
  }

  function button(label, title, action) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = label;
    b.title = title;
    b.setAttribute('aria-label', title);
    b.addEventListener('click', (e) => { e.stopPropagation(); action(); });
    return b;
  }

  function itemRow(kind, item, index) {
    const li = document.createElement('li');
    li.tabIndex = 0;
    li.dataset.id = item.id;
    const what = kind === 'grp'
      ? (item.width ? `${item.width} × ${item.height}` : '')
      : (item.rate ? `${item.rate} Hz, ${item.samples} samples, ${(item.samples / item.rate).toFixed(2)} s` : '');
    li.setAttribute('aria-label', `${index + 1}: ${item.name}${what ? `, ${what}` : ''}`);
    const preview = document.createElement('canvas');
    preview.className = 'preview';
    if (kind === 'grp' && item.thumb) {
      preview.width = item.thumb.width;
      preview.height = item.thumb.height;
      preview.getContext('2d').putImageData(item.thumb, 0, 0);
    } else if (kind === 'snd' && item.wave) {
      drawWave(preview, item.wave);
    } else {
      preview.width = preview.height = 1;
    }
    const label = document.createElement('span');
    label.className = 'label';
    label.textContent = `${index + 1}. ${item.name}`;
    const detail = document.createElement('span');
    detail.className = 'detail';
    detail.textContent = [what, item.note].filter(Boolean).join(' — ');
    const actions = document.createElement('span');
    actions.className = 'actions';
    const move = (by) => moveItem(kind, item, by);
    actions.append(button('↑', `Move ${item.name} up (Alt+↑)`, () => move(-1)),
                   button('↓', `Move ${item.name} down (Alt+↓)`, () => move(1)),
                   button('Replace…', `Replace ${item.name} (R)`, () => pick(kind, item)),
                   button('Remove', `Remove ${item.name} (Delete)`, () => removeItem(kind, item)));
    if (kind === 'snd' && item.bank) actions.prepend(button('▶', `Play ${item.name} on the card (P)`, () => play(item)));
    li.append(preview, label, detail, actions);
    if (item.error) {
      const p = document.createElement('p');
      p.className = 'error';
      p.setAttribute('role', 'alert');
      p.textContent = item.error;
      li.append(p);
    }
    li.addEventListener('keydown', (e) => {
      if (e.target !== li) return;
      const rows = [...li.parentElement.children];
      const at = rows.indexOf(li);
      if (e.altKey && e.key === 'ArrowUp') move(-1);
      else if (e.altKey && e.key === 'ArrowDown') move(1);
      else if (e.key === 'ArrowUp') rows[at - 1]?.focus();
      else if (e.key === 'ArrowDown') rows[at + 1]?.focus();
      else if (e.key === 'Delete' || e.key === 'Backspace') removeItem(kind, item);
      else if (e.key === 'r' || e.key === 'R') pick(kind, item);
      else if ((e.key === 'p' || e.key === 'P') && kind === 'snd' && item.bank) play(item);
      else return;
      e.preventDefault();
      e.stopPropagation();
    });
    return li;
  }

  function drawWave(canvas, samples) {
    canvas.width = 160;
    canvas.height = 40;
    const ctx = canvas.getContext('2d');
    ctx.fillStyle = '#3a6ea5';
    const per = Math.max(1, Math.ceil(samples.length / canvas.width));
    for (let x = 0; x * per < samples.length; ++x) {
      let lo = 255, hi = 0;
      for (let i = x * per; i < Math.min(samples.length, (x + 1) * per); ++i) {
        lo = Math.min(lo, samples[i]);
        hi = Math.max(hi, samples[i]);
      }
      const top = Math.floor((255 - hi) * canvas.height / 256);
      ctx.fillRect(x, top, 1, Math.max(1, Math.ceil((hi - lo + 1) * canvas.height / 256)));
    }
  }

  // ---- Changes ----------------------------------------------------------------------
  function moveItem(kind, item, by) {
    const items = maker[kind].items;
    const at = items.indexOf(item);
    const to = at + by;
    if (at < 0 || to < 0 || to >= items.length) return;
    items.splice(at, 1);
    items.splice(to, 0, item);
    render(kind);
    $(`#make-${kind} li[data-id="${item.id}"]`)?.focus();
  }

  function removeItem(kind, item) {
    const items = maker[kind].items;
    const at = items.indexOf(item);
    if (at < 0) return;
    items.splice(at, 1);
    if (item.file) {
      try { mod.FS.unlink(`/m/${kind}/${item.file}`); } catch { /* already gone */ }
    }
    render(kind);
    $(`#make-${kind} .items`).children[Math.min(at, items.length - 1)]?.focus();
  }

  // Picks files: new items at the end, or one that replaces `item`.
  function pick(kind, item = null) {
    if (!item) {
      $(`#make-${kind} .add input`).click();
      return;
    }
    maker[kind].replacing = item;
    $(`#make-${kind} .replace-input`).click();
  }

  async function addFiles(kind, files, replacing = null) {
    ++maker.busy;
    try {
      await addFilesNow(kind, files, replacing);
    } catch (e) {
      report(kind, `The page could not do that: ${e.message ?? e}`, true);
    } finally {
      --maker.busy;
    }
  }
  async function addFilesNow(kind, files, replacing) {
    const m = await module();
    const list = maker[kind];
    for (const file of files) {
      if (replacing && replacing.file) {
        try { m.FS.unlink(`/m/${kind}/${replacing.file}`); } catch { /* already gone */ }
        replacing.file = null;
      }
      const item = await (kind === 'grp' ? pictureItem(m, list, file) : soundItem(m, list, file));
      if (replacing) {
        list.items[list.items.indexOf(replacing)] = item;
        replacing = null;
      } else {
        list.items.push(item);
      }
    }
    render(kind);
  }

  // ---- Making and opening ---------------------------------------------------------
  function report(kind, text, isError) {
    const p = $(`#make-${kind} .report`);
    p.textContent = text;
    p.hidden = !text;
    p.classList.toggle('error', !!isError);
  }

  // Shows a tool's faults beside the item whose file they name, else below the list.
  function showFaults(kind, r) {
    const list = maker[kind];
    for (const item of list.items) item.error = '';
    let placed = false;
    for (const line of r.err.split('\n').filter(Boolean)) {
      const item = list.items.find((i) => i.file && line.includes(i.file));
      if (item) {
        item.error = line.replace(item.file, item.name);
        placed = true;
      }
    }
    render(kind);
    report(kind, placed ? 'Nothing was made: see the marked file.' : r.err.trim() || r.out.trim(), true);
  }

  function download(bytes, name, type) {
    maker.downloads.push({ name, bytes });
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([bytes], { type }));
    a.download = name;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  }

  function outName(kind) {
    const ext = `.${kind}`;
    let name = $(`#make-${kind} .out-name`).value.trim().replace(/[\/\\\0]/g, '_') || `made${ext}`;
    if (!name.toLowerCase().endsWith(ext)) name += ext;
    return name;
  }

  async function make(kind) {
    const m = await module();
    const list = maker[kind];
    if (list.items.some((i) => !i.file)) {
      report(kind, 'Remove or replace the files marked first.', true);
      return null;
    }
    clearFolder(m, '/m/out');
    const out = `/m/out/${outName(kind)}`;
    const args = kind === 'grp' ? ['grptool', 'pack', out] : ['sndtool', 'pack', out];
    args.push(...list.items.map((i) => i.file));
    if (kind === 'grp') {
      if ($('#make-grp .remap').checked) args.push('--remap');
      const key = $('#make-grp .key').value.trim();
      if (key !== '') args.push('--key', key);
    } else {
      const rate = $('#make-snd .rate').value.trim();
      if (rate !== '' && rate !== '0') args.push('--rate', rate);
    }
    const r = run(m, `/m/${kind}`, args);
    if (r.status !== 0) {
      showFaults(kind, r);
      return null;
    }
    for (const item of list.items) item.error = '';
    render(kind);
    const bytes = m.FS.readFile(out);
    if (kind === 'grp') showPalette(bytes);
    // The tool names the file where the page keeps it; the user knows it by its name.
    report(kind, [r.out, r.err].map((t) => t.replaceAll('/m/out/', '').trim()).filter(Boolean).join('\n') ||
           `${outName(kind)}: ${bytes.length} bytes.`, false);
    download(bytes, outName(kind), 'application/octet-stream');
    return bytes;
  }

  function showPalette(grp) {
    const div = $('#make-grp .palette');
    div.replaceChildren();
    if (grp.length < 784) return;
    maker.grp.palette = grp.slice(16, 784);
    for (let i = 0; i < 256; ++i) {
      const [r, g, b] = [0, 1, 2].map((c) => { const v = grp[16 + i * 3 + c] & 63; return (v << 2) | (v >> 4); });
      const s = document.createElement('span');
      s.style.background = `rgb(${r}, ${g}, ${b})`;
      s.title = `${i}: ${r}, ${g}, ${b}`;
      div.append(s);
    }
    div.hidden = false;
  }

  // Opens a group file or bank: its entries become the list (extracted as the
  // tool extracts them). A damaged one is checked and offered for repair.
  async function openFile(kind, file) {
    const m = await module();
    clearFolder(m, '/m/open');
    const name = file.name.replace(/[\/\0]/g, '_') || `file.${kind}`;
    const bytes = new Uint8Array(await file.arrayBuffer());
    m.FS.writeFile(`/m/open/${name}`, bytes);
    const tool = kind === 'grp' ? 'grptool' : 'sndtool';
    const check = run(m, '/m/open', [tool, 'check', name]);
    $(`#make-${kind} .repair`).hidden = check.status === 0;
    maker[kind].opened = name;
    if (check.status !== 0) {
      report(kind, `${check.out}${check.err}`.trim(), true);
      return;
    }
    await loadEntries(kind, name, bytes);
    report(kind, `${check.out}${check.err}`.trim(), false);
  }

  async function loadEntries(kind, name, bytes) {
    const m = mod;
    const tool = kind === 'grp' ? 'grptool' : 'sndtool';
    const list = maker[kind];
    for (const item of list.items) if (item.file) try { m.FS.unlink(`/m/${kind}/${item.file}`); } catch { /* gone */ }
    list.items = [];
    const dir = `/m/open/${kind}-entries`;
    try { clearFolder(m, dir); } catch { m.FS.mkdir(dir); }
    const args = [tool, 'extract', name, '-o', dir];
    if (kind === 'grp') args.push('--format', 'pcx');
    const r = run(m, '/m/open', args);
    if (r.status !== 0) {
      report(kind, r.err.trim(), true);
      return;
    }
    const base = name.replace(/\.[^.]*$/, '');
    for (const entry of m.FS.readdir(dir).filter((f) => f !== '.' && f !== '..').sort()) {
      const item = { id: nextId++, name: `${base} ${entry}`, note: '', error: '' };
      item.file = fileName(list, `${base}-${entry}`);
      m.FS.writeFile(`/m/${kind}/${item.file}`, m.FS.readFile(`${dir}/${entry}`));
      if (kind === 'grp') describePicture(m, item);
      else describeSound(m, item);
      list.items.push(item);
    }
    if (kind === 'grp') showPalette(bytes);
    $(`#make-${kind} .out-name`).value = name;
    render(kind);
  }

  async function repair(kind) {
    const m = await module();
    const name = maker[kind].opened;
    if (!name) return;
    const fixed = name.replace(/(\.[^.]*)?$/, (ext) => `-repaired${ext || `.${kind}`}`);
    try { m.FS.unlink(`/m/open/${fixed}`); } catch { /* not there */ }
    const r = run(m, '/m/open', [kind === 'grp' ? 'grptool' : 'sndtool', 'repair', name, '-o', fixed]);
    if (r.status !== 0) {
      report(kind, r.err.trim(), true);
      return;
    }
    const bytes = m.FS.readFile(`/m/open/${fixed}`);
    $(`#make-${kind} .repair`).hidden = true;
    download(bytes, fixed, 'application/octet-stream');
    await loadEntries(kind, fixed, bytes);
    report(kind, `${r.out}${r.err}`.trim(), false);
  }

  // A sound on the emulated card: its one-entry bank, played by the player.
  function play(item) {
    if (window.zlPlayer && item.bank) window.zlPlayer.playBank(item.bank, `${item.name}.snd`);
  }

  // ---- Wiring ---------------------------------------------------------------------
  // What the page is doing for the user, for the browser test to wait on.
  function busy(promise, kind) {
    ++maker.busy;
    return promise.catch((e) => report(kind, `The page could not do that: ${e.message ?? e}`, true))
      .finally(() => { --maker.busy; });
  }
  for (const kind of ['grp', 'snd']) {
    const section = $(`#make-${kind}`);
    const add = $('.add input', section);
    add.addEventListener('change', () => { addFiles(kind, [...add.files]); add.value = ''; });
    const replace = $('.replace-input', section);
    replace.addEventListener('change', () => {
      const item = maker[kind].replacing;
      maker[kind].replacing = null;
      if (item && replace.files[0] && maker[kind].items.includes(item)) addFiles(kind, [replace.files[0]], item);
      replace.value = '';
    });
    const open = $('.open input', section);
    open.addEventListener('change', () => { if (open.files[0]) busy(openFile(kind, open.files[0]), kind); open.value = ''; });
    for (const label of section.querySelectorAll('label.button')) {
      label.addEventListener('keydown', (e) => {
        if (e.key === 'Enter' || e.key === ' ') { e.preventDefault(); $('input', label).click(); }
      });
    }
    $('.make', section).addEventListener('click', () => busy(make(kind), kind));
    $('.repair', section).addEventListener('click', () => busy(repair(kind), kind));
    // Files dropped here are the maker's, not the player's.
    section.addEventListener('dragover', (e) => { e.preventDefault(); e.stopPropagation(); });
    section.addEventListener('dragenter', (e) => { e.preventDefault(); e.stopPropagation(); section.classList.add('over'); });
    section.addEventListener('dragleave', () => section.classList.remove('over'));
    section.addEventListener('drop', (e) => {
      e.preventDefault();
      e.stopPropagation();
      section.classList.remove('over');
      const dropped = [...e.dataTransfer.files];
      const container = dropped.find((f) => f.name.toLowerCase().endsWith(`.${kind}`));
      if (container && dropped.length === 1) busy(openFile(kind, container), kind);
      else addFiles(kind, dropped);
    });
    render(kind);
  }

  // For the browser test: the same steps as the controls take.
  maker.addFiles = addFiles;
  maker.openFile = openFile;
  maker.make = make;
  maker.repair = repair;
  maker.move = (kind, from, to) => {
    const items = maker[kind].items;
    const [item] = items.splice(from - 1, 1);
    items.splice(to - 1, 0, item);
    render(kind);
  };
  maker.remove = (kind, index) => removeItem(kind, maker[kind].items[index - 1]);
  maker.errors = (kind) => maker[kind].items.map((i) => i.error).filter(Boolean);
  maker.report = (kind) => $(`#make-${kind} .report`).textContent;
  // Loaded as soon as the maker is about to be used, so that the player's
  // visitors never download it.
  maker.load = () => module().catch((e) => {
    for (const kind of ['grp', 'snd']) report(kind, `The maker could not be started: ${e.message ?? e}`, true);
  });
  for (const type of ['pointerenter', 'focusin', 'dragenter'])
    $('#maker').addEventListener(type, maker.load, { once: true });
})();
