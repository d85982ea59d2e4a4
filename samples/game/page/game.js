// breakout's page: the game (zlgame.js) on the canvas and Web Audio, the
// keyboard's events as scan codes for the game's own keyboard handler, the
// pointer's presses and releases as they happen (so that no click is lost
// between two of the game's ticks), and the first gamepad of the Gamepad API
// as the game port's stick. After the game ends (Esc) Space or a click
// starts it again. Its sounds and music go to Web Audio the game's latency
// after the card and the FM chip played them (sound_schedule.js, as the
// player's page). For the browser test, zlGame.runHeadless(keys) runs it on
// the virtual clock with a key script and returns what it wrote; ?record=1
// keeps every buffer handed to Web Audio in zlGame.audio and zlGame.music.
'use strict';

const canvas = document.querySelector('#screen');
const ctx = canvas.getContext('2d', { alpha: false });
const statusLine = document.querySelector('#status');

// KeyboardEvent.code to scan code set 1 (0xE0 in the high byte: extended).
const SCAN = {
  Escape: 0x01, Minus: 0x0C, Equal: 0x0D, Backspace: 0x0E, Tab: 0x0F, BracketLeft: 0x1A, BracketRight: 0x1B,
  Enter: 0x1C, ControlLeft: 0x1D, Semicolon: 0x27, Quote: 0x28, Backquote: 0x29, ShiftLeft: 0x2A,
  Backslash: 0x2B, Comma: 0x33, Period: 0x34, Slash: 0x35, ShiftRight: 0x36, NumpadMultiply: 0x37,
  AltLeft: 0x38, Space: 0x39, CapsLock: 0x3A, Numpad7: 0x47, Numpad8: 0x48, Numpad9: 0x49,
  NumpadSubtract: 0x4A, Numpad4: 0x4B, Numpad5: 0x4C, Numpad6: 0x4D, NumpadAdd: 0x4E, Numpad1: 0x4F,
  Numpad2: 0x50, Numpad3: 0x51, Numpad0: 0x52, NumpadDecimal: 0x53, NumpadEnter: 0xE01C,
  ControlRight: 0xE01D, NumpadDivide: 0xE035, AltRight: 0xE038, Home: 0xE047, ArrowUp: 0xE048,
  PageUp: 0xE049, ArrowLeft: 0xE04B, ArrowRight: 0xE04D, End: 0xE04F, ArrowDown: 0xE050, PageDown: 0xE051,
  Insert: 0xE052, Delete: 0xE053,
};
'QWERTYUIOP'.split('').forEach((c, i) => { SCAN['Key' + c] = 0x10 + i; });
'ASDFGHJKL'.split('').forEach((c, i) => { SCAN['Key' + c] = 0x1E + i; });
'ZXCVBNM'.split('').forEach((c, i) => { SCAN['Key' + c] = 0x2C + i; });
'1234567890'.split('').forEach((c, i) => { SCAN['Digit' + c] = 0x02 + i; });
for (let i = 1; i <= 10; ++i) SCAN['F' + i] = 0x3A + i;

const scans = [];      // (down << 16) | scan code, for the back-end's pump
const pointers = [];   // x | y << 9 | buttons << 17, in order, for the pump
let pointerMoved = false;  // the last of them is a move, which the next may replace
let audio = null;

const record = new URLSearchParams(location.search).get('record') === '1';
// ?latency=MS: both streams at that latency instead of the game's (for
// measuring the page at several).
const latencyAsked = Number(new URLSearchParams(location.search).get('latency')) || 0;
// The music goes no sooner than this after the chip played it: it has no
// silence to catch up in, and the browser's timers now and then wake the
// page 15 to 40 ms late, which ran it dry at the game's 20 ms. Measured at
// 20, 30, 40 and 50 ms under load, 40 was the least with none; the sounds
// keep the game's latency (docs/web.md).
const musicLatencyLeast = 40;
// audio: the card's samples, music: the FM chip's (count, dropped, skipped,
// underruns, maxLead; when recorded, handed and schedule).
const game = window.zlGame = { state: 'loading', status: null, frames: 0, out: [], err: [], runs: 0,
  audio: {}, music: {} };
// Each on a time line of its own.
const cardSound = zlSoundSchedule({ context: () => audio, stats: game.audio, record });
const fmSound = zlSoundSchedule({ context: () => audio, stats: game.music, record, silence: 0,
  toFloat: (v) => v / 32768, whole: false });

const held = new Set();  // keys whose press the game got: only their release goes too
function keyEvent(e, down) {
  const code = SCAN[e.code];
  if (code === undefined) return;
  e.preventDefault();
  if (e.repeat) return;  // the stand-in keyboard repeats by itself
  if (down) held.add(code);
  else if (!held.delete(code)) return;
  scans.push((down ? 1 << 16 : 0) | code);
}
window.addEventListener('keydown', (e) => {
  startAudio();
  if (game.state === 'finished' && e.code === 'Space') { e.preventDefault(); play(); return; }
  keyEvent(e, true);
});
window.addEventListener('keyup', (e) => keyEvent(e, false));
// Every press and release is queued on its own; moves between them only
// keep the latest.
function pointerEvent(e, move) {
  const r = canvas.getBoundingClientRect();
  const x = Math.max(0, Math.min(319, Math.floor((e.clientX - r.left) * 320 / r.width)));
  const y = Math.max(0, Math.min(199, Math.floor((e.clientY - r.top) * 200 / r.height)));
  const p = x | (y << 9) | ((e.buttons & 1) | ((e.buttons & 2) ? 2 : 0) | ((e.buttons & 4) ? 4 : 0)) << 17;
  if (move && pointerMoved && pointers.length) pointers[pointers.length - 1] = p;
  else if (pointers.length < 256) pointers.push(p);
  pointerMoved = move;
}
canvas.addEventListener('pointermove', (e) => pointerEvent(e, true));
canvas.addEventListener('pointerdown', (e) => {
  startAudio();
  if (game.state === 'finished') { play(); return; }
  pointerEvent(e, false);
});
canvas.addEventListener('pointerup', (e) => pointerEvent(e, false));
canvas.addEventListener('contextmenu', (e) => e.preventDefault());

// The first gamepad: connected << 24 | buttons 1-4 << 16 | (y + 128) << 8 |
// (x + 128), the left stick (or the d-pad while held) at -127..127; 0 when
// there is none. Tests put their own in zlGame.gamepad.
function gamepad() {
  const pad = game.gamepad ?? [...(navigator.getGamepads?.() ?? [])].find((g) => g && g.connected);
  if (!pad) return 0;
  const held = (i) => Boolean(pad.buttons[i] && pad.buttons[i].pressed);
  let x = pad.axes[0] ?? 0, y = pad.axes[1] ?? 0;
  if (held(14)) x = -1;
  if (held(15)) x = 1;
  if (held(12)) y = -1;
  if (held(13)) y = 1;
  const axis = (v) => Math.max(-127, Math.min(127, Math.round(v * 127))) + 128;
  const buttons = (held(0) ? 1 : 0) | (held(1) ? 2 : 0) | (held(2) ? 4 : 0) | (held(3) ? 8 : 0);
  return (1 << 24) | (buttons << 16) | (axis(y) << 8) | axis(x);
}

function startAudio() {
  if (!audio) audio = new AudioContext({ latencyHint: 'interactive' });
  if (audio.state === 'suspended') audio.resume();
}

function makeHost(module) {
  return {
    present(rgba) {
      ++game.frames;
      if (!rgba) return;
      const image = new ImageData(new Uint8ClampedArray(module.HEAPU8.buffer, rgba, 320 * 200 * 4).slice(), 320, 200);
      ctx.putImageData(image, 0, 0);
    },
    audio(pointer, length, rate, endMs, latencyMs) {
      cardSound.play(module.HEAPU8.subarray(pointer, pointer + length), rate, endMs, latencyAsked || latencyMs);
    },
    // The FM chip's music: 16-bit samples at its own rate.
    fm(pointer, length, rate, endMs, latencyMs) {
      fmSound.play(new Int16Array(module.HEAPU8.buffer, pointer, length), rate, endMs,
        latencyAsked || Math.max(latencyMs, musicLatencyLeast));
    },
    nextKey: () => 0,
    quitRequested: () => 0,
    keyTaken() {},
    waiting() {},
    showing() {},
    finished(status) {
      game.status = status;
      if (game.state === 'playing') statusLine.textContent = 'Game over. Space or a click plays again.';
      game.state = 'finished';
    },
    nextScan: () => scans.shift() ?? 0,
    pointer() {
      const p = pointers.shift();
      if (!pointers.length) pointerMoved = false;
      return p ?? -1;
    },
    gamepad,
  };
}

async function start(args) {
  const module = { print: (t) => game.out.push(t), printErr: (t) => game.err.push(t) };
  module.zlHost = makeHost(module);
  const instance = await createZlGame(module);
  module.HEAPU8 = instance.HEAPU8;
  return instance;
}

// The browser test's run: the virtual clock, the keys of the script.
game.runHeadless = async (keys) => {
  game.out = [];
  game.err = [];
  const m = await start();
  m.FS.mkdir('/out');
  m.FS.writeFile('/keys.txt', keys);
  let status = m.callMain(['--headless', '/out', '--keys', '/keys.txt']);
  if (game.state === 'finished') status = game.status;
  const read = (name) => { try { return m.FS.readFile('/out/' + name); } catch { return new Uint8Array(); } };
  const base64 = (bytes) => { let s = ''; for (const b of bytes) s += String.fromCharCode(b); return btoa(s); };
  return { status, out: game.out.join('\n'), err: game.err.join('\n'),
    frames: new TextDecoder().decode(read('frames.txt')), wav: base64(read('sound.wav')) };
};

// A run in the page: a fresh instance of the game each time, so that one
// that ended (Esc) leaves nothing behind.
function play() {
  game.state = 'loading';
  game.out = [];
  game.err = [];
  scans.length = 0;
  held.clear();
  pointers.length = 0;
  pointerMoved = false;
  cardSound.reset();
  fmSound.reset();
  start().then((m) => {
    game.state = 'playing';
    ++game.runs;
    statusLine.textContent = 'Click or press a key for sound. Space (or a gamepad\'s A) starts, Esc ends.';
    canvas.focus();
    m.callMain([]);
  }).catch((e) => { statusLine.textContent = 'Cannot start: ' + e; });
}

if (new URLSearchParams(location.search).get('play') !== '0') {
  play();
} else {
  game.state = 'idle';
  statusLine.textContent = '';
}
