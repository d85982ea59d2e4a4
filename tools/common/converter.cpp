/*
 * Settles what a converter can answer before any conversion: converter_start exits by itself for
 * --help, --version or too few arguments, so a caller it returns to can rely on argv[1] to
 * argv[3]. The remaining functions serve the run after that.
 */
#include "tools/common/converter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"

#ifndef ZL_VERSION
#define ZL_VERSION "unknown"
#endif

namespace zl::converter {

namespace {

constexpr unsigned char bright_white = 15;
constexpr unsigned char light_blue = 9;
constexpr unsigned char light_grey = 7;

void banner_and_usage(const ConverterTexts& texts) {
    console_set_attribute(bright_white);
    console_write(texts.title);
    console_set_attribute(light_blue);
    console_write("- zorlam -\r\n\r\n");
    console_set_attribute(light_grey);
    console_write(texts.usage);
    console_set_attribute(light_grey);
    console_write(texts.create);
    console_set_attribute(light_grey);
    console_write(texts.append);
}

}  // namespace

void converter_start(int argc, char** argv, const ConverterTexts& texts) {
    // A file-size limit then fails the write, which is reported, instead of
    // ending the run without a word.
    zl::os::os_report_size_limit_as_error();
    // Tested before the argument count, since --help alone gives argc 2 and would otherwise end in
    // status 1.
    if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
        banner_and_usage(texts);
        console_set_attribute(light_grey);
        console_write(texts.description);
        std::exit(0);
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s (zorlam media toolkit) %s\n", texts.name, ZL_VERSION);
        std::exit(0);
    }
    if (argc < 4) {
        banner_and_usage(texts);
        std::exit(1);
    }
}

void converter_fatal(const char* message) {
    console_set_attribute(light_grey);
    console_printf("\r\n%s\r\n", message);
    std::exit(1);
}

// `letter` must be a capital: 'C' - 'A' + 'a' gives 'c'. Testing argument[0] first keeps an empty
// argument from being read past its end.
bool converter_is_option(const char* argument, char letter) {
    return argument[0] != '\0' && argument[1] == '\0' &&
           (argument[0] == letter || argument[0] == letter - 'A' + 'a');
}

// A path whose identity cannot be read counts as a different file.
bool converter_same_file(const char* path, const zl::os::FileId& id) {
    zl::os::FileId other;
    return zl::os::os_path_identity(path, true, other) && other == id;
}

}  // namespace zl::converter
