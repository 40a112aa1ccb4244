// The CPU cost of the two ways to keep seq strictly increasing across crashes, side by side in one
// run, on the spool's own code and a real file system (the directory given, default the current):
//
//   mark:  a high-water mark fsynced ahead of use (the gateway's way): a record is published as soon
//          as it is written, and the mark costs one fsync per block of numbers;
//   sync:  publish only what is synced: every batch the broker thread takes (20 ms of reads at the
//          serial line rate, about 7) is fsynced before any of it is published.
//
// The serial line rate is 361 reads a second; the figure is CPU time (user + system) per second of
// that rate, and the fsyncs it needs, from appending --seconds worth of reads as fast as possible.
#include "spool.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Result {
    double cpu = 0, wall = 0;
    uint64_t fsyncs = 0;
};

Result Run(const std::string& dir, bool syncEachBatch, uint64_t reads)
{
    std::filesystem::remove_all(dir);
    gw::Spool::Options o;
    gw::Spool s(dir, o);
    const std::string payload =
        R"({"seq":1041,"reader":"dock-1","uii":"e2801160600002054cc2aa01","first":12288,"second":41594,)"
        R"("block":"fea801000001","air":"iso","time":"2026-12-23T14:48:44.791575Z"})";
    constexpr uint64_t kBatch = 7;      // reads in one 20 ms batch at 361 a second
    constexpr uint64_t kSyncEvery = 36; // the default spool.sync_ms 100: five batches
    Result r;
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    uint64_t seq = s.next_read_seq();
    gw::Spool::Record rec;
    for (uint64_t i = 0; i < reads; ++i) {
        if (!syncEachBatch && !s.ReserveSeq(seq + 1, 1)) {
            std::abort();
        }
        ++seq;
        s.Append("pelta/dock-1/reads", payload, gw::RecordKind::Reads, 1, seq, 1);
        if ((i + 1) % kBatch == 0) {
            if (syncEachBatch) {
                s.Sync();
                ++r.fsyncs;
            } else {
                s.Flush();
                if ((i + 1) % kSyncEvery < kBatch) {
                    s.Sync();
                    ++r.fsyncs;
                }
            }
            while (s.Next(rec)) {
                s.Ack(rec.id);
            }
        }
    }
    r.cpu = CpuSeconds() - cpu0;
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!syncEachBatch) {
        r.fsyncs += reads / o.seq_block + 1; // the mark's own
    }
    std::filesystem::remove_all(dir);
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string base = argc > 1 ? argv[1] : ".";
    const double seconds = argc > 2 ? std::atof(argv[2]) : 60;
    constexpr double kRate = 361;
    const auto reads = static_cast<uint64_t>(seconds * kRate);
    const std::string dir = base + "/pelta-seq-cost";
    for (int round = 0; round < 3; ++round) {
        for (const bool sync : {false, true}) {
            const Result r = Run(dir, sync, reads);
            std::printf("{\"way\":\"%s\",\"reads\":%llu,\"line_rate_seconds\":%.0f,\"cpu_s\":%.4f,"
                        "\"cpu_share_at_line_rate\":%.5f,\"fsyncs_per_s_at_line_rate\":%.1f,\"wall_s\":%.3f}\n",
                        sync ? "sync each batch" : "mark ahead", static_cast<unsigned long long>(reads), seconds,
                        r.cpu, r.cpu / seconds, static_cast<double>(r.fsyncs) / seconds, r.wall);
        }
    }
    return 0;
}
