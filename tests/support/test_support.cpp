// The helpers that are the same on every system; the processes, locks and
// PATH look-ups are process_posix.cpp's and process_win.cpp's.
#include "tests/support/test_support.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>

#include "platform/os_file.h"

namespace zl::test {

Bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // One check covers opening and writing, because a stream that failed to open stays failed
    // through write().
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_file(const std::filesystem::path& path, const std::string& text) {
    write_file(path, Bytes(text.begin(), text.end()));
}

Bytes voc_file(const Bytes& samples, uint8_t time_constant) {
    // The literal holds a zero byte, so it is copied by its length of 26 and never treated as a C
    // string.
    static const char header[] = "Creative Voice File\x1A\x1A\x00\x0A\x01\x29\x11";
    // The block length counts the samples and the two bytes in front of them, the time constant
    // and the 0. It is stored in three bytes, low byte first: 300 samples give 302, or 0x12E,
    // stored as 2E 01 00.
    const auto body = static_cast<uint32_t>(samples.size() + 2);
    Bytes v(26 + 6 + samples.size() + 1, 0);
    std::memcpy(v.data(), header, 26);
    const uint8_t block[6] = {1, static_cast<uint8_t>(body), static_cast<uint8_t>(body >> 8),
                              static_cast<uint8_t>(body >> 16), time_constant, 0};
    std::memcpy(v.data() + 26, block, sizeof block);
    // An empty vector may give a null data(), which memcpy must not be handed even for a length of
    // 0.
    if (!samples.empty()) std::memcpy(v.data() + 32, samples.data(), samples.size());
    return v;  // the last byte, 0, is the terminator block
}

// create_directories accepts a folder that already exists, so only the name keeps two objects
// apart: the serial within one process, the random numbers between processes that share the build
// tree.
TempDir::TempDir() {
    static std::atomic<unsigned> serial{0};
    std::random_device rd;
    const auto base = std::filesystem::path(ZL_BINARY_DIR) / "test-tmp";
    std::filesystem::create_directories(base);
    static const unsigned run = std::random_device{}();  // one per test process
    path_ = base / ("t" + std::to_string(run) + "-" + std::to_string(serial++) + "-" + std::to_string(rd() % 100000));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor; the
    // folder is then left behind.
    std::filesystem::remove_all(path_, ec);
}

std::vector<ProcessResult> run_together(const std::vector<std::vector<std::string>>& argvs,
                                        const ProcessOptions& options) {
    // All are started before the first is waited for.
    std::vector<std::unique_ptr<StartedProcess>> started;
    // StartedProcess cannot be copied or moved, so the vector holds pointers to them.
    for (const auto& argv : argvs) started.push_back(std::make_unique<StartedProcess>(argv, options));
    std::vector<ProcessResult> results;
    for (auto& p : started) results.push_back(p->wait());
    return results;
}

TracedReads traced_reads(const std::filesystem::path& log, const std::filesystem::path& file) {
    TracedReads reads;
    std::ifstream in(log);
    std::string line, fd;
    while (std::getline(in, line)) {
        if (line.find(file.string()) != std::string::npos) {
            ++reads.opens;
            // The descriptor is kept as text, from two places after the last '=': a line ending in
            // "= 3" gives "3". Later calls carry only this number, so it ties them to the file.
            fd = line.substr(line.rfind('=') + 2);
        } else if (!fd.empty() && line.rfind("read(" + fd + ",", 0) == 0) {
            // The byte count is the call's return value, not the size it asked for. The comma in
            // the pattern keeps descriptor 3 from matching 30.
            reads.bytes += std::stoull(line.substr(line.rfind('=') + 2));
        } else if (!fd.empty() &&
                   (line.rfind("lseek(" + fd + ",", 0) == 0 || line.rfind("pread64(" + fd + ",", 0) == 0)) {
            reads.seeks.push_back(line);
        } else if (!fd.empty() && line.rfind("close(" + fd + ")", 0) == 0) {
            // Once closed, the number may be given to another file, whose reads must not be
            // counted.
            fd.clear();
        }
    }
    return reads;
}

std::string traced_write_events(const std::filesystem::path& log, const std::filesystem::path& file,
                                const std::vector<std::string>& header_writes,
                                const std::vector<std::string>& uncounting_writes) {
    std::ifstream in(log);
    std::string line, fd, events;
    while (std::getline(in, line)) {
        // Other calls can name the path too, a rename for instance, so the line must also contain
        // "open" before its result is taken as the descriptor.
        if (line.find(file.string()) != std::string::npos && line.find("open") != std::string::npos) {
            fd = line.substr(line.rfind("= ") + 2);
            continue;
        }
        if (fd.empty()) continue;
        // What follows "write(FD, " or "pwrite64(FD, ", or nothing.
        std::string written;
        // Calls are looked for anywhere in the line, so a process id in front of them does no
        // harm. "write(" does not occur inside "pwrite64(", so each line suits one pattern at
        // most.
        for (const std::string call : {"write(", "pwrite64("}) {
            const std::string start = call + fd + ", ";
            if (const size_t at = line.find(start); at != std::string::npos) written = line.substr(at + start.size());
        }
        const auto begins_with_one_of = [&](const std::vector<std::string>& starts) {
            return !written.empty() && std::any_of(starts.begin(), starts.end(), [&](const std::string& h) {
                return written.rfind(h, 0) == 0;
            });
        };
        if (line.find("fsync(" + fd + ")") != std::string::npos ||
            line.find("fdatasync(" + fd + ")") != std::string::npos)
            events += 'S';
        else if (begins_with_one_of(header_writes))
            events += 'H';
        else if (begins_with_one_of(uncounting_writes))
            events += 'E';
        else if (!written.empty())
            events += 'W';
        else if (line.find("close(" + fd + ")") != std::string::npos)
            fd.clear();
    }
    return events;
}

bool writes_then_sync_header_sync(const std::string& events) {
    // Everything before the last three events must be W, and there must be at least one. "WWSHS"
    // passes, its first other event being at 2 = 5 - 3; "SHS" is too short, and "WSWSHS" has an S
    // at 1 where 3 is needed.
    return events.size() > 3 && events.find_first_not_of('W') == events.size() - 3 &&
           events.compare(events.size() - 3, 3, "SHS") == 0;
}

bool held_in_memory(const std::filesystem::path& folder) {
    const int fd = zl::os::os_open(folder.string().c_str(), zl::os::OPEN_READ);
    // A folder that cannot be opened counts as not in memory.
    if (fd < 0) return false;
    const bool in_memory = zl::os::os_held_in_memory(fd);
    zl::os::os_close(fd);
    return in_memory;
}

bool uncount_sync_then_writes_sync_header_sync(const std::string& events) {
    // "ESWSHS" passes, as "WSHS" is left after the first two events.
    return events.rfind("ES", 0) == 0 && writes_then_sync_header_sync(events.substr(2));
}

std::filesystem::path program(const std::string& name) {
    // The empty entry is the build folder itself. The first folder that has the file wins.
    for (const auto& dir : {"", "imgpack", "audpack", "tools", "samples"}) {
        const auto candidate = std::filesystem::path(ZL_BINARY_DIR) / dir / (name + ZL_EXE_SUFFIX);
        if (std::filesystem::is_regular_file(candidate)) return candidate;
    }
    throw std::runtime_error("built program not found: " + name);
}

bool peers_required() {
    const char* v = std::getenv("ZL_REQUIRE_PEERS");
    return v && std::string(v) == "1";
}

}  // namespace zl::test
