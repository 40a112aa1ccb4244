// The reader's settings (the shared table) and its firmware update (the shared driver) for the
// HTTP API.
#include "http_reader.h"

#include "shared.h"

#include <pelta.h>
#include <pelta/session.h>

#include "client_settings.h"
#include "client_settings.h"
#include "client_update.h"

#include <fmt/format.h>

#include <chrono>

namespace gw::web {
namespace {

using nlohmann::json;

json Fail(int32_t rc, const std::string& what)
{
    json j = Result(rc);
    j["error"] = fmt::format("{}: {}", what, Pelta_ResultText(rc));
    return j;
}

} // namespace

// Every setting of the shared table, with its fields and ranges; `set_only` fields go with a set
// and are not read back.
json SettingsSchema()
{
    json out = json::array();
    for (const client::Setting& s : client::Settings()) {
        json fields = json::array();
        for (const client::SettingField& f : s.fields) {
            fields.push_back(json{{"name", f.name}, {"min", 0}, {"max", f.max}});
        }
        for (const client::SettingField& f : s.setOnly) {
            fields.push_back(json{{"name", f.name}, {"min", 0}, {"max", f.max}, {"set_only", true}});
        }
        out.push_back(json{{"name", s.name}, {"help", s.help}, {"fields", fields}});
    }
    return json{{"settings", out}};
}

Exchange PrepareGetSettings()
{
    return [](pelta_session* h) -> json {
        json values = json::object();
        json failed = json::object();
        for (const client::Setting& s : client::Settings()) {
            client::SettingValues v;
            const int32_t rc = s.get(h, v);
            if (rc != RC_OK) {
                // A reader that lacks one setting still shows the others.
                failed[s.name] = Result(rc);
                continue;
            }
            json fields = json::object();
            for (size_t i = 0; i < s.fields.size() && i < v.size(); ++i) {
                fields[s.fields[i].name] = v[i];
            }
            values[s.name] = fields;
        }
        if (values.empty() && !failed.empty()) {
            return Fail(failed.begin()->at("code").get<int32_t>(), "reading the settings");
        }
        json out{{"ok", true}, {"settings", values}};
        if (!failed.empty()) {
            out["unreadable"] = failed;
        }
        return out;
    };
}

Exchange PrepareSetSettings(const json& body)
{
    for (const auto& [key, value] : body.items()) {
        if (key != "settings" && key != "save" && key != "restore") {
            throw std::invalid_argument(fmt::format("unknown key '{}'; known: settings, save, restore", key));
        }
    }
    for (const char* flag : {"restore", "save"}) {
        if (body.contains(flag) && !body[flag].is_boolean()) {
            throw std::invalid_argument(fmt::format("'{}' must be true or false", flag));
        }
    }
    const bool restore = body.value("restore", false);
    const bool save = body.value("save", false);
    const json* settings = body.contains("settings") ? &body["settings"] : nullptr;
    if (settings && !settings->is_object()) {
        throw std::invalid_argument("'settings' must be an object of settings");
    }
    if (restore && settings && !settings->empty()) {
        throw std::invalid_argument("'restore' brings back the stored settings: send it without 'settings'");
    }
    // Every name and value is checked here, before the reader sees any of them.
    std::vector<std::pair<const client::Setting*, client::SettingValues>> writes;
    if (settings) {
        for (const auto& [name, fields] : settings->items()) {
            const client::Setting* s = nullptr;
            try {
                s = &client::FindSetting(name);
            } catch (const client::ParseError& e) {
                throw std::invalid_argument(fmt::format("unknown setting '{}': {}", name, e.what()));
            }
            if (!fields.is_object()) {
                throw std::invalid_argument(fmt::format("'{}' must be an object of its fields", name));
            }
            client::SettingValues v;
            size_t known = 0;
            auto take = [&](const client::SettingField& f, bool optional) {
                const auto it = fields.find(f.name);
                if (it == fields.end()) {
                    if (!optional) {
                        throw std::invalid_argument(fmt::format("'{}.{}' is missing", name, f.name));
                    }
                    v.push_back(0);
                    return;
                }
                ++known;
                if (!it->is_number_integer() || it->get<int64_t>() < 0 ||
                    static_cast<uint64_t>(it->get<int64_t>()) > f.max) {
                    throw std::invalid_argument(
                        fmt::format("'{}.{}' must be an integer from 0 to {}", name, f.name, f.max));
                }
                v.push_back(it->get<uint64_t>());
            };
            for (const client::SettingField& f : s->fields) {
                take(f, false);
            }
            for (const client::SettingField& f : s->setOnly) {
                take(f, true);
            }
            if (known != fields.size()) {
                throw std::invalid_argument(fmt::format("'{}' has fields that it does not know", name));
            }
            writes.emplace_back(s, v);
        }
    }
    if (writes.empty() && !save && !restore) {
        throw std::invalid_argument("nothing to do: send 'settings', 'save' or 'restore'");
    }
    return [=](pelta_session* h) -> json {
        if (restore) {
            if (const int32_t rc = pelta_grl_restore_setting(h); rc != RC_OK) {
                return Fail(rc, "restoring the stored settings");
            }
        }
        for (const auto& [s, v] : writes) {
            if (const int32_t rc = s->set(h, v); rc != RC_OK) {
                return Fail(rc, fmt::format("setting {}", s->what));
            }
        }
        if (save) {
            if (const int32_t rc = pelta_grl_save_setting(h); rc != RC_OK) {
                return Fail(rc, "saving the settings on the reader");
            }
        }
        json out = PrepareGetSettings()(h);
        out["written"] = writes.size();
        out["saved"] = save;
        out["restored"] = restore;
        return out;
    };
}

// ---- firmware ------------------------------------------------------------------------------

Exchange PrepareFirmware(std::shared_ptr<FirmwareJob> job)
{
    if (job->image.empty()) {
        throw std::invalid_argument("the firmware image is empty");
    }
    client::UpdateOptions options;
    options.format = client::ParseUpdateFormat(job->format, "format"); // throws ParseError
    const size_t blocks = client::UpdateBlocks(job->image.size(), options.format);
    if (blocks > 0xFFFF) {
        throw std::invalid_argument(
            fmt::format("the image needs {} blocks of {} bytes; an update carries at most 65535", blocks,
                        options.format.DataBytes()));
    }
    return [job, options, blocks](pelta_session* h) -> json {
        using Clock = std::chrono::steady_clock;
        const auto begin = Clock::now();
        const size_t total = job->image.size();
        auto lastReport = Clock::now() - std::chrono::seconds(1);
        auto report = [&](const char* state, size_t block, size_t bytes, json extra = json::object()) {
            const double took = std::chrono::duration<double>(Clock::now() - begin).count();
            const double rate = took > 0 ? static_cast<double>(bytes) / took : 0;
            json p{{"state", state},   {"block", block},
                   {"blocks", blocks}, {"bytes", bytes},
                   {"total", total},   {"percent", blocks ? 100 * block / blocks : 0},
                   {"rate", rate},     {"seconds_left", rate > 0 ? static_cast<double>(total - bytes) / rate : 0.0},
                   {"format", options.format.Name()}};
            p.update(extra);
            job->progress(p);
        };
        report("starting", 0, 0);
        const client::UpdateResult r = client::RunUpdate(
            h, job->image, options,
            [&](const client::UpdateProgress& p) {
                // At most ten reports a second on the event stream, and the last block always.
                if (p.phase == client::UpdateProgress::Phase::Blocks &&
                    (Clock::now() - lastReport >= std::chrono::milliseconds(100) || p.block == p.blocks)) {
                    lastReport = Clock::now();
                    report(p.block == p.blocks ? "installing" : "sending", p.block, p.bytes);
                }
            },
            [&] { return job->abort.load(); });
        const size_t bytes = std::min(total, r.sent * options.format.DataBytes());
        using Outcome = client::UpdateResult::Outcome;
        if (r.outcome == Outcome::Updated) {
            report("done", r.sent, total);
            return json{{"ok", true}, {"bytes", total}, {"blocks", blocks}, {"seconds", r.seconds}};
        }
        json out = r.outcome == Outcome::Cancelled ? json{{"ok", false}} : Result(r.rc);
        out["ok"] = false;
        const std::string after = fmt::format("after block {} of {}", r.sent, blocks);
        const std::string reader = !r.aborted               ? ""
                                   : r.abortRc == RC_OK     ? "; the reader was told to abort: the old firmware stays"
                                                            : "; the abort did not reach the reader: reboot it, then update again";
        if (r.outcome == Outcome::Cancelled) {
            out["aborted"] = true;
            out["error"] = fmt::format("aborted by the user {}{}", after, reader);
            report("aborted", r.sent, bytes, json{{"error", out["error"]}});
        } else {
            out["error"] = fmt::format("{}: {} ({}){}{}", r.step, Pelta_ResultText(r.rc), after, reader,
                                       r.hint.empty() ? "" : "; " + r.hint);
            report("failed", r.sent, bytes, json{{"error", out["error"]}});
        }
        return out;
    };
}

} // namespace gw::web
