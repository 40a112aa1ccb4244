// pelta-sim: plays the reader module on a pseudo-terminal or a loopback TCP port.
//
// Once ready it prints one line on standard output, "tcp 127.0.0.1:PORT" or "pty PATH", and runs
// until SIGINT or SIGTERM. One link at a time; after a close the next connection is served.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "sim_model.h"

namespace {

volatile sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

const char kUsage[] =
    "usage: pelta-sim (--tcp PORT | --pty [--link PATH]) [options]\n"
    "\n"
    "Plays a UHF RFID reader module. Prints 'tcp 127.0.0.1:PORT' or 'pty PATH' once ready and runs\n"
    "until SIGINT or SIGTERM.\n"
    "\n"
    "link:\n"
    "  --tcp PORT          listen on 127.0.0.1:PORT (0 picks a free port)\n"
    "  --pty               make a pseudo-terminal and serve its master side\n"
    "  --link PATH         with --pty: make PATH a symbolic link to the terminal (for PELTA_COM<n>)\n"
    "  --line-rate         pace all output at the serial line rate, 115200 baud 8N2 (11 bits a byte)\n"
    "reader:\n"
    "  --seed S            seed of the tag populations (default 1)\n"
    "  --iso-tags N        ISO 18000-63 tags in the field (default 4)\n"
    "  --gb-tags N         GB/T 29768 tags in the field (default 2)\n"
    "  --uii-bytes N       UII length of every tag, even, 2..62 (default 12)\n"
    "  --iso-uii HEX       the UII of the next ISO tag, in hex (repeatable; the tags named come\n"
    "                      first, the count grows to hold them, the rest are generated)\n"
    "  --gb-uii HEX        the same for the GB tags\n"
    "  --user-words N      user memory words of every tag (default 32)\n"
    "  --rate N            stream frames per second, 0 as fast as the link takes (default 50)\n"
    "  --status-word W     the device status word (default 0)\n"
    "  --update-block N    bytes in one raw firmware block (default 128); an update begins with\n"
    "                      framed sub-command 01 and a 16-bit block count (02 aborts), the reader\n"
    "                      asks for the blocks with 'C', then sends reports 0x10 and 0x11\n"
    "  --nak LIST          raw block attempts answered with NAK, comma separated, 1-based\n"
    "  --sjc-frames N      frames of an automatic SJC run (default 8)\n"
    "  --sens-frames N     frames of a sensitivity capture (default 4)\n"
    "faults:\n"
    "  --fault RULE        inject a fault; repeatable\n"
    "  --scenario FILE     read fault rules from FILE, one a line, '#' starts a comment\n"
    "      RULE is KIND[:key=value,...] with KIND one of\n"
    "        noise        'value' noise bytes ahead of the reply\n"
    "        badcheck     a wrong check byte\n"
    "        gap          the reply split at 'offset', the rest after 'value' ms\n"
    "        delay        the reply held back 'value' ms\n"
    "        status       the reply replaced by status 'value'\n"
    "        statusframe  a status-only frame of status 'value' ahead of the reply\n"
    "        drop         the link dropped after 'offset' bytes of the reply (on a pty the\n"
    "                     rest of the output is thrown away)\n"
    "      keys: cmd (reply command, default any), nth (first reply hit, default 1),\n"
    "            count (replies hit, 0 for all, default 1), value (ms is a synonym), offset\n"
    "      example: --fault status:cmd=0x0005,value=0x15   --fault noise:value=7,count=0\n"
    "other:\n"
    "  --verbose           log every request and reply in hex on standard error\n"
    "  --help              this text\n";

struct UsageError {
    std::string message;
};

uint32_t Number(const std::string& text, const std::string& what, uint32_t max)
{
    if (text.empty() || text[0] == '-' || text[0] == '+') {
        throw UsageError{what + ": '" + text + "' is not a number"};
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0') {
        throw UsageError{what + ": '" + text + "' is not a number"};
    }
    if (v > max) {
        throw UsageError{what + ": " + text + " is above " + std::to_string(max)};
    }
    return static_cast<uint32_t>(v);
}

sim::FaultRule ParseFault(const std::string& text)
{
    using Kind = sim::FaultRule::Kind;
    sim::FaultRule rule;
    const size_t colon = text.find(':');
    const std::string kind = text.substr(0, colon);
    static const std::pair<const char*, Kind> kKinds[] = {
        {"noise", Kind::Noise},   {"badcheck", Kind::BadCheck},       {"gap", Kind::Gap},   {"delay", Kind::Delay},
        {"status", Kind::Status}, {"statusframe", Kind::StatusFrame}, {"drop", Kind::Drop},
    };
    bool known = false;
    for (const auto& [name, k] : kKinds) {
        if (kind == name) {
            rule.kind = k;
            known = true;
        }
    }
    if (!known) {
        throw UsageError{"fault '" + text + "': unknown kind '" + kind + "'"};
    }
    if (rule.kind == Kind::Noise) {
        rule.value = 4;
    }
    if (colon == std::string::npos) {
        return rule;
    }
    std::stringstream fields(text.substr(colon + 1));
    std::string field;
    while (std::getline(fields, field, ',')) {
        const size_t eq = field.find('=');
        if (eq == std::string::npos) {
            throw UsageError{"fault '" + text + "': '" + field + "' is not key=value"};
        }
        const std::string key = field.substr(0, eq);
        const std::string value = field.substr(eq + 1);
        const std::string what = "fault " + key;
        if (key == "cmd") {
            rule.command = static_cast<int32_t>(Number(value, what, 0xFFFF));
        } else if (key == "nth") {
            rule.nth = Number(value, what, 0xFFFFFFFFu);
            if (rule.nth == 0) {
                throw UsageError{"fault nth: counts from 1"};
            }
        } else if (key == "count") {
            rule.count = Number(value, what, 0xFFFFFFFFu);
        } else if (key == "value" || key == "ms") {
            rule.value = Number(value, what, rule.kind == Kind::Status || rule.kind == Kind::StatusFrame ? 0xFF : 600000);
        } else if (key == "offset") {
            rule.offset = Number(value, what, 259);
        } else {
            throw UsageError{"fault '" + text + "': unknown key '" + key + "'"};
        }
    }
    return rule;
}

void ReadScenario(const std::string& path, std::vector<sim::FaultRule>& faults)
{
    std::ifstream in(path);
    if (!in) {
        throw UsageError{"scenario '" + path + "': cannot be read"};
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        line = line.substr(0, line.find('#'));
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos) {
            continue;
        }
        line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
        try {
            faults.push_back(ParseFault(line));
        } catch (const UsageError& e) {
            throw UsageError{path + ":" + std::to_string(number) + ": " + e.message};
        }
    }
}

struct Options {
    bool tcp = false;
    bool pty = false;
    uint16_t port = 0;
    std::string link;
    bool lineRate = false;
    bool verbose = false;
    sim::Config config;
};

Options Parse(int argc, char** argv)
{
    Options o;
    auto value = [&](int& i) -> std::string {
        if (i + 1 >= argc) {
            throw UsageError{std::string(argv[i]) + " needs a value"};
        }
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        sim::Config& c = o.config;
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            std::exit(0);
        } else if (a == "--tcp") {
            o.tcp = true;
            o.port = static_cast<uint16_t>(Number(value(i), a, 65535));
        } else if (a == "--pty") {
            o.pty = true;
        } else if (a == "--link") {
            o.link = value(i);
        } else if (a == "--line-rate") {
            o.lineRate = true;
        } else if (a == "--verbose") {
            o.verbose = true;
        } else if (a == "--seed") {
            c.seed = Number(value(i), a, 0xFFFFFFFFu);
        } else if (a == "--iso-tags") {
            c.isoTags = Number(value(i), a, 10000);
        } else if (a == "--gb-tags") {
            c.gbTags = Number(value(i), a, 10000);
        } else if (a == "--uii-bytes") {
            c.uiiBytes = Number(value(i), a, 62);
            if (c.uiiBytes < 2 || c.uiiBytes % 2 != 0) {
                throw UsageError{"--uii-bytes: an even number from 2 to 62"};
            }
        } else if (a == "--iso-uii" || a == "--gb-uii") {
            const std::string text = value(i);
            sim::Bytes uii;
            for (size_t k = 0; k < text.size(); k += 2) {
                const std::string pair = text.substr(k, 2);
                if (pair.size() != 2 || pair.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
                    uii.clear();
                    break;
                }
                uii.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
            }
            if (uii.size() < 2 || uii.size() > 62 || uii.size() % 2 != 0 || 2 * uii.size() != text.size()) {
                throw UsageError{a + ": 2 to 62 bytes in hex, an even number of bytes, such as 300833B2DDD9014000000000"};
            }
            (a == "--iso-uii" ? c.isoUiis : c.gbUiis).push_back(uii);
        } else if (a == "--user-words") {
            c.userWords = Number(value(i), a, 1024);
        } else if (a == "--rate") {
            c.rate = Number(value(i), a, 100000);
        } else if (a == "--status-word") {
            c.statusWord = static_cast<uint16_t>(Number(value(i), a, 0xFFFF));
        } else if (a == "--update-block") {
            c.updateBlock = Number(value(i), a, 65535);
            if (c.updateBlock == 0) {
                throw UsageError{"--update-block: at least 1"};
            }
        } else if (a == "--nak") {
            std::stringstream list(value(i));
            std::string item;
            while (std::getline(list, item, ',')) {
                const uint32_t n = Number(item, a, 0xFFFFFFFFu);
                if (n == 0) {
                    throw UsageError{"--nak: attempts count from 1"};
                }
                c.nakPattern.push_back(n);
            }
        } else if (a == "--sjc-frames") {
            c.sjcFrames = Number(value(i), a, 100000);
        } else if (a == "--sens-frames") {
            c.sensFrames = Number(value(i), a, 100000);
        } else if (a == "--fault") {
            c.faults.push_back(ParseFault(value(i)));
        } else if (a == "--scenario") {
            ReadScenario(value(i), c.faults);
        } else {
            throw UsageError{"unknown option '" + a + "'"};
        }
    }
    if (o.tcp == o.pty) {
        throw UsageError{"give exactly one of --tcp PORT and --pty"};
    }
    if (!o.link.empty() && !o.pty) {
        throw UsageError{"--link goes with --pty"};
    }
    return o;
}

uint64_t NowUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

void Hex(const char* dir, const uint8_t* bytes, size_t n)
{
    std::string line = dir;
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, " %02X", bytes[i]);
        line += buf;
    }
    std::cerr << line << '\n';
}

bool SetNonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// The link's output: chunks wait their delay once they reach the head, then go out, paced at the
// serial line rate when asked.
class Output {
public:
    explicit Output(bool lineRate) : m_lineRate(lineRate) {}

    void Add(std::vector<sim::Chunk>& chunks, uint64_t nowUs)
    {
        for (sim::Chunk& c : chunks) {
            if (m_queue.empty()) {
                m_headSince = nowUs;
            }
            m_queue.push_back(std::move(c));
        }
        chunks.clear();
    }
    bool Empty() const { return m_queue.empty(); }
    void Clear()
    {
        m_queue.clear();
        m_sent = 0;
    }
    // Microseconds until the head may be written, 0 when it may be written now, -1 when empty.
    int64_t WaitUs(uint64_t nowUs) const
    {
        if (m_queue.empty()) {
            return -1;
        }
        uint64_t due = m_headSince + uint64_t{m_queue.front().delayMs} * 1000u;
        if (m_lineRate && m_lineFreeUs > due) {
            due = m_lineFreeUs;
        }
        return due > nowUs ? static_cast<int64_t>(due - nowUs) : 0;
    }
    // Writes what is due; false when the link must be dropped (a drop chunk went out, or a write
    // failed).
    bool Flush(int fd, bool socket, bool verbose, uint64_t nowUs)
    {
        while (!m_queue.empty() && WaitUs(nowUs) == 0) {
            sim::Chunk& head = m_queue.front();
            size_t n = head.bytes.size() - m_sent;
            if (m_lineRate) {
                n = std::min<size_t>(n, kPaceSlice);
            }
            ssize_t w = 0;
            if (n > 0) {
                w = socket ? send(fd, head.bytes.data() + m_sent, n, MSG_NOSIGNAL)
                           : write(fd, head.bytes.data() + m_sent, n);
                if (w < 0) {
                    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                        m_blocked = true;
                        return true;
                    }
                    return false;
                }
                if (verbose) {
                    Hex(">", head.bytes.data() + m_sent, static_cast<size_t>(w));
                }
            }
            m_blocked = false;
            m_sent += static_cast<size_t>(w);
            if (m_lineRate) {
                // A line that fell behind by a wake-up's lateness catches up; an idle one starts now.
                const uint64_t from = nowUs > kCatchUpUs ? std::max(m_lineFreeUs, nowUs - kCatchUpUs) : m_lineFreeUs;
                m_lineFreeNs = std::max(m_lineFreeNs, from * 1000u) + static_cast<uint64_t>(w) * kByteNs;
                m_lineFreeUs = m_lineFreeNs / 1000u;
            }
            if (m_sent < head.bytes.size()) {
                continue;
            }
            const bool drop = head.drop;
            m_queue.pop_front();
            m_sent = 0;
            m_headSince = nowUs;
            if (drop) {
                return false;
            }
        }
        return true;
    }
    bool Blocked() const { return m_blocked && !m_queue.empty(); }

private:
    // 11 bits a byte at 115200 baud: 95486 ns; bytes go out a few at a time.
    static constexpr uint64_t kByteNs = 11ull * 1000000000ull / 115200ull;
    static constexpr size_t kPaceSlice = 8;
    static constexpr uint64_t kCatchUpUs = 2000;
    bool m_lineRate;
    std::deque<sim::Chunk> m_queue;
    size_t m_sent = 0;
    uint64_t m_headSince = 0;
    uint64_t m_lineFreeUs = 0;
    uint64_t m_lineFreeNs = 0;  // the same, exact, so that rounding does not add up
    bool m_blocked = false;
};

int OpenListener(uint16_t port, uint16_t& bound)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || !SetNonBlocking(fd)) {
        close(fd);
        return -1;
    }
    bound = ntohs(a.sin_port);
    return fd;
}

// Makes the pty pair. The emulator keeps the terminal side open itself so that the master never
// sees a hang-up while no client has the port open; the terminal is raw, 115200 8N2.
bool OpenPty(int& master, int& slave, std::string& path)
{
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        return false;
    }
    const char* name = ptsname(master);
    if (name == nullptr) {
        return false;
    }
    path = name;
    slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        return false;
    }
    termios t{};
    if (tcgetattr(slave, &t) != 0) {
        return false;
    }
    cfmakeraw(&t);
    t.c_cflag |= CSTOPB | CLOCAL | CREAD;
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    return tcsetattr(slave, TCSANOW, &t) == 0 && SetNonBlocking(master);
}

int Fail(const std::string& what)
{
    std::cerr << "pelta-sim: " << what << ": " << std::strerror(errno) << '\n';
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    Options opt;
    try {
        opt = Parse(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << "pelta-sim: " << e.message << "\n(see pelta-sim --help)\n";
        return 2;
    }

    // SIGINT and SIGTERM are taken only inside ppoll, so none is lost between a test and a wait.
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigset_t waitMask;
    sigprocmask(SIG_BLOCK, &block, &waitMask);
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    int listener = -1;
    int link = -1;
    int ptySlave = -1;
    std::string ptyPath;
    if (opt.tcp) {
        uint16_t bound = 0;
        listener = OpenListener(opt.port, bound);
        if (listener < 0) {
            return Fail("cannot listen on 127.0.0.1:" + std::to_string(opt.port));
        }
        std::cout << "tcp 127.0.0.1:" << bound << std::endl;
    } else {
        if (!OpenPty(link, ptySlave, ptyPath)) {
            return Fail("cannot make a pseudo-terminal");
        }
        if (!opt.link.empty()) {
            struct stat st {};
            // An old link of ours may be replaced; any other file is left alone.
            if (lstat(opt.link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
                unlink(opt.link.c_str());
            }
            if (symlink(ptyPath.c_str(), opt.link.c_str()) != 0) {
                return Fail("cannot make the link " + opt.link);
            }
        }
        std::cout << "pty " << (opt.link.empty() ? ptyPath : opt.link) << std::endl;
    }

    sim::Reader reader(opt.config);
    Output output(opt.lineRate);
    std::vector<sim::Chunk> chunks;
    const uint64_t startUs = NowUs();
    auto nowMs = [&] { return (NowUs() - startUs) / 1000u; };
    const bool socketLink = opt.tcp;
    auto closeLink = [&] {
        if (socketLink && link >= 0) {
            close(link);
            link = -1;
        }
        reader.LinkReset();
        output.Clear();
        if (opt.verbose) {
            std::cerr << "link closed\n";
        }
    };

    uint8_t buf[4096];
    while (g_stop == 0) {
        const uint64_t now = NowUs();
        // The next stream frame is produced only once the output has drained.
        if (link >= 0 && output.Empty()) {
            reader.Poll(nowMs(), chunks);
            output.Add(chunks, now);
        }
        int64_t waitUs = 200000;
        if (link >= 0) {
            const int64_t out = output.WaitUs(now);
            if (out >= 0 && !output.Blocked()) {
                waitUs = std::min(waitUs, out);
            } else if (output.Empty()) {
                const int64_t due = reader.NextDueMs(nowMs());
                if (due >= 0) {
                    waitUs = std::min<int64_t>(waitUs, due * 1000 + 500);
                }
            }
        }
        pollfd fds[2];
        nfds_t nfds = 0;
        if (link >= 0) {
            fds[nfds++] = pollfd{link, static_cast<short>(POLLIN | (output.Blocked() ? POLLOUT : 0)), 0};
        } else if (listener >= 0) {
            fds[nfds++] = pollfd{listener, POLLIN, 0};
        }
        const timespec ts{static_cast<time_t>(waitUs / 1000000), static_cast<long>((waitUs % 1000000) * 1000)};
        const int ready = ppoll(fds, nfds, &ts, &waitMask);
        if (ready < 0 && errno != EINTR) {
            return Fail("poll");
        }
        if (g_stop != 0) {
            break;
        }
        if (ready > 0 && link < 0 && listener >= 0 && (fds[0].revents & POLLIN) != 0) {
            link = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (link >= 0 && opt.verbose) {
                std::cerr << "link open\n";
            }
            continue;
        }
        if (ready > 0 && link >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t n = read(link, buf, sizeof buf);
            if (n > 0) {
                if (opt.verbose) {
                    Hex("<", buf, static_cast<size_t>(n));
                }
                reader.Input(buf, static_cast<size_t>(n), nowMs(), chunks);
                output.Add(chunks, NowUs());
            } else if (socketLink && (n == 0 || (errno != EAGAIN && errno != EINTR))) {
                closeLink();
                continue;
            }
        }
        if (link >= 0 && !output.Flush(link, socketLink, opt.verbose, NowUs())) {
            closeLink();
        }
    }

    if (link >= 0) {
        close(link);
    }
    if (ptySlave >= 0) {
        close(ptySlave);
    }
    if (listener >= 0) {
        close(listener);
    }
    if (!opt.link.empty()) {
        unlink(opt.link.c_str());
    }
    return 0;
}
