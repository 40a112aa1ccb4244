// CLI11 glue for the shared parsers: the tools include it where they build their command line.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "client_parse.h"

namespace client {

// Checks a number (decimal, or hex with 0x) against [lo, hi] and hands CLI11 its decimal form,
// so that CLI11 never reads a leading zero as octal.
inline CLI::Validator Number(uint64_t lo, uint64_t hi)
{
    return CLI::Validator(
        [lo, hi](std::string& value) -> std::string {
            std::string problem = NumberProblem(value, lo, hi);
            if (problem.empty()) {
                value = std::to_string(*ParseNumber(value));
            }
            return problem;
        },
        std::to_string(lo) + ".." + std::to_string(hi), "NUMBER");
}

}  // namespace client
