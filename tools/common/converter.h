// What the two converters share on the command line: the banner and usage
// text in the console's colours, --help and --version, the option letters,
// the one fatal-error exit and the same-file test. The texts are each
// program's own, byte for byte; only their order and colours live here.
#pragma once

#include "platform/os_file.h"

namespace zl::converter {

struct ConverterTexts {
    const char* name;         // "audpack", for --version
    const char* title;        // "\r\nAUDPACK    ..." padded as the program pads it
    const char* usage;        // "USAGE: AUDPACK <Option> <.SND> <.VOC>\r\n"
    const char* create;       // the option lines, "... C : Create\r\n"
    const char* append;
    const char* description;  // what --help adds below the usage text
};

// How a converter's main begins: a file-size limit made a write error that is
// reported, --help (status 0), --version (status 0), and the usage text with
// status 1 when fewer than three arguments follow the program's name. Returns
// only when the run goes on.
void converter_start(int argc, char** argv, const ConverterTexts& texts);

// The fatal-error exit: "\r\n<message>\r\n" in light grey, status 1.
[[noreturn]] void converter_fatal(const char* message);

// Whether the whole argument is the one letter, in either case.
bool converter_is_option(const char* argument, char letter);

// Whether `path` names the file `id` describes (links included).
bool converter_same_file(const char* path, const zl::os::FileId& id);

}  // namespace zl::converter
