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

// The GS1 Digital Link primary keys that identify an object, a location or a party, each with the
// key qualifiers that may follow it in the path.
// digits: the value's leading digits (all of a numeric key); most: its longest length.
struct LinkKey {
    std::string_view ai;
    unsigned digits, most;
    std::array<std::string_view, 3> qualifiers;
};
constexpr std::array<LinkKey, 16> kLinkKeys = {{{"00", 18, 18, {}},
                                               {"01", 14, 14, {"22", "10", "21"}},
                                               {"253", 13, 30, {}},
                                               {"255", 13, 25, {}},
                                               {"401", 0, 30, {}},
                                               {"402", 17, 17, {}},
                                               {"414", 13, 13, {"254", "7040"}},
                                               {"417", 13, 13, {"7040"}},
                                               {"8003", 14, 30, {}},
                                               {"8004", 0, 30, {}},
                                               {"8006", 18, 18, {"22", "10", "21"}},
                                               {"8010", 0, 30, {"8011"}},
                                               {"8013", 0, 25, {}},
                                               {"8017", 18, 18, {"8019"}},
                                               {"8018", 18, 18, {"8019"}},
                                               {"8020", 0, 25, {}}}};

// A key's value as the path holds it: its digits, then up to its length in characters (a
// %-escape counts as one).
bool KeyValue(const LinkKey& key, std::string_view v)
{
    if (v.size() < key.digits || v.empty() ||
        !std::all_of(v.begin(), v.begin() + key.digits, [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const size_t escapes = static_cast<size_t>(std::count(v.begin(), v.end(), '%'));
    return v.size() - 2 * escapes <= key.most;
}

std::vector<std::string_view> Segments(std::string_view path)
{
    std::vector<std::string_view> out;
    while (!path.empty()) {
        path.remove_prefix(1); // the '/'
        const size_t n = std::min(path.find('/'), path.size());
        out.push_back(path.substr(0, n));
        path.remove_prefix(n);
    }
    return out;
}

// "/AI/VALUE[/QUALIFIER/VALUE...]" when the segments from i on are a primary key and its
// qualifiers in their order, each with a value; empty otherwise.
std::string LinkPath(const std::vector<std::string_view>& seg, size_t i)
{
    const auto key = std::find_if(kLinkKeys.begin(), kLinkKeys.end(), [&](const LinkKey& k) { return k.ai == seg[i]; });
    if (key == kLinkKeys.end() || (seg.size() - i) % 2 != 0 || !KeyValue(*key, seg[i + 1])) {
        return {};
    }
    std::string out;
    size_t next = 0; // qualifiers go in their order, each at most once
    for (size_t j = i; j < seg.size(); j += 2) {
        if (seg[j + 1].empty()) {
            return {};
        }
        if (j > i) {
            size_t q = next;
            while (q < key->qualifiers.size() && key->qualifiers[q] != seg[j]) {
                ++q;
            }
            if (q == key->qualifiers.size() || key->qualifiers[q].empty()) {
                return {};
            }
            next = q + 1;
        }
        out += fmt::format("/{}/{}", seg[j], seg[j + 1]);
    }
    return out;
}

// An identifier as the event hash compares it. An EPC URI becomes its canonical GS1 Digital Link
// URI when the scheme has one (so that urn:epc:id:sgtin:... and https://id.gs1.org/01/... hash
// alike). A Digital Link on any host becomes the canonical one: https://id.gs1.org, no path
// before the primary key, no query string or fragment. Anything else is unchanged.
std::string Canonical(const std::string& uri)
{
    if (uri.rfind("http://", 0) == 0 || uri.rfind("https://", 0) == 0) {
        const size_t host = uri.find("//") + 2;
        const size_t end = std::min(uri.find_first_of("?#", host), uri.size());
        const size_t path = std::min(uri.find('/', host), end);
        const std::vector<std::string_view> seg = Segments(std::string_view(uri).substr(path, end - path));
        for (size_t i = 0; i < seg.size(); ++i) {
            std::string link = LinkPath(seg, i);
            if (!link.empty()) {
                return "https://id.gs1.org" + link;
            }
        }
        return uri;
    }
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
