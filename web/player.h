// The page's player: the images of a group file one after another, each
// brought in by one of the library's transitions or fades and captioned in
// English and Hangul, while the entries of a sound bank play one after
// another. Between images it waits for a key. Built into the web page and,
// natively, into the headless twin the browser test compares it with.
#pragma once

#include <cstdint>
#include <string>

namespace zl::web {

enum PlayerKey { key_none = 0, key_next = 1, key_right = 2, key_escape = 3 };

struct PlayerHooks {
    int (*next_key)(void* user);  // a PlayerKey, key_none when none waits
    int (*quit_requested)(void* user);
    // The player has shown image `index` (from 1) whole and waits for a key;
    // `sounds_done` tells whether every entry of the bank has been played out.
    void (*waiting)(void* user, int index, bool sounds_done);
    void* user;
};

struct PlayerOptions {
    std::string grp_path, grp_name;  // name: shown in the caption
    std::string snd_path, snd_name;  // empty path: no sounds
    std::string font_dir;
};

// Runs the player; returns the exit status (0 done or stopped by a key,
// 1 a file that cannot be read, with the reason on stderr).
int play(const PlayerOptions& options, const PlayerHooks& hooks);

}  // namespace zl::web
