// The web console's files, embedded in the binary at build time (web/, see embed.cmake).
#pragma once

#include <cstddef>
#include <string>

namespace gw::web {

struct Asset {
    const char* data;
    size_t size;
    const char* type; // the Content-Type
};

// The file at `path` ("/index.html"), or null: only the embedded names exist.
const Asset* FindAsset(const std::string& path);

} // namespace gw::web
