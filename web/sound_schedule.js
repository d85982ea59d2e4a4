// The pages' sound: the samples a program's card (or FM chip) played, onto
// Web Audio's clock the program's latency after the card played them. Loaded
// as a plain script by the player's page (app.js) and the game's (game.js):
//   const sound = zlSoundSchedule({ context: () => audioContext, stats: {}, record, virtualClock,
//                                   silence: 128, toFloat: (v) => (v - 128) / 128 });
//   sound.play(samples, rate, endMs, latencyMs);   // endMs: the last sample's card time, performance.now()
//   sound.reset();                                 // a new run: a time line and counters of its own
// stats gets count, dropped, skipped, underruns, maxLead (s) and, when
// recording, handed (each buffer's samples) and schedule (each buffer's
// start, lead from the output and from the card, the latency asked for, rate
// and length).
'use strict';

// Each of the card's samples is due the program's latency after the card
// played it (both come with the samples), on the clock Web Audio renders by.
// Inside a sound the samples only follow one another: the latency is the
// margin the program's jitter may take before the output runs dry. In the
// card's silence before a sound (a run of more than `silentRun` samples:
// fewer may be a sound's own), and before the first sample, the schedule is
// brought to where the next sample is due: silence is left out while the
// schedule is ahead of it (the silence between two sounds comes all at once
// when the second begins; a stall), and a gap is left while it is behind, so
// that a sound's first sample starts where it is due, however the samples
// were batched. An output run dry inside a sound (a stall) goes on at once,
// late, until the next silence. A stream that need not stay whole (whole:
// false; the FM chip's music, which has no silence to wait for) that has
// fallen more than `behindMost` behind where it is due leaves out what is
// past due instead: a burst of samples that the machine made late would
// otherwise keep all the music after it late. On the virtual clock the
// machine keeps no pace with the page: all of it is played, back to back.
function zlSoundSchedule({ context, stats, record = false, virtualClock = false, silence = 128,
                           toFloat = (v) => (v - silence) / 128, whole = true }) {
  const silentRun = 32, behindMost = 0.02;
  // Where the next sample goes (context time); card silence in a row, of it
  // left out since the last sample scheduled, whether anything was, and
  // whether samples past due are being left out.
  const state = { next: 0, run: 0, left: 0, begun: false, catching: false, lastPlay: -Infinity, cardEnd: -Infinity };

  // Where Web Audio has rendered to, as an offset from performance.now()'s
  // clock (s): the context's time moves in steps of a render burst (about
  // 10 ms in Chromium), so the line through its peaks over the last second
  // or two is taken.
  const renderClock = { peak: -Infinity, older: -Infinity, since: -Infinity };
  function renderOffset(ctx, perfMs) {
    const offset = ctx.currentTime - perfMs / 1000;
    if (perfMs - renderClock.since > 1000) {
      renderClock.older = renderClock.peak;
      renderClock.peak = -Infinity;
      renderClock.since = perfMs;
    }
    renderClock.peak = Math.max(renderClock.peak, offset);
    return Math.max(renderClock.peak, renderClock.older);
  }
  (function watchRenderClock() {
    const ctx = context();
    if (ctx?.state === 'running') renderOffset(ctx, performance.now());
    requestAnimationFrame(watchRenderClock);
  })();

  // One buffer of samples from `at` (context time). `card` is when the card
  // played the first of them and `latency` the program's (for the record),
  // `skipped` how many of the card's samples were left out just before it.
  function schedule(ctx, samples, rate, at, card, latency, skipped) {
    // The browser resamples from the card's rate to the device's.
    let buffer;
    try {
      buffer = ctx.createBuffer(1, samples.length, rate);
    } catch (e) {  // a rate this browser does not take
      stats.dropped += samples.length;
      return;
    }
    const channel = buffer.getChannelData(0);
    for (let i = 0; i < samples.length; ++i) channel[i] = toFloat(samples[i]);
    const source = ctx.createBufferSource();
    source.buffer = buffer;
    source.connect(ctx.destination);
    source.start(at);
    const now = ctx.currentTime;
    stats.maxLead = Math.max(stats.maxLead, at - now);
    stats.count += samples.length;
    if (record) {
      const last = samples.length - 1;
      stats.handed.push({ rate, samples });
      stats.schedule.push({
        at, lead: at - now, cardLead: at - card, latency, rate, length: samples.length,
        sound: samples.some((v) => v !== silence), head: samples[0] !== silence, tail: samples[last] !== silence,
        skippedBefore: skipped,
      });
    }
  }

  function play(samples, rate, endMs, latencyMs) {
    const ctx = context();
    const n = samples.length;
    if (!ctx || ctx.state !== 'running' || n === 0) {
      stats.dropped += n;
      return;
    }
    const latency = latencyMs / 1000, step = 1 / rate;
    if (virtualClock) {
      const at = Math.max(state.next, ctx.currentTime + latency);
      schedule(ctx, samples.slice(), rate, at, at - latency, latency, 0);
      state.next = at + n / rate;
      return;
    }
    const perf = performance.now();
    const sinceLast = perf - state.lastPlay;
    state.lastPlay = perf;
    if (state.begun) stats.maxGap = Math.max(stats.maxGap, sinceLast);
    const offset = renderOffset(ctx, perf);
    // The earliest a buffer can start and be played whole: where rendering
    // has got to, and a render quantum for the message to reach it.
    const earliest = perf / 1000 + offset + 128 / ctx.sampleRate;
    const firstCard = endMs / 1000 + offset - n * step;  // when the card played samples[0], in context time
    const kept = new samples.constructor(n);
    let k = 0, from = 0, fromCard = 0, at = Math.max(state.next, earliest), segmentAt = at;
    let skipped = 0, fromLeft = 0;
    // A card that went quiet hands over nothing at all, not its silence: a
    // batch played a while after the last sample begins a sound of its own,
    // due where it is due, not the one before going on late.
    const cardStart = endMs / 1000 - n * step;
    let quiet = cardStart - state.cardEnd > silentRun * step + 0.001;
    state.cardEnd = endMs / 1000;
    let dry = state.begun && state.next < earliest && !quiet;  // went dry: the sound goes on late
    const close = () => {
      if (k > from) {
        schedule(ctx, kept.slice(from, k), rate, segmentAt, fromCard, latency, fromLeft);
        at = segmentAt + (k - from) / rate;
      }
      from = k;
      segmentAt = at;
    };
    for (let i = 0; i < n; ++i) {
      const s = samples[i];
      state.run = s === silence ? state.run + 1 : 0;
      if (!whole && state.begun) {
        const due = firstCard + i * step + latency;
        if (at > due + behindMost) state.catching = true;
        if (state.catching && at > due) {
          ++skipped;
          ++state.left;
          continue;
        }
        state.catching = false;
      }
      // A stream that need not stay whole has no silence to catch up in: when
      // it ran dry it is brought back to where it is due (the gap the stall
      // made grows by as much) rather than going on with no margin left.
      const resume = dry && !whole;
      if (resume) ++stats.underruns;
      if (resume && record) stats.dry.push({ gapMs: sinceLast, behindMs: (earliest - state.next) * 1000, length: n });
      if (state.run > silentRun || !state.begun || quiet || resume) {
        dry = quiet = false;
        const due = firstCard + i * step + latency;
        if (s === silence && at > due + step) {
          ++skipped;
          ++state.left;
          continue;
        }
        if (at + step < due) {
          close();
          at += Math.min(due - at, latency + 128 / ctx.sampleRate);
          segmentAt = at;
        }
      } else if (dry && s !== silence) {
        ++stats.underruns;  // the output ran dry in the middle of a sound
        if (record) stats.dry.push({ gapMs: sinceLast, behindMs: (earliest - state.next) * 1000, length: n });
        dry = false;
      }
      if (k === from) {
        fromCard = firstCard + i * step;
        fromLeft = state.left;
      }
      state.left = 0;
      state.begun = true;
      kept[k++] = s;
      at += step;
    }
    close();
    stats.skipped += skipped;
    state.next = at;
  }

  function reset() {
    Object.assign(state, { next: 0, run: 0, left: 0, begun: false, catching: false, lastPlay: -Infinity, cardEnd: -Infinity });
    Object.assign(stats, { handed: [], schedule: [], count: 0, dropped: 0, skipped: 0, underruns: 0, maxLead: 0,
                          maxGap: 0, dry: [] });
  }
  reset();
  return { play, reset };
}
