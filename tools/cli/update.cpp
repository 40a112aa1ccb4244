// update FIRMWARE: the framed begin step, the reader's 'C', the blocks as XMODEM-1K packets (or
// XMODEM with 128-byte packets, or raw chunks) over the raw update steps, then the reader's reports.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "console.h"

namespace console {

namespace {

constexpr uint8_t kStepAwaitC = 0xC0;
constexpr uint8_t kStepBlock = 0xC1;
constexpr uint8_t kSoh = 0x01;  // XMODEM packet of 128 data bytes
constexpr uint8_t kStx = 0x02;  // XMODEM-1K packet of 1024 data bytes
constexpr uint8_t kEot = 0x04;
constexpr uint8_t kPad = 0x1A;  // fills the last packet
constexpr uint8_t kReportProgress = 0x10;
constexpr uint8_t kReportResult = 0x11;
constexpr uint16_t kSliceMs = 200;

struct UpdateOptions {
    std::string file;
    uint32_t blockSize = 1024;
    bool raw = false;  // the file in plain chunks, no XMODEM packets
    uint32_t beginSub = 0x01;
    uint32_t abortSub = 0x02;
    bool noCount = false;  // the begin step without the 16-bit block count
    bool eot = false;      // end the transfer with EOT (awaiting ACK)
    uint32_t stepMs = 10000;
    uint32_t reportMs = 5000;
};

// CRC-16 of XMODEM: polynomial 0x1021, initial value 0, most significant bit first.
uint16_t Crc16(const uint8_t* p, size_t n)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc = static_cast<uint16_t>(crc ^ (p[i] << 8));
        for (int b = 0; b < 8; ++b) {
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
        }
    }
    return crc;
}

std::vector<uint8_t> Packet(const std::vector<uint8_t>& image, size_t index, const UpdateOptions& o)
{
    const size_t size = o.blockSize;
    const size_t from = index * size;
    const size_t to = std::min(image.size(), from + size);
    if (o.raw) {
        // A reader that takes fixed raw blocks waits for whole ones: the last is padded with 0xFF.
        std::vector<uint8_t> chunk(image.begin() + static_cast<std::ptrdiff_t>(from),
                                   image.begin() + static_cast<std::ptrdiff_t>(to));
        chunk.resize(size, 0xFF);
        return chunk;
    }
    const auto number = static_cast<uint8_t>((index + 1) & 0xFF);  // packets count from 1, modulo 256
    std::vector<uint8_t> p{size == 1024 ? kStx : kSoh, number, static_cast<uint8_t>(0xFF - number)};
    p.insert(p.end(), image.begin() + static_cast<std::ptrdiff_t>(from), image.begin() + static_cast<std::ptrdiff_t>(to));
    p.resize(3 + size, kPad);
    const uint16_t crc = Crc16(p.data() + 3, size);
    p.push_back(static_cast<uint8_t>(crc >> 8));
    p.push_back(static_cast<uint8_t>(crc & 0xFF));
    return p;
}

std::string Duration(double s)
{
    const auto t = static_cast<long>(s + 0.5);
    return t >= 60 ? fmt::format("{}m{:02}s", t / 60, t % 60) : fmt::format("{}s", t);
}

class Progress {
public:
    Progress(size_t blocks, size_t blockSize, size_t bytes)
        : m_blocks(blocks), m_blockSize(blockSize), m_bytes(bytes), m_begin(Clock::now())
    {
    }

    void Step(size_t done)
    {
        const double took = std::chrono::duration<double>(Clock::now() - m_begin).count();
        const size_t bytes = std::min(m_bytes, done * m_blockSize);
        const double rate = took > 0 ? static_cast<double>(bytes) / took : 0;
        const double left = rate > 0 ? static_cast<double>(m_bytes - bytes) / rate : 0;
        const unsigned pct = static_cast<unsigned>(100 * done / m_blocks);
        if (S().json) {
            fmt::print("{}\n", json{{"block", done}, {"blocks", m_blocks}, {"bytes", bytes}, {"percent", pct}}.dump());
        } else if (S().stdoutTty) {
            constexpr size_t kWidth = 30;
            const size_t fill = kWidth * done / m_blocks;
            fmt::print("\r\x1b[K[{}{}] {:3}% {}/{} blocks {:.1f} KiB/s {} left", std::string(fill, '#'),
                       std::string(kWidth - fill, '.'), pct, done, m_blocks, rate / 1024, Duration(left));
            if (done == m_blocks) {
                fmt::print("\n");
            }
        } else if (pct / 10 != m_lastTenth || done == m_blocks) {
            m_lastTenth = pct / 10;
            fmt::print("update: {}/{} blocks ({}%), {:.1f} KiB/s, {} left\n", done, m_blocks, pct, rate / 1024,
                       Duration(left));
        }
        std::fflush(stdout);
    }

    double Seconds() const { return std::chrono::duration<double>(Clock::now() - m_begin).count(); }

private:
    using Clock = std::chrono::steady_clock;
    size_t m_blocks;
    size_t m_blockSize;
    size_t m_bytes;
    Clock::time_point m_begin;
    unsigned m_lastTenth = 0;
};

// A framed step: its non-zero reader status comes back as a positive result.
void Framed(uint8_t sub, const std::vector<uint8_t>& data, uint16_t limit, const std::string& what)
{
    Check(Pelta_GRL_Update(Handle(), sub, static_cast<uint16_t>(data.size()), data.data(), limit), what);
}

int Update(const UpdateOptions& o)
{
    if (!o.raw && o.blockSize != 128 && o.blockSize != 1024) {
        throw UsageError{"--block-size is 1024 (XMODEM-1K) or 128 (XMODEM); other sizes need --raw"};
    }
    std::error_code ec;
    if (std::filesystem::is_directory(o.file, ec)) {
        throw UsageError{fmt::format("the firmware file {} is a directory", o.file)};
    }
    std::ifstream in(o.file, std::ios::binary);
    if (!in) {
        throw UsageError{fmt::format("cannot read the firmware file {}: {}", o.file, std::strerror(errno))};
    }
    const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (image.empty()) {
        throw UsageError{fmt::format("the firmware file {} is empty", o.file)};
    }
    const size_t blocks = (image.size() + o.blockSize - 1) / o.blockSize;
    if (blocks > 0xFFFF) {
        throw UsageError{fmt::format("{} needs {} blocks; an update carries at most 65535", o.file, blocks)};
    }
    const auto stepMs = static_cast<uint16_t>(o.stepMs);

    std::vector<uint8_t> begin;
    if (!o.noCount) {
        begin = {static_cast<uint8_t>(blocks >> 8), static_cast<uint8_t>(blocks & 0xFF)};
    }
    Framed(static_cast<uint8_t>(o.beginSub), begin, stepMs, "beginning the update");
    Say(fmt::format("update: {} ({} bytes) in {} blocks of {} bytes{}\n", o.file, image.size(), blocks, o.blockSize,
                    o.raw ? ", raw" : ""));

    size_t sent = 0;
    // Tells the reader to drop the update; its own failure matters less than the one reported.
    auto abort = [&](const std::string& why) {
        const uint8_t sub = static_cast<uint8_t>(o.abortSub);
        const int32_t rc = Pelta_GRL_Update(Handle(), sub, 0, nullptr, 2000);
        fmt::print(stderr, "\npelta: the update stopped after block {} of {} ({}); {}\n", sent, blocks, why,
                   rc == RC_OK ? fmt::format("the reader was told to abort (sub-command 0x{:02X}); the new firmware "
                                             "is not installed, so run the update again",
                                             sub)
                               : fmt::format("telling the reader to abort failed too ({}): reboot the reader and "
                                             "run the update again",
                                             Pelta_ResultName(rc)));
    };

    try {
        // The 'C' is awaited in short slices, so that Ctrl-C is seen while the reader prepares.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(o.stepMs);
        int32_t ready = RC_TIMEOUT;
        while (ready == RC_TIMEOUT && !InterruptRequested() && std::chrono::steady_clock::now() < until) {
            ready = Pelta_GRL_Update(Handle(), kStepAwaitC, 0, nullptr, kSliceMs);
        }
        if (InterruptRequested()) {
            throw Interrupted{};
        }
        Check(ready, "waiting for the reader's transfer request");
        Progress progress(blocks, o.blockSize, image.size());
        for (size_t i = 0; i < blocks; ++i) {
            if (InterruptRequested()) {
                throw Interrupted{};
            }
            const auto packet = Packet(image, i, o);
            const int32_t rc =
                Pelta_GRL_Update(Handle(), kStepBlock, static_cast<uint16_t>(packet.size()), packet.data(), stepMs);
            if (InterruptRequested()) {
                throw Interrupted{};
            }
            if (rc == RC_BAD_REPLY || rc == RC_TIMEOUT) {
                // A reader that takes blocks of another size answers a packet with junk or silence.
                throw ReaderError{rc, fmt::format("sending block {} of {}", i + 1, blocks),
                                  {fmt::format("the reader may take blocks of another size than these {} bytes: see "
                                               "--block-size and --raw (the emulator takes --update-block bytes, "
                                               "128 unless told)",
                                               packet.size())}};
            }
            Check(rc, fmt::format("sending block {} of {}", i + 1, blocks));
            sent = i + 1;
            progress.Step(sent);
        }
        if (o.eot) {
            const uint8_t eot = kEot;
            Check(Pelta_GRL_Update(Handle(), kStepBlock, 1, &eot, stepMs), "ending the transfer (EOT)");
        }
        // The reader reports on its own: progress reports, then the result.
        uint8_t code = 0;
        uint8_t value = 0;
        unsigned reports = 0;
        do {
            if (InterruptRequested()) {
                throw Interrupted{};
            }
            Check(Pelta_GRL_RecvUpdate(Handle(), &code, &value, static_cast<uint16_t>(o.reportMs)),
                  "awaiting the reader's update report");
            ++reports;
        } while (code == kReportProgress);
        if (code != kReportResult || value != 0) {
            throw ReaderError{value != 0 ? static_cast<int32_t>(value) : RC_BAD_REPLY, "installing the firmware"};
        }
        Emit(json{{"updated", true}, {"file", o.file}, {"bytes", image.size()}, {"blocks", blocks},
                  {"reports", reports}, {"seconds", progress.Seconds()}});
        return kExitOk;
    } catch (const Interrupted&) {
        abort("interrupted");
        throw;
    } catch (const ReaderError& e) {
        abort(Pelta_ResultName(e.rc));
        throw;
    }
}

}  // namespace

void AddUpdateCommand(CLI::App& app)
{
    auto o = std::make_shared<UpdateOptions>();
    auto* up = app.add_subcommand(
        "update",
        "Update the reader's firmware: the framed begin step (sub-command 01 and the 16-bit block count), the\n"
        "reader's 'C', the blocks as XMODEM-1K packets (CRC-16) each answered ACK or NAK, then the reader's\n"
        "reports until the result. Ctrl-C aborts the update (sub-command 02)");
    up->add_option("FIRMWARE", o->file, "The firmware image")->required();
    up->add_option("--block-size", o->blockSize, "Data bytes a block: 1024 (XMODEM-1K) or 128 (XMODEM); any size with --raw")
        ->transform(Num(1, 4096))
        ->capture_default_str();
    up->add_flag("--raw", o->raw, "Send the image in plain chunks of --block-size, without XMODEM packets");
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
    On(up, [o] { return Update(*o); });
}

}  // namespace console
