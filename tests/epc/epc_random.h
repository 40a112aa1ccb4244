// Random valid pure-identity URIs of every scheme, for the round-trip tests and the benchmark.
#pragma once

#include <pelta/epc.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace pelta::epc::test {

struct Gen {
  std::mt19937_64 rng{20270103};
  std::string digits(unsigned n) {
    std::string s;
    for (unsigned i = 0; i < n; ++i) s += static_cast<char>('0' + rng() % 10);
    return s;
  }
  std::string integer(unsigned bits, unsigned max_digits = 0) {
    std::uint64_t limit = bits >= 64 ? ~0ull : (1ull << bits) - 1;
    if (max_digits != 0 && max_digits < 20) {
      std::uint64_t p = 1;
      for (unsigned i = 0; i < max_digits; ++i) p *= 10;
      if (p - 1 < limit) limit = p - 1;
    }
    std::uint64_t v = rng() % 4 == 0 ? rng() % 10 : rng() % (limit + 1 == 0 ? limit : limit + 1);
    return std::to_string(v);
  }
  // Characters of set 82, escaped for the URI.
  std::string chars82(unsigned max) {
    static const char set[] = "!\"%&'()*+,-./0123456789:;<=>?ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
    unsigned n = 1 + static_cast<unsigned>(rng() % max);
    std::string s;
    for (unsigned i = 0; i < n; ++i) s += set[rng() % (sizeof set - 1)];
    return escape(s);
  }
  std::string chars(const char *set, unsigned min, unsigned max) {
    unsigned n = min + static_cast<unsigned>(rng() % (max - min + 1));
    std::string s;
    for (unsigned i = 0; i < n; ++i) s += set[rng() % std::strlen(set)];
    return escape(s);
  }
  static std::string escape(const std::string &s) {
    std::string out;
    for (char c : s) {
      if (std::strchr("\"%&/<>?#", c) != nullptr) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
        out += buf;
      } else {
        out += c;
      }
    }
    return out;
  }
  unsigned cp_digits() { return 6 + static_cast<unsigned>(rng() % 7); }
  // ITIP's piece and total: 01 to 99.
  std::string count99() {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02u", 1 + static_cast<unsigned>(rng() % 99));
    return buf;
  }
};

inline std::string random_uri(pelta_epc_scheme s, Gen &g) {
  const char *set39 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ#-/";
  const char *adi = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-/";
  const char *cage = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";
  unsigned cp = g.cp_digits();
  std::string c = g.digits(cp);
  switch (s) {
    case PELTA_EPC_SGTIN_96: return "urn:epc:id:sgtin:" + c + "." + g.digits(13 - cp) + "." + g.integer(38);
    case PELTA_EPC_SGTIN_198: return "urn:epc:id:sgtin:" + c + "." + g.digits(13 - cp) + "." + g.chars82(20);
    case PELTA_EPC_SSCC_96: return "urn:epc:id:sscc:" + c + "." + g.digits(17 - cp);
    case PELTA_EPC_SGLN_96: return "urn:epc:id:sgln:" + c + "." + g.digits(12 - cp) + "." + g.integer(41);
    case PELTA_EPC_SGLN_195: return "urn:epc:id:sgln:" + c + "." + g.digits(12 - cp) + "." + g.chars82(20);
    case PELTA_EPC_GRAI_96: return "urn:epc:id:grai:" + c + "." + g.digits(12 - cp) + "." + g.integer(38);
    case PELTA_EPC_GRAI_170: return "urn:epc:id:grai:" + c + "." + g.digits(12 - cp) + "." + g.chars82(16);
    case PELTA_EPC_GIAI_96: {
      const unsigned bits[] = {62, 58, 55, 52, 48, 45, 42};  // by cp digits 6..12
      return "urn:epc:id:giai:" + c + "." + g.integer(bits[cp - 6], 25 - cp);
    }
    case PELTA_EPC_GIAI_202: return "urn:epc:id:giai:" + c + "." + g.chars82(30 - cp);
    case PELTA_EPC_GSRN_96: return "urn:epc:id:gsrn:" + c + "." + g.digits(17 - cp);
    case PELTA_EPC_GSRNP_96: return "urn:epc:id:gsrnp:" + c + "." + g.digits(17 - cp);
    case PELTA_EPC_GDTI_96: return "urn:epc:id:gdti:" + c + "." + g.digits(12 - cp) + "." + g.integer(41);
    case PELTA_EPC_GDTI_174: return "urn:epc:id:gdti:" + c + "." + g.digits(12 - cp) + "." + g.chars82(17);
    case PELTA_EPC_CPI_96: {
      const unsigned bits[] = {31, 27, 24, 21, 17, 14, 11};
      return "urn:epc:id:cpi:" + c + "." + g.integer(bits[cp - 6], 15 - cp) + "." + g.integer(31);
    }
    case PELTA_EPC_CPI_VAR: return "urn:epc:id:cpi:" + c + "." + g.chars(set39, 1, 30 - cp) + "." + g.integer(40, 12);
    case PELTA_EPC_SGCN_96: return "urn:epc:id:sgcn:" + c + "." + g.digits(12 - cp) + "." + g.digits(1 + static_cast<unsigned>(g.rng() % 12));
    case PELTA_EPC_ITIP_110:
      return "urn:epc:id:itip:" + c + "." + g.digits(13 - cp) + "." + g.count99() + "." + g.count99() + "." + g.integer(38);
    case PELTA_EPC_ITIP_212:
      return "urn:epc:id:itip:" + c + "." + g.digits(13 - cp) + "." + g.count99() + "." + g.count99() + "." + g.chars82(20);
    case PELTA_EPC_GID_96: return "urn:epc:id:gid:" + g.integer(28) + "." + g.integer(24) + "." + g.integer(36);
    case PELTA_EPC_USDOD_96: return "urn:epc:id:usdod:" + g.chars(cage, 5, 6) + "." + g.integer(36);
    case PELTA_EPC_ADI_VAR: {
      std::string serial = (g.rng() % 4 == 0 ? "%23" : "") + g.chars(adi, 1, 29);
      std::string part = g.rng() % 3 == 0 ? "" : g.chars(adi, 1, 32);
      return "urn:epc:id:adi:" + g.chars(cage, 5, 6) + "." + part + "." + serial;
    }
    default: return "";
  }
}


}  // namespace pelta::epc::test
