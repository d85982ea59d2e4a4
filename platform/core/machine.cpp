// Clock, port bus and interrupt delivery of the stand-in machine.
#include "platform/machine.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/core/devices.h"
#include "platform/display.h"
#include "platform/core/host_hook.h"
#include "platform/pc.h"
#include "platform/core/settings.h"

namespace zl::platform {
namespace {

struct Clock {
    bool is_virtual = false;
    uint64_t now = 0;
    uint32_t virtual_start_tod_ms = 12u * 3600u * 1000u;
    std::chrono::steady_clock::time_point host_start = std::chrono::steady_clock::now();
    // Set while the timed devices run at one instant: their own port
    // accesses (the BIOS's beep) take no time and their interrupts wait for
    // the run to end, so no device runs inside itself.
    bool running_devices = false;
    std::vector<TimedDevice*> devices;
};

Clock& clock() {
    static Clock c = [] {
        Clock init;
        init.is_virtual = machine_settings().virtual_clock;
        return init;
    }();
    return c;
}

// Each port: the device there, the range of it and that range's base.
struct Slot {
    PortDevice* device = nullptr;
    int range = 0;
    uint16_t base = 0;
};

struct Bus {
    std::array<Slot, 0x10000> slots{};
    bool tracing = false;
    int system_depth = 0;  // inside the system's own interrupt handlers: not traced
    std::vector<PortAccess> trace;
    std::array<uint64_t, 0x10000> reads{};
};

Bus& bus() {
    static Bus* b = new Bus();  // never destroyed: devices may be used at exit
    return *b;
}

void ensure_machine() {
    static bool attached = false;
    if (!attached) {
        attached = true;
        attach_standard_devices();
    }
}

const Slot& slot_for(uint16_t port) {
    ensure_machine();
    return bus().slots[port];
}

void record(uint16_t port, uint16_t value, uint8_t width, bool write) {
    Bus& b = bus();
    if (b.tracing && b.system_depth == 0) b.trace.push_back({clock().now, port, value, width, write});
}

// Interrupt flag and vector table. Handlers nest as on the PC: one that sets
// the flag again can be interrupted by whatever the controller lets through
// (on the 8259, a line of higher priority than every one in service).
struct Cpu {
    bool interrupts_enabled = true;
    uint64_t delivered = 0;  // interrupts taken, for HLT
    InterruptController* controller = nullptr;
    std::array<InterruptHandler, 256> vectors{};
    std::array<bool, 256> running{};  // vectors whose handler has not returned
};

// What the vectors hold before any program changes them.
void system_default_handler() {}
// The system's handlers for the hardware lines only acknowledge the controller.
template <int Line>
void system_irq() {
    port_out8(0x20, 0x20);
}

InterruptHandler initial_vector(uint8_t number) {
    static const std::array<InterruptHandler, 256> initial = [] {
        std::array<InterruptHandler, 256> table{};
        for (auto& h : table) h = system_default_handler;
        table[0x08] = bios_timer_interrupt;
        table[0x09] = bios_keyboard_interrupt;
        table[0x0A] = system_irq<2>;
        table[0x0B] = system_irq<3>;
        table[0x0C] = mouse_interrupt;  // COM1: the mouse
        table[0x0D] = system_irq<5>;
        table[0x0E] = system_irq<6>;
        table[0x0F] = system_irq<7>;
        return table;
    }();
    return initial[number];
}

Cpu& cpu() {
    static Cpu c = [] {
        Cpu init;
        for (int v = 0; v < 256; ++v)
            init.vectors[static_cast<size_t>(v)] = initial_vector(static_cast<uint8_t>(v));
        return init;
    }();
    return c;
}

uint64_t host_now_ns() {
    const auto elapsed = std::chrono::steady_clock::now() - clock().host_start;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
}

// Runs every timed device up to `now`. Devices removed meanwhile (a device
// may remove itself as it runs) are left as null entries and dropped after.
void run_devices(uint64_t now) {
    Clock& c = clock();
    const auto& devices = c.devices;
    c.running_devices = true;
    for (size_t i = 0; i < devices.size(); ++i)
        if (TimedDevice* d = devices[i]) d->run_until(now);
    c.running_devices = false;
}

uint64_t next_device_event() {
    uint64_t next = UINT64_MAX;
    for (const TimedDevice* d : clock().devices)
        if (d) next = std::min(next, d->next_event_ns());
    return next;
}

// Interrupts raised on the way are taken between the devices' runs, so their
// handlers run on the clock too: a handler's port reads take their time and
// may come back here, for a later stretch of time, inside this one. The clock
// never goes back: a stretch that a handler already ran past is done.
void run_devices_until(uint64_t t) {
    Clock& c = clock();
    for (uint64_t next = next_device_event(); next <= t; next = next_device_event()) {
        if (next > c.now) c.now = next;
        run_devices(c.now);
        deliver_interrupts();
    }
    if (t > c.now) c.now = t;
    run_devices(c.now);
    deliver_interrupts();
    std::erase(c.devices, nullptr);
}

}  // namespace

void reset_machine() {
    ensure_machine();
    use_virtual_clock();
    far_heap_reset();
    reset_interrupt_vectors();
    reset_display();
    pc_reset();
    trace_ports(false);
    clear_port_trace();
    reset_port_read_counts();
}

// ---- Clock ------------------------------------------------------------------
uint64_t now_ns() { return clock().now; }
bool clock_is_virtual() { return clock().is_virtual; }

void use_virtual_clock(uint32_t time_of_day_ms) {
    Clock& c = clock();
    c.is_virtual = true;
    c.now = 0;
    c.virtual_start_tod_ms = time_of_day_ms;
    bios_set_tick_count(time_of_day_ms);
}

void use_real_clock() {
    Clock& c = clock();
    c.is_virtual = false;
    c.host_start = std::chrono::steady_clock::now() - std::chrono::nanoseconds(c.now);
}

void set_virtual_time_of_day(uint32_t time_of_day_ms) {
    Clock& c = clock();
    constexpr uint64_t day_ms = 24ull * 3600 * 1000;
    const uint64_t elapsed_ms = (c.now / 1000000u) % day_ms;
    c.virtual_start_tod_ms =
        static_cast<uint32_t>((time_of_day_ms + day_ms - elapsed_ms) % day_ms);
    bios_set_tick_count(time_of_day_ms);  // as DOS sets it when the time is set
}

uint32_t virtual_time_of_day_ms() {
    const Clock& c = clock();
    constexpr uint64_t day_ms = 24ull * 3600 * 1000;
    return static_cast<uint32_t>((c.virtual_start_tod_ms + c.now / 1000000u) % day_ms);
}

void advance_clock_to(uint64_t t_ns) {
    Clock& c = clock();
    if (c.running_devices) return;  // a device's own port accesses as it runs
    if (!c.is_virtual) t_ns = std::min(t_ns, host_now_ns());
    run_devices_until(t_ns);
}

void advance_clock_by(uint64_t delta_ns) { advance_clock_to(clock().now + delta_ns); }

bool advance_clock_quietly(uint64_t t_ns) {
    Clock& c = clock();
    if (!c.is_virtual || c.running_devices) return false;
    if (t_ns > c.now) {
        if (next_device_event() <= t_ns) return false;
        c.now = t_ns;
    }
    return true;
}

void sync_clock() {
    if (!clock().is_virtual) advance_clock_to(host_now_ns());
}

uint64_t clock_reading_ns() { return clock().is_virtual ? clock().now : host_now_ns(); }

void add_timed_device(TimedDevice* device) {
    auto& d = clock().devices;
    if (std::find(d.begin(), d.end(), device) == d.end()) d.push_back(device);
}

void remove_timed_device(TimedDevice* device) {
    Clock& c = clock();
    if (c.running_devices)
        std::replace(c.devices.begin(), c.devices.end(), device, static_cast<TimedDevice*>(nullptr));
    else
        std::erase(c.devices, device);
}

// ---- Port bus ---------------------------------------------------------------
void attach_ports(PortDevice& device, int range, uint16_t base) {
    const auto ranges = device.ranges();
    if (range < 0 || static_cast<size_t>(range) >= ranges.size()) return;
    const uint32_t end = std::min<uint32_t>(static_cast<uint32_t>(base) + ranges[static_cast<size_t>(range)].size, 0x10000);
    for (uint32_t p = base; p < end; ++p) bus().slots[p] = {&device, range, base};
}

void detach_ports(PortDevice* device) {
    for (auto& slot : bus().slots)
        if (slot.device == device) slot = {};
}

int port_base(const PortDevice& device, int range) {
    for (const Slot& slot : bus().slots)
        if (slot.device == &device && slot.range == range) return slot.base;
    return -1;
}

void PortDevice::unknown(int range, uint16_t offset, uint8_t value, bool write) {
    if (unhandled_++ == 0) {
        const int base = port_base(*this, range);
        first_unknown_ = {static_cast<uint16_t>((base < 0 ? 0 : base) + offset), value, write};
    }
}

void trace_ports(bool on) { bus().tracing = on; }
const std::vector<PortAccess>& port_trace() { return bus().trace; }
void clear_port_trace() { bus().trace.clear(); }
uint64_t port_read_count(uint16_t port) { return bus().reads[port]; }
void reset_port_read_counts() { bus().reads.fill(0); }

// ---- Interrupts -------------------------------------------------------------
void set_interrupt_controller(InterruptController* controller) { cpu().controller = controller; }

// Also called inside handlers (a port write, STI): a request the controller
// lets through then interrupts the handler. A vector whose handler is still
// running waits for it to return, even when the controller would give it
// again (a handler that ended its interrupt and set the flag): no handler
// runs inside itself.
void deliver_interrupts() {
    Cpu& c = cpu();
    if (clock().running_devices) return;  // taken when the run ends
    while (c.interrupts_enabled && c.controller) {
        const int next = c.controller->next_vector();
        if (next < 0 || c.running[static_cast<uint8_t>(next)]) break;
        const int vector = c.controller->acknowledge();
        if (vector < 0) break;
        const auto number = static_cast<uint8_t>(vector);
        // As the processor does: flags saved, interrupts off, handler, IRET.
        const bool saved = c.interrupts_enabled;
        c.interrupts_enabled = false;
        InterruptHandler handler = c.vectors[number];
        ++c.delivered;
        const bool system = handler == initial_vector(number);
        if (system) ++bus().system_depth;
        c.running[number] = true;
        if (handler) handler();
        c.running[number] = false;
        if (system) --bus().system_depth;
        c.interrupts_enabled = saved;
    }
}

void reset_interrupt_vectors() {
    Cpu& c = cpu();
    for (int v = 0; v < 256; ++v) c.vectors[static_cast<size_t>(v)] = initial_vector(static_cast<uint8_t>(v));
    c.interrupts_enabled = true;
}

InterruptHandler system_vector(uint8_t number) { return initial_vector(number); }

}  // namespace zl::platform

using namespace zl::platform;

extern "C" {

uint8_t port_in8(uint16_t port) {
    sync_clock();
    const Slot s = slot_for(port);
    const uint8_t value = s.device ? s.device->in8(s.range, static_cast<uint16_t>(port - s.base)) : 0xFF;
    ++bus().reads[port];
    record(port, value, 8, false);
    return value;
}

uint16_t port_in16(uint16_t port) {
    sync_clock();
    const Slot s = slot_for(port);
    const uint16_t value = s.device ? s.device->in16(s.range, static_cast<uint16_t>(port - s.base)) : 0xFFFF;
    ++bus().reads[port];
    record(port, value, 16, false);
    return value;
}

void port_out8(uint16_t port, uint8_t value) {
    sync_clock();
    const Slot s = slot_for(port);
    record(port, value, 8, true);
    if (s.device) s.device->out8(s.range, static_cast<uint16_t>(port - s.base), value);
    deliver_interrupts();  // a mask change or an end of interrupt may free one
}

void cpu_disable_interrupts(void) { cpu().interrupts_enabled = false; }

void cpu_enable_interrupts(void) {
    cpu().interrupts_enabled = true;
    deliver_interrupts();
}

int cpu_interrupts_enabled(void) { return cpu().interrupts_enabled ? 1 : 0; }

void cpu_halt(void) {
    Cpu& c = cpu();
    const uint64_t before = c.delivered;
    if (clock_is_virtual()) {
        // Time jumps from one device event to the next until one interrupts.
        while (c.delivered == before) {
            const uint64_t next = next_device_event();
            if (next == UINT64_MAX || !c.interrupts_enabled || zl::platform::clock().running_devices) return;
            advance_clock_to(std::max(next, zl::platform::clock().now + 1));
        }
        return;
    }
    while (c.delivered == before && c.interrupts_enabled && !zl::platform::clock().running_devices) {
        sync_clock();
        if (c.delivered != before) break;
        const uint64_t next = next_device_event();
        const uint64_t now = now_ns();
        // Short naps: a host back-end takes its events (keys) meanwhile.
        const uint64_t nap_ns = next == UINT64_MAX ? 2'000'000 : std::min<uint64_t>(next - std::min(next, now), 2'000'000);
        const auto nap_us = static_cast<uint32_t>(nap_ns / 1000 + 1);
        if (host_can_idle()) host_hook.idle_us(nap_us);
        else std::this_thread::sleep_for(std::chrono::microseconds(nap_us));
    }
}

InterruptHandler dos_get_vector(uint8_t number) { return cpu().vectors[number]; }

void dos_set_vector(uint8_t number, InterruptHandler handler) { cpu().vectors[number] = handler; }

}  // extern "C"
