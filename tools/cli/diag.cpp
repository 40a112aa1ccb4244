// diag: the reader's factory-test and calibration commands: registers, watches, RF test modes, SJC
// calibration, the device log and the sensitivity capture.

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "console.h"
#include "console_os.h"

namespace console {

namespace {

constexpr uint8_t kRegLongForm = 0x01;  // bit 0 of an entry's op: the 7-byte wire form

uint8_t U8(uint32_t v) { return static_cast<uint8_t>(v); }
uint16_t U16(uint32_t v) { return static_cast<uint16_t>(v); }

// ---- registers ------------------------------------------------------------------------------

struct RegOptions {
    std::vector<std::string> entries;  // OP:ADDRESS[:VALUE]
    std::vector<uint32_t> addresses;
    uint32_t address = 0;
    uint32_t value = 0;
    uint32_t readOp = 0x00;
    uint32_t writeOp = 0x02;
};

int Batch(const std::vector<RegEntry>& entries)
{
    size_t wire = 0;
    for (const auto& e : entries) {
        wire += (e.op & kRegLongForm) != 0 ? 7 : 5;
    }
    if (entries.empty() || wire > 254) {
        throw UsageError{fmt::format("a batch holds 1 to 50 entries (254 bytes on the wire), not {} bytes", wire)};
    }
    RegBatchResult r{};
    Check(pelta_test_batch_read_write_regs(Reader(), static_cast<uint8_t>(entries.size()), entries.data(), &r),
          "the register batch");
    json regs = json::array();
    for (size_t i = 0; i < entries.size() && 2 * i + 1 < sizeof r.data; ++i) {
        const uint16_t v = static_cast<uint16_t>(r.data[2 * i] << 8 | r.data[2 * i + 1]);
        regs.push_back(json{{"op", fmt::format("0x{:02X}", entries[i].op)},
                            {"address", fmt::format("0x{:04X}", entries[i].address)},
                            {"value", fmt::format("0x{:04X}", v)}});
    }
    Emit(json{{"count", r.first}, {"errors", r.second}, {"registers", regs}});
    return kExitOk;
}

int RegRead(const RegOptions& o)
{
    std::vector<RegEntry> e;
    for (const uint32_t a : o.addresses) {
        e.push_back(RegEntry{U8(o.readOp), U16(a), 0, 0});
    }
    return Batch(e);
}

int RegWrite(const RegOptions& o)
{
    return Batch({RegEntry{U8(o.writeOp), U16(o.address), 0, U16(o.value)}});
}

int RegBatch(const RegOptions& o)
{
    std::vector<RegEntry> e;
    for (const auto& text : o.entries) {
        std::vector<std::string> parts;
        size_t from = 0;
        for (size_t at; (at = text.find(':', from)) != std::string::npos; from = at + 1) {
            parts.push_back(text.substr(from, at - from));
        }
        parts.push_back(text.substr(from));
        if (parts.size() < 2 || parts.size() > 3) {
            throw UsageError{fmt::format("a batch entry is OP:ADDRESS[:VALUE], not '{}'", text)};
        }
        e.push_back(RegEntry{U8(static_cast<uint32_t>(NumberIn(parts[0], 0, 255, "OP"))),
                             U16(static_cast<uint32_t>(NumberIn(parts[1], 0, 0xFFFF, "ADDRESS"))), 0,
                             U16(parts.size() > 2 ? static_cast<uint32_t>(NumberIn(parts[2], 0, 0xFFFF, "VALUE"))
                                                  : 0u)});
    }
    return Batch(e);
}

// ---- watches --------------------------------------------------------------------------------

struct WatchOptions {
    std::string which;  // cr, int, fifo
    uint32_t setting = 0;
    std::string onOff;
};

int WatchSet(const WatchOptions& o)
{
    pelta_session* const h = Reader();
    const uint16_t s = U16(o.setting);
    Check(o.which == "cr" ? pelta_test_set_watch_cr(h, s)
          : o.which == "int" ? pelta_test_set_watch_int(h, s)
                             : pelta_test_set_watch_fifo(h, s),
          "setting the watch");
    Emit(json{{"watch", o.which}, {"setting", s}});
    return kExitOk;
}

int WatchSwitch(const WatchOptions& o)
{
    pelta_session* const h = Reader();
    const uint8_t on = o.onOff == "on" ? 1 : 0;
    Check(o.which == "cr" ? pelta_test_switch_watch_cr(h, U16(o.setting), on)
          : o.which == "int" ? pelta_test_switch_watch_int(h, on)
                             : pelta_test_switch_watch_fifo(h, on),
          "switching the watch");
    Emit(json{{"watch", o.which}, {"on", on != 0}});
    return kExitOk;
}

int WatchRead(const WatchOptions& o)
{
    pelta_session* const h = Reader();
    json j{{"watch", o.which}};
    if (o.which == "cr") {
        uint16_t header = 0;
        uint8_t count = 62;
        CrLogRecord rec[62];
        Check(pelta_test_read_cr_log(h, &header, &count, rec), "reading the CR log");
        json list = json::array();
        for (uint8_t i = 0; i < count; ++i) {
            list.push_back(json{{"first", rec[i].first}, {"second", rec[i].second}, {"third", rec[i].third}});
        }
        j["header"] = header;
        j["records"] = list;
    } else if (o.which == "int") {
        uint16_t header = 0;
        uint8_t count = 62;
        IntStatusRecord rec[62];
        Check(pelta_test_read_int_status(h, &header, &count, rec), "reading the Int status");
        json list = json::array();
        for (uint8_t i = 0; i < count; ++i) {
            list.push_back(json{{"first", rec[i].first}, {"second", rec[i].second}});
        }
        j["header"] = header;
        j["records"] = list;
    } else {
        uint32_t header = 0;
        uint8_t count = 255;
        uint8_t data[255];
        Check(pelta_test_read_fifo(h, &header, &count, data), "reading the FIFO watch");
        j["header"] = header;
        j["data"] = Hex(data, count);
    }
    Emit(j);
    return kExitOk;
}

// ---- RF test modes --------------------------------------------------------------------------

struct RfOptions {
    uint32_t value = 0;
    uint32_t second = 0;
    uint32_t third = 0;
    int32_t ms = 2000;
    std::vector<uint32_t> scale;
    std::string payload;
};

std::vector<uint8_t> Payload(const std::string& text)
{
    auto p = ParseHex(text, "PAYLOAD");
    if (p.size() > 250) {
        throw UsageError{"PAYLOAD holds at most 250 bytes"};
    }
    return p;
}

// ---- SJC ------------------------------------------------------------------------------------

struct SjcOptions {
    uint32_t mode = 0;
    std::vector<uint32_t> settings;  // sens-test: seven settings
    uint32_t kind = 0;
    uint32_t selector = 0;
    std::vector<uint32_t> words;  // query: three 16-bit values
    std::vector<uint32_t> bytes;  // query: three bytes
    std::string block;            // manual and auto: 4 bytes in hex
    uint32_t frames = 0;          // auto: stop after this many frames (0: when a wait times out)
    uint32_t ms = 1000;
};

std::vector<uint8_t> Block4(const std::string& text)
{
    auto b = ParseHex(text, "BLOCK");
    if (b.size() != 4) {
        throw UsageError{"BLOCK takes four bytes, 8 hex digits"};
    }
    return b;
}

int SensTest(const SjcOptions& o)
{
    if (o.settings.size() != 7) {
        throw UsageError{"sens-test takes MODE and seven settings"};
    }
    SensTestParam p{};
    p.first = o.settings[0];
    p.second = U8(o.settings[1]);
    p.third = U8(o.settings[2]);
    p.fourth = U16(o.settings[3]);
    p.fifth = U16(o.settings[4]);
    p.sixth = o.settings[5];
    p.seventh = U8(o.settings[6]);
    SensTestResult r{};
    Check(pelta_cp_sens_test(Reader(), U8(o.mode), &p, &r), "the sensitivity test");
    Emit(json{{"first", r.first}, {"second", r.second}, {"third", r.third}, {"fourth", r.fourth},
              {"fifth", r.fifth}, {"sixth", r.sixth}});
    return kExitOk;
}

int SjcQuery(const SjcOptions& o)
{
    if (o.words.size() != 3 || o.bytes.size() != 3) {
        throw UsageError{"query takes --words W1 W2 W3 and --bytes B1 B2 B3"};
    }
    uint8_t block[9] = {};
    for (size_t i = 0; i < 3; ++i) {
        const uint16_t w = U16(o.words[i]);
        std::memcpy(block + 2 + 2 * i, &w, 2);  // host-order 16-bit values at bytes 2, 4 and 6
    }
    const uint8_t expected = o.kind == 0 ? 3 : 5;
    uint8_t result[5] = {};
    Check(pelta_cp_query(Reader(), U8(o.kind), U8(o.selector), block, U8(o.bytes[0]), U8(o.bytes[1]),
                         U8(o.bytes[2]), expected, result),
          "the SJC query");
    Emit(json{{"kind", o.kind}, {"result", Hex(result, expected)}});
    return kExitOk;
}

int SjcAuto(const SjcOptions& o)
{
    const auto block = Block4(o.block);
    pelta_session* const h = Reader();
    Check(pelta_cp_auto_sjc(h, block.data()), "starting the automatic SJC run");
    json frames = json::array();
    while (!InterruptRequested() && (o.frames == 0 || frames.size() < o.frames)) {
        SjcDataRecord r{};
        const int32_t rc = pelta_cp_get_sjc_data(h, U8(o.selector), &r, static_cast<int32_t>(o.ms));
        if (rc == RC_TIMEOUT && !frames.empty()) {
            break;  // the run has ended
        }
        if (InterruptRequested()) {
            break;
        }
        Check(rc, "collecting the SJC data");
        const json f{{"first", r.first}, {"data", Hex(r.data, std::min<size_t>(r.count, sizeof r.data))}};
        if (S().json) {
            Print("{}\n", f.dump());
        }
        frames.push_back(f);
    }
    if (S().json) {
        Print("{}\n", json{{"summary", {{"frames", frames.size()}}}}.dump());
    } else {
        Emit(json{{"frames", frames}});
    }
    if (InterruptRequested()) {
        throw Interrupted{};
    }
    return kExitOk;
}

// ---- device log -----------------------------------------------------------------------------

int Log(std::optional<uint32_t> length, uint32_t ms)
{
    pelta_session* const h = Reader();
    if (length) {
        Check(pelta_test_set_log_len(h, U16(*length)), "setting the log length");
    }
    Check(pelta_test_read_log(h), "starting the log read-out");
    std::vector<uint8_t> log;
    unsigned frames = 0;
    while (!InterruptRequested()) {
        uint8_t count = 0;
        uint8_t buf[255];
        const int32_t rc = pelta_test_get_read_log_resp(h, &count, buf, static_cast<uint16_t>(ms));
        if (rc == RC_TIMEOUT && frames > 0) {
            break;  // the read-out has ended
        }
        Check(rc, "reading the log");
        ++frames;
        log.insert(log.end(), buf, buf + count);
    }
    std::string text;
    for (const uint8_t c : log) {
        text += (c >= 0x20 && c < 0x7F) || c == '\n' ? static_cast<char>(c) : '.';
    }
    if (S().json) {
        Emit(json{{"frames", frames}, {"bytes", log.size()}, {"hex", Hex(log)}, {"text", text}});
    } else {
        Print("{}{}", text, text.empty() || text.back() == '\n' ? "" : "\n");
        fmt::print(stderr, "pelta: {} log bytes in {} frames\n", log.size(), frames);
    }
    if (InterruptRequested()) {
        throw Interrupted{};
    }
    return kExitOk;
}

// ---- sensitivity capture --------------------------------------------------------------------

// The capture call names its file in UTF-16.
std::u16string Utf16(const std::string& s)
{
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size()) {
            throw UsageError{fmt::format("the file name '{}' is not UTF-8", s)};
        }
        uint32_t cp = n == 1 ? c : c & (0xFFu >> (n + 1));
        for (size_t k = 1; k < n; ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
        }
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

struct SensOptions {
    std::string file;
    uint32_t selector = 0;
    uint32_t value = 0;
    uint32_t ms = 2000;
};

uintmax_t SizeOf(const std::string& file)
{
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(file, ec);
    return ec ? 0 : size;
}

int Sens(const SensOptions& o)
{
    const std::u16string name = Utf16(o.file);
    // The capture writes from the start of an existing file without shortening it: empty it first.
    {
        std::ofstream truncate(o.file, std::ios::binary | std::ios::trunc);
        if (!truncate) {
            throw UsageError{fmt::format("cannot write {}: {}", o.file, std::strerror(errno))};
        }
    }
    pelta_session* const h = Reader();
    // The capture is one library call; a watcher shows how far the file has grown meanwhile.
    std::atomic<bool> done{false};
    std::thread watcher;
    const bool show = S().stderrTty && !S().json;
    if (show) {
        watcher = std::thread([&] {
            const auto begin = std::chrono::steady_clock::now();
            while (!done) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
                fmt::print(stderr, "\r\x1b[Kcapturing into {}: {} bytes, {:.1f} s", o.file, SizeOf(o.file),
                           took);
            }
            fmt::print(stderr, "\r\x1b[K");
        });
    }
    const int32_t rc = pelta_test_test_sensitivity(h, U8(o.selector), o.value, static_cast<int32_t>(o.ms),
                                                  reinterpret_cast<const pelta_char16_t*>(name.c_str()));
    done = true;
    if (watcher.joinable()) {
        watcher.join();
    }
    if (InterruptRequested()) {
        throw Interrupted{};
    }
    Check(rc, fmt::format("the sensitivity capture into {}", o.file));
    Emit(json{{"file", o.file}, {"bytes", SizeOf(o.file)}});
    return kExitOk;
}

}  // namespace

void AddDiagCommands(CLI::App& app)
{
    auto* diag = app.add_subcommand("diag", "Factory test and calibration: registers, watches, RF tests, SJC, log, "
                                            "sensitivity capture");
    diag->require_subcommand(1);
    On(diag->add_subcommand("shell", "Enter the reader's test shell"), [] {
        Check(pelta_test_enter_shell(Reader()), "entering the test shell");
        Emit(json{{"shell", true}});
        return kExitOk;
    });

    // registers
    auto* reg = diag->add_subcommand("reg", "Register access through the register batch");
    reg->require_subcommand(1);
    auto ro = std::make_shared<RegOptions>();
    auto* rread = reg->add_subcommand("read", "Read registers");
    rread->add_option("ADDRESS", ro->addresses, "Register addresses")->required()->transform(Num(0, 0xFFFF));
    rread->add_option("--op", ro->readOp, "The op byte of a read entry")->transform(Num(0, 255))->capture_default_str();
    On(rread, [ro] { return RegRead(*ro); });
    auto* rwrite = reg->add_subcommand("write", "Write one register");
    rwrite->add_option("ADDRESS", ro->address, "Register address")->required()->transform(Num(0, 0xFFFF));
    rwrite->add_option("VALUE", ro->value, "16-bit value")->required()->transform(Num(0, 0xFFFF));
    rwrite->add_option("--op", ro->writeOp, "The op byte of a write entry")->transform(Num(0, 255))->capture_default_str();
    On(rwrite, [ro] { return RegWrite(*ro); });
    auto* rbatch = reg->add_subcommand("batch", "A batch of entries OP:ADDRESS[:VALUE] (op bit 0: the long form)");
    rbatch->add_option("ENTRY", ro->entries, "Entries such as 0x02:0x10:0x1234 0x00:0x10")->required();
    On(rbatch, [ro] { return RegBatch(*ro); });

    // watches
    auto* watch = diag->add_subcommand("watch", "The CR, Int and FIFO watches");
    watch->require_subcommand(1);
    auto wo = std::make_shared<WatchOptions>();
    const auto whichOpt = [wo](CLI::App* sub) {
        sub->add_option("WATCH", wo->which, "cr, int or fifo")->required()->check(CLI::IsMember({"cr", "int", "fifo"}));
    };
    auto* wset = watch->add_subcommand("set", "Give a watch its 16-bit setting");
    whichOpt(wset);
    wset->add_option("SETTING", wo->setting, "The setting")->required()->transform(Num(0, 0xFFFF));
    On(wset, [wo] { return WatchSet(*wo); });
    auto* wsw = watch->add_subcommand("switch", "Switch a watch on or off (the CR watch takes its --setting too)");
    whichOpt(wsw);
    wsw->add_option("STATE", wo->onOff, "on or off")->required()->check(CLI::IsMember({"on", "off"}));
    wsw->add_option("--setting", wo->setting, "The CR watch's setting")->transform(Num(0, 0xFFFF));
    On(wsw, [wo] { return WatchSwitch(*wo); });
    auto* wread = watch->add_subcommand("read", "Read a watch's records");
    whichOpt(wread);
    On(wread, [wo] { return WatchRead(*wo); });

    // RF test modes
    auto* rf = diag->add_subcommand("rf", "RF test modes");
    rf->require_subcommand(1);
    auto fo = std::make_shared<RfOptions>();
    auto msOpt = [fo](CLI::App* sub) {
        sub->add_option("--ms", fo->ms, "Time limit in ms")->transform(Num(1, 60000))->capture_default_str();
    };
    auto* carrier = rf->add_subcommand("carrier", "Transmit continuously for MS milliseconds");
    carrier->add_option("MS", fo->value, "Duration in ms")->required()->transform(Num(1, 65535));
    carrier->add_option("--second", fo->second, "Second byte")->transform(Num(0, 255));
    carrier->add_option("--third", fo->third, "Third byte")->transform(Num(0, 255));
    On(carrier, [fo] {
        Check(pelta_test_continue_send_data(Reader(), U16(fo->value), U8(fo->second), U8(fo->third)), "the carrier test");
        Emit(json{{"carrier_ms", fo->value}});
        return kExitOk;
    });
    auto* rsel = rf->add_subcommand("select", "Set the select switch");
    rsel->add_option("VALUE", fo->value, "Switch value")->required()->transform(Num(0, 255));
    On(rsel, [fo] {
        Check(pelta_test_switch_select(Reader(), U8(fo->value)), "setting the select switch");
        Emit(json{{"select", fo->value}});
        return kExitOk;
    });
    auto* rpow = rf->add_subcommand("power", "Switch the RF power");
    rpow->add_option("VALUE", fo->value, "Switch value")->required()->transform(Num(0, 255));
    On(rpow, [fo] {
        Check(pelta_test_switch_rf_power(Reader(), U8(fo->value)), "switching the RF power");
        Emit(json{{"rf_power", fo->value}});
        return kExitOk;
    });
    auto* tx = rf->add_subcommand("tx-power", "The transmit-power test");
    tx->add_option("SETTING", fo->value, "Test setting")->required()->transform(Num(0, 255));
    msOpt(tx);
    On(tx, [fo] {
        uint8_t r = 0;
        Check(pelta_test_test_tx_power(Reader(), U8(fo->value), fo->ms, &r), "the transmit-power test");
        Emit(json{{"result", r}});
        return kExitOk;
    });
    auto* bl = rf->add_subcommand("bl-power", "The BL-power test");
    bl->add_option("SETTING", fo->value, "Test setting")->required()->transform(Num(0, 255));
    msOpt(bl);
    On(bl, [fo] {
        uint16_t r = 0;
        Check(pelta_test_test_bl_power(Reader(), U8(fo->value), fo->ms, &r), "the BL-power test");
        Emit(json{{"result", r}});
        return kExitOk;
    });
    auto* tsjc = rf->add_subcommand("sjc", "The SJC test");
    msOpt(tsjc);
    On(tsjc, [fo] {
        uint8_t r[4] = {};
        Check(pelta_test_test_sjc(Reader(), fo->ms, &r[0], &r[1], &r[2], &r[3]), "the SJC test");
        Emit(json{{"result", json::array({r[0], r[1], r[2], r[3]})}});
        return kExitOk;
    });
    auto* freq = rf->add_subcommand("freq-cfg", "The frequency-configuration test");
    freq->add_option("CONFIG", fo->value, "32-bit configuration")->required()->transform(Num(0, 0xFFFFFFFF));
    msOpt(freq);
    On(freq, [fo] {
        Check(pelta_test_test_freq_cfg(Reader(), fo->value, fo->ms), "the frequency-configuration test");
        Emit(json{{"config", fo->value}});
        return kExitOk;
    });
    auto* scale = rf->add_subcommand("power-scale", "Read the six power-scale bytes, or set them");
    scale->add_option("BYTES", fo->scale, "Six bytes to set")->transform(Num(0, 255));
    On(scale, [fo] {
        pelta_session* const h = Reader();
        if (!fo->scale.empty()) {
            if (fo->scale.size() != 6) {
                throw UsageError{"power-scale takes six bytes, or none to read"};
            }
            const auto& s = fo->scale;
            Check(pelta_test_power_scale_set(h, U8(s[0]), U8(s[1]), U8(s[2]), U8(s[3]), U8(s[4]), U8(s[5])),
                  "setting the power scale");
        }
        uint8_t s[6] = {};
        Check(pelta_test_power_scale_get(h, &s[0], &s[1], &s[2], &s[3], &s[4], &s[5]), "reading the power scale");
        Emit(json{{"power_scale", json::array({s[0], s[1], s[2], s[3], s[4], s[5]})}});
        return kExitOk;
    });
    auto* t1 = rf->add_subcommand("test1", "Raw test command 1 with a hex PAYLOAD");
    t1->add_option("PAYLOAD", fo->payload, "Payload bytes in hex (\"\" for none)")->required();
    On(t1, [fo] {
        const auto p = Payload(fo->payload);
        const uint8_t none = 0;
        Check(pelta_test_test1(Reader(), U8(static_cast<uint32_t>(p.size())), p.empty() ? &none : p.data()),
              "test command 1");
        Emit(json{{"sent", p.size()}});
        return kExitOk;
    });
    auto* t2 = rf->add_subcommand("test2", "Raw test command 2 with a hex PAYLOAD; prints the reply");
    t2->add_option("PAYLOAD", fo->payload, "Payload bytes in hex (\"\" for none)")->required();
    On(t2, [fo] {
        const auto p = Payload(fo->payload);
        const uint8_t none = 0;
        uint8_t reply[254];
        uint8_t len = sizeof reply;
        Check(pelta_test_test2(Reader(), U8(static_cast<uint32_t>(p.size())), p.empty() ? &none : p.data(), &len,
                               reply),
              "test command 2");
        Emit(json{{"reply", Hex(reply, len)}});
        return kExitOk;
    });

    // SJC calibration
    auto* sjc = diag->add_subcommand("sjc", "SJC calibration");
    sjc->require_subcommand(1);
    auto so = std::make_shared<SjcOptions>();
    On(sjc->add_subcommand("init", "Initialise the SJC calibration"), [] {
        Check(pelta_cp_init(Reader()), "initialising the SJC calibration");
        Emit(json{{"initialised", true}});
        return kExitOk;
    });
    auto* sens = sjc->add_subcommand("sens-test", "The sensitivity test: MODE (0..2) and seven settings");
    sens->add_option("MODE", so->mode, "Mode")->required()->transform(Num(0, 2));
    sens->add_option("SETTINGS", so->settings, "Seven settings")->required()->expected(7)->transform(Num(0, 0xFFFFFFFF));
    On(sens, [so] { return SensTest(*so); });
    auto* q = sjc->add_subcommand("query", "A query of KIND (0..2) with a SELECTOR");
    q->add_option("KIND", so->kind, "Kind")->required()->transform(Num(0, 2));
    q->add_option("SELECTOR", so->selector, "Selector")->required()->transform(Num(0, 255));
    q->add_option("--words", so->words, "Three 16-bit values")->expected(3)->transform(Num(0, 0xFFFF));
    q->add_option("--bytes", so->bytes, "Three bytes")->expected(3)->transform(Num(0, 255));
    On(q, [so] {
        if (so->words.empty()) so->words = {0, 0, 0};
        if (so->bytes.empty()) so->bytes = {0, 0, 0};
        return SjcQuery(*so);
    });
    auto* manual = sjc->add_subcommand("manual", "Start a manual SJC run with a 4-byte BLOCK");
    manual->add_option("BLOCK", so->block, "8 hex digits")->required();
    On(manual, [so] {
        const auto b = Block4(so->block);
        Check(pelta_cp_manu_sjc(Reader(), b.data()), "starting the manual SJC run");
        Emit(json{{"started", true}});
        return kExitOk;
    });
    auto* autoRun = sjc->add_subcommand("auto", "Run the automatic SJC with a 4-byte BLOCK and collect its data");
    autoRun->add_option("BLOCK", so->block, "8 hex digits")->required();
    autoRun->add_option("--selector", so->selector, "Data selector")->transform(Num(0, 1));
    autoRun->add_option("--frames", so->frames, "Stop after this many frames (default: when the data stop)")
        ->transform(Num(0, 100000));
    autoRun->add_option("--ms", so->ms, "Wait for each frame, in ms")->transform(Num(1, 60000))->capture_default_str();
    On(autoRun, [so] { return SjcAuto(*so); });

    // device log
    auto logLen = std::make_shared<std::optional<uint32_t>>();
    auto logMs = std::make_shared<uint32_t>(1000);
    auto* log = diag->add_subcommand("log", "Read the device log");
    log->add_option("--length", *logLen, "Set the log length first")->transform(Num(0, 0xFFFF));
    log->add_option("--ms", *logMs, "Wait for each frame, in ms")->transform(Num(1, 60000))->capture_default_str();
    On(log, [logLen, logMs] { return Log(*logLen, *logMs); });

    // sensitivity capture
    auto co = std::make_shared<SensOptions>();
    auto* cap = diag->add_subcommand("sens", "Capture the sensitivity test into FILE, with progress");
    cap->add_option("FILE", co->file, "The capture file (emptied first)")->required();
    cap->add_option("--selector", co->selector, "Test selector")->transform(Num(0, 255));
    cap->add_option("--value", co->value, "32-bit test value")->transform(Num(0, 0xFFFFFFFF));
    cap->add_option("--ms", co->ms, "Wait for each frame, in ms")->transform(Num(1, 60000))->capture_default_str();
    On(cap, [co] { return Sens(*co); });
}

}  // namespace console
