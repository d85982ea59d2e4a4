// The web page in headless Chromium, against the player's native twin.
//   node web_test.mjs --page DIR --mediaplay PROGRAM --twin PROGRAM --imgpack PROGRAM
//                     --audpack PROGRAM --fonts DIR --samples DIR [--grptool PROGRAM] [--keep DIR]
// Packs a group file (imgpack, from an ImageMagick and a netpbm picture and
// the shipped sunset) and a bank (audpack), opens them in the page on the
// virtual clock and checks: the canvas, and a screenshot of it at 3x, equal
// pixel for pixel the screens that the native player writes headless
// (mediaplay --headless); the samples handed to Web Audio equal byte for byte
// the card output of the native twin, which takes the keys at the machine
// times the page took them; keys move on and stop; bad files get their
// message and the page keeps working; the downloads hold the images and
// sounds. Exit status 0 pass, 1 fail, 77 skip.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Browser } from './browser.mjs';
import { describeLeads, leads, makeShow, playShow } from './sound_lead.mjs';
import { serve } from '../../web/serve.mjs';

const opts = {};
for (let i = 2; i < process.argv.length; i += 2) opts[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const k of ['page', 'mediaplay', 'twin', 'imgpack', 'audpack', 'fonts', 'samples'])
  if (!opts[k]) { console.error(`web_test: --${k} is missing`); process.exit(2); }
const chromium = process.env.CHROMIUM ?? '/usr/bin/chromium';
if (!existsSync(chromium)) { console.log(`SKIP: ${chromium} is not installed`); process.exit(77); }

const SCALE = 3, W = 320, H = 200;
const work = opts.keep ?? mkdtempSync(join(tmpdir(), 'zl-web-test-'));
mkdirSync(work, { recursive: true });
let failures = 0;
const check = (ok, what, detail = '') => {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}${ok || !detail ? '' : `\n     ${detail}`}`);
  if (!ok) ++failures;
  return ok;
};

function run(cmd, args, input) {
  const r = spawnSync(cmd, args, { input, maxBuffer: 64 << 20 });
  if (r.error || r.status !== 0)
    throw new Error(`${cmd} ${args.join(' ')}: ${r.error?.message ?? `status ${r.status}`}\n${r.stderr}`);
  return r.stdout;
}
const have = (cmd) => spawnSync('sh', ['-c', `command -v ${cmd}`]).status === 0;

// Where two pictures (RGB bytes) first differ, or -1.
function firstDifference(a, b) {
  if (a.length !== b.length) return Math.min(a.length, b.length);
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return i;
  return -1;
}
const rgbaToRgb = (rgba) => {
  const out = Buffer.alloc((rgba.length / 4) * 3);
  for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) { out[j] = rgba[i]; out[j + 1] = rgba[i + 1]; out[j + 2] = rgba[i + 2]; }
  return out;
};
function scaled(rgb, w, h, n) {
  const out = Buffer.alloc(w * n * h * n * 3);
  for (let y = 0; y < h * n; ++y)
    for (let x = 0; x < w * n; ++x) rgb.copy(out, (y * w * n + x) * 3, (((y / n) | 0) * w + ((x / n) | 0)) * 3, (((y / n) | 0) * w + ((x / n) | 0)) * 3 + 3);
  return out;
}
const pngToRgb = (png) => run('convert', ['png:-', '-depth', '8', 'rgb:-'], png);
const describe = (at, w) => (at < 0 ? '' : `first difference at pixel (${((at / 3) | 0) % w}, ${((at / 3 / w) | 0)})`);

// ---- Inputs -------------------------------------------------------------------
const grp = join(work, 'test.grp'), snd = join(work, 'test.snd');
const pictures = [];
if (have('convert')) {
  // 97 x 61 (odd sizes, fewer pixels than a page), ImageMagick's own writer.
  run('convert', ['rose:', '-resize', '97x61!', '-colors', '200', '-type', 'Palette', join(work, 'rose.pcx')]);
  pictures.push(join(work, 'rose.pcx'));
}
if (have('pgmramp') && have('ppmtopcx')) {
  // netpbm's writer, 8 bits per pixel.
  writeFileSync(join(work, 'ramp.pcx'), run('ppmtopcx', ['-8bit'], run('pgmramp', ['-diag', '150', '90'])));
  pictures.push(join(work, 'ramp.pcx'));
}
pictures.push(join(opts.samples, 'pictures', 'sunset.pcx'));
run(opts.imgpack, ['C', grp, pictures[0]]);
for (const p of pictures.slice(1)) run(opts.imgpack, ['A', grp, p]);
run(opts.audpack, ['C', snd, join(opts.samples, 'sounds', 'tone.voc')]);
run(opts.audpack, ['A', snd, join(opts.samples, 'sounds', 'chirp.voc')]);
const grpBytes = readFileSync(grp);
writeFileSync(join(work, 'cut.grp'), grpBytes.subarray(0, 900));          // count 2, first image cut
writeFileSync(join(work, 'bad.grp'), Buffer.from('GIF89a, not a group file at all\n'));
writeFileSync(join(work, 'notes.txt'), Buffer.from('neither\n'));

const native = join(work, 'native');
run(opts.mediaplay, ['--headless', native, '--fonts', opts.fonts, grp, snd]);
const images = pictures.length;

// ---- The page -------------------------------------------------------------------
const server = await serve(opts.page);
const url = `http://127.0.0.1:${server.address().port}/?scale=${SCALE}&clock=virtual&autoplay=0`;
const browser = await Browser.launch(chromium);
try {
  const page = await browser.newPage(1400, 1000);
  const downloads = join(work, 'downloads');
  await browser.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.goto(url);
  await page.waitFor(`zlPage.state === 'idle'`, 30000, 'the page to load');
  await page.click('header');  // the gesture that lets the page start Web Audio
  await page.waitFor('zlPage.audio.started', 10000, 'Web Audio to start');

  const shows = async (index, what) => {
    const w = await page.waitFor(`zlPage.waiting?.index === ${index} && zlPage.waiting`, 60000, `image ${index} shown`);
    await page.waitFor(`zlPage.frames >= ${w.frame + 2}`, 10000, 'a frame after the wait began');
    const status = await page.eval(`document.querySelector('#status').textContent`);
    check(status.startsWith(`Image ${index} of `), `${what}: the status line names image ${index}`, status);
    const expected = pngToRgb(readFileSync(join(native, `${String(index).padStart(3, '0')}.png`)));
    const canvas = rgbaToRgb(Buffer.from(await page.eval('zlPage.screenBase64()'), 'base64'));
    let at = firstDifference(canvas, expected);
    check(at < 0, `${what}: the canvas holds the native player's screen of image ${index}`, describe(at, W));
    const shot = pngToRgb(await page.screenshot('#screen'));
    const big = scaled(expected, W, H, SCALE);
    at = firstDifference(shot, big);
    if (!check(at < 0, `${what}: the screenshot shows it at ${SCALE}x with square pixels`, describe(at, W * SCALE)))
      writeFileSync(join(work, `shot-${index}.rgb`), shot);
  };

  // A good pair: screens, sound, keys.
  await page.setFiles('#files', [grp, snd]);
  await shows(1, 'test.grp');
  const list = await page.eval(`document.querySelector('#grp .list').textContent`);
  check(list.includes(`${images} image`), 'the group file is listed', list);
  for (let i = 2; i <= images; ++i) {
    if (i % 2 === 0) await page.key(' ', 'Space', 32);
    else await page.key('ArrowRight', 'ArrowRight', 39);
    await shows(i, i % 2 === 0 ? 'after Space' : 'after Right');
  }
  await page.key(' ', 'Space', 32);  // after the last image: the show ends
  await page.waitFor(`zlPage.state === 'finished'`, 20000, 'the show to end after its last image');
  check((await page.eval('zlPage.status')) === 0, 'the show ends after its last image with status 0');

  // The sound: what the page handed to Web Audio, against the native card's
  // output of a run that took the same keys at the same machine times.
  const keys = await page.eval('zlPage.keys');
  const twinAudio = join(work, 'twin.raw');
  run(opts.twin, [opts.fonts, twinAudio, keys.map((k) => `${k.timeNs}:${k.key}`).join(',') || '-', grp, snd]);
  const expectedAudio = readFileSync(twinAudio);
  const handed = Buffer.from(await page.eval('zlPage.audioBase64()'), 'base64');
  const at = firstDifference(handed, expectedAudio);
  check(at < 0 && handed.length > 0,
        `the ${handed.length} samples handed to Web Audio equal the native card output (${expectedAudio.length})`,
        `first difference at sample ${at}`);
  check((await page.eval('zlPage.audio.dropped + zlPage.audio.skipped')) === 0, 'no sample was dropped or skipped');

  // Downloads: each image as PNG, each sound as WAV.
  await page.click('#grp .downloads li:last-child button');
  await page.click('#snd .downloads li:first-child button');
  const wanted = [`test-${String(images).padStart(3, '0')}.png`, 'test-001.wav'];
  const end = Date.now() + 10000;
  while (Date.now() < end && !wanted.every((f) => existsSync(join(downloads, f))))
    await new Promise((ok) => setTimeout(ok, 100));
  if (check(existsSync(join(downloads, wanted[0])), `${wanted[0]} is downloaded`) && opts.grptool) {
    const dir = join(work, 'extract');
    run(opts.grptool, ['extract', grp, String(images), '-o', dir]);
    const ours = pngToRgb(readFileSync(join(downloads, wanted[0])));
    const theirs = pngToRgb(readFileSync(join(dir, `${String(images).padStart(3, '0')}.png`)));
    check(firstDifference(ours, theirs) < 0, `${wanted[0]} has the pixels grptool extract gives`);
  }
  if (check(existsSync(join(downloads, wanted[1])), `${wanted[1]} is downloaded`)) {
    const wav = readFileSync(join(downloads, wanted[1]));
    const n = readFileSync(snd).readUInt16LE(16);
    const samples = readFileSync(snd).subarray(19, 19 + n);
    const data = wav.indexOf('data');
    check(wav.toString('latin1', 0, 4) === 'RIFF' && wav.readUInt16LE(22) === 1 && wav.readUInt16LE(34) === 8 &&
          wav.readUInt32LE(24) === Math.round(1e6 / (256 - readFileSync(snd)[18])) &&
          Buffer.compare(wav.subarray(data + 8, data + 8 + n), samples) === 0,
          `${wanted[1]} is 8-bit mono at the entry's rate and holds its samples`);
  }

  // On the real clock the sound keeps pace with the screen: the silence the
  // machine hands over when the next sound starts after a pause is not queued
  // before it.
  await page.goto(url.replace('&clock=virtual', ''));
  await page.waitFor(`zlPage.state === 'idle'`, 30000, 'the page to load again');
  await page.click('header');
  await page.waitFor('zlPage.audio.started', 10000, 'Web Audio to start again');
  await page.setFiles('#files', [grp, snd]);
  await page.waitFor('zlPage.waiting?.index === 1', 30000, 'image 1 on the real clock');
  await new Promise((ok) => setTimeout(ok, 1500));  // the first sound ends, a pause follows
  await page.key(' ', 'Space', 32);
  await page.waitFor('zlPage.waiting?.index === 2', 30000, 'image 2 on the real clock');
  await new Promise((ok) => setTimeout(ok, 300));
  const live = await page.eval('({ lead: zlPage.audio.maxLead, skipped: zlPage.audio.skipped, frames: zlPage.frames })');
  check(live.lead < 0.25 && live.skipped > 0,
        `real clock: no buffer was scheduled more than 0.25 s ahead (${live.lead.toFixed(3)} s), past silence skipped`,
        JSON.stringify(live));

  // Three entries at three rates, each over a second, played on the real
  // clock while the fades and transitions run: in the Web Audio schedule each
  // is whole, in order, and its buffers follow each other back to back (each
  // starting where the one before ends, ahead of the output), with no
  // underrun. A generous latency for a busy machine.
  if (have('sox')) {
    const show = makeShow(work, { imgpack: opts.imgpack, audpack: opts.audpack, pictures });
    const bank = readFileSync(show.bank);
    const entries = [];
    for (let at = 16; at + 3 <= bank.length;) {
      const n = bank.readUInt16LE(at);
      entries.push({ rate: Math.floor(1e6 / (256 - bank[at + 2])), samples: bank.subarray(at + 3, at + 3 + n) });
      at += 3 + n;
    }
    const live = url.replace('&clock=virtual', '');
    // Each entry whole and in order in the schedule; unless `what` names a
    // stall, its buffers back to back.
    const wholeEntries = (played, what) => {
      const schedule = played.schedule;
      const all = Buffer.from(played.samples, 'base64');
      let from = 0;
      entries.forEach((e, k) => {
        const start = all.indexOf(e.samples.subarray(0, 64), from);
        const whole = start >= 0 && Buffer.compare(all.subarray(start, start + e.samples.length), e.samples) === 0;
        // The buffers that hold the entry, and how each follows the one before.
        let gap = 0, late = 0, rates = new Set(), first = -1, offset = 0;
        schedule.forEach((b, j) => {
          const end = offset + b.length;
          if (start >= 0 && end > start && offset < start + e.samples.length) {
            rates.add(b.rate);
            if (b.lead <= 0) ++late;
            if (first < 0) first = j;
            else {
              const p = schedule[j - 1];
              gap = Math.max(gap, Math.abs(b.at - (p.at + p.length / p.rate)));
            }
          }
          offset = end;
        });
        check(whole && (gap < 1e-6 || what) && late === 0 && rates.size === 1 && rates.has(e.rate),
              `real clock${what}, entry ${k + 1} at ${e.rate} Hz: whole in the schedule` +
              (what ? '' : ', its buffers back to back'),
              JSON.stringify({ start, whole, gap, late, rates: [...rates] }));
        if (start >= 0) from = start + e.samples.length;
      });
    };
    const played = await playShow(page, live, show, 200);
    wholeEntries(played, '');
    check(played.underruns === 0 && played.dropped === 0, 'real clock, three entries: no underrun, nothing dropped',
          JSON.stringify({ underruns: played.underruns, dropped: played.dropped }));

    // The lead from the card playing a sample to its start in Web Audio, at
    // three latencies: printed (docs/benchmarks.md), and held to a generous
    // bound, that it does not grow without limit.
    for (const ms of [20, 50, 100]) {
      const l = leads([await playShow(page, live, show, ms)]);
      console.log(`     ${describeLeads(ms, l)}`);
      check(l.buffers > 0 && l.max < ms + 250 && l.startMax < ms + 250,
            `real clock, latency ${ms} ms: every sound scheduled less than ${ms + 250} ms after the card played it`);
    }

    // The page's thread held up for 300 ms in the middle of the first sound:
    // what the card played meanwhile goes on late, whole, and the next
    // sound starts on time again, not 300 ms late.
    const stalled = await playShow(page, live, show, 20, 300);
    wholeEntries(stalled, ' after a stall');
    const starts = [];
    let soundEnd = -Infinity;
    for (const b of stalled.schedule) {
      if (!b.sound) continue;
      if (b.at - soundEnd > 0.01) starts.push(b.cardLead * 1000);
      soundEnd = b.at + b.length / b.rate;
    }
    const lastStart = starts[starts.length - 1];
    check(starts.length >= 3 && lastStart < 20 + 100,
          `after a 300 ms stall the last sound starts ${lastStart?.toFixed(1)} ms after the card played it (< 120)`,
          JSON.stringify(starts));
  }

  // A group file opened alone is shown alone: the bank of the show before
  // does not go on playing.
  await page.setFiles('#files', [grp]);
  await page.waitFor('zlPage.waiting?.index === 1', 30000, 'a group file opened alone');
  const alone = await page.eval(`({ bank: !document.querySelector('#snd').hidden, samples: zlPage.audio.count })`);
  check(!alone.bank && alone.samples === 0, 'a group file opened alone plays no bank', JSON.stringify(alone));

  // Bad files: a clear message each, and the page goes on working.
  const bad = async (file, needle, what) => {
    await page.setFiles('#files', [file]);
    const ok = await page.waitFor(`zlPage.messages.join('\\n').includes(${JSON.stringify(needle)}) &&
                                   ['finished', 'idle'].includes(zlPage.state)`, 20000, what)
      .then(() => true, (e) => (console.log(e.message), false));
    const shown = await page.eval(`document.querySelector('#message').hidden ? '' : document.querySelector('#message').textContent`);
    check(ok && shown.includes(needle), `${what}: "${needle}" on the page`, shown);
  };
  await bad(join(work, 'bad.grp'), 'not a group file', 'a file without the signature');
  await bad(join(work, 'cut.grp'), 'cut short', 'a group file cut short');
  await bad(join(work, 'notes.txt'), 'not a group file (.grp) or a sound bank (.snd)', 'a file of neither kind');
  check(page.errors.length === 0, 'no uncaught exception in the page', page.errors.join('\n'));

  await page.dropFiles('#screen', [grp]);
  await shows(1, 'the good file again, dropped on the page');
  check((await page.eval(`document.querySelector('#message').hidden`)) === true, 'the old message is gone');

  await page.key('Escape', 'Escape', 27);
  await page.waitFor(`zlPage.state === 'finished'`, 20000, 'the player to stop on Esc');
  check((await page.eval('zlPage.status')) === 0, 'Esc stops the player with status 0');
} catch (e) {
  check(false, 'the test ran to its end', e.stack);
} finally {
  await browser.close();
  server.close();
  if (!opts.keep) rmSync(work, { recursive: true, force: true });
}
console.log(failures ? `${failures} check(s) failed` : 'all checks passed');
process.exit(failures ? 1 : 0);
