// The reader exchanges that the HTTP API asks for. Each Prepare* call checks a request whole on the
// HTTP thread (throws std::invalid_argument with the sentence for the client) and returns the
// exchange, which the reader thread runs with the reader's session while the inventory is paused.
// An exchange answers {"ok": true, ...} or the library's result {"ok": false, "code", "name", "error"}.
#pragma once

#include "config.h"

// One link to one reader (pelta/session.h).
struct pelta_session;

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gw::web {

using Exchange = std::function<nlohmann::json(pelta_session* s)>;

nlohmann::json Result(int32_t rc);

// read | write | lock | kill | permalock on the tag whose UII is `uii` (hex): the reader's select
// mask singles it out for the one exchange and is put back after.
Exchange PrepareTagAction(const Config& config, const std::string& action, const std::string& uii,
                          const nlohmann::json& body);

// The device log: a read-out, collected until the reader has been quiet for a while.
Exchange PrepareLog();

// The reader's settings, every one with its fields and their ranges.
nlohmann::json SettingsSchema();
Exchange PrepareGetSettings();
// `body` is {"name": {"field": value, ...}, ...}; every name and value is checked before anything is
// written. With "save": true the reader stores them; {"restore": true} brings back the stored ones.
Exchange PrepareSetSettings(const nlohmann::json& body);

// Firmware through the shared update driver: progress through `progress`, stopped between steps
// once `abort` is set.
struct FirmwareJob {
    std::vector<uint8_t> image;
    std::string format = "xmodem-1k"; // xmodem-1k | raw | raw:N
    std::atomic<bool> abort{false};
    std::function<void(const nlohmann::json&)> progress;
};
// Throws std::invalid_argument for an empty image, a bad format or too many blocks.
Exchange PrepareFirmware(std::shared_ptr<FirmwareJob> job);

} // namespace gw::web
