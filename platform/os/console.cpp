// Text console with PC attributes, on the host's standard output.
#include "platform/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os_file.h"

namespace {

uint8_t current_attribute = 7;

bool set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// NO_COLOR (set and not empty) turns colour off, whatever else is set;
// CLICOLOR_FORCE (set, not empty and not "0") turns it on even into a file or
// pipe. Otherwise colour goes only to a terminal that is not TERM=dumb.
bool use_colour() {
    static const bool colour = [] {
        if (set("NO_COLOR")) return false;
        if (set("CLICOLOR_FORCE") && std::strcmp(std::getenv("CLICOLOR_FORCE"), "0") != 0) return true;
        if (!zl::os::os_stdout_is_terminal()) return false;
        const char* term = std::getenv("TERM");
        return !(term && std::strcmp(term, "dumb") == 0);
    }();
    return colour;
}

// ANSI foreground for the 16 PC text colours (CGA order: blue is bit 0).
const char* ansi_colour(uint8_t attribute) {
    static const char* const codes[16] = {"30", "34", "32", "36", "31", "35", "33", "37",
                                          "90", "94", "92", "96", "91", "95", "93", "97"};
    return codes[attribute & 0x0F];
}

}  // namespace

extern "C" {

void console_set_attribute(uint8_t attribute) { current_attribute = attribute; }

void console_write_bytes(const char* bytes, size_t count) {
    // Straight to the descriptor, the colour around the text in the same
    // call: a console write is always flushed at once, so the stream's
    // buffer (and the allocation and fstat it costs) is never needed. What
    // others may have left in that stream goes out first, in its place.
    std::fflush(stdout);
    zl::os::os_prepare_stdout();
    if (use_colour()) {
        char start[8] = "\x1b[";
        std::strcat(start, ansi_colour(current_attribute));
        std::strcat(start, "m");
        static const char reset[] = "\x1b[0m";
        const zl::os::OutPart parts[3] = {{start, std::strlen(start)}, {bytes, count}, {reset, sizeof reset - 1}};
        zl::os::os_write_stdout(parts, 3);
    } else {
        const zl::os::OutPart part = {bytes, count};
        zl::os::os_write_stdout(&part, 1);
    }
}

void console_write(const char* text) {
    size_t n = 0;
    while (text[n]) ++n;
    console_write_bytes(text, n);
}

void console_printf(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return;
    console_write_bytes(buffer, static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
}

}  // extern "C"
