// The web back-end of the host seam (platform/host.h), registered as "web":
// each retrace frame goes through the DAC onto the page's canvas, the card's
// output to Web Audio at the card's rate, and the page's keys and stop
// requests come back as host keys and a quit request. The page supplies its
// half as Module.zlHost (web/app.js): present(rgbaPointer, or 0 for a screen
// unchanged since the last), audio(pointer, length, rate, endMs, latencyMs:
// when the card played the last sample, on performance.now()'s clock, and how
// long after that the program wants it played), nextKey(),
// keyTaken(key, machineTimeNs), quitRequested(), showing(index, count),
// waiting(index), finished(status).
//
// The program runs on the page's own thread with Asyncify: the machine's busy
// waits on the real clock call the back-end's idle hook, which sleeps
// (emscripten_sleep) and so hands the thread back to the browser, which draws,
// plays and takes input meanwhile. On the virtual clock nothing waits, so the
// back-end yields once per presented frame instead.
#pragma once

namespace zl::platform::web {

// Makes "web" known to host_use_display and host_use_audio.
int web_host_register();

// The page's own notes: the player shows image `index` (from 1) whole and
// waits for a key; the program ended with `status` (what is held back is
// shown first).
void web_host_waiting(int index);
// Image `index` of `count` starts coming onto the screen (its transition).
void web_host_showing(int index, int count);
void web_host_finished(int status);

}  // namespace zl::platform::web
