/*
 * Helpers for choosing items, checking output names and reporting. The two fault functions return
 * an empty string when they find nothing against the target, and otherwise text ready for an error
 * message. They look at the file system but change nothing there.
 */
#include "tools/common/commands.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>

#include "media/common/types.h"

#include "tools/common/output.h"
#include "platform/os_file.h"

namespace zl::tools {

namespace fs = std::filesystem;

std::vector<unsigned> distinct_indices(const unsigned* indices, size_t count) {
    std::vector<unsigned> wanted(indices, indices + count);
    std::sort(wanted.begin(), wanted.end());
    // unique removes only equal neighbours, hence the sort before it: 3, 1, 3 becomes 1, 3.
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    return wanted;
}

std::string counted(unsigned long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string output_name_fault(const std::string& target, bool replace) {
    std::error_code ec;
    // A folder is refused even with replace set.
    if (fs::is_directory(target, ec)) return target + " is a folder";
    if (!replace && name_taken(target)) return target + " already exists (--force replaces it)";
    return "";
}

std::string other_container_fault(const std::string& target, bool group) {
    uint8_t head[SIGNATURE_SIZE + 1] = {};
    std::FILE* f = zl::os::os_fopen(target.c_str(), "rb");
    if (!f) return "";
    const size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    const char* other = group ? SND_SIGNATURE : GRP_SIGNATURE;
    // The byte after the signature is the item count; a file too short to have one, or counting 0,
    // is not protected.
    if (got != sizeof head || std::memcmp(head, other, SIGNATURE_SIZE) != 0 || head[SIGNATURE_SIZE] == 0) return "";
    return target + " is a " + (group ? "sound bank" : "group file") + ", not a " +
           (group ? "group file" : "sound bank") + ": --force replaces only a " + (group ? "group file" : "sound bank") +
           "; remove it first to write one there";
}

// fault_index counts from 1: a fault in item 3 of 5 reports 4 to 5, in item 4 just 5, and in item
// 5 nothing.
void report_dropped_after(FILE* out, unsigned fault_index, unsigned count, const char* one, const char* many) {
    if (fault_index == count - 1)
        std::fprintf(out, "dropped: %s %u, counted after it\n", one, count);
    else if (fault_index < count)
        std::fprintf(out, "dropped: %s %u to %u, counted after it\n", many, fault_index + 1, count);
}

bool copy_to_malloc(const std::vector<uint8_t>& bytes, uint8_t** data, size_t* size) {
    *data = static_cast<uint8_t*>(std::malloc(bytes.size()));
    // On success the caller owns the block and releases it with free.
    if (!*data) return false;
    std::memcpy(*data, bytes.data(), bytes.size());
    *size = bytes.size();
    return true;
}

}  // namespace zl::tools
