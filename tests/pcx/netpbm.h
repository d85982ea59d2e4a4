// Reading and writing the netpbm formats the peer tools exchange with the
// tests (P5 grey, P6 colour, 8-bit samples), and running shell pipelines.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace zl::test {

// Turns binary PGM and PPM bytes into plain samples, and RGB samples into a PPM file, so that
// pictures can pass between the tests and outside commands. read_pnm fetches a file and hands it
// to parse_pnm, which gives nothing for a header it does not accept or for too few samples. shell
// runs the commands, with sh_quote wrapping the paths put into them.
struct PnmImage {
    uint32_t width = 0, height = 0;
    uint32_t channels = 0;  // 1 for P5, 3 for P6
    std::vector<uint8_t> samples;
};

// pos moves through the header once: the two magic bytes, three numbers with white space and #
// comments skipped before each, then the samples. Bytes after the samples are ignored.
inline std::optional<PnmImage> parse_pnm(const Bytes& bytes) {
    size_t pos = 0;
    auto skip_space = [&] {
        while (pos < bytes.size()) {
            if (bytes[pos] == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
            } else if (std::isspace(bytes[pos])) {
                ++pos;
            } else {
                break;
            }
        }
    };
    auto number = [&]() -> std::optional<uint32_t> {
        skip_space();
        uint32_t v = 0;
        size_t start = pos;
        while (pos < bytes.size() && bytes[pos] >= '0' && bytes[pos] <= '9') v = v * 10 + (bytes[pos++] - '0');
        if (pos == start) return std::nullopt;
        return v;
    };
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6')) return std::nullopt;
    PnmImage img;
    img.channels = bytes[1] == '6' ? 3 : 1;
    pos = 2;
    // Each declarator is evaluated in full before the next, so the numbers are taken in file
    // order.
    const auto w = number(), h = number(), max = number();
    if (!w || !h || !max || *max != 255) return std::nullopt;
    // skip_space would be wrong here: a first sample of 10 or 35 would pass for white space or a
    // comment.
    ++pos;  // the single white space after the maximum
    img.width = *w;
    img.height = *h;
    // Widened first, so that the product is not formed in 32 bits.
    const size_t n = static_cast<size_t>(img.width) * img.height * img.channels;
    if (bytes.size() < pos + n) return std::nullopt;
    img.samples.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                       bytes.begin() + static_cast<std::ptrdiff_t>(pos + n));
    return img;
}

inline std::optional<PnmImage> read_pnm(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return std::nullopt;
    return parse_pnm(read_file(path));
}

inline void write_ppm(const std::filesystem::path& path, uint32_t width, uint32_t height,
                      const std::vector<uint8_t>& rgb) {
    std::string head = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    Bytes bytes(head.begin(), head.end());
    bytes.insert(bytes.end(), rgb.begin(), rgb.end());
    write_file(path, bytes);
}

// Runs a command line through /bin/sh; true when it exits with status 0.
inline bool shell(const std::string& command) {
    const ProcessResult r = run_process({"/bin/sh", "-c", command});
    return r.exit_code == 0;
}

inline std::string sh_quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

}  // namespace zl::test
