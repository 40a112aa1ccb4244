#include "audit.h"

#include <spdlog/spdlog.h>

namespace gw {

void Audit(const Config& config, Shared& shared, const std::string& who, const std::string& action,
           const nlohmann::json& detail, const nlohmann::json& result)
{
    const bool ok = result.is_object() && result.value("ok", false);
    nlohmann::json rec{{"time", Rfc3339(NowUs())}, {"reader", config.id}, {"who", who},
                       {"action", action},         {"detail", detail},    {"ok", ok}};
    if (!ok && result.is_object()) {
        for (const char* k : {"code", "name", "error"}) {
            if (result.contains(k)) {
                rec[k] = result[k];
            }
        }
    }
    // Outside text (a user name, a request) may hold invalid UTF-8: replaced, never thrown.
    const std::string text = rec.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    spdlog::info("audit {}", text);
    Item it;
    it.kind = Item::Kind::Response;
    it.topic = config.Topic("audit");
    it.body = nlohmann::json::parse(text);
    if (shared.tap) {
        shared.tap(Item::Kind::Response, it.body);
    }
    shared.Push(std::move(it));
}

} // namespace gw
