// The stand-in machine in a web page: each retrace frame goes through the
// DAC onto the page's canvas, the card's output to Web Audio, and the page's
// keys and stop requests come back. The page supplies the other half as
// Module.zlHost (web/app.js): present(rgbaPointer), audio(pointer, length,
// rate), nextKey(), quitRequested(), waiting(index, soundsDone),
// finished(status).
//
// The program runs on the page's own thread (Asyncify): the library's waits
// poll ports, and at every retrace the back-end shows the frame and hands
// control to the browser (emscripten_sleep), so the page keeps drawing,
// playing and taking input while the program waits.
#pragma once

#include <cstdint>

namespace zl::platform::web {

// Starts showing frames and passing samples on. Call once, before the
// program touches the machine.
void web_host_start();
// Passes on what the card played since the last call (also done at every
// retrace).
void web_host_flush_audio();

int web_host_next_key();       // the page's next key (0: none), as app.js codes it
bool web_host_quit_requested();
void web_host_waiting(int index, bool sounds_done);
void web_host_finished(int status);

}  // namespace zl::platform::web
