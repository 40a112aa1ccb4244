// What the reader thread and the broker thread share: the queue of outgoing items, the queue of
// commands, the counters and the reader's state for the status message.
#pragma once

#include "request.h"

// One link to one reader (pelta/session.h).
struct pelta_session;

#include <nlohmann/json.hpp>

#include "client_parse.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <sys/eventfd.h>
#include <unistd.h>

namespace gw {

// The reader's state as the status message shows it.
struct ReaderState {
    std::string link = "down"; // down, connecting, up
    std::string inventory = "stopped";
    nlohmann::json identity; // null until the reader has answered
    std::string last_error;

    // Tags are being read now: the inventory runs and the link is up. `inventory` alone is what
    // the gateway keeps asking for, link or no link.
    bool Reading() const { return link == "up" && inventory == "running"; }
};

// One item from the reader thread to the broker thread.
struct Item {
    enum class Kind { Read, Event, Response, Status, ReaderDone } kind = Kind::Read;
    // Read and Event
    std::string uii;   // hex
    std::string epc;   // the pure-identity URI when the UII decodes as an EPC, else empty
    uint16_t first = 0, second = 0;
    std::string block; // hex, six bytes
    std::string event; // "arrive" / "depart"
    int64_t time_us = 0; // UTC microseconds since the epoch
    // Status: the reader's state at the change, so that every change is published
    ReaderState state;
    // Response
    std::string topic;
    std::string correlation;
    nlohmann::json body;
};

// A remote command, from the broker thread to the reader thread.
struct Command {
    Request request;        // checked: where to answer, when it expires, the typed fields
    size_t bytes = 0;       // the request's size, for the queue's bound
    uint64_t charge_us = 0; // the reader time charged to the admission budget at admission
    // From the HTTP side: the answer goes to `reply` (called on the reader thread) instead of the
    // broker, and `run`, when set, is the exchange itself, called with the reader's session while the
    // inventory is paused.
    std::function<void(nlohmann::json)> reply;
    std::function<nlohmann::json(pelta_session* s)> run;
    std::string who; // for the audit log: "mqtt" or "http:<user>"
};

// Admission of commands: each one pauses the inventory, so commands may take only a share of the
// reader's time. A budget of reader time accrues at `share` of the time passing, up to a burst;
// a command is admitted while the budget is positive, charged its expected cost at admission and
// its measured cost once done. The rest are answered `busy` at once.
class Admission {
public:
    Admission() : m_last(std::chrono::steady_clock::now()) {}
    void Configure(double share, uint64_t burst_us)
    {
        std::lock_guard lock(m_mutex);
        m_share = share;
        m_burst = m_credit = static_cast<int64_t>(burst_us);
    }

    // The expected cost to charge, or 0 when the command is refused.
    uint64_t Admit()
    {
        std::lock_guard lock(m_mutex);
        Accrue();
        if (m_credit <= 0) {
            return 0;
        }
        const uint64_t cost = std::max<uint64_t>(m_expected, 1);
        m_credit -= static_cast<int64_t>(cost);
        return cost;
    }
    // A command took `actual_us` of the reader's time; `charged_us` was charged at admission.
    void Done(uint64_t charged_us, uint64_t actual_us)
    {
        std::lock_guard lock(m_mutex);
        Accrue();
        m_credit += static_cast<int64_t>(charged_us) - static_cast<int64_t>(actual_us);
        m_expected = (m_expected * 7 + actual_us) / 8;
    }

private:
    void Accrue()
    {
        const auto now = std::chrono::steady_clock::now();
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - m_last).count();
        m_last = now;
        m_credit = std::min<int64_t>(m_burst, m_credit + static_cast<int64_t>(static_cast<double>(us) * m_share));
    }

    std::mutex m_mutex;
    double m_share = 0.05;
    int64_t m_burst = 500000;
    int64_t m_credit = 500000;
    uint64_t m_expected = 20000; // a first guess: an exchange and an inventory restart
    std::chrono::steady_clock::time_point m_last;
};

struct Counters {
    std::atomic<uint64_t> reads{0};
    std::atomic<uint64_t> published{0};
    std::atomic<uint64_t> reader_reconnects{0};
    std::atomic<uint64_t> broker_reconnects{0};
    std::atomic<uint64_t> commands{0};
    std::atomic<uint64_t> commands_refused{0}; // busy, too large, expired, malformed
    // Copied from the spool by the broker thread, for readers on other threads (metrics).
    std::atomic<uint64_t> spooled{0};
    std::atomic<uint64_t> dropped{0};
    std::atomic<bool> broker_connected{false};
    // The webhook output, when configured.
    std::atomic<uint64_t> webhook_delivered{0};
    std::atomic<uint64_t> webhook_failures{0};
};

class Shared {
public:
    Shared() : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Shared() { ::close(m_wake); }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    int wake_fd() const { return m_wake; }

    // Blocks while the queue is full: a reader faster than the broker thread is held back, and its
    // reports wait in the link, not in memory.
    void Push(Item item)
    {
        bool wasEmpty = false;
        {
            std::unique_lock lock(m_outMutex);
            m_outSpace.wait(lock, [&] { return m_out.size() < kMaxQueue || stop.load() || item.kind != Item::Kind::Read; });
            wasEmpty = m_out.empty();
            m_out.push_back(std::move(item));
        }
        if (wasEmpty) {
            Wake();
        }
    }
    void Drain(std::vector<Item>& into)
    {
        uint64_t v;
        [[maybe_unused]] const auto n = ::read(m_wake, &v, sizeof v);
        {
            std::lock_guard lock(m_outMutex);
            into.swap(m_out);
        }
        m_outSpace.notify_all();
    }
    void Wake()
    {
        const uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(m_wake, &one, sizeof one);
    }

    // Queues a command unless the queue holds `max_count` commands or `max_bytes` of requests; `c`
    // is moved from only when it is queued.
    bool PushCommand(Command& c, size_t max_count, size_t max_bytes)
    {
        {
            std::lock_guard lock(m_cmdMutex);
            if (m_cmds.size() >= max_count || m_cmdBytes + c.bytes > max_bytes) {
                return false;
            }
            m_cmdBytes += c.bytes;
            m_cmds.push_back(std::move(c));
        }
        m_cmdCv.notify_all();
        return true;
    }
    // Waits up to `ms` for a command or the stop; takes every queued command.
    template <typename Rep, typename Period>
    std::deque<Command> TakeCommands(std::chrono::duration<Rep, Period> wait)
    {
        std::unique_lock lock(m_cmdMutex);
        if (wait.count() > 0) {
            m_cmdCv.wait_for(lock, wait, [&] { return !m_cmds.empty() || stop.load(); });
        }
        std::deque<Command> out;
        out.swap(m_cmds);
        m_cmdBytes = 0;
        return out;
    }
    void RequestStop()
    {
        stop = true;
        m_cmdCv.notify_all();
        m_outSpace.notify_all();
    }

    // The broker node in use and the protocol spoken, for the HTTP side (set by the broker thread).
    void SetBroker(std::string url, std::string protocol)
    {
        std::lock_guard lock(m_stateMutex);
        m_brokerUrl = std::move(url);
        m_brokerProtocol = std::move(protocol);
    }
    std::pair<std::string, std::string> GetBroker()
    {
        std::lock_guard lock(m_stateMutex);
        return {m_brokerUrl, m_brokerProtocol};
    }

    ReaderState GetState()
    {
        std::lock_guard lock(m_stateMutex);
        return m_state;
    }
    template <typename F> void UpdateState(F&& f)
    {
        {
            std::lock_guard lock(m_stateMutex);
            f(m_state);
        }
        Item i;
        i.kind = Item::Kind::Status;
        i.state = GetState();
        Push(std::move(i));
    }

    std::atomic<bool> stop{false};
    Counters counters;
    Admission admission;
    // Set before the threads start when the HTTP side listens: the broker thread hands it every
    // read and event as it is spooled, with its seq (the live tag table), and the audit records.
    std::function<void(Item::Kind, const nlohmann::json&)> tap;

private:
    int m_wake;
    static constexpr size_t kMaxQueue = 4096;
    std::mutex m_outMutex;
    std::condition_variable m_outSpace;
    std::vector<Item> m_out;
    std::mutex m_cmdMutex;
    std::condition_variable m_cmdCv;
    std::deque<Command> m_cmds;
    size_t m_cmdBytes = 0;
    std::mutex m_stateMutex;
    ReaderState m_state;
    std::string m_brokerUrl, m_brokerProtocol;
};

// Capped exponential backoff with jitter: the delay doubles from `initial` up to `max`, and each
// wait is drawn between half the delay and the whole of it, so that a fleet does not retry in step.
//
// The wait is also kept to a quarter of the time since the last success, so that the end of an
// outage is seen within a quarter of its length (or `max`), and to one second after an attempt
// that was refused at once (the host is there and answers: trying again costs nothing).
class Backoff {
public:
    Backoff(uint32_t initial_ms, uint32_t max_ms)
        : m_initial(initial_ms), m_max(max_ms), m_lastSuccess(std::chrono::steady_clock::now())
    {
    }
    uint32_t Next(bool refused = false) { return Next(refused, std::chrono::steady_clock::now()); }
    uint32_t Next(bool refused, std::chrono::steady_clock::time_point now)
    {
        thread_local std::mt19937 rng{std::random_device{}()};
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now - m_lastSuccess).count();
        uint64_t delay = std::min<uint64_t>(m_max, uint64_t{m_initial} << std::min<uint32_t>(m_attempt, 31));
        delay = std::min<uint64_t>(delay, std::max<uint64_t>(m_initial, static_cast<uint64_t>(std::max<int64_t>(since, 0)) / 4));
        if (refused) {
            delay = std::min<uint64_t>(delay, std::max<uint64_t>(m_initial, 1000));
        }
        if (m_attempt < 32) {
            ++m_attempt;
        }
        std::uniform_int_distribution<uint64_t> jitter(delay / 2, delay);
        return static_cast<uint32_t>(jitter(rng));
    }
    void Reset(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now())
    {
        m_attempt = 0;
        m_lastSuccess = now;
    }

private:
    uint32_t m_initial, m_max;
    uint32_t m_attempt = 0;
    std::chrono::steady_clock::time_point m_lastSuccess;
};

// The reader whose id starts this thread's log lines, when a process serves several; empty: none.
inline thread_local std::string log_reader;

// Lower-case hex, as the published messages carry it.
inline std::string Hex(const uint8_t* p, size_t n) { return client::Hex(p, n, client::HexCase::Lower); }
std::string Rfc3339(int64_t time_us);
int64_t NowUs();

} // namespace gw
