// update FIRMWARE: the shared update driver, with progress on stderr and Ctrl-C (or a closed
// output) as its cancellation.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "client_result.h"
#include "client_update.h"
#include "console.h"
#include "console_os.h"

namespace console {

namespace {

struct UpdateOptions {
    std::string file;
    std::string format = "xmodem-1k";
    uint32_t beginSub = 0x01;
    uint32_t abortSub = 0x02;
    bool noCount = false;
    bool eot = false;
    uint32_t stepMs = 10000;
    uint32_t reportMs = 5000;
};

std::string Duration(double s)
{
    const auto t = static_cast<long>(s + 0.5);
    return t >= 60 ? fmt::format("{}m{:02}s", t / 60, t % 60) : fmt::format("{}s", t);
}

// Progress on stderr: a bar redrawn in place on a terminal, a line every tenth otherwise, JSON
// lines with --json.
class Progress {
public:
    void operator()(const client::UpdateProgress& p)
    {
        if (p.phase != client::UpdateProgress::Phase::Blocks || p.blocks == 0) {
            return;
        }
        const double took = std::chrono::duration<double>(Clock::now() - m_begin).count();
        const double rate = took > 0 ? static_cast<double>(p.bytes) / took : 0;
        const double left = rate > 0 ? static_cast<double>(p.imageBytes - p.bytes) / rate : 0;
        const auto pct = static_cast<unsigned>(100 * p.block / p.blocks);
        if (S().json) {
            fmt::print(stderr, "{}\n",
                       json{{"block", p.block}, {"blocks", p.blocks}, {"bytes", p.bytes}, {"percent", pct}}.dump());
        } else if (S().stderrTty) {
            constexpr size_t kWidth = 30;
            const size_t fill = kWidth * p.block / p.blocks;
            fmt::print(stderr, "\r\x1b[K[{}{}] {:3}% {}/{} blocks {:.1f} KiB/s {} left", std::string(fill, '#'),
                       std::string(kWidth - fill, '.'), pct, p.block, p.blocks, rate / 1024, Duration(left));
            if (p.block == p.blocks) {
                fmt::print(stderr, "\n");
            }
        } else if (pct / 10 != m_lastTenth || p.block == p.blocks) {
            m_lastTenth = pct / 10;
            fmt::print(stderr, "update: {}/{} blocks ({}%), {:.1f} KiB/s, {} left\n", p.block, p.blocks, pct,
                       rate / 1024, Duration(left));
        }
    }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point m_begin = Clock::now();
    unsigned m_lastTenth = 0;
};

std::vector<uint8_t> ReadImage(const std::string& file)
{
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec)) {
        throw UsageError{fmt::format("the firmware file {} is a directory", file)};
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw UsageError{fmt::format("cannot read the firmware file {}: {}", file, std::strerror(errno))};
    }
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (image.empty()) {
        throw UsageError{fmt::format("the firmware file {} is empty", file)};
    }
    return image;
}

int Update(const UpdateOptions& o)
{
    client::UpdateOptions u;
    u.format = client::ParseUpdateFormat(o.format, "--format");
    u.beginSub = static_cast<uint8_t>(o.beginSub);
    u.abortSub = static_cast<uint8_t>(o.abortSub);
    u.sendCount = !o.noCount;
    u.endWithEot = o.eot;
    u.stepMs = static_cast<uint16_t>(o.stepMs);
    u.reportMs = static_cast<uint16_t>(o.reportMs);
    const auto image = ReadImage(o.file);
    const size_t blocks = client::UpdateBlocks(image.size(), u.format);
    if (blocks > 0xFFFF) {
        throw UsageError{fmt::format("{} needs {} blocks of {}; an update carries at most 65535", o.file, blocks,
                                     u.format.Name())};
    }
    Confirm(fmt::format("update the reader's firmware with {}", o.file));
    pelta_session* const h = Reader();
    Note(fmt::format("update: {} ({} bytes) in {} blocks, {}", o.file, image.size(), blocks, u.format.Name()));
    Progress progress;
    const client::UpdateResult r = client::RunUpdate(
        h, image, u, [&progress](const client::UpdateProgress& p) { progress(p); },
        [] { return InterruptRequested() || Out().PeerGone(); });
    using Outcome = client::UpdateResult::Outcome;
    if (r.outcome == Outcome::Updated) {
        Emit(json{{"updated", true}, {"file", o.file}, {"format", u.format.Name()}, {"bytes", image.size()},
                  {"blocks", blocks}, {"reports", r.reports}, {"seconds", r.seconds}});
        return kExitOk;
    }
    if (r.aborted) {
        const std::string why = r.outcome == Outcome::Cancelled ? (OutputBroken() ? "the output was closed" : "interrupted")
                                                                : client::FactsOf(r.rc).name;
        Note(fmt::format("the update stopped after block {} of {} ({}); {}", r.sent, blocks, why,
                         r.abortRc == RC_OK
                             ? fmt::format("the reader was told to abort (sub-command 0x{:02X}); the new firmware is "
                                           "not installed, so run the update again",
                                           u.abortSub)
                             : fmt::format("telling the reader to abort failed too ({}): reboot the reader and run "
                                           "the update again",
                                           client::FactsOf(r.abortRc).name)));
    }
    if (r.outcome == Outcome::Cancelled) {
        throw Interrupted{};
    }
    std::vector<std::string> detail;
    if (!r.hint.empty()) {
        detail.push_back(r.hint);
    }
    throw ReaderError{r.rc, r.step, detail};
}

}  // namespace

void AddUpdateCommand(CLI::App& app)
{
    auto o = std::make_shared<UpdateOptions>();
    auto* up = app.add_subcommand(
        "update",
        "Update the reader's firmware: the framed begin step (sub-command 01 and the 16-bit block count), the\n"
        "reader's 'C', the blocks in the reader's format each answered ACK or NAK, then the reader's reports\n"
        "until the result. Ctrl-C aborts the update (sub-command 02). Asks first on a terminal; --yes otherwise");
    up->add_option("FIRMWARE", o->file, "The firmware image")->required();
    up->add_option("--format", o->format,
                   "Block format, the reader firmware's: xmodem-1k (1029-byte packets with CRC-16), raw (128-byte "
                   "blocks padded with 0xFF) or raw:N")
        ->type_name("FORMAT")
        ->capture_default_str();
    up->add_option("--begin-sub", o->beginSub, "Sub-command of the framed begin step")
        ->transform(Num(0, 0xBF))
        ->capture_default_str();
    up->add_flag("--no-count", o->noCount, "Send the begin step without the block count");
    up->add_option("--abort-sub", o->abortSub, "Sub-command that aborts the update")
        ->transform(Num(0, 0xBF))
        ->capture_default_str();
    up->add_flag("--eot", o->eot, "End the transfer with EOT and await its ACK");
    up->add_option("--step-ms", o->stepMs, "Time limit of each step, NAK repeats included, in ms")
        ->transform(Num(1, 65535))
        ->capture_default_str();
    up->add_option("--report-ms", o->reportMs, "Time limit for each report of the reader, in ms")
        ->transform(Num(1, 65535))
        ->capture_default_str();
    up->footer(fmt::format("Examples:\n"
                           "  pelta --tcp 192.0.2.10 update fw.bin            XMODEM-1K, asks before it starts\n"
                           "  pelta --serial {} update --yes --format raw:128 fw.bin\n"
                           "See docs/firmware-update.md for how to tell which format a reader takes.",
                           os::kHelp.serialExample));
    On(up, [o] { return Update(*o); });
}

}  // namespace console
