// EPCIS 2.0 output: the reads of one published batch as an EPCISDocument holding one ObjectEvent
// (action OBSERVE), its eventID the CBV 2.0 event hash, so that a consumer recognises a
// redelivered event.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gw {

// [epcis]: what every event says about where and why the reads happened.
struct EpcisConfig {
    bool enabled = false;
    std::string read_point;   // a URI (urn:epc:id:sgln:..., https://id.gs1.org/414/...); empty: left out
    std::string biz_location; // the same
    std::string biz_step;     // a CBV word ("inspecting") or a URI; empty: left out
    std::string disposition;  // a CBV word ("in_progress") or a URI; empty: left out
};

// The problem with a configured value, or empty when it is fine. `what` is "read_point",
// "biz_location", "biz_step" or "disposition".
std::string EpcisCheck(const std::string& what, const std::string& value);

// The event hash of an event (the JSON object as published): the canonical pre-hash string and
// its "ni:///sha-256;HEX?ver=CBV2.0" name. Covers the fields this gateway writes.
std::string EpcisPreHash(const nlohmann::json& event);
std::string EpcisEventId(const nlohmann::json& event);

// Collects the reads of one batch and makes its document.
class EpcisBatch {
public:
    explicit EpcisBatch(const EpcisConfig& config) : m_cfg(config) {}
    // A read: its pure-identity URI (empty when the UII is no EPC: left out) and its time.
    void Add(const std::string& epc, int64_t time_us);
    // The document for the reads added since the last call (the event's time is the latest
    // read's), or nothing when none of them was an EPC.
    std::optional<std::string> Take(int64_t now_us);

private:
    const EpcisConfig& m_cfg;
    std::vector<std::string> m_epcs;
    int64_t m_last_us = 0;
};

} // namespace gw
