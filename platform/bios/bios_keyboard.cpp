// The BIOS's keyboard: the interrupt 0x09 handler that reads each scan code,
// acknowledges it, keeps the shift state and turns make codes into key words
// in a ring of 16 (holding 15 keys, beeping when full), and the interrupt
// 0x16 service that programs read them from. Also the interrupt 0x08
// handler's tick count.
#include <array>
#include <cstring>

#include "platform/core/devices.h"
#include "platform/hw.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace zl::platform {
namespace {

constexpr uint16_t data_port = 0x60;
constexpr uint16_t board_port = 0x61;
constexpr uint8_t board_keyboard_ack = 0x80;
constexpr uint16_t pic_command = 0x20;
constexpr uint8_t end_of_interrupt = 0x20;
constexpr uint8_t extended_prefix = 0xE0, break_bit = 0x80;
// A BIOS call takes a few microseconds; on the virtual clock the time lets
// a loop that polls the service see interrupts come.
constexpr uint64_t bios_call_ns = 1000;

// The beep of a full buffer: timer channel 2 at 1,193,182 / 0x533 = 896 Hz
// for a tenth of a second. The BIOS waits it out inside the handler; here the
// handler returns and the beep ends by itself.
constexpr uint16_t beep_divisor = 0x533;
constexpr uint64_t beep_ns = 100'000'000;

// Shift state bits (0040:0017, kept there, where programs read it too).
enum : uint8_t {
    shift_right = 0x01, shift_left = 0x02, shift_ctrl = 0x04, shift_alt = 0x08,
    lock_scroll = 0x10, lock_num = 0x20, lock_caps = 0x40, lock_insert = 0x80
};

// Scan codes 0x00-0x39 as ASCII, plain and shifted (0: none).
constexpr char plain[] = "\0\x1b" "1234567890-=\b\tqwertyuiop[]\r\0asdfghjkl;'`\0\\zxcvbnm,./\0*\0 ";
constexpr char shifted[] = "\0\x1b" "!@#$%^&*()_+\b\0QWERTYUIOP{}\r\0ASDFGHJKL:\"~\0|ZXCVBNM<>?\0*\0 ";
static_assert(sizeof(plain) == 0x3B && sizeof(shifted) == 0x3B);
// The keypad 0x47-0x53 with Num Lock on.
constexpr char keypad[] = "789-456+1230.";

class BiosKeyboard final : public TimedDevice {
public:
    void reset() {
        head_ = tail_ = 0;
        shift() = lock_num;  // as the BIOS starts
        extended_ = false;
        dropped_ = 0;
        beep_end_ns_ = UINT64_MAX;
    }

    uint64_t next_event_ns() const override { return beep_end_ns_; }
    void run_until(uint64_t now) override {
        if (now < beep_end_ns_) return;
        beep_end_ns_ = UINT64_MAX;
        port_out8(board_port, static_cast<uint8_t>(port_in8(board_port) & ~0x03));
    }

    void scan_code(uint8_t code) {
        if (code == extended_prefix) {
            extended_ = true;
            return;
        }
        const bool extended = extended_;
        extended_ = false;
        const bool released = (code & break_bit) != 0;
        const auto make = static_cast<uint8_t>(code & 0x7F);
        switch (make) {
        case 0x2A: if (!extended) set(shift_left, !released); return;  // E0 2A: a shift the keyboard fakes
        case 0x36: if (!extended) set(shift_right, !released); return;
        case 0x1D: set(shift_ctrl, !released); return;
        case 0x38: set(shift_alt, !released); return;
        case 0x3A: if (!released) shift() ^= lock_caps; return;
        case 0x45: if (!released) shift() ^= lock_num; return;
        case 0x46: if (!released) shift() ^= lock_scroll; return;
        default: break;
        }
        if (released || make == 0) return;
        if (make == 0x52 && (extended || !(shift() & lock_num))) shift() ^= lock_insert;
        put(static_cast<uint16_t>(make << 8 | ascii(make, extended)));
    }

    bool ready(uint16_t* key) const {
        if (head_ == tail_) return false;
        if (key) *key = buffer_[head_];
        return true;
    }
    uint16_t take() {
        const uint16_t key = buffer_[head_];
        head_ = (head_ + 1) % buffer_.size();
        return key;
    }
    static uint8_t& shift() { return bios_data_area()[bios_shift_flags]; }

    BiosKeyboardState state() const {
        BiosKeyboardState s{{}, shift(), dropped_};
        for (size_t i = head_; i != tail_; i = (i + 1) % buffer_.size()) s.buffer.push_back(buffer_[i]);
        return s;
    }

private:
    static void set(uint8_t bit, bool on) { shift() = static_cast<uint8_t>(on ? shift() | bit : shift() & ~bit); }

    static uint8_t ascii(uint8_t make, bool extended) {
        const uint8_t flags = shift();
        if (extended) return make == 0x1C ? '\r' : make == 0x35 ? '/' : 0;  // keypad Enter and /
        if (flags & shift_alt) return 0;
        const bool shifted_now = (flags & (shift_left | shift_right)) != 0;
        if (make >= 0x47 && make <= 0x53) {
            const char c = keypad[make - 0x47];
            if (c == '-' || c == '+') return static_cast<uint8_t>(c);
            return ((flags & lock_num) != 0) != shifted_now ? static_cast<uint8_t>(c) : 0;
        }
        if (make >= sizeof(plain) - 1) return 0;  // function keys
        char c = shifted_now ? shifted[make] : plain[make];
        if (c >= 'a' && c <= 'z' && (flags & lock_caps)) c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z' && (flags & lock_caps)) c = static_cast<char>(c - 'A' + 'a');
        if ((flags & shift_ctrl) && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return static_cast<uint8_t>((c & 0x1F));
        return static_cast<uint8_t>(c);
    }

    void put(uint16_t key) {
        const size_t next = (tail_ + 1) % buffer_.size();
        if (next == head_) {
            ++dropped_;  // full: the key is lost, with a beep
            beep();
            return;
        }
        buffer_[tail_] = key;
        tail_ = next;
    }

    void beep() {
        if (beep_end_ns_ == UINT64_MAX) {
            port_out8(0x43, 0xB6);  // channel 2, low then high byte, square wave
            port_out8(0x42, static_cast<uint8_t>(beep_divisor));
            port_out8(0x42, static_cast<uint8_t>(beep_divisor >> 8));
            port_out8(board_port, static_cast<uint8_t>(port_in8(board_port) | 0x03));
        }
        beep_end_ns_ = now_ns() + beep_ns;
        add_timed_device(this);
    }

    std::array<uint16_t, 16> buffer_{};
    uint64_t beep_end_ns_ = UINT64_MAX;
    size_t head_ = 0, tail_ = 0;
    bool extended_ = false;
    uint64_t dropped_ = 0;
};

BiosKeyboard& bios() {
    static BiosKeyboard* b = new BiosKeyboard();  // never destroyed: handlers may run at exit
    return *b;
}

constexpr uint32_t ticks_a_day = 0x1800B0;

uint32_t time_of_day_ms() {
    uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
    dos_get_time(&hour, &minute, &second, &hundredths);
    return ((hour * 60u + minute) * 60u + second) * 1000u + hundredths * 10u;
}

// The timer's ticks (1,193,182 / 65,536 a second) since midnight at a time
// of day: 786,521 at noon.
void write_tick_count(uint8_t* area, uint32_t time_of_day_ms) {
    const auto ticks = static_cast<uint32_t>(static_cast<uint64_t>(time_of_day_ms) * timer_input_hz /
                                             (uint64_t{65536} * 1000u));
    std::memcpy(area + bios_tick_count, &ticks, 4);
    area[bios_midnight_flag] = 0;
}

// The BIOS data area as the BIOS leaves it at start-up: Num Lock on, the tick
// count of the time of day.
void fill_bios_data(uint8_t* area) {
    area[bios_shift_flags] = lock_num;
    write_tick_count(area, time_of_day_ms());
}
[[maybe_unused]] const bool bios_data_registered = (set_bios_data_filler(fill_bios_data), true);

void bios_call_time() {
    if (clock_is_virtual()) advance_clock_by(bios_call_ns);
}

}  // namespace

void bios_keyboard_interrupt() {
    const uint8_t code = port_in8(data_port);
    const uint8_t board = port_in8(board_port);
    port_out8(board_port, static_cast<uint8_t>(board | board_keyboard_ack));
    port_out8(board_port, board);
    bios().scan_code(code);
    port_out8(pic_command, end_of_interrupt);
}

void bios_keyboard_reset() { bios().reset(); }

void bios_timer_interrupt() {
    // The tick count since midnight at 0040:006C, the day's roll-over at 0040:0070.
    uint8_t* area = bios_data_area();
    uint32_t ticks = 0;
    std::memcpy(&ticks, area + bios_tick_count, 4);
    if (++ticks >= ticks_a_day) {
        ticks = 0;
        area[bios_midnight_flag] = 1;
    }
    std::memcpy(area + bios_tick_count, &ticks, 4);
    port_out8(pic_command, end_of_interrupt);
}

void bios_set_tick_count(uint32_t time_of_day_ms) { write_tick_count(bios_data_area(), time_of_day_ms); }

BiosKeyboardState bios_keyboard_state() { return bios().state(); }

}  // namespace zl::platform

using namespace zl::platform;

extern "C" {

uint16_t bios_read_key(void) {
    // The service enables interrupts while it waits, as the BIOS's does.
    const bool enabled = cpu_interrupts_enabled() != 0;
    cpu_enable_interrupts();
    bios_call_time();
    while (!bios().ready(nullptr)) cpu_halt();
    const uint16_t key = bios().take();
    if (!enabled) cpu_disable_interrupts();
    return key;
}

int bios_key_ready(uint16_t* key) {
    bios_call_time();
    return bios().ready(key) ? 1 : 0;
}

uint8_t bios_shift_state(void) {
    bios_call_time();
    return bios().shift();
}

}  // extern "C"
