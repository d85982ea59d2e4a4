// The stand-in machine's settings and the console's colour, as users meet
// them: programs run as processes with the environment set, on real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

using namespace zl::test;
namespace fs = std::filesystem;

namespace {

// Starts the built programs as child processes under chosen environment variables and compares
// exit codes, output and the files left behind with exact expectations. The settings tests go
// through with_env: a malformed value must end the run with exit code 2 before a group file is
// made or changed, while a well-formed one lets imgpack do its work. The colour tests take
// audpack's usage text from a pipe and from a pseudo-terminal, and measure both against the
// uncoloured pipe text, once without_colour has removed the escape sequences from coloured output.
const fs::path picture = fs::path(ZL_SOURCE_DIR) / "tests/draw/data/picture.pcx";

ProcessOptions with_env(const std::map<std::string, std::string>& env) {
    ProcessOptions options;
    options.env = env;
    return options;
}

// ---- Settings ------------------------------------------------------------------

constexpr const char* memory_forms = " is not a number of bytes from 0 to 651264 (such as 65536 or 0x10000)\n";
// Starts with a space and ends with a newline because the tests put the quoted value in front and
// compare standard error whole. Some malformed cases sit one step outside these ranges: IRQ 8, DMA
// 4 and port 0xFFF1.
constexpr const char* card_forms =
    " is not \"none\" or port,irq,dma (port up to 0xFFF0, IRQ 0-7, DMA 0-3; such as 0x220,7,1)\n";

TEST(MachineSettings, MalformedValueStopsTheProgramBeforeItTouchesAFile) {
    const struct {
        const char* variable;
        const char* value;
        std::string message;
    } cases[] = {
        {"ZL_CLOCK", "virtul", "ZL_CLOCK: \"virtul\" is not \"virtual\" or \"real\"\n"},
        {"ZL_CLOCK", "Virtual", "ZL_CLOCK: \"Virtual\" is not \"virtual\" or \"real\"\n"},
        {"ZL_CLOCK", "virtual ", "ZL_CLOCK: \"virtual \" is not \"virtual\" or \"real\"\n"},
        {"ZL_CLOCK", "1", "ZL_CLOCK: \"1\" is not \"virtual\" or \"real\"\n"},
        {"ZL_CONVENTIONAL_MEMORY", "lots", std::string("ZL_CONVENTIONAL_MEMORY: \"lots\"") + memory_forms},
        {"ZL_CONVENTIONAL_MEMORY", "64k", std::string("ZL_CONVENTIONAL_MEMORY: \"64k\"") + memory_forms},
        {"ZL_CONVENTIONAL_MEMORY", "-1", std::string("ZL_CONVENTIONAL_MEMORY: \"-1\"") + memory_forms},
        {"ZL_CONVENTIONAL_MEMORY", " 100", std::string("ZL_CONVENTIONAL_MEMORY: \" 100\"") + memory_forms},
        {"ZL_CONVENTIONAL_MEMORY", "651265", std::string("ZL_CONVENTIONAL_MEMORY: \"651265\"") + memory_forms},
        {"ZL_CONVENTIONAL_MEMORY", "99999999999999999999999",
         std::string("ZL_CONVENTIONAL_MEMORY: \"99999999999999999999999\"") + memory_forms},
        {"ZL_SOUND_CARD", "sb16", std::string("ZL_SOUND_CARD: \"sb16\"") + card_forms},
        {"ZL_SOUND_CARD", "0x220,7", std::string("ZL_SOUND_CARD: \"0x220,7\"") + card_forms},
        {"ZL_SOUND_CARD", "0x220,8,1", std::string("ZL_SOUND_CARD: \"0x220,8,1\"") + card_forms},
        {"ZL_SOUND_CARD", "0x220,7,4", std::string("ZL_SOUND_CARD: \"0x220,7,4\"") + card_forms},
        {"ZL_SOUND_CARD", "0xFFF1,7,1", std::string("ZL_SOUND_CARD: \"0xFFF1,7,1\"") + card_forms},
        {"ZL_SOUND_CARD", "0x220,7,1,", std::string("ZL_SOUND_CARD: \"0x220,7,1,\"") + card_forms},
        {"ZL_SOUND_CARD", "0x220 7 1", std::string("ZL_SOUND_CARD: \"0x220 7 1\"") + card_forms},
        {"ZL_SOUND_CARD", "None", std::string("ZL_SOUND_CARD: \"None\"") + card_forms},
        {"ZL_FM_CHIP", "opl2", "ZL_FM_CHIP: \"opl2\" is not \"none\" or \"opl3\"\n"},
        {"ZL_FM_CHIP", "off", "ZL_FM_CHIP: \"off\" is not \"none\" or \"opl3\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
        TempDir dir;
        // A new group file is not made, and an existing one is not changed.
        const ProcessResult create = run_process(
            {program("imgpack").string(), "C", (dir / "new.grp").string(), picture.string()}, with_env({{c.variable, c.value}}));
        EXPECT_EQ(create.exit_code, 2);
        EXPECT_EQ(create.err, c.message);
        EXPECT_EQ(create.out, "");
        EXPECT_FALSE(fs::exists(dir / "new.grp"));

        // Made without the bad setting, so that a real group file exists for the append to leave
        // alone; if this fails there is nothing to compare.
        ASSERT_EQ(run_process({program("imgpack").string(), "C", (dir / "old.grp").string(), picture.string()}).exit_code, 0);
        const Bytes before = read_file(dir / "old.grp");
        const ProcessResult append = run_process(
            {program("imgpack").string(), "A", (dir / "old.grp").string(), picture.string()}, with_env({{c.variable, c.value}}));
        EXPECT_EQ(append.exit_code, 2);
        EXPECT_EQ(read_file(dir / "old.grp"), before);
    }
}

// Every program on the machine checks all three, whether it uses them or not,
// and reports every malformed one.
TEST(MachineSettings, EveryProgramChecksEverySetting) {
    const std::vector<std::string> programs = {program("imgpack").string(), program("audpack").string(),
                                               program("gfx_showcase").string(), program("text_sample").string(),
                                               SBPLAY_PROGRAM};
    // Clock first, then sound card: standard error is compared whole, so the order of the messages
    // is fixed too, and stopping at the first bad value would fail.
    const std::string both = "ZL_CLOCK: \"fast\" is not \"virtual\" or \"real\"\nZL_SOUND_CARD: \"auto\"" +
                             std::string(card_forms);
    for (const std::string& p : programs) {
        SCOPED_TRACE(p);
        // Even a request for the version must print nothing on standard output, so a program has
        // to check its settings before it answers its options.
        const ProcessResult run = run_process({p, "--version"}, with_env({{"ZL_CLOCK", "fast"}, {"ZL_SOUND_CARD", "auto"}}));
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.err, both);
        EXPECT_EQ(run.out, "");
    }
}

TEST(MachineSettings, AcceptedFormsAndEmptyValues) {
    // 651264 and 0x9F000 are the same number, the top of the allowed range, and 544 is 0x220 in
    // decimal, here with IRQ and DMA at their lowest. An empty value is accepted without a
    // message.
    const std::vector<std::map<std::string, std::string>> accepted = {
        {{"ZL_CLOCK", "virtual"}},
        {{"ZL_CLOCK", "real"}},
        {{"ZL_CLOCK", ""}, {"ZL_CONVENTIONAL_MEMORY", ""}, {"ZL_SOUND_CARD", ""}},
        {{"ZL_CONVENTIONAL_MEMORY", "651264"}},
        {{"ZL_CONVENTIONAL_MEMORY", "0x9F000"}},
        {{"ZL_SOUND_CARD", "none"}},
        {{"ZL_SOUND_CARD", "0x240,5,3"}},
        {{"ZL_SOUND_CARD", "544,0,0"}},
        {{"ZL_FM_CHIP", "none"}},
        {{"ZL_FM_CHIP", "opl3"}},
        {{"ZL_FM_CHIP", ""}},
    };
    for (const auto& env : accepted) {
        // begin() needs at least one variable in each map. Maps are sorted by name, so the entry
        // with three empty values is traced as ZL_CLOCK alone.
        SCOPED_TRACE(env.begin()->first + "=" + env.begin()->second);
        TempDir dir;
        const ProcessResult run =
            run_process({program("imgpack").string(), "C", (dir / "p.grp").string(), picture.string()}, with_env(env));
        EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
        EXPECT_EQ(run.err, "");
    }
    // The limit is honoured: too little for the picture buffer.
    TempDir dir;
    // 0x100 is 256 bytes, a well-formed value, so the settings check passes and imgpack fails
    // later in its own work: exit code 1 with the message on standard output, not 2 with one on
    // standard error.
    const ProcessResult small = run_process({program("imgpack").string(), "C", (dir / "p.grp").string(), picture.string()},
                                            with_env({{"ZL_CONVENTIONAL_MEMORY", "0x100"}}));
    EXPECT_EQ(small.exit_code, 1);
    EXPECT_NE(small.out.find("Out of the memory."), std::string::npos) << small.out;
}

// ---- Console colour --------------------------------------------------------------

// The bytes with every ANSI colour sequence taken out.
std::string without_colour(const std::string& text) {
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            // Leaves i on the closing 'm', and the loop's ++i steps over it. For ESC[97mA, i goes
            // from 0 to 4, and the next byte looked at is the A at 5.
            i = text.find('m', i);
            // A sequence with no 'm' swallows the rest of the text. Without the break, ++i would
            // wrap npos round to 0 and start the text over, without end.
            if (i == std::string::npos) break;
            continue;
        }
        plain += text[i];
    }
    return plain;
}

// audpack's usage text, written through the console, on a pipe.
std::string usage_on_pipe(const std::map<std::string, std::string>& env) {
    ProcessOptions options;
    options.env = env;
    // These may be set wherever the tests are run and would change the colour decision, so the
    // child must not inherit them.
    options.unset_env = {"NO_COLOR", "CLICOLOR_FORCE", "TERM"};
    // A variable the case sets itself must not be on the removal list as well. With TERM=dumb in
    // env, NO_COLOR and CLICOLOR_FORCE stay on it.
    for (const auto& [name, value] : env) std::erase(options.unset_env, name);
    const ProcessResult run = run_process({program("audpack").string()}, options);
    // Without arguments audpack prints its usage and exits with 1. ASSERT would not compile here,
    // as it returns no value from a function that must return a string.
    EXPECT_EQ(run.exit_code, 1);
    return run.out;
}

// The same on a pseudo-terminal with output processing off, so the bytes
// arrive as written; the child's environment is exactly `env`. Null when
// this machine has no pseudo-terminals.
std::optional<std::string> usage_on_terminal(const std::vector<std::string>& env) {
    return run_on_terminal({program("audpack").string()}, env);
}

TEST(ConsoleColour, OnAPipeOnlyWhenForced) {
    const std::string plain = usage_on_pipe({});
    ASSERT_NE(plain.find("USAGE: AUDPACK"), std::string::npos) << plain;
    EXPECT_EQ(plain.find('\x1b'), std::string::npos);
    // CLICOLOR_FORCE counts when it is neither empty nor 0; it then overrides TERM=dumb, but
    // NO_COLOR overrides it. TERM=xterm by itself changes nothing on a pipe.
    const struct {
        std::map<std::string, std::string> env;
        bool coloured;
    } cases[] = {
        {{{"CLICOLOR_FORCE", "1"}}, true},
        {{{"CLICOLOR_FORCE", "yes"}}, true},
        {{{"CLICOLOR_FORCE", "1"}, {"TERM", "dumb"}}, true},
        {{{"CLICOLOR_FORCE", "0"}}, false},
        {{{"CLICOLOR_FORCE", ""}}, false},
        {{{"CLICOLOR_FORCE", "1"}, {"NO_COLOR", "1"}}, false},
        {{{"TERM", "xterm"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.env));
        const std::string out = usage_on_pipe(c.env);
        if (c.coloured) {
            EXPECT_EQ(out.rfind("\x1b[97m", 0), 0u) << out;
            EXPECT_EQ(without_colour(out), plain);
        } else {
            EXPECT_EQ(out, plain);
        }
    }
}

TEST(ConsoleColour, OnATerminalUnlessDumbOrNoColor) {
    if (!usage_on_terminal({})) GTEST_SKIP() << "no pseudo-terminal";
    const std::string plain = usage_on_pipe({});
    // An empty environment gives colour, so a missing TERM is not treated as dumb. An empty
    // NO_COLOR does not count as set; with a value it wins even over CLICOLOR_FORCE=1, which is
    // otherwise enough to overrule TERM=dumb.
    const struct {
        std::vector<std::string> env;
        bool coloured;
    } cases[] = {
        {{}, true},
        {{"TERM=xterm-256color"}, true},
        {{"TERM="}, true},
        {{"TERM=dumb"}, false},
        {{"TERM=dumb", "CLICOLOR_FORCE=1"}, true},
        {{"TERM=dumb", "CLICOLOR_FORCE=0"}, false},
        {{"TERM=xterm", "NO_COLOR=1"}, false},
        {{"TERM=xterm", "NO_COLOR="}, true},
        {{"TERM=xterm", "NO_COLOR=1", "CLICOLOR_FORCE=1"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.env));
        const auto out = usage_on_terminal(c.env);
        ASSERT_TRUE(out);
        if (c.coloured) {
            EXPECT_EQ(out->rfind("\x1b[97m", 0), 0u) << *out;
            EXPECT_EQ(without_colour(*out), plain);
        } else {
            EXPECT_EQ(*out, plain);
        }
    }
}

}  // namespace
