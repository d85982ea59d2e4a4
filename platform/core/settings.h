// The stand-in machine's own settings, read from the environment once:
//
//   ZL_CLOCK                "virtual" or "real" (the default)
//   ZL_CONVENTIONAL_MEMORY  bytes the far heap may hand out, 0 to 651,264
//                           (all conventional memory, the default), in C
//                           notation: 65536, 0x10000
//   ZL_SOUND_CARD           "none", or "port,irq,dma" in C notation with the
//                           port up to 0xFFF0, IRQ 0-7 and DMA 0-3
//                           (the default is 0x220,7,1)
//   ZL_FM_CHIP              "none" (no FM chip: its ports read 0xFF) or
//                           "opl3" (the default)
//
// An unset or empty variable takes the default. Every program linked with
// the machine checks them all before main runs: a malformed value is
// reported on standard error, naming the variable and the forms it takes,
// and the program ends with exit status 2 before it has touched any file.
// Internal to platform/.
#pragma once

#include <cstdint>

#include "platform/machine.h"
#include "platform/pc.h"

namespace zl::platform {

struct MachineSettings {
    bool virtual_clock = false;
    uint32_t conventional_memory = far_heap_end - far_heap_start;
    bool sound_card = true;
    SoundCardConfig sound_card_config;
    bool fm_chip = true;
};

// The settings of this run (parsed on the first call).
const MachineSettings& machine_settings();


}  // namespace zl::platform
