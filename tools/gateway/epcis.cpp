#include "epcis.h"

#include <pelta/epc.h>

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <ctime>
#include <stdexcept>
#include <string_view>

namespace gw {
namespace {

using nlohmann::json;

constexpr const char* kContext = "https://ref.gs1.org/standards/epcis/2.0.0/epcis-context.jsonld";

// The CBV 2.0 words, which the JSON-LD context expands to https://ref.gs1.org/cbv/BizStep-WORD
// and https://ref.gs1.org/cbv/Disp-WORD.
constexpr std::array<std::string_view, 41> kBizSteps = {
    "accepting", "arriving", "assembling", "collecting", "commissioning", "consigning", "creating_class_instance",
    "cycle_counting", "decommissioning", "departing", "destroying", "disassembling", "dispensing", "encoding",
    "entering_exiting", "holding", "inspecting", "installing", "killing", "loading", "other", "packing", "picking",
    "receiving", "removing", "repackaging", "repairing", "replacing", "reserving", "retail_selling", "shipping",
    "staging_outbound", "stock_taking", "stocking", "storing", "transporting", "unloading", "unpacking",
    "void_shipping", "sensor_reporting", "sampling"};
constexpr std::array<std::string_view, 33> kDispositions = {
    "active", "container_closed", "damaged", "destroyed", "dispensed", "disposed", "encoded", "expired",
    "in_progress", "in_transit", "inactive", "no_pedigree_match", "non_sellable_other", "partially_dispensed",
    "recalled", "reserved", "retail_sold", "returned", "sellable_accessible", "sellable_not_accessible", "stolen",
    "unknown", "available", "completeness_verified", "completeness_inferred", "conformant", "container_open",
    "mismatch_instance", "mismatch_class", "mismatch_quantity", "needs_replacement", "non_conformant",
    "unavailable"};

template <size_t N> bool Known(const std::array<std::string_view, N>& words, std::string_view w)
{
    return std::find(words.begin(), words.end(), w) != words.end();
}

// SCHEME:REST with an RFC 3986 scheme and no spaces.
bool IsUri(std::string_view s)
{
    const size_t colon = s.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == s.size() ||
        !std::isalpha(static_cast<unsigned char>(s[0]))) {
        return false;
    }
    for (size_t i = 0; i < colon; ++i) {
        const char c = s[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return std::none_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; });
}

// An EPC URI as the event hash compares it: the canonical GS1 Digital Link URI when the scheme has
// one (so that urn:epc:id:sgtin:... and https://id.gs1.org/01/... hash alike), else unchanged.
std::string Canonical(const std::string& uri)
{
    if (uri.rfind("urn:epc:id:", 0) != 0) {
        return uri;
    }
    pelta_epc_encode_options opt{};
    pelta_epc_encoded enc{};
    pelta_epc_decoded dec{};
    pelta_epc_error err{};
    if (pelta_epc_encode(uri.c_str(), &opt, &enc, &err) != 0 ||
        pelta_epc_decode(enc.epc, enc.length, PELTA_EPC_WANT_DIGITAL_LINK, &dec, &err) != 0 ||
        dec.digital_link[0] == '\0') {
        return uri;
    }
    return dec.digital_link;
}

std::string Vocabulary(const std::string& value, const char* prefix)
{
    return IsUri(value) ? value : prefix + value;
}

// UTC with milliseconds, the form the event hash uses for times.
std::string UtcMillis(int64_t time_us)
{
    const int64_t ms = time_us / 1000;
    const std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec, ms % 1000);
}

// The host's offset from UTC at that time, +HH:MM.
std::string ZoneOffset(int64_t time_us)
{
    const std::time_t secs = static_cast<std::time_t>(time_us / 1000000);
    std::tm tm{};
    localtime_r(&secs, &tm);
    const long off = tm.tm_gmtoff / 60;
    const long a = off < 0 ? -off : off;
    return fmt::format("{}{:02}:{:02}", off < 0 ? '-' : '+', a / 60, a % 60);
}

} // namespace

std::string EpcisCheck(const std::string& what, const std::string& value)
{
    if (what == "biz_step" || what == "disposition") {
        const bool step = what == "biz_step";
        if (IsUri(value)) {
            if (value.rfind("urn:epcglobal:cbv:", 0) == 0 || value.find("//ns.gs1.org/cbv/") != std::string::npos) {
                return "a CBV value is written as its bare word (\"inspecting\", \"in_progress\")";
            }
            return {};
        }
        if (step ? Known(kBizSteps, value) : Known(kDispositions, value)) {
            return {};
        }
        return fmt::format("'{}' is neither a CBV {} word (such as \"{}\") nor a URI", value,
                           step ? "business step" : "disposition", step ? "inspecting" : "in_progress");
    }
    if (!IsUri(value)) {
        return fmt::format("'{}' is not a URI (urn:epc:id:sgln:COMPANY.LOCATION.EXTENSION or "
                           "https://id.gs1.org/414/GLN)", value);
    }
    if (value.rfind("urn:epc:id:", 0) == 0) {
        pelta_epc_encode_options opt{};
        pelta_epc_encoded enc{};
        pelta_epc_error err{};
        if (pelta_epc_encode(value.c_str(), &opt, &enc, &err) != 0) {
            return fmt::format("'{}': {}", value, err.message);
        }
    }
    return {};
}

std::string EpcisPreHash(const json& event)
{
    // The fields in the algorithm's canonical order; lists sorted, times in UTC milliseconds.
    std::string s = "eventType=" + event.at("type").get<std::string>();
    s += "eventTime=" + event.at("eventTime").get<std::string>();
    s += "eventTimeZoneOffset=" + event.at("eventTimeZoneOffset").get<std::string>();
    if (event.contains("epcList")) {
        std::vector<std::string> epcs;
        for (const auto& e : event["epcList"]) {
            epcs.push_back(Canonical(e.get<std::string>()));
        }
        std::sort(epcs.begin(), epcs.end());
        s += "epcList";
        for (const auto& e : epcs) {
            s += "epc=" + e;
        }
    }
    s += "action=" + event.at("action").get<std::string>();
    if (event.contains("bizStep")) {
        s += "bizStep=" + Vocabulary(event["bizStep"].get<std::string>(), "https://ref.gs1.org/cbv/BizStep-");
    }
    if (event.contains("disposition")) {
        s += "disposition=" + Vocabulary(event["disposition"].get<std::string>(), "https://ref.gs1.org/cbv/Disp-");
    }
    if (event.contains("readPoint")) {
        s += "readPointid=" + Canonical(event["readPoint"].at("id").get<std::string>());
    }
    if (event.contains("bizLocation")) {
        s += "bizLocationid=" + Canonical(event["bizLocation"].at("id").get<std::string>());
    }
    return s;
}

std::string EpcisEventId(const json& event)
{
    const std::string pre = EpcisPreHash(event);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(pre.data(), pre.size(), md, &n, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available from OpenSSL");
    }
    std::string hex;
    for (unsigned i = 0; i < n; ++i) {
        hex += fmt::format("{:02x}", md[i]);
    }
    return "ni:///sha-256;" + hex + "?ver=CBV2.0";
}

void EpcisBatch::Add(const std::string& epc, int64_t time_us)
{
    if (epc.empty()) {
        return;
    }
    // One observation of an object per event: the list holds each EPC once.
    if (std::find(m_epcs.begin(), m_epcs.end(), epc) == m_epcs.end()) {
        m_epcs.push_back(epc);
    }
    m_last_us = std::max(m_last_us, time_us);
}

std::optional<std::string> EpcisBatch::Take(int64_t now_us)
{
    if (m_epcs.empty()) {
        return std::nullopt;
    }
    json ev{{"type", "ObjectEvent"},
            {"eventTime", UtcMillis(m_last_us)},
            {"eventTimeZoneOffset", ZoneOffset(m_last_us)},
            {"epcList", m_epcs},
            {"action", "OBSERVE"}};
    if (!m_cfg.biz_step.empty()) {
        ev["bizStep"] = m_cfg.biz_step;
    }
    if (!m_cfg.disposition.empty()) {
        ev["disposition"] = m_cfg.disposition;
    }
    if (!m_cfg.read_point.empty()) {
        ev["readPoint"] = {{"id", m_cfg.read_point}};
    }
    if (!m_cfg.biz_location.empty()) {
        ev["bizLocation"] = {{"id", m_cfg.biz_location}};
    }
    ev["eventID"] = EpcisEventId(ev);
    m_epcs.clear();
    m_last_us = 0;
    const json doc{{"@context", kContext},
                   {"type", "EPCISDocument"},
                   {"schemaVersion", "2.0"},
                   {"creationDate", UtcMillis(now_us)},
                   {"epcisBody", {{"eventList", json::array({std::move(ev)})}}}};
    return doc.dump();
}

} // namespace gw
