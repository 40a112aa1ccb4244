// Fault rules of pelta-sim as text: one rule from the command line, or a scenario file of rules.
//
// A rule is KIND[:key=value,...]; KIND is noise, badcheck, gap, delay, status, statusframe or
// drop, and the keys are cmd, nth, count, value (or ms) and offset. A scenario holds one rule a
// line; '#' starts a comment and blank lines are skipped.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "sim_model.h"

namespace sim {

// Parses one rule. Throws std::invalid_argument, with a message naming the bad part, on a bad rule.
FaultRule ParseFault(const std::string& text);

// Parses a scenario. Throws std::invalid_argument, with the line number first ("3: ..."), on the
// first bad line.
std::vector<FaultRule> ParseScenario(std::istream& in);

}  // namespace sim
