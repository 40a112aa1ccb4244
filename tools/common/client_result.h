// A library result as the tools report it: the code, its name, its sentence and what to check.
#pragma once

#include <cstdint>
#include <string>

namespace client {

struct ResultFacts {
    int32_t code;
    std::string name;   // RC_TIMEOUT, or "reader status 0x15" for a status the reader answered
    std::string text;   // the library's sentence
    std::string check;  // what the user should look at; empty for success
};

ResultFacts FactsOf(int32_t rc);

// {"code", "name", "text", "check"} in any nlohmann::basic_json (plain or ordered).
template <typename Json> Json ResultJson(int32_t rc)
{
    const ResultFacts f = FactsOf(rc);
    Json j{{"code", f.code}, {"name", f.name}, {"text", f.text}};
    if (!f.check.empty()) {
        j["check"] = f.check;
    }
    return j;
}

}  // namespace client
