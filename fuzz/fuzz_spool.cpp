// libFuzzer target: the gateway spool's segment reader, given any segment file.
//
// Every input is scanned in memory (either format); one in 64 (first byte a multiple of 64) is also written as the only
// segment of a spool directory that the spool opens, converts if need be, recovers and hands out.
//
// Checks: the scan never reads past its input, its counts add up (valid records end where the torn
// tail begins, corrupt bytes lie before it), every record it reports lies wholly inside the data;
// the spool opens any such file without crashing, hands out no more records than the scan found,
// and opens again afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "spool.h"

namespace {

std::string ScratchDir()
{
    static const std::string dir = [] {
        char tmpl[] = "/tmp/pelta-fuzz-spool-XXXXXX";
        const char* d = ::mkdtemp(tmpl);
        return std::string(d ? d : "/tmp");
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view d(reinterpret_cast<const char*>(data), size);
    uint64_t seen = 0;
    const gw::ScanResult r = gw::ScanSegment(d, [&](const gw::RecordView& v) {
        if (v.offset + v.size > size || v.topic.size() + v.payload.size() > v.size) {
            std::abort();
        }
        ++seen;
    });
    if (seen != r.records || r.end + r.torn_bytes != (r.version == 0 ? 0 : size) || r.corrupt_bytes > r.end) {
        std::abort();
    }
    if (size == 0 || (data[0] & 63) != 0) {
        return 0;
    }
    const std::string dir = ScratchDir() + "/spool";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/00000000000000000001.seg", std::ios::binary).write(d.data(), static_cast<std::streamsize>(size));
    gw::Spool::Options o;
    o.max_bytes = 1 << 20;
    uint64_t handed = 0;
    try {
        gw::Spool s(dir, o);
        gw::Spool::Record rec;
        while (s.Next(rec)) {
            s.Ack(rec.id);
            ++handed;
        }
        s.Sync();
    } catch (const std::runtime_error&) {
        return 0; // a file the spool cannot open is refused with a reason
    }
    if (handed > r.records) {
        std::abort();
    }
    gw::Spool again(dir, o);
    return 0;
}
