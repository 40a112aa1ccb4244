// info, status, reboot, inventory and the tag access commands.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "client_air.h"
#include "client_epc.h"
#include "client_tag.h"
#include "console.h"
#include "inventory.h"

namespace console {

namespace {

constexpr uint16_t kAnswerMs = 2000;  // a tag access answer or an inventory stop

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
    std::string plus;
};

// The EPC bank from word 1: the PC word, then the EPC; read back and compared.
int TagWriteEpc(const TagOptions& o, const WriteEpcOptions& w)
{
    const auto pw = ParsePassword(o.password, "--password");
    pelta_epc_encoded e;
    if (std::string failure = client::EncodeText(w.text, w.filter, w.bits, w.gcpLength, w.plus, e); !failure.empty()) {
        throw UsageError{std::move(failure)};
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

    auto o = std::make_shared<InventoryOptions>();  // inventory.h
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
    wepc->add_option("--plus", we->plus, "As a '+' scheme with its +AIDC data: auto (the key's) or sgtin+, dsgtin+, ...")
        ->type_name("SCHEME");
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
