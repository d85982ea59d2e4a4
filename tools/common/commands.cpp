#include "tools/common/commands.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tools/common/output.h"

namespace zl::tools {

namespace fs = std::filesystem;

std::vector<unsigned> distinct_indices(const unsigned* indices, size_t count) {
    std::vector<unsigned> wanted(indices, indices + count);
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    return wanted;
}

std::string counted(unsigned long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string output_name_fault(const std::string& target, bool replace) {
    std::error_code ec;
    if (fs::is_directory(target, ec)) return target + " is a folder";
    if (!replace && name_taken(target)) return target + " already exists (--force replaces it)";
    return "";
}

void report_dropped_after(FILE* out, unsigned fault_index, unsigned count, const char* one, const char* many) {
    if (fault_index == count - 1)
        std::fprintf(out, "dropped: %s %u, counted after it\n", one, count);
    else if (fault_index < count)
        std::fprintf(out, "dropped: %s %u to %u, counted after it\n", many, fault_index + 1, count);
}

bool copy_to_malloc(const std::vector<uint8_t>& bytes, uint8_t** data, size_t* size) {
    *data = static_cast<uint8_t*>(std::malloc(bytes.size()));
    if (!*data) return false;
    std::memcpy(*data, bytes.data(), bytes.size());
    *size = bytes.size();
    return true;
}

}  // namespace zl::tools
