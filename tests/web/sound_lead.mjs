// How far after the card played a sample the page schedules it in Web Audio
// (the lead), on the real clock in headless Chromium: a show of three images
// whose entries (22,222, 8,000 and 10,989 Hz, about a second each) play while
// the transitions run, at each latency asked for.
//   node sound_lead.mjs --page DIR --imgpack PROGRAM --audpack PROGRAM --samples DIR
//                       [--latencies 20,50,100] [--rounds N]
// Prints, for each latency, the median and the largest lead of the buffers
// that hold sound, the lead of each entry's first buffer, and the underruns
// (the output ran dry in the middle of a sound), over all rounds. Used by
// web_test.mjs, which holds the lead to a generous bound.
//   node sound_lead.mjs --game-page DIR [--latencies 20,30,40,50] [--rounds N]
// The same for breakout's page at the game's own latency: its sounds (the
// card's) and its music (the FM chip's). Used by game_test.mjs.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

function run(cmd, args) {
  const r = spawnSync(cmd, args, { maxBuffer: 64 << 20 });
  if (r.error || r.status !== 0)
    throw new Error(`${cmd} ${args.join(' ')}: ${r.error?.message ?? `status ${r.status}`}\n${r.stderr}`);
  return r.stdout;
}

// The three-entry bank (sox tones, 8-bit) and a group file of three pictures.
export function makeShow(work, { imgpack, audpack, pictures }) {
  const bank = join(work, 'three.snd'), grp = join(work, 'three.grp');
  const tones = [['22050', '1.2', '440'], ['8000', '1.1', '300-3000'], ['10989', '1.0', '660']];
  tones.forEach(([rate, seconds, hz], i) => {
    const voc = join(work, `e${i}.voc`);
    run('sox', ['-n', '-r', rate, '-b', '8', '-e', 'unsigned-integer', '-c', '1', voc,
                'synth', seconds, 'sine', hz, 'vol', '0.8']);
    run(audpack, [i === 0 ? 'C' : 'A', bank, voc]);
  });
  const three = [...pictures, ...pictures, ...pictures].slice(0, 3);
  run(imgpack, ['C', grp, three[0]]);
  for (const p of three.slice(1)) run(imgpack, ['A', grp, p]);
  return { grp, bank };
}

// Plays the show once in the page at `base` (an address without the clock
// option) with ?latency=MS; returns the page's schedule and counters. With
// stallMs, the page's thread is kept busy that long in the middle of the
// first sound.
export async function playShow(page, base, show, latencyMs, stallMs = 0) {
  await page.goto(`${base}&record=1&latency=${latencyMs}`);
  await page.waitFor(`zlPage.state === 'idle'`, 30000, 'the page to load for three sounds');
  await page.click('header');
  await page.waitFor('zlPage.audio.started', 10000, 'Web Audio to start for three sounds');
  await page.setFiles('#files', [show.grp, show.bank]);
  if (stallMs > 0) {
    await page.waitFor('zlPage.audio.count > 4000', 30000, 'the first sound to play');
    await page.eval(`{ const end = performance.now() + ${stallMs}; while (performance.now() < end); }`);
  }
  for (let i = 1; i <= 3; ++i) {
    await page.waitFor(`zlPage.waiting?.index === ${i}`, 30000, `image ${i} of three`);
    await new Promise((ok) => setTimeout(ok, 1400));  // its sound plays to its end
    await page.key(' ', 'Space', 32);
  }
  await page.waitFor(`zlPage.state === 'finished'`, 20000, 'the three images to end');
  return page.eval(`({ schedule: zlPage.audioSchedule(), underruns: zlPage.audio.underruns,
                       skipped: zlPage.audio.skipped, dropped: zlPage.audio.dropped,
                       samples: zlPage.audioBase64() })`);
}

// Plays breakout in its page at `url` (game.html) on the real clock: Space
// starts Web Audio and the game, Space serves, the ball bounces a few
// seconds on its own, Esc ends it. Returns the schedules of its sounds and
// of its music, as playShow's.
export async function playGame(page, url, latencyMs = 0) {
  await page.goto(`${url}?record=1${latencyMs ? `&latency=${latencyMs}` : ''}`);
  await page.waitFor(`zlGame.state === 'playing' && zlGame.frames > 30`, 30000, 'the game to start for its sound');
  const wait = (ms) => new Promise((ok) => setTimeout(ok, ms));
  await page.key(' ', 'Space', 32);
  await wait(1500);
  await page.key(' ', 'Space', 32);
  await wait(5000);
  await page.key('Escape', 'Escape', 27);
  await page.waitFor(`zlGame.state === 'finished'`, 20000, 'Esc to end the game');
  return page.eval(`({ sounds: { schedule: zlGame.audio.schedule, underruns: zlGame.audio.underruns,
                                 maxGap: zlGame.audio.maxGap, dry: zlGame.audio.dry },
                       music: { schedule: zlGame.music.schedule, underruns: zlGame.music.underruns,
                                maxGap: zlGame.music.maxGap, dry: zlGame.music.dry } })`);
}

// The latency (ms) a schedule's buffers were asked for.
export const latencyOf = (schedule) => Math.round((schedule[0]?.latency ?? 0) * 1000);

const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  return s.length === 0 ? NaN : s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

// The leads (ms) of one or more runs: of every buffer holding sound, and of
// the first buffer of each sound (after at least 10 ms without one).
export function leads(runs) {
  const all = [], starts = [];
  let underruns = 0, gaps = 0;
  for (const r of runs) {
    underruns += r.underruns;
    let lastSoundEnd = -Infinity;
    r.schedule.forEach((b, i) => {
      // A sound that went on later than it should: the buffer before ended
      // in sound, this one starts with sound, nothing was left out between
      // them, and this one starts after the other's end.
      const p = r.schedule[i - 1];
      if (p && p.tail && b.head && b.skippedBefore === 0 && b.at > p.at + (p.length + 0.5) / p.rate) ++gaps;
      if (!b.sound) return;
      all.push(b.cardLead * 1000);
      if (b.at - lastSoundEnd > 0.01) starts.push(b.cardLead * 1000);
      lastSoundEnd = b.at + b.length / b.rate;
    });
  }
  return { median: median(all), max: Math.max(...all), startMedian: median(starts), startMax: Math.max(...starts),
           buffers: all.length, starts: starts.length, underruns, gaps };
}

export const describeLeads = (ms, l) =>
  `latency ${ms} ms: lead median ${l.median.toFixed(1)} ms, max ${l.max.toFixed(1)} ms (${l.buffers} buffers); ` +
  `sound starts median ${l.startMedian.toFixed(1)}, max ${l.startMax.toFixed(1)} ms (${l.starts}); ` +
  `${l.underruns} underruns counted, ${l.gaps} gaps in a sound`;

// Standalone: the figures for docs/benchmarks.md.
if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const { Browser } = await import('./browser.mjs');
  const { serve } = await import('../../web/serve.mjs');
  const opts = { rounds: '3' };
  for (let i = 2; i < process.argv.length; i += 2) opts[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
  const chromium = process.env.CHROMIUM ?? '/usr/bin/chromium';
  if (!existsSync(chromium)) { console.log(`SKIP: ${chromium} is not installed`); process.exit(77); }
  if (opts['game-page']) {
    const server = await serve(opts['game-page']);
    const browser = await Browser.launch(chromium);
    const runs = {};
    try {
      const page = await browser.newPage(1200, 900);
      const url = `http://127.0.0.1:${server.address().port}/game.html`;
      // --latencies: the page at each (interleaved), instead of the game's own.
      const asked = opts.latencies ? opts.latencies.split(',').map(Number) : [0];
      for (let round = 0; round < Number(opts.rounds); ++round) for (const ms of asked) {
        const r = await playGame(page, url, ms);
        for (const what of ['sounds', 'music']) {
          const key = `${what} ${latencyOf(r[what].schedule)}`;
          (runs[key] ??= []).push(r[what]);
          console.log(`round ${round + 1}, ${what}: ${describeLeads(latencyOf(r[what].schedule), leads([r[what]]))}`);
          console.log(`  longest gap between batches ${r[what].maxGap.toFixed(1)} ms; dry: ` +
                      JSON.stringify(r[what].dry.map((d) => [+d.gapMs.toFixed(1), +d.behindMs.toFixed(1), d.length])));
        }
      }
      for (const [key, r] of Object.entries(runs)) {
        console.log(`all rounds, ${key.split(' ')[0]}: ${describeLeads(latencyOf(r[0].schedule), leads(r))}`);
      }
    } finally {
      await browser.close();
      server.close();
    }
    process.exit(0);
  }
  for (const k of ['page', 'imgpack', 'audpack', 'samples'])
    if (!opts[k]) { console.error(`sound_lead: --${k} is missing`); process.exit(2); }
  const work = mkdtempSync(join(tmpdir(), 'zl-sound-lead-'));
  const show = makeShow(work, { ...opts, pictures: [join(opts.samples, 'pictures', 'sunset.pcx')] });
  const server = await serve(opts.page);
  const browser = await Browser.launch(chromium);
  const byLatency = new Map();
  try {
    const page = await browser.newPage(1400, 1000);
    const base = `http://127.0.0.1:${server.address().port}/?scale=2&autoplay=0`;
    // Interleaved: each round plays every latency once.
    for (let round = 0; round < Number(opts.rounds); ++round)
      for (const ms of (opts.latencies ?? '20,50,100').split(',').map(Number)) {
        const r = await playShow(page, base, show, ms);
        delete r.samples;
        if (!byLatency.has(ms)) byLatency.set(ms, []);
        byLatency.get(ms).push(r);
        console.log(`round ${round + 1}: ${describeLeads(ms, leads([r]))}`);
      }
    for (const [ms, runs] of byLatency) console.log(`all rounds, ${describeLeads(ms, leads(runs))}`);
  } finally {
    await browser.close();
    server.close();
    rmSync(work, { recursive: true, force: true });
  }
}
