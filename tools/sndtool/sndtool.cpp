// sndtool's commands: each reads sound banks with the library's own
// operations and writes every output through a temporary file, so a failed
// run leaves nothing half-written under a requested name.
#include "tools/sndtool/sndtool.h"
#include "tools/sndtool/format.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "media/snd/snd.h"
#include "platform/pc.h"
#include "tools/common/args.h"
#include "tools/common/commands.h"
#include "tools/common/container.h"
#include "tools/common/output.h"
#include "tools/common/sound_io.h"
#include "tools/common/voc.h"
#include "platform/os_file.h"

namespace {

using namespace zl::tools;
namespace fs = std::filesystem;

// Carries out sndtool's operations on sound banks and converts sound files into bank entries.
// Reading goes through walk_entries, which has take_entry turn each entry into a scan item or
// record the first fault; listing, extracting and repairing then work on those items. Packing
// takes another path: load_sound brings each input to 8-bit samples and a time constant in a
// Sound, and write_bank writes the collected Sounds in order. Repair joins the two, since
// write_copy makes Sounds of the scanned items and hands them to write_bank. The sound_banks table
// connects these functions to the shared container code, and the C functions at the end are the
// way in.
constexpr const char* tool = "sndtool";
// Sound files that last longer than the longest entry at the slowest rate
// (65,535 samples at 3,906.25 Hz) are refused without being read whole.
constexpr double longest_input_seconds = SND_MAX_SAMPLES / 3906.25 + 1;

void fail(FILE* err, const std::string& text) { report(err, tool, text); }

// Reports the text and gives back the refusal status, so that a caller can report and leave in one
// return statement.
int refuse(FILE* err, const std::string& text) {
    fail(err, text);
    return status_refused;
}

// Only adds an s: 1 gives "1 sample", 0 gives "0 samples". A word like entry needs counted with
// both forms, as at the end of sndtool_pack.
std::string plural(uint64_t n, const char* word) {
    return grouped(n) + " " + word + (n == 1 ? "" : "s");
}

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// ---- Reading a sound bank ---------------------------------------------------

uint16_t head_length(const ContainerItem& e) { return sound_entry_length(e.head); }
uint8_t head_time_constant(const ContainerItem& e) { return sound_entry_time_constant(e.head); }

// What take_entry needs besides the entry itself. It refers to the caller's scan and lives on the
// stack of walk_entries, so it is valid only during the walk.
struct ScanWalk {
    ContainerScan& scan;
    bool keep;
};

// Callback of the walk. A whole entry is added to the scan and answered with 1; an entry that is
// not whole leaves its index and a fault text there and is answered with 0. The items therefore
// hold whole entries only, which write_copy relies on.
int take_entry(void* user, const SndItem* item) {
    auto& walk = *static_cast<ScanWalk*>(user);
    ContainerScan& s = walk.scan;
    if (item->status != SND_OK) {
        s.fault = "entry " + std::to_string(item->index) + " at offset " + std::to_string(item->offset);
        // The length is known only when the entry's head was read, so the sample count is given
        // for this status alone: "entry 3 at offset 5000 (800 samples) is cut short: the file ends
        // at offset 5400".
        if (item->status == SND_ENTRY_CUT_SHORT) s.fault += " (" + plural(item->length, "sample") + ")";
        s.fault += " is cut short: the file ends at offset " + std::to_string(s.file_size);
        s.fault_index = item->index;
        return 0;
    }
    // The head is rebuilt from the parsed fields, low byte of the length first: 1000 samples
    // (0x03E8) give E8 03, then the time constant. Listing needs it even when the entry's bytes
    // are not kept.
    const uint8_t head[SND_ENTRY_HEAD] = {static_cast<uint8_t>(item->length & 0xFF),
                                          static_cast<uint8_t>(item->length >> 8), item->time_constant};
    add_item(s, item->index, item->offset, item->end, head, sizeof head, walk.keep ? item->entry : nullptr,
             static_cast<size_t>(item->end - item->offset));
    return 1;
}

// On a stream opened for reading only: the file is never opened for writing.
// Every entry is whole or cut short, none is passed over.
int walk_entries(const std::string& path, ContainerScan& s, unsigned last, bool keep, bool) {
    FILE* stream = zl::os::os_fopen(path.c_str(), "rb");
    SoundBank* bank = stream ? snd_open_stream(stream, MODE_READ) : nullptr;
    if (!bank) return -1;
    // The count the header claims, which can be higher than the number of whole entries the walk
    // finds.
    s.count = bank->count;
    ScanWalk walk{s, keep};
    // Room for one entry of the largest size, taken only when bytes are wanted. It is gone when
    // this function returns, so no item of the scan may point into it.
    std::vector<uint8_t> room(keep ? SND_MAX_ENTRY_SIZE : 0);
    const int whole = snd_each_entry(bank, scan_upto(s, last), keep ? room.data() : nullptr, take_entry, &walk);
    snd_close(bank);
    return whole;
}

void list_row(FILE* out, const ContainerItem& e) {
    const uint16_t length = head_length(e);
    const uint8_t tc = head_time_constant(e);
    // The duration divides by the exact rate, not by the rounded one in the column before it. Time
    // constant 131 gives 1,000,000 / 125 = 8000 Hz, so 4000 samples last 0.500 s. The widths match
    // the heading in sound_banks; change both together.
    std::fprintf(out, "%5u  %7u  %3u  %9u  %7.3f  %9ld\n", e.index, length, tc, whole_rate(tc),
                 length / time_constant_rate(tc), e.offset);
}

// Padding to three digits keeps the names in bank order when sorted, since a bank holds at most
// 255 entries. The buffer would still fit the ten digits of the largest 32-bit index.
std::string index_name(unsigned index, int) {
    char name[16];
    std::snprintf(name, sizeof name, "%03u.wav", index);
    return name;
}

// The toolkit's one 8-bit WAV writer, which the recorder's files use too.
bool wav_of_entry(const uint8_t* entry, std::vector<uint8_t>& wav, std::string& error) {
    wav = zl::platform::wav_u8_mono(sound_entry_samples(entry), sound_entry_length(entry),
                                    whole_rate(sound_entry_time_constant(entry)));
    if (wav.empty()) error = "cannot make a WAV file of the entry";
    return !wav.empty();
}

// Every build writes WAV files: the writer needs no library.
std::string cannot_extract(int) { return ""; }

std::string no_fault(const ContainerItem&, int) { return ""; }

// Needs a scan that kept the bytes, because the samples and the head are both read from e.bytes.
// The target is not touched when the WAV cannot be made.
bool write_entry(const ContainerScan&, const ContainerItem& e, int, const std::string& target, bool force,
                 std::string& error) {
    std::vector<uint8_t> wav;
    return wav_of_entry(e.bytes.data(), wav, error) && write_whole_file(target, wav, force, error);
}

// ---- Sounds for pack ----------------------------------------------------------

struct Sound {
    // 8-bit unsigned samples without the entry's head. write_bank passes their number as 16 bits,
    // so there may be at most 65,535.
    std::vector<uint8_t> samples;
    uint8_t time_constant = 0;
    std::string note;     // how it was made, for the report
    std::string warning;  // what the file promised and did not hold
};

bool has_voc_name(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    // tolower is undefined for negative values, which a plain char of a non-ASCII name can have,
    // hence the cast to unsigned char.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".voc";
}

std::string voc_fault(VocStatus status, const VocSound& v) {
    switch (status) {
    case VOC_OK: break;
    case VOC_SHORT_HEAD: return "the VOC file ends before its first block's head (offsets 26 to 31)";
    case VOC_NOT_8BIT: return "the first VOC block is not 8-bit sound (block type 1, pack type 0)";
    case VOC_BAD_LENGTH: return "the first VOC block's length is below 2";
    case VOC_TOO_LONG: return "the first VOC block holds more than the 65,535 samples an entry holds";
    case VOC_NO_SAMPLES: return "the first VOC block holds no samples";
    case VOC_SHORT_SAMPLES:
        return "the VOC file ends before the " + plural(v.length, "sample") + " its first block announces";
    }
    return "";
}

// The time constant for a sound at `rate` Hz, and whether it must be
// resampled to that constant's rate: not when the rate is within 1 % of it.
uint8_t target_constant(double rate, uint32_t wanted, bool& resample_needed) {
    // A wanted rate chooses the constant, but the 1 % test always compares the file's own rate.
    // 22,050 Hz gets constant 211 (22,222 Hz), 172 Hz away, and is kept as it is; 44,100 Hz gets
    // 233 (43,478 Hz), 622 Hz away where 435 are allowed, and is resampled.
    const uint8_t tc = nearest_time_constant(wanted ? wanted : rate);
    const double target = time_constant_rate(tc);
    resample_needed = std::fabs(rate - target) > 0.01 * target;
    return tc;
}

// Frames of a file at `rate` Hz that one entry can take: its 65,535 samples
// at the time constant the file gets (the resampler gives a few more or
// less; the count after it decides). Longer files are counted up to the
// longest entry at any rate, to say how long they are.
FrameLimits entry_frames(double rate, const void* user) {
    const uint32_t wanted = *static_cast<const uint32_t*>(user);
    bool resample_needed = false;
    const uint8_t tc = target_constant(rate, wanted, resample_needed);
    // Input frames per output sample. At 44,100 Hz it is 1.0143, so 65,535 samples need 66,473
    // frames, and with the 64 spare ones 66,537 are kept.
    const double ratio = resample_needed ? rate / time_constant_rate(tc) : 1.0;
    const auto keep = static_cast<uint64_t>(std::ceil(SND_MAX_SAMPLES * ratio)) + (resample_needed ? 64 : 0);
    const auto count = static_cast<uint64_t>(longest_input_seconds * rate);
    // At very low rates the spare frames can outweigh the time limit: at 50 Hz, 903 to keep
    // against 888 to count. The larger value keeps the counting limit from falling below the
    // keeping limit.
    return {keep, std::max(keep, count)};
}

// Decides by the first bytes and the name how to read the file, then brings the sound to one time
// constant. A VOC block whose rate fits is copied byte for byte; everything else passes through
// float samples, is resampled if needed and measured against the entry limit. On false, error
// holds the reason and the Sound may be partly filled.
bool load_sound(const std::string& path, uint32_t wanted_rate, Sound& sound, std::string& error) {
    FILE* f = zl::os::os_fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open: " + system_error();
        return false;
    }
    std::vector<uint8_t> head(32, 0);
    // Shrinks the buffer to what was read, so the size tests below keep the comparisons from
    // matching a file that is too short.
    head.resize(std::fread(head.data(), 1, head.size(), f));
    static const char voc_signature[] = "Creative Voice File\x1A";
    const bool voc = has_voc_name(path) ||
                     (head.size() >= 20 && std::memcmp(head.data(), voc_signature, 20) == 0);
    // Tested before voc is acted on, so a sound bank named with .voc is also refused as a bank.
    if (head.size() >= SIGNATURE_SIZE && std::memcmp(head.data(), SND_SIGNATURE, SIGNATURE_SIZE) == 0) {
        std::fclose(f);
        error = "a sound bank, not a sound file ('sndtool extract' gives its entries as WAV files)";
        return false;
    }
    std::vector<float> samples;
    double rate = 0;
    if (voc) {
        // The bytes that decide every outcome, as the converter reads them.
        std::vector<uint8_t> bytes(VOC_MAX_NEEDED);
        // The first 32 bytes were already read for the signatures; the parser needs the file from
        // its start.
        std::rewind(f);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
        VocSound v{};
        const VocStatus status = voc_parse(bytes.data(), bytes.size(), &v);
        if (status != VOC_OK) {
            error = voc_fault(status, v);
            return false;
        }
        bool resample_needed = false;
        // --rate can change the constant without resampling. A VOC at constant 0 (3906.25 Hz)
        // packed with --rate 3921 gets constant 1 (3921.57 Hz), less than 1 % away, and keeps its
        // samples.
        const uint8_t tc = target_constant(time_constant_rate(v.time_constant), wanted_rate, resample_needed);
        if (!resample_needed) {
            // Copied while bytes, the buffer the parser worked on, still exists.
            sound.samples.assign(v.samples, v.samples + v.length);
            sound.time_constant = tc;
            sound.note = "VOC";
            return true;
        }
        samples = from_unsigned_8bit(v.samples, v.length);
        rate = time_constant_rate(v.time_constant);
        sound.note = "VOC";
    } else {
        std::fclose(f);
        if (!sndfile_supported()) {
            error = "not a VOC file, and this program was built without libsndfile for other sound files";
            return false;
        }
        MonoSound m;
        bool too_long = false;
        std::string detail;
        // Opens the file again by its path, which is why f is closed first. entry_frames receives
        // the address of wanted_rate and must read it as the same type.
        if (!read_sound_mono(path, entry_frames, &wanted_rate, m, too_long, detail)) {
            if (too_long && m.counted) {
                // As long as it is: the samples it would give at its time constant.
                bool resample_needed = false;
                const uint8_t tc = target_constant(m.rate, wanted_rate, resample_needed);
                const double target = time_constant_rate(tc);
                // The length the sound would have in the bank: 100,000 frames at 44,100 Hz come to
                // 98,590 samples at 43,478 Hz, reported as 2.268 s against the 1.507 s an entry
                // can last there.
                const auto n = static_cast<uint64_t>(
                    resample_needed ? std::llround(static_cast<double>(m.frames) * target / m.rate) : m.frames);
                error = plural(n, "sample") + " at " + grouped(whole_rate(tc)) + " Hz (" +
                        seconds_text(static_cast<double>(n) / target) +
                        " s): more than the 65,535 samples an entry holds (" + seconds_text(SND_MAX_SAMPLES / target) +
                        " s at that rate)";
            } else {
                error = too_long ? "the sound is longer than the 65,535 samples an entry holds"
                                 : "not a sound file that libsndfile reads: " + detail;
            }
            return false;
        }
        samples = std::move(m.samples);
        rate = m.rate;
        sound.warning = m.warning;
        sound.note = grouped(static_cast<uint64_t>(std::lround(rate))) + " Hz";
    }
    bool resample_needed = false;
    // For a VOC that got this far the same inputs give the same answer as above, so it is
    // resampled here.
    sound.time_constant = target_constant(rate, wanted_rate, resample_needed);
    const double target = time_constant_rate(sound.time_constant);
    if (resample_needed) {
        if (!resampler_supported()) {
            error = "its rate is not within 1 % of one a time constant gives, and this program was built without "
                    "libsoxr to resample it";
            return false;
        }
        std::vector<float> converted;
        std::string detail;
        if (!resample(samples, rate, target, converted, detail)) {
            error = "cannot resample: " + detail;
            return false;
        }
        samples = std::move(converted);
        sound.note += ", resampled";
    }
    if (samples.empty()) {
        error = "the sound holds no samples";
        return false;
    }
    // Has to follow the resampling: the 64 spare frames let a sound through that comes out
    // slightly over the limit, such as 66,537 frames at 44,100 Hz giving about 65,599 samples.
    if (samples.size() > SND_MAX_SAMPLES) {
        error = plural(samples.size(), "sample") + " at " + grouped(whole_rate(sound.time_constant)) + " Hz (" +
                seconds_text(static_cast<double>(samples.size()) / target) +
                " s): more than the 65,535 samples an entry holds (" + seconds_text(SND_MAX_SAMPLES / target) +
                " s at that rate)";
        return false;
    }
    sound.samples = to_unsigned_8bit(samples);
    return true;
}

bool write_bank(const std::string& target, const std::vector<Sound>& sounds, bool force, std::string& error) {
    return write_container(target, force, error, [&](std::FILE* stream) {
        SoundBank* bank = snd_open_stream(stream, MODE_CREATE);
        if (!bank) return false;
        for (const Sound& s : sounds) {
            // The cast would turn 65,536 samples into 0. load_sound refuses such sounds, and
            // entries copied by write_copy have a 16-bit length already.
            if (!snd_write_entry(bank, s.samples.data(), static_cast<uint16_t>(s.samples.size()), s.time_constant)) {
                const int why = errno;  // the reason, not the close's
                snd_close(bank);
                errno = why;
                return false;
            }
        }
        // The result of closing counts as part of the write, so a failure there fails the whole
        // output.
        return snd_close(bank) != 0;
    });
}

// Drops each entry's head and lets write_bank make a new one, so the new bank counts just the
// entries present: if entry 4 of 10 is cut short, the copy holds 3. The scan must have kept the
// bytes.
bool write_copy(const ContainerScan& scan, const std::string& target, bool force, std::string& error) {
    std::vector<Sound> sounds;
    for (const ContainerItem& e : scan.items) {
        Sound sound;
        sound.samples.assign(e.bytes.begin() + SND_ENTRY_HEAD, e.bytes.end());
        sound.time_constant = head_time_constant(e);
        sounds.push_back(std::move(sound));
    }
    return write_bank(target, sounds, force, error);
}

}  // namespace

// The values are matched by position, so their order has to follow ContainerFormat. The extern
// declaration in format.h gives this const external linkage, which cli.cpp needs to refer to it.
const ContainerFormat zl::tools::sound_banks{tool,
                                  "sound bank",
                                  "entry",
                                  "entries",
                                  "bank",
                                  SND_SIGNATURE,
                                  "",
                                  SND_HEADER_SIZE,
                                  library_header_check<SndHeaderInfo, SndStatus, snd_check_header>,
                                  walk_entries,
                                  "index  samples   tc  rate (Hz)  seconds     offset",
                                  list_row,
                                  nullptr,
                                  cannot_extract,
                                  no_fault,
                                  index_name,
                                  write_entry,
                                  write_copy,
                                  false};

namespace {

}  // namespace

extern "C" {

int sndtool_list(const char* path, FILE* out, FILE* err) { return container_list(sound_banks, path, out, err); }

int sndtool_check(const char* path, FILE* out, FILE* err) { return container_check(sound_banks, path, out, err); }

int sndtool_extract(const char* path, const unsigned* indices, size_t count, const char* dir, int force,
                    FILE* out, FILE* err) {
    return container_extract(sound_banks, path, indices, count, dir, 0, force != 0, out, err);
}

// Loads every input into memory before writing, so one bad file refuses the whole pack and leaves
// the output as it was. The lines for inputs already loaded have been printed by then.
int sndtool_pack(const char* out_path, const char* const* inputs, size_t count, uint32_t rate, int force,
                 FILE* out, FILE* err) {
    if (count > SND_MAX_ENTRIES)
        return refuse(err, std::to_string(count) + " sounds: a sound bank holds at most 255");
    const std::string fault = container_output_fault(sound_banks, out_path, force != 0);
    if (!fault.empty()) return refuse(err, fault);
    std::vector<Sound> sounds;
    for (size_t n = 0; n < count; ++n) {
        const std::string path = inputs[n];
        // Refused even with force, because replacing the output would destroy the input.
        if (same_file(path, out_path))
            return refuse(err, path + ": is also the output; write the sound bank under another name");
        Sound sound;
        std::string error;
        if (!load_sound(path, rate, sound, error))
            return refuse(err, path + ": " + error);
        // A warning goes to the error stream but does not change the exit status.
        if (!sound.warning.empty()) fail(err, path + ": warning: " + sound.warning);
        std::fprintf(out, "%s: %s at time constant %u (%s Hz), from %s\n", path.c_str(),
                     plural(sound.samples.size(), "sample").c_str(), sound.time_constant,
                     grouped(whole_rate(sound.time_constant)).c_str(), sound.note.c_str());
        sounds.push_back(std::move(sound));
    }
    std::string error;
    if (!write_bank(out_path, sounds, force != 0, error))
        return refuse(err, error);
    std::fprintf(out, "%s: %s\n", out_path, counted(sounds.size(), "entry", "entries").c_str());
    return status_ok;
}

int sndtool_repair(const char* path, const char* out_path, int force, FILE* out, FILE* err) {
    return container_repair(sound_banks, path, out_path, force != 0, out, err);
}

// Takes no size, so the caller must pass a whole entry: the head says how many samples are read
// after it. Returns 1 with the WAV in memory to be released with sndtool_free, or 0 when a pointer
// is null or the WAV or its copy cannot be made.
int sndtool_entry_wav(const uint8_t* entry, uint8_t** data, size_t* size) {
    std::vector<uint8_t> wav;
    std::string error;
    if (!entry || !data || !size || !wav_of_entry(entry, wav, error)) return 0;
    return copy_to_malloc(wav, data, size) ? 1 : 0;
}

// Lets a caller release the memory with the same C library that allocated it. Null is allowed and
// does nothing.
void sndtool_free(void* data) { std::free(data); }

}  // extern "C"
