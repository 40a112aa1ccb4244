#include "http.h"

#include "audit.h"
#include "feed.h"
#include "http_reader.h"
#include "web_assets.h"

#include <pelta.h>
#include <pelta/session.h>
#include "client_epc.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <spdlog/spdlog.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace gw {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

std::string RandomHex(size_t bytes)
{
    std::vector<uint8_t> b(bytes);
    if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
        throw std::runtime_error("http: no random bytes from OpenSSL");
    }
    return Hex(b.data(), b.size());
}

bool SameSecret(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string Pbkdf2(const std::string& password, const std::vector<uint8_t>& salt, uint32_t iterations)
{
    std::array<uint8_t, 32> out{};
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                          static_cast<int>(out.size()), out.data()) != 1) {
        throw std::runtime_error("http: PBKDF2 failed");
    }
    return Hex(out.data(), out.size());
}

struct User {
    uint32_t iterations = 0;
    std::vector<uint8_t> salt;
    std::string hash;
};

// user:pbkdf2-sha256:ITERATIONS:SALT_HEX:HASH_HEX, one a line; # starts a comment.
std::map<std::string, User> LoadUsers(const std::string& path)
{
    std::ifstream in(path);
    if (!in) {
        throw ConfigError(fmt::format("http.password_file: cannot read the file '{}'", path));
    }
    std::map<std::string, User> users;
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::vector<std::string> f;
        for (size_t at = 0;;) {
            const size_t colon = line.find(':', at);
            f.push_back(line.substr(at, colon - at));
            if (colon == std::string::npos) {
                break;
            }
            at = colon + 1;
        }
        User u;
        const auto bad = [&](const char* why) {
            return ConfigError(fmt::format("http.password_file: {} line {}: {} (make lines with pelta-gateway "
                                           "--hash-password USER)",
                                           path, n, why));
        };
        if (f.size() != 5 || f[0].empty() || f[1] != "pbkdf2-sha256") {
            throw bad("not user:pbkdf2-sha256:ITERATIONS:SALT:HASH");
        }
        try {
            u.iterations = static_cast<uint32_t>(std::stoul(f[2]));
        } catch (const std::exception&) {
            throw bad("the iteration count is not a number");
        }
        try {
            u.salt = client::ParseHex(f[3], "the salt");
        } catch (const client::ParseError&) {
            u.salt.clear();
        }
        if (u.iterations < 10000 || u.salt.size() < 8 || f[4].size() != 64) {
            throw bad("at least 10000 iterations, a salt of 8 bytes or more and a 32-byte hash in hex");
        }
        u.hash = f[4];
        users[f[0]] = u;
    }
    if (users.empty()) {
        throw ConfigError(fmt::format("http.password_file: {} holds no user", path));
    }
    return users;
}

bool IsLoopback(const std::string& host)
{
    in_addr a4{};
    in6_addr a6{};
    if (inet_pton(AF_INET, host.c_str(), &a4) == 1) {
        return (ntohl(a4.s_addr) >> 24) == 127;
    }
    if (inet_pton(AF_INET6, host.c_str(), &a6) == 1) {
        return IN6_IS_ADDR_LOOPBACK(&a6);
    }
    return host == "localhost";
}

// A fixed-bucket latency histogram in seconds.
struct Histogram {
    static constexpr std::array<double, 10> kBounds{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.5, 2.5};
    std::array<uint64_t, kBounds.size() + 1> buckets{};
    double sum = 0;
    uint64_t count = 0;
    void Add(double s)
    {
        size_t i = 0;
        while (i < kBounds.size() && s > kBounds[i]) {
            ++i;
        }
        ++buckets[i];
        sum += s;
        ++count;
    }
};

struct Tag {
    uint64_t count = 0;
    int64_t first_us = 0, last_us = 0;
    std::string epc; // the EPC identifier (client::EpcUri), empty when the UII is no EPC
};

enum Flags : unsigned { kPublic = 1, kChanges = 2 };

// Text that a regular expression matches literally (a reader id in a route).
std::string RegexLiteral(const std::string& s)
{
    std::string out;
    for (const char c : s) {
        if (std::strchr(R"(\^$.|?*+()[]{})", c)) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

} // namespace

// The embedded document, with each reader's paths: every path of the first reader (all of /api/
// but the process's own) again below /api/readers/{id}, where /api/reader is /api/readers/{id}.
std::string OpenApi()
{
    const auto* a = web::FindAsset("/openapi.json");
    json doc = json::parse(std::string_view(a->data, a->size));
    json& paths = doc["paths"];
    json added = json::object();
    for (const auto& [path, item] : paths.items()) {
        if (path.rfind("/api/", 0) != 0 || path == "/api/session" || path == "/api/openapi.json" ||
            path == "/api/readers") {
            continue;
        }
        json copy = item;
        for (auto& [method, op] : copy.items()) {
            if (op.is_object() && op.contains("operationId")) {
                op["operationId"] = op["operationId"].get<std::string>() + "OfReader";
            }
        }
        copy["parameters"] = json::array({json{{"$ref", "#/components/parameters/ReaderId"}}});
        added[path == "/api/reader" ? std::string("/api/readers/{id}") : "/api/readers/{id}" + path.substr(4)] = copy;
    }
    paths.update(added);
    return doc.dump(1);
}

// One reader's side of the HTTP service: its event ring, tags, audit records, firmware job and
// routes. The first one (the front) also holds the server, the sign-in sessions and the metrics,
// and answers the paths without a reader id.
struct HttpService::Impl {
    const Config& cfg;
    Shared& sh;
    Spool* spool; // null while only the settings are checked (--check)
    Impl* front = this;
    std::vector<std::unique_ptr<Impl>> rest; // the front's: the other readers
    std::vector<Impl*> all;                  // the front's: every reader, the front first
    std::atomic<uint32_t> sseTotal{0};       // the front's: streams open for all readers
    std::string host;
    int wantPort = 0;
    int boundPort = 0;
    bool tls = false;
    bool authRequired = false;
    std::map<std::string, User> users;
    std::unique_ptr<httplib::Server> srv;
    std::thread thread;
    std::string csrfOpen; // the CSRF token while no authentication is configured (loopback)

    struct Session {
        std::string user, csrf;
        Clock::time_point expires;
    };
    std::mutex sessMu;
    std::unordered_map<std::string, Session> sessions;

    // Every read and event for the streams, formatted once. A stream that is caught up is written
    // at most every 100 ms: at the serial line rate one wake-up and one write for 36 reads (each
    // costs some tens of microseconds in system calls, whatever it carries).
    EventFeed feed{std::max<size_t>(cfg.http_replay, 1024), std::chrono::milliseconds(100)};
    std::atomic<uint32_t> sseClients{0};
    std::atomic<Clock::rep> lastStreamEnd{0}; // steady clock ticks when the last stream closed

    std::mutex tagMu;
    std::unordered_map<std::string, Tag> tags;

    std::mutex auditMu;
    std::deque<json> audit;

    std::mutex metMu;
    std::map<std::string, Histogram> latency;
    std::map<std::string, uint64_t> responses; // "route status" -> count

    std::mutex statusMu;
    Clock::time_point statusAt{};
    json statusWord; // null until asked for

    std::mutex fwMu;
    std::shared_ptr<web::FirmwareJob> fwJob;
    json fwState = json{{"state", "idle"}};

    Impl(const Config& c, Shared& s, Spool* sp) : cfg(c), sh(s), spool(sp) {}

    // ---- events ---------------------------------------------------------------------------

    using Kind = EventFeed::Kind;

    void PushEvent(const std::string& type, const json& data, Kind kind, uint64_t seq, bool urgent = false)
    {
        feed.Push(type, data, kind, seq, urgent);
    }

    // While no stream is open (for a minute), reads and events are not kept in memory: a client that comes back
    // with an id finds them in the spool's replay window. The window is emptied then, so that it
    // never has a hole.
    bool Streaming(Kind kind, uint64_t seq)
    {
        // A minute after the last stream closed: a browser that reconnects finds its place here.
        if (sseClients.load() > 0 || Clock::now().time_since_epoch().count() - lastStreamEnd.load() <
                                         std::chrono::duration_cast<Clock::duration>(std::chrono::minutes(1)).count()) {
            return true;
        }
        feed.Skip(kind, seq);
        return false;
    }

    void Tap(Item::Kind kind, const json& j)
    {
        if (kind == Item::Kind::Read) {
            const std::string uii = j.value("uii", std::string());
            const int64_t now = NowUs();
            bool fresh = false;
            std::string epc;
            {
                std::lock_guard lock(tagMu);
                Tag& t = tags[uii];
                if (t.count == 0) {
                    t.first_us = now;
                    t.epc = client::EpcUri(uii);
                    epc = t.epc;
                    fresh = true;
                }
                ++t.count;
                t.last_us = now;
            }
            const uint64_t seq = j.value("seq", uint64_t{0});
            if (Streaming(Kind::Read, seq)) {
                PushEvent("read", j, Kind::Read, seq);
            }
            if (fresh) {
                // The tag's EPC URI, decoded once, for the table's column.
                PushEvent("tag", json{{"uii", uii}, {"epc", epc.empty() ? json(nullptr) : json(epc)}},
                          Kind::Transient, 0);
            }
        } else if (kind == Item::Kind::Event) {
            const std::string ev = j.value("event", std::string());
            if (ev == "depart") {
                std::lock_guard lock(tagMu);
                tags.erase(j.value("uii", std::string()));
            }
            if (Streaming(Kind::Event, j.value("seq", uint64_t{0}))) {
                PushEvent(ev, j, Kind::Event, j.value("seq", uint64_t{0}));
            }
        } else if (kind == Item::Kind::Response) {
            {
                std::lock_guard lock(auditMu);
                audit.push_back(j);
                if (audit.size() > 1000) {
                    audit.pop_front();
                }
            }
            PushEvent("audit", j, Kind::Transient, 0, true);
        }
    }

    static std::string SseText(const std::string& type, const json& data, bool withId, uint64_t r, uint64_t e)
    {
        return fmt::format("{}event: {}\ndata: {}\n\n", withId ? fmt::format("id: {}.{}\n", r, e) : std::string(),
                           type, data.dump(-1, ' ', false, json::error_handler_t::replace));
    }

    // ---- answers --------------------------------------------------------------------------

    static void Problem(httplib::Response& res, int status, const std::string& title, const std::string& detail,
                        json extra = json::object())
    {
        json p{{"type", "about:blank"}, {"title", title}, {"status", status}, {"detail", detail}};
        p.update(extra);
        res.status = status;
        res.set_content(p.dump(-1, ' ', false, json::error_handler_t::replace), "application/problem+json");
    }

    // The reader's answer as the HTTP answer: 200 with it, or problem+json with the library's code.
    static void FromReader(httplib::Response& res, const json& out)
    {
        if (out.value("ok", false)) {
            json body = out;
            body.erase("ok");
            res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
            return;
        }
        const std::string error = out.value("error", std::string("the reader refused"));
        if (!out.contains("code")) {
            if (out.value("busy", false)) {
                res.set_header("Retry-After", "1");
                Problem(res, 503, "busy", error);
            } else if (error == "the reader is offline") {
                Problem(res, 503, "reader offline", "the reader is offline; the gateway is reconnecting");
            } else {
                Problem(res, 400, "bad request", error);
            }
            return;
        }
        const int32_t rc = out["code"].get<int32_t>();
        const int status = rc == RC_TIMEOUT ? 504 : rc == RC_INVALID_PARAM ? 400 : 502;
        Problem(res, status, out.value("name", std::string("error")), error,
                json{{"code", rc}, {"name", out.value("name", std::string())}});
    }

    static void Json(httplib::Response& res, const json& j)
    {
        res.set_content(j.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
    }

    // Hands a command to the reader thread and waits for its answer. Commands from HTTP take the
    // same admission budget and queue bound as those from MQTT.
    json Call(Command c, std::chrono::seconds wait = std::chrono::seconds(30))
    {
        auto done = std::make_shared<std::promise<json>>();
        auto answer = done->get_future();
        c.reply = [done](json out) { done->set_value(std::move(out)); };
        c.request.expires = std::chrono::system_clock::now() + wait;
        c.bytes = 256;
        c.charge_us = sh.admission.Admit();
        if (c.charge_us == 0) {
            ++sh.counters.commands_refused;
            return json{{"ok", false}, {"busy", true}, {"error", "busy: the reader's share for commands is used up; try again shortly"}};
        }
        if (!sh.PushCommand(c, cfg.command_queue, cfg.command_queue_bytes)) {
            sh.admission.Done(c.charge_us, 0);
            ++sh.counters.commands_refused;
            return json{{"ok", false}, {"busy", true}, {"error", "busy: the command queue is full; try again shortly"}};
        }
        if (answer.wait_for(wait + std::chrono::seconds(5)) != std::future_status::ready) {
            return json{{"ok", false}, {"code", RC_TIMEOUT}, {"name", Pelta_ResultName(RC_TIMEOUT)},
                        {"error", "the reader thread did not answer in time"}};
        }
        return answer.get();
    }

    json Run(web::Exchange ex, const std::string& who, std::chrono::seconds wait = std::chrono::seconds(30))
    {
        Command c;
        c.run = std::move(ex);
        c.who = who;
        c.request.name = "http";
        return Call(std::move(c), wait);
    }

    // ---- authentication -------------------------------------------------------------------

    static std::string Cookie(const httplib::Request& req, const std::string& name)
    {
        const std::string h = req.get_header_value("Cookie");
        for (size_t at = 0; at < h.size();) {
            while (at < h.size() && (h[at] == ' ' || h[at] == ';')) {
                ++at;
            }
            const size_t end = std::min(h.find(';', at), h.size());
            const std::string part = h.substr(at, end - at);
            if (part.rfind(name + "=", 0) == 0) {
                return part.substr(name.size() + 1);
            }
            at = end;
        }
        return {};
    }

    // Who sent the request: "" when nobody is authenticated. Sets `bearer` for a token in the
    // Authorization header (never sent by a browser on its own, so no cross-site risk) and `csrf`
    // to the token that a cookie session must echo.
    std::string Who(const httplib::Request& req, bool& bearer, std::string& csrf)
    {
        bearer = false;
        const std::string authz = req.get_header_value("Authorization");
        if (authz.rfind("Bearer ", 0) == 0) {
            if (!cfg.http_token.empty() && SameSecret(authz.substr(7), cfg.http_token)) {
                bearer = true;
                return "token";
            }
            return {};
        }
        const std::string sid = Cookie(req, "pelta_session");
        if (!sid.empty()) {
            std::lock_guard lock(front->sessMu);
            const auto it = front->sessions.find(sid);
            if (it != front->sessions.end() && it->second.expires > Clock::now()) {
                it->second.expires = Clock::now() + std::chrono::hours(12);
                csrf = it->second.csrf;
                return it->second.user;
            }
        }
        if (!authRequired) {
            csrf = csrfOpen;
            return "local";
        }
        return {};
    }

    // Host names that this listener answers to: a loopback listener refuses any other Host, so that
    // a page of another site cannot reach it under a name of its own (DNS rebinding).
    bool HostAllowed(const httplib::Request& req) const
    {
        if (!IsLoopback(host) && host != "::1") {
            return true;
        }
        std::string h = req.get_header_value("Host");
        if (h.empty()) {
            return true; // HTTP/1.0 without Host
        }
        if (h[0] == '[') {
            h = h.substr(1, h.find(']') - 1);
        } else if (const auto colon = h.rfind(':'); colon != std::string::npos) {
            h.resize(colon);
        }
        return IsLoopback(h);
    }

    // ---- routes ---------------------------------------------------------------------------

    using Handler = std::function<void(const httplib::Request&, httplib::Response&, const std::string& who)>;

    void Route(const char* method, const std::string& pattern, const std::string& name, unsigned flags, Handler h)
    {
        auto wrapped = [this, name, flags, h](const httplib::Request& req, httplib::Response& res) {
            const auto t0 = Clock::now();
            Serve(req, res, name, flags, h);
            const double s = std::chrono::duration<double>(Clock::now() - t0).count();
            std::lock_guard lock(front->metMu);
            front->latency[name].Add(s);
            // A handler that set no status answers 200 once it returns.
            ++front->responses[fmt::format("{} {}", name, res.status == -1 ? 200 : res.status)];
        };
        const std::string m = method;
        httplib::Server* server = front->srv.get();
        if (m == "GET") {
            server->Get(pattern, wrapped);
        } else if (m == "POST") {
            server->Post(pattern, wrapped);
        } else if (m == "PUT") {
            server->Put(pattern, wrapped);
        } else if (m == "DELETE") {
            server->Delete(pattern, wrapped);
        }
    }

    void Serve(const httplib::Request& req, httplib::Response& res, const std::string& name, unsigned flags,
               const Handler& h)
    {
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Content-Type-Options", "nosniff");
        if (!HostAllowed(req)) {
            Problem(res, 421, "misdirected request", "this listener answers to loopback host names only");
            return;
        }
        bool bearer = false;
        std::string csrf;
        const std::string who = Who(req, bearer, csrf);
        if (!(flags & kPublic) && who.empty()) {
            res.set_header("WWW-Authenticate", "Bearer realm=\"pelta-gateway\"");
            Problem(res, 401, "unauthorized",
                    "authentication required: send Authorization: Bearer TOKEN, or sign in through POST "
                    "/api/session");
            return;
        }
        if ((flags & kChanges) && !bearer) {
            // A browser sends cookies along with a request from any page; a page of another site
            // can neither read the CSRF token nor set this header without a preflight, which this
            // server never grants.
            const std::string origin = req.get_header_value("Origin");
            const std::string self = fmt::format("{}://{}", tls ? "https" : "http", req.get_header_value("Host"));
            if (!origin.empty() && origin != self) {
                Problem(res, 403, "cross-site request refused", "the request's Origin is not this server");
                return;
            }
            if (csrf.empty() || !SameSecret(req.get_header_value("X-CSRF-Token"), csrf)) {
                Problem(res, 403, "CSRF token missing or wrong",
                        "a state-changing request needs the X-CSRF-Token header from GET /api/session");
                return;
            }
        }
        if (name != "firmware" && req.body.size() > cfg.http_max_body) {
            Problem(res, 413, "request body too large",
                    fmt::format("the body holds {} bytes; the limit is {} (http.max_body)", req.body.size(),
                                cfg.http_max_body));
            return;
        }
        try {
            h(req, res, who);
        } catch (const std::invalid_argument& e) {
            Problem(res, 400, "bad request", e.what());
        } catch (const json::exception& e) {
            Problem(res, 400, "bad request", fmt::format("the JSON body is not valid: {}", e.what()));
        }
    }

    // The request's JSON object; `emptyIsFine` where every field has a default, so that the
    // error can say that no body at all would do.
    static json Body(const httplib::Request& req, bool emptyIsFine = false)
    {
        if (req.body.empty()) {
            return json::object();
        }
        const std::string type = req.get_header_value("Content-Type");
        if (type.rfind("application/json", 0) != 0) {
            throw std::invalid_argument(fmt::format(
                "the body must be a JSON object sent with Content-Type: application/json (this one came {}){}",
                type.empty() ? std::string("with no Content-Type") : fmt::format("as '{}'", type),
                emptyIsFine ? "; an empty body is fine here" : ""));
        }
        json j = json::parse(req.body, nullptr, false);
        if (j.is_discarded()) {
            throw std::invalid_argument("the body is not valid JSON");
        }
        if (!j.is_object()) {
            throw std::invalid_argument("the body must be a JSON object");
        }
        return j;
    }

    json ReaderJson()
    {
        const ReaderState st = sh.GetState();
        const Counters& c = sh.counters;
        const auto [brokerUrl, brokerProtocol] = sh.GetBroker();
        return json{{"id", cfg.id},
                    {"gateway", PELTA_VERSION_STRING},
                    {"air", cfg.air},
                    {"link", st.link},
                    {"inventory", st.inventory}, // what the gateway keeps asking for, link or no link
                    {"reading", st.Reading()},
                    {"identity", st.identity},
                    {"last_error", st.last_error},
                    {"broker", c.broker_connected.load() ? "connected" : "disconnected"},
                    {"broker_url", brokerUrl},           // the node last connected to
                    {"broker_protocol", brokerProtocol}, // "5" or "3.1.1"
                    {"counters",
                     {{"reads", c.reads.load()},
                      {"published", c.published.load()},
                      {"spooled", c.spooled.load()},
                      {"dropped", c.dropped.load()},
                      {"reader_reconnects", c.reader_reconnects.load()},
                      {"broker_reconnects", c.broker_reconnects.load()},
                      {"commands", c.commands.load()},
                      {"sse_clients", sseClients.load()}}}};
    }

    void Routes()
    {
        Route("GET", "/api/session", "session", kPublic, [this](auto& req, auto& res, const std::string& who) {
            bool bearer = false;
            std::string csrf;
            Who(req, bearer, csrf);
            if (who.empty()) {
                Problem(res, 401, "unauthorized", "not signed in");
                return;
            }
            Json(res, json{{"user", who}, {"csrf", csrf}, {"auth_required", authRequired}, {"reader", cfg.id}});
        });
        Route("POST", "/api/session", "session", kPublic, [this](auto& req, auto& res, const std::string&) {
            const json b = Body(req);
            std::string user;
            if (b.contains("token")) {
                if (!b["token"].is_string() || cfg.http_token.empty() ||
                    !SameSecret(b["token"].get<std::string>(), cfg.http_token)) {
                    user.clear();
                } else {
                    user = "token";
                }
            } else if (b.contains("user") && b.contains("password") && b["user"].is_string() &&
                       b["password"].is_string()) {
                const auto it = users.find(b["user"].get<std::string>());
                if (it != users.end() &&
                    SameSecret(Pbkdf2(b["password"].get<std::string>(), it->second.salt, it->second.iterations),
                               it->second.hash)) {
                    user = it->first;
                }
            } else {
                throw std::invalid_argument("send {\"token\": ...} or {\"user\": ..., \"password\": ...}");
            }
            if (user.empty()) {
                // A guess costs its sender a while.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                spdlog::warn("http: sign-in refused from {}", req.remote_addr);
                Problem(res, 401, "unauthorized", "wrong token, user or password");
                return;
            }
            Session s{user, RandomHex(16), Clock::now() + std::chrono::hours(12)};
            const std::string sid = RandomHex(24);
            {
                std::lock_guard lock(sessMu);
                sessions[sid] = s;
            }
            res.set_header("Set-Cookie", fmt::format("pelta_session={}; Path=/; HttpOnly; SameSite=Strict{}", sid,
                                                     tls ? "; Secure" : ""));
            spdlog::info("http: {} signed in from {}", user, req.remote_addr);
            Json(res, json{{"user", user}, {"csrf", s.csrf}, {"auth_required", authRequired}, {"reader", cfg.id}});
        });
        Route("DELETE", "/api/session", "session", kChanges, [this](auto& req, auto& res, const std::string&) {
            std::lock_guard lock(sessMu);
            sessions.erase(Cookie(req, "pelta_session"));
            res.set_header("Set-Cookie", "pelta_session=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
            res.status = 204;
        });

        Route("GET", "/api/openapi.json", "openapi", 0, [](auto&, auto& res, const std::string&) {
            static const std::string doc = OpenApi();
            res.set_content(doc, "application/json");
        });
        Route("GET", "/api/readers", "readers", 0, [this](auto&, auto& res, const std::string&) {
            json list = json::array();
            for (Impl* r : all) {
                json j = r->ReaderJson();
                j["path"] = "/api/readers/" + r->cfg.id;
                list.push_back(std::move(j));
            }
            Json(res, json{{"readers", list}});
        });
        // Every reader under /api/readers/{id}/...; the first also at the paths without an id.
        for (Impl* r : all) {
            if (r == this) {
                r->ReaderRoutes("/api");
            }
            r->ReaderRoutes("/api/readers/" + RegexLiteral(r->cfg.id));
        }
        Route("GET", "/metrics", "metrics", 0,
              [this](auto&, auto& res, const std::string&) { res.set_content(Metrics(), "text/plain; version=0.0.4"); });

        // The page: the embedded files, by exact name only (no file system behind them).
        srv->Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string path = req.path == "/" ? "/index.html" : req.path;
            const auto* a = web::FindAsset(path);
            if (!a || path == "/openapi.json") {
                Problem(res, 404, "not found", "no such page or API path; the API is described at /api/openapi.json");
                return;
            }
            res.set_header("Content-Security-Policy",
                           "default-src 'self'; img-src 'self' data:; style-src 'self'; script-src 'self'; "
                           "frame-ancestors 'none'");
            res.set_header("X-Content-Type-Options", "nosniff");
            res.set_content(std::string(a->data, a->size), a->type);
        });
        srv->set_error_handler([](const httplib::Request& req, httplib::Response& res) {
            if (res.body.empty()) {
                const std::string title = res.status == 404   ? "not found"
                                          : res.status == 413 ? "request body too large"
                                          : res.status == 405 ? "method not allowed"
                                          : res.status == 400 ? "bad request"
                                                              : "error";
                std::string detail = title;
                if (res.status == 413) {
                    detail = "the request body is larger than this server takes";
                } else if (res.status == 404) {
                    detail = "no such page or API path; the API is described at /api/openapi.json";
                } else if (res.status == 405 || (res.status == 404 && req.method != "GET")) {
                    detail = "this path does not take that method";
                } else if (res.status == 400 && req.method != "GET" && !req.has_header("Content-Length") &&
                           !req.has_header("Transfer-Encoding")) {
                    // The HTTP library takes a request body only with its length (or chunked).
                    detail = fmt::format("a {} needs a Content-Length header: Content-Length: 0 with no body "
                                         "(curl -d ''), or a JSON object with Content-Type: application/json",
                                         req.method);
                }
                Problem(res, res.status, title, detail);
            }
        });
        srv->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
            std::string what = "internal error";
            try {
                std::rethrow_exception(ep);
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            spdlog::error("http: a handler failed: {}", what);
            Problem(res, 500, "internal error", "the request failed inside the gateway; see its log");
        });
    }

    // One reader's routes below `base` ("/api", or "/api/readers/ID" where GET base is the reader).
    void ReaderRoutes(const std::string& base)
    {
        Route("GET", base == "/api" ? "/api/reader" : base, "reader", 0, [this](auto& req, auto& res, const std::string& who) {
            json j = ReaderJson();
            // The status word costs an exchange (and a pause of the inventory): asked for with
            // ?status=1, and then taken from the reader at most every 5 s.
            std::lock_guard lock(statusMu);
            if (req.has_param("status") && j["link"] == "up" && Clock::now() - statusAt > std::chrono::seconds(5)) {
                const json out = Run(
                    [](pelta_session* h) -> json {
                        uint16_t w = 0;
                        const int32_t rc = pelta_grl_get_device_sta(h, &w);
                        return rc == RC_OK ? json{{"ok", true}, {"status_word", w}} : web::Result(rc);
                    },
                    "http:" + who, std::chrono::seconds(5));
                statusAt = Clock::now();
                statusWord = out.value("ok", false) ? out["status_word"] : json(nullptr);
            }
            j["status_word"] = statusWord;
            Json(res, j);
        });
        for (const char* what : {"start", "stop"}) {
            Route("POST", base + "/inventory/" + what, "inventory", kChanges,
                  [this, what](auto& req, auto& res, const std::string& who) {
                      const json body = Body(req, true);
                      Command c;
                      c.request.name = what;
                      c.who = "http:" + who;
                      if (std::string(what) == "start") {
                          c.request.cmd = Request::Cmd::Start;
                          for (const auto& [k, v] : body.items()) {
                              if (k == "option" || k == "parameter") {
                                  const uint64_t hi = k == "option" ? 255 : 0xFFFFFFFFull;
                                  const json& n = v;
                                  if (!n.is_number_unsigned() || static_cast<uint64_t>(n) > hi) {
                                      throw std::invalid_argument(
                                          fmt::format("'{}' must be an integer from 0 to {}", k, hi));
                                  }
                              } else {
                                  throw std::invalid_argument(fmt::format("unknown field '{}'; known: option, parameter", k));
                              }
                          }
                          if (body.contains("option")) {
                              c.request.option = static_cast<uint8_t>(static_cast<uint64_t>(body["option"]));
                          }
                          if (body.contains("parameter")) {
                              c.request.parameter = static_cast<uint32_t>(static_cast<uint64_t>(body["parameter"]));
                          }
                      } else {
                          if (!body.empty()) {
                              throw std::invalid_argument("stop takes no fields");
                          }
                          c.request.cmd = Request::Cmd::Stop;
                      }
                      FromReader(res, Call(std::move(c)));
                  });
        }
        Route("GET", base + "/tags", "tags", 0, [this](auto&, auto& res, const std::string&) {
            json list = json::array();
            {
                std::lock_guard lock(tagMu);
                for (const auto& [uii, t] : tags) {
                    list.push_back(json{{"uii", uii},
                                        {"epc", t.epc.empty() ? json(nullptr) : json(t.epc)},
                                        {"count", t.count},
                                        {"first_seen", Rfc3339(t.first_us)},
                                        {"last_seen", Rfc3339(t.last_us)}});
                }
            }
            const auto [lastR, lastE] = feed.Last();
            Json(res, json{{"tags", list}, {"last_event_id", fmt::format("{}.{}", lastR, lastE)}});
        });
        Route("GET", base + "/reads", "reads", 0, [this](auto& req, auto& res, const std::string&) { Stream(req, res); });
        Route("GET", base + "/audit", "audit", 0, [this](auto&, auto& res, const std::string&) {
            std::lock_guard lock(auditMu);
            Json(res, json{{"records", json(std::vector<json>(audit.begin(), audit.end()))}});
        });
        Route("GET", base + "/log", "log", 0, [this](auto&, auto& res, const std::string& who) {
            FromReader(res, Run(web::PrepareLog(), "http:" + who));
        });
        Route("GET", base + "/settings", "settings", 0, [this](auto& req, auto& res, const std::string& who) {
            if (req.has_param("schema")) {
                Json(res, web::SettingsSchema());
                return;
            }
            FromReader(res, Run(web::PrepareGetSettings(), "http:" + who));
        });
        Route("PUT", base + "/settings", "settings", kChanges, [this](auto& req, auto& res, const std::string& who) {
            const json body = Body(req);
            auto ex = web::PrepareSetSettings(body); // checked whole before anything is sent
            const json out = Run(std::move(ex), "http:" + who);
            Audit(cfg, sh, "http:" + who, "settings", body, out);
            FromReader(res, out);
        });
        Route("POST", base + R"(/tags/([^/]+)/([a-z]+))", "tag", kChanges,
              [this](auto& req, auto& res, const std::string& who) {
                  const std::string uii = req.matches[1];
                  const std::string action = req.matches[2];
                  json body = Body(req);
                  auto ex = web::PrepareTagAction(cfg, action, uii, body);
                  const json out = Run(std::move(ex), "http:" + who);
                  if (action != "read") {
                      body.erase("password");
                      body["uii"] = uii;
                      Audit(cfg, sh, "http:" + who, action, body, out);
                  }
                  FromReader(res, out);
              });
        Route("GET", base + "/firmware", "firmware", 0, [this](auto&, auto& res, const std::string&) {
            std::lock_guard lock(fwMu);
            Json(res, fwState);
        });
        Route("POST", base + "/firmware", "firmware", kChanges,
              [this](auto& req, auto& res, const std::string& who) { Firmware(req, res, who); });
        Route("POST", base + "/firmware/abort", "firmware", kChanges, [this](auto&, auto& res, const std::string& who) {
            std::lock_guard lock(fwMu);
            if (!fwJob) {
                Problem(res, 409, "no update running", "there is no firmware update to abort");
                return;
            }
            fwJob->abort = true;
            spdlog::info("http: {} aborts the firmware update", who);
            res.status = 202;
            Json(res, json{{"aborting", true}});
        });
    }

    // Last-Event-ID (or ?after=) is "R.E": the last read seq and event seq the client has.
    static bool ParseId(const std::string& s, uint64_t& r, uint64_t& e)
    {
        const auto dot = s.find('.');
        if (dot == std::string::npos || dot == 0 || dot + 1 >= s.size() ||
            s.find_first_not_of("0123456789.") != std::string::npos || s.size() > 41) {
            return false;
        }
        try {
            r = std::stoull(s.substr(0, dot));
            e = std::stoull(s.substr(dot + 1));
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }

    struct Cursor : EventFeed::Cursor {
        bool started = false, resume = false;
    };

    // A client that resumes from before the memory window: what it missed, out of the spool's
    // replay window (which survives restarts), then the window as usual.
    std::string FromSpool(Cursor& cur, bool& gap)
    {
        const uint64_t wantR = cur.r + 1, wantE = cur.e + 1;
        std::vector<Spool::Record> recs;
        spool->ReadAfter(0, 500000, recs);
        const std::string readsTopic = cfg.Topic("reads"), eventsTopic = cfg.Topic("events");
        std::string out;
        uint64_t firstRead = 0, firstEvent = 0;
        for (const Spool::Record& rec : recs) {
            const bool reads = rec.topic == readsTopic;
            if (!reads && rec.topic != eventsTopic) {
                continue;
            }
            json j = json::parse(rec.payload, nullptr, false);
            if (j.is_discarded()) {
                continue;
            }
            if (!j.is_array()) {
                j = json::array({j});
            }
            for (const json& one : j) {
                const uint64_t seq = one.value("seq", uint64_t{0});
                if (reads) {
                    firstRead = firstRead ? std::min(firstRead, seq) : seq;
                    if (seq > cur.r) {
                        cur.r = seq;
                        out += SseText("read", one, true, cur.r, cur.e);
                    }
                } else {
                    firstEvent = firstEvent ? std::min(firstEvent, seq) : seq;
                    if (seq > cur.e) {
                        cur.e = seq;
                        out += SseText(one.value("event", std::string("event")), one, true, cur.r, cur.e);
                    }
                }
            }
        }
        // The oldest retained read (or event) is past the first one the client lacks; or nothing is
        // retained while later ones were published.
        const auto [publishedR, publishedE] = feed.Last();
        gap = (firstRead ? firstRead > wantR : publishedR >= wantR) || (firstEvent ? firstEvent > wantE : publishedE >= wantE);
        return out;
    }

    void Stream(const httplib::Request& req, httplib::Response& res)
    {
        std::string from = req.get_header_value("Last-Event-ID");
        if (from.empty() && req.has_param("after")) {
            from = req.get_param_value("after");
        }
        auto cur = std::make_shared<Cursor>();
        cur->resume = !from.empty();
        if (cur->resume && !ParseId(from, cur->r, cur->e)) {
            throw std::invalid_argument("Last-Event-ID must be READSEQ.EVENTSEQ as sent in the stream's ids");
        }
        // The limit is the process's: the pool holds every stream of every reader.
        if (front->sseTotal.fetch_add(1) >= cfg.http_max_sse) {
            --front->sseTotal;
            res.set_header("Retry-After", "5");
            Problem(res, 503, "too many event streams",
                    fmt::format("{} event streams are open (http.max_sse_clients)", cfg.http_max_sse));
            return;
        }
        ++sseClients;
        feed.Open(*cur, cur->resume);
        res.set_header("X-Accel-Buffering", "no");
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, cur](size_t, httplib::DataSink& sink) {
                std::string out;
                if (!cur->started) {
                    cur->started = true;
                    out = "retry: 1000\n\n";
                    if (cur->resume) {
                        // The kept events hold the next read or event the client wants.
                        const bool covered = feed.Covers(*cur);
                        if (!covered) {
                            const uint64_t r = cur->r, e = cur->e;
                            bool gap = false;
                            std::string missed = FromSpool(*cur, gap);
                            if (gap) {
                                // Neither window reaches back to the client's place: say so first.
                                out += SseText("gap", json{{"reads_after", r}, {"events_after", e}}, false, 0, 0);
                            }
                            out += missed;
                        }
                    }
                    return sink.write(out.data(), out.size());
                }
                return feed.Next(*cur, [&sink](const char* d, size_t n) { return sink.write(d, n); });
            },
            [this](bool) {
                lastStreamEnd = Clock::now().time_since_epoch().count();
                --sseClients;
                --front->sseTotal;
            });
    }

    void Firmware(const httplib::Request& req, httplib::Response& res, const std::string& who)
    {
        if (req.body.size() > cfg.http_max_firmware) {
            Problem(res, 413, "firmware image too large",
                    fmt::format("the image holds {} bytes; the limit is {} (http.max_firmware)", req.body.size(),
                                cfg.http_max_firmware));
            return;
        }
        auto job = std::make_shared<web::FirmwareJob>();
        job->image.assign(req.body.begin(), req.body.end());
        if (req.has_param("format")) {
            job->format = req.get_param_value("format");
        }
        std::string name = req.has_param("name") ? req.get_param_value("name") : std::string("firmware");
        {
            std::lock_guard lock(fwMu);
            if (fwJob) {
                Problem(res, 409, "update running", "a firmware update is running; abort it or wait for its end");
                return;
            }
        }
        auto ex = web::PrepareFirmware(job); // throws for an empty image or a bad format
        job->progress = [this](const json& p) {
            {
                std::lock_guard lock(fwMu);
                fwState = p;
            }
            PushEvent("firmware", p, Kind::Transient, 0, true);
        };
        {
            std::lock_guard lock(fwMu);
            fwJob = job;
            fwState = json{{"state", "starting"}, {"bytes", job->image.size()}};
        }
        spdlog::info("http: {} starts a firmware update: {} bytes, {}", who, job->image.size(), job->format);
        Command c;
        c.run = std::move(ex);
        c.who = "http:" + who;
        c.request.name = "firmware";
        // An update runs for as long as it takes; it waits for its turn like any command.
        c.request.expires = std::chrono::system_clock::now() + std::chrono::seconds(30);
        c.bytes = job->image.size();
        const json detail{{"name", name}, {"bytes", job->image.size()}, {"format", job->format}};
        c.reply = [this, job, who, detail](json out) {
            Audit(cfg, sh, "http:" + who, "firmware", detail, out);
            std::lock_guard lock(fwMu);
            if (fwJob == job) {
                fwJob.reset();
            }
            if (!out.value("ok", false) && fwState.value("state", std::string()) == "starting") {
                // Refused before it began (the reader offline, the request expired).
                fwState = json{{"state", "failed"}, {"error", out.value("error", std::string("refused"))}};
                PushEvent("firmware", fwState, Kind::Transient, 0, true);
            }
        };
        if (!sh.PushCommand(c, cfg.command_queue, std::max<size_t>(cfg.command_queue_bytes, job->image.size()))) {
            std::lock_guard lock(fwMu);
            fwJob.reset();
            Problem(res, 503, "busy", "the command queue is full; try again shortly");
            return;
        }
        res.status = 202;
        Json(res, json{{"state", "starting"}, {"bytes", job->image.size()}, {"format", job->format},
                       {"progress", "event stream /api/reads, event 'firmware'; or GET /api/firmware"}});
    }

    // Every reader's series carry its id: reader="ID".
    std::string Metrics()
    {
        std::string o;
        auto family = [&](const char* name, const char* type, const char* help, const auto& value) {
            o += fmt::format("# HELP {0} {1}\n# TYPE {0} {2}\n", name, help, type);
            for (Impl* r : all) {
                o += fmt::format("{}{{reader=\"{}\"}} {}\n", name, r->cfg.id, value(*r));
            }
        };
        auto counter = [&](const char* name, const char* help, auto value) { family(name, "counter", help, value); };
        auto gauge = [&](const char* name, const char* help, auto value) { family(name, "gauge", help, value); };
        using R = const Impl&;
        counter("pelta_reads_total", "Tag reads collected from the reader.", [](R r) { return r.sh.counters.reads.load(); });
        counter("pelta_published_total", "Reads and events acknowledged by the broker.",
                [](R r) { return r.sh.counters.published.load(); });
        gauge("pelta_spooled", "Events in the spool not yet acknowledged by the broker.",
              [](R r) { return r.sh.counters.spooled.load(); });
        counter("pelta_dropped_total", "Events dropped (spool full, or refused by the broker).",
                [](R r) { return r.sh.counters.dropped.load(); });
        counter("pelta_reader_reconnects_total", "Reconnections to the reader.",
                [](R r) { return r.sh.counters.reader_reconnects.load(); });
        counter("pelta_broker_reconnects_total", "Reconnections to the broker.",
                [](R r) { return r.sh.counters.broker_reconnects.load(); });
        counter("pelta_commands_total", "Commands executed by the reader thread.",
                [](R r) { return r.sh.counters.commands.load(); });
        o += "# HELP pelta_link_up Reader link state (1 for the current state).\n# TYPE pelta_link_up gauge\n";
        for (Impl* r : all) {
            const ReaderState st = r->sh.GetState();
            for (const char* state : {"up", "connecting", "down"}) {
                o += fmt::format("pelta_link_up{{reader=\"{}\",state=\"{}\"}} {}\n", r->cfg.id, state, st.link == state ? 1 : 0);
            }
        }
        gauge("pelta_broker_connected", "1 while the broker is connected.",
              [](R r) { return r.sh.counters.broker_connected.load() ? 1 : 0; });
        gauge("pelta_sse_clients", "Open event streams.", [](R r) { return r.sseClients.load(); });
        counter("pelta_sse_events_sent_total", "Events written to event streams.", [](R r) { return r.feed.sent(); });
        if (std::any_of(all.begin(), all.end(), [](Impl* r) { return r->spool->cursor("webhook") != Spool::npos; })) {
            counter("pelta_webhook_delivered_total", "Messages the webhook receiver took.",
                    [](R r) { return r.sh.counters.webhook_delivered.load(); });
            counter("pelta_webhook_failures_total", "Webhook POSTs that failed.",
                    [](R r) { return r.sh.counters.webhook_failures.load(); });
            gauge("pelta_webhook_pending", "Messages in the spool not yet taken by the webhook receiver.",
                  [](R r) {
                      const size_t wc = r.spool->cursor("webhook");
                      return wc == Spool::npos ? uint64_t{0} : static_cast<uint64_t>(r.spool->pending(wc));
                  });
        }
        std::lock_guard lock(metMu);
        o += "# HELP pelta_http_requests_total HTTP requests by route and status.\n"
             "# TYPE pelta_http_requests_total counter\n";
        for (const auto& [key, n] : responses) {
            const auto sp = key.rfind(' ');
            o += fmt::format("pelta_http_requests_total{{route=\"{}\",status=\"{}\"}} {}\n", key.substr(0, sp),
                             key.substr(sp + 1), n);
        }
        o += "# HELP pelta_http_request_duration_seconds HTTP request latency by route.\n"
             "# TYPE pelta_http_request_duration_seconds histogram\n";
        for (const auto& [route, h] : latency) {
            uint64_t cum = 0;
            for (size_t i = 0; i < Histogram::kBounds.size(); ++i) {
                cum += h.buckets[i];
                o += fmt::format("pelta_http_request_duration_seconds_bucket{{route=\"{}\",le=\"{}\"}} {}\n", route,
                                 Histogram::kBounds[i], cum);
            }
            o += fmt::format("pelta_http_request_duration_seconds_bucket{{route=\"{}\",le=\"+Inf\"}} {}\n", route,
                             h.count);
            o += fmt::format("pelta_http_request_duration_seconds_sum{{route=\"{}\"}} {}\n", route, h.sum);
            o += fmt::format("pelta_http_request_duration_seconds_count{{route=\"{}\"}} {}\n", route, h.count);
        }
        return o;
    }
};

HttpService::HttpService(const Config& config, std::vector<HttpReader> readers)
{
    if (readers.empty()) {
        throw std::logic_error("http: no reader");
    }
    m = std::make_unique<Impl>(*readers[0].cfg, *readers[0].shared, readers[0].spool);
    m->all.push_back(m.get());
    for (size_t i = 1; i < readers.size(); ++i) {
        m->rest.push_back(std::make_unique<Impl>(*readers[i].cfg, *readers[i].shared, readers[i].spool));
        m->rest.back()->front = m.get();
        m->all.push_back(m->rest.back().get());
    }
    const std::string& l = config.http_listen;
    std::string portText;
    if (!l.empty() && l[0] == '[') {
        const auto close = l.find(']');
        if (close == std::string::npos || close + 1 >= l.size() || l[close + 1] != ':') {
            throw ConfigError(fmt::format("http.listen: '{}' is not [IPV6]:PORT", l));
        }
        m->host = l.substr(1, close - 1);
        portText = l.substr(close + 2);
    } else {
        const auto colon = l.rfind(':');
        if (colon == std::string::npos || colon == 0) {
            throw ConfigError(fmt::format("http.listen: '{}' is not ADDRESS:PORT (such as 127.0.0.1:8080)", l));
        }
        m->host = l.substr(0, colon);
        portText = l.substr(colon + 1);
    }
    if (portText.empty() || portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(portText) > 65535) {
        throw ConfigError(fmt::format("http.listen: '{}' has no port 0..65535", l));
    }
    m->wantPort = std::stoi(portText);
    in_addr a4{};
    in6_addr a6{};
    if (inet_pton(AF_INET, m->host.c_str(), &a4) != 1 && inet_pton(AF_INET6, m->host.c_str(), &a6) != 1 &&
        m->host != "localhost") {
        throw ConfigError(fmt::format("http.listen: '{}' is not an IP address", m->host));
    }
    if (!config.http_cert.empty() != !config.http_key.empty()) {
        throw ConfigError("http.cert and http.key: give both or neither");
    }
    for (const auto& [key, path] : {std::pair{"http.cert", config.http_cert}, std::pair{"http.key", config.http_key}}) {
        if (!path.empty() && !std::ifstream(path)) {
            throw ConfigError(fmt::format("{}: cannot read the file '{}'", key, path));
        }
    }
    m->tls = !config.http_cert.empty();
    if (!config.http_password_file.empty()) {
        m->users = LoadUsers(config.http_password_file);
    }
    m->authRequired = !config.http_token.empty() || !m->users.empty();
    if (!IsLoopback(m->host) && !m->authRequired) {
        throw ConfigError(fmt::format("http.listen: {} is not a loopback address, so it needs authentication: set "
                                      "http.token_file or http.password_file",
                                      m->host));
    }
    m->csrfOpen = RandomHex(16);
    for (auto& r : m->rest) {
        r->host = m->host;
        r->tls = m->tls;
        r->authRequired = m->authRequired;
        r->csrfOpen = m->csrfOpen;
    }
}

HttpService::~HttpService() { Stop(); }

void HttpService::Start()
{
    Impl& s = *m;
    if (std::any_of(s.all.begin(), s.all.end(), [](Impl* r) { return !r->spool; })) {
        throw std::logic_error("http: started without a spool");
    }
    if (s.tls) {
        s.srv = std::make_unique<httplib::SSLServer>(s.cfg.http_cert.c_str(), s.cfg.http_key.c_str());
        if (!static_cast<httplib::SSLServer&>(*s.srv).is_valid()) {
            throw std::runtime_error("http: the TLS certificate or key cannot be used (http.cert, http.key)");
        }
    } else {
        s.srv = std::make_unique<httplib::Server>();
    }
    // One pool thread serves one connection for as long as it is open: an event stream holds its
    // thread. The pool holds every stream allowed and 16 threads more, so that the API is served
    // while every stream is open.
    const size_t threads = s.cfg.http_max_sse + 16;
    s.srv->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    s.srv->set_payload_max_length(static_cast<size_t>(std::min<uint64_t>(
        std::max(s.cfg.http_max_body, s.cfg.http_max_firmware), std::numeric_limits<size_t>::max())));
    s.srv->set_keep_alive_timeout(5);
    s.srv->set_read_timeout(10);
    s.srv->set_write_timeout(5);
    s.Routes();
    s.boundPort = s.wantPort == 0 ? s.srv->bind_to_any_port(s.host) : (s.srv->bind_to_port(s.host, s.wantPort) ? s.wantPort : -1);
    if (s.boundPort <= 0) {
        throw std::runtime_error(fmt::format("http: cannot listen on {} (in use, or not an address of this machine)",
                                             s.cfg.http_listen));
    }
    spdlog::info("http: listening on {}://{}:{}{}", s.tls ? "https" : "http",
                 s.host.find(':') != std::string::npos ? "[" + s.host + "]" : s.host, s.boundPort,
                 s.authRequired ? " (authentication required)" : "");
    s.thread = std::thread([&s] { s.srv->listen_after_bind(); });
}

void HttpService::Stop()
{
    if (!m->srv) {
        return;
    }
    for (Impl* r : m->all) {
        r->feed.Stop();
    }
    m->srv->stop();
    if (m->thread.joinable()) {
        m->thread.join();
    }
    m->srv.reset();
}

int HttpService::port() const { return m->boundPort; }

void HttpService::Tap(size_t reader, Item::Kind kind, const nlohmann::json& j) { m->all.at(reader)->Tap(kind, j); }

std::string PasswordLine(const std::string& user, const std::string& password)
{
    constexpr uint32_t kIterations = 200000;
    const std::string saltHex = RandomHex(16);
    const std::vector<uint8_t> salt = client::ParseHex(saltHex, "the salt");
    return fmt::format("{}:pbkdf2-sha256:{}:{}:{}", user, kIterations, saltHex, Pbkdf2(password, salt, kIterations));
}

} // namespace gw
