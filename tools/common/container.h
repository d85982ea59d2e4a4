// The container tools' commands that read: list, check and extract, one
// procedure each for group files and sound banks alike. A format gives its
// words, its scan of a file and what it writes an item as; the procedures
// give the reports, the faults and the order in which files are written.
#pragma once

#include <cstdint>
#include <cstdio>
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
    // The header and the counted items up to `last` (all when 0), their
    // bytes kept with `keep`; with `keep_going` the scan passes over an item
    // that can be passed over (into `dropped`) and goes on.
    ContainerScan (*scan)(const std::string& path, unsigned last, bool keep, bool keep_going);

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
