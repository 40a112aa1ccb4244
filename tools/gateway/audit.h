// The audit log: every action that changes a tag, the reader's settings or its firmware, with who
// asked, what, when and how it ended. Written to the log and published to <prefix>/<id>/audit.
#pragma once

#include "config.h"
#include "shared.h"

#include <string>

namespace gw {

// `detail` must hold no secret (passwords are removed by the caller). Thread-safe.
void Audit(const Config& config, Shared& shared, const std::string& who, const std::string& action,
           const nlohmann::json& detail, const nlohmann::json& result);

} // namespace gw
