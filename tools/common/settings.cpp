#include "client_settings.h"

#include "client_parse.h"
#include "pelta/session.h"

namespace client {

namespace {

using Values = SettingValues;

constexpr uint64_t k8 = 0xFF;
constexpr uint64_t k16 = 0xFFFF;
constexpr uint64_t k32 = 0xFFFFFFFF;

uint8_t B(const Values& v, size_t i) { return static_cast<uint8_t>(v.at(i)); }
uint16_t W(const Values& v, size_t i) { return static_cast<uint16_t>(v.at(i)); }

}  // namespace

const std::vector<Setting>& Settings()
{
    static const std::vector<Setting> settings = {
        {"rf-power", "transmit power, two bytes", "the RF power", {{"first", k8}, {"second", k8}}, {},
         [](pelta_session* s, Values& out) {
             uint8_t a = 0, b = 0;
             const int32_t rc = pelta_grl_get_rf_power(s, &a, &b);
             out = Values{a, b};
             return rc;
         },
         [](pelta_session* s, const Values& v) { return pelta_grl_set_rf_power(s, B(v, 0), B(v, 1)); }},
        {"frequency", "frequency plan", "the frequency plan",
         {{"lead", k8}, {"first", k16}, {"second", k16}, {"third", k16}, {"trail", k8}}, {},
         [](pelta_session* s, Values& out) {
             FreqParam f{};
             const int32_t rc = pelta_grl_get_freq(s, &f);
             out = Values{f.lead, f.first, f.second, f.third, f.trail};
             return rc;
         },
         [](pelta_session* s, const Values& v) {
             FreqParam f{};
             f.lead = B(v, 0);
             f.first = W(v, 1);
             f.second = W(v, 2);
             f.third = W(v, 3);
             f.trail = B(v, 4);
             return pelta_grl_set_freq(s, &f);
         }},
        {"antenna", "antenna byte", "the antenna", {{"antenna", k8}}, {},
         [](pelta_session* s, Values& out) {
             uint8_t a = 0;
             const int32_t rc = pelta_grl_get_antenna(s, &a);
             out = Values{a};
             return rc;
         },
         [](pelta_session* s, const Values& v) {
             uint8_t a = B(v, 0);
             return pelta_grl_set_antenna(s, &a);
         }},
        {"modulation", "modulation byte", "the modulation", {{"modulation", k8}}, {},
         [](pelta_session* s, Values& out) {
             uint8_t m = 0;
             const int32_t rc = pelta_grl_get_modu(s, &m);
             out = Values{m};
             return rc;
         },
         [](pelta_session* s, const Values& v) { return pelta_grl_set_modu(s, B(v, 0)); }},
        {"rfid-type", "air-interface protocol type byte", "the RFID type", {{"type", k8}}, {},
         [](pelta_session* s, Values& out) {
             uint8_t t = 0;
             const int32_t rc = pelta_grl_get_rfid_type(s, &t);
             out = Values{t};
             return rc;
         },
         [](pelta_session* s, const Values& v) { return pelta_grl_set_rfid_type(s, B(v, 0)); }},
        {"duty", "duty cycle: a duty byte and a 32-bit duty word", "the duty cycle", {{"duty", k8}, {"word", k32}}, {},
         [](pelta_session* s, Values& out) {
             uint8_t d = 0;
             uint32_t w = 0;
             const int32_t rc = pelta_grl_get_duty(s, &d, &w);
             out = Values{d, w};
             return rc;
         },
         [](pelta_session* s, const Values& v) {
             return pelta_grl_set_duty(s, B(v, 0), static_cast<uint32_t>(v.at(1)));
         }},
        {"temperature", "two temperature bytes", "the temperature settings", {{"first", k8}, {"second", k8}}, {},
         [](pelta_session* s, Values& out) {
             uint8_t a = 0, b = 0;
             const int32_t rc = pelta_grl_get_temperature(s, &a, &b);
             out = Values{a, b};
             return rc;
         },
         [](pelta_session* s, const Values& v) {
             return pelta_grl_set_temperature(s, B(v, 0), B(v, 1));
         }},
        {"sleep", "sleep time (a set also sends an option byte, 0 unless given)", "the sleep time", {{"time", k16}}, {{"option", k8}},
         [](pelta_session* s, Values& out) {
             uint16_t t = 0;
             const int32_t rc = pelta_grl_get_sleep_time(s, &t);
             out = Values{t};
             return rc;
         },
         [](pelta_session* s, const Values& v) {
             return pelta_grl_set_sleep_time(s, W(v, 0), v.size() > 1 ? B(v, 1) : 0);
         }},
        {"gb-rf-param", "GB RF parameter block, five bytes", "the GB RF parameters",
         {{"b0", k8}, {"b1", k8}, {"b2", k8}, {"b3", k8}, {"b4", k8}}, {},
         [](pelta_session* s, Values& out) {
             uint8_t b[5] = {};
             const int32_t rc = pelta_gb_get_rf_param(s, b);
             out = Values(b, b + 5);
             return rc;
         },
         [](pelta_session* s, const Values& v) {
             uint8_t b[5];
             for (size_t i = 0; i < 5; ++i) {
                 b[i] = B(v, i);
             }
             return pelta_gb_set_rf_param(s, b);
         }},
        {"gb-query", "GB query parameters", "the GB query parameters", {{"sel", 3}, {"session", 3}, {"target", 1}}, {},
         [](pelta_session* s, Values& out) {
             QueryParam q{};
             const int32_t rc = pelta_gb_get_query_prm(s, &q);
             out = Values{q.sel, q.session, q.target};
             return rc;
         },
         [](pelta_session* s, const Values& v) {
             const QueryParam q{B(v, 0), B(v, 1), B(v, 2)};
             return pelta_gb_set_query_prm(s, &q);
         }},
        {"iso-query", "ISO query parameters", "the ISO query parameters", {{"sel", 3}, {"session", 3}, {"target", 1}}, {},
         [](pelta_session* s, Values& out) {
             QueryParam q{};
             const int32_t rc = pelta_iso_get_query_prm(s, &q);
             out = Values{q.sel, q.session, q.target};
             return rc;
         },
         [](pelta_session* s, const Values& v) {
             const QueryParam q{B(v, 0), B(v, 1), B(v, 2)};
             return pelta_iso_set_query_prm(s, &q);
         }},
        {"gb-coil", "three GB coil parameter bytes", "the GB coil parameters", {{"first", k8}, {"second", k8}, {"third", k8}}, {},
         [](pelta_session* s, Values& out) {
             uint8_t a = 0, b = 0, c = 0;
             const int32_t rc = pelta_gb_get_coil_prm(s, &a, &b, &c);
             out = Values{a, b, c};
             return rc;
         },
         [](pelta_session* s, const Values& v) {
             return pelta_gb_set_coil_prm(s, B(v, 0), B(v, 1), B(v, 2));
         }},
        {"iso-coil", "two ISO coil parameter bytes", "the ISO coil parameters", {{"first", k8}, {"second", k8}}, {},
         [](pelta_session* s, Values& out) {
             uint8_t a = 0, b = 0;
             const int32_t rc = pelta_iso_get_coil_prm(s, &a, &b);
             out = Values{a, b};
             return rc;
         },
         [](pelta_session* s, const Values& v) {
             return pelta_iso_set_coil_prm(s, B(v, 0), B(v, 1));
         }},
    };
    return settings;
}

const Setting& FindSetting(std::string_view name)
{
    for (const auto& s : Settings()) {
        if (name == s.name) {
            return s;
        }
    }
    std::string names;
    for (const auto& s : Settings()) {
        names += std::string(names.empty() ? "" : ", ") + s.name;
    }
    throw ParseError("no setting '" + std::string(name) + "'; the settings are " + names);
}

SettingValues SettingValuesOf(const Setting& s, const std::vector<std::string>& text)
{
    const size_t lo = s.fields.size();
    const size_t hi = lo + s.setOnly.size();
    if (text.size() < lo || text.size() > hi) {
        std::string names;
        for (const auto& f : s.fields) {
            names += std::string(" ") + f.name;
        }
        for (const auto& f : s.setOnly) {
            names += std::string(" [") + f.name + "]";
        }
        throw ParseError(std::string(s.name) + " takes" + names);
    }
    SettingValues v;
    for (size_t i = 0; i < text.size(); ++i) {
        const SettingField& f = i < lo ? s.fields[i] : s.setOnly[i - lo];
        v.push_back(NumberIn(text[i], 0, f.max, std::string(s.name) + " " + f.name));
    }
    return v;
}

}  // namespace client
