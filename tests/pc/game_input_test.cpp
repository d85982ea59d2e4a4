// The pointing and game devices as a DOS game reads them, on the virtual
// clock: the mouse driver's press and release counts (interrupt 0x33
// functions 5 and 6) and event handler (function 0x0C), and the game port at 0x201 counted bit by bit and
// through the BIOS (interrupt 0x15 function 0x84), fed by input scripts.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "platform/hw.h"
#include "platform/machine.h"
#include "platform/pc.h"

using namespace zl::platform;

namespace {

class GameInputTest : public ::testing::Test {
protected:
    void SetUp() override { reset_machine(); }
    void TearDown() override { pc_reset(); }
};

struct Counted {
    uint16_t buttons, count;
    int16_t x, y;
};
Counted presses(uint16_t button) {
    Counted c{9, 9, 9, 9};
    mouse_get_press(button, &c.buttons, &c.count, &c.x, &c.y);
    return c;
}
Counted releases(uint16_t button) {
    Counted c{9, 9, 9, 9};
    mouse_get_release(button, &c.buttons, &c.count, &c.x, &c.y);
    return c;
}

// ---- Mouse -----------------------------------------------------------------------

TEST_F(GameInputTest, AClickBetweenTwoPollsIsCountedWhereItHappened) {
    ASSERT_EQ(mouse_reset(nullptr), 0xFFFF);
    // Down and up in the same host batch: function 3 never sees it held.
    mouse_pointer(100, 50, 1);
    mouse_pointer(100, 50, 0);
    uint16_t held = 9;
    mouse_get_state(nullptr, nullptr, &held);
    EXPECT_EQ(held, 0);
    Counted c = presses(0);
    EXPECT_EQ(c.count, 1);
    EXPECT_EQ(std::make_pair(c.x, c.y), std::make_pair(int16_t{200}, int16_t{50}));
    EXPECT_EQ(c.buttons, 0);
    EXPECT_EQ(presses(0).count, 0) << "the count starts again after each call";
    c = releases(0);
    EXPECT_EQ(c.count, 1);
    EXPECT_EQ(releases(0).count, 0);

    // Per button, the position of the last one; moves alone count nothing.
    mouse_pointer(10, 10, 2);
    mouse_pointer(20, 20, 2);
    mouse_pointer(30, 30, 0);
    mouse_pointer(40, 40, 2);
    c = presses(1);
    EXPECT_EQ(c.count, 2);
    EXPECT_EQ(std::make_pair(c.x, c.y), std::make_pair(int16_t{80}, int16_t{40}));
    EXPECT_EQ(c.buttons, 2) << "the buttons down now";
    c = releases(1);
    EXPECT_EQ(c.count, 1);
    EXPECT_EQ(std::make_pair(c.x, c.y), std::make_pair(int16_t{60}, int16_t{30}));
    EXPECT_EQ(presses(0).count, 0);
    EXPECT_EQ(presses(2).count, 0);

    // A scripted click at one time, as the window's batch brings it.
    std::string error;
    ASSERT_TRUE(load_input_script("100 pointer 5 6 4\n100 pointer 5 6 0\n", &error)) << error;
    advance_clock_to(200'000'000);
    EXPECT_EQ(presses(2).count, 1);
    EXPECT_EQ(releases(2).count, 1);

    // Another button, or no mouse: all zero.
    mouse_pointer(1, 1, 1);
    c = presses(3);
    EXPECT_EQ(c.count, 0);
    EXPECT_EQ(c.x, 0);
    mouse_reset(nullptr);
    EXPECT_EQ(presses(0).count, 0) << "a reset starts the counts again";
    mouse_pointer(1, 1, 0);
    set_mouse_present(false);
    c = releases(0);
    EXPECT_EQ(c.count, 0);
    EXPECT_EQ(c.buttons, 0);
    mouse_get_press(0, nullptr, nullptr, nullptr, nullptr);  // null pointers are fine
}

struct HandlerCall {
    uint16_t events, buttons;
    int16_t x, y;
    bool interrupts_on;
};
std::vector<HandlerCall> handler_calls;
void record_call(uint16_t events, uint16_t buttons, int16_t x, int16_t y) {
    handler_calls.push_back({events, buttons, x, y, cpu_interrupts_enabled() != 0});
}

// Function 0x0C: the handler runs from the mouse's interrupt, one call an
// event while interrupts are on, the events gathered while they are off.
TEST_F(GameInputTest, TheEventHandlerRunsFromTheMouseInterrupt) {
    handler_calls.clear();
    ASSERT_EQ(mouse_reset(nullptr), 0xFFFF);
    EXPECT_NE(pic_state().mask & 0x10, 0) << "IRQ 4 shut as DOS leaves it";
    mouse_set_event_handler(MOUSE_EVENT_LEFT_PRESSED | MOUSE_EVENT_LEFT_RELEASED | MOUSE_EVENT_RIGHT_PRESSED,
                            record_call);
    EXPECT_EQ(pic_state().mask & 0x10, 0) << "opened for the handler";
    // A quick click: two calls, in order, each as an interrupt.
    mouse_pointer(100, 50, 1);
    mouse_pointer(100, 50, 0);
    ASSERT_EQ(handler_calls.size(), 2u);
    EXPECT_EQ(handler_calls[0].events, MOUSE_EVENT_LEFT_PRESSED);
    EXPECT_EQ(handler_calls[0].buttons, 1);
    EXPECT_EQ(std::make_pair(handler_calls[0].x, handler_calls[0].y), std::make_pair(int16_t{200}, int16_t{50}));
    EXPECT_FALSE(handler_calls[0].interrupts_on);
    EXPECT_EQ(handler_calls[1].events, MOUSE_EVENT_LEFT_RELEASED);
    EXPECT_EQ(handler_calls[1].buttons, 0);
    EXPECT_EQ(pic_state().in_service, 0) << "the interrupt was ended";
    // Moves and the middle button are not in the mask.
    mouse_pointer(10, 10, 4);
    mouse_pointer(20, 10, 0);
    EXPECT_EQ(handler_calls.size(), 2u);
    // With interrupts off the events wait, and come together once they are on.
    cpu_disable_interrupts();
    mouse_pointer(30, 30, 2);
    mouse_pointer(30, 30, 3);
    EXPECT_EQ(handler_calls.size(), 2u);
    cpu_enable_interrupts();
    ASSERT_EQ(handler_calls.size(), 3u);
    EXPECT_EQ(handler_calls[2].events, MOUSE_EVENT_RIGHT_PRESSED | MOUSE_EVENT_LEFT_PRESSED);
    EXPECT_EQ(handler_calls[2].buttons, 3);
    EXPECT_EQ(mouse_state().handler_calls, 3u);
    // Removed (mask 0), the line is shut again; a reset removes it too.
    mouse_set_event_handler(0, record_call);
    EXPECT_NE(pic_state().mask & 0x10, 0);
    mouse_pointer(30, 30, 0);
    EXPECT_EQ(handler_calls.size(), 3u);
    mouse_set_event_handler(MOUSE_EVENT_MOVED, record_call);
    mouse_reset(nullptr);
    mouse_pointer(40, 40, 0);
    EXPECT_EQ(handler_calls.size(), 3u);
    EXPECT_NE(pic_state().mask & 0x10, 0);
}

// ---- Game port ---------------------------------------------------------------------

// As a DOS program reads the port: fire the one-shots, then count reads until
// each axis bit falls (or a limit, for an axis with no stick).
std::array<int, 4> count_axes(int limit = 5000) {
    std::array<int, 4> counts{-1, -1, -1, -1};
    port_out8(0x201, 0);
    for (int n = 0; n < limit; ++n) {
        const uint8_t bits = port_in8(0x201);
        for (size_t a = 0; a < 4; ++a)
            if (counts[a] < 0 && !(bits & (1u << a))) counts[a] = n;
        if ((bits & 0x0F) == 0) break;
    }
    return counts;
}

TEST_F(GameInputTest, TheGamePortCountedAsADosProgramDoes) {
    // Idle: every one-shot low; no stick: the bits a write raises never fall;
    // no button held.
    EXPECT_EQ(port_in8(0x201), 0xF0);
    EXPECT_EQ(count_axes(3000), (std::array<int, 4>{-1, -1, -1, -1}));
    EXPECT_EQ(port_in8(0x201) & 0x0F, 0x0F);

    std::string error;
    ASSERT_TRUE(load_input_script("10 gamepad 0 0 0\n"
                                  "20 gamepad -100 100 1\n"
                                  "30 gamepad 100 -100 10\n"
                                  "40 gamepad 50 -50 15\n"
                                  "50 gamepad off\n",
                                  &error))
        << error;
    // One read a microsecond: the counts are the one-shots' microseconds.
    struct Case {
        uint64_t at_ms;
        int x, y;       // expected counts of stick A
        uint8_t high;   // the button bits read
    };
    const std::vector<Case> cases = {
        {10, 574, 574, 0xF0},   // centred
        {20, 24, 1124, 0xE0},   // left and down, button 1
        {30, 1124, 24, 0x50},   // right and up, buttons 2 and 4
        {40, 849, 299, 0x00},   // half way, every button
    };
    for (const Case& c : cases) {
        advance_clock_to(c.at_ms * 1'000'000 + 1'000'000);
        const std::array<int, 4> counts = count_axes();
        EXPECT_NEAR(counts[0], c.x, 2) << c.at_ms;
        EXPECT_NEAR(counts[1], c.y, 2) << c.at_ms;
        EXPECT_NEAR(counts[2], 574, 2) << "stick B rests in the middle";
        EXPECT_NEAR(counts[3], 574, 2);
        EXPECT_EQ(port_in8(0x201) & 0xF0, c.high) << c.at_ms;
        // Through the BIOS the same, in microseconds.
        uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
        uint8_t switches = 0;
        EXPECT_EQ(bios_joystick_positions(&ax, &bx, &cx, &dx), 1);
        EXPECT_NEAR(ax, c.x, 3) << c.at_ms;
        EXPECT_NEAR(bx, c.y, 3) << c.at_ms;
        EXPECT_NEAR(cx, 574, 3);
        EXPECT_EQ(bios_joystick_switches(&switches), 1);
        EXPECT_EQ(switches, c.high);
    }
    // The axis times as the resistance sets them.
    EXPECT_EQ(game_port_axis_ns(-32768), 24'200u);
    EXPECT_EQ(game_port_axis_ns(32767), 1'124'200u);

    // Unplugged: the BIOS gives up on every axis (0) after its 2 ms.
    advance_clock_to(51'000'000);
    uint16_t ax = 9;
    const uint64_t before = now_ns();
    bios_joystick_positions(&ax, nullptr, nullptr, nullptr);
    EXPECT_EQ(ax, 0);
    EXPECT_NEAR(static_cast<double>(now_ns() - before), 2e6, 0.1e6);
    EXPECT_EQ(port_in8(0x201) & 0xF0, 0xF0);
    EXPECT_GT(game_port_state().fired, 5u);
    EXPECT_EQ(game_port_state().unhandled, 0u);

    // A one-shot keeps the time it was fired with when the stick moves.
    game_port_input({true, {-32768, 0, 0, 0}, 0});
    port_out8(0x201, 0);
    game_port_input({true, {32767, 0, 0, 0}, 0});
    advance_clock_by(30'000);
    EXPECT_EQ(port_in8(0x201) & 1, 0);
}

TEST_F(GameInputTest, GamepadScriptLines) {
    std::string error;
    for (const auto& [text, why] : std::vector<std::pair<std::string, std::string>>{
             {"10 gamepad\n", "line 1: gamepad takes X Y BUTTONS (-100-100, 0-15) or off"},
             {"10 gamepad 101 0 0\n", "line 1: gamepad takes X Y BUTTONS (-100-100, 0-15) or off"},
             {"10 gamepad 0 0 16\n", "line 1: gamepad takes X Y BUTTONS (-100-100, 0-15) or off"},
             {"10 gamepad 1x 0 0\n", "line 1: gamepad takes X Y BUTTONS (-100-100, 0-15) or off"},
             {"10 gamepad off now\n", "line 1: unexpected \"now\""},
             {"10 gamepad 0 0 0 0\n", "line 1: unexpected \"0\""}}) {
        EXPECT_FALSE(load_input_script(text, &error)) << text;
        EXPECT_EQ(error, why);
        EXPECT_EQ(scheduled_input_left(), 0u);
    }
    ASSERT_TRUE(load_input_script("5 gamepad -100 100 3\n", &error)) << error;
    advance_clock_to(6'000'000);
    const GamePortInput in = game_port_state().input;
    EXPECT_TRUE(in.connected);
    EXPECT_EQ(in.axes[0], -32768);
    EXPECT_EQ(in.axes[1], 32767);
    EXPECT_EQ(in.buttons, 3);
}

}  // namespace
