// EPC decode throughput of libpelta-epc, on the populations that run.sh gives to epc-tds too.
//   pelta_epc_bench gen KIND N FILE     writes N random EPCs as hex lines (KIND: sgtin96,
//                                       sgtin96-any, mixed, plus)
//   pelta_epc_bench run FILE SECONDS [link]
//                                       decodes the file's EPCs over and over for SECONDS, from
//                                       bytes and from hex, prints the rates and writes the URIs
//                                       to FILE.pelta for the comparison.
// A decode is the fields and the pure-identity URI as a string, as for the peer; with `link` (the
// '+' schemes, which have no pure-identity URI) the fields, the +AIDC data and the Digital Link.
#include <pelta/epc.h>

#include "epc/epc_random.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The schemes that epc-tds decodes too, for the mixed population.
constexpr pelta_epc_scheme kShared[] = {
    PELTA_EPC_SGTIN_96, PELTA_EPC_SGTIN_198, PELTA_EPC_SSCC_96, PELTA_EPC_SGLN_96,  PELTA_EPC_SGLN_195,
    PELTA_EPC_GRAI_96,  PELTA_EPC_GRAI_170,  PELTA_EPC_GIAI_96, PELTA_EPC_GIAI_202, PELTA_EPC_GSRN_96,
    PELTA_EPC_GSRNP_96, PELTA_EPC_GDTI_96,   PELTA_EPC_GDTI_174, PELTA_EPC_CPI_96,  PELTA_EPC_CPI_VAR,
    PELTA_EPC_SGCN_96,  PELTA_EPC_GID_96};

int gen(const std::string &kind, long n, const char *file) {
  pelta::epc::test::Gen g;
  std::ofstream out(file);
  const unsigned bits_of[] = {0, 96, 198, 96, 96, 195, 96, 170, 96, 202, 96, 96, 96, 174, 96, 224, 96, 110, 212, 96, 96, 0};
  // sgtin96: the tags of a store, 50 products (GTINs of company prefixes of 6 to 12 digits) with
  // random serials. sgtin96-any: every field random. mixed: every field and the scheme random.
  // plus: SGTIN+ and DSGTIN+ in turn, every other one with two AIs of +AIDC data.
  std::vector<std::string> products;
  for (int i = 0; i < 50; ++i) {
    std::string uri = pelta::epc::test::random_uri(PELTA_EPC_SGTIN_96, g);
    products.push_back(uri.substr(0, uri.rfind('.') + 1));
  }
  for (long i = 0; i < n && kind == "plus"; ++i) {
    const pelta_epc_scheme s = i % 2 ? PELTA_EPC_DSGTIN_PLUS : PELTA_EPC_SGTIN_PLUS;
    std::string text;
    pelta_epc_encoded e;
    pelta_epc_error err;
    int rc = PELTA_EPC_E_LENGTH;
    while (rc == PELTA_EPC_E_LENGTH) {  // drawn again when it is longer than a PC word announces
      text = pelta::epc::test::random_plus(s, g, i % 4 < 2 ? 0 : 2);
      rc = pelta_epc_encode_plus(text.c_str(), s == PELTA_EPC_DSGTIN_PLUS ? s : PELTA_EPC_UNKNOWN,
                                 static_cast<int>(g.rng() % 8), &e, &err);
    }
    if (rc != PELTA_EPC_OK) {
      std::fprintf(stderr, "%s: %s\n", text.c_str(), err.message);
      return 1;
    }
    out << e.hex << '\n';
  }
  for (long i = 0; i < n && kind != "plus"; ++i) {
    pelta_epc_scheme s = kind == "mixed" ? kShared[g.rng() % (sizeof kShared / sizeof kShared[0])] : PELTA_EPC_SGTIN_96;
    std::string uri = pelta::epc::test::random_uri(s, g);
    if (kind == "sgtin96") uri = products[static_cast<size_t>(g.rng() % products.size())] + g.integer(38);
    pelta_epc_encode_options opt{static_cast<int>(s == PELTA_EPC_GID_96 ? -1 : static_cast<int>(g.rng() % 8)),
                                 bits_of[s], 0};
    pelta_epc_encoded e;
    pelta_epc_error err;
    if (pelta_epc_encode(uri.c_str(), &opt, &e, &err) != PELTA_EPC_OK) {
      std::fprintf(stderr, "%s: %s\n", uri.c_str(), err.message);
      return 1;
    }
    out << e.hex << '\n';
  }
  return 0;
}

// The inputs back to back in memory, as a reader's report buffer holds them: the bytes of each
// EPC, and its hex text with its zero.
struct Inputs {
  std::vector<std::uint8_t> bytes;
  std::vector<char> hex;
  std::vector<std::uint32_t> at, hex_at;
  std::vector<std::uint8_t> length;
  std::size_t size() const { return length.size(); }
};

int run(const char *file, double seconds, bool link) {
  const unsigned want = link ? PELTA_EPC_WANT_DIGITAL_LINK : PELTA_EPC_WANT_URI;
  std::ifstream in(file);
  Inputs inputs;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    inputs.at.push_back(static_cast<std::uint32_t>(inputs.bytes.size()));
    inputs.hex_at.push_back(static_cast<std::uint32_t>(inputs.hex.size()));
    for (std::size_t i = 0; i + 1 < line.size(); i += 2) {
      inputs.bytes.push_back(static_cast<std::uint8_t>(std::strtoul(line.substr(i, 2).c_str(), nullptr, 16)));
    }
    inputs.hex.insert(inputs.hex.end(), line.c_str(), line.c_str() + line.size() + 1);
    inputs.length.push_back(static_cast<std::uint8_t>(line.size() / 2));
  }
  if (inputs.size() == 0) {
    std::fprintf(stderr, "%s holds no EPCs\n", file);
    return 1;
  }
  // The URIs, once, for the comparison with the peer.
  {
    std::ofstream out(std::string(file) + ".pelta");
    pelta_epc_decoded d;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      int rc = pelta_epc_decode(&inputs.bytes[inputs.at[i]], inputs.length[i], want, &d, nullptr);
      out << (rc != PELTA_EPC_OK ? "error" : link ? d.digital_link : d.uri) << '\n';
    }
  }
  for (int from_hex = 0; from_hex < 2; ++from_hex) {
    pelta_epc_decoded d;
    std::size_t checksum = 0;
    long count = 0;
    auto start = Clock::now();
    auto deadline = start + std::chrono::duration<double>(seconds);
    while (Clock::now() < deadline) {
      for (std::size_t i = 0; i < inputs.size(); ++i) {
        int rc = from_hex ? pelta_epc_decode_hex(&inputs.hex[inputs.hex_at[i]], want, &d, nullptr)
                          : pelta_epc_decode(&inputs.bytes[inputs.at[i]], inputs.length[i], want, &d, nullptr);
        checksum += static_cast<std::size_t>(rc) + static_cast<unsigned char>(d.uri[20]) +
                    static_cast<unsigned char>(d.digital_link[30]);
      }
      count += static_cast<long>(inputs.size());
    }
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("pelta-epc %-9s %12.0f decodes/s  (%ld in %.2f s, checksum %zu)\n", from_hex ? "from-hex" : "from-bytes",
                static_cast<double>(count) / elapsed, count, elapsed, checksum % 1000);
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 5 && std::string(argv[1]) == "gen") return gen(argv[2], std::atol(argv[3]), argv[4]);
  if ((argc == 4 || (argc == 5 && std::string(argv[4]) == "link")) && std::string(argv[1]) == "run")
    return run(argv[2], std::atof(argv[3]), argc == 5);
  std::fprintf(stderr, "usage: %s gen sgtin96|sgtin96-any|mixed|plus N FILE | run FILE SECONDS [link]\n", argv[0]);
  return 2;
}
