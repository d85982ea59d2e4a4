// The real-mode address space and the far heap that lives in it. Blocks are
// paragraph aligned and placed first fit, so their physical addresses are
// predictable; the bookkeeping sits outside the arena so a block's bytes are
// exactly its own. One lock guards the heap and the record of what was
// handed out, so that threads may allocate and free at once (container
// handles come from here). Under AddressSanitizer every byte not handed out is
// poisoned, so overruns of far blocks are caught as with malloc.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>

#include "platform/core/devices.h"
#include "platform/display.h"
#include "platform/machine.h"
#include "platform/core/settings.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define ZL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define ZL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define ZL_POISON(p, n) ((void)(p), (void)(n))
#define ZL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace zl::platform {
namespace {

alignas(64) uint8_t memory[physical_memory_size];

// What of the memory may hold more than the zeros it starts with: only what
// a pointer was handed out for can have been written. physical_memory()
// hands out all of it, video_memory() the window, far blocks the heap up to
// the end of the highest block ever allocated.
struct HandedOut {
    bool all = false;
    bool window = false;
    uint32_t far_end = far_heap_start;
};
HandedOut handed_out;
std::mutex heap_lock;  // the far heap and handed_out

bool may_be_written(const HandedOut& given, uint32_t address, uint32_t size) {
    const uint32_t end = address + size;
    if (given.all) return true;
    if (given.window && address < video_memory_address + video_window_size && end > video_memory_address) return true;
    return address < given.far_end && end > far_heap_start;
}

struct FarHeap {
    std::map<uint32_t, uint32_t> blocks;  // address -> size asked for
    uint32_t available = far_heap_end - far_heap_start;
    uint32_t in_use = 0;
    int successes_left = -1;
};

FarHeap& heap() {
    static FarHeap h = [] {
        FarHeap init;
        init.available = machine_settings().conventional_memory;
        ZL_POISON(memory + far_heap_start, far_heap_end - far_heap_start);
        return init;
    }();
    return h;
}

uint32_t paragraphs(uint32_t size) { return (size + 15u) & ~15u; }

// First fit: the lowest gap between blocks that holds `size` bytes.
uint32_t find_gap(const FarHeap& h, uint32_t size) {
    uint32_t candidate = far_heap_start;
    for (const auto& [address, length] : h.blocks) {
        if (address - candidate >= size) break;
        candidate = address + paragraphs(length);
    }
    if (candidate > far_heap_end || far_heap_end - candidate < size) return 0;
    return candidate;
}

// Filled by the BIOS's part (bios_keyboard.cpp) when that is linked in.
void (*bios_data_filler)(uint8_t* area) = nullptr;
bool bios_data_filled = false;

}  // namespace

// The BIOS data area lies below the far heap and the video window, so the
// BIOS writing it does not make them "handed out": memory that no pointer
// was handed out for stays known to be zero.
uint8_t* bios_data_area() {
    if (!bios_data_filled && bios_data_filler) {
        bios_data_filled = true;
        bios_data_filler(memory + bios_data_address);
    }
    return memory + bios_data_address;
}

void set_bios_data_filler(void (*fill)(uint8_t* area)) { bios_data_filler = fill; }

uint8_t* physical_memory() {
    bios_data_area();  // what a program reads there is the BIOS's
    const std::lock_guard<std::mutex> hold(heap_lock);
    handed_out.all = true;
    return memory;
}

uint8_t* video_window() { return memory + video_memory_address; }

void clear_memory(uint32_t address, uint32_t size) {
    if (!may_be_written(handed_out, address, size)) return;
    // Page by page, writing only pages that are not zero already: a page
    // never written reads as zero without the program being given memory for
    // it, and stays so.
    constexpr uint32_t page = 4096;
    for (uint32_t at = address; at < address + size; at += page) {
        const uint32_t n = std::min(page, address + size - at);
        uint64_t any = 0;
        uint32_t i = 0;
        for (; i + sizeof any <= n; i += sizeof any) {
            uint64_t word;
            std::memcpy(&word, memory + at + i, sizeof word);
            any |= word;
        }
        for (; i < n; ++i) any |= memory[at + i];
        if (any != 0) std::memset(memory + at, 0, n);
    }
}

void far_heap_reset(uint32_t available_bytes) {
    FarHeap& h = heap();
    const std::lock_guard<std::mutex> hold(heap_lock);
    h.blocks.clear();
    h.in_use = 0;
    h.available = available_bytes;
    h.successes_left = -1;
    ZL_POISON(memory + far_heap_start, far_heap_end - far_heap_start);
}

void far_heap_fail_after(int successes) {
    FarHeap& h = heap();
    const std::lock_guard<std::mutex> hold(heap_lock);
    h.successes_left = successes;
}
uint32_t far_heap_bytes_in_use() {
    FarHeap& h = heap();
    const std::lock_guard<std::mutex> hold(heap_lock);
    return h.in_use;
}
std::size_t far_heap_block_count() {
    FarHeap& h = heap();
    const std::lock_guard<std::mutex> hold(heap_lock);
    return h.blocks.size();
}
uint32_t far_heap_next_address(uint32_t size) {
    FarHeap& h = heap();
    const std::lock_guard<std::mutex> hold(heap_lock);
    return find_gap(h, paragraphs(size));
}

bool far_heap_is_allocated(uint32_t address) {
    const FarHeap& h = heap();
    const std::lock_guard<std::mutex> hold(heap_lock);
    auto it = h.blocks.upper_bound(address);
    if (it == h.blocks.begin()) return false;
    --it;
    return address - it->first < it->second;
}

namespace {

// far_malloc with the lock held.
void* allocate(FarHeap& h, uint32_t size) {
    if (size == 0 || size > far_heap_end - far_heap_start) return nullptr;
    if (h.successes_left == 0) return nullptr;
    const uint32_t rounded = paragraphs(size);
    if (rounded > h.available - std::min(h.available, h.in_use)) return nullptr;
    const uint32_t address = find_gap(h, rounded);
    if (address == 0) return nullptr;
    if (h.successes_left > 0) --h.successes_left;
    h.blocks.emplace(address, size);
    h.in_use += rounded;
    handed_out.far_end = std::max(handed_out.far_end, address + rounded);
    ZL_UNPOISON(memory + address, size);
    return memory + address;
}

}  // namespace
}  // namespace zl::platform

using namespace zl::platform;

extern "C" {

void* far_malloc(uint32_t size) {
    FarHeap& h = heap();
    const std::lock_guard<std::mutex> hold(heap_lock);
    return allocate(h, size);
}

void* far_calloc(uint32_t size) {
    // Whether the block may have been written is known only from before it
    // was handed out.
    FarHeap& h = heap();
    const std::lock_guard<std::mutex> hold(heap_lock);
    const HandedOut before = handed_out;
    void* block = allocate(h, size);
    if (!block) return nullptr;
    const uint32_t address = far_physical_address(block);
    if (may_be_written(before, address, size)) clear_memory(address, size);
    return block;
}

void far_free(void* block) {
    if (!block) return;
    FarHeap& h = heap();
    const std::lock_guard<std::mutex> hold(heap_lock);
    const auto address = static_cast<uint32_t>(static_cast<uint8_t*>(block) - memory);
    const auto it = h.blocks.find(address);
    if (it == h.blocks.end()) std::abort();  // not a far block: a caller's fault
    h.in_use -= paragraphs(it->second);
    ZL_POISON(memory + address, paragraphs(it->second));
    h.blocks.erase(it);
}

uint32_t far_physical_address(const void* block) {
    return static_cast<uint32_t>(static_cast<const uint8_t*>(block) - memory);
}

uint8_t* video_memory(void) {
    const std::lock_guard<std::mutex> hold(heap_lock);
    handed_out.window = true;
    return video_window();
}

}  // extern "C"
