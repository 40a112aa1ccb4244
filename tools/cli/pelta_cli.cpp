// pelta-cli: drives a reader through the library from the command line.
//
//   pelta-cli --tcp 127.0.0.1:4001 info
//   pelta-cli --serial COM3 inventory --seconds 2
//   pelta-cli --tcp 127.0.0.1:4001 read 1 2 6
//   pelta-cli --tcp 127.0.0.1:4001 write 3 0 11112222 --password 00000000
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "pelta.h"

namespace {

// Runs one command against one reader and exits. Parse turns the arguments into Options, main
// checks the command and its argument count before anything is opened, and the handle from Open is
// passed to Info, Inventory, Read or Write and closed after they return. Tag operations take two
// library calls, one that starts the work and one that collects the answer within a time limit;
// --gb switches between two parallel sets of functions. Bad usage exits with 2 straight from where
// it is found, while library failures go through Fail and become exit code 1.
constexpr uint16_t kCollectMs = 200;   // one collector call; a timeout only means "no tag yet"
constexpr uint16_t kAnswerMs = 2000;   // a tag access answer or an inventory stop
// Write passes one of these codes to the single collector call it uses for both protocols, chosen
// by --gb.
constexpr uint16_t kIsoWriteCode = 0x005F;
constexpr uint16_t kGbWriteCode = 0x003F;

const char* const kUsage =
    "usage: pelta-cli (--tcp ADDRESS:PORT | --serial COMn) COMMAND [ARGUMENTS]\n"
    "\n"
    "commands:\n"
    "  info                          the reader's identity and status word\n"
    "  inventory [--gb] [--seconds S] [--tags N] [--option B] [--parameter P]\n"
    "                                runs an inventory (ISO/IEC 18000-63, or GB/T 29768 with --gb)\n"
    "                                for S seconds (default 2) or until N distinct tags, then lists them\n"
    "  read BANK ADDRESS COUNT [--gb] [--password HEX8] [--option B]\n"
    "                                reads COUNT words at word ADDRESS of memory BANK\n"
    "  write BANK ADDRESS WORDS [--gb] [--password HEX8] [--option B]\n"
    "                                writes WORDS (hex, 4 digits a word) at word ADDRESS of BANK\n"
    "\n"
    "On Linux a serial port COMn is the device named by the environment variable PELTA_COMn\n"
    "(PELTA_COM3=/dev/ttyUSB0), else /dev/ttyS<n-1>.\n";

// Numbers are kept as unsigned long and narrowed where they are used. Parse has checked each
// against the limit of its target type or a lower one, so the casts lose nothing.
struct Options {
    std::string tcp;
    std::string serial;
    std::string command;
    std::vector<std::string> args;
    bool gb = false;
    double seconds = 2.0;
    // 0 means no limit on tags, leaving the time to end the inventory.
    unsigned long tags = 0;
    unsigned long option = 0;
    unsigned long parameter = 0;
    uint8_t password[4] = {0, 0, 0, 0};
};

// A null problem means help was asked for: the text goes to stdout and the exit code is 0.
// Otherwise the problem and the text go to stderr and the code is 2.
[[noreturn]] void Usage(const char* problem)
{
    if (problem != nullptr) {
        std::fprintf(stderr, "pelta-cli: %s\n\n", problem);
    }
    std::fputs(kUsage, problem != nullptr ? stderr : stdout);
    std::exit(problem != nullptr ? 2 : 0);
}

// Base 0 accepts decimal, 0x hex and octal with a leading 0, so "0x10" is 16 and "010" is 8. On
// failure *out is left as it was.
bool ParseNumber(const std::string& text, unsigned long max, unsigned long* out)
{
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success, so an old value would look
    // like an error.
    errno = 0;
    const unsigned long v = std::strtoul(text.c_str(), &end, 0);
    // A leading minus is refused by hand because strtoul accepts it and wraps the result to a
    // large value.
    if (errno != 0 || *end != '\0' || text[0] == '-' || v > max) {
        return false;
    }
    *out = v;
    return true;
}

// Returns a value no greater than max or exits with code 2, so callers can narrow the result
// without a check of their own.
unsigned long Number(const std::string& text, unsigned long max, const char* what)
{
    unsigned long v = 0;
    if (!ParseNumber(text, max, &v)) {
        std::fprintf(stderr, "pelta-cli: %s must be a number from 0 to %lu, not '%s'\n", what, max,
                     text.c_str());
        std::exit(2);
    }
    return v;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Hex text into bytes; false for odd lengths and stray characters.
bool ParseHex(const std::string& text, std::vector<uint8_t>* out)
{
    // Empty text passes and gives no bytes, so callers check the size themselves. After a stray
    // character, out holds the bytes converted so far.
    if (text.size() % 2 != 0) {
        return false;
    }
    out->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = HexDigit(text[i]);
        const int lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        // The first digit is the high half: "2F" gives 2 * 16 + 15 = 47.
        out->push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return true;
}

// The reverse of ParseHex, in upper case: 47 becomes "2F". Inventory also uses the result as its
// key for telling tags apart.
std::string Hex(const uint8_t* p, size_t n)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += kDigits[p[i] >> 4];
        s += kDigits[p[i] & 15];
    }
    return s;
}

// Options may stand before, between or after the other words. The first word that is not an option
// becomes the command and the rest its arguments, still unchecked here.
Options Parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Captures i by reference and advances it, so the loop does not see the value again. The
        // next word is taken whatever it looks like, even with a leading dash.
        auto value = [&](const char* name) -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "pelta-cli: %s needs a value\n", name);
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "-h" || a == "--help") {
            Usage(nullptr);
        } else if (a == "--tcp") {
            o.tcp = value("--tcp");
        } else if (a == "--serial") {
            o.serial = value("--serial");
        } else if (a == "--gb") {
            o.gb = true;
        } else if (a == "--seconds") {
            const std::string v = value("--seconds");
            char* end = nullptr;
            o.seconds = std::strtod(v.c_str(), &end);
            // Written as a negated range so that NaN fails too, since its comparisons are false.
            // Empty text converts to 0 and fails the lower bound.
            if (*end != '\0' || !(o.seconds > 0 && o.seconds <= 86400)) {
                Usage("--seconds must be a number of seconds above 0");
            }
        } else if (a == "--tags") {
            o.tags = Number(value("--tags"), 1000000, "--tags");
        } else if (a == "--option") {
            o.option = Number(value("--option"), 255, "--option");
        } else if (a == "--parameter") {
            o.parameter = Number(value("--parameter"), 0xFFFFFFFFul, "--parameter");
        } else if (a == "--password") {
            std::vector<uint8_t> pw;
            if (!ParseHex(value("--password"), &pw) || pw.size() != 4) {
                Usage("--password takes 8 hex digits, such as 00000000");
            }
            std::memcpy(o.password, pw.data(), 4);
        } else if (a.size() > 1 && a[0] == '-' && HexDigit(a[1]) < 0) {
            // A dash before a hex digit does not come here: "-1" is kept as an argument, so the
            // later number check can name the field it was meant for.
            std::fprintf(stderr, "pelta-cli: unknown option '%s'\n\n", a.c_str());
            Usage("see the commands above");
        } else if (o.command.empty()) {
            o.command = a;
        } else {
            o.args.push_back(a);
        }
    }
    // Equal means both are missing or both are given, and either is an error.
    if (o.tcp.empty() == o.serial.empty()) {
        Usage("name the reader with exactly one of --tcp ADDRESS:PORT and --serial COMn");
    }
    if (o.command.empty()) {
        Usage("no command given");
    }
    return o;
}

// Prints the library's name for the code, plus advice for four common ones, and returns 1 so that
// callers can write "return Fail(...)".
int Fail(const char* what, int32_t rc)
{
    std::fprintf(stderr, "pelta-cli: %s failed: %s (%d)\n", what, Pelta_ResultName(rc), static_cast<int>(rc));
    if (rc == RC_TIMEOUT) {
        std::fputs("  the reader did not answer in time: check its power, the cable or address, and that\n"
                   "  no other program holds the link\n",
                   stderr);
    } else if (rc == RC_INVALID_HANDLE) {
        std::fputs("  a serial port is named COM followed by a non-zero number, such as COM3\n", stderr);
    } else if (rc == RC_OPEN_FAILED) {
        std::fputs("  the port could not be opened: check the device mapping and that no other program\n"
                   "  holds it\n",
                   stderr);
    } else if (rc == RC_SYSTEM_ERROR) {
        std::fputs("  the connection was refused or failed: check the address and port\n", stderr);
    }
    return 1;
}

int32_t Open(const Options& o, int32_t* handle)
{
    if (!o.serial.empty()) {
        return Pelta_GRL_OpenDevice(handle, o.serial.c_str());
    }
    const size_t colon = o.tcp.rfind(':');
    unsigned long port = 0;
    if (colon == std::string::npos || colon == 0 || !ParseNumber(o.tcp.substr(colon + 1), 65535, &port) ||
        port == 0) {
        Usage("--tcp takes ADDRESS:PORT, such as 127.0.0.1:4001");
    }
    const std::string address = o.tcp.substr(0, colon);
    return Pelta_GRL_OpenNetConnection(handle, address.c_str(), static_cast<uint16_t>(port), 3000);
}

// Stops at n bytes or the first zero, so the field needs no terminator. Bytes outside printable
// ASCII come out as dots and cannot disturb the terminal.
void PrintText(const char* label, const uint8_t* p, size_t n)
{
    std::printf("%-10s ", label);
    for (size_t i = 0; i < n && p[i] != 0; ++i) {
        std::putchar(p[i] >= 0x20 && p[i] < 0x7F ? p[i] : '.');
    }
    std::putchar('\n');
}

int Info(int32_t h)
{
    // The reader fills as much of the record as its identity reply carries; the rest stays zero.
    ReaderInfo info{};
    int32_t rc = Pelta_GRL_GetInfo(h, &info);
    if (rc != RC_OK) {
        return Fail("reading the identity", rc);
    }
    // The empty labels on the next two lines are padded to the same width, which lines the text up
    // under the first. All this is printed before the status is read, so it remains visible if
    // that call fails.
    PrintText("identity", info.block_a, sizeof info.block_a);
    PrintText("", info.block_b, sizeof info.block_b);
    PrintText("", info.tail, sizeof info.tail);
    uint16_t status = 0;
    rc = Pelta_GRL_GetDeviceSta(h, &status);
    if (rc != RC_OK) {
        return Fail("reading the status word", rc);
    }
    std::printf("%-10s 0x%04X\n", "status", status);
    return 0;
}

// One entry per distinct UII: the record of its first report and the number of reports since the
// start.
struct Seen {
    TagUiiRecord first;
    unsigned long reads = 0;
};

int Inventory(int32_t h, const Options& o)
{
    // The three functions must come from the same protocol, so each is picked by the same flag
    // before the reader is started.
    const auto start = o.gb ? Pelta_GB_InventoryContinue : Pelta_ISO_InventoryContinue;
    const auto collect = o.gb ? Pelta_GB_GetTagUii : Pelta_ISO_GetTagUii;
    const auto stop = o.gb ? Pelta_GB_InventoryStop : Pelta_ISO_InventoryStop;

    int32_t rc = start(h, static_cast<uint8_t>(o.option), static_cast<uint32_t>(o.parameter));
    if (rc != RC_OK) {
        return Fail("starting the inventory", rc);
    }
    std::map<std::string, Seen> tags;
    unsigned long reports = 0;
    int32_t ended = RC_OK;
    const auto begin = std::chrono::steady_clock::now();
    const auto limit = std::chrono::duration<double>(o.seconds);
    // Both limits are tested between collector calls, so a run can overshoot the time by about one
    // kCollectMs wait.
    while (std::chrono::steady_clock::now() - begin < limit && (o.tags == 0 || tags.size() < o.tags)) {
        TagUiiRecord rec;
        rc = collect(h, &rec, kCollectMs);
        if (rc == RC_TIMEOUT) {
            continue;
        }
        if (rc != RC_OK) {
            ended = rc;  // the reader's own report or a broken link ends the collection
            break;
        }
        ++reports;
        // A new key creates an entry with reads at 0, so the test below holds for the first report
        // alone; later ones just raise the count. Records with an empty UII share one entry.
        Seen& s = tags[Hex(rec.uii, rec.uii_len)];
        if (s.reads++ == 0) {
            s.first = rec;
        }
    }
    // Measured before the stop call, whose wait would otherwise lower the reported rate.
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // Runs however the loop ended, so a started inventory is followed by a stop. Its result is
    // checked after the table, and the collected tags are listed even if stopping fails.
    const int32_t stopped = stop(h, kAnswerMs);

    std::printf("%-4s %-48s %6s %6s %6s\n", "#", "UII", "reads", "word1", "word2");
    int n = 0;
    // The map is ordered by its hex keys, so tags are listed by UII and not in the order they were
    // found.
    for (const auto& [uii, s] : tags) {
        std::printf("%-4d %-48s %6lu %6u %6u\n", ++n, uii.empty() ? "(empty)" : uii.c_str(), s.reads,
                    static_cast<unsigned>(s.first.first), static_cast<unsigned>(s.first.second));
    }
    std::printf("%zu tags, %lu reports in %.2f s (%.0f reports/s)\n", tags.size(), reports, took,
                took > 0 ? static_cast<double>(reports) / took : 0.0);
    if (ended != RC_OK) {
        std::printf("the reader ended the inventory: %s (%d)\n", Pelta_ResultName(ended), static_cast<int>(ended));
    }
    if (stopped != RC_OK) {
        return Fail("stopping the inventory", stopped);
    }
    // A status the reader reports ends the run normally; a failing link does not.
    const bool linkFailed = ended == RC_BAD_REPLY || ended == RC_READ_FAILED || ended == RC_NOT_CONNECTED ||
                            ended == RC_CONNECTION_RESET || ended == RC_SYSTEM_ERROR;
    return linkFailed ? 1 : 0;
}

void PrintTag(const TagRespRecord& rec)
{
    // The temporary string from Hex lives until the printf call is complete, so its c_str() stays
    // valid for it.
    std::printf("%-10s %s\n", "UII", rec.uii_len ? Hex(rec.uii, rec.uii_len).c_str() : "(empty)");
}

// Relies on main having checked that there are exactly three arguments.
int Read(int32_t h, const Options& o)
{
    const auto bank = static_cast<uint8_t>(Number(o.args[0], 255, "BANK"));
    const auto address = static_cast<uint16_t>(Number(o.args[1], 65535, "ADDRESS"));
    // The limit of 123 words is 246 bytes, the size of the data buffer below; raise one and the
    // other must follow.
    const auto count = static_cast<uint8_t>(Number(o.args[2], 123, "COUNT"));
    const auto start = o.gb ? Pelta_GB_ReadTag : Pelta_ISO_ReadTag;
    const auto collect = o.gb ? Pelta_GB_GetReadTagResp : Pelta_ISO_GetReadTagResp;
    int32_t rc = start(h, static_cast<uint8_t>(o.option), o.password, bank, address, count);
    if (rc != RC_OK) {
        return Fail("starting the read", rc);
    }
    TagRespRecord rec;
    uint8_t words = 0;
    uint8_t data[246];
    rc = collect(h, &rec, &words, data, kAnswerMs);
    if (rc != RC_OK) {
        return Fail("reading the tag", rc);
    }
    PrintTag(rec);
    std::printf("%-10s %u\n", "words", static_cast<unsigned>(words));
    // The length comes from the word count in the answer, not from the COUNT requested.
    std::printf("%-10s %s\n", "data", Hex(data, 2u * words).c_str());
    return 0;
}

int Write(int32_t h, const Options& o)
{
    const auto bank = static_cast<uint8_t>(Number(o.args[0], 255, "BANK"));
    const auto address = static_cast<uint16_t>(Number(o.args[1], 65535, "ADDRESS"));
    std::vector<uint8_t> data;
    // Two hex digits make a byte and two bytes a word, so "11112222" is 4 bytes or 2 words. The
    // upper limit keeps the word count within its uint8_t.
    if (!ParseHex(o.args[2], &data) || data.empty() || data.size() % 2 != 0 || data.size() > 2 * 123) {
        Usage("WORDS are 1 to 123 words in hex, 4 digits a word, such as 1111AAAA");
    }
    const auto count = static_cast<uint8_t>(data.size() / 2);
    const auto start = o.gb ? Pelta_GB_WriteTag : Pelta_ISO_WriteTag;
    int32_t rc = start(h, static_cast<uint8_t>(o.option), o.password, bank, address, count, data.data());
    if (rc != RC_OK) {
        return Fail("starting the write", rc);
    }
    TagRespRecord rec;
    // Success of the start call is not yet a written tag; the outcome comes with this answer.
    rc = Pelta_ISO_GetTagResp(h, o.gb ? kGbWriteCode : kIsoWriteCode, &rec, kAnswerMs);
    if (rc != RC_OK) {
        return Fail("writing the tag", rc);
    }
    PrintTag(rec);
    std::printf("%-10s %u written\n", "words", static_cast<unsigned>(count));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const Options o = Parse(argc, argv);
    if (o.command != "info" && o.command != "inventory" && o.command != "read" && o.command != "write") {
        std::fprintf(stderr, "pelta-cli: unknown command '%s'\n\n", o.command.c_str());
        Usage("see the commands above");
    }
    // Read and Write index args[0] to args[2] without checking, so this count has to be enforced
    // before they run.
    const size_t wanted = (o.command == "read" || o.command == "write") ? 3 : 0;
    if (o.args.size() != wanted) {
        Usage(o.command == "read"    ? "read takes BANK ADDRESS COUNT"
              : o.command == "write" ? "write takes BANK ADDRESS WORDS"
                                     : "this command takes no arguments");
    }
    int32_t handle = -1;
    const int32_t rc = Open(o, &handle);
    if (rc != RC_OK) {
        return Fail(o.serial.empty() ? "connecting" : "opening the port", rc);
    }
    int result = 0;
    if (o.command == "info") {
        result = Info(handle);
    } else if (o.command == "inventory") {
        result = Inventory(handle, o);
    } else if (o.command == "read") {
        result = Read(handle, o);
    } else {
        result = Write(handle, o);
    }
    // The command functions return their failures instead of exiting, which brings them back here
    // to release the handle.
    Pelta_GRL_CloseDevice(handle);
    return result;
}
