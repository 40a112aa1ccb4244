// The reader's settings that have a get and a set, with the fields of each and their ranges: the
// one table that the console's config commands use, and the other tools with them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pelta/session.h"

namespace client {

using SettingValues = std::vector<uint64_t>;

struct SettingField {
    const char* name;
    uint64_t max;  // from 0
};

// One setting: its fields in the order the reader keeps them. `setOnly` fields go with a set but
// are not read back (0 when not given). get and set return the library's result.
struct Setting {
    const char* name;  // "rf-power"
    const char* help;
    const char* what;  // "the RF power": "reading the RF power", "setting the RF power"
    std::vector<SettingField> fields;
    std::vector<SettingField> setOnly;
    std::function<int32_t(pelta_session* s, SettingValues& out)> get;
    std::function<int32_t(pelta_session* s, const SettingValues& values)> set;
};

const std::vector<Setting>& Settings();

// The setting of that name; throws ParseError naming the settings there are.
const Setting& FindSetting(std::string_view name);

// The values of a set, from text (decimal, or hex with 0x), each checked against its field's range;
// throws ParseError ("rf-power takes first second").
SettingValues SettingValuesOf(const Setting& s, const std::vector<std::string>& text);

}  // namespace client
