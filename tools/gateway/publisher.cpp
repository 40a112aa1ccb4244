#include "publisher.h"

#include "epcis.h"

#include "resolver.h"

#include <pelta.h>

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <spdlog/spdlog.h>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <unordered_map>

namespace gw {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
using std::chrono::milliseconds;

class Publisher {
public:
    Publisher(const Config& config, Shared& shared, Spool& spool)
        : m_cfg(config), m_sh(shared), m_spool(spool), m_backoff(config.backoff_initial_ms, config.backoff_max_ms),
          m_readsTopic(config.Topic("reads")), m_eventsTopic(config.Topic("events")),
          m_statusTopic(config.Topic("status")), m_cmdTopic(config.Topic("cmd")),
          m_nextReadSeq(spool.next_read_seq()), m_nextEventSeq(spool.next_event_seq())
    {
        m_clientId = config.client_id.empty() ? "pelta-gateway-" + config.id : config.client_id;
        m_protocol = config.broker_protocol == "3.1.1" ? MQTT_PROTOCOL_V311 : MQTT_PROTOCOL_V5;
        m_urlErrors.resize(config.brokers.size());
        m_replyTopic = config.Topic("cmd/reply");
    }

    // Also covers an exception out of Run: the probe socket and the MQTT client are released here.
    ~Publisher()
    {
        CloseProbe();
        Drop();
    }

    int Run(int stop_fd)
    {
        auto lastSync = Clock::now();
        auto lastStatus = Clock::now();
        std::vector<Item> items;
        bool readerDone = false;
        Clock::time_point flushDeadline{};
        bool offlineSent = false;

        // Reports are taken from the queue at most once every batch_ms: a few reports a wake-up
        // instead of one cost far fewer system calls, for a few milliseconds of latency.
        const auto batch = milliseconds(m_cfg.batch_ms);
        size_t next = 0;
        for (;;) {
            const auto now = Clock::now();
            // While the broker is connected but behind, the reader is held back (its queue fills and
            // it waits) rather than the spool growing: the spool is for a broker that is away.
            const bool behind = m_connected && !m_stopping && m_spool.pending() > 4ull * m_cfg.inflight;
            const bool holding = (!m_stopping && now - m_lastDrain < batch) || behind;
            if (next == items.size() && !holding) {
                items.clear();
                next = 0;
                m_sh.Drain(items);
                if (!items.empty()) {
                    m_lastDrain = now;
                }
            }
            // A bounded share of the queue a turn, so that publishing keeps pace with a flood.
            for (const size_t end = std::min(items.size(), next + 4096); next < end; ++next) {
                if (!Handle(items[next], readerDone)) {
                    break; // no sequence number can be given: the item waits, the reader with it
                }
            }
            WatchSpool(now);
            // No report waits for a fuller message past its turn: a batch holds what arrived together.
            SpoolBatch();
            m_sh.counters.spooled = m_spool.pending();
            m_sh.counters.dropped = m_spool.dropped() + m_refused;
            m_sh.counters.broker_connected = m_connected;

            // Written at once (a killed process loses nothing written), synced in batches.
            if (m_spool.unsynced() >= m_cfg.spool_sync_records || now - lastSync >= milliseconds(m_cfg.spool_sync_ms)) {
                m_spool.Sync(); // also records the acknowledged id when it moved
                lastSync = now;
            } else {
                m_spool.Flush();
            }

            if (!m_mosq && m_probeFd < 0 && now >= m_nextConnect && !(m_stopping && readerDone)) {
                StartProbe();
            }
            if (m_connected) {
                Pump();
                if (m_statusDirty || now - lastStatus >= milliseconds(m_cfg.status_interval_ms)) {
                    PublishStatus("online");
                    lastStatus = now;
                }
            }

            if (m_stopping && readerDone) {
                // Shutdown: what the broker has not taken stays in the spool for the next start.
                const bool drained = m_spool.pending() == 0 || !m_connected;
                if (drained || now >= flushDeadline) {
                    if (m_connected && !offlineSent) {
                        PublishStatus("offline");
                        offlineSent = true;
                        flushDeadline = std::min(flushDeadline, now + milliseconds(500));
                    }
                    if (!m_connected || m_spool.inflight() == 0 || now >= flushDeadline) {
                        m_spool.Sync();
                        spdlog::info("stopped: published={} spooled={} (kept for the next start)",
                                     m_sh.counters.published.load(), m_spool.pending());
                        if (m_mosq) {
                            // A socket closed with unread input is reset, not closed, and the
                            // broker then drops the DISCONNECT with it and publishes the last
                            // will, whose counters are those of the connect. So the broker's
                            // answers (the offline status's PUBACK among them) are read first,
                            // until the link has been quiet for 50 ms.
                            const auto until = Clock::now() + milliseconds(1000);
                            while (Clock::now() < until) {
                                if (mosquitto_want_write(m_mosq) &&
                                    mosquitto_loop_write(m_mosq, 64) != MOSQ_ERR_SUCCESS) {
                                    break;
                                }
                                pollfd r{mosquitto_socket(m_mosq), POLLIN, 0};
                                if (r.fd < 0 || poll(&r, 1, 50) <= 0 ||
                                    mosquitto_loop_read(m_mosq, 1) != MOSQ_ERR_SUCCESS) {
                                    break;
                                }
                            }
                            mosquitto_disconnect(m_mosq);
                        }
                        return m_exitStatus;
                    }
                }
            }

            // Wait for the next item, the broker's socket, a signal or a timer.
            const bool hold = next < items.size() || behind || (!m_stopping && Clock::now() - m_lastDrain < batch);
            pollfd fds[3] = {{hold ? -1 : m_sh.wake_fd(), POLLIN, 0}, {stop_fd, POLLIN, 0}, {-1, 0, 0}};
            nfds_t n = 2;
            // The broker's answers are read in turns (see ReadTurn); between turns only a hang-up or
            // an error wakes the loop.
            const bool readNow = ReadTurn(Clock::now(), batch);
            if (m_mosq && mosquitto_socket(m_mosq) >= 0) {
                fds[2] = {mosquitto_socket(m_mosq),
                          static_cast<short>((readNow ? POLLIN : 0) | (mosquitto_want_write(m_mosq) ? POLLOUT : 0)), 0};
                n = 3;
            } else if (m_probeFd >= 0) {
                fds[2] = {m_probeFd, POLLOUT, 0};
                n = 3;
            }
            int timeout = static_cast<int>(m_cfg.spool_sync_ms);
            if (m_stopping) {
                timeout = 20;
            }
            if (!m_mosq && m_probeFd < 0) {
                const auto wait = std::chrono::duration_cast<milliseconds>(m_nextConnect - Clock::now()).count();
                timeout = static_cast<int>(std::clamp<int64_t>(wait, 0, timeout));
            }
            if (m_seqPaused) {
                timeout = std::min(timeout, 500);
            } else if (next < items.size()) {
                timeout = 0;
            } else if (hold && !behind) {
                const auto left = std::chrono::duration_cast<milliseconds>(m_lastDrain + batch - Clock::now()).count() + 1;
                timeout = static_cast<int>(std::clamp<int64_t>(left, 0, timeout));
            }
            if (n == 3 && m_probeFd < 0 && !readNow) {
                const auto left = std::chrono::duration_cast<milliseconds>(TurnEnd(batch) - Clock::now()).count() + 1;
                timeout = static_cast<int>(std::clamp<int64_t>(left, 0, timeout));
            }
            ::poll(fds, n, timeout);

            if (fds[1].revents & POLLIN) {
                uint64_t told = 0;
                if (::read(stop_fd, &told, sizeof told) == static_cast<ssize_t>(sizeof told) && !m_stopping) {
                    m_stopping = true;
                    flushDeadline = Clock::now() + milliseconds(5000);
                    m_sh.RequestStop();
                }
            }
            if (m_probeFd >= 0) {
                FinishProbe(n == 3 ? fds[2].revents : 0);
            } else if (m_mosq) {
                int rc = MOSQ_ERR_SUCCESS;
                if (n == 3 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
                    // One packet a call: read on while the socket holds more (a burst of PUBACKs).
                    int more = 0;
                    int packets = 0;
                    do {
                        rc = mosquitto_loop_read(m_mosq, 1);
                    } while (rc == MOSQ_ERR_SUCCESS && m_mosq && ++packets < 4096 &&
                             ::ioctl(fds[2].fd, FIONREAD, &more) == 0 && more > 0);
                    m_lastRead = Clock::now();
                }
                if (rc == MOSQ_ERR_SUCCESS && m_mosq && mosquitto_want_write(m_mosq)) {
                    rc = mosquitto_loop_write(m_mosq, 64);
                }
                if (rc == MOSQ_ERR_SUCCESS && m_mosq) {
                    rc = mosquitto_loop_misc(m_mosq);
                }
                // An interrupted system call (a debugger attaching, a stop and continue) is no fault.
                if (rc == MOSQ_ERR_ERRNO && errno == EINTR) {
                    rc = MOSQ_ERR_SUCCESS;
                }
                if (rc != MOSQ_ERR_SUCCESS && m_mosq) {
                    Lost(rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : mosquitto_strerror(rc));
                }
            }
        }
    }

private:
    // A broker that acknowledges each message in a packet of its own, as it stores it (a cluster
    // replicating each message to its peers), would wake the loop once a PUBACK. So while reads
    // flow, the broker's input is read once after each take from the reader and then waits for the
    // next take, at most batch_ms later: the PUBACKs of a batch are read together, at the wake-up
    // that the reader's pace brings anyway. While half the in-flight window or more waits for its
    // PUBACKs, the input is read every tenth of batch_ms, so that a window that fills is freed in
    // good time. When no reads flow, when not connected and at a stop, it is read at once; and
    // publishing never waits for a turn.
    bool UnderPressure() const { return 2 * m_spool.inflight() >= m_window; }

    bool ReadTurn(Clock::time_point now, Clock::duration batch) const
    {
        if (!m_connected || m_stopping) {
            return true;
        }
        if (UnderPressure()) {
            return now >= m_lastRead + batch / 10;
        }
        return m_lastRead < m_lastDrain || now - m_lastDrain >= batch;
    }

    Clock::time_point TurnEnd(Clock::duration batch) const
    {
        return UnderPressure() ? m_lastRead + batch / 10 : m_lastDrain + batch;
    }

    // False when the item cannot be numbered now (the seq mark cannot be written): it is kept.
    bool Handle(Item& it, bool& readerDone)
    {
        switch (it.kind) {
        case Item::Kind::Read: {
            if (!Reserve(m_nextReadSeq + 1, m_nextEventSeq)) {
                return false;
            }
            const uint64_t seq = m_nextReadSeq++;
            json j{{"seq", seq}, {"reader", m_cfg.id}, {"uii", it.uii}};
            if (!it.epc.empty()) {
                j["epc"] = it.epc;
            }
            j["first"] = it.first;
            j["second"] = it.second;
            j["block"] = it.block;
            j["air"] = m_cfg.air;
            j["time"] = Rfc3339(it.time_us);
            if (m_sh.tap) {
                m_sh.tap(Item::Kind::Read, j);
            }
            if (m_cfg.epcis.enabled) {
                m_epcis.Add(it.epc, it.time_us);
            }
            if (m_cfg.reads_per_message == 1) {
                m_spool.Append(m_readsTopic, j.dump(), RecordKind::Reads, 1, m_nextReadSeq, m_nextEventSeq);
                SpoolEpcis();
            } else {
                m_batch.push_back(std::move(j));
                if (m_batch.size() >= m_cfg.reads_per_message) {
                    SpoolBatch();
                }
            }
            break;
        }
        case Item::Kind::Event: {
            if (!Reserve(m_nextReadSeq, m_nextEventSeq + 1)) {
                return false;
            }
            SpoolBatch(); // the spool keeps the order in which reads and events happened
            const uint64_t seq = m_nextEventSeq++;
            json j{{"seq", seq}, {"reader", m_cfg.id}, {"event", it.event}, {"uii", it.uii}};
            if (!it.epc.empty()) {
                j["epc"] = it.epc;
            }
            j["time"] = Rfc3339(it.time_us);
            m_spool.Append(m_eventsTopic, j.dump(), RecordKind::Event, 1, m_nextReadSeq, m_nextEventSeq);
            if (m_sh.tap) {
                m_sh.tap(Item::Kind::Event, j);
            }
            spdlog::debug("{} {}", it.event, it.uii);
            break;
        }
        case Item::Kind::Response:
            if (it.topic == m_auditTopic) {
                // An audit record waits in the spool for a broker that is away, like an event.
                SpoolBatch();
                m_spool.Append(m_auditTopic, AnswerText(it.body), RecordKind::Other, 0, m_nextReadSeq, m_nextEventSeq);
            } else {
                Respond(it.topic, it.correlation, it.body);
            }
            break;
        case Item::Kind::Status:
            m_readerState = std::move(it.state);
            if (m_connected) {
                PublishStatus("online");
            } else {
                m_statusDirty = true;
            }
            break;
        case Item::Kind::ReaderDone:
            readerDone = true;
            break;
        }
        return true;
    }

    // The numbers up to (read, event) are covered by the spool's persisted mark, or numbering
    // pauses: the reader thread then waits on the full queue, and its reports wait in the link.
    bool Reserve(uint64_t read, uint64_t event)
    {
        const bool ok = m_spool.ReserveSeq(read, event);
        if (ok == m_seqPaused) {
            m_seqPaused = !ok;
            m_statusDirty = true;
            if (m_seqPaused) {
                spdlog::error("spool: disk full: the sequence mark in {}/seq cannot be written; numbering and "
                              "collection paused until the disk takes writes again", m_cfg.spool_dir);
            } else {
                spdlog::warn("spool: the sequence mark is written again; collection resumes");
            }
        }
        return ok;
    }

    // A full disk and dropped records: logged once an episode, with the count and the seq ranges,
    // and again when it ends.
    void WatchSpool(Clock::time_point now)
    {
        const bool full = m_spool.disk_full();
        if (full != m_diskFull) {
            m_diskFull = full;
            m_statusDirty = true;
            if (full) {
                spdlog::error("spool: disk full in {}: the oldest records are dropped to make room", m_cfg.spool_dir);
            } else {
                spdlog::warn("spool: the disk takes writes again");
            }
        }
        const Spool::Drops d = m_spool.TakeDrops();
        if (d.messages > 0) {
            spdlog::debug("spool: dropped {} messages, {}", d.messages, SeqRanges(d));
            if (m_drops.messages == 0) {
                spdlog::warn("spool: {}: dropping the oldest records ({}{}), first dropped {}",
                             d.disk_full ? "disk full" : "full",
                             d.disk_full ? "no room on the disk" : "spool.max_bytes reached",
                             m_connected ? "" : ", the broker away", SeqRanges(d));
            }
            m_drops.messages += d.messages;
            m_drops.read_lo = std::min(m_drops.read_lo, d.read_lo);
            m_drops.read_hi = std::max(m_drops.read_hi, d.read_hi);
            m_drops.event_lo = std::min(m_drops.event_lo, d.event_lo);
            m_drops.event_hi = std::max(m_drops.event_hi, d.event_hi);
            m_lastDrop = now;
        } else if (m_drops.messages > 0 && now - m_lastDrop >= std::chrono::seconds(2)) {
            spdlog::warn("spool: drops ended: {} messages dropped, {}", m_drops.messages, SeqRanges(m_drops));
            m_drops = Spool::Drops{};
        }
    }

    static std::string SeqRanges(const Spool::Drops& d)
    {
        std::string out;
        if (d.read_lo <= d.read_hi) {
            out = fmt::format("reads seq {}..{}", d.read_lo, d.read_hi);
        }
        if (d.event_lo <= d.event_hi) {
            out += fmt::format("{}events seq {}..{}", out.empty() ? "" : ", ", d.event_lo, d.event_hi);
        }
        return out.empty() ? "no numbered records" : out;
    }

    // Several reads in one message: a JSON array of the objects a single read is published as.
    void SpoolBatch()
    {
        if (!m_batch.empty()) {
            m_spool.Append(m_readsTopic, m_batch.dump(), RecordKind::Reads, static_cast<uint32_t>(m_batch.size()),
                           m_nextReadSeq, m_nextEventSeq);
            m_batch = json::array();
            SpoolEpcis();
        }
    }

    // The same reads as an EPCISDocument, right after their message: spooled, QoS 1, kept until
    // the broker acknowledges it, like the reads; its eventID names a redelivered one.
    void SpoolEpcis()
    {
        if (m_cfg.epcis.enabled) {
            if (auto doc = m_epcis.Take(NowUs())) {
                m_spool.Append(m_epcisTopic, *doc, RecordKind::Other, 0, m_nextReadSeq, m_nextEventSeq);
            }
        }
    }

    // The reads a spooled message carries, for the published counter: an array holds one object
    // per read, and each object has one "seq" key (a string value escapes its quotes, so the
    // pattern cannot occur inside one).
    static uint64_t ReadsIn(const std::string& payload)
    {
        // A payload that is not an array is a single read or event and counts as 1.
        if (payload.empty() || payload[0] != '[') {
            return 1;
        }
        // dump() without indentation puts no space after the colon, so this pattern matches
        // exactly. An array of reads 7 and 8 holds it twice and counts as 2.
        constexpr std::string_view key = "\"seq\":";
        uint64_t n = 0;
        for (size_t at = payload.find(key); at != std::string::npos; at = payload.find(key, at + key.size())) {
            ++n;
        }
        return n;
    }

    void Respond(const std::string& topic, const std::string& correlation, const json& body)
    {
        if (!m_connected) {
            spdlog::warn("command answer to {} dropped: the broker is not connected", topic);
            return;
        }
        mosquitto_property* props = nullptr;
        if (!correlation.empty() && m_protocol == MQTT_PROTOCOL_V5) {
            mosquitto_property_add_binary(&props, MQTT_PROP_CORRELATION_DATA, correlation.data(),
                                          static_cast<uint16_t>(correlation.size()));
        }
        const std::string text = AnswerText(body);
        const int rc = mosquitto_publish_v5(m_mosq, nullptr, topic.c_str(), static_cast<int>(text.size()),
                                            text.data(), 1, false, props);
        mosquitto_property_free_all(&props);
        if (rc != MOSQ_ERR_SUCCESS) {
            spdlog::warn("command answer to {} not sent: {}", topic, mosquitto_strerror(rc));
        }
    }

    json StatusJson(const char* state)
    {
        const ReaderState& rs = m_readerState;
        const Counters& c = m_sh.counters;
        json j{{"state", state},
               {"reader", m_cfg.id},
               {"gateway", PELTA_VERSION_STRING},
               {"link", rs.link},
               {"inventory", rs.inventory},
               {"reading", rs.Reading()},
               {"identity", rs.identity},
               {"spool", m_seqPaused ? "disk full, collection paused" : m_diskFull ? "disk full" : "ok"},
               {"counters",
                {{"reads", c.reads.load()},
                 {"published", c.published.load()},
                 {"spooled", m_spool.pending()},
                 {"dropped", m_spool.dropped() + m_refused},
                 {"reconnects", c.reader_reconnects.load() + c.broker_reconnects.load()},
                 {"reader_reconnects", c.reader_reconnects.load()},
                 {"broker_reconnects", c.broker_reconnects.load()},
                 {"commands", c.commands.load()},
                 {"commands_refused", c.commands_refused.load()}}},
               {"time", Rfc3339(NowUs())}};
        if (!rs.last_error.empty()) {
            j["last_error"] = rs.last_error;
        }
        if (!m_lastBrokerError.empty()) {
            j["broker_error"] = m_lastBrokerError; // the last will carries it; a dashboard shows it
        }
        // The node connected to (or being connected to, for the last will) and the protocol spoken.
        j["broker"] = {{"url", Url().Text()}, {"protocol", m_protocol == MQTT_PROTOCOL_V5 ? "5" : "3.1.1"}};
        if (!m_protocolNote.empty()) {
            j["broker"]["note"] = m_protocolNote;
        }
        return j;
    }

    void PublishStatus(const char* state)
    {
        m_statusDirty = false;
        const std::string text = AnswerText(StatusJson(state));
        if (text == m_lastStatusText) {
            return;
        }
        if (mosquitto_publish_v5(m_mosq, nullptr, m_statusTopic.c_str(), static_cast<int>(text.size()), text.data(), 1,
                                 true, nullptr) == MOSQ_ERR_SUCCESS) {
            m_lastStatusText = text;
        }
    }

    // Hands the spooled events to the broker, at most the window awaiting their PUBACK.
    void Pump()
    {
        Spool::Record rec;
        while (m_connected && m_spool.inflight() < m_window && m_spool.Next(rec)) {
            int mid = 0;
            const int rc = mosquitto_publish_v5(m_mosq, &mid, rec.topic.c_str(), static_cast<int>(rec.payload.size()),
                                                rec.payload.data(), 1, false, nullptr);
            if (rc != MOSQ_ERR_SUCCESS) {
                Lost(mosquitto_strerror(rc));
                return;
            }
            m_mids[mid] = {rec.id, rec.topic == m_auditTopic || rec.topic == m_epcisTopic ? 0 : ReadsIn(rec.payload)};
        }
    }

    // The broker's TCP port is tried first without blocking, so that a broker that does not answer
    // (a dropped SYN, a full backlog) never holds up the spool: only a port that accepted is handed
    // to libmosquitto, whose connect blocks.
    void StartProbe()
    {
        // The name is looked up on a thread of its own; meanwhile the spool goes on.
        const auto now = Clock::now();
        const Resolver::Answer a = m_resolver.Lookup(Url().host, AF_UNSPEC);
        if (!a.done) {
            if (m_lookupSince == Clock::time_point{}) {
                m_lookupSince = now;
            }
            if (now - m_lookupSince >= milliseconds(m_cfg.broker_connect_timeout_ms)) {
                m_lookupSince = {};
                Retry(fmt::format("the name lookup did not answer within {} ms", m_cfg.broker_connect_timeout_ms));
            } else {
                m_nextConnect = now + milliseconds(50);
            }
            return;
        }
        m_lookupSince = {};
        if (!a.ok) {
            Retry(a.error);
            return;
        }
        // A name with several addresses (localhost: ::1 and 127.0.0.1): each attempt takes the next.
        m_address = a.addresses[m_addressTurn++ % a.addresses.size()];
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_NUMERICHOST;
        addrinfo* res = nullptr;
        const std::string port = std::to_string(Url().port);
        if (const int e = ::getaddrinfo(m_address.c_str(), port.c_str(), &hints, &res); e != 0 || !res) {
            Retry(fmt::format("cannot use the address {}: {}", m_address, gai_strerror(e)));
            return;
        }
        m_probeFd = ::socket(res->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int rc = m_probeFd < 0 ? -1 : ::connect(m_probeFd, res->ai_addr, res->ai_addrlen);
        const int err = errno;
        ::freeaddrinfo(res);
        if (rc == 0) {
            CloseProbe();
            Connect();
        } else if (err != EINPROGRESS) {
            CloseProbe();
            Retry(std::strerror(err), err == ECONNREFUSED);
        } else {
            m_probeDeadline = Clock::now() + milliseconds(m_cfg.broker_connect_timeout_ms);
        }
    }

    void FinishProbe(short revents)
    {
        if (revents & (POLLOUT | POLLERR | POLLHUP)) {
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(m_probeFd, SOL_SOCKET, SO_ERROR, &err, &len);
            CloseProbe();
            if (err == 0) {
                Connect();
            } else {
                Retry(std::strerror(err), err == ECONNREFUSED);
            }
        } else if (Clock::now() >= m_probeDeadline) {
            CloseProbe();
            Retry(fmt::format("no answer within {} ms", m_cfg.broker_connect_timeout_ms));
        }
    }

    void CloseProbe()
    {
        if (m_probeFd >= 0) {
            ::close(m_probeFd);
            m_probeFd = -1;
        }
    }

    void Connect()
    {
        // A persistent session (3.1.1: clean session off; 5: clean start off and a session expiry),
        // so that the QoS 1 messages in flight to the gateway (commands) survive a lost node.
        const bool persistent = m_cfg.session_expiry_s > 0;
        m_mosq = mosquitto_new(m_clientId.c_str(), !persistent, this);
        if (!m_mosq) {
            Retry("cannot create the MQTT client");
            return;
        }
        mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, m_protocol);
        mosquitto_int_option(m_mosq, MOSQ_OPT_TCP_NODELAY, 1);
        // libmosquitto keeps 20 messages in flight unless told otherwise (an MQTT 5 broker's
        // receive maximum lowers it): the rest would wait inside it for PUBACKs, one sent for each
        // PUBACK read, and a broker that acknowledges slowly would see a window of 20.
        mosquitto_int_option(m_mosq, MOSQ_OPT_SEND_MAXIMUM, static_cast<int>(m_cfg.inflight));
        if (!m_cfg.username.empty()) {
            mosquitto_username_pw_set(m_mosq, m_cfg.username.c_str(),
                                      m_cfg.password.empty() ? nullptr : m_cfg.password.c_str());
        }
        if (Url().tls) {
            const char* ca = m_cfg.tls_ca_file.empty() ? nullptr : m_cfg.tls_ca_file.c_str();
            int rc = mosquitto_tls_set(m_mosq, ca, ca ? nullptr : "/etc/ssl/certs",
                                       m_cfg.tls_cert_file.empty() ? nullptr : m_cfg.tls_cert_file.c_str(),
                                       m_cfg.tls_key_file.empty() ? nullptr : m_cfg.tls_key_file.c_str(), nullptr);
            if (rc == MOSQ_ERR_SUCCESS && m_cfg.tls_insecure) {
                rc = mosquitto_tls_insecure_set(m_mosq, true);
            }
            if (rc != MOSQ_ERR_SUCCESS) {
                Retry(fmt::format("TLS settings refused: {}", mosquitto_strerror(rc)));
                return;
            }
        }
        const std::string will = AnswerText(StatusJson("offline"));
        mosquitto_will_set_v5(m_mosq, m_statusTopic.c_str(), static_cast<int>(will.size()), will.data(), 1, true,
                              nullptr);
        mosquitto_connect_v5_callback_set(m_mosq, OnConnect);
        mosquitto_publish_v5_callback_set(m_mosq, OnPublish);
        mosquitto_message_v5_callback_set(m_mosq, OnMessage);
        // The address just looked up, so that the connect does not look the name up again on this
        // thread; with TLS the name itself, which the broker's certificate must match.
        const std::string& host = Url().tls ? Url().host : m_address;
        mosquitto_property* props = nullptr;
        if (persistent && m_protocol == MQTT_PROTOCOL_V5) {
            mosquitto_property_add_int32(&props, MQTT_PROP_SESSION_EXPIRY_INTERVAL, m_cfg.session_expiry_s);
        }
        const int rc = mosquitto_connect_bind_v5(m_mosq, host.c_str(), Url().port, m_cfg.keepalive_s, nullptr, props);
        mosquitto_property_free_all(&props);
        if (rc != MOSQ_ERR_SUCCESS) {
            Retry(rc == MOSQ_ERR_ERRNO ? std::string(std::strerror(errno)) : mosquitto_strerror(rc));
        }
    }

    const BrokerUrl& Url() const { return m_cfg.brokers[m_url]; }

    // A failed connect or a lost connection: the next broker of the list, after the backoff.
    void Retry(const std::string& why, bool refused = false)
    {
        Drop();
        const uint32_t wait = m_backoff.Next(refused);
        const std::string msg = fmt::format("broker {} unreachable: {}", Url().Text(), why);
        m_lastBrokerError = msg;
        // Each node's fault is logged when it changes, not at every attempt.
        const bool fresh = msg != m_urlErrors[m_url];
        m_urlErrors[m_url] = msg;
        m_url = (m_url + 1) % m_cfg.brokers.size();
        if (fresh) {
            if (m_cfg.brokers.size() > 1) {
                spdlog::warn("{}; trying {} next in {} ms", msg, Url().Text(), wait);
            } else {
                spdlog::warn("{}; retrying with backoff (next in {} ms)", msg, wait);
            }
        }
        m_nextConnect = Clock::now() + milliseconds(wait);
    }

    void Lost(std::string why)
    {
        if (m_fallBack) {
            // broker.protocol auto, and the broker refused MQTT 5: the same node at once with 3.1.1,
            // and 3.1.1 from now on for every node (one cluster speaks one protocol).
            m_fallBack = false;
            m_connectRefused.clear();
            m_protocol = MQTT_PROTOCOL_V311;
            m_protocolNote = "auto: the broker refused MQTT 5 (" + m_fallBackWhy + "); using MQTT 3.1.1";
            spdlog::warn("broker {} refused MQTT 5 ({}): broker.protocol is auto, so MQTT 3.1.1 from now on",
                         Url().Text(), m_fallBackWhy);
            Drop();
            m_nextConnect = Clock::now();
            return;
        }
        if (!m_connectRefused.empty()) {
            why = "the broker refused the connection: " + m_connectRefused;
            m_connectRefused.clear();
        }
        const bool was = m_connected;
        Drop();
        if (was) {
            spdlog::warn("broker connection lost: {}; {} events spooled", why, m_spool.pending());
            ++m_sh.counters.broker_reconnects;
        }
        Retry(why);
    }

    // Returns to the unconnected state and may be called again without effect on the client, as
    // when Lost calls it before Retry.
    void Drop()
    {
        if (m_mosq) {
            mosquitto_destroy(m_mosq);
            m_mosq = nullptr;
        }
        m_connected = false;
        // Message ids belong to the client just destroyed. A new client numbers afresh, so an old
        // entry could acknowledge the wrong record.
        m_mids.clear();
        m_spool.Rewind();
        m_lastStatusText.clear();
    }

    static void OnConnect(mosquitto* mosq, void* self, int rc, int, const mosquitto_property* props)
    {
        auto* p = static_cast<Publisher*>(self);
        if (rc != 0) {
            // A refusal of the protocol version: 0x84 from an MQTT 5 broker, 1 in a 3.1.1 CONNACK.
            const bool v5 = p->m_protocol == MQTT_PROTOCOL_V5;
            if (v5 && p->m_cfg.broker_protocol == "auto" &&
                (rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION || rc == CONNACK_REFUSED_PROTOCOL_VERSION)) {
                p->m_fallBack = true;
                p->m_fallBackWhy = mosquitto_reason_string(rc);
            }
            // Refused: bad credentials or not authorised are an authentication failure, given up
            // after broker.auth_failures of them in a row (exit status 3); the rest are retried.
            const char* reason = v5 ? mosquitto_reason_string(rc) : mosquitto_connack_string(rc);
            p->m_connectRefused = reason;
            if (v5 ? (rc == MQTT_RC_BAD_USERNAME_OR_PASSWORD || rc == MQTT_RC_NOT_AUTHORIZED ||
                      rc == MQTT_RC_BAD_AUTHENTICATION_METHOD)
                   : (rc == CONNACK_REFUSED_BAD_USERNAME_PASSWORD || rc == CONNACK_REFUSED_NOT_AUTHORIZED)) {
                ++p->m_authFailures;
                p->m_connectRefused = fmt::format("authentication failure: {} (user '{}'; {} in a row{})",
                                                  reason, p->m_cfg.username, p->m_authFailures,
                                                  p->m_cfg.auth_failures
                                                      ? fmt::format(", giving up at {}", p->m_cfg.auth_failures)
                                                      : std::string());
                spdlog::error("broker {}: {}", p->Url().Text(), p->m_connectRefused);
                if (p->m_cfg.auth_failures != 0 && p->m_authFailures >= p->m_cfg.auth_failures) {
                    spdlog::critical("the broker refused the credentials {} times: giving up (exit status 3)",
                                     p->m_authFailures);
                    p->m_exitStatus = 3;
                    p->m_stopping = true;
                    p->m_giveUp = true;
                    p->m_sh.RequestStop();
                }
            }
            mosquitto_disconnect(mosq);
            return;
        }
        p->m_authFailures = 0;
        p->m_connected = true;
        // An MQTT 5 broker may take fewer messages in flight than broker.inflight: no more are sent.
        uint16_t receiveMax = 0;
        p->m_window = p->m_cfg.inflight;
        if (mosquitto_property_read_int16(props, MQTT_PROP_RECEIVE_MAXIMUM, &receiveMax, false) && receiveMax > 0) {
            p->m_window = std::min<uint32_t>(p->m_window, receiveMax);
        }
        p->m_backoff.Reset();
        p->m_lastBrokerError.clear();
        p->m_urlErrors[p->m_url].clear();
        const char* protocol = p->m_protocol == MQTT_PROTOCOL_V5 ? "5" : "3.1.1";
        spdlog::info("broker connected {} (MQTT {}); {} events spooled to replay", p->Url().Text(), protocol,
                     p->m_spool.pending());
        p->m_sh.SetBroker(p->Url().Text(), protocol);
        // Retain as published: a retained request then says so, and is refused. (3.1.1 marks only
        // the retained messages sent at subscription, which are the ones to refuse.)
        mosquitto_subscribe_v5(mosq, nullptr, p->m_cmdTopic.c_str(), 1,
                               p->m_protocol == MQTT_PROTOCOL_V5 ? MQTT_SUB_OPT_RETAIN_AS_PUBLISHED : 0, nullptr);
        p->PublishStatus("online");
    }

    // With QoS 1 this runs when the PUBACK arrives. Codes from 0x80 upwards are failures in MQTT
    // v5.
    static void OnPublish(mosquitto*, void* self, int mid, int reason, const mosquitto_property*)
    {
        auto* p = static_cast<Publisher*>(self);
        const auto it = p->m_mids.find(mid);
        if (it == p->m_mids.end()) {
            return; // a status message or a command answer
        }
        if (reason >= 0x80) {
            // The broker refused the event for good (typically its ACL): counted, not retried.
            p->m_refused += it->second.reads;
            spdlog::warn("the broker refused an event: {}", mosquitto_reason_string(reason));
        } else {
            p->m_sh.counters.published += it->second.reads;
        }
        // A refused record is acknowledged too; otherwise it would be replayed on each reconnect
        // and keep its place in the window.
        p->m_spool.Ack(it->second.id);
        p->m_mids.erase(it);
    }

    static void OnMessage(mosquitto*, void* self, const mosquitto_message* msg, const mosquitto_property* props)
    {
        // A C callback: nothing may be thrown through libmosquitto.
        try {
            static_cast<Publisher*>(self)->Take(msg, props);
        } catch (const std::exception& e) {
            spdlog::error("a command could not be taken: {}", e.what());
        } catch (...) {
            spdlog::error("a command could not be taken");
        }
    }

    // A request from the broker: checked, admitted and queued for the reader thread, or answered
    // at once with the reason (busy, malformed, expired, too large, retained).
    void Take(const mosquitto_message* msg, const mosquitto_property* props)
    {
        Incoming in;
        char* topic = nullptr;
        if (mosquitto_property_read_string(props, MQTT_PROP_RESPONSE_TOPIC, &topic, false) && topic) {
            in.response_topic = topic;
        }
        std::free(topic);
        void* corr = nullptr;
        uint16_t corrLen = 0;
        if (mosquitto_property_read_binary(props, MQTT_PROP_CORRELATION_DATA, &corr, &corrLen, false) && corr) {
            in.correlation.assign(static_cast<const char*>(corr), corrLen);
        }
        std::free(corr);
        uint32_t expiry = 0;
        if (mosquitto_property_read_int32(props, MQTT_PROP_MESSAGE_EXPIRY_INTERVAL, &expiry, false)) {
            in.expiry_s = expiry;
        }
        in.retained = msg->retain;
        in.payload = std::string_view(static_cast<const char*>(msg->payload), static_cast<size_t>(std::max(msg->payloadlen, 0)));
        RequestLimits limits;
        limits.max_bytes = m_cfg.command_max_bytes;
        limits.reader_id = m_cfg.id;
        limits.default_expiry = std::chrono::seconds(m_cfg.command_expiry_s);
        Parsed p = ParseRequest(in, limits, std::chrono::system_clock::now());
        // 3.1.1 has no response topic: a request without reply_to is answered on <p>/<id>/cmd/reply.
        if (m_protocol != MQTT_PROTOCOL_V5 && p.request.reply_to.empty()) {
            p.request.reply_to = m_replyTopic;
        }
        const Request& r = p.request;
        if (!p.ok) {
            ++m_sh.counters.commands_refused;
            spdlog::warn("command refused: {}{}", p.error, r.reply_to.empty() ? " (not answered: no answer topic)" : "");
            Refuse(r, p.error, false, p.expired);
            return;
        }
        Command c;
        c.bytes = in.payload.size();
        c.charge_us = m_sh.admission.Admit();
        if (c.charge_us == 0) {
            Busy(r, "busy: commands are taking their share of the reader's time; try again shortly");
            return;
        }
        c.request = std::move(p.request);
        if (!m_sh.PushCommand(c, m_cfg.command_queue, m_cfg.command_queue_bytes)) {
            m_sh.admission.Done(c.charge_us, 0);
            Busy(c.request, fmt::format("busy: {} commands or {} bytes of requests wait already", m_cfg.command_queue,
                                        m_cfg.command_queue_bytes));
            return;
        }
        m_busy = 0;
    }

    void Busy(const Request& r, const std::string& why)
    {
        ++m_sh.counters.commands_refused;
        // Logged once an episode, not once a request: a flood would flood the log too.
        if (m_busy++ == 0) {
            spdlog::warn("commands refused as busy: {}", why);
        }
        Refuse(r, why, true);
    }

    void Refuse(const Request& r, const std::string& why, bool busy, bool expired = false)
    {
        if (r.reply_to.empty()) {
            return;
        }
        json body{{"ok", false}, {"error", why}};
        if (busy) {
            body["busy"] = true;
        }
        if (expired) {
            body["expired"] = true;
        }
        if (!r.id.is_null()) {
            body["id"] = r.id;
        }
        Respond(r.reply_to, r.correlation, body);
    }

    const Config& m_cfg;
    Shared& m_sh;
    Spool& m_spool;
    Backoff m_backoff;
    std::string m_readsTopic, m_eventsTopic, m_statusTopic, m_cmdTopic;
    std::string m_auditTopic{m_cfg.Topic("audit")};
    std::string m_clientId;
    uint64_t m_nextReadSeq, m_nextEventSeq;
    mosquitto* m_mosq = nullptr;
    bool m_connected = false;
    bool m_statusDirty = true;
    ReaderState m_readerState;
    bool m_stopping = false;
    uint64_t m_refused = 0;
    std::string m_connectRefused;
    std::string m_lastBrokerError;
    std::vector<std::string> m_urlErrors; // the last fault logged for each broker of the list
    size_t m_url = 0;                     // the broker of the list in use or tried next
    int m_protocol = MQTT_PROTOCOL_V5;
    bool m_fallBack = false;              // auto: MQTT 5 was refused, 3.1.1 next
    std::string m_fallBackWhy, m_protocolNote;
    std::string m_replyTopic;
    std::string m_lastStatusText;
    Clock::time_point m_nextConnect{};
    Clock::time_point m_lastRead{};  // the broker's input was last read then
    Clock::time_point m_lastDrain{}; // and reports were last taken from the reader then
    uint32_t m_window = m_cfg.inflight; // messages in flight at most: broker.inflight or the broker's limit
    int m_probeFd = -1;
    Clock::time_point m_probeDeadline{};
    struct InFlight {
        uint64_t id;    // the spool record
        uint64_t reads; // the events it carries
    };
    std::unordered_map<int, InFlight> m_mids;
    json m_batch = json::array();
    EpcisBatch m_epcis{m_cfg.epcis};
    const std::string m_epcisTopic = m_cfg.Topic("epcis");
    uint64_t m_busy = 0; // requests refused as busy since the last admitted one
    bool m_seqPaused = false;
    Resolver m_resolver;
    std::string m_address; // the broker's, as last looked up
    size_t m_addressTurn = 0;
    Clock::time_point m_lookupSince{};
    uint32_t m_authFailures = 0;
    int m_exitStatus = 0;
    bool m_giveUp = false;
    bool m_diskFull = false;
    Spool::Drops m_drops; // the episode of drops under way
    Clock::time_point m_lastDrop{};
};

} // namespace

int RunPublisher(const Config& config, Shared& shared, Spool& spool, int stop_fd)
{
    Publisher p(config, shared, spool);
    return p.Run(stop_fd);
}

} // namespace gw
