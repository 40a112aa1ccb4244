// Name lookups on threads of their own: a name server that does not answer holds up neither the
// reader thread (collection) nor the broker thread (the spool). A lookup that never returns keeps
// only its own detached thread; the process still stops at once.
#pragma once

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <fmt/format.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <algorithm>

namespace gw {

class Resolver {
public:
    struct Answer {
        bool done = false;   // false: the lookup is under way
        bool ok = false;
        std::string address; // numeric, for connect(): the first of `addresses`
        std::string error;
        std::vector<std::string> addresses; // every address of the name, in the resolver's order
    };

    // `family` AF_INET or AF_UNSPEC. Never blocks: a numeric host is its own answer; for a name,
    // the last answer (refreshed in the background once it is older than `fresh`), or not done
    // while the first lookup is under way.
    Answer Lookup(const std::string& host, int family, std::chrono::seconds fresh = std::chrono::seconds(30))
    {
        if (Numeric(host, family)) {
            return Answer{true, true, host, {}, {host}};
        }
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(m_state->mutex);
        Entry& e = m_state->entries[{host, family}];
        if (!e.pending && (!e.answer.done || now - e.when >= fresh)) {
            e.pending = true;
            std::thread([state = m_state, host, family] {
                Answer a = Resolve(host, family);
                std::lock_guard done(state->mutex);
                Entry& entry = state->entries[{host, family}];
                // A failed refresh keeps the address that worked.
                if (a.ok || !entry.answer.ok) {
                    entry.answer = std::move(a);
                }
                entry.when = std::chrono::steady_clock::now();
                entry.pending = false;
            }).detach();
        }
        return e.answer;
    }

private:
    struct Entry {
        Answer answer;
        std::chrono::steady_clock::time_point when{};
        bool pending = false;
    };
    struct State {
        std::mutex mutex;
        std::map<std::pair<std::string, int>, Entry> entries;
    };

    static bool Numeric(const std::string& host, int family)
    {
        in_addr a4{};
        in6_addr a6{};
        return inet_pton(AF_INET, host.c_str(), &a4) == 1 ||
               (family != AF_INET && inet_pton(AF_INET6, host.c_str(), &a6) == 1);
    }

    static Answer Resolve(const std::string& host, int family)
    {
        addrinfo hints{};
        hints.ai_family = family;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* res = nullptr;
        const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
        if (rc != 0 || !res) {
            return Answer{true, false, {}, fmt::format("cannot resolve '{}': {}", host, gai_strerror(rc)), {}};
        }
        Answer a{true, true, {}, {}, {}};
        for (const addrinfo* r = res; r; r = r->ai_next) {
            char buf[INET6_ADDRSTRLEN] = {};
            // ai_addr points at a whole sockaddr_in or sockaddr_in6, aligned for it.
            const void* sa = r->ai_addr;
            const void* addr = r->ai_family == AF_INET6
                                   ? static_cast<const void*>(&static_cast<const sockaddr_in6*>(sa)->sin6_addr)
                                   : static_cast<const void*>(&static_cast<const sockaddr_in*>(sa)->sin_addr);
            if (inet_ntop(r->ai_family, addr, buf, sizeof buf) &&
                std::find(a.addresses.begin(), a.addresses.end(), buf) == a.addresses.end()) {
                a.addresses.emplace_back(buf);
            }
        }
        ::freeaddrinfo(res);
        a.address = a.addresses.empty() ? std::string() : a.addresses.front();
        a.ok = !a.addresses.empty();
        return a;
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace gw
