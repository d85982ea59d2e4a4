// platform/save.h on the tools' whole-file writer.
#include "platform/save.h"

#include <string>

#include "tools/common/output.h"

namespace {

// Each thread has its own text, so a failure must be read on the thread whose save failed.
thread_local std::string last_error;

}  // namespace

extern "C" int save_file(const char* path, SaveWriter write, void* context) {
    last_error.clear();
    if (!path || !*path || !write) {
        last_error = "no file name or no writer";
        return 0;
    }
    const std::string target = path;
    std::string why;
    zl::tools::PendingFile file;
    bool ok = file.create(target, true, why);
    if (ok) {
        std::FILE* stream = file.open_stream(why);
        ok = stream != nullptr;
        // Only exactly 1 from the writer counts as success; 0, -1 or 2 all keep commit from being
        // called.
        if (ok && write(stream, context) != 1) {
            ok = false;
            why = "cannot write " + target;
        }
        // Closed even after a failed writer, and before commit, since fclose flushes buffered
        // bytes and may be the first to meet a write error. An earlier reason in `why` is kept.
        if (stream && std::fclose(stream) != 0 && ok) {
            ok = false;
            why = "cannot write " + target + ": " + zl::tools::system_error();
        }
        ok = ok && file.commit(why);
    }
    if (!ok) last_error = why;
    return ok ? 1 : 0;
}

namespace {

struct Bytes {
    const void* data;
    size_t size;
};

int write_bytes(FILE* stream, void* context) {
    const auto* bytes = static_cast<const Bytes*>(context);
    // Size 0 succeeds without calling fwrite, so `data` may then be null.
    return bytes->size == 0 || std::fwrite(bytes->data, 1, bytes->size, stream) == bytes->size ? 1 : 0;
}

}  // namespace

extern "C" int save_bytes(const char* path, const void* bytes, size_t size) {
    Bytes b{bytes, size};
    if (size != 0 && !bytes) {
        last_error = "no bytes to write";
        return 0;
    }
    return save_file(path, write_bytes, &b);
}

// The pointer holds only until this thread's next save, which clears or replaces the text; it is
// empty after a success.
extern "C" const char* save_error(void) { return last_error.c_str(); }
