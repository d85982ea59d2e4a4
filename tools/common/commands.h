// Steps the tools' commands share: reading a list of indices, checking
// output names, saying what a repair dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zl::tools {

// The indices in ascending order, each once.
std::vector<unsigned> distinct_indices(const unsigned* indices, size_t count);

// "1 image", "3 images".
std::string counted(unsigned long long n, const char* one, const char* many);

// Why `target` cannot be written: a folder has that name, or, without
// `replace`, anything has. Empty when it can be.
std::string output_name_fault(const std::string& target, bool replace);

// Why `target`, which a group file (`group` true) or a sound bank is to
// replace, must stay: it is a container of the other kind, signed and
// counting items, which a slip of the name would lose. Empty otherwise.
std::string other_container_fault(const std::string& target, bool group);

// After a fault in item `fault_index` of `count`: the "dropped:" line for
// the items counted after it, if any.
void report_dropped_after(FILE* out, unsigned fault_index, unsigned count, const char* one, const char* many);

// A copy of `bytes` in memory from malloc, for C callers; false without it.
bool copy_to_malloc(const std::vector<uint8_t>& bytes, uint8_t** data, size_t* size);

}  // namespace zl::tools
