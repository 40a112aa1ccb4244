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



// A '+' EPC as an element string: the scheme's key (check digits computed) and qualifiers, the
// prioritised date of DSGTIN+, then up to `extra` AIs of +AIDC data, one of each kind of value
// encoding. The order is the one a decode writes the element string in.
inline std::string gs1_check(const std::string &digits) {
  int sum = 0;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    int d = digits[digits.size() - 1 - i] - '0';
    sum += d * (i % 2 == 0 ? 3 : 1);
  }
  return digits + static_cast<char>('0' + (10 - sum % 10) % 10);
}

inline std::string random_plus(pelta_epc_scheme s, Gen &g, unsigned extra) {
  static const char set82[] = "!\"%&'()*+,-./0123456789:;<=>?ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
  static const char *const kSets[] = {"0123456789", "0123456789ABCDEF", "0123456789abcdef",
                                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_",
                                      "ABCDEFGHIJKLMNOPQRSTUVWXYZ-.:0123456789", set82};
  auto text = [&](unsigned min, unsigned max) {
    unsigned n = min + static_cast<unsigned>(g.rng() % (max - min + 1));
    const char *set = kSets[g.rng() % 6];
    std::string v;
    for (unsigned i = 0; i < n; ++i) v += set[g.rng() % std::strlen(set)];
    return v;
  };
  auto date = [&] {
    char b[8];
    std::snprintf(b, sizeof b, "%02u%02u%02u", static_cast<unsigned>(g.rng() % 100), 1 + static_cast<unsigned>(g.rng() % 12),
                  static_cast<unsigned>(g.rng() % 29));
    return std::string(b);
  };
  auto hhmm = [&] {
    char b[8];
    std::snprintf(b, sizeof b, "%02u%02u", static_cast<unsigned>(g.rng() % 24), static_cast<unsigned>(g.rng() % 60));
    return std::string(b);
  };
  auto num = [&](unsigned min, unsigned max) { return g.digits(min + static_cast<unsigned>(g.rng() % (max - min + 1))); };
  std::string out;
  switch (s) {
    case PELTA_EPC_SGTIN_PLUS: out = "(01)" + gs1_check(g.digits(13)) + "(21)" + text(1, 20); break;
    case PELTA_EPC_DSGTIN_PLUS: out = "(01)" + gs1_check(g.digits(13)) + "(21)" + text(1, 20) + "(17)" + date(); break;
    case PELTA_EPC_SSCC_PLUS: out = "(00)" + gs1_check(g.digits(17)); break;
    case PELTA_EPC_SGLN_PLUS:
      out = "(414)" + gs1_check(g.digits(12));
      if (g.rng() % 4 != 0) out += "(254)" + text(1, 20);
      break;
    case PELTA_EPC_GRAI_PLUS: out = "(8003)0" + gs1_check(g.digits(12)) + text(0, 16); break;
    case PELTA_EPC_GIAI_PLUS: out = "(8004)" + num(1, 12) + (g.rng() % 2 ? text(1, 18) : std::string()); break;
    case PELTA_EPC_GSRN_PLUS: out = "(8018)" + gs1_check(g.digits(17)); break;
    case PELTA_EPC_GSRNP_PLUS: out = "(8017)" + gs1_check(g.digits(17)); break;
    case PELTA_EPC_GDTI_PLUS: out = "(253)" + gs1_check(g.digits(12)) + text(0, 17); break;
    case PELTA_EPC_CPI_PLUS:
      out = "(8010)" + num(1, 12) + (g.rng() % 2 ? g.chars("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-", 1, 18) : std::string()) +
            "(8011)" + num(1, 12);
      break;
    case PELTA_EPC_SGCN_PLUS: out = "(255)" + gs1_check(g.digits(12)) + num(1, 12); break;
    case PELTA_EPC_ITIP_PLUS: out = "(8006)" + gs1_check(g.digits(13)) + g.count99() + g.count99() + "(21)" + text(1, 20); break;
    default: break;
  }
  // One AI of each value encoding, those the EPC does not hold already.
  const std::string aidc[] = {
      "(10)" + text(1, 20),
      "(11)" + date(),
      "(3103)" + g.digits(6),
      "(30)" + num(1, 8),
      "(4321)" + std::to_string(g.rng() % 2),
      "(4307)" + std::string(1, static_cast<char>('A' + g.rng() % 26)) + static_cast<char>('A' + g.rng() % 26),
      "(7003)" + date() + hhmm(),
      "(7007)" + date() + (g.rng() % 2 ? date() : std::string()),
      "(8008)" + date() + (g.rng() % 2 ? hhmm() : std::string("12")),
      "(4330)" + g.digits(6) + (g.rng() % 2 ? "-" : ""),
      "(7258)" + std::to_string(1 + g.rng() % 9) + "/" + std::to_string(1 + g.rng() % 9),
      "(421)" + g.digits(3) + text(1, 9),
      "(7023)" + num(1, 10) + (g.rng() % 2 ? text(1, 10) : std::string()),
      "(414)" + gs1_check(g.digits(12)),
      "(91)" + text(1, 30),
  };
  unsigned start = static_cast<unsigned>(g.rng() % (sizeof aidc / sizeof aidc[0]));
  for (unsigned i = 0; i < extra; ++i) {
    const std::string &a = aidc[(start + i) % (sizeof aidc / sizeof aidc[0])];
    std::string code = a.substr(0, a.find(')') + 1);
    if (out.find(code) == std::string::npos) out += a;
  }
  return out;
}

}  // namespace pelta::epc::test
