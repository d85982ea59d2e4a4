/// @file
/// The stand-in PC parts a Sound Blaster driver programs: the 8237 DMA
/// controller (channels 0-3 and their page registers), the 8259 interrupt
/// controller (ports 0x20, 0x21) and a Sound Blaster card with its DSP and
/// mixer, plus an audio sink that keeps every sample the card plays.
///
/// The devices plug into the port bus on the first port access. Programs pick
/// the card with ZL_SOUND_CARD ("none", or "port,irq,dma" such as
/// "0x220,5,1"; the default is 0x220, IRQ 7, DMA 1); tests use this header.
///
/// On the virtual clock every read of a DMA, interrupt-controller or card port
/// takes 1 us, as an ISA I/O cycle does, so polling loops let time pass and
/// card events fall between the driver's port accesses deterministically.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace zl::platform {

/// Where a Sound Blaster card sits: its base port, interrupt line and DMA channel.
struct SoundCardConfig {
    uint16_t port = 0x220;  ///< the base port
    uint8_t irq = 7;   ///< line of the first interrupt controller, 0-7
    uint8_t dma = 1;   ///< 8-bit DMA channel, 0-3
};

/// Puts the DMA controller, the interrupt controller, the card and the audio
/// sink back to their power-on state (the card keeps its configuration) and
/// makes the interrupt controller the CPU's.
void pc_reset();

/// Installs a card (replacing any other) in its power-on state, or removes it.
void install_sound_card(const SoundCardConfig& config);
/// Takes the card out: its ports answer 0xFF.
void remove_sound_card();
/// Returns whether a card is installed.
bool sound_card_present();
/// Returns the installed card's configuration.
SoundCardConfig sound_card_config();

// ---- DSP ---------------------------------------------------------------------
/// How busy the DSP answers, for tests of a driver's waits.
enum class DspBusy {
    no,           ///< the DSP takes every byte at once
    for_reads,    ///< the next `reads` write-status reads show it busy
    until_reset,  ///< busy until the next reset
    always,       ///< busy for good; resets still answer
};
/// While busy, bit 7 of the write status is 1 and bytes written are lost.
void set_dsp_busy(DspBusy mode, uint32_t reads = 0);

/// What the card's DSP did and holds now.
struct DspState {
    bool speaker_on;  ///< the speaker output is on (0xD1)
    uint8_t time_constant;  ///< the time constant last set (0x40)
    bool transferring;        ///< a 0x14 transfer is fetching bytes
    uint32_t bytes_left;      ///< of that transfer
    bool irq_raised;          ///< the card's interrupt line is up
    uint32_t interrupts;      ///< interrupts raised since the card was installed
    uint32_t resets;          ///< completed resets
    uint32_t bytes_lost;      ///< written while busy
    std::vector<uint8_t> received;  ///< every byte the DSP took, in order
    uint64_t unhandled;       ///< port accesses and commands the card does not model
    UnknownAccess first_unknown;  ///< the first of them (a command: its write)
};
/// Returns the DSP's state now.
DspState dsp_state();
/// Returns the value of mixer register index.
uint8_t mixer_register(uint8_t index);

// ---- Audio sink ----------------------------------------------------------------
/// Samples the card played with its speaker on, in order, with the silence
/// between sounds filled with 128 at the period of the sample that follows it.
/// A new run starts whenever the period changes. Kept while the recorder keeps
/// the sound: headless, with "record" as the audio back-end, or after
/// host_record_alongside(1) (platform/host.h); empty while another plays.
struct AudioRun {
    uint32_t period_ns;  ///< nanoseconds a sample
    std::vector<uint8_t> samples;  ///< 8-bit unsigned samples
};
/// The runs kept, in order.
const std::vector<AudioRun>& audio_sink_runs();
std::vector<uint8_t> audio_sink_samples();  ///< all runs one after another
uint64_t audio_sink_dropped();              ///< samples past the sink's limit
/// Forgets the samples and the speaker's spans kept.
void audio_sink_clear();
/// Writes the sink as an 8-bit unsigned mono WAV file. With a single period the
/// samples go out as they are, at 1e9 / period samples a second; otherwise
/// every run is resampled (sample and hold) to the fastest run's rate, or to
/// `rate` when it is not 0. Once the FM chip has sounded, the file is 16-bit
/// signed mono at the chip's 49,716 Hz (or `rate`, the chip's output then
/// converted with libsoxr) instead: the card, the speaker and the chip mixed
/// on one time line. Returns
/// false when the file cannot be written.
bool audio_sink_write_wav(const std::string& path, uint32_t rate = 0);
/// The same onto a stream the caller opened and closes (flushed here).
bool audio_sink_write_wav(std::FILE* stream, uint32_t rate = 0);
/// The toolkit's one 8-bit unsigned mono WAV writer (the sink's files,
/// sndtool's and the web page's entries): a whole file in memory, the data
/// chunk padded to an even size. Empty when count does not fit a WAV file.
std::vector<uint8_t> wav_u8_mono(const uint8_t* samples, size_t count, uint32_t rate);

// ---- FM chip (OPL3) ------------------------------------------------------------
/// The AdLib-compatible FM chip at ports 0x388-0x38B and, while the card is in,
/// at the card's base + 0 to + 3 and + 8, + 9 (the first bank only). Present
/// unless ZL_FM_CHIP is "none" (or remove_fm_chip): absent, its ports read
/// 0xFF. Its sound is made by the synthesis linked in with the programs that
/// play it (platform/fm); the chip's two timers (80 us and 320 us steps) and
/// its status register work without it. Each status read takes 1 us, as an
/// ISA read does; a write sooner than the chip takes it (3.3 us after an index
/// write, 23 us after a data write) is a program fault and counted.
constexpr uint32_t opl_rate_hz = 49716;
/// The FM chip's state now.
struct OplState {
    bool present;  ///< the chip is there
    uint8_t status;            ///< what the status port reads now
    uint64_t writes;           ///< data writes since the reset
    uint64_t early_writes;     ///< writes that came before the chip was ready
    uint64_t unhandled;        ///< reads of ports other than the status
    UnknownAccess first_unknown;  ///< the first of them (a command: its write)
    bool sounding;             ///< a register of the sound was written: output runs
    uint64_t samples;          ///< output samples made so far
};
/// Returns the FM chip's state.
OplState opl_state();
uint8_t opl_register(uint16_t reg);  ///< 0x000-0x1FF, as last written
/// Puts the FM chip in, at power-on.
void install_fm_chip();
/// Takes the FM chip out: its ports read 0xFF.
void remove_fm_chip();
/// Returns whether the FM chip is there.
bool fm_chip_present();
/// Writes every register write from now on, with its machine time, as a DRO
/// file (version 0.1, which DOSBox and AdPlug read) when the log stops (or at
/// exit). Returns false when the file cannot be created (the log is then off).
bool opl_log_start(const std::string& path);
bool opl_log_stop();  ///< false when the file could not be written
///@{
/// The chip's output kept by the sink (mono, opl_rate_hz) while the recorder
/// keeps the sound, and the machine time of its first sample. A WAV of the
/// sink with any of it is 16-bit signed mono (see audio_sink_write_wav).
const std::vector<int16_t>& audio_sink_fm();
uint64_t audio_sink_fm_start_ns();
///@}

// ---- DMA controller --------------------------------------------------------------
/// A DMA channel's registers and state now.
struct DmaChannelState {
    uint8_t page;  ///< the page register: address bits 16-23
    uint16_t base_address, current_address;
    uint16_t base_count, current_count;
    uint8_t mode;  ///< the mode register
    bool masked;  ///< the channel's mask bit
    bool terminal_count;  ///< reached since the status was last read
    uint64_t unhandled;   ///< the controller's (not the channel's) port accesses it does not model
    UnknownAccess first_unknown;  ///< the first of them (a command: its write)
};
/// @var DmaChannelState::current_count
/// Bytes left, less one.

/// @var DmaChannelState::base_count
/// The count the channel starts from: bytes less one.

/// @var DmaChannelState::current_address
/// The address of the next byte.

/// @var DmaChannelState::base_address
/// The address the channel starts from (bits 0-15).

/// Returns channel 0-3's state.
DmaChannelState dma_channel_state(int channel);
/// A device's DMA request on a channel (DREQ answered by DACK): moves one byte
/// between memory and `data` as the channel's mode says. False when the
/// channel does not serve (masked, controller disabled, bad channel).
bool dma_transfer(int channel, uint8_t& data);
/// Reads and writes by the controller of far-heap memory that lies in no
/// allocated block (a transfer running through freed memory).
uint64_t dma_stray_accesses();
/// Sets the count of dma_stray_accesses back to 0.
void dma_clear_stray_accesses();

// ---- Interrupt controller ------------------------------------------------------
/// The interrupt controller's registers now.
struct PicState {
    uint8_t mask;       ///< IMR
    uint8_t requests;   ///< IRR
    uint8_t in_service; ///< ISR
    uint8_t vector_base;  ///< the vector of line 0 (0x08 as the BIOS sets it)
    uint64_t unhandled;  ///< commands the controller does not model (polling, rotation, special mask)
    UnknownAccess first_unknown;  ///< the first of them (a command: its write)
};
/// Returns the interrupt controller's state.
PicState pic_state();

/// The port trace of platform/machine.h, one access a line, then what each
/// device of the PC did not model ("unhandled: card N, dma N, ..."): the
/// count every snapshot carries; then, for each device with one, its first
/// ("first unknown: card out8 0x22C <- 0x1C").
void print_port_trace(std::FILE* out);
/// A device's interrupt line: requests latch on the rising edge and vanish if
/// the line falls before the CPU takes them.
void pic_set_line(int line, bool high);

}  // namespace zl::platform

namespace zl::platform {

// ---- Timer (8254) ----------------------------------------------------------------
/// Ports 0x40-0x42 are the counters' data, 0x43 the control word. The counters
/// run at 1,193,182 Hz on the machine's clock. Channel 0 drives IRQ 0 (the
/// BIOS leaves it in mode 3 with a divisor of 65,536: 18.2 Hz); channel 2,
/// gated by port 0x61 bit 0, drives the speaker through port 0x61 bit 1.
/// Modes 0, 2 and 3 are modelled; the others and BCD counting are counted as
/// unhandled and run as mode 0 (1, 4, 5) or binary.
constexpr uint32_t timer_input_hz = 1193182;
uint64_t timer_tick_at(uint64_t t_ns);    ///< the input tick running at t_ns
uint64_t timer_tick_time(uint64_t tick);  ///< the first nanosecond of a tick

/// A timer channel's state now.
struct TimerChannelState {
    uint8_t mode;       ///< 0-5
    uint8_t access;     ///< 1 low byte, 2 high byte, 3 low then high
    uint32_t divisor;   ///< the count in use, 1-65536
    bool counting;      ///< a count was loaded (and the gate is high)
    bool gate;  ///< the gate input (channel 2: port 0x61 bit 0; the others always high)
    bool output;        ///< now
};
/// Returns channel 0-2's state.
TimerChannelState timer_channel_state(int channel);
uint64_t timer_interrupts();  ///< rising edges of IRQ 0 since the reset
uint64_t timer_unhandled();   ///< control words the stand-in does not model
/// The first control word or access the timer did not model, since the reset.
UnknownAccess timer_first_unknown();

// ---- Speaker ---------------------------------------------------------------------
/// The speaker follows channel 2's output while port 0x61 bit 1 is set. The
/// audio sink keeps what it did, and audio_sink_write_wav mixes it with the
/// card's samples.
struct SpeakerSpan {
    uint64_t start_ns;  ///< until the next span starts (the last: until now)
    bool enabled;       ///< port 0x61 bit 1
    bool counting;      ///< channel 2 counts (a count loaded, gate high)
    uint8_t mode;  ///< the mode register
    uint32_t divisor;  ///< the count in use, 1-65536
    uint64_t origin_tick;  ///< the timer tick at which the count began
};
/// The speaker's spans kept, in order.
const std::vector<SpeakerSpan>& audio_sink_speaker();
/// The speaker's level at time t: 0 when off, +1 or -1 while it is enabled
/// (the cone out or in).
int speaker_level_at(uint64_t t_ns);

// ---- Keyboard --------------------------------------------------------------------
/// The 8042 keyboard controller (data port 0x60, status port 0x64) with the
/// keyboard behind it. Keys are named by their scan code set 1 make code; the
/// extended keys carry the 0xE0 prefix in the high byte (0xE048 is the Up
/// arrow of the arrow block, 0x48 the keypad's 8). A key held down repeats its
/// make code after 500 ms, 10.9 times a second, as the keyboard's typematic
/// default does. Each byte takes 1 ms on the keyboard's serial line; the next
/// one follows when the last was taken (a read of port 0x60, or port 0x61 bit
/// 7 set and cleared again, as the BIOS acknowledges), and raises IRQ 1.
constexpr uint64_t keyboard_byte_ns = 1'000'000;
/// How long a key is held before it repeats.
constexpr uint64_t keyboard_repeat_delay_ns = 500'000'000;
constexpr uint64_t keyboard_repeat_period_ns = 91'743'119;  ///< 10.9 a second

void keyboard_press(uint16_t key);    ///< now
/// The key goes up, now.
void keyboard_release(uint16_t key);
/// Returns whether the key is held down.
bool keyboard_key_down(uint16_t key);

/// The keyboard controller's state now.
struct KeyboardState {
    bool output_full;      ///< status bit 0: a byte waits in port 0x60
    uint8_t output;        ///< that byte (or the last one)
    uint32_t queued;       ///< bytes the keyboard still has to send
    uint64_t bytes_sent;   ///< into the output buffer since the reset
    uint64_t bytes_lost;   ///< past the keyboard's 16-byte buffer
    uint64_t unhandled;    ///< controller commands the stand-in ignores
    UnknownAccess first_unknown;  ///< the first of them (a command: its write)
    bool enabled;          ///< not disabled by controller command 0xAD
};
/// Returns the keyboard controller's state.
KeyboardState keyboard_state();

/// The BIOS's keyboard service (interrupt 0x16 of platform/hw.h) and the
/// interrupt 0x09 handler that feeds it: a ring of 16 words holding 15 keys,
/// (scan code << 8) | ASCII, and the shift state byte.
struct BiosKeyboardState {
    std::vector<uint16_t> buffer;  ///< keys waiting, oldest first
    uint8_t shift;  ///< the shift state byte (bios_shift_state)
    uint64_t dropped;              ///< keys that found the buffer full
};
/// Returns the BIOS keyboard buffer's state.
BiosKeyboardState bios_keyboard_state();

// ---- Mouse -----------------------------------------------------------------------
/// The mouse driver of interrupt 0x33 (platform/hw.h): present unless
/// removed; the pointer in the mode 0x13 convention (x 0-639, two per screen
/// pixel, y 0-199). The stand-in draws no cursor.
void set_mouse_present(bool present);
/// The pointer over screen pixel (x, y) with buttons (bit 0 left, 1 right,
/// 2 middle) down, now.
void mouse_pointer(int x, int y, uint8_t buttons);
/// Presses or releases of one button, as functions 5 and 6 report them.
struct MouseButtonCount {
    uint16_t count;         ///< since the program last asked (functions 5, 6)
    int16_t x, y;           ///< where the last of them happened
};
/// @var MouseButtonCount::x
/// The pointer's x where the last of them happened.

/// The mouse driver's state now.
struct MouseState {
    bool present;  ///< a mouse is there
    int16_t x, y;           ///< in the driver's coordinates, inside the ranges
    uint8_t buttons;  ///< the buttons down: bit 0 left, 1 right, 2 middle
    MouseButtonCount presses[3], releases[3];  ///< left, right, middle
    int16_t x_min, x_max, y_min, y_max;
    int cursor_level;       ///< 0: shown (by the program's count), below: hidden
    uint32_t resets;  ///< completed resets
    uint32_t handler_calls; ///< of the program's event handler (function 0x0C)
};
/// @var MouseState::y_max
/// The highest y.

/// @var MouseState::y_min
/// The lowest y (function 0x08).

/// @var MouseState::x_max
/// The highest x.

/// @var MouseState::x_min
/// The lowest x (function 0x07).

/// @var MouseState::presses
/// Presses of the left, right and middle buttons since the program last asked.

/// @var MouseState::x
/// The pointer's x, in the driver's coordinates, inside the range.

/// Returns the mouse driver's state.
MouseState mouse_state();

// ---- Game port -------------------------------------------------------------------
/// The game port at 0x201 (and the BIOS's interrupt 0x15 function 0x84 of
/// platform/hw.h over it). A write starts four one-shots; axis bit n (0 stick
/// A across, 1 A down, 2 B across, 3 B down) reads 1 until its one-shot ends,
/// game_port_axis_ns(position) later (24.2 us at one end, about 1.1 ms at the
/// other); without a stick the bits never fall. Bits 4-7 are buttons 1-4,
/// 0 while held. Every read takes 1 us on the virtual clock.
constexpr uint16_t game_port_base = 0x201;
/// What the stick and its buttons do, as the game port reads them.
struct GamePortInput {
    bool connected;  ///< a stick is plugged in
    int16_t axes[4];   ///< -32768 (left, up) .. 32767 (right, down); 0 centred
    uint8_t buttons;   ///< bit n: button n + 1 held
};
/// Returns how long an axis's one-shot runs at a position (-32768 .. 32767).
uint64_t game_port_axis_ns(int16_t position);
/// The stick as it is now (the host's controller, a script, a test).
void game_port_input(const GamePortInput& input);
/// The game port's state now.
struct GamePortState {
    GamePortInput input;  ///< the stick as it is now
    uint64_t fired;        ///< writes that started the one-shots
    uint64_t reads;  ///< reads of port 0x201
    uint64_t unhandled;    ///< accesses the card does not model (none: it has one port)
    UnknownAccess first_unknown;  ///< the first of them (a command: its write)
};
/// Returns the game port's state.
GamePortState game_port_state();

// ---- Input on the machine's clock --------------------------------------------------
/// Keys and pointer moves that happen at given machine times (the virtual
/// clock's, for tests and scripted runs).
void schedule_key(uint64_t time_ns, uint16_t key, bool down);
/// The pointer over screen pixel (x, y) with those buttons down, at machine time time_ns.
void schedule_pointer(uint64_t time_ns, int x, int y, uint8_t buttons);
/// The stick as given, at machine time time_ns.
void schedule_gamepad(uint64_t time_ns, const GamePortInput& input);
/// Drops every scheduled key and pointer event.
void clear_scheduled_input();
/// Returns how many scheduled events have not happened yet.
size_t scheduled_input_left();

/// Returns the key of that name (esc, enter, space, left, right, up, down,
/// a-z, 0-9, f1-f10, lshift, rshift, lctrl, rctrl, lalt, tab, backspace ...),
/// or 0.
uint16_t key_named(const std::string& name);

/// Reads an input script: one event a line, "TIME down KEY", "TIME up KEY",
/// "TIME press KEY" (down, and up 100 ms later), "TIME pointer X Y
/// BUTTONS", or "TIME gamepad X Y BUTTONS" (a stick on the game port: X and
/// Y -100 to 100, the percent of the way to the right and down, BUTTONS 0-15)
/// and "TIME gamepad off" (unplugged), TIME in milliseconds of machine time;
/// blank lines and lines from '#' are skipped. Schedules every event and returns true, or returns
/// false with the line and its fault in *error, scheduling none.
bool load_input_script(const std::string& text, std::string* error);

}  // namespace zl::platform
