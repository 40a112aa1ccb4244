// libFuzzer target: the gateway's TOML configuration checker, given any file text.
//
// Checks: a text is either taken or refused with a ConfigError naming where (no other exception,
// no crash); a taken configuration keeps the checker's invariants (ranges that the schema states,
// replay window below the bound, backoff in order), and so does each reader of [[reader]] tables.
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
    const auto keeps = [](const gw::Config& r) {
        if (r.collect_ms == 0 || r.backoff_max_ms < r.backoff_initial_ms || r.spool_replay_bytes >= r.spool_max_bytes ||
            (r.air != "iso" && r.air != "gb") || r.reads_per_message == 0 || r.command_share < 0.01 ||
            r.command_share > 1) {
            std::abort();
        }
    };
    keeps(c);
    try {
        if (c.reader_tables.empty()) {
            gw::CheckComplete(c); // may refuse; must not crash
        }
        // [[reader]] tables: each reader, as taken, keeps the same invariants.
        for (const gw::Config& r : gw::Readers(c)) {
            keeps(r);
        }
    } catch (const gw::ConfigError&) {
    }
    return 0;
}
