// libFuzzer target: the gateway's TOML configuration checker, given any file text.
//
// Checks: a text is either taken or refused with a ConfigError naming where (no other exception,
// no crash); a taken configuration keeps the checker's invariants (ranges that the schema states,
// replay window below the bound, backoff in order).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    gw::Config c;
    try {
        gw::LoadConfigText(text, "fuzz.toml", c);
    } catch (const gw::ConfigError& e) {
        if (std::string(e.what()).rfind("fuzz.toml", 0) != 0) {
            std::abort(); // every message names the file
        }
        return 0;
    }
    if (c.collect_ms == 0 || c.backoff_max_ms < c.backoff_initial_ms || c.spool_replay_bytes >= c.spool_max_bytes ||
        (c.air != "iso" && c.air != "gb") || c.reads_per_message == 0 || c.command_share < 0.01 ||
        c.command_share > 1) {
        std::abort();
    }
    try {
        gw::CheckComplete(c); // may refuse; must not crash
    } catch (const gw::ConfigError&) {
    }
    return 0;
}
