#include "reader.h"

#include "audit.h"
#include "resolver.h"

#include "client_air.h"
#include "client_identity.h"
#include "client_epc.h"
#include "client_result.h"
#include "client_session.h"

#include <pelta.h>
#include <pelta/session.h>

#include <sys/socket.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <unordered_map>

namespace gw {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Results that say the link itself failed, as opposed to a reader's answer or a quiet air.
bool IsLinkFailure(int32_t rc)
{
    // Results not listed here, such as RC_TIMEOUT, RC_BAD_REPLY and the reader's status codes, do
    // not count as link failures. StartInventory and the collecting branch of Session use this to
    // decide whether m_failures grows; Probe counts every error instead.
    switch (rc) {
    case RC_INVALID_HANDLE:
    case RC_SYSTEM_ERROR:
    case RC_WRITE_FAILED:
    case RC_READ_FAILED:
    case RC_NOT_CONNECTED:
    case RC_CONNECTION_RESET:
        return true;
    default:
        return false;
    }
}

json ResultJson(int32_t rc)
{
    json j{{"ok", false}};
    j.update(client::ResultJson<json>(rc));
    j["error"] = j["text"];
    return j;
}

using client::Air;
using client::kGb;
using client::kIso;

// The reader's identity record as JSON: the two 32-byte blocks and the first tail bytes in hex,
// and the printable text that they hold.
json IdentityJson(const ReaderInfo& info)
{
    const std::string text = client::IdentityText(info);
    return json{{"text", text},
                {"block_a", Hex(info.block_a, 32)},
                {"block_b", Hex(info.block_b, 32)},
                {"tail", Hex(info.tail, 8)}};
}

class Reader {
public:
    // Keeps references to the configuration, to Shared and to one of the two constant tables, so
    // the first two must outlive the object. Any air value other than "gb" selects the ISO table.
    Reader(const Config& config, Shared& shared)
        : m_cfg(config), m_sh(shared), m_air(config.air == "gb" ? kGb : kIso),
          m_backoff(config.backoff_initial_ms, config.backoff_max_ms),
          m_wantInventory(config.inventory_autostart), m_option(config.inventory_option),
          m_parameter(config.inventory_parameter)
    {
    }

    // The thread's whole life. The loop ends only on the stop flag; a failed Open and a lost
    // session both lead to the backoff wait and another attempt.
    void Run()
    {
        bool everUp = false;
        while (!m_sh.stop) {
            SetLink("connecting");
            if (Open()) {
                // Only a successful open after an earlier successful one counts as a reconnect. If
                // attempts 1 and 4 succeed and 2 and 3 fail, the counter stands at 1.
                if (everUp) {
                    ++m_sh.counters.reader_reconnects;
                }
                everUp = true;
                Session();
                Close();
            }
            // Checked again here so that a shutdown does not draw another backoff interval or log
            // a retry that will not happen.
            if (m_sh.stop) {
                break;
            }
            SetLink("down");
            const uint32_t wait = m_backoff.Next();
            spdlog::info("reader link down, retry_in_ms={}", wait);
            Idle(std::chrono::milliseconds(wait));
        }
        SetLink("down");
        // The last item this thread pushes, after every read, event and answer, so its receiver
        // can take it as the end of the stream.
        Item done;
        done.kind = Item::Kind::ReaderDone;
        m_sh.Push(std::move(done));
    }

private:
    bool Open()
    {
        const Link& link = *m_cfg.link;
        int32_t rc;
        if (link.kind == Link::Kind::Tcp) {
            std::vector<std::string> addresses;
            if (!Resolve(link.host, addresses)) {
                return false;
            }
            rc = Connect(link, addresses);
        } else {
            rc = client::OpenSession(link, {}, m_session);
        }
        if (rc != RC_OK) {
            Error("opening the link", rc);
            return false;
        }
        ReaderInfo info{};
        rc = pelta_grl_get_info(m_session.get(), &info);
        if (rc != RC_OK) {
            Error("reading the reader's identity", rc);
            Close();
            return false;
        }
        const json identity = IdentityJson(info);
        m_sh.UpdateState([&](ReaderState& s) {
            s.identity = identity;
            s.link = "up";
            s.last_error.clear();
        });
        spdlog::info("reader link up, identity=\"{}\"", identity["text"].get<std::string>());
        if (m_cfg.power) {
            rc = pelta_grl_set_rf_power(m_session.get(), m_cfg.power->first, m_cfg.power->second);
            if (rc != RC_OK) {
                Error("setting the RF power", rc);
            }
        }
        m_backoff.Reset();
        return true;
    }

    void Close()
    {
        m_session.reset();
        m_running = false;
    }

    void SetLink(const char* state)
    {
        m_sh.UpdateState([&](ReaderState& s) { s.link = state; });
    }

    void SetInventory(const std::string& state)
    {
        m_sh.UpdateState([&](ReaderState& s) { s.inventory = state; });
        spdlog::info("inventory {}", state);
    }

    void Error(const char* what, int32_t rc)
    {
        Problem(fmt::format("{}: {} ({})", what, Pelta_ResultName(rc), rc), Pelta_ResultText(rc));
    }

    // Logs a failure once and shows it in the status until another one replaces it.
    void Problem(const std::string& msg, const std::string& detail)
    {
        if (msg != m_lastError) {
            spdlog::warn("{}{}{}", msg, detail.empty() ? "" : "; ", detail);
            m_lastError = msg;
            m_sh.UpdateState([&](ReaderState& s) { s.last_error = msg; });
        }
    }

    // The reader's addresses (IPv6 and IPv4), looked up on a thread of its own: meanwhile commands
    // are answered (the reader is offline) and a stop is seen. A lookup that has not answered within
    // the connection time limit fails this attempt; the next attempt takes its answer when it has come.
    bool Resolve(const std::string& host, std::vector<std::string>& addresses)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(m_cfg.connect_timeout_ms);
        for (;;) {
            const Resolver::Answer a = m_resolver.Lookup(host, AF_UNSPEC);
            if (a.done && a.ok) {
                addresses = a.addresses;
                return true;
            }
            if (a.done) {
                Problem("opening the link: " + a.error, "");
                return false;
            }
            if (m_sh.stop || Clock::now() >= until) {
                Problem(fmt::format("opening the link: the name lookup of '{}' did not answer within {} ms", host,
                                    m_cfg.connect_timeout_ms),
                        "");
                return false;
            }
            for (Command& c : m_sh.TakeCommands(std::chrono::milliseconds(20))) {
                m_sh.admission.Done(c.charge_us, 0);
                Answer(c, json{{"ok", false}, {"error", "the reader is offline"}});
            }
        }
    }

    // Each address of the reader's name in turn, all within the one connection time limit, as the
    // session does for a name: localhost has ::1 and 127.0.0.1, and the reader may listen on one of
    // them only. A time-out ends the attempt; a refusal goes on to the next address.
    int32_t Connect(const Link& link, const std::vector<std::string>& addresses)
    {
        // What a gateway killed under a flood loses is what waits in the link behind the
        // back-pressure: the session's socket gets the configured small receive buffer.
        client::SessionSettings settings;
        settings.receiveBufferBytes = m_cfg.receive_buffer_bytes;
        const auto until = Clock::now() + std::chrono::milliseconds(m_cfg.connect_timeout_ms);
        int32_t rc = RC_TIMEOUT;
        for (const std::string& address : addresses) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0 || m_sh.stop) {
                break;
            }
            client::Link one = link;
            one.host = address;
            one.ipv6 = address.find(':') != std::string::npos;
            settings.connectLimitMs = static_cast<uint32_t>(left);
            rc = client::OpenSession(one, settings, m_session);
            if (rc == RC_OK || rc == RC_TIMEOUT) {
                break;
            }
        }
        return rc;
    }

    // Waits while the link is down, answering commands with an error.
    void Idle(std::chrono::milliseconds total)
    {
        const auto end = Clock::now() + total;
        while (!m_sh.stop && Clock::now() < end) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            for (Command& c : m_sh.TakeCommands(std::min(left, std::chrono::milliseconds(200)))) {
                m_sh.admission.Done(c.charge_us, 0);
                Answer(c, json{{"ok", false}, {"error", "the reader is offline"}});
            }
        }
    }

    int32_t StartInventory()
    {
        const int32_t rc = m_air.start(m_session.get(), m_option, m_parameter);
        if (rc != RC_OK) {
            Error("starting the inventory", rc);
            if (IsLinkFailure(rc)) {
                ++m_failures;
            }
            return rc;
        }
        m_running = true;
        SetInventory("running");
        return RC_OK;
    }

    int32_t StopInventory()
    {
        m_running = false;
        return m_air.stop(m_session.get(), m_cfg.command_ms);
    }

    // One connected session: collect, answer commands, watch departures, until the link fails.
    void Session()
    {
        m_failures = 0;
        m_stalled = false;
        m_lastReport = Clock::now();
        // Tags seen before the link went down are given the full depart time again.
        for (auto& [uii, seen] : m_seen) {
            seen.last = Clock::now();
        }
        if (m_wantInventory && StartInventory() != RC_OK) {
            return;
        }
        if (!m_wantInventory) {
            SetInventory("stopped");
        }
        TagUiiRecord rec{};
        // Once the reader's reports are collected faster than they come, the thread pauses for half
        // the broker thread's batch time between bursts: the link gathers the next reports (on a
        // serial line a report comes in several pieces), and one wake-up takes them all instead of
        // several a report. The broker thread takes them no sooner than that anyway.
        const auto pause = std::chrono::milliseconds(m_cfg.batch_ms / 2);
        bool caughtUp = false;
        while (!m_sh.stop && m_failures < m_cfg.offline_after) {
            const auto wait = m_running ? (caughtUp ? pause : std::chrono::milliseconds(0))
                                        : std::chrono::milliseconds(m_cfg.collect_ms);
            for (Command& c : m_sh.TakeCommands(wait)) {
                Execute(c);
            }
            caughtUp = false;
            if (m_running) {
                const auto started = Clock::now();
                const int32_t rc = m_air.collect(m_session.get(), &rec, m_cfg.collect_ms);
                // A collector that had to wait for its report has taken all there was.
                caughtUp = Clock::now() - started >= std::chrono::milliseconds(1);
                if (rc == RC_OK) {
                    Report(rec);
                } else if (rc == RC_TIMEOUT) {
                    Probe();
                } else if (IsLinkFailure(rc)) {
                    ++m_failures;
                    Error("collecting a report", rc);
                } else if (rc == RC_BAD_REPLY) {
                    spdlog::debug("a malformed report was discarded");
                } else {
                    // A status-only frame: the reader ended the inventory and says why.
                    m_running = false;
                    m_wantInventory = false;
                    SetInventory(rc == RC_DEVICE_STATUS_22 ? std::string("done")
                                                           : fmt::format("ended: {}", Pelta_ResultName(rc)));
                }
            } else {
                Probe();
            }
            Departures();
        }
        if (m_sh.stop && m_running) {
            if (const int32_t rc = StopInventory(); rc != RC_OK) {
                spdlog::warn("stopping the inventory for shutdown: {} ({}); the reader may go on sending reports",
                             Pelta_ResultName(rc), Pelta_ResultText(rc));
            }
            SetInventory("stopped");
        }
        if (m_failures >= m_cfg.offline_after) {
            spdlog::warn("reader offline after {} consecutive link failures", m_failures);
        }
    }

    // No report for a while: ask the reader whether it is still there. A running inventory is
    // stopped for the question and started again, since the question would pass over its reports.
    void Probe()
    {
        if (m_cfg.probe_idle_ms == 0 || Clock::now() - m_lastReport < std::chrono::milliseconds(m_cfg.probe_idle_ms)) {
            return;
        }
        m_lastReport = Clock::now();
        int32_t rc = RC_OK;
        if (m_running) {
            // The stop is the first question: a reader that does not answer it within half the probe
            // interval is stalled, with no second question to wait for.
            m_running = false;
            const auto limit = std::clamp<uint32_t>(m_cfg.probe_idle_ms / 2, 100, m_cfg.command_ms);
            rc = m_air.stop(m_session.get(), static_cast<uint16_t>(limit));
            if (rc != RC_TIMEOUT && !IsLinkFailure(rc)) {
                rc = RC_OK;
            }
        }
        uint16_t status = 0;
        if (rc == RC_OK) {
            rc = pelta_grl_get_device_sta(m_session.get(), &status);
        }
        if (rc != RC_OK) {
            ++m_failures;
            Error("probing the reader", rc);
            // The link is open but the reader does not answer (hung, or stopped): shown at once,
            // before the failures add up to a reconnect.
            if (!m_stalled) {
                m_stalled = true;
                spdlog::warn("reader stalled: no answer to a probe after {} ms without a report", m_cfg.probe_idle_ms);
                SetLink("stalled");
            }
            return;
        }
        Answered();
        if (m_wantInventory) {
            // Also after a failed probe had stopped it: the reader answers again.
            m_running = m_air.start(m_session.get(), m_option, m_parameter) == RC_OK;
        }
    }

    // The reader answered: a stalled link is up again.
    void Answered()
    {
        m_failures = 0;
        if (m_stalled) {
            m_stalled = false;
            spdlog::info("reader answers again");
            SetLink("up");
        }
    }

    void Report(const TagUiiRecord& rec)
    {
        Answered();
        const auto now = Clock::now();
        m_lastReport = now;
        ++m_sh.counters.reads;
        Item it;
        it.kind = Item::Kind::Read;
        it.uii = Hex(rec.uii, rec.uii_len);
        it.epc = client::EpcUri(rec.first, rec.uii, rec.uii_len);
        it.first = rec.first;
        it.second = rec.second;
        it.block = Hex(rec.block, 6);
        it.time_us = NowUs();
        auto [pos, fresh] = m_seen.try_emplace(it.uii);
        pos->second.last = now;
        if (fresh) {
            pos->second.epc = it.epc;
            Item ev;
            ev.kind = Item::Kind::Event;
            ev.event = "arrive";
            ev.uii = it.uii;
            ev.epc = it.epc;
            ev.time_us = it.time_us;
            m_sh.Push(std::move(it));
            m_sh.Push(std::move(ev));
        } else {
            m_sh.Push(std::move(it));
        }
    }

    void Departures()
    {
        const auto now = Clock::now();
        if (now - m_lastDepartCheck < std::chrono::milliseconds(50)) {
            return;
        }
        m_lastDepartCheck = now;
        const auto limit = std::chrono::milliseconds(m_cfg.depart_ms);
        for (auto it = m_seen.begin(); it != m_seen.end();) {
            if (now - it->second.last >= limit) {
                Item ev;
                ev.kind = Item::Kind::Event;
                ev.event = "depart";
                ev.uii = it->first;
                ev.epc = std::move(it->second.epc);
                ev.time_us = NowUs();
                m_sh.Push(std::move(ev));
                it = m_seen.erase(it);
            } else {
                ++it;
            }
        }
    }

    void Answer(const Command& c, json body)
    {
        if (c.reply) {
            c.reply(std::move(body));
            return;
        }
        if (c.request.reply_to.empty()) {
            return; // executed and logged; nobody asked for the answer
        }
        Item it;
        it.kind = Item::Kind::Response;
        it.topic = c.request.reply_to;
        it.correlation = c.request.correlation;
        if (!c.request.id.is_null()) {
            body["id"] = c.request.id;
        }
        it.body = std::move(body);
        m_sh.Push(std::move(it));
    }

    void Execute(const Command& c)
    {
        ++m_sh.counters.commands;
        const Request& req = c.request;
        const auto started = Clock::now();
        json answer;
        try {
            if (std::chrono::system_clock::now() > req.expires) {
                ++m_sh.counters.commands_refused;
                answer = json{{"ok", false}, {"expired", true}, {"error", "expired: the request expired before its turn"}};
            } else if (c.run) {
                answer = Paused([&] { return c.run(m_session.get()); });
            } else {
                answer = Run(req);
                if (req.cmd == Request::Cmd::Write || req.cmd == Request::Cmd::Power) {
                    // A change to a tag or to the reader: who asked, what, and how it ended.
                    json what{{"cmd", req.name}};
                    if (req.cmd == Request::Cmd::Write) {
                        what.update({{"bank", req.bank}, {"address", req.address}, {"words", req.data.size() / 2}});
                    } else {
                        what.update({{"first", req.first}, {"second", req.second}});
                    }
                    Audit(m_cfg, m_sh, c.who.empty() ? std::string("mqtt") : c.who, req.name, what, answer);
                }
            }
        } catch (const std::exception& e) {
            answer = json{{"ok", false}, {"error", e.what()}};
        } catch (...) {
            answer = json{{"ok", false}, {"error", "the command failed"}};
        }
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count();
        if (c.charge_us > 0) { // a firmware update from HTTP is not charged: it is the reader's whole job
            m_sh.admission.Done(c.charge_us, static_cast<uint64_t>(took));
        }
        // The audit line: what, which request, where answered, and how it ended.
        spdlog::info("command {} id={} reply_to={}: {} ({} ms)", req.name, req.id.is_null() ? "-" : AnswerText(req.id),
                     req.reply_to.empty() ? "-" : req.reply_to,
                     answer.contains("ok") && answer["ok"] == true ? "ok"
                                                                   : AnswerText(answer.value("error", json("failed"))),
                     took / 1000);
        Answer(c, std::move(answer));
    }

    json Run(const Request& req)
    {
        using Cmd = Request::Cmd;
        if (req.cmd == Cmd::Start) {
            m_option = req.option.value_or(m_cfg.inventory_option);
            m_parameter = req.parameter.value_or(m_cfg.inventory_parameter);
            if (m_running) {
                StopInventory();
            }
            m_wantInventory = true;
            if (const int32_t rc = StartInventory(); rc != RC_OK) {
                return ResultJson(rc);
            }
            return json{{"ok", true}, {"inventory", "running"}};
        }
        if (req.cmd == Cmd::Stop) {
            m_wantInventory = false;
            const int32_t rc = m_running ? StopInventory() : RC_OK;
            SetInventory("stopped");
            return rc == RC_OK ? json{{"ok", true}, {"inventory", "stopped"}} : ResultJson(rc);
        }
        if (req.cmd == Cmd::Power) {
            const uint8_t first = req.first, second = req.second;
            return Paused([&]() -> json {
                const int32_t rc = pelta_grl_set_rf_power(m_session.get(), first, second);
                return rc == RC_OK ? json{{"ok", true}, {"first", first}, {"second", second}} : ResultJson(rc);
            });
        }
        if (req.cmd == Cmd::Info) {
            return Paused([&]() -> json {
                ReaderInfo info{};
                int32_t rc = pelta_grl_get_info(m_session.get(), &info);
                if (rc != RC_OK) {
                    return ResultJson(rc);
                }
                uint8_t p1 = 0, p2 = 0;
                rc = pelta_grl_get_rf_power(m_session.get(), &p1, &p2);
                json out{{"ok", true}, {"identity", IdentityJson(info)}, {"air", m_cfg.air}};
                if (rc == RC_OK) {
                    out["power"] = {p1, p2};
                }
                uint16_t status = 0;
                if (pelta_grl_get_device_sta(m_session.get(), &status) == RC_OK) {
                    out["device_status"] = status;
                }
                return out;
            });
        }
        const uint8_t option = req.option.value_or(0);
        const auto& password = req.password;
        const uint8_t bank = req.bank;
        const uint16_t address = req.address;
        if (req.cmd == Cmd::Read) {
            const uint8_t count = req.count;
            return Paused([&]() -> json {
                int32_t rc = m_air.read(m_session.get(), option, password.data(), bank, address, count);
                if (rc != RC_OK) {
                    return ResultJson(rc);
                }
                TagRespRecord rec{};
                uint8_t words = 0;
                uint8_t data[256]{};
                rc = m_air.read_resp(m_session.get(), &rec, &words, data, m_cfg.command_ms);
                if (rc != RC_OK) {
                    return ResultJson(rc);
                }
                return json{{"ok", true},
                            {"uii", Hex(rec.uii, rec.uii_len)},
                            {"count", words},
                            {"data", Hex(data, 2u * words)}};
            });
        }
        {
            const auto& data = req.data;
            const auto words = static_cast<uint8_t>(data.size() / 2);
            return Paused([&]() -> json {
                int32_t rc = m_air.write(m_session.get(), option, password.data(), bank, address, words, data.data());
                if (rc != RC_OK) {
                    return ResultJson(rc);
                }
                TagRespRecord rec{};
                rc = m_air.tag_resp(m_session.get(), m_air.write_code, &rec, m_cfg.command_ms);
                if (rc != RC_OK) {
                    return ResultJson(rc);
                }
                return json{{"ok", true}, {"uii", Hex(rec.uii, rec.uii_len)}, {"count", words}};
            });
        }
    }

    // Runs an ordinary exchange with the inventory paused: an exchange passes over the reports of
    // a running inventory, so the inventory is stopped first and started again after.
    template <typename F> json Paused(F&& f)
    {
        const bool wasRunning = m_running;
        if (wasRunning) {
            StopInventory();
        }
        json out = f();
        if (wasRunning) {
            m_air.start(m_session.get(), m_option, m_parameter);
            m_running = true;
        }
        return out;
    }

    const Config& m_cfg;
    Shared& m_sh;
    const Air& m_air;
    Backoff m_backoff;
    Resolver m_resolver;
    bool m_stalled = false;
    client::SessionPtr m_session;
    bool m_running = false;
    bool m_wantInventory;
    uint8_t m_option;
    uint32_t m_parameter;
    uint32_t m_failures = 0;
    Clock::time_point m_lastReport{};
    Clock::time_point m_lastDepartCheck{};
    // A tag in the field: when it was last read, and its EPC URI for its depart event.
    struct Seen {
        Clock::time_point last;
        std::string epc;
    };
    std::unordered_map<std::string, Seen> m_seen;
    std::string m_lastError;
};

} // namespace

// Blocks the calling thread until the stop flag is set and the reader link has been closed.
void RunReader(const Config& config, Shared& shared)
{
    Reader(config, shared).Run();
}

} // namespace gw
