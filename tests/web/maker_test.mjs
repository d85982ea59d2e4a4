// The page's maker in headless Chromium, against the native tools.
//   node maker_test.mjs --page DIR --grptool PROGRAM --sndtool PROGRAM [--keep DIR]
// Drops pictures of ten kinds and sounds of six into the maker and checks
// that the group file and bank it downloads are byte for byte what grptool
// pack and sndtool pack make of the same files with the same options (the
// kinds only the browser decodes, GIF and BMP, against the same pictures
// converted to PNG by ImageMagick); opens a 12-image group file and a
// 6-entry bank, moves, removes and replaces entries with the keys and the
// controls, and checks the result against extract then pack in the new
// order; and checks that a picture of 300 colours, a sound of 70,000 samples
// and a damaged group file give the tools' messages and no download, and
// that the repair equals grptool repair's. Exit status 0 pass, 1 fail, 77 skip.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { Browser } from './browser.mjs';
import { serve } from '../../web/serve.mjs';

const opts = {};
for (let i = 2; i < process.argv.length; i += 2) opts[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const k of ['page', 'grptool', 'sndtool'])
  if (!opts[k]) { console.error(`maker_test: --${k} is missing`); process.exit(2); }
// The programs run in the test's own folder.
for (const k of ['grptool', 'sndtool']) opts[k] = resolve(opts[k]);
const chromium = process.env.CHROMIUM ?? '/usr/bin/chromium';
if (!existsSync(chromium)) { console.log(`SKIP: ${chromium} is not installed`); process.exit(77); }
for (const tool of ['convert', 'sox']) {
  if (spawnSync('sh', ['-c', `command -v ${tool}`]).status !== 0) {
    console.log(`SKIP: ${tool} is not installed`);
    process.exit(77);
  }
}
if (!existsSync(join(opts.page, 'zlmake.wasm'))) {
  console.log('FAIL: the page was built without its maker (tools/deps/build-web-deps.sh builds its libraries; ' +
              'then configure the web build again)');
  process.exit(1);
}

const work = opts.keep ?? mkdtempSync(join(tmpdir(), 'zl-maker-test-'));
mkdirSync(work, { recursive: true });
let failures = 0;
const check = (ok, what, detail = '') => {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}${ok || !detail ? '' : `\n     ${detail}`}`);
  if (!ok) ++failures;
  return ok;
};
// Runs a program in `work`; returns { status, stdout, stderr } (text).
function run(cmd, args, expectOk = true) {
  const r = spawnSync(cmd, args, { cwd: work, maxBuffer: 64 << 20, encoding: 'latin1' });
  if (r.error || (expectOk && r.status !== 0))
    throw new Error(`${cmd} ${args.join(' ')}: ${r.error?.message ?? `status ${r.status}`}\n${r.stderr}`);
  return r;
}
const at = (name) => join(work, name);
const sameBytes = (a, b) => a.length === b.length && a.equals(b);
function firstDifference(a, b) {
  for (let i = 0; i < Math.min(a.length, b.length); ++i) if (a[i] !== b[i]) return `first difference at byte ${i}`;
  return a.length === b.length ? '' : `lengths ${a.length} and ${b.length}`;
}

// ---- Inputs: pictures that share few colours, so that all fit one palette ------------
run('convert', ['-size', '24x16', 'xc:#204080', '-fill', '#e0c020', '-draw', 'rectangle 4,4 12,10', 'PNG24:rgb.png']);
run('convert', ['-size', '20x12', 'gradient:#ff0000-#0000ff', '-colors', '12', '-type', 'Palette', 'PNG8:indexed.png']);
run('convert', ['-size', '18x10', 'gradient:black-white', '-colors', '10', '-colorspace', 'Gray', 'PNG8:grey-src.png']);
run('convert', ['grey-src.png', '-type', 'Grayscale', '-depth', '8', 'PNG:grey.png']);
run('convert', ['-size', '16x16', 'xc:#40a040', '-fill', 'none', '-draw', 'color 0,0 reset', '-alpha', 'on',
                '-fill', '#40a040', '-draw', 'rectangle 4,4 11,11', '-channel', 'A', '-threshold', '50%', 'PNG32:rgba.png']);
run('convert', ['-size', '14x9', 'xc:#808000', '-fill', '#008080', '-draw', 'rectangle 2,2 8,6', '-depth', '16', 'PNG48:deep.png']);
run('convert', ['-size', '12x12', 'xc:#101010', '-fill', '#f0f0f0', '-draw', 'circle 6,6 6,2', '-depth', '16',
                '-type', 'Grayscale', 'PNG:grey16.png']);
run('convert', ['-size', '10x10', 'xc:#c04000', '-fill', '#00c040', '-draw', 'rectangle 0,0 4,9', 'PNG8:small.png']);
// A PCX as grptool writes it, from a group file of its own.
run(opts.grptool, ['pack', 'for-pcx.grp', 'small.png']);
run(opts.grptool, ['extract', 'for-pcx.grp', '-o', 'pcx', '--format', 'pcx']);
writeFileSync(at('picture.pcx'), readFileSync(at('pcx/001.png'.replace('png', 'pcx'))));
// Kinds grptool does not read, and their twins as ImageMagick converts them.
run('convert', ['-size', '15x11', 'xc:#602080', '-fill', '#ffffff', '-draw', 'line 0,0 14,10', '-colors', '4', 'GIF:picture.gif']);
run('convert', ['-size', '13x7', 'xc:#a0a0ff', '-fill', '#200000', '-draw', 'rectangle 3,1 9,5', 'BMP3:picture.bmp']);
run('convert', ['picture.gif', 'PNG:picture-gif.png']);
run('convert', ['picture.bmp', 'PNG:picture-bmp.png']);
const pagePictures = ['rgb.png', 'indexed.png', 'grey.png', 'rgba.png', 'deep.png', 'grey16.png', 'small.png',
                      'picture.pcx', 'picture.gif', 'picture.bmp'];
const nativePictures = pagePictures.map((p) => p.replace('picture.gif', 'picture-gif.png').replace('picture.bmp', 'picture-bmp.png'));
const KEY = '7';

// Sounds of six kinds, at rates a time constant gives within 1 % (no resampling).
// sox -n FORMAT NAME EFFECTS: a synthesised sound.
const S = (name, format, effects) => { run('sox', ['-n', ...format, name, ...effects]); return name; };
const pageSounds = [
  S('u8.wav', ['-r', '8000', '-b', '8', '-e', 'unsigned-integer', '-c', '1'], ['synth', '0.2', 'sine', '440']),
  S('s16.wav', ['-r', '11025', '-b', '16', '-c', '1'], ['synth', '0.15', 'square', '300']),
  S('stereo.wav', ['-r', '22050', '-b', '16', '-c', '2'], ['synth', '0.1', 'sine', '500', 'sine', '700']),
  S('tune.flac', ['-r', '8000', '-b', '16', '-c', '1'], ['synth', '0.25', 'sawtooth', '220']),
  S('tune.ogg', ['-r', '11025', '-c', '1'], ['synth', '0.3', 'sine', '660']),
  S('blip.voc', ['-r', '8000', '-b', '8', '-e', 'unsigned-integer', '-c', '1'], ['synth', '0.1', 'sine', '880']),
];

// ---- The page -------------------------------------------------------------------------
const server = await serve(opts.page);
const url = `http://127.0.0.1:${server.address().port}/?autoplay=0`;
const browser = await Browser.launch(chromium);
const downloads = at('downloads');
mkdirSync(downloads, { recursive: true });
const b64 = (buf) => Buffer.from(buf, 'base64');
const ALT = 1;  // the DevTools protocol's modifier bit

async function freshPage() {
  const page = await browser.newPage(1400, 1600);
  await browser.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.goto(url);
  check(!(await page.eval('window.zlMaker.ready')), 'the maker is not loaded before it is used');
  await page.eval('zlMaker.load().then(() => true)');
  await page.waitFor('window.zlMaker?.ready', 30000, 'the maker to start');
  return page;
}
const lastRun = (page) => page.eval('JSON.stringify(zlMaker.runs.at(-1) ?? null)');
const idle = (page, what) => page.waitFor('zlMaker.busy === 0', 60000, what);
const items = (page, kind) => page.eval(`zlMaker.${kind}.items.map((i) => i.name)`);
const downloadCount = (page) => page.eval('zlMaker.downloads.length');
const lastDownload = async (page) => page.eval(`(() => { const d = zlMaker.downloads.at(-1); let s = '';
  for (let i = 0; i < d.bytes.length; i += 0x8000) s += String.fromCharCode(...d.bytes.subarray(i, i + 0x8000));
  return { name: d.name, bytes: btoa(s) }; })()`);
async function waitForFile(name) {
  for (let i = 0; i < 100; ++i) {
    if (existsSync(join(downloads, name))) return readFileSync(join(downloads, name));
    await new Promise((ok) => setTimeout(ok, 100));
  }
  return null;
}

try {
  // -- Making: ten pictures and six sounds --
  {
    const page = await freshPage();
    await page.setFiles('#make-grp .add input', pagePictures.map(at));
    await page.waitFor(`zlMaker.grp.items.length === ${pagePictures.length}`, 30000, 'the pictures in the list');
    await idle(page, 'the pictures read');
    check(JSON.stringify(await items(page, 'grp')) === JSON.stringify(pagePictures), 'the pictures are listed in order');
    const sizes = await page.eval('zlMaker.grp.items.map((i) => `${i.width}x${i.height}`)');
    check(sizes[0] === '24x16' && sizes[7] === '10x10' && sizes[8] === '15x11', 'each picture shows its size',
          sizes.join(' '));
    await page.eval(`document.querySelector('#make-grp .key').value = ${JSON.stringify(KEY)}`);
    await page.eval(`document.querySelector('#make-grp .out-name').value = 'made'`);
    await page.click('#make-grp .make');
    await idle(page, 'the group file made');
    const native = run(opts.grptool, ['pack', 'native.grp', ...nativePictures, '--key', KEY]);
    const made = await waitForFile('made.grp');
    check(made !== null, 'the group file is downloaded under the chosen name', await lastRun(page));
    if (made) {
      const want = readFileSync(at('native.grp'));
      check(sameBytes(made, want), 'the page\'s group file equals grptool pack\'s, byte for byte', firstDifference(made, want));
    }
    check((await page.eval('document.querySelectorAll("#make-grp .palette span").length')) === 256,
          'the palette is shown as 256 swatches');
    const said = (await page.eval('zlMaker.report("grp")')).trim();
    check(said === native.stdout.replaceAll('native.grp', 'made.grp').trim(), 'the page reports what grptool reports',
          `page: ${said}\nnative: ${native.stdout}`);

    await page.setFiles('#make-snd .add input', pageSounds.map(at));
    await page.waitFor(`zlMaker.snd.items.length === ${pageSounds.length}`, 30000, 'the sounds in the list');
    await idle(page, 'the sounds read');
    const described = await page.eval('zlMaker.snd.items.map((i) => [i.rate, i.samples])');
    check(described[0][0] === 8000 && described[0][1] === 1600 && described.every(([r, n]) => r > 0 && n > 0),
          'each sound shows its rate and length', JSON.stringify(described));
    await page.eval(`document.querySelector('#make-snd .out-name').value = 'made.snd'`);
    await page.click('#make-snd .make');
    await idle(page, 'the bank made');
    run(opts.sndtool, ['pack', 'native.snd', ...pageSounds]);
    const bank = await waitForFile('made.snd');
    check(bank !== null, 'the bank is downloaded', await lastRun(page));
    if (bank) {
      const want = readFileSync(at('native.snd'));
      check(sameBytes(bank, want), 'the page\'s bank equals sndtool pack\'s, byte for byte', firstDifference(bank, want));
    }
  }

  // -- Changing: move entry 3 to 1, remove entry 5, replace entry 2, save --
  {
    const twelve = [];
    for (let i = 1; i <= 12; ++i) {
      run('convert', ['-size', `${8 + i}x${6 + i}`, `xc:rgb(${i * 20},${200 - i * 10},${i * 7})`, '-fill', '#ffffff',
                      '-draw', `point ${i % 5},${i % 4}`, `PNG24:p${i}.png`]);
      twelve.push(`p${i}.png`);
    }
    run(opts.grptool, ['pack', 'twelve.grp', ...twelve]);
    run('convert', ['-size', '9x9', 'xc:rgb(20,190,7)', 'PNG24:new.png']);
    const six = [];
    for (let i = 1; i <= 6; ++i) six.push(S(`e${i}.wav`, ['-r', '8000', '-b', '8', '-e', 'unsigned-integer'], ['synth', `0.0${i}`, 'sine', `${200 * i}`]));
    run(opts.sndtool, ['pack', 'six.snd', ...six]);
    S('new.wav', ['-r', '11025', '-b', '16'], ['synth', '0.05', 'square', '1000']);

    const page = await freshPage();
    for (const [kind, file, n, replacement] of [['grp', 'twelve.grp', 12, 'new.png'], ['snd', 'six.snd', 6, 'new.wav']]) {
      await page.setFiles(`#make-${kind} .open input`, [at(file)]);
      await page.waitFor(`zlMaker.${kind}.items.length === ${n}`, 30000, `the ${n} entries of ${file}`);
      await idle(page, `${file} opened`);
      // Entry 3 up twice with the keys, to the top.
      await page.eval(`document.querySelectorAll('#make-${kind} .items li')[2].focus()`);
      await page.key('ArrowUp', 'ArrowUp', 38, ALT);
      await page.key('ArrowUp', 'ArrowUp', 38, ALT);
      // Entry 5 removed with Delete, entry 2 replaced through its button.
      await page.eval(`document.querySelectorAll('#make-${kind} .items li')[4].focus()`);
      await page.key('Delete', 'Delete', 46);
      await page.eval(`zlMaker.${kind}.replacing = zlMaker.${kind}.items[1]`);
      await page.setFiles(`#make-${kind} .replace-input`, [at(replacement)]);
      await page.waitFor(`zlMaker.${kind}.items[1].name === ${JSON.stringify(replacement)} && zlMaker.busy === 0`, 30000,
                         `entry 2 replaced in ${file}`);
      await page.eval(`document.querySelector('#make-${kind} .out-name').value = 'changed.${kind}'`);
      const before = await downloadCount(page);
      await page.click(`#make-${kind} .make`);
      await idle(page, `changed.${kind} made`);
      const got = (await downloadCount(page)) > before ? b64((await lastDownload(page)).bytes) : null;
      // The same steps natively: extract, then pack in the new order.
      const tool = kind === 'grp' ? opts.grptool : opts.sndtool;
      const dir = `${kind}-entries`;
      rmSync(at(dir), { recursive: true, force: true });
      run(tool, ['extract', file, '-o', dir, ...(kind === 'grp' ? ['--format', 'pcx'] : [])]);
      const ext = kind === 'grp' ? 'pcx' : 'wav';
      const e = (i) => `${dir}/${String(i).padStart(3, '0')}.${ext}`;
      const order = [e(3), replacement, e(2), e(4), ...Array.from({ length: n - 5 }, (_, i) => e(6 + i))];
      run(tool, ['pack', `native-changed.${kind}`, ...order]);
      const want = readFileSync(at(`native-changed.${kind}`));
      check(got !== null && sameBytes(got, want),
            `${file}: moved, removed and replaced in the page equals extract then pack in the new order`,
            got ? firstDifference(got, want) : await lastRun(page));
    }
    if (opts.keep) writeFileSync(at('maker.png'), await page.screenshot('#maker'));
  }

  // -- Refusals and repair --
  {
    const page = await freshPage();
    // 300 colours, each once and distinct on the palette's 6-bit scale too.
    const ppm = ['P3 300 1 255'];
    for (let i = 0; i < 300; ++i) ppm.push(`${(i % 64) * 4} ${(i >> 6) * 4} 80`);
    writeFileSync(at('many.ppm'), `${ppm.join('\n')}\n`);
    run('convert', ['many.ppm', 'PNG24:many.png']);
    const native = run(opts.grptool, ['pack', 'refused.grp', 'many.png'], false);
    await page.setFiles('#make-grp .add input', [at('many.png')]);
    await page.waitFor('zlMaker.grp.items.length === 1 && zlMaker.busy === 0', 30000, 'the 300-colour picture');
    let before = await downloadCount(page);
    await page.click('#make-grp .make');
    await idle(page, 'the refused pack');
    const shown = (await page.eval('zlMaker.errors("grp")')).join('\n');
    check(native.status === 1 && shown !== '' && native.stderr.includes(shown.trim()),
          'a picture of 300 colours: the tool\'s message beside it', `page: ${shown}\nnative: ${native.stderr}`);
    check((await downloadCount(page)) === before, 'a refused group file is not downloaded');

    S('long.wav', ['-r', '8000', '-b', '8', '-e', 'unsigned-integer'], ['synth', '8.75', 'sine', '300']);
    const nativeSnd = run(opts.sndtool, ['pack', 'refused.snd', 'long.wav'], false);
    await page.setFiles('#make-snd .add input', [at('long.wav')]);
    await page.waitFor('zlMaker.snd.items.length === 1 && zlMaker.busy === 0', 30000, 'the 70,000-sample sound');
    before = await downloadCount(page);
    await page.click('#make-snd .make');
    await idle(page, 'the refused bank');
    const shownSnd = `${(await page.eval('zlMaker.errors("snd")')).join('\n')}${await page.eval('zlMaker.report("snd")')}`;
    const firstLine = nativeSnd.stderr.split('\n')[0].trim();
    check(nativeSnd.status === 1 && firstLine !== '' && shownSnd.includes(firstLine),
          'a sound of 70,000 samples: the tool\'s message', `page: ${shownSnd}\nnative: ${nativeSnd.stderr}`);
    check((await downloadCount(page)) === before, 'a refused bank is not downloaded');

    const whole = readFileSync(at('twelve.grp'));
    writeFileSync(at('damaged.grp'), whole.subarray(0, whole.length - 5));
    const nativeCheck = run(opts.grptool, ['check', 'damaged.grp'], false);
    run(opts.grptool, ['repair', 'damaged.grp', '-o', 'damaged-repaired.grp']);
    before = await downloadCount(page);
    await page.setFiles('#make-grp .open input', [at('damaged.grp')]);
    await idle(page, 'the damaged file opened');
    const reported = await page.eval('zlMaker.report("grp")');
    check(reported.includes(nativeCheck.stderr.trim().split('\n')[0]) && (await downloadCount(page)) === before,
          'a damaged group file: grptool check\'s report and no download', `page: ${reported}\nnative: ${nativeCheck.stderr}`);
    await page.click('#make-grp .repair');
    await idle(page, 'the repair');
    const repaired = (await downloadCount(page)) > before ? await lastDownload(page) : null;
    const want = readFileSync(at('damaged-repaired.grp'));
    check(repaired !== null && repaired.name === 'damaged-repaired.grp' && sameBytes(b64(repaired.bytes), want),
          'the repaired file equals grptool repair\'s', repaired ? firstDifference(b64(repaired.bytes), want) : reported);
    check((await page.eval('zlMaker.grp.items.length')) === 11, 'the repaired file\'s whole images are listed');
    if (page.errors.length) check(false, 'no script error in the page', page.errors.join('\n'));
  }
} catch (e) {
  check(false, 'the maker test ran to its end', e.stack ?? String(e));
} finally {
  await browser.close();
  server.close();
  if (!opts.keep) rmSync(work, { recursive: true, force: true });
}
console.log(failures === 0 ? 'maker test: all passed' : `maker test: ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
