// libFuzzer target: the emulator's fault rules and scenario files. Bad input is refused with
// std::invalid_argument and nothing else; whatever parses is accepted without a crash.
//
// Input layout: byte 0 bit 0 set: the rest is a scenario file; else one fault rule's text.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>

#include "sim_faults.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        if ((data[0] & 1) != 0) {
            std::istringstream in(text);
            const auto scenario = sim::ParseScenario(in);
            (void)scenario;
        } else {
            const auto rule = sim::ParseFault(text);
            (void)rule;
        }
    } catch (const std::invalid_argument&) {
        // Refused, as bad input must be.
    }
    return 0;
}
