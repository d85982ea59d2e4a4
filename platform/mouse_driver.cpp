// The mouse driver of interrupt 0x33: the pointer's position in the driver's
// coordinates (mode 0x13: x 0-639, y 0-199), its ranges, the buttons, the
// press and release counts of each button and the show/hide count. It draws
// no cursor.
#include <algorithm>

#include "platform/devices.h"
#include "platform/hw.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace zl::platform {
namespace {

constexpr uint16_t driver_present = 0xFFFF;
constexpr uint16_t button_count = 2;
constexpr int16_t screen_x_max = 639, screen_y_max = 199;
constexpr uint64_t driver_call_ns = 1000;  // as a BIOS call (bios_keyboard.cpp)

class MouseDriver {
public:
    void power_on() {
        state_ = {};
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
        ++state_.resets;
    }

    // A host pointer over screen pixel (x, y): two driver units a pixel across.
    void pointer(int x, int y, uint8_t buttons) {
        state_.x = clamp(x * 2, state_.x_min, state_.x_max);
        state_.y = clamp(y, state_.y_min, state_.y_max);
        const uint8_t now = buttons & 7;
        // Every change is counted where it happened, so that a press and its
        // release between two polls of function 3 are still seen by 5 and 6.
        for (int b = 0; b < 3; ++b) {
            const uint8_t bit = static_cast<uint8_t>(1u << b);
            if ((now & bit) == (state_.buttons & bit)) continue;
            MouseButtonCount& c = (now & bit) ? state_.presses[b] : state_.releases[b];
            if (c.count < UINT16_MAX) ++c.count;
            c.x = state_.x;
            c.y = state_.y;
        }
        state_.buttons = now;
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
    MouseState state_{};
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

void mouse_set_x_range(int16_t min, int16_t max) { mouse().set_range(true, min, max); }
void mouse_set_y_range(int16_t min, int16_t max) { mouse().set_range(false, min, max); }

}  // extern "C"
