// What the session tests share: an emulator to talk to, a clock for loose bounds, and the tag
// UIIs that name the emulator they came from.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pelta/session.h"
#include "support/posix_peers.h"
#include "support/sim_process.h"

namespace pelta::test {

#ifdef PELTA_SIM_PATH
inline constexpr const char* kSimPath = PELTA_SIM_PATH;
#else
inline constexpr const char* kSimPath = nullptr;
#endif

// The UII of tag t of emulator e: 12 bytes that carry both numbers.
inline std::string UiiHex(int e, int t)
{
    char hex[25];
    std::snprintf(hex, sizeof hex, "E2801160%04X%04X00000000", e & 0xFFFF, t & 0xFFFF);
    return hex;
}

// An emulator on TCP with `tags` named ISO tags of its own, and whatever else args add.
inline std::unique_ptr<SimProcess> StartSim(int e, int tags, std::vector<std::string> args = {})
{
    std::vector<std::string> all{"--tcp", "0", "--seed", std::to_string(1000 + e), "--iso-tags", std::to_string(tags)};
    for (int t = 0; t < tags; ++t) {
        all.push_back("--iso-uii");
        all.push_back(UiiHex(e, t));
    }
    all.insert(all.end(), args.begin(), args.end());
    return std::make_unique<SimProcess>(kSimPath, all);
}

inline std::string TcpLink(uint16_t port)
{
    return "tcp://127.0.0.1:" + std::to_string(port);
}

// Closes a session when it goes.
struct SessionCloser {
    void operator()(pelta_session* s) const { pelta_session_close(s); }
};
using SessionPtr = std::unique_ptr<pelta_session, SessionCloser>;

inline SessionPtr Open(const std::string& link)
{
    pelta_session* s = nullptr;
    return pelta_session_open(link.c_str(), nullptr, &s) == RC_OK ? SessionPtr(s) : SessionPtr();
}

}  // namespace pelta::test
