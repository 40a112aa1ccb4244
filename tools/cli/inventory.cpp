// pelta inventory: each reader collects on a thread of its own with the bulk collector and hands
// its reports, in order, to the main thread, which writes the JSON lines and draws the live table.
// With several readers each thread opens its own reader and starts it as soon as it is open. A
// reader that fails is named on stderr while the others go on; Ctrl-C, --seconds or a closed output
// cancels every reader's wait and stops every reader's inventory, and waits for no pending open.
#include "inventory.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <fmt/compile.h>

#include "client_air.h"
#include "client_epc.h"
#include "console.h"
#include "console_os.h"
#include "link.h"

namespace console {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint16_t kCollectMs = 200;  // one collector call; a timeout only means "no report yet"
constexpr uint16_t kStopMs = 2000;    // the inventory stop's answer
constexpr uint32_t kBurst = 256;      // reports taken by one collector call at most
// Reports waiting for the main thread, of all readers together, before a reader's thread waits for
// room: the output's pace holds the collection back, so that reports wait in the link (and the
// reader), not in an ever-growing queue here.
constexpr size_t kMostWaiting = 4096;  // about 1 MB of records
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

struct Seen {
    TagUiiRecord last{};
    std::string epc;      // the pure-identity URI, or empty
    std::string epcJson;  // the same as a JSON string, for the report lines
    uint64_t count = 0;
    int64_t firstMs = 0;  // UTC
    int64_t lastMs = 0;
};

// Tags by their UII bytes (a key of up to 15 bytes needs no allocation).
using SeenTags = std::unordered_map<std::string, Seen>;

std::string KeyOf(const TagUiiRecord& r)
{
    return std::string(reinterpret_cast<const char*>(r.uii), std::min<size_t>(r.uii_len, sizeof r.uii));
}

// One reader of the run: its link and session, what its thread found, what the main thread saw.
struct Run {
    NamedLink named;
    std::string nameJson;  // the name as a JSON string, quotes included
    pelta_session* session = nullptr;
    // Set by the reader's thread before it says it is done.
    int32_t ended = RC_OK;    // the collector's result that ended the collection (a status, a failure)
    int32_t startRc = RC_OK;  // the start's result
    int32_t stopRc = RC_OK;   // the stop's result
    bool done = false;        // the thread has finished (under the lock)
    bool noted = false;       // its end was seen by the main thread
    std::string note;         // what to say on stderr about its end, held back while the table is drawn
    std::optional<ReaderError> error;  // the same for a failed start
    // With several readers each thread opens its own reader; set before `done` or `opening` goes.
    bool opening = false;                  // the open is under way (under the lock)
    bool abandoned = false;                // the run ended first: the thread closes what it opens
    std::optional<ReaderError> openError;  // the open's failure, said by the main thread
    std::string openFailure;
    // The main thread's own.
    SeenTags tags;
    uint64_t reports = 0;
    std::string failure;  // what failed, for the table and the summary; empty when nothing did
};

// A report on its way from a reader's thread to the main thread.
struct Report {
    size_t reader;
    int64_t ms;
    TagUiiRecord record;
};

// What the reader threads hand over; the main thread swaps it out at each wake.
struct Handover {
    std::mutex lock;
    std::condition_variable wake;  // the main thread's: reports are waiting, or a reader is done
    std::condition_variable room;  // the readers': the main thread took the waiting reports
    std::vector<Report> reports;
    std::atomic<bool> stop{false};
};

// What the main thread shares with the readers' threads: a thread whose open is still pending
// when the run ends is left to finish on its own, and keeps this alive till then.
struct Shared {
    std::vector<Run> runs;
    Handover h;
};

bool IsLinkFailure(int32_t rc)
{
    return rc == RC_BAD_REPLY || rc == RC_READ_FAILED || rc == RC_NOT_CONNECTED || rc == RC_CONNECTION_RESET ||
           rc == RC_SYSTEM_ERROR || rc == RC_WRITE_FAILED || rc == RC_INVALID_HANDLE;
}

// The thread of one reader: the start, bursts from the bulk collector until the run stops, the
// reader ends it or its link fails (or, with --tags, it has seen that many tags), then the stop.
void Collect(Run& run, size_t index, const client::Air& air, const InventoryOptions& o, Handover& h)
{
    pelta_session* const s = run.session;
    // A reader opened after the run's end is not started (nor stopped).
    const bool starts = !h.stop.load();
    if (starts) {
        run.startRc = air.start(s, static_cast<uint8_t>(o.option), o.parameter);
    }
    if (starts && run.startRc == RC_OK) {
        std::vector<TagUiiRecord> burst(kBurst);
        std::unordered_set<std::string> distinct;
        bool enough = false;
        while (!h.stop.load() && !enough) {
            uint32_t n = 0;
            const int32_t rc = air.collect_many(s, burst.data(), kBurst, &n, kCollectMs);
            if (rc == RC_TIMEOUT || rc == PELTA_CANCELLED) {
                continue;  // no report yet, or the run's stop woke the wait
            }
            if (rc != RC_OK) {
                run.ended = rc;  // the reader's own report or a broken link
                break;
            }
            const int64_t ms = NowMs();
            std::unique_lock<std::mutex> held(h.lock);
            h.room.wait(held, [&h] { return h.reports.size() < kMostWaiting || h.stop.load(); });
            const bool first = h.reports.empty();  // the main thread may be waiting for it
            for (uint32_t i = 0; i < n && !enough; ++i) {
                h.reports.push_back(Report{index, ms, burst[i]});
                if (o.tags != 0) {
                    distinct.insert(KeyOf(burst[i]));
                    enough = distinct.size() >= o.tags;
                }
            }
            if (first) {
                h.wake.notify_one();
            }
        }
        if (!IsLinkFailure(run.ended)) {
            // The run's cancel may land on the stop itself: it goes once more then.
            run.stopRc = air.stop(s, kStopMs);
            if (run.stopRc == PELTA_CANCELLED) {
                run.stopRc = air.stop(s, kStopMs);
            }
        }
    }
    {
        std::lock_guard<std::mutex> held(h.lock);
        run.done = true;
    }
    h.wake.notify_one();
}

// The thread of one of several readers: its own open, so that a reader slow to connect holds back
// no other, then its collection. The run may end while the open is pending; the main thread does
// not wait for it then, and the thread closes what it opened.
void OpenAndCollect(std::shared_ptr<Shared> shared, size_t index, const client::Air& air, const InventoryOptions& o)
{
    Run& run = shared->runs[index];
    Handover& h = shared->h;
    pelta_session* s = nullptr;
    std::optional<ReaderError> error;
    std::string failure;
    try {
        s = OpenLink(run.named.link, run.named.name);
    } catch (const ReaderError& e) {
        error = e;
    } catch (const LinkFailure& e) {
        failure = e.message;
    } catch (const UsageError& e) {
        failure = e.message;
    }
    {
        std::lock_guard<std::mutex> held(h.lock);
        if (run.abandoned) {
            if (s != nullptr) {
                pelta_session_close(s);
            }
            return;
        }
        run.opening = false;
        run.session = s;
        run.openError = std::move(error);
        run.openFailure = std::move(failure);
        if (s == nullptr) {
            run.done = true;
        }
    }
    if (s == nullptr) {
        h.wake.notify_one();
        return;
    }
    Collect(run, index, air, o, h);
}

// One report as a JSON line, formatted in place: every field is hex or a time, nothing to escape.
// `reader` and `epc` are JSON strings (quotes included), or empty.
void AppendReport(std::string& line, std::string_view reader, const TagUiiRecord& r, std::string_view epc,
                  std::string_view time)
{
    char uii[2 * sizeof r.uii];
    char block[2 * sizeof r.block];
    const size_t uiiLen = std::min<size_t>(r.uii_len, sizeof r.uii);
    const std::string_view u(uii, static_cast<size_t>(client::HexTo(uii, r.uii, uiiLen) - uii));
    const std::string_view b(block, static_cast<size_t>(client::HexTo(block, r.block, sizeof r.block) - block));
    if (reader.empty()) {
        fmt::format_to(std::back_inserter(line), FMT_COMPILE("{{\"uii\":\"{}\""), u);
    } else {
        fmt::format_to(std::back_inserter(line), FMT_COMPILE("{{\"reader\":{},\"uii\":\"{}\""), reader, u);
    }
    if (!epc.empty()) {
        fmt::format_to(std::back_inserter(line), FMT_COMPILE(",\"epc\":{}"), epc);
    }
    fmt::format_to(std::back_inserter(line),
                   FMT_COMPILE(",\"pc\":\"{:04X}\",\"word2\":\"{:04X}\",\"block\":\"{}\",\"time\":\"{}\"}}\n"), r.first,
                   r.second, b, time);
}

// A row of the table: a reader and one of its tags, in the order first seen.
struct Row {
    size_t reader;
    std::string key;
};

class LiveTable {
public:
    // With several readers each row names its reader, and a reader that failed says so below.
    void Draw(const std::vector<Row>& rows, const std::vector<Run>& runs, uint64_t reports, double took, bool final)
    {
        const bool several = runs.size() > 1;
        std::vector<std::string> shown;  // each row's UII, or its EPC URI when it decodes as one
        shown.reserve(rows.size());
        size_t longest = 9;
        for (const Row& r : rows) {
            const std::string& epc = runs[r.reader].tags.at(r.key).epc;
            shown.push_back(!epc.empty() ? epc : Hex(reinterpret_cast<const uint8_t*>(r.key.data()), r.key.size()));
            longest = std::max(longest, shown.back().size());
        }
        size_t nameWidth = 0;
        if (several) {
            nameWidth = 6;
            for (const Run& run : runs) {
                nameWidth = std::max(nameWidth, run.named.name.size());
            }
            nameWidth = std::min<size_t>(nameWidth, 24);
        }
        size_t failed = 0;
        for (const Run& run : runs) {
            failed += run.failure.empty() ? 0U : 1U;
        }
        const auto size = os::TerminalSize();
        const int screenRows = size ? size->first : 24;
        const size_t cols = size ? static_cast<size_t>(size->second) : 80;
        // Header, "more", summary, a spare line, and a line for each failed reader.
        const size_t reserved = 5 + failed;
        const size_t room = static_cast<size_t>(screenRows) > reserved + 2 ? static_cast<size_t>(screenRows) - reserved : 2;
        // A line that wraps would take two rows and spoil the redraw: the UII column gives way.
        const size_t fixed = 56 + (several ? nameWidth + 1 : 0);  // every column but the UII, with their gaps
        const size_t width = std::max<size_t>(8, std::min(longest, cols > fixed + 1 ? cols - fixed - 1 : 8));
        auto fit = [](const std::string& text, size_t w) {
            const std::string t = text.empty() ? "(empty)" : text;
            return t.size() <= w ? t : t.substr(0, w - 3) + "...";
        };
        auto clip = [cols](std::string line) {
            if (line.size() >= cols) {
                line.resize(cols - 1);
            }
            return line;
        };
        auto reader = [&](const std::string& name) {
            return several ? fmt::format("{:<{}} ", fit(name, nameWidth), nameWidth) : std::string();
        };
        // From the line's start: the terminal may have echoed "^C" where the cursor stood.
        std::string out = "\r";
        if (m_lines > 0) {
            out += fmt::format("\x1b[{}A", m_lines);  // back to the table's first line
        }
        out += "\x1b[J";  // clear from there down
        out += Bold(clip(fmt::format("{:>3} {}{:<{}} {:<4}  {:<4}  {:<12} {:>7} {:>8} {:>8}", "#", reader("READER"),
                                     "UII / EPC", width, "PC", "W2", "BLOCK", "COUNT", "FIRST", "LAST"))) +
               "\n";
        size_t lines = 1;
        for (size_t n = 0; n < rows.size(); ++n) {
            if (n == room) {
                out += fmt::format("    ... and {} more\n", rows.size() - n);
                ++lines;
                break;
            }
            const Run& run = runs[rows[n].reader];
            const Seen& s = run.tags.at(rows[n].key);
            const std::string first(m_utc.Of(s.firstMs).substr(11, 8));
            const std::string last(m_utc.Of(s.lastMs).substr(11, 8));
            out += clip(fmt::format("{:>3} {}{:<{}} {:04X}  {:04X}  {:<12} {:>7} {:>8} {:>8}", n + 1,
                                    reader(run.named.name), fit(shown[n], width), width, s.last.first, s.last.second,
                                    Hex(s.last.block, sizeof s.last.block), s.count, first, last)) +
                   "\n";
            ++lines;
        }
        for (const Run& run : runs) {
            if (!run.failure.empty()) {
                out += clip(Red(fmt::format("    {}: {}", run.named.name, run.failure))) + "\n";
                ++lines;
            }
        }
        size_t tags = 0;
        for (const Run& run : runs) {
            tags += run.tags.size();
        }
        const std::string on =
            several ? fmt::format(" from {} readers{}", runs.size(), failed > 0 ? fmt::format(", {} failed", failed) : "")
                    : std::string();
        out += fmt::format("{} tags, {} reports in {:.1f} s{}{}\n", tags, reports, took, on,
                           final ? "" : Dim("   (Ctrl-C stops)"));
        ++lines;
        m_lines = lines;
        fmt::print(stderr, "{}", out);
    }

private:
    size_t m_lines = 0;
    UtcText m_utc;
};

// A reader that could not be opened, named on stderr (or, `hold`, after the live table) while the
// others go on.
void NoteOpenFailure(Run& run, bool hold)
{
    if (run.openError) {
        ReaderError e = *run.openError;
        e.reader = run.named.name;
        run.failure = fmt::format("not opened: {}", Pelta_ResultName(e.rc));
        if (hold) {
            run.error = e;
        } else {
            PrintFailure(e);
        }
    } else if (!run.openFailure.empty()) {
        const std::string text = fmt::format("{}: {}", run.named.name, run.openFailure);
        if (hold) {
            run.note = text;
        } else {
            Note(text);
        }
        if (S().json) {
            Emit(json{{"ok", false}, {"reader", run.named.name}, {"error", {{"text", run.openFailure}}}});
        }
        run.failure = "not opened: " + run.openFailure;
    }
}

// How a reader's collection ended, when that was not the run's own stop: said on stderr at once,
// or (`hold`) kept for after the live table, which shows the failure in its own line meanwhile.
void NoteEnd(Run& run, bool several, bool hold)
{
    auto say = [&](std::string text) {
        if (hold) {
            run.note = std::move(text);
        } else {
            Note(text);
        }
    };
    run.noted = true;
    const std::string who = several ? run.named.name + ": " : std::string();
    if (run.startRc != RC_OK) {
        run.failure = fmt::format("could not start: {}", Pelta_ResultName(run.startRc));
        if (several) {
            run.error = ReaderError{run.startRc, "starting the inventory", {}, run.named.name};
            if (!hold) {
                PrintFailure(*run.error);
            }
        }
        return;
    }
    if (run.ended != RC_OK) {
        if (IsLinkFailure(run.ended)) {
            run.failure = fmt::format("the link failed: {}", Pelta_ResultName(run.ended));
            say(fmt::format("{}the link failed during the inventory: {} ({}): {}{}", who,
                             Pelta_ResultName(run.ended), run.ended, Pelta_ResultText(run.ended),
                             several ? "; the other readers go on" : ""));
        } else {
            say(fmt::format("{}the reader ended the inventory: {} ({}): {}", who, Pelta_ResultName(run.ended),
                             run.ended, Pelta_ResultText(run.ended)));
        }
    }
}

// The main thread's part: the reports into the tables and the output, the stop of the run.
class Collation {
public:
    Collation(std::vector<Run>& runs, bool lines) : m_runs(runs), m_lines(lines) {}

    void Take(const Report& r)
    {
        Run& run = m_runs[r.reader];
        ++run.reports;
        ++m_reports;
        auto [it, fresh] = run.tags.try_emplace(KeyOf(r.record));
        if (fresh) {
            m_rows.push_back(Row{r.reader, it->first});
            it->second.firstMs = r.ms;
            it->second.epc = client::EpcUri(r.record.first, r.record.uii, r.record.uii_len);
            it->second.epcJson = it->second.epc.empty() ? std::string() : json(it->second.epc).dump();
        }
        it->second.last = r.record;
        it->second.lastMs = r.ms;
        ++it->second.count;
        if (m_lines) {
            m_line.clear();
            AppendReport(m_line, m_runs.size() > 1 ? run.nameJson : std::string_view(), r.record, it->second.epcJson,
                         m_utc.Of(r.ms));
            Out().Write(m_line);
        }
    }

    const std::vector<Row>& Rows() const { return m_rows; }
    uint64_t Reports() const { return m_reports; }

private:
    std::vector<Run>& m_runs;
    bool m_lines;
    std::vector<Row> m_rows;
    uint64_t m_reports = 0;
    UtcText m_utc;
    std::string m_line;
};

}  // namespace

int Inventory(const InventoryOptions& o)
{
    const client::Air& air = client::AirOf(o.gb);
    const auto shared = std::make_shared<Shared>();
    std::vector<Run>& runs = shared->runs;
    Handover& h = shared->h;
    for (NamedLink& named : LinksOf(Wanted())) {
        Run run;
        run.nameJson = json(named.name).dump();
        run.named = std::move(named);
        runs.push_back(std::move(run));
    }
    const bool several = runs.size() > 1;
    // The live table goes to a terminal on stderr; the reports go to stdout unless it is that
    // same terminal, where the table alone is the result.
    const bool live = S().stderrTty && !S().json;
    const bool lines = S().json || !S().stdoutTty;
    AnnounceInterrupt(!live);  // the collectors are cancelled at once: the table itself shows the stop

    std::vector<std::thread> threads;
    if (!several) {
        // One reader: a failing open is the command's failure.
        runs[0].session = OpenLink(runs[0].named.link, runs[0].named.name);
        S().reader = runs[0].session;  // closed by main, as every command's link
    }
    {
        // The console's stop handler runs on the main thread, which then cancels every reader's wait.
        const os::StopSignalsStayHere blocked;
        if (several) {
            // Each reader opens on its own thread and starts as soon as it is open.
            for (size_t i = 0; i < runs.size(); ++i) {
                runs[i].opening = true;
                threads.emplace_back(OpenAndCollect, shared, i, std::cref(air), std::cref(o));
            }
        } else {
            threads.emplace_back(Collect, std::ref(runs[0]), 0, std::cref(air), std::cref(o), std::ref(h));
        }
    }
    Collation collation(runs, lines);
    LiveTable table;
    const auto begin = Clock::now();
    auto lastDraw = begin - kRedrawEvery;
    auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - begin).count(); };
    bool stopping = false;
    bool interrupted = false;
    auto stopAll = [&] {
        if (!stopping) {
            stopping = true;
            std::lock_guard<std::mutex> held(h.lock);
            h.stop.store(true);
            h.room.notify_all();
            for (const Run& run : runs) {
                if (run.session != nullptr) {
                    pelta_session_cancel(run.session);
                }
            }
        }
    };
    std::vector<Report> taken;
    for (;;) {
        bool allDone = true;
        {
            std::unique_lock<std::mutex> held(h.lock);
            const auto due = std::min<std::chrono::milliseconds>(Out().UntilDue(), kRedrawEvery);
            h.wake.wait_for(held, std::max(due, std::chrono::milliseconds(1)),
                            [&] { return !h.reports.empty() || std::any_of(runs.begin(), runs.end(), [](const Run& r) {
                                             return r.done && !r.noted;
                                         }); });
            taken.swap(h.reports);
            h.room.notify_all();
            for (Run& run : runs) {
                // Once the run is stopping, an open still pending is not waited for.
                allDone = allDone && (run.done || (stopping && run.opening));
            }
            if (allDone && stopping) {
                for (Run& run : runs) {
                    if (run.opening) {
                        run.abandoned = true;  // its thread closes what it opens, and is not joined
                    }
                }
            }
        }
        for (const Report& r : taken) {
            collation.Take(r);
        }
        taken.clear();
        for (Run& run : runs) {
            bool done = false;
            {
                std::lock_guard<std::mutex> held(h.lock);
                done = run.done;
            }
            if (done && !run.noted) {
                if (run.session != nullptr) {
                    NoteEnd(run, several, live);
                } else {
                    run.noted = true;
                    NoteOpenFailure(run, live);
                }
            }
        }
        if (allDone) {
            break;
        }
        if (InterruptRequested()) {
            interrupted = true;
            stopAll();
        }
        if (o.seconds > 0 && elapsed() >= o.seconds) {
            stopAll();
        }
        Out().FlushIfDue();
        const auto now = Clock::now();
        if (now - lastDraw >= kRedrawEvery) {
            if (live) {
                table.Draw(collation.Rows(), runs, collation.Reports(), elapsed(), false);
            }
            if (Out().PeerGone()) {
                stopAll();  // nobody reads the reports: stop the readers now, not at the next write
            }
            lastDraw = now;
        }
    }
    for (size_t i = 0; i < threads.size(); ++i) {
        if (runs[i].abandoned) {
            threads[i].detach();
            runs[i].failure = "not opened: interrupted";
            if (!live) {
                Note(fmt::format("{}: {}", runs[i].named.name, runs[i].failure));
            }
        } else {
            threads[i].join();
        }
    }
    interrupted = interrupted || InterruptRequested();
    const double took = elapsed();
    if (several) {
        for (Run& run : runs) {
            if (run.session != nullptr) {
                pelta_session_close(run.session);
                run.session = nullptr;
            }
        }
    }

    // A status the reader reports ends its run normally; a failing link, start or stop does not.
    size_t failed = 0;
    for (Run& run : runs) {
        if (run.failure.empty() && run.stopRc != RC_OK && !interrupted) {
            run.failure = fmt::format("could not stop: {}", Pelta_ResultName(run.stopRc));
            if (several) {
                PrintFailure(ReaderError{run.stopRc, "stopping the inventory", {}, run.named.name});
            }
        }
        failed += run.failure.empty() ? 0U : 1U;
    }
    if (live) {
        table.Draw(collation.Rows(), runs, collation.Reports(), took, true);
        for (const Run& run : runs) {
            if (!run.note.empty()) {
                Note(run.note);
            }
            if (run.error) {
                PrintFailure(*run.error);
            }
        }
    }
    if (!several && runs[0].startRc != RC_OK) {
        throw ReaderError{runs[0].startRc, "starting the inventory"};
    }
    size_t tags = 0;
    for (const Run& run : runs) {
        tags += run.tags.size();
    }
    if (lines) {
        if (several) {
            for (const Run& run : runs) {
                json summary{{"reader", run.named.name}, {"tags", run.tags.size()}, {"reports", run.reports}};
                if (run.ended != RC_OK) {
                    summary["ended"] = Pelta_ResultName(run.ended);
                }
                if (!run.failure.empty()) {
                    summary["failed"] = run.failure;
                }
                Print("{}\n", json{{"summary", summary}}.dump());
            }
        }
        // Milliseconds are all a person or a program needs of the run's length.
        json summary{{"tags", tags},
                     {"reports", collation.Reports()},
                     {"seconds", std::round(took * 1000) / 1000},
                     {"interrupted", interrupted}};
        if (several) {
            summary["readers"] = runs.size();
            summary["failed"] = failed;
        } else if (runs[0].ended != RC_OK) {
            summary["ended"] = Pelta_ResultName(runs[0].ended);
        }
        Print("{}\n", json{{"summary", summary}}.dump());
        if ((!S().json && !live) || S().verbose) {
            fmt::print(stderr, "pelta: {} tags, {} reports in {:.2f} s{}\n", tags, collation.Reports(), took,
                       several ? fmt::format(" from {} readers, {} failed", runs.size(), failed) : "");
        }
    }
    if (!several) {
        const Run& run = runs[0];
        if (run.stopRc != RC_OK && !interrupted) {
            throw ReaderError{run.stopRc, "stopping the inventory"};
        }
    }
    if (interrupted) {
        throw Interrupted{};
    }
    return failed > 0 ? kExitFailed : kExitOk;
}

}  // namespace console
