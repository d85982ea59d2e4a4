// The game port at 0x201: four buttons and four resistive axes, as a DOS
// program reads them. A write to the port starts the four one-shots: each
// axis bit (0-3) reads 1 until its one-shot times out, after a time that
// grows with the stick's resistance; a program counts reads until each bit
// falls. Bits 4-7 are the buttons, 0 while one is held. Without a stick the
// resistance is open: the bits that a write raised never fall.
//
// Left out on purpose: the one-shots' spread between cards and their drift
// with temperature (every axis times alike). A second write while the
// one-shots run starts them again, as on most cards. The card decodes its
// one port only, so it meets no access it does not model.
#include <algorithm>
#include <array>
#include <span>

#include "platform/core/devices.h"
#include "platform/hw.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/core/pc_parts.h"

namespace zl::platform {
namespace {

constexpr uint64_t never = UINT64_MAX;
// The BIOS gives up on an axis after this long: past the longest one-shot.
constexpr uint64_t bios_timeout_ns = 2'000'000;
constexpr uint64_t bios_call_ns = 1000;  // as a BIOS call (bios_keyboard.cpp)

class GamePort final : public PortDevice, public GamePortPorts {
public:
    std::span<const PortRange> ranges() const override { return port_ranges; }

    uint8_t in8(int, uint16_t) override {
        isa_read_cycle();
        ++reads_;
        const uint64_t now = now_ns();
        uint8_t value = static_cast<uint8_t>((~input_.buttons & 0x0F) << 4);
        for (int axis = 0; axis < 4; ++axis)
            if (now < falls_at_[static_cast<size_t>(axis)]) value |= static_cast<uint8_t>(1u << axis);
        return value;
    }

    void out8(int, uint16_t, uint8_t) override {
        // Any value fires the one-shots.
        ++fired_;
        const uint64_t now = now_ns();
        for (int axis = 0; axis < 4; ++axis)
            falls_at_[static_cast<size_t>(axis)] =
                input_.connected ? now + game_port_axis_ns(input_.axes[static_cast<size_t>(axis)]) : never;
    }

    // The stick as it is now; the one-shots already running keep their time.
    void set_input(const GamePortInput& input) {
        input_ = input;
        input_.buttons &= 0x0F;
        if (!input_.connected) input_.buttons = 0;
    }

    void reset() {
        input_ = {};
        falls_at_ = {0, 0, 0, 0};
        fired_ = reads_ = 0;
        clear_unknown();
    }

    GamePortState state() const { return {input_, fired_, reads_, unhandled(), first_unknown()}; }

private:
    GamePortInput input_{};
    std::array<uint64_t, 4> falls_at_{0, 0, 0, 0};  // idle: every bit low
    uint64_t fired_ = 0, reads_ = 0;
};

GamePort& game_port() {
    static GamePort* g = new GamePort();  // never destroyed, as the devices
    return *g;
}

}  // namespace

uint64_t game_port_axis_ns(int16_t position) {
    // 24.2 us and 11 ns an ohm, over a 100 kOhm stick from one end to the other.
    const uint64_t ohms = (static_cast<uint64_t>(position + 32768) * 100'000u + 32767u) / 65535u;
    return 24'200 + 11 * ohms;
}

PortDevice& game_port_device() { return game_port(); }
void reset_game_port() { game_port().reset(); }

void game_port_input(const GamePortInput& input) { game_port().set_input(input); }
GamePortState game_port_state() { return game_port().state(); }

}  // namespace zl::platform

using namespace zl::platform;

extern "C" {

int bios_joystick_switches(uint8_t* switches) {
    if (clock_is_virtual()) advance_clock_by(bios_call_ns);
    const uint8_t value = port_in8(game_port_base);
    if (switches) *switches = static_cast<uint8_t>(value & 0xF0);
    return 1;
}

int bios_joystick_positions(uint16_t* ax, uint16_t* bx, uint16_t* cx, uint16_t* dx) {
    if (clock_is_virtual()) advance_clock_by(bios_call_ns);
    // As the BIOS does it: fire the one-shots, then watch the bits fall,
    // timing each on the clock (microseconds, so counts do not depend on
    // how fast the loop runs).
    port_out8(game_port_base, 0xFF);
    const uint64_t start = now_ns();
    std::array<uint16_t, 4> count{0, 0, 0, 0};
    uint8_t running = 0x0F;
    while (running) {
        const uint8_t bits = port_in8(game_port_base);
        const uint64_t elapsed = now_ns() - start;
        for (int axis = 0; axis < 4; ++axis) {
            const uint8_t bit = static_cast<uint8_t>(1u << axis);
            if ((running & bit) && !(bits & bit)) {
                running = static_cast<uint8_t>(running & ~bit);
                count[static_cast<size_t>(axis)] = static_cast<uint16_t>(std::max<uint64_t>(1, elapsed / 1000));
            }
        }
        if (elapsed >= bios_timeout_ns) break;  // an axis with no stick: 0
    }
    if (ax) *ax = count[0];
    if (bx) *bx = count[1];
    if (cx) *cx = count[2];
    if (dx) *dx = count[3];
    return 1;
}

}  // extern "C"
