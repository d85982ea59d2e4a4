/*
 * Lists, checks, extracts and repairs files of counted items, with what differs between kinds of
 * file supplied by a ContainerFormat. Each operation starts from container_scan, which reads the
 * header, has the format walk the items and records the first fault as text; the operations differ
 * in how much of a damaged file they accept. The command functions at the end check the operands,
 * find the tool's ContainerTool through the command line's context and call the operations or the
 * tool's own extract and pack.
 */
#include "tools/common/container.h"

#include <algorithm>
#include <filesystem>

#include "tools/common/args.h"
#include "tools/common/cli.h"
#include "tools/common/commands.h"
#include "tools/common/output.h"

namespace zl::tools {

namespace fs = std::filesystem;

namespace {

int refuse(const ContainerFormat& format, FILE* err, const std::string& text) {
    report(err, format.tool, text);
    return status_refused;
}

}  // namespace

// The result has three levels: not readable when the header or the opening fails, readable with a
// fault when the damage lies among the items, and readable without one. A last of 0 is what list,
// check and repair pass to cover the whole file.
ContainerScan container_scan(const ContainerFormat& format, const std::string& path, unsigned last, bool keep,
                             bool keep_going) {
    ContainerScan s;
    // The items begin right after the header, so this is the end position until one is added.
    s.end = format.header_size;
    long header_bytes = 0;
    const int status = format.check_header(path, s.file_size, header_bytes);
    s.fault = header_fault(format, status, header_bytes);
    if (!s.fault.empty()) return s;
    const int walked = format.walk(path, s, last, keep, keep_going);
    if (walked < 0) {
        s.fault = "cannot open: " + system_error();
        return s;
    }
    s.readable = true;
    // Holds only if the walk finished and its limit was the full count. Without that, end need not
    // be the end of the last counted item, and trailing_warning could not rely on it.
    s.all_read = walked == 1 && scan_upto(s, last) == s.count;
    return s;
}

// Translates the status from the format's check_header, where 0 means a good header. Any status
// beyond the listed ones is a header cut off after the count, and header_bytes then says where.
std::string header_fault(const ContainerFormat& format, int status, long header_bytes) {
    switch (status) {
    case 0: return "";
    case 1: return "cannot open: " + system_error();
    case 2: return std::string("not a ") + format.kind + ": no signature \"" + format.signature + "\" at offset 0";
    case 3: return std::string("the header is cut short at offset 15, before the ") + format.item + " count";
    case 4: return std::string("the ") + format.item + " count at offset 15 is 0";
    default: break;
    }
    return "the header is cut short at offset " + std::to_string(header_bytes) + ", inside " + format.header_rest;
}

// Items must be added in file order, since each one moves the scan's end to its own. The stored
// size is the whole span: an item from offset 16 to 116 takes 100 bytes. With null bytes the item
// is listed without its contents.
void add_item(ContainerScan& scan, unsigned index, long offset, long end, const uint8_t* head, size_t head_size,
              const uint8_t* bytes, size_t size) {
    ContainerItem item;
    item.index = index;
    item.offset = offset;
    item.stored = end - offset;
    // Copies no more than the item's head array can hold.
    std::copy(head, head + std::min(head_size, sizeof item.head), item.head);
    if (bytes) item.bytes.assign(bytes, bytes + size);
    scan.end = end;
    scan.items.push_back(std::move(item));
}

std::string container_output_fault(const ContainerFormat& format, const std::string& target, bool force) {
    const std::string fault = output_name_fault(target, force);
    // The other kind of container matters only with force; without it, an existing target has
    // already been refused.
    return fault.empty() && force ? other_container_fault(target, format.group) : fault;
}

// The target is committed only after write has returned true. The callback should return false as
// soon as a write fails, because the message is completed from the system's last error.
bool write_container(const std::string& target, bool force, std::string& error,
                     const std::function<bool(std::FILE* stream)>& write) {
    PendingFile file;
    if (!file.create(target, force, error)) return false;
    std::FILE* stream = file.open_stream(error);
    if (!stream) return false;
    if (!write(stream)) {
        error = "cannot write " + target + ": " + system_error();
        return false;
    }
    return file.commit(error);
}

// A file of 120 bytes whose last item ends at 100 gives 20 bytes from offset 100. After a fault or
// a partial scan nothing is said, as the bytes beyond end may belong to counted items.
std::string trailing_warning(const ContainerFormat& format, const ContainerScan& scan) {
    if (!scan.all_read || !scan.fault.empty() || scan.file_size <= scan.end) return "";
    return grouped(static_cast<uint64_t>(scan.file_size - scan.end)) + " bytes after the last counted " +
           format.item + ", from offset " + std::to_string(scan.end);
}

// A damaged file still gets its heading and the rows read before the fault; the error and the
// refused status follow them.
int container_list(const ContainerFormat& format, const char* path, FILE* out, FILE* err) {
    const ContainerScan s = container_scan(format, path, 0, false, false);
    if (!s.readable) return refuse(format, err, std::string(path) + ": " + s.fault);
    std::fprintf(out, "%s\n", counted(s.count, format.item, format.items).c_str());
    std::fprintf(out, "%s\n", format.list_heading);
    for (const ContainerItem& item : s.items) format.list_row(out, item);
    if (!s.fault.empty()) return refuse(format, err, std::string(path) + ": " + s.fault);
    return status_ok;
}

// Unlike the list, this prints no count for a file with a fault. Warnings go to the error stream
// and leave the status at 0.
int container_check(const ContainerFormat& format, const char* path, FILE* out, FILE* err) {
    const ContainerScan s = container_scan(format, path, 0, false, false);
    if (!s.fault.empty()) return refuse(format, err, std::string(path) + ": " + s.fault);
    if (format.check_warnings) format.check_warnings(s, path, err);
    const std::string warning = trailing_warning(format, s);
    if (!warning.empty()) report(err, format.tool, std::string(path) + ": warning: " + warning);
    std::fprintf(out, "%s: %s, all whole\n", path, counted(s.count, format.item, format.items).c_str());
    return status_ok;
}

int container_extract(const ContainerFormat& format, const char* path, const unsigned* indices, size_t count,
                      const char* dir, int form, bool force, FILE* out, FILE* err) {
    std::vector<unsigned> wanted = distinct_indices(indices, count);
    // The indices are sorted, so the last one is the highest, and the scan is asked to go no
    // further than that.
    const unsigned last = wanted.empty() ? 0 : wanted.back();
    const std::string cannot = format.cannot_extract(form);
    if (!cannot.empty()) return refuse(format, err, cannot);
    const ContainerScan s = container_scan(format, path, last, true, false);
    const std::string name = path;
    if (!s.readable) return refuse(format, err, name + ": " + s.fault);
    // Comes before the fault test, so an index beyond the count is reported as such even in a
    // damaged file.
    if (last > s.count)
        return refuse(format, err, name + ": there is no " + format.item + " " + std::to_string(last) + ": the " +
                                       format.whole + " holds " + std::to_string(s.count));
    if (!s.fault.empty())
        return refuse(format, err, name + ": " + s.fault + "; nothing extracted ('" + format.tool +
                                       " repair' keeps the whole " + format.items + ")");
    // No indices means every item, which can be filled in only now that the scan has given the
    // count.
    if (wanted.empty())
        for (unsigned i = 1; i <= s.count; ++i) wanted.push_back(i);

    // Every item and every name is checked before the first file is written.
    const fs::path folder = dir && *dir ? fs::path(dir) : fs::path(".");
    for (unsigned index : wanted) {
        // Indices count from 1 and the vector from 0, hence the - 1.
        const std::string fault = format.item_fault(s.items[index - 1], form);
        if (!fault.empty()) return refuse(format, err, name + ": " + fault);
        const fs::path target = folder / format.file_name(index, form);
        const std::string name_fault = output_name_fault(target.string(), force);
        if (!name_fault.empty()) return refuse(format, err, name_fault);
        // With force the name check lets an existing file through, so this test is what keeps an
        // extracted item from replacing the container it came from.
        if (same_file(target.string(), name))
            return refuse(format, err, target.string() + ": is the " + format.kind +
                                           " being extracted; nothing written (give another folder with -o)");
    }
    // The folder is made after the checks, so a refused request does not leave a new one behind.
    const std::string folder_fault = make_folder(folder.string());
    if (!folder_fault.empty()) return refuse(format, err, folder_fault);
    for (unsigned index : wanted) {
        const std::string target = (folder / format.file_name(index, form)).string();
        std::string error;
        // A failure here ends the command, but the files already written stay, and their names
        // have been printed.
        if (!format.write_item(s, s.items[index - 1], form, target, force, error)) return refuse(format, err, error);
        std::fprintf(out, "%s\n", target.c_str());
    }
    return status_ok;
}

// The output name is checked before the input is scanned. The scan keeps the contents and goes on
// past faults where the format can; what was lost is printed to the output stream, because
// dropping items is an expected result of a repair and not an error.
int container_repair(const ContainerFormat& format, const char* path, const char* out_path, bool force, FILE* out,
                     FILE* err) {
    if (same_file(path, out_path))
        return refuse(format, err, std::string(out_path) + ": is the " + format.whole +
                                       " being repaired; write the copy under another name");
    const std::string fault = container_output_fault(format, out_path, force);
    if (!fault.empty()) return refuse(format, err, fault);
    const ContainerScan s = container_scan(format, path, 0, true, true);
    if (!s.readable) return refuse(format, err, std::string(path) + ": " + s.fault + "; nothing to keep");
    for (const std::string& d : s.dropped) std::fprintf(out, "dropped: %s\n", d.c_str());
    if (!s.fault.empty()) {
        std::fprintf(out, "dropped: %s\n", s.fault.c_str());
        // The item with the fault was named in the line above; this adds the ones counted after
        // it.
        report_dropped_after(out, s.fault_index, s.count, format.item, format.items);
    }
    const std::string warning = trailing_warning(format, s);
    if (!warning.empty()) std::fprintf(out, "dropped: %s\n", warning.c_str());
    // Tested after the dropped lines are printed, so the user still learns why nothing was left.
    if (s.items.empty())
        return refuse(format, err, std::string(path) + ": no whole " + format.item + " to keep; nothing written");
    std::string error;
    if (!format.write_copy(s, out_path, force, error)) return refuse(format, err, error);
    std::fprintf(out, "%s: kept %zu of %s\n", out_path, s.items.size(),
                 counted(s.count, format.item, format.items).c_str());
    return status_ok;
}

namespace {

// The cast is unchecked: a tool that uses these commands must set its line's context to a
// ContainerTool that outlives the run.
const ContainerTool& tool_of(const CommandRun& run) { return *static_cast<const ContainerTool*>(run.line.context); }

}  // namespace

int container_list_command(const CommandRun& run) {
    const ContainerFormat& format = tool_of(run).format;
    if (run.operands().size() != 1) return run.usage(std::string("list takes one ") + format.kind);
    return container_list(format, run.operands()[0].c_str(), run.out, run.err);
}

int container_check_command(const CommandRun& run) {
    const ContainerFormat& format = tool_of(run).format;
    if (run.operands().size() != 1) return run.usage(std::string("check takes one ") + format.kind);
    return container_check(format, run.operands()[0].c_str(), run.out, run.err);
}

// The first operand is the file, so the indices are read from operand 1 on. "0" and "256" are
// usage errors with status 2, while an index within 1 to 255 but beyond the file's count is
// refused later with status 1.
int container_extract_command(const CommandRun& run) {
    const ContainerTool& tool = tool_of(run);
    if (run.operands().empty()) return run.usage(std::string("extract needs a ") + tool.format.kind);
    std::vector<unsigned> indices;
    std::string bad;
    if (!parse_indices(run.operands(), 1, indices, bad))
        return run.usage("extract: '" + bad + "' is not an " + tool.format.item + " index (1 to 255)");
    return tool.extract(run, indices);
}

// Checks only the number of operands, one output and at least one input; the tool's own pack does
// the rest.
int container_pack_command(const CommandRun& run) {
    const ContainerTool& tool = tool_of(run);
    if (run.operands().size() < 2)
        return run.usage(std::string("pack needs the output file and at least one ") + tool.input);
    return tool.pack(run);
}

int container_repair_command(const CommandRun& run) {
    const ContainerTool& tool = tool_of(run);
    if (run.operands().size() != 1) return run.usage(std::string("repair takes one ") + tool.format.kind);
    const std::string to = run.value("-o");
    // value gives an empty string both when -o is absent and when its value is empty, so one test
    // covers both.
    if (to.empty()) return run.usage(std::string("repair needs -o OUT.") + tool.extension);
    return container_repair(tool.format, run.operands()[0].c_str(), to.c_str(), run.has("--force"), run.out,
                            run.err);
}

}  // namespace zl::tools
