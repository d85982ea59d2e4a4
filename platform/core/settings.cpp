// The machine's settings from the environment, checked before main runs.
#include "platform/core/settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zl::platform {
namespace {

// A whole number in C notation (12, 0x1F, 017) no larger than max; no sign,
// spaces or other characters around it.
bool parse_number(const char* text, const char** rest, unsigned long max, unsigned long& value) {
    if (*text < '0' || *text > '9') return false;
    char* end = nullptr;
    value = std::strtoul(text, &end, 0);
    *rest = end;
    return value <= max;
}

std::string quoted(const char* text) { return std::string("\"") + text + "\""; }

bool parse_clock(const char* text, MachineSettings& s, std::string& error) {
    if (std::strcmp(text, "virtual") == 0) {
        s.virtual_clock = true;
    } else if (std::strcmp(text, "real") == 0) {
        s.virtual_clock = false;
    } else {
        error = "ZL_CLOCK: " + quoted(text) + " is not \"virtual\" or \"real\"";
        return false;
    }
    return true;
}

bool parse_memory(const char* text, MachineSettings& s, std::string& error) {
    const unsigned long most = far_heap_end - far_heap_start;
    const char* rest = text;
    unsigned long bytes = 0;
    if (!parse_number(text, &rest, most, bytes) || *rest != '\0') {
        error = "ZL_CONVENTIONAL_MEMORY: " + quoted(text) + " is not a number of bytes from 0 to " +
                std::to_string(most) + " (such as 65536 or 0x10000)";
        return false;
    }
    s.conventional_memory = static_cast<uint32_t>(bytes);
    return true;
}

bool parse_sound_card(const char* text, MachineSettings& s, std::string& error) {
    if (std::strcmp(text, "none") == 0) {
        s.sound_card = false;
        return true;
    }
    const char* rest = text;
    unsigned long port = 0, irq = 0, dma = 0;
    const bool ok = parse_number(rest, &rest, 0xFFF0, port) && *rest++ == ',' &&  //
                    parse_number(rest, &rest, 7, irq) && *rest++ == ',' &&        //
                    parse_number(rest, &rest, 3, dma) && *rest == '\0';
    if (!ok) {
        error = "ZL_SOUND_CARD: " + quoted(text) +
                " is not \"none\" or port,irq,dma (port up to 0xFFF0, IRQ 0-7, DMA 0-3; such as 0x220,7,1)";
        return false;
    }
    s.sound_card = true;
    s.sound_card_config.port = static_cast<uint16_t>(port);
    s.sound_card_config.irq = static_cast<uint8_t>(irq);
    s.sound_card_config.dma = static_cast<uint8_t>(dma);
    return true;
}

bool parse_fm_chip(const char* text, MachineSettings& s, std::string& error) {
    if (std::strcmp(text, "none") == 0 || std::strcmp(text, "opl3") == 0) {
        s.fm_chip = std::strcmp(text, "opl3") == 0;
        return true;
    }
    error = "ZL_FM_CHIP: " + quoted(text) + " is not \"none\" or \"opl3\"";
    return false;
}

using Parser = bool (*)(const char*, MachineSettings&, std::string&);

MachineSettings from_environment() {
    static const struct {
        const char* name;
        Parser parse;
    } variables[] = {
        {"ZL_CLOCK", parse_clock},
        {"ZL_CONVENTIONAL_MEMORY", parse_memory},
        {"ZL_SOUND_CARD", parse_sound_card},
        {"ZL_FM_CHIP", parse_fm_chip},
    };
    MachineSettings settings;
    bool valid = true;
    for (const auto& v : variables) {
        const char* text = std::getenv(v.name);
        if (!text || !*text) continue;
        std::string error;
        if (!v.parse(text, settings, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            valid = false;
        }
    }
    // Nothing has run yet, so nothing is half done: leave at once, without
    // the exit handlers of objects that may not be constructed.
    if (!valid) std::_Exit(2);
    return settings;
}

// Runs before main in every program that links the machine, so a malformed
// setting stops the program before it opens a file, not at the first use.
[[maybe_unused]] const bool checked_at_start = (machine_settings(), true);

}  // namespace

const MachineSettings& machine_settings() {
    static const MachineSettings settings = from_environment();
    return settings;
}

}  // namespace zl::platform
