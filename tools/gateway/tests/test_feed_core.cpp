// The event streams' feed on its own: what each stream is written (every read once, in order, or a
// gap that counts exactly what it lost), a stream that stops reading holding back neither the
// producer nor the others, and a resumed stream taking up where its id says.
#include "feed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using gw::EventFeed;
using Kind = EventFeed::Kind;
using nlohmann::json;

namespace {

struct Ev {
    std::string id, type;
    json data;
};

// The events in a stream's text (comments skipped).
std::vector<Ev> Parse(const std::string& text)
{
    std::vector<Ev> out;
    Ev ev;
    size_t at = 0;
    while (at < text.size()) {
        const size_t nl = text.find('\n', at);
        const std::string line = text.substr(at, nl - at);
        at = nl + 1;
        if (line.empty()) {
            if (!ev.type.empty()) {
                out.push_back(ev);
            }
            ev = Ev{};
        } else if (line.rfind("id: ", 0) == 0) {
            ev.id = line.substr(4);
        } else if (line.rfind("event: ", 0) == 0) {
            ev.type = line.substr(7);
        } else if (line.rfind("data: ", 0) == 0) {
            ev.data = json::parse(line.substr(6));
        }
    }
    return out;
}

// One stream: its cursor, and a thread that calls Next until stopped, keeping what it is written.
struct Stream {
    EventFeed& feed;
    EventFeed::Cursor cur;
    std::string text;
    std::mutex mu;
    std::condition_variable cv;
    bool hold = false; // while true, its writes block (a client that stops reading)
    std::thread t;

    Stream(EventFeed& f, bool resume = false) : feed(f) { feed.Open(cur, resume); }
    void Run()
    {
        t = std::thread([this] {
            while (feed.Next(cur, [this](const char* d, size_t n) {
                std::unique_lock lock(mu);
                cv.wait(lock, [this] { return !hold; });
                text.append(d, n);
                cv.notify_all();
                return true;
            })) {
            }
        });
    }
    void Hold(bool on)
    {
        std::lock_guard lock(mu);
        hold = on;
        cv.notify_all();
    }
    // Waits (without a deadline: the test's own time-out catches a stream that never gets there)
    // until its text holds the read `seq`.
    void WaitFor(uint64_t seq)
    {
        const std::string want = "\"seq\":" + std::to_string(seq) + "}";
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return text.find(want) != std::string::npos; });
    }
    std::string Text()
    {
        std::lock_guard lock(mu);
        return text;
    }
};

void PushReads(EventFeed& feed, uint64_t from, uint64_t to)
{
    for (uint64_t s = from; s <= to; ++s) {
        feed.Push("read", json{{"seq", s}}, Kind::Read, s);
    }
}

TEST(FeedCore, EveryStreamGetsEveryReadOnceInOrderOrACountedGap)
{
    // The fast stream is at most 1,000 reads and 50 audit records behind; the stuck one 20,000.
    EventFeed feed(4096, std::chrono::milliseconds(5));
    Stream fast(feed), stuck(feed);
    fast.Run();
    stuck.Run();
    // The stuck stream takes its first batch, then stops reading. The producer pushes far more than
    // the feed keeps meanwhile, from a second thread as well (audit records), without waiting for it.
    PushReads(feed, 1, 10);
    stuck.WaitFor(10);
    stuck.Hold(true);
    std::thread other([&] {
        for (int i = 0; i < 50; ++i) {
            feed.Push("audit", json{{"what", "kill"}, {"n", i}}, Kind::Transient, 0);
        }
    });
    // The fast stream keeps up (the producer waits for it here, as a real one never does).
    for (uint64_t s = 11; s <= 20000; s += 1000) {
        PushReads(feed, s, s + 999);
        fast.WaitFor(s + 999);
    }
    other.join();
    stuck.Hold(false);
    PushReads(feed, 20001, 20010);
    stuck.WaitFor(20010);
    fast.WaitFor(20010);
    feed.Stop();
    fast.t.join();
    stuck.t.join();

    // Reads in order and never twice; what a stream lacks is what its gaps count, reads and audit
    // records alike.
    for (Stream* s : {&fast, &stuck}) {
        uint64_t prev = 0, missing = 0, lost = 0, audits = 0;
        for (const Ev& ev : Parse(s->Text())) {
            if (ev.type == "gap") {
                lost += ev.data["lost_events"].get<uint64_t>();
            } else if (ev.type == "audit") {
                ++audits;
                EXPECT_TRUE(ev.id.empty());
            } else {
                ASSERT_EQ(ev.type, "read");
                const uint64_t seq = ev.data["seq"];
                ASSERT_GT(seq, prev) << "a read twice or out of order";
                EXPECT_EQ(ev.id, std::to_string(seq) + ".0");
                missing += seq - prev - 1;
                prev = seq;
            }
        }
        EXPECT_EQ(prev, 20010u);
        EXPECT_EQ(lost, missing + (50 - audits));
        if (s == &fast) {
            EXPECT_EQ(lost, 0u);
        } else {
            EXPECT_GT(lost, 0u) << "the stuck stream fell behind the kept events without a gap";
        }
    }
}

TEST(FeedCore, ResumedStreamStartsAfterItsId)
{
    // Reads 1..6 with events 1 and 2 between them: ids 1.0 2.0 3.0 3.1 4.1 5.1 5.2 6.2.
    EventFeed feed(1024, std::chrono::milliseconds(1));
    PushReads(feed, 1, 3);
    feed.Push("arrive", json{{"seq", 1}}, Kind::Event, 1);
    PushReads(feed, 4, 5);
    feed.Push("tag", json{{"uii", "3000"}}, Kind::Transient, 0); // not replayed
    feed.Push("depart", json{{"seq", 2}}, Kind::Event, 2);
    PushReads(feed, 6, 6);
    EXPECT_EQ(feed.Last(), std::make_pair(uint64_t{6}, uint64_t{2}));

    struct Case {
        uint64_t r, e;
        const char* first; // the first id written
    } cases[] = {
        {0, 0, "1.0"}, {2, 0, "3.0"}, {3, 0, "3.1"}, {3, 1, "4.1"}, {5, 1, "5.2"}, {5, 2, "6.2"},
    };
    for (const Case& c : cases) {
        Stream s(feed, true);
        s.cur.r = c.r;
        s.cur.e = c.e;
        EXPECT_TRUE(feed.Covers(s.cur)) << c.r << "." << c.e;
        ASSERT_TRUE(feed.Next(s.cur, [&](const char* d, size_t n) {
            s.text.append(d, n);
            return true;
        }));
        const auto evs = Parse(s.text);
        ASSERT_FALSE(evs.empty()) << c.r << "." << c.e;
        EXPECT_EQ(evs.front().id, c.first) << c.r << "." << c.e;
        for (const Ev& ev : evs) {
            EXPECT_NE(ev.type, "tag") << "a transient event replayed";
        }
        EXPECT_EQ(evs.back().id, "6.2");
    }

    // Once no stream wanted them, the kept events are gone: a resumed stream is not covered (it
    // goes to the spool), and the ids go on.
    feed.Skip(Kind::Read, 7);
    EventFeed::Cursor cur;
    feed.Open(cur, true);
    cur.r = 6;
    cur.e = 2;
    EXPECT_FALSE(feed.Covers(cur));
    EXPECT_EQ(feed.Last(), std::make_pair(uint64_t{7}, uint64_t{2}));
    PushReads(feed, 8, 8);
    std::string text;
    ASSERT_TRUE(feed.Next(cur, [&](const char* d, size_t n) {
        text.append(d, n);
        return true;
    }));
    ASSERT_EQ(Parse(text).size(), 1u);
    EXPECT_EQ(Parse(text)[0].id, "8.2");
}

TEST(FeedCore, UrgentEventEndsThePauseBetweenWrites)
{
    // An hour between two writes: the second batch comes only because its event is urgent (or the
    // test times out).
    EventFeed feed(1024, std::chrono::hours(1));
    EventFeed::Cursor cur;
    feed.Open(cur, false);
    std::string text;
    const auto append = [&](const char* d, size_t n) {
        text.append(d, n);
        return true;
    };
    PushReads(feed, 1, 1);
    ASSERT_TRUE(feed.Next(cur, append));
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        PushReads(feed, 2, 2); // waits for the next write
        feed.Push("firmware", json{{"percent", 50}}, Kind::Transient, 0, true);
    });
    ASSERT_TRUE(feed.Next(cur, append));
    t.join();
    const auto evs = Parse(text);
    ASSERT_EQ(evs.size(), 3u);
    EXPECT_EQ(evs[1].id, "2.0");
    EXPECT_EQ(evs[2].type, "firmware");
}

TEST(FeedCore, FailedWriteAndStopEndTheStream)
{
    EventFeed feed(1024, std::chrono::milliseconds(1));
    EventFeed::Cursor cur;
    feed.Open(cur, false);
    PushReads(feed, 1, 1);
    EXPECT_FALSE(feed.Next(cur, [](const char*, size_t) { return false; }));
    // A stream waiting for events ends when the feed stops.
    std::thread t([&] {
        while (feed.Next(cur, [](const char*, size_t) { return true; })) {
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    feed.Stop();
    t.join();
}

} // namespace
