// Parsing of fault rules and scenario files.
#include "sim_faults.h"

#include "client_parse.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace sim {

namespace {

uint32_t Field(const std::string& value, const std::string& what, uint32_t max)
{
    return static_cast<uint32_t>(client::NumberIn(value, 0, max, what));
}

}  // namespace

FaultRule ParseFault(const std::string& text)
{
    using Kind = FaultRule::Kind;
    FaultRule rule;
    const size_t colon = text.find(':');
    const std::string kind = text.substr(0, colon);
    static const std::pair<const char*, Kind> kKinds[] = {
        {"noise", Kind::Noise},   {"badcheck", Kind::BadCheck},       {"gap", Kind::Gap},   {"delay", Kind::Delay},
        {"status", Kind::Status}, {"statusframe", Kind::StatusFrame}, {"drop", Kind::Drop},
    };
    bool known = false;
    for (const auto& [name, k] : kKinds) {
        if (kind == name) {
            rule.kind = k;
            known = true;
        }
    }
    if (!known) {
        throw std::invalid_argument("fault '" + text + "': unknown kind '" + kind +
                                    "' (noise, badcheck, gap, delay, status, statusframe, drop)");
    }
    if (rule.kind == Kind::Noise) {
        rule.value = 4;
    }
    if (colon == std::string::npos) {
        return rule;
    }
    std::istringstream fields(text.substr(colon + 1));
    std::string field;
    while (std::getline(fields, field, ',')) {
        const size_t eq = field.find('=');
        if (eq == std::string::npos) {
            throw std::invalid_argument("fault '" + text + "': '" + field + "' is not key=value");
        }
        const std::string key = field.substr(0, eq);
        const std::string value = field.substr(eq + 1);
        const std::string what = "fault " + key;
        if (key == "cmd") {
            rule.command = static_cast<int32_t>(Field(value, what, 0xFFFF));
        } else if (key == "nth") {
            rule.nth = Field(value, what, 0xFFFFFFFFu);
            if (rule.nth == 0) {
                throw std::invalid_argument("fault nth: counts from 1");
            }
        } else if (key == "count") {
            rule.count = Field(value, what, 0xFFFFFFFFu);
        } else if (key == "value" || key == "ms") {
            const bool status = rule.kind == Kind::Status || rule.kind == Kind::StatusFrame;
            rule.value = Field(value, what, status ? 0xFF : 600000);
        } else if (key == "offset") {
            rule.offset = Field(value, what, 259);
        } else {
            throw std::invalid_argument("fault '" + text + "': unknown key '" + key +
                                        "' (cmd, nth, count, value, ms, offset)");
        }
    }
    return rule;
}

std::vector<FaultRule> ParseScenario(std::istream& in)
{
    std::vector<FaultRule> rules;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        line = line.substr(0, line.find('#'));
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos) {
            continue;
        }
        line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
        try {
            rules.push_back(ParseFault(line));
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument(std::to_string(number) + ": " + e.what());
        }
    }
    return rules;
}

}  // namespace sim
