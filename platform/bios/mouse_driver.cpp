// The mouse driver of interrupt 0x33: the pointer's position in the driver's
// coordinates (mode 0x13: x 0-639, y 0-199), its ranges, the buttons, the
// press and release counts of each button, the show/hide count, and the
// program's event handler (function 0x0C), called from the mouse's interrupt
// as on a serial mouse at COM1: IRQ 4, vector 0x0C. It draws no cursor.
#include <algorithm>

#include "platform/core/devices.h"
#include "platform/hw.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace zl::platform {
namespace {

constexpr uint16_t driver_present = 0xFFFF;
constexpr uint16_t button_count = 2;
constexpr int16_t screen_x_max = 639, screen_y_max = 199;
constexpr uint64_t driver_call_ns = 1000;  // as a BIOS call (bios_keyboard.cpp)
constexpr int mouse_irq = 4;              // COM1
constexpr uint8_t pic_data = 0x21, pic_command = 0x20, end_of_interrupt = 0x20;

class MouseDriver {
public:
    void power_on() {
        state_ = {};
        handler_ = nullptr;  // the interrupt controller is at power-on too
        mask_ = pending_ = 0;
        line_was_masked_ = true;
        state_.present = true;
        reset();
        state_.resets = 0;
    }

    void reset() {
        state_.x_min = 0;
        state_.x_max = screen_x_max;
        state_.y_min = 0;
        state_.y_max = screen_y_max;
        state_.x = (screen_x_max + 1) / 2;
        state_.y = (screen_y_max + 1) / 2;
        state_.cursor_level = -1;
        for (MouseButtonCount& c : state_.presses) c = {};
        for (MouseButtonCount& c : state_.releases) c = {};
        set_handler(0, nullptr);
        ++state_.resets;
    }

    // A host pointer over screen pixel (x, y): two driver units a pixel across.
    void pointer(int x, int y, uint8_t buttons) {
        const int16_t old_x = state_.x, old_y = state_.y;
        state_.x = clamp(x * 2, state_.x_min, state_.x_max);
        state_.y = clamp(y, state_.y_min, state_.y_max);
        const uint8_t now = buttons & 7;
        // Every change is counted where it happened, so that a press and its
        // release between two polls of function 3 are still seen by 5 and 6.
        uint16_t events = (state_.x != old_x || state_.y != old_y) ? MOUSE_EVENT_MOVED : 0;
        for (int b = 0; b < 3; ++b) {
            const uint8_t bit = static_cast<uint8_t>(1u << b);
            if ((now & bit) == (state_.buttons & bit)) continue;
            MouseButtonCount& c = (now & bit) ? state_.presses[b] : state_.releases[b];
            if (c.count < UINT16_MAX) ++c.count;
            c.x = state_.x;
            c.y = state_.y;
            // Bits 1, 3, 5: pressed; 2, 4, 6: released (left, right, middle).
            events = static_cast<uint16_t>(events | (1u << (1 + 2 * b + ((now & bit) ? 0 : 1))));
        }
        state_.buttons = now;
        raise_events(events);
    }

    // Function 0x0C. The interrupt line is opened at the controller while a
    // handler is set, and shut again (as it was) when it goes.
    void set_handler(uint16_t mask, MouseEventHandler handler) {
        const bool on = handler && (mask & 0x7F);
        if (on && !handler_) {
            const uint8_t imr = port_in8(pic_data);
            line_was_masked_ = (imr & (1u << mouse_irq)) != 0;
            port_out8(pic_data, static_cast<uint8_t>(imr & ~(1u << mouse_irq)));
        } else if (!on && handler_) {
            pending_ = 0;
            pic_set_line(mouse_irq, false);
            if (line_was_masked_) port_out8(pic_data, static_cast<uint8_t>(port_in8(pic_data) | (1u << mouse_irq)));
        }
        handler_ = on ? handler : nullptr;
        mask_ = on ? static_cast<uint16_t>(mask & 0x7F) : 0;
    }

    // The mouse's interrupt: the events since the last one to the handler,
    // with the buttons and position as they are now.
    void interrupt() {
        const uint16_t events = pending_;
        pending_ = 0;
        pic_set_line(mouse_irq, false);
        if (events && handler_) {
            ++state_.handler_calls;
            handler_(events, state_.buttons, state_.x, state_.y);
        }
        port_out8(pic_command, end_of_interrupt);
    }

    // Functions 5 and 6: the count since the last call and where the last
    // one happened; the count starts again at 0.
    MouseButtonCount take(bool presses, uint16_t button) {
        if (button > 2) return {};
        MouseButtonCount& c = presses ? state_.presses[button] : state_.releases[button];
        const MouseButtonCount taken = c;
        c.count = 0;
        return taken;
    }

    void set_range(bool horizontal, int16_t min, int16_t max) {
        if (min > max) std::swap(min, max);
        if (horizontal) {
            state_.x_min = min;
            state_.x_max = max;
        } else {
            state_.y_min = min;
            state_.y_max = max;
        }
        state_.x = clamp(state_.x, state_.x_min, state_.x_max);
        state_.y = clamp(state_.y, state_.y_min, state_.y_max);
    }

    MouseState& state() { return state_; }

private:
    static int16_t clamp(int v, int16_t min, int16_t max) { return static_cast<int16_t>(std::clamp<int>(v, min, max)); }
    // Raises the line for events the handler asked for; they gather until
    // the interrupt is taken (while the program holds interrupts off).
    void raise_events(uint16_t events) {
        if (!handler_ || !(events & mask_)) return;
        pending_ = static_cast<uint16_t>(pending_ | (events & mask_));
        pic_set_line(mouse_irq, true);  // delivered now when the flag is set
    }
    MouseState state_{};
    MouseEventHandler handler_ = nullptr;
    uint16_t mask_ = 0;
    uint16_t pending_ = 0;
    bool line_was_masked_ = true;
};

MouseDriver& mouse() {
    static MouseDriver* m = [] {
        auto* init = new MouseDriver();
        init->power_on();
        return init;
    }();
    return *m;
}

void driver_call_time() {
    if (clock_is_virtual()) advance_clock_by(driver_call_ns);
}

}  // namespace

void mouse_reset_driver() { mouse().power_on(); }
void mouse_interrupt() { mouse().interrupt(); }

void set_mouse_present(bool present) { mouse().state().present = present; }
void mouse_pointer(int x, int y, uint8_t buttons) { mouse().pointer(x, y, buttons); }
MouseState mouse_state() { return mouse().state(); }

}  // namespace zl::platform

using namespace zl::platform;

extern "C" {

uint16_t mouse_reset(uint16_t* buttons) {
    driver_call_time();
    if (!mouse().state().present) {
        if (buttons) *buttons = 0;
        return 0;
    }
    mouse().reset();
    if (buttons) *buttons = button_count;
    return driver_present;
}

void mouse_show_cursor(void) {
    int& level = mouse().state().cursor_level;
    if (level < 0) ++level;
}

void mouse_hide_cursor(void) { --mouse().state().cursor_level; }

void mouse_get_state(int16_t* x, int16_t* y, uint16_t* buttons) {
    driver_call_time();
    const MouseState& s = mouse().state();
    const bool present = s.present;
    if (x) *x = present ? s.x : 0;
    if (y) *y = present ? s.y : 0;
    if (buttons) *buttons = present ? s.buttons : 0;
}

// Functions 5 and 6 share their registers: BX the button asked for, then the
// count; CX, DX the position; AX the buttons down now.
static void button_count_call(bool presses, uint16_t button, uint16_t* buttons, uint16_t* count, int16_t* x,
                              int16_t* y) {
    driver_call_time();
    MouseDriver& m = mouse();
    const bool present = m.state().present;
    const MouseButtonCount c = present ? m.take(presses, button) : MouseButtonCount{};
    if (buttons) *buttons = present ? m.state().buttons : 0;
    if (count) *count = c.count;
    if (x) *x = c.x;
    if (y) *y = c.y;
}

void mouse_get_press(uint16_t button, uint16_t* buttons, uint16_t* count, int16_t* x, int16_t* y) {
    button_count_call(true, button, buttons, count, x, y);
}

void mouse_get_release(uint16_t button, uint16_t* buttons, uint16_t* count, int16_t* x, int16_t* y) {
    button_count_call(false, button, buttons, count, x, y);
}

void mouse_set_event_handler(uint16_t mask, MouseEventHandler handler) {
    driver_call_time();
    if (mouse().state().present) mouse().set_handler(mask, handler);
}

void mouse_set_x_range(int16_t min, int16_t max) { mouse().set_range(true, min, max); }
void mouse_set_y_range(int16_t min, int16_t max) { mouse().set_range(false, min, max); }

}  // extern "C"
