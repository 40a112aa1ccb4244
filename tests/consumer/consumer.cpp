// A C++11 program on the installed library: the same steps as consumer.c (identity, an ISO
// inventory until the expected UII is seen, a read of the tag's EPC memory), with the link held
// by an object that closes it.
//
//   consumer_cxx11 ADDRESS PORT UII_HEX
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "pelta.h"

namespace {

// Connects to a reader over TCP, prints its identity, runs an inventory until one tag reports the
// expected UII, then reads that many words back from tag memory and compares. Library calls pass
// through check, which turns any code but RC_OK into a Failure; only the inventory loop looks at a
// code itself, because a timeout there is no error. Everything thrown ends in main's handler as
// exit code 1, after unwinding has closed the Link; wrong usage gives 2.
struct Failure : std::runtime_error {
    Failure(const std::string& what, int32_t rc) : std::runtime_error(what + ": " + Pelta_ResultName(rc)) {}
};

void check(const char* what, int32_t rc)
{
    if (rc != RC_OK) {
        throw Failure(what, rc);
    }
}

std::string hex(const uint8_t* p, std::size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

class Link {
public:
    Link(const char* address, uint16_t port) : handle_(-1)
    {
        // When this throws, the destructor does not run, so CloseDevice is called only for a
        // connection that was opened.
        check("connect", Pelta_GRL_OpenNetConnection(&handle_, address, port, 3000));
    }
    ~Link() { Pelta_GRL_CloseDevice(handle_); }
    int32_t handle() const { return handle_; }

private:
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    int32_t handle_;
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: consumer_cxx11 ADDRESS PORT UII_HEX\n");
        return 2;
    }
    const std::string want = argv[3];
    try {
        std::printf("pelta %s\n", PELTA_VERSION_STRING);
        Link link(argv[1], static_cast<uint16_t>(std::atoi(argv[2])));
        const int32_t h = link.handle();

        ReaderInfo info;
        check("identity", Pelta_GRL_GetInfo(h, &info));
        // The explicit length bounds the copy if the block has no terminating zero; printing stops
        // at the first zero.
        std::printf("identity %s\n", std::string(reinterpret_cast<const char*>(info.block_a),
                                                 sizeof info.block_a).c_str());

        check("inventory start", Pelta_ISO_InventoryContinue(h, 0, 0));
        bool seen = false;
        // A timeout uses up a round just as a report does, so silence ends the loop after 20 waits
        // of 500 ms, about 10 s.
        for (int i = 0; i < 20 && !seen; ++i) {
            TagUiiRecord tag;
            const int32_t rc = Pelta_ISO_GetTagUii(h, &tag, 500);
            if (rc == RC_OK) {
                // hex yields capitals, so UII_HEX must be typed in capitals to match.
                seen = hex(tag.uii, tag.uii_len) == want;
            } else if (rc != RC_TIMEOUT) {
                throw Failure("inventory report", rc);
            }
        }
        // Stopped before seen is judged, so a missing tag does not leave the inventory running.
        check("inventory stop", Pelta_ISO_InventoryStop(h, 2000));
        if (!seen) {
            throw std::runtime_error("the inventory did not see " + want);
        }
        std::printf("inventory saw %s\n", want.c_str());

        const uint8_t password[4] = {0, 0, 0, 0};
        // Four hex digits make one 16-bit word: a UII of 24 digits asks for 6 words.
        check("read start", Pelta_ISO_ReadTag(h, 0, password, 1, 2, static_cast<uint8_t>(want.size() / 4)));
        TagRespRecord resp;
        uint8_t words = 0;
        uint8_t data[246];
        check("read", Pelta_ISO_GetReadTagResp(h, &resp, &words, data, 2000));
        const std::string got = hex(data, 2u * words);
        std::printf("read %s\n", got.c_str());
        if (got != want) {
            throw std::runtime_error("the tag's EPC memory holds " + got + ", not its UII");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "consumer_cxx11: %s\n", e.what());
        return 1;
    }
    return 0;
}
