// pelta inventory: one reader or several at once, a live table or JSON lines.
#pragma once

#include <cstdint>

namespace console {

struct InventoryOptions {
    bool gb = false;
    double seconds = 0;  // 0: no time limit; one clock for every reader
    uint64_t tags = 0;   // 0: no tag limit; each reader stops once it has seen this many distinct tags
    uint32_t option = 0;
    uint32_t parameter = 0;
};

int Inventory(const InventoryOptions& o);

}  // namespace console
