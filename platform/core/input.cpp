// Keys, pointer moves and the game port's stick at machine times (tests,
// scripts), and the names of keys.
#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "platform/core/devices.h"
#include "platform/machine.h"
#include "platform/core/pc_parts.h"

namespace zl::platform {
namespace {

// One record serves three kinds of event: is_key selects key and down, is_gamepad selects stick,
// and with both false x, y and buttons describe a pointer move. The last two members have
// defaults, so a braced list of seven values makes a key or pointer event.
struct InputEvent {
    uint64_t time_ns;
    bool is_key;
    uint16_t key;
    bool down;
    int x, y;
    uint8_t buttons;
    bool is_gamepad = false;
    GamePortInput stick{};
};

// Holds pending events in time order, so the front is both the next wake-up time and the next
// event to deliver.
class ScheduledInput final : public TimedDevice {
public:
    // With events at 10, 20 and 20, a new one at 20 goes in last, so a down and an up given the
    // same time keep their order.
    void add(const InputEvent& e) {
        // In time order; events at the same time in the order they came.
        const auto at = std::upper_bound(events_.begin(), events_.end(), e.time_ns,
                                         [](uint64_t t, const InputEvent& x) { return t < x.time_ns; });
        events_.insert(at, e);
        // Runs for every event added, so the call has to accept a device that is already
        // registered.
        add_timed_device(this);
    }
    void clear() { events_.clear(); }
    size_t left() const { return events_.size(); }
    // UINT64_MAX stands for nothing pending.
    uint64_t next_event_ns() const override { return events_.empty() ? UINT64_MAX : events_.front().time_ns; }
    // Delivers everything due up to and including now. The front is read afresh each round, so an
    // event that a handler schedules for a time already reached still goes out in this call.
    void run_until(uint64_t now) override {
        while (!events_.empty() && events_.front().time_ns <= now) {
            // A copy, because pop_front destroys the element. It is popped before dispatch so that
            // a handler finds the queue without it.
            const InputEvent e = events_.front();
            events_.pop_front();
            if (e.is_key) keyboard_controller().key(e.key, e.down);
            else if (e.is_gamepad) game_port_input(e.stick);
            else mouse_pointer(e.x, e.y, e.buttons);
        }
    }

private:
    std::deque<InputEvent> events_;
};

ScheduledInput& scheduled() {
    static ScheduledInput* s = new ScheduledInput();  // never destroyed, as the devices
    return *s;
}

struct KeyName {
    const char* name;
    uint16_t key;
};

// Keys with the 0xE0 prefix carry it in the high byte: enter is 0x1C, kpenter 0xE01C. No entry may
// have code 0, which key_named returns for an unknown name.
constexpr KeyName key_names[] = {
    {"esc", 0x01}, {"1", 0x02}, {"2", 0x03}, {"3", 0x04}, {"4", 0x05}, {"5", 0x06}, {"6", 0x07},
    {"7", 0x08}, {"8", 0x09}, {"9", 0x0A}, {"0", 0x0B}, {"minus", 0x0C}, {"equals", 0x0D},
    {"backspace", 0x0E}, {"tab", 0x0F}, {"q", 0x10}, {"w", 0x11}, {"e", 0x12}, {"r", 0x13},
    {"t", 0x14}, {"y", 0x15}, {"u", 0x16}, {"i", 0x17}, {"o", 0x18}, {"p", 0x19}, {"lbracket", 0x1A},
    {"rbracket", 0x1B}, {"enter", 0x1C}, {"lctrl", 0x1D}, {"a", 0x1E}, {"s", 0x1F}, {"d", 0x20},
    {"f", 0x21}, {"g", 0x22}, {"h", 0x23}, {"j", 0x24}, {"k", 0x25}, {"l", 0x26}, {"semicolon", 0x27},
    {"quote", 0x28}, {"backquote", 0x29}, {"lshift", 0x2A}, {"backslash", 0x2B}, {"z", 0x2C},
    {"x", 0x2D}, {"c", 0x2E}, {"v", 0x2F}, {"b", 0x30}, {"n", 0x31}, {"m", 0x32}, {"comma", 0x33},
    {"period", 0x34}, {"slash", 0x35}, {"rshift", 0x36}, {"kpstar", 0x37}, {"lalt", 0x38},
    {"space", 0x39}, {"capslock", 0x3A}, {"f1", 0x3B}, {"f2", 0x3C}, {"f3", 0x3D}, {"f4", 0x3E},
    {"f5", 0x3F}, {"f6", 0x40}, {"f7", 0x41}, {"f8", 0x42}, {"f9", 0x43}, {"f10", 0x44},
    {"numlock", 0x45}, {"scrolllock", 0x46}, {"kp7", 0x47}, {"kp8", 0x48}, {"kp9", 0x49},
    {"kpminus", 0x4A}, {"kp4", 0x4B}, {"kp5", 0x4C}, {"kp6", 0x4D}, {"kpplus", 0x4E}, {"kp1", 0x4F},
    {"kp2", 0x50}, {"kp3", 0x51}, {"kp0", 0x52}, {"kpperiod", 0x53}, {"f11", 0x57}, {"f12", 0x58},
    {"kpenter", 0xE01C}, {"rctrl", 0xE01D}, {"kpslash", 0xE035}, {"ralt", 0xE038}, {"home", 0xE047},
    {"up", 0xE048}, {"pgup", 0xE049}, {"left", 0xE04B}, {"right", 0xE04D}, {"end", 0xE04F},
    {"down", 0xE050}, {"pgdn", 0xE051}, {"insert", 0xE052}, {"delete", 0xE053},
};

}  // namespace

void input_reset() { scheduled().clear(); }

// This and the release act on the keyboard controller at once, bypassing the queue.
void keyboard_press(uint16_t key) { keyboard_controller().key(key, true); }
void keyboard_release(uint16_t key) { keyboard_controller().key(key, false); }
bool keyboard_key_down(uint16_t key) { return keyboard_controller().key_down(key); }
KeyboardState keyboard_state() { return keyboard_controller().state(); }

void schedule_key(uint64_t time_ns, uint16_t key, bool down) {
    scheduled().add({time_ns, true, key, down, 0, 0, 0});
}
void schedule_pointer(uint64_t time_ns, int x, int y, uint8_t buttons) {
    scheduled().add({time_ns, false, 0, false, x, y, buttons});
}
void schedule_gamepad(uint64_t time_ns, const GamePortInput& input) {
    InputEvent e{time_ns, false, 0, false, 0, 0, 0};
    e.is_gamepad = true;
    e.stick = input;
    scheduled().add(e);
}
void clear_scheduled_input() { scheduled().clear(); }
size_t scheduled_input_left() { return scheduled().left(); }

// An exact, case-sensitive match; an unknown or empty name gives 0.
uint16_t key_named(const std::string& name) {
    for (const KeyName& k : key_names)
        if (name == k.name) return k.key;
    return 0;
}

// Parses the whole text before scheduling anything, so a bad line leaves the queue as it was. On
// success the events join those already pending. The error text is written only on failure, and
// error may be null.
bool load_input_script(const std::string& text, std::string* error) {
    std::vector<InputEvent> events;
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // A # starts a comment anywhere in a line. Blank and comment-only lines are skipped but
        // still counted, which keeps the reported line numbers right.
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string time_word, what;
        if (!(words >> time_word)) continue;
        const auto fail = [&](const std::string& why) {
            if (error) *error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        // Decimal milliseconds: digits with an optional fraction, nothing
        // strtod would also take (a sign, hexadecimal, an exponent).
        const size_t digits = time_word.find_first_not_of("0123456789");
        // Accepts "12" and "12.5"; rejects ".5", "12." and "1e3", since digits must stand on both
        // sides of a point.
        const bool decimal = digits != 0 && (digits == std::string::npos ||
                                             (time_word[digits] == '.' && digits + 1 < time_word.size() &&
                                              time_word.find_first_not_of("0123456789", digits + 1) == std::string::npos));
        char* end = nullptr;
        const double ms = decimal ? std::strtod(time_word.c_str(), &end) : -1;
        // The test of decimal comes first because end is still null when strtod was not called.
        // The cap of 1e12 ms becomes 1e18 ns, which fits in 64 bits.
        if (!decimal || *end != '\0' || !(ms >= 0) || ms > 1e12) return fail("bad time \"" + time_word + "\"");
        // Milliseconds to nanoseconds; the added half rounds to nearest, as the cast alone would
        // truncate.
        const auto t = static_cast<uint64_t>(ms * 1e6 + 0.5);
        if (!(words >> what)) return fail("an event is missing after the time");
        std::string rest;
        if (what == "down" || what == "up" || what == "press") {
            std::string name;
            words >> name;
            const uint16_t key = key_named(name);
            // A missing name also ends here, as the empty string matches no key.
            if (key == 0) return fail("unknown key \"" + name + "\"");
            if (words >> rest) return fail("unexpected \"" + rest + "\"");
            if (what == "press") {
                events.push_back({t, true, key, true, 0, 0, 0});
                // A press is held for 100 ms: at 50 it goes down at 50,000,000 ns and up at
                // 150,000,000 ns.
                events.push_back({t + 100'000'000, true, key, false, 0, 0, 0});
            } else {
                events.push_back({t, true, key, what == "down", 0, 0, 0});
            }
        } else if (what == "pointer") {
            int x = 0, y = 0, buttons = 0;
            // The range is checked while buttons is still an int, before the cast to uint8_t could
            // wrap it.
            if (!(words >> x >> y >> buttons) || buttons < 0 || buttons > 7)
                return fail("pointer takes X Y BUTTONS (0-7)");
            if (words >> rest) return fail("unexpected \"" + rest + "\"");
            events.push_back({t, false, 0, false, x, y, static_cast<uint8_t>(buttons)});
        } else if (what == "gamepad") {
            InputEvent e{t, false, 0, false, 0, 0, 0};
            e.is_gamepad = true;
            std::string first;
            if (!(words >> first)) return fail("gamepad takes X Y BUTTONS (-100-100, 0-15) or off");
            // For "off" the event keeps its default stick.
            if (first != "off") {
                char* x_end = nullptr;
                // The first word is read as text because it may be "off", so the number is
                // converted here and the end pointer rejects trailing characters such as "5x".
                const long x = std::strtol(first.c_str(), &x_end, 10);
                int y = 0, buttons = 0;
                if (*x_end != '\0' || !(words >> y >> buttons) || x < -100 || x > 100 || y < -100 || y > 100 ||
                    buttons < 0 || buttons > 15)
                    return fail("gamepad takes X Y BUTTONS (-100-100, 0-15) or off");
                // Percent of the way to either end; 100 is the end itself.
                const auto axis = [](long percent) {
                    // The 16-bit range is lopsided, hence two scales: -100 gives -32768, 100 gives
                    // 32767 and 50 gives 16383. Scaling 100 by 32768 would overflow int16_t.
                    return static_cast<int16_t>(percent < 0 ? percent * 32768 / 100 : percent * 32767 / 100);
                };
                e.stick = {true, {axis(x), axis(y), 0, 0}, static_cast<uint8_t>(buttons)};
            }
            if (words >> rest) return fail("unexpected \"" + rest + "\"");
            events.push_back(e);
        } else {
            return fail("unknown event \"" + what + "\" (down, up, press, pointer, gamepad)");
        }
    }
    // Script lines need not be in time order, since add sorts them; those with equal times keep
    // the script's order.
    for (const InputEvent& e : events) scheduled().add(e);
    return true;
}

}  // namespace zl::platform
