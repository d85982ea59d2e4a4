// breakout's page in headless Chromium against the native game.
//   node game_test.mjs --page DIR --breakout PROGRAM
// A headless run on the virtual clock with one key script, in the page and
// natively: the same result line, the same hash of every screen and the same
// WAV byte for byte. Then the game played in the page: keys typed in the
// browser reach the game's own keyboard handler and Esc ends it; Space starts
// it again, and a click with no time between press and release serves the
// ball in each of ten games; a gamepad (one of the test's, in place of the
// Gamepad API's) starts, serves and moves the paddle. Last, the game played
// on the real clock: each of its sounds, and its music, is scheduled in Web
// Audio within a generous bound of the game's latency after the card and the
// FM chip played it (the leads are printed).
// Exit status 0 pass, 1 fail, 77 skip.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Browser } from './browser.mjs';
import { describeLeads, latencyOf, leads, playGame } from './sound_lead.mjs';
import { serve } from '../../web/serve.mjs';

const opts = {};
for (let i = 2; i < process.argv.length; i += 2) opts[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const k of ['page', 'breakout'])
  if (!opts[k]) { console.error(`game_test: --${k} is missing`); process.exit(2); }
const chromium = process.env.CHROMIUM ?? '/usr/bin/chromium';
if (!existsSync(chromium)) { console.log(`SKIP: ${chromium} is not installed`); process.exit(77); }

let failures = 0;
const check = (ok, what, detail = '') => {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}${ok || !detail ? '' : `\n     ${detail}`}`);
  if (!ok) ++failures;
  return ok;
};

const keys = ['1200 press space', '2500 press space', '2600 down right', '2900 up right', '9000 press space',
  '16000 press space', '21000 press esc', ''].join('\n');
const work = mkdtempSync(join(tmpdir(), 'zl-game-test-'));
writeFileSync(join(work, 'keys.txt'), keys);
mkdirSync(join(work, 'native'));
const native = spawnSync(opts.breakout, ['--headless', join(work, 'native'), '--keys', join(work, 'keys.txt')]);
if (!check(native.status === 0, 'the native game runs the script', String(native.stderr))) process.exit(1);
const nativeOut = String(native.stdout).trim();

const server = await serve(opts.page);
const base = `http://127.0.0.1:${server.address().port}/game.html`;
const browser = await Browser.launch(chromium);
try {
  const page = await browser.newPage(1200, 900);
  await page.goto(`${base}?play=0`);
  await page.waitFor(`zlGame.state === 'idle'`, 30000, 'the page to load');
  const run = await page.eval(`zlGame.runHeadless(${JSON.stringify(keys)})`);
  check(run.status === 0, 'the page runs the script headless', run.err);
  check(run.out.trim() === nativeOut, 'its result line is the native one', `${run.out} | ${nativeOut}`);
  const frames = readFileSync(join(work, 'native', 'frames.txt'), 'utf8');
  check(frames.split('\n').length > 30, 'the native run hashed its screens');
  const firstDiff = frames.split('\n').findIndex((l, i) => l !== run.frames.split('\n')[i]);
  check(run.frames === frames, 'every screen hash is the native one', `first differing line ${firstDiff}`);
  const wav = Buffer.from(run.wav, 'base64');
  const nativeWav = readFileSync(join(work, 'native', 'sound.wav'));
  check(wav.length > 44 && wav.equals(nativeWav), 'the WAV is the native one byte for byte',
    `${wav.length} and ${nativeWav.length} bytes`);

  // Played: Space (title), Space (serve), Right held, Esc.
  const play = await browser.newPage(1200, 900);
  await play.goto(base);
  await play.waitFor(`zlGame.state === 'playing' && zlGame.frames > 30`, 30000, 'the game to start');
  const press = async (key, code, keyCode, ms = 0) => {
    await play.send('Input.dispatchKeyEvent', { type: 'keyDown', key, code, windowsVirtualKeyCode: keyCode });
    if (ms) await new Promise((ok) => setTimeout(ok, ms));
    await play.send('Input.dispatchKeyEvent', { type: 'keyUp', key, code, windowsVirtualKeyCode: keyCode });
    await new Promise((ok) => setTimeout(ok, 300));
  };
  await new Promise((ok) => setTimeout(ok, 1500));
  await press(' ', 'Space', 32);
  await new Promise((ok) => setTimeout(ok, 1500));
  await press(' ', 'Space', 32);
  await press('ArrowRight', 'ArrowRight', 39, 400);
  await press('Escape', 'Escape', 27);
  await play.waitFor(`zlGame.state === 'finished'`, 20000, 'Esc to end the game');
  const line = await play.eval('zlGame.out.join("\\n")');
  const m = /scan codes (\d+), paddle at (\d+)/.exec(line);
  check(m && Number(m[1]) >= 2 * 2 + 4 + 2, 'the typed keys reached the game\'s keyboard handler', line);
  check(m && Number(m[2]) > 143, 'the held arrow moved the paddle', line);
  check((await play.eval('zlGame.status')) === 0, 'the game ends with status 0');

  // Ten games, each started again with Space after Esc, each served by one
  // click whose press and release are dispatched together.
  const wait = (ms) => new Promise((ok) => setTimeout(ok, ms));
  const startAgain = async (what) => {
    const runs = await play.eval('zlGame.runs');
    await press(' ', 'Space', 32);
    await play.waitFor(`zlGame.state === 'playing' && zlGame.runs === ${runs + 1}`, 30000, what);
    await wait(1500);  // the title's fade
  };
  let served = 0;
  for (let i = 0; i < 10; ++i) {
    await startAgain('Space to start the game again');
    await press(' ', 'Space', 32);
    await wait(1500);  // the dissolve into the field
    const at = { x: 600, y: 500, button: 'left', clickCount: 1 };
    await Promise.all([play.send('Input.dispatchMouseEvent', { type: 'mousePressed', ...at }),
      play.send('Input.dispatchMouseEvent', { type: 'mouseReleased', ...at })]);
    await wait(300);
    await press('Escape', 'Escape', 27);
    await play.waitFor(`zlGame.state === 'finished'`, 20000, 'Esc to end the game');
    const out = await play.eval('zlGame.out.join("\\n")');
    if (/, 1 serves$/.test(out.trim())) ++served;
  }
  check(served === 10, 'a click of no duration served the ball in every game', `${served} of 10`);

  // A gamepad: A starts, A serves, the stick right moves the paddle.
  await startAgain('Space to start the game again');
  const pad = (x, a) => play.eval(`zlGame.gamepad = { axes: [${x}, 0], buttons: [{ pressed: ${a} }] }; 0`);
  await pad(0, false);
  await wait(1500);  // the game looks for a stick once a second
  for (const step of [[0, true], [0, false]]) { await pad(...step); await wait(300); }
  await wait(1500);
  for (const step of [[0, true], [0, false], [1, false]]) { await pad(...step); await wait(300); }
  await pad(0, false);
  await press('Escape', 'Escape', 27);
  await play.waitFor(`zlGame.state === 'finished'`, 20000, 'Esc to end the game');
  const padLine = await play.eval('zlGame.out.join("\\n")');
  const pm = /scan codes (\d+), paddle at (\d+), \d+ ticks, (\d+) serves/.exec(padLine);
  check(pm && Number(pm[1]) === 2 && Number(pm[3]) === 1, 'the gamepad started the game and served', padLine);
  check(pm && Number(pm[2]) > 143 + 20, 'the gamepad\'s stick moved the paddle', padLine);

  // The sound on the real clock: the game's latency after the card and the
  // chip played it, within a generous bound (printed for docs/benchmarks.md).
  const heard = await playGame(await browser.newPage(1200, 900), base);
  for (const what of ['sounds', 'music']) {
    const { schedule } = heard[what];
    const latency = latencyOf(schedule), l = leads([heard[what]]);
    console.log(`     game's ${what}, ${describeLeads(latency, l)}`);
    if (what === 'music' && schedule.length === 0) continue;  // a build without the music module
    check(l.buffers > 0 && l.median >= 0 && l.max < latency + 250 && l.startMax < latency + 250,
          `real clock: the game's ${what} scheduled less than ${latency + 250} ms after they were played`);
  }
  // At a latency no stall of the page's reaches, neither stream may run dry:
  // a sound begun after the card had gone quiet is no dropout.
  const roomy = await playGame(await browser.newPage(1200, 900), base, 100);
  for (const what of ['sounds', 'music'])
    check(roomy[what].underruns === 0, `real clock, 100 ms: the game's ${what} never ran dry`,
          `${roomy[what].underruns} times: ${JSON.stringify(roomy[what].dry)}`);
} finally {
  await browser.close();
  server.close();
}
process.exit(failures ? 1 : 0);
