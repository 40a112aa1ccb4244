// info, status, reboot, inventory and the tag access commands.
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <memory>

#include <fmt/compile.h>

#include "client_air.h"
#include "client_epc.h"
#include "client_tag.h"
#include "console.h"

namespace console {

namespace {

constexpr uint16_t kCollectMs = 200;  // one collector call; a timeout only means "no report yet"
constexpr uint16_t kAnswerMs = 2000;  // a tag access answer or an inventory stop
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

// The printable text of an identity field, up to its first NUL.
std::string Text(const uint8_t* p, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n && p[i] != 0; ++i) {
        s += (p[i] >= 0x20 && p[i] < 0x7F) ? static_cast<char>(p[i]) : '.';
    }
    return s;
}

int Info()
{
    ReaderInfo info{};
    Check(pelta_grl_get_info(Reader(), &info), "reading the identity");
    uint16_t status = 0;
    Check(pelta_grl_get_device_sta(Reader(), &status), "reading the status word");
    Emit(json{{"block_a", Text(info.block_a, sizeof info.block_a)},
              {"block_b", Text(info.block_b, sizeof info.block_b)},
              {"tail", Text(info.tail, sizeof info.tail)},
              {"status", fmt::format("0x{:04X}", status)}});
    return kExitOk;
}

int Status()
{
    uint16_t status = 0;
    Check(pelta_grl_get_device_sta(Reader(), &status), "reading the status word");
    Emit(json{{"status", fmt::format("0x{:04X}", status)}, {"value", status}});
    return kExitOk;
}

int Reboot()
{
    Confirm("reboot the reader");
    Check(pelta_grl_reboot_device(Reader()), "rebooting the reader");
    Emit(json{{"rebooted", true}});
    return kExitOk;
}

// ---- inventory ------------------------------------------------------------------------------

struct InventoryOptions {
    bool gb = false;
    double seconds = 0;  // 0: no time limit
    uint64_t tags = 0;   // 0: no tag limit
    uint32_t option = 0;
    uint32_t parameter = 0;
};

struct Seen {
    TagUiiRecord last{};
    std::string epc;      // the pure-identity URI, or empty
    std::string epcJson;  // the same as a JSON string, for the report lines
    uint64_t count = 0;
    int64_t firstMs = 0;  // UTC
    int64_t lastMs = 0;
};

// Tags by their UII bytes (a key of up to 15 bytes needs no allocation), and in the order first seen.
using SeenTags = std::unordered_map<std::string, Seen>;

// One report as a JSON line, formatted in place: every field is hex or a time, nothing to escape.
// `epc` is the tag's pure-identity URI as a JSON string (quotes included), or empty.
void AppendReport(std::string& line, const TagUiiRecord& r, std::string_view epc, std::string_view time)
{
    char uii[2 * sizeof r.uii];
    char block[2 * sizeof r.block];
    const size_t uiiLen = std::min<size_t>(r.uii_len, sizeof r.uii);
    const std::string_view u(uii, static_cast<size_t>(client::HexTo(uii, r.uii, uiiLen) - uii));
    const std::string_view b(block, static_cast<size_t>(client::HexTo(block, r.block, sizeof r.block) - block));
    fmt::format_to(std::back_inserter(line), FMT_COMPILE("{{\"uii\":\"{}\""), u);
    if (!epc.empty()) {
        fmt::format_to(std::back_inserter(line), FMT_COMPILE(",\"epc\":{}"), epc);
    }
    fmt::format_to(std::back_inserter(line),
                   FMT_COMPILE(",\"pc\":\"{:04X}\",\"word2\":\"{:04X}\",\"block\":\"{}\",\"time\":\"{}\"}}\n"), r.first,
                   r.second, b, time);
}

class LiveTable {
public:
    void Draw(const std::vector<std::string>& keys, const SeenTags& tags, uint64_t reports, double took, bool final)
    {
        std::vector<std::string> order;
        order.reserve(keys.size());
        for (const auto& k : keys) {
            order.push_back(Hex(reinterpret_cast<const uint8_t*>(k.data()), k.size()));
        }
        winsize ws{};
        const bool sized = ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0;
        const int rows = sized ? ws.ws_row : 24;
        const size_t cols = sized ? ws.ws_col : 80;
        const size_t room = rows > 7 ? static_cast<size_t>(rows - 5) : 2;  // header, "more", summary, a spare line
        // A line that wraps would take two rows and spoil the redraw: the UII column gives way.
        constexpr size_t kFixed = 56;  // every column but the UII, with their gaps
        // A tag whose UII decodes as an EPC is shown by its pure-identity URI.
        for (size_t i = 0; i < keys.size(); ++i) {
            const std::string& epc = tags.at(keys[i]).epc;
            if (!epc.empty()) {
                order[i] = epc;
            }
        }
        size_t longest = 9;
        for (const auto& uii : order) {
            longest = std::max(longest, uii.size());
        }
        const size_t width = std::max<size_t>(8, std::min(longest, cols > kFixed + 1 ? cols - kFixed - 1 : 8));
        auto fit = [width](const std::string& uii) {
            const std::string u = uii.empty() ? "(empty)" : uii;
            return u.size() <= width ? u : u.substr(0, width - 3) + "...";
        };
        auto clip = [cols](std::string line) {
            if (line.size() >= cols) {
                line.resize(cols - 1);
            }
            return line;
        };
        std::string out;
        if (m_lines > 0) {
            out += fmt::format("\x1b[{}A", m_lines);  // back to the table's first line
        }
        out += "\x1b[J";  // clear from there down
        out += Bold(clip(fmt::format("{:>3} {:<{}} {:<4}  {:<4}  {:<12} {:>7} {:>8} {:>8}", "#", "UII / EPC", width, "PC",
                                     "W2", "BLOCK", "COUNT", "FIRST", "LAST"))) +
               "\n";
        size_t lines = 1;
        size_t n = 0;
        for (const auto& uii : order) {
            if (n == room) {
                out += fmt::format("    ... and {} more\n", order.size() - n);
                ++lines;
                break;
            }
            const Seen& s = tags.at(keys[n]);
            const std::string first(m_utc.Of(s.firstMs).substr(11, 8));
            const std::string last(m_utc.Of(s.lastMs).substr(11, 8));
            out += clip(fmt::format("{:>3} {:<{}} {:04X}  {:04X}  {:<12} {:>7} {:>8} {:>8}", n + 1, fit(uii), width,
                                    s.last.first, s.last.second, Hex(s.last.block, sizeof s.last.block), s.count,
                                    first, last)) +
                   "\n";
            ++n;
            ++lines;
        }
        out += fmt::format("{} tags, {} reports in {:.1f} s{}\n", tags.size(), reports, took,
                           final ? "" : Dim("   (Ctrl-C stops)"));
        ++lines;
        m_lines = lines;
        fmt::print(stderr, "{}", out);
    }

private:
    size_t m_lines = 0;
    UtcText m_utc;
};

int Inventory(const InventoryOptions& o)
{
    pelta_session* const h = Reader();
    const client::Air& air = client::AirOf(o.gb);
    const auto start = air.start;
    const auto collect = air.collect;
    const auto stop = air.stop;
    // The live table goes to a terminal on stderr; the reports go to stdout unless it is that
    // same terminal, where the table alone is the result.
    const bool live = S().stderrTty && !S().json;
    const bool lines = S().json || !S().stdoutTty;
    AnnounceInterrupt(!live);  // the collector returns within 200 ms: the table itself shows the stop

    Check(start(h, static_cast<uint8_t>(o.option), o.parameter), "starting the inventory");
    SeenTags tags;
    std::vector<std::string> order;
    uint64_t reports = 0;
    int32_t ended = RC_OK;
    LiveTable table;
    UtcText utc;
    std::string line;
    const auto begin = std::chrono::steady_clock::now();
    auto lastDraw = begin - kRedrawEvery;
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(); };
    auto now = begin;
    while (!InterruptRequested() && (o.seconds <= 0 || now - begin < std::chrono::duration<double>(o.seconds)) &&
           (o.tags == 0 || tags.size() < o.tags)) {
        TagUiiRecord rec;
        // Output waiting in the buffer goes out within 100 ms, also while no report comes.
        const auto due = Out().UntilDue();
        const auto limit = static_cast<uint16_t>(std::clamp<int64_t>(due.count(), 1, kCollectMs));
        const int32_t rc = collect(h, &rec, limit);
        if (InterruptRequested()) {
            break;
        }
        now = std::chrono::steady_clock::now();
        if (rc == RC_OK) {
            ++reports;
            const int64_t ms = NowMs();
            auto [it, fresh] =
                tags.try_emplace(std::string(reinterpret_cast<const char*>(rec.uii), std::min<size_t>(rec.uii_len, sizeof rec.uii)));
            if (fresh) {
                order.push_back(it->first);
                it->second.firstMs = ms;
                it->second.epc = client::EpcUri(rec.first, rec.uii, rec.uii_len);
                it->second.epcJson = it->second.epc.empty() ? std::string() : json(it->second.epc).dump();
            }
            it->second.last = rec;
            it->second.lastMs = ms;
            ++it->second.count;
            if (lines) {
                line.clear();
                AppendReport(line, rec, it->second.epcJson, utc.Of(ms));
                Out().Write(line);
            }
        } else if (rc == RC_TIMEOUT) {
            Out().FlushIfDue();
        } else {
            ended = rc;  // the reader's own report or a broken link ends the collection
            break;
        }
        if (now - lastDraw >= kRedrawEvery) {
            if (live) {
                table.Draw(order, tags, reports, elapsed(), false);
            }
            if (Out().PeerGone()) {
                break;  // nobody reads the reports: stop the reader now, not at the next write
            }
            lastDraw = now;
        }
    }
    const bool interrupted = InterruptRequested();
    const double took = elapsed();
    const int32_t stopped = stop(h, kAnswerMs);

    if (live) {
        table.Draw(order, tags, reports, took, true);
    }
    if (lines) {
        json summary{{"tags", tags.size()}, {"reports", reports}, {"seconds", took},
                     {"interrupted", interrupted}};
        if (ended != RC_OK) {
            summary["ended"] = Pelta_ResultName(ended);
        }
        Print("{}\n", json{{"summary", summary}}.dump());
        if ((!S().json && !live) || S().verbose) {
            fmt::print(stderr, "pelta: {} tags, {} reports in {:.2f} s\n", tags.size(), reports, took);
        }
    }
    if (ended != RC_OK) {
        Note(fmt::format("the reader ended the inventory: {} ({}): {}", Pelta_ResultName(ended), ended,
                         Pelta_ResultText(ended)));
    }
    if (stopped != RC_OK && !interrupted) {
        throw ReaderError{stopped, "stopping the inventory"};
    }
    if (interrupted) {
        throw Interrupted{};
    }
    // A status the reader reports ends the run normally; a failing link does not.
    const bool linkFailed = ended == RC_BAD_REPLY || ended == RC_READ_FAILED || ended == RC_NOT_CONNECTED ||
                            ended == RC_CONNECTION_RESET || ended == RC_SYSTEM_ERROR || ended == RC_WRITE_FAILED;
    return linkFailed ? kExitFailed : kExitOk;
}

// ---- tag access -----------------------------------------------------------------------------

struct TagOptions {
    bool gb = false;
    std::string password = "00000000";
    uint32_t option = 0;
    uint32_t bank = 0;
    uint32_t address = 0;
    uint32_t count = 0;
    std::string words;
    std::vector<uint32_t> lockBytes;
    std::string mask;  // permalock: the lock bits to set
    std::string uii;   // --uii: the one tag to reach
};

json TagJson(const TagRespRecord& r) { return json{{"uii", Hex(r.uii, r.uii_len)}, {"block", Hex(r.block, 6)}}; }

std::vector<uint8_t> Words(const std::string& text, size_t maxWords)
{
    auto data = ParseHex(text, "WORDS");
    if (data.empty() || data.size() % 2 != 0 || data.size() > 2 * maxWords) {
        throw UsageError{fmt::format("WORDS are 1 to {} words in hex, 4 digits a word, such as 1111AAAA", maxWords)};
    }
    return data;
}

// The tag --uii names, or (without it) whichever tag answers; throws ReaderError when the reader's
// rule could not be set to it.
std::vector<uint8_t> UiiOf(const TagOptions& o)
{
    if (o.uii.empty()) {
        return {};
    }
    auto uii = ParseHex(o.uii, "--uii");
    if (uii.empty() || uii.size() > client::kMostSelectUii) {
        throw UsageError{fmt::format("--uii takes 1 to {} bytes in hex, not '{}'", client::kMostSelectUii, o.uii)};
    }
    return uii;
}

void Checked(const client::TagSelection& sel, const client::TagAnswer& a)
{
    if (sel.rc() != RC_OK) {
        throw ReaderError{sel.rc(), sel.step()};
    }
    if (a.rc != RC_OK) {
        throw ReaderError{a.rc, a.step};
    }
}

int TagRead(const TagOptions& o)
{
    const auto pw = ParsePassword(o.password, "--password");
    const auto uii = UiiOf(o);
    client::TagSelection sel(Reader(), client::AirOf(o.gb), uii);
    const auto a = sel.Read(static_cast<uint8_t>(o.option), pw.data(), static_cast<uint8_t>(o.bank),
                            static_cast<uint16_t>(o.address), static_cast<uint8_t>(o.count), kAnswerMs);
    Checked(sel, a);
    json j = TagJson(a.tag);
    j["words"] = a.data.size() / 2;
    j["data"] = Hex(a.data);
    Emit(j);
    return kExitOk;
}

int TagWrite(const TagOptions& o)
{
    const auto pw = ParsePassword(o.password, "--password");
    const auto data = Words(o.words, 123);
    const auto uii = UiiOf(o);
    client::TagSelection sel(Reader(), client::AirOf(o.gb), uii);
    const auto a = sel.Write(static_cast<uint8_t>(o.option), pw.data(), static_cast<uint8_t>(o.bank),
                             static_cast<uint16_t>(o.address), data, kAnswerMs);
    Checked(sel, a);
    json j = TagJson(a.tag);
    j["written"] = data.size() / 2;
    Emit(j);
    return kExitOk;
}

struct WriteEpcOptions {
    std::string text;
    int filter = -1;
    unsigned bits = 0;
    unsigned gcpLength = 0;
};

// The EPC bank from word 1: the PC word, then the EPC; read back and compared.
int TagWriteEpc(const TagOptions& o, const WriteEpcOptions& w)
{
    const auto pw = ParsePassword(o.password, "--password");
    pelta_epc_encode_options opt{w.filter, w.bits, w.gcpLength};
    pelta_epc_encoded e;
    pelta_epc_error err;
    if (pelta_epc_encode(w.text.c_str(), &opt, &e, &err) != PELTA_EPC_OK) {
        throw UsageError{fmt::format("cannot encode '{}': {}{}", w.text, err.message,
                                     err.code == PELTA_EPC_E_NEEDS_PREFIX ? " (give it with --gcp-length)" : "")};
    }
    std::vector<uint8_t> data{static_cast<uint8_t>(e.pc >> 8), static_cast<uint8_t>(e.pc & 0xFF)};
    data.insert(data.end(), e.epc, e.epc + e.length);
    const auto words = static_cast<uint8_t>(data.size() / 2);
    pelta_session* const h = Reader();
    const client::Air& air = client::AirOf(o.gb);
    Check(air.write(h, static_cast<uint8_t>(o.option), pw.data(), 1, 1, words, data.data()), "starting the EPC write");
    TagRespRecord rec;
    Check(air.tag_resp(h, air.write_code, &rec, kAnswerMs), "writing the EPC bank");
    json j = TagJson(rec);

    // The read-back: the same words, from the tag that now carries the new EPC.
    Check(air.read(h, static_cast<uint8_t>(o.option), pw.data(), 1, 1, words), "starting the read-back");
    TagRespRecord back;
    uint8_t got = 0;
    uint8_t readData[246];
    Check(air.read_resp(h, &back, &got, readData, kAnswerMs), "reading the EPC bank back");
    if (got != words || std::memcmp(readData, data.data(), data.size()) != 0) {
        throw ReaderError{RC_BAD_REPLY, "checking the EPC bank",
                          {fmt::format("wrote {}, read back {}", Hex(data.data(), data.size()), Hex(readData, 2u * got))}};
    }
    j["epc"] = client::EpcUri(e.pc, e.epc, e.length);
    j["scheme"] = e.scheme_name;
    j["hex"] = e.hex;
    j["pc"] = fmt::format("{:04X}", e.pc);
    j["written"] = words;
    j["verified"] = true;
    Emit(j);
    return kExitOk;
}

int TagLock(const TagOptions& o)
{
    const auto pw = ParsePassword(o.password, "--password");
    const client::Air& air = client::AirOf(o.gb);
    const size_t want = air.lock_bytes;
    if (o.lockBytes.size() != want) {
        throw UsageError{fmt::format("an {} lock takes {} lock bytes, not {}", o.gb ? "GB" : "ISO", want,
                                     o.lockBytes.size())};
    }
    const auto uii = UiiOf(o);
    // What the lock bytes mean is the reader firmware's: any of them may lock for good.
    Confirm("lock the tag (a lock may be permanent)");
    uint8_t bytes[3] = {};
    for (size_t i = 0; i < want; ++i) {
        bytes[i] = static_cast<uint8_t>(o.lockBytes[i]);
    }
    client::TagSelection sel(Reader(), air, uii);
    const auto a = sel.Lock(pw.data(), bytes, kAnswerMs);
    Checked(sel, a);
    json j = TagJson(a.tag);
    j["locked"] = true;
    Emit(j);
    return kExitOk;
}

int TagKill(const TagOptions& o)
{
    const auto pw = ParsePassword(o.password, "--password");
    const auto uii = UiiOf(o);
    Confirm(uii.empty() ? std::string("kill the tag") : fmt::format("kill the tag {}", Hex(uii)));
    client::TagSelection sel(Reader(), client::AirOf(o.gb), uii);
    const auto a = sel.Kill(pw.data(), kAnswerMs);
    Checked(sel, a);
    json j = TagJson(a.tag);
    j["killed"] = true;
    Emit(j);
    return kExitOk;
}

int TagBlockWrite(const TagOptions& o)
{
    if (o.gb) {
        return TagWrite(o);  // a GB write is one exchange already
    }
    const auto pw = ParsePassword(o.password, "--password");
    const auto data = Words(o.words, 122);
    uint16_t count = static_cast<uint16_t>(data.size() / 2);
    Check(pelta_iso_block_write_tag(Reader(), static_cast<uint8_t>(o.option), pw.data(), static_cast<uint8_t>(o.bank),
                                  static_cast<uint16_t>(o.address), &count, data.data()),
          "block-writing the tag");
    Emit(json{{"written", count}});
    return kExitOk;
}

int TagBlockErase(const TagOptions& o)
{
    const auto pw = ParsePassword(o.password, "--password");
    pelta_session* const h = Reader();
    if (o.gb) {
        Check(pelta_gb_erase_tag(h, static_cast<uint8_t>(o.option), pw.data(), static_cast<uint8_t>(o.bank),
                                static_cast<uint16_t>(o.address), static_cast<uint8_t>(o.count)),
              "starting the erase");
        TagRespRecord rec;
        Check(pelta_get_tag_resp(h, PELTA_CMD_GB_ERASE, &rec, kAnswerMs), "erasing the tag");
        json j = TagJson(rec);
        j["erased"] = o.count;
        Emit(j);
        return kExitOk;
    }
    uint16_t count = static_cast<uint16_t>(o.count);
    Check(pelta_iso_block_erase_tag(h, static_cast<uint8_t>(o.option), pw.data(), static_cast<uint8_t>(o.bank),
                                  static_cast<uint16_t>(o.address), &count),
          "block-erasing the tag");
    Emit(json{{"erased", count}});
    return kExitOk;
}

int TagPermalock(const TagOptions& o)
{
    if (o.gb) {
        throw UsageError{"GB tags have no block permalock; it is an ISO command"};
    }
    const auto pw = ParsePassword(o.password, "--password");
    PermalockParam p{};
    p.bank = static_cast<uint8_t>(o.bank);
    p.pointer = static_cast<uint16_t>(o.address);
    p.range = static_cast<uint8_t>(o.count);
    if (!o.mask.empty()) {
        const auto mask = ParseHex(o.mask, "--set");
        if (mask.size() != 2u * p.range) {
            throw UsageError{fmt::format("--set takes 2 bytes (4 hex digits) a block: {} bytes for {} blocks",
                                         2u * p.range, p.range)};
        }
        p.flag = 1;
        std::memcpy(p.mask, mask.data(), mask.size());
        Confirm(fmt::format("permalock {} block{} of the tag", p.range, p.range == 1 ? "" : "s"));
    }
    uint8_t outByte = 0;
    uint8_t outData[252] = {};
    Check(pelta_iso_block_permalock(Reader(), pw.data(), &p, &outByte, outData), "permalocking");
    json j{{"set", p.flag != 0}};
    if (p.flag == 0) {
        j["lock_bits"] = Hex(outData, 2u * p.range);
    }
    Emit(j);
    return kExitOk;
}

}  // namespace

void AddReaderCommands(CLI::App& app)
{
    On(app.add_subcommand("info", "The reader's identity and status word"), Info);
    On(app.add_subcommand("status", "The reader's 16-bit status word"), Status);
    On(app.add_subcommand("reboot", "Reboot the reader (the link stays open)"), Reboot);

    auto o = std::make_shared<InventoryOptions>();
    auto* inv = app.add_subcommand(
        "inventory",
        "Run an inventory (ISO/IEC 18000-63, or GB/T 29768 with --gb) until --seconds, --tags or Ctrl-C.\n"
        "On a terminal a live table; otherwise, and with --json, one JSON line per tag report");
    inv->add_flag("--gb", o->gb, "GB/T 29768 instead of ISO/IEC 18000-63");
    inv->add_option("--seconds", o->seconds, "Stop after this many seconds (a decimal fraction is allowed)")
        ->type_name("SECONDS")
        ->check(CLI::Validator(
            [](std::string& value) -> std::string {
                char* end = nullptr;
                const double v = std::strtod(value.c_str(), &end);
                if (value.empty() || end != value.c_str() + value.size() || !(v > 0) || v > 1e9) {
                    return fmt::format("'{}' is not a number of seconds above 0, such as 2 or 0.5", value);
                }
                return {};
            },
            ""));
    inv->add_option("--tags", o->tags, "Stop once this many distinct tags were seen")->transform(Num(1, 1000000));
    inv->add_option("--option", o->option, "The inventory option byte")->transform(Num(0, 255));
    inv->add_option("--parameter", o->parameter, "The 32-bit inventory parameter")->transform(Num(0, 0xFFFFFFFF));
    On(inv, [o] { return Inventory(*o); });

    // The tag commands share their options; each takes its own positionals.
    auto* tag = app.add_subcommand("tag", "Tag memory access: read, write, lock, kill, block operations");
    tag->require_subcommand(1);
    auto common = [](CLI::App* sub, TagOptions& t) {
        sub->add_flag("--gb", t.gb, "GB/T 29768 instead of ISO/IEC 18000-63");
        sub->add_option("--password", t.password, "Access (or kill) password, 8 hex digits")
            ->type_name("HEX8")
            ->capture_default_str();
    };
    auto byUii = [](CLI::App* sub, TagOptions& t) {
        sub->add_option("--uii", t.uii,
                        "Reach only the tag with this UII (hex): the reader's select rule (sort rule with --gb) "
                        "is set to it for the access and put back after")
            ->type_name("HEX");
    };
    auto withOption = [](CLI::App* sub, TagOptions& t) {
        sub->add_option("--option", t.option, "The access option byte")->transform(Num(0, 255));
    };
    auto bankAddress = [](CLI::App* sub, TagOptions& t) {
        sub->add_option("BANK", t.bank, "Memory bank (0 reserved, 1 UII/EPC, 2 TID, 3 user)")
            ->required()
            ->transform(Num(0, 255));
        sub->add_option("ADDRESS", t.address, "Word address")->required()->transform(Num(0, 65535));
    };
    auto t = std::make_shared<TagOptions>();

    auto* read = tag->add_subcommand("read", "Read COUNT words at word ADDRESS of memory BANK");
    common(read, *t);
    byUii(read, *t);
    withOption(read, *t);
    bankAddress(read, *t);
    read->add_option("COUNT", t->count, "Words to read")->required()->transform(Num(1, 123));
    On(read, [t] { return TagRead(*t); });

    auto* write = tag->add_subcommand("write", "Write WORDS (hex, 4 digits a word) at word ADDRESS of BANK");
    common(write, *t);
    byUii(write, *t);
    withOption(write, *t);
    bankAddress(write, *t);
    write->add_option("WORDS", t->words, "Words in hex, such as BEEF0102")->required();
    On(write, [t] { return TagWrite(*t); });

    auto we = std::make_shared<WriteEpcOptions>();
    auto* wepc = tag->add_subcommand("write-epc",
                                     "Write an EPC (a URI, element string or Digital Link) and its PC word to the EPC "
                                     "bank, and read it back");
    common(wepc, *t);
    withOption(wepc, *t);
    wepc->add_option("URI", we->text, "urn:epc:id:..., urn:epc:tag:..., (01)...(21)... or https://id.gs1.org/...")
        ->required();
    wepc->add_option("--filter", we->filter, "The filter value (default: the tag URI's, else 0)")->transform(Num(0, 63));
    wepc->add_option("--bits", we->bits, "The scheme's size: 96, 198, ...")->transform(Num(1, 496));
    wepc->add_option("--gcp-length", we->gcpLength, "Digits of the GS1 Company Prefix (element strings, Digital Links)")
        ->transform(Num(6, 12));
    On(wepc, [t, we] { return TagWriteEpc(*t, *we); });

    auto* lock = tag->add_subcommand("lock", "Lock: two lock bytes (ISO) or three (GB)");
    common(lock, *t);
    byUii(lock, *t);
    lock->add_option("BYTES", t->lockBytes, "The lock bytes")->required()->transform(Num(0, 255));
    On(lock, [t] { return TagLock(*t); });

    auto* kill = tag->add_subcommand("kill", "Kill the tag with the kill password (--password)");
    common(kill, *t);
    byUii(kill, *t);
    On(kill, [t] { return TagKill(*t); });

    auto* bw = tag->add_subcommand("block-write", "Write WORDS in one block write (ISO; a plain write with --gb)");
    common(bw, *t);
    withOption(bw, *t);
    bankAddress(bw, *t);
    bw->add_option("WORDS", t->words, "Words in hex, such as BEEF0102")->required();
    On(bw, [t] { return TagBlockWrite(*t); });

    auto* be = tag->add_subcommand("block-erase", "Erase COUNT words (ISO block erase; the GB erase with --gb)");
    common(be, *t);
    withOption(be, *t);
    bankAddress(be, *t);
    be->add_option("COUNT", t->count, "Words to erase")->required()->transform(Num(1, 255));
    On(be, [t] { return TagBlockErase(*t); });

    auto* pl = tag->add_subcommand("permalock",
                                   "Read the permanent lock bits of RANGE blocks from block ADDRESS, or set "
                                   "them with --set (ISO only)");
    common(pl, *t);
    bankAddress(pl, *t);
    pl->add_option("RANGE", t->count, "Number of blocks")->required()->transform(Num(1, 123));
    pl->add_option("--set", t->mask, "Lock bits to set, 4 hex digits a block")->type_name("HEX");
    On(pl, [t] { return TagPermalock(*t); });
}

}  // namespace console
