// The container tools' commands that read a file: list, check, extract and
// repair, one procedure each for group files and sound banks alike. A format
// gives its words, its walk over a file's items and what it writes them as;
// the procedures give the reports, the faults and the order in which files
// are written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace zl::tools {

// One counted item of a container, as a scan found it.
struct ContainerItem {
    unsigned index = 0;        // from 1
    long offset = 0;           // of its head
    long stored = 0;           // bytes it takes in the file, head included
    uint8_t head[4] = {};      // its head as stored (an image's size, an entry's length and time constant)
    std::vector<uint8_t> bytes;  // the ImageBlock or SoundEntry, when the scan keeps them
};

// What a scan of a container file found.
struct ContainerScan {
    bool readable = false;      // the header was whole and the library opened the file
    std::string fault;          // the first fault, or empty
    unsigned fault_index = 0;   // the item it lies in
    long file_size = 0;
    unsigned count = 0;
    std::vector<uint8_t> header;        // what the header holds beyond the count (a group file's palette)
    std::vector<ContainerItem> items;   // the whole items, in order
    std::vector<std::string> dropped;   // what a repair leaves out besides the fault
    long end = 0;               // just after the last counted item read or passed over
    bool all_read = false;      // every counted item was reached
};

struct ContainerFormat {
    const char* tool;   // "grptool"
    const char* kind;   // "group file"
    const char* item;   // "image"
    const char* items;  // "images"
    const char* whole;  // "file", as in "the file holds 3"
    const char* signature;
    const char* header_rest;  // "the palette (it ends at 784)": what a header cut after the count lacks
    long header_size;
    // The library's check of the header (grp_check_header, snd_check_header):
    // its status, and the file's size and the bytes it holds of the header.
    int (*check_header)(const std::string& path, long& file_size, long& header_bytes);
    // Opens the file with the library, sets the scan's count and header, and
    // walks the counted items up to `last` (all when 0) into it, keeping
    // their bytes with `keep`; with `keep_going` past an item that can be
    // passed over (into `dropped`). 1 when it came to them all whole, 0
    // after a fault, -1 when the library would not open the file (errno
    // saying why).
    int (*walk)(const std::string& path, ContainerScan& scan, unsigned last, bool keep, bool keep_going);

    // list: the heading line and a line per item.
    const char* list_heading;
    void (*list_row)(FILE* out, const ContainerItem& item);
    // check: what a whole file may still be warned of (may be null).
    void (*check_warnings)(const ContainerScan& scan, const std::string& path, FILE* err);

    // extract, for one form of output (`form`: the format's own choice):
    // why nothing can be written (empty when it can), why one item cannot
    // be, its file's name in the folder, and the writing of it.
    std::string (*cannot_extract)(int form);
    std::string (*item_fault)(const ContainerItem& item, int form);
    std::string (*file_name)(unsigned index, int form);
    bool (*write_item)(const ContainerScan& scan, const ContainerItem& item, int form, const std::string& target,
                       bool force, std::string& error);

    // repair: a new container at `target` holding the scan's whole items.
    bool (*write_copy)(const ContainerScan& scan, const std::string& target, bool force, std::string& error);
    bool group;  // a group file (else a sound bank): which other kind --force must not replace
};

// A scan of the file: its header as the format checks it, then the walk.
ContainerScan container_scan(const ContainerFormat& format, const std::string& path, unsigned last, bool keep,
                             bool keep_going);

// A format's check_header made of the library's own (grp_check_header,
// snd_check_header), whose records of what they read agree.
template <typename Info, typename Status, Status (*check)(const char*, Info*)>
int library_header_check(const std::string& path, long& file_size, long& header_bytes) {
    Info info;
    const Status status = check(path.c_str(), &info);
    file_size = info.file_size;
    header_bytes = info.header_bytes;
    return status;
}

// The items a walk up to `last` (all when 0) comes to, of the scan's count.
inline unsigned scan_upto(const ContainerScan& scan, unsigned last) {
    return last == 0 || last > scan.count ? scan.count : last;
}

// Why the library would not open a file, from what grp_check_header or
// snd_check_header said (their statuses agree from 0, a whole header, to 4,
// a count of 0; 5 is a header cut short after the count, at `header_bytes`);
// empty for a whole header.
std::string header_fault(const ContainerFormat& format, int status, long header_bytes);

// Adds a whole item to the scan: its place, its head (up to 4 bytes) and,
// when the scan keeps them, its `size` bytes.
void add_item(ContainerScan& scan, unsigned index, long offset, long end, const uint8_t* head, size_t head_size,
              const uint8_t* bytes, size_t size);

// Why a new container may not be written at `target`: a folder is there, or
// without `force` any file, or with it a container of the other kind. Empty
// when it may.
std::string container_output_fault(const ContainerFormat& format, const std::string& target, bool force);

// Writes a new container at `target` through the toolkit's one writer of
// whole files: `write` opens the library's handle on the stream it is given,
// writes the items and closes the handle, and returns false (errno saying
// why) at the first of those that fails. False with `error` then, or when
// the file cannot be made or put in place.
bool write_container(const std::string& target, bool force, std::string& error,
                     const std::function<bool(std::FILE* stream)>& write);

// "N bytes after the last counted image, from offset E", or empty when the
// file ends where its counted items do (or a fault came first).
std::string trailing_warning(const ContainerFormat& format, const ContainerScan& scan);

// The commands, each returning the exit status. repair scans with
// keep_going and keeps every whole item.
int container_list(const ContainerFormat& format, const char* path, FILE* out, FILE* err);
int container_check(const ContainerFormat& format, const char* path, FILE* out, FILE* err);
int container_extract(const ContainerFormat& format, const char* path, const unsigned* indices, size_t count,
                      const char* dir, int form, bool force, FILE* out, FILE* err);
int container_repair(const ContainerFormat& format, const char* path, const char* out_path, bool force, FILE* out,
                     FILE* err);

// A container tool's commands: list, check and repair whole, extract and
// pack after the tool has read their own options. `ToolCommandLine::context`
// points to one of these for the bodies below.
struct CommandRun;
struct ContainerTool {
    const ContainerFormat& format;
    const char* input;      // "picture", as in "pack needs the output file and at least one picture"
    const char* extension;  // "grp", as in "repair needs -o OUT.grp"
    // extract with its indices checked (1 to 255); operands()[0] is the container.
    int (*extract)(const CommandRun& run, const std::vector<unsigned>& indices);
    // pack, given OUT and at least one input.
    int (*pack)(const CommandRun& run);
};

// The bodies of those commands, for ToolCommand::run.
int container_list_command(const CommandRun& run);
int container_check_command(const CommandRun& run);
int container_extract_command(const CommandRun& run);
int container_pack_command(const CommandRun& run);
int container_repair_command(const CommandRun& run);

}  // namespace zl::tools
