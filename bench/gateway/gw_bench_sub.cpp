// gw_bench_sub: subscribes to the gateways' reads and measures what arrives: reads a second and
// the latency from each report's arrival at its gateway (the "time" field) to its delivery here.
//
//   gw_bench_sub PORT SECONDS [TOPIC [QOS [PROTOCOL]]]   prints one JSON line when SECONDS have passed
//
// PROTOCOL is 5 (the default) or 3.1.1, for a broker that speaks only 3.1.1.
//
// The subscription is QoS 0 unless QOS says otherwise: the gateways publish with QoS 1 either way,
// and one subscriber acknowledging every message of a whole fleet would measure itself.
#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct State {
    uint64_t received = 0; // reads
    uint64_t messages = 0;
    uint64_t first_us = 0, last_us = 0;
    std::vector<int64_t> latencies_us;
};

int64_t NowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The value of a "time" field, YYYY-MM-DDTHH:MM:SS.ffffffZ, to microseconds since the epoch.
int64_t TimeAt(const char* t)
{
    std::tm tm{};
    tm.tm_year = std::atoi(std::string(t, 4).c_str()) - 1900;
    tm.tm_mon = std::atoi(std::string(t + 5, 2).c_str()) - 1;
    tm.tm_mday = std::atoi(std::string(t + 8, 2).c_str());
    tm.tm_hour = std::atoi(std::string(t + 11, 2).c_str());
    tm.tm_min = std::atoi(std::string(t + 14, 2).c_str());
    tm.tm_sec = std::atoi(std::string(t + 17, 2).c_str());
    const int64_t us = std::atoll(std::string(t + 20, 6).c_str());
    return static_cast<int64_t>(timegm(&tm)) * 1000000 + us;
}

// A message holds one read, or several as a JSON array: each read's "time" is one latency sample.
void OnMessage(mosquitto*, void* self, const mosquitto_message* m)
{
    auto* st = static_cast<State*>(self);
    const int64_t now = NowUs();
    if (st->received == 0) {
        st->first_us = static_cast<uint64_t>(now);
    }
    st->last_us = static_cast<uint64_t>(now);
    ++st->messages;
    const std::string_view s(static_cast<const char*>(m->payload), static_cast<size_t>(m->payloadlen));
    uint64_t reads = 0;
    for (size_t at = s.find("\"time\":\""); at != std::string_view::npos; at = s.find("\"time\":\"", at + 8)) {
        ++reads;
        if (s.size() >= at + 8 + 27) {
            st->latencies_us.push_back(now - TimeAt(s.data() + at + 8));
        }
    }
    st->received += std::max<uint64_t>(reads, 1);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: gw_bench_sub PORT SECONDS [TOPIC [QOS [5|3.1.1]]]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const double seconds = std::atof(argv[2]);
    const char* topic = argc > 3 ? argv[3] : "pelta/+/reads";
    const int qos = argc > 4 ? std::atoi(argv[4]) : 0;
    const bool v311 = argc > 5 && std::strcmp(argv[5], "3.1.1") == 0;
    mosquitto_lib_init();
    State st;
    mosquitto* m = mosquitto_new(nullptr, true, &st);
    mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, v311 ? MQTT_PROTOCOL_V311 : MQTT_PROTOCOL_V5);
    mosquitto_message_callback_set(m, OnMessage);
    if (mosquitto_connect(m, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) {
        std::fprintf(stderr, "gw_bench_sub: cannot connect to 127.0.0.1:%d\n", port);
        return 1;
    }
    mosquitto_subscribe(m, nullptr, topic, qos);
    std::printf("ready\n");
    std::fflush(stdout);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (mosquitto_loop(m, 100, 1000) != MOSQ_ERR_SUCCESS) {
            mosquitto_reconnect(m);
        }
    }
    std::sort(st.latencies_us.begin(), st.latencies_us.end());
    const auto pct = [&](double q) -> double {
        if (st.latencies_us.empty()) {
            return 0.0;
        }
        const auto i = static_cast<size_t>(q * static_cast<double>(st.latencies_us.size() - 1));
        return static_cast<double>(st.latencies_us[i]) / 1000.0;
    };
    const double span = st.received > 1 ? static_cast<double>(st.last_us - st.first_us) / 1e6 : 0.0;
    std::printf("{\"received\": %llu, \"messages\": %llu, \"span_s\": %.3f, \"rate\": %.0f, \"p50_ms\": %.3f, \"p99_ms\": %.3f}\n",
                static_cast<unsigned long long>(st.received), static_cast<unsigned long long>(st.messages), span,
                span > 0 ? static_cast<double>(st.received) / span : 0.0, pct(0.50), pct(0.99));
    mosquitto_destroy(m);
    mosquitto_lib_cleanup();
    return 0;
}
