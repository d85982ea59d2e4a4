/// @file
/// The stand-in machine behind platform/hw.h: clock, port bus, interrupt
/// delivery, physical memory and far heap. Devices (system board, VGA, DMA, PIC,
/// timer, keyboard controller, sound card) plug into it; tests drive and
/// inspect it through this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/hw.h"

namespace zl::platform {

/// Puts the whole machine back to its start for a test: every device plugged
/// in and at power-on (display, DMA and interrupt controllers, sound card with
/// its configuration, audio sink), a virtual clock at 0, an empty far heap,
/// the system's interrupt vectors, and no port trace.
void reset_machine();

// ---- Clock ---------------------------------------------------------------
/// Nanoseconds since the machine started. In real mode the clock follows the
/// host's steady clock and is brought up to date on every port access; in
/// virtual mode it moves only when a polled port is read (the refresh toggle,
/// the retrace status) or a test advances it, so runs are deterministic and
/// take no wall time.
uint64_t now_ns();
/// Returns whether the clock is virtual (ZL_CLOCK=virtual, or use_virtual_clock()).
bool clock_is_virtual();
/// Switches to a virtual clock at 0 ns whose time of day starts at the given
/// milliseconds since midnight.
void use_virtual_clock(uint32_t time_of_day_ms = 12u * 3600u * 1000u);
/// Switches to the real clock, which follows the host's: for a program in a window.
void use_real_clock();
void set_virtual_time_of_day(uint32_t time_of_day_ms);  ///< virtual mode only
///@{
/// Moves time forward (virtual mode; in real mode only as far as the host's
/// clock allows), running timed devices and delivering interrupts on the way.
void advance_clock_to(uint64_t t_ns);
void advance_clock_by(uint64_t delta_ns);
///@}
/// The virtual clock to t when no timed device has an event up to then: the
/// devices are not run (each is brought up to date by the next full advance,
/// which every port access that takes time makes); a poll loop's cheap step.
/// Returns false, changing nothing, when an event comes first or the clock is
/// real.
bool advance_clock_quietly(uint64_t t_ns);
void sync_clock();  ///< real mode: catch up with the host's clock
/// Where sync_clock would bring now_ns() at this moment (real mode: the host's
/// steady clock on the machine's scale); now_ns() itself in virtual mode.
uint64_t clock_reading_ns();

/// A device whose state changes with time. next_event_ns() is the next time at
/// which it must run (UINT64_MAX: none); run_until() brings it up to `now`.
class TimedDevice {
public:
    virtual ~TimedDevice() = default;
    /// Returns the next time it must run, UINT64_MAX for none.
    virtual uint64_t next_event_ns() const = 0;
    /// Brings the device's state up to `now`.
    virtual void run_until(uint64_t now) = 0;
};
/// Lets the clock run the device as time passes.
void add_timed_device(TimedDevice* device);
/// Stops running the device.
void remove_timed_device(TimedDevice* device);

// ---- Port bus --------------------------------------------------------------
/// A device answers on ranges of ports that it names and sizes, and sees an
/// access as the range and the offset in it; the wiring (platform/core/devices.cpp)
/// places each range at a base. A chip with a register pair and a status port:
///
///     class Chip final : public PortDevice {
///     public:
///         enum Range : int { registers, status };
///         static constexpr PortRange port_ranges[] = {{"registers", 2}, {"status", 1}};
///         std::span<const PortRange> ranges() const override { return port_ranges; }
///         uint8_t in8(int range, uint16_t offset) override;   // offset 0-1, or 0
///         void out8(int range, uint16_t offset, uint8_t value) override;
///     };
///
///     attach_ports(chip, Chip::registers, 0x300);  // ports 0x300 and 0x301
///     attach_ports(chip, Chip::status, 0x30A);
///
/// What a device does not model it passes to unknown(), which counts it and
/// keeps the first: the device's snapshot shows both.
struct PortRange {
    const char* name;  ///< what the range is, as snapshots and traces name it
    uint16_t size;  ///< ports from the base
};

/// The first access a device did not model (all 0 while there is none).
struct UnknownAccess {
    uint16_t port;  ///< where the wiring placed it
    uint8_t value;  ///< written, or 0xFF for a read
    bool write;  ///< a write (or a read)
};

/// A device on the port bus: what a read of one of its ports gives and what a write does.
class PortDevice {
public:
    virtual ~PortDevice() = default;
    /// Returns the device's ranges, indexed by the range numbers its other calls take.
    virtual std::span<const PortRange> ranges() const = 0;
    /// Returns the byte a read at offset of range gives; what the device does not model is unknown() and reads 0xFF.
    virtual uint8_t in8(int range, uint16_t offset) {
        unknown(range, offset, 0xFF, false);
        return 0xFF;
    }
    /// Takes a byte written at offset of range; what the device does not model is unknown().
    virtual void out8(int range, uint16_t offset, uint8_t value) { unknown(range, offset, value, true); }
    /// Two byte reads, of the offset and the next, unless the device knows better.
    virtual uint16_t in16(int range, uint16_t offset) {
        return static_cast<uint16_t>(in8(range, offset) | (in8(range, static_cast<uint16_t>(offset + 1)) << 8));
    }
    ///@{
    /// Accesses it did not model since its reset, and the first of them.
    uint64_t unhandled() const { return unhandled_; }
    UnknownAccess first_unknown() const { return first_unknown_; }
    ///@}

protected:
    /// Counts an access the device does not model and keeps the first (value 0xFF for a read).
    void unknown(int range, uint16_t offset, uint8_t value, bool write);
    /// Forgets the accesses not modelled, as a reset does.
    void clear_unknown() {
        unhandled_ = 0;
        first_unknown_ = {};
    }

private:
    uint64_t unhandled_ = 0;
    UnknownAccess first_unknown_{};
};
/// Places a device's range at ports base .. base + size - 1 (replacing any
/// other device there).
void attach_ports(PortDevice& device, int range, uint16_t base);
/// Routes the device's ports to nothing again.
void detach_ports(PortDevice* device);
/// Where a range of an attached device begins (-1: not attached).
int port_base(const PortDevice& device, int range);

/// One port access, as the trace keeps it.
struct PortAccess {
    uint64_t time_ns;  ///< when, on the machine's clock
    uint16_t port;  ///< where the wiring placed it
    uint16_t value;  ///< the value read or written
    uint8_t width;  ///< 8 or 16
    bool write;  ///< a write (or a read)
};
/// Records every port access while on (off at start), except those of the
/// system's own interrupt handlers (the BIOS's timer tick and keyboard), which
/// a program does not make.
void trace_ports(bool on);
/// The accesses traced, in order.
const std::vector<PortAccess>& port_trace();
/// Forgets the accesses traced; tracing stays on or off.
void clear_port_trace();
/// Reads of one port since the start or the last reset (always counted).
uint64_t port_read_count(uint16_t port);
/// Sets every port's read count back to 0.
void reset_port_read_counts();

// ---- Interrupts ------------------------------------------------------------
/// The interrupt controller tells the CPU which vector to take next, if any.
class InterruptController {
public:
    virtual ~InterruptController() = default;
    /// Returns the vector of the highest pending unmasked request and marks it
    /// in service, or -1 when nothing is to be delivered.
    virtual int acknowledge() = 0;
    /// The vector acknowledge() would return now, changing nothing.
    virtual int next_vector() const = 0;
};
/// Makes the controller the one the CPU asks for interrupts (pc_reset does this).
void set_interrupt_controller(InterruptController* controller);
/// Delivers pending interrupts while the interrupt flag is set. Handlers nest:
/// one that sets the flag (cpu_enable_interrupts) is interrupted by whatever
/// the controller lets through, and the clock runs inside it (its port reads
/// take their time, cpu_halt waits); a vector is never taken again while its
/// own handler runs.
void deliver_interrupts();
/// Puts every vector back to the system's own handlers and sets the flag.
void reset_interrupt_vectors();
/// The handler the vector table holds at start for vector n.
InterruptHandler system_vector(uint8_t number);

// ---- Physical memory and far heap ------------------------------------------
constexpr uint32_t physical_memory_size = 0x100000;  ///< 1 MiB real-mode space
/// The lowest address the far heap hands out.
constexpr uint32_t far_heap_start = 0x01000;
constexpr uint32_t far_heap_end = 0xA0000;           ///< conventional memory
/// The physical address of the video memory window (segment 0xA000).
constexpr uint32_t video_memory_address = 0xA0000;
/// The machine's physical memory, physical_memory_size bytes.
uint8_t* physical_memory();
/// The video memory window for the VGA's own reads. Unlike video_memory() it
/// is not counted as handed out (see clear_memory), so the device writes the
/// window only through clear_memory.
uint8_t* video_window();
/// Makes the bytes at [address, address + size) zero. Memory no pointer was
/// ever handed out for is zero already and is not read; of the rest only the
/// pages that are not zero are written.
void clear_memory(uint32_t address, uint32_t size);

/// Frees every block and sets how many bytes the far heap may hand out (the
/// default is all conventional memory, or ZL_CONVENTIONAL_MEMORY bytes when
/// that variable is set when the program starts).
void far_heap_reset(uint32_t available_bytes = far_heap_end - far_heap_start);
/// The next `successes` allocations succeed and the ones after fail (-1: off).
void far_heap_fail_after(int successes);
/// Bytes of the far heap's blocks now allocated.
uint32_t far_heap_bytes_in_use();
/// Blocks of the far heap now allocated.
std::size_t far_heap_block_count();
/// Lowest physical address at which a block of `size` bytes would be placed.
uint32_t far_heap_next_address(uint32_t size);
/// Whether a physical address lies inside the bytes of an allocated block.
bool far_heap_is_allocated(uint32_t address);

}  // namespace zl::platform
