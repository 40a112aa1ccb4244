// The words in front of a program that a test starts: in a cross build, the emulator that runs the
// target's programs on the build machine (qemu-user, '|'-separated in PELTA_SPAWN_EMULATOR); none
// in a native build. Header-only, for every test binary that forks and execs a built program.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace pelta::test {

inline std::vector<std::string> SpawnPrefix()
{
    std::vector<std::string> words;
#ifdef PELTA_SPAWN_EMULATOR
    const std::string emulator = PELTA_SPAWN_EMULATOR;
    for (size_t at = 0; at <= emulator.size();) {
        const size_t bar = std::min(emulator.find('|', at), emulator.size());
        words.push_back(emulator.substr(at, bar - at));
        at = bar + 1;
    }
#endif
    return words;
}

}  // namespace pelta::test
