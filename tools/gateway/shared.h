// What the reader thread and the broker thread share: the queue of outgoing items, the queue of
// commands, the counters and the reader's state for the status message.
#pragma once

#include <nlohmann/json.hpp>

#include "client_parse.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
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
};

// One item from the reader thread to the broker thread.
struct Item {
    enum class Kind { Read, Event, Response, Status, ReaderDone } kind = Kind::Read;
    // Read and Event
    std::string uii;   // hex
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
    nlohmann::json request;
    std::string response_topic;
    std::string correlation;
};

struct Counters {
    std::atomic<uint64_t> reads{0};
    std::atomic<uint64_t> published{0};
    std::atomic<uint64_t> reader_reconnects{0};
    std::atomic<uint64_t> broker_reconnects{0};
    std::atomic<uint64_t> commands{0};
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

    void PushCommand(Command c)
    {
        {
            std::lock_guard lock(m_cmdMutex);
            m_cmds.push_back(std::move(c));
        }
        m_cmdCv.notify_all();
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
        return out;
    }
    void RequestStop()
    {
        stop = true;
        m_cmdCv.notify_all();
        m_outSpace.notify_all();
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

private:
    int m_wake;
    static constexpr size_t kMaxQueue = 4096;
    std::mutex m_outMutex;
    std::condition_variable m_outSpace;
    std::vector<Item> m_out;
    std::mutex m_cmdMutex;
    std::condition_variable m_cmdCv;
    std::deque<Command> m_cmds;
    std::mutex m_stateMutex;
    ReaderState m_state;
};

// Capped exponential backoff with jitter: the delay doubles from `initial` up to `max`, and each
// wait is drawn between half the delay and the whole of it, so that a fleet does not retry in step.
class Backoff {
public:
    Backoff(uint32_t initial_ms, uint32_t max_ms) : m_initial(initial_ms), m_max(max_ms) {}
    uint32_t Next();
    void Reset() { m_attempt = 0; }

private:
    uint32_t m_initial, m_max;
    uint32_t m_attempt = 0;
};

// Lower-case hex, as the published messages carry it.
inline std::string Hex(const uint8_t* p, size_t n) { return client::Hex(p, n, client::HexCase::Lower); }
std::string Rfc3339(int64_t time_us);
int64_t NowUs();

} // namespace gw
