// The '+' schemes of TDS 2.x and the +AIDC data after them. After the header come the +AIDC data
// toggle bit and a 3-bit filter (DSGTIN+ then has its prioritised date), then the values of the
// EPC's AIs, each in the encoding that the GS1 AI encoding table gives its AI. With the toggle bit
// 1, further AIs follow up to the end of the UII: each an AI header (its 2 to 4 digits, 4 bits
// each) and its value in the same encodings.
#include "epc/bits.h"
#include "epc/plus.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace pelta::epc {
namespace {

// ---- The AI encoding table ----

// How one component of an AI's value is coded.
enum class M : std::uint8_t {
  none,
  fixnum,     // len digits, 4 bits each
  fixbits,    // len digits as one integer of bits bits
  varalnum,   // 3-bit encoding indicator, li-bit length, the characters in the indicated method
  varnum,     // li-bit length, the digits as one integer (no encoding indicator)
  delimited,  // digits of 4 bits ended by 1111, or by 1110 and the rest as varalnum
  date6,      // YYMMDD in 16 bits
  datetime10, // YYMMDDhhmm in 27 bits
  daterange,  // 1 bit, then one or two YYMMDD
  varprec,    // 2 bits, then YYMMDD and none, hh, hhmm or hhmmss
  bit,        // "0" or "1" in one bit
  country,    // two letters A-Z in 6 bits each
  minus,      // "" or "-" in one bit
  sequence    // "n/m", n and m 1-9, in 4 bits each
};

struct Comp {
  M m = M::none;
  std::uint8_t len = 0;   // fixnum, fixbits: digits; varalnum, varnum, delimited: the most characters
  std::uint8_t bits = 0;  // fixbits: the integer's bits; varalnum, varnum, delimited: the length's bits
};

struct AiRow {
  std::uint16_t lo, hi;  // the AIs lo..hi
  std::uint8_t digits;   // of the AI: 2, 3 or 4
  Comp a, b;             // b: the second component, when there is one
};

constexpr Comp fixnum(unsigned n) { return {M::fixnum, static_cast<std::uint8_t>(n), 0}; }
constexpr Comp fixbits(unsigned n, unsigned b) { return {M::fixbits, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(b)}; }
constexpr Comp alnum(unsigned li, unsigned max) { return {M::varalnum, static_cast<std::uint8_t>(max), static_cast<std::uint8_t>(li)}; }
constexpr Comp num(unsigned li, unsigned max) { return {M::varnum, static_cast<std::uint8_t>(max), static_cast<std::uint8_t>(li)}; }
constexpr Comp delim(unsigned li, unsigned max) { return {M::delimited, static_cast<std::uint8_t>(max), static_cast<std::uint8_t>(li)}; }
constexpr Comp only(M m) { return {m, 0, 0}; }

// TDS 2.x, the table of GS1 AIs and the binary encoding of their values (its columns b to o).
constexpr AiRow kRows[] = {
    {0, 0, 2, fixnum(18), {}},
    {1, 2, 2, fixnum(14), {}},
    {10, 10, 2, alnum(5, 20), {}},
    {11, 13, 2, only(M::date6), {}},
    {15, 17, 2, only(M::date6), {}},
    {20, 20, 2, fixbits(2, 7), {}},
    {21, 22, 2, alnum(5, 20), {}},
    {30, 30, 2, num(4, 8), {}},
    {37, 37, 2, num(4, 8), {}},
    {90, 90, 2, alnum(5, 30), {}},
    {91, 99, 2, alnum(7, 90), {}},
    {235, 235, 3, alnum(5, 28), {}},
    {240, 241, 3, alnum(5, 30), {}},
    {242, 242, 3, num(3, 6), {}},
    {243, 243, 3, alnum(5, 20), {}},
    {250, 251, 3, alnum(5, 30), {}},
    {253, 253, 3, fixnum(13), alnum(5, 17)},
    {254, 254, 3, alnum(5, 20), {}},
    {255, 255, 3, fixnum(13), num(4, 12)},
    {400, 401, 3, alnum(5, 30), {}},
    {402, 402, 3, fixbits(17, 57), {}},
    {403, 403, 3, alnum(5, 30), {}},
    {410, 417, 3, fixnum(13), {}},
    {420, 420, 3, alnum(5, 20), {}},
    {421, 421, 3, fixbits(3, 10), alnum(4, 9)},
    {422, 422, 3, fixbits(3, 10), {}},
    {423, 423, 3, num(4, 15), {}},
    {424, 424, 3, fixbits(3, 10), {}},
    {425, 425, 3, num(4, 15), {}},
    {426, 426, 3, fixbits(3, 10), {}},
    {427, 427, 3, alnum(2, 3), {}},
    {710, 716, 3, alnum(5, 20), {}},
    // 3100 to 3695 (measures with a decimal point position 0 to 5) are checked in find_row.
    {3900, 3909, 4, num(4, 15), {}},
    {3910, 3919, 4, fixbits(3, 10), num(4, 15)},
    {3920, 3929, 4, num(4, 15), {}},
    {3930, 3939, 4, fixbits(3, 10), num(4, 15)},
    {3940, 3943, 4, fixbits(4, 14), {}},
    {3950, 3953, 4, fixbits(6, 20), {}},
    {4300, 4301, 4, alnum(6, 35), {}},
    {4302, 4306, 4, alnum(7, 70), {}},
    {4307, 4307, 4, only(M::country), {}},
    {4308, 4308, 4, alnum(5, 30), {}},
    {4309, 4309, 4, fixbits(20, 67), {}},
    {4310, 4311, 4, alnum(6, 35), {}},
    {4312, 4316, 4, alnum(7, 70), {}},
    {4317, 4317, 4, only(M::country), {}},
    {4318, 4318, 4, alnum(5, 20), {}},
    {4319, 4319, 4, alnum(5, 30), {}},
    {4320, 4320, 4, alnum(6, 35), {}},
    {4321, 4323, 4, only(M::bit), {}},
    {4324, 4325, 4, only(M::datetime10), {}},
    {4326, 4326, 4, only(M::date6), {}},
    {4330, 4333, 4, fixbits(6, 20), only(M::minus)},
    {7001, 7001, 4, fixbits(13, 44), {}},
    {7002, 7002, 4, alnum(5, 30), {}},
    {7003, 7003, 4, only(M::datetime10), {}},
    {7004, 7004, 4, num(3, 4), {}},
    {7005, 7005, 4, alnum(4, 12), {}},
    {7006, 7006, 4, only(M::date6), {}},
    {7007, 7007, 4, only(M::daterange), {}},
    {7008, 7008, 4, alnum(2, 3), {}},
    {7009, 7009, 4, alnum(4, 10), {}},
    {7010, 7010, 4, alnum(2, 2), {}},
    {7011, 7011, 4, only(M::varprec), {}},
    {7020, 7022, 4, alnum(5, 20), {}},
    {7023, 7023, 4, delim(5, 30), {}},
    {7030, 7039, 4, fixbits(3, 10), alnum(5, 27)},
    {7040, 7041, 4, alnum(3, 4), {}},
    {7230, 7239, 4, alnum(5, 30), {}},
    {7240, 7240, 4, alnum(5, 20), {}},
    {7241, 7241, 4, fixnum(2), {}},
    {7242, 7242, 4, alnum(5, 25), {}},
    {7250, 7250, 4, fixbits(8, 27), {}},
    {7251, 7251, 4, fixbits(12, 40), {}},
    {7252, 7252, 4, fixbits(1, 4), {}},
    {7253, 7253, 4, alnum(6, 40), {}},
    {7254, 7254, 4, alnum(6, 30), {}},
    {7255, 7255, 4, alnum(4, 10), {}},
    {7256, 7256, 4, alnum(7, 90), {}},
    {7257, 7257, 4, alnum(7, 70), {}},
    {7258, 7258, 4, only(M::sequence), {}},
    {7259, 7259, 4, alnum(6, 40), {}},
    {8001, 8001, 4, fixbits(14, 47), {}},
    {8002, 8002, 4, alnum(5, 20), {}},
    {8003, 8003, 4, fixnum(14), alnum(5, 16)},
    {8004, 8004, 4, delim(5, 30), {}},
    {8005, 8005, 4, fixbits(6, 20), {}},
    {8006, 8006, 4, fixnum(18), {}},
    {8007, 8007, 4, alnum(5, 24), {}},
    {8008, 8008, 4, only(M::varprec), {}},
    {8009, 8009, 4, alnum(6, 50), {}},
    {8010, 8010, 4, delim(5, 30), {}},
    {8011, 8011, 4, num(4, 12), {}},
    {8012, 8012, 4, alnum(5, 20), {}},
    {8013, 8013, 4, alnum(5, 25), {}},
    {8017, 8018, 4, fixnum(18), {}},
    {8019, 8019, 4, num(4, 10), {}},
    {8020, 8020, 4, alnum(5, 25), {}},
    {8026, 8026, 4, fixnum(18), {}},
    {8030, 8030, 4, alnum(7, 90), {}},
    {8110, 8110, 4, alnum(7, 70), {}},
    {8111, 8111, 4, fixbits(4, 14), {}},
    {8112, 8112, 4, alnum(7, 70), {}},
    {8200, 8200, 4, alnum(7, 70), {}},
};

constexpr AiRow kMeasure{0, 0, 4, fixbits(6, 20), {}};

// The AIs of 2, 3 or 4 digits by their first two (GS1 General Specifications, AI lengths).
unsigned ai_length(unsigned first_two) {
  switch (first_two) {
    case 23: case 24: case 25: case 40: case 41: case 42: case 71:
      return 3;
    case 31: case 32: case 33: case 34: case 35: case 36: case 39: case 43: case 70: case 72: case 80: case 81:
    case 82:
      return 4;
    case 0: case 1: case 2: case 10: case 11: case 12: case 13: case 15: case 16: case 17: case 20: case 21: case 22:
    case 30: case 37: case 90: case 91: case 92: case 93: case 94: case 95: case 96: case 97: case 98: case 99:
      return 2;
    default:
      return 0;
  }
}

const AiRow *find_row(unsigned code, unsigned digits) {
  if (digits == 4 && code >= 3100 && code <= 3695 && code % 10 <= 5) {
    // The measures: 310n-316n, 320n-329n, 330n-337n, 340n-349n, 350n-357n, 360n-369n.
    static constexpr unsigned kLast[] = {6, 9, 7, 9, 7, 9};  // the highest third digit of 31..36
    if ((code / 10) % 10 <= kLast[code / 100 - 31]) return &kMeasure;
    return nullptr;
  }
  for (const AiRow &r : kRows) {
    if (r.digits == digits && code >= r.lo && code <= r.hi) return &r;
  }
  return nullptr;
}

// The AIs whose first digits end in a GS1 check digit, and how many digits that is.
unsigned check_digits_of(unsigned code, unsigned digits) {
  if (digits == 2) return code == 0 ? 18 : (code == 1 || code == 2) ? 14 : 0;
  if (digits == 3) return (code == 253 || code == 255 || (code >= 410 && code <= 417)) ? 13 : 0;
  switch (code) {
    case 8003: case 8006: case 8026: return 14;
    case 8017: case 8018: return 18;
    default: return 0;
  }
}

struct AiCode {
  char s[5] = {};
  unsigned code = 0, digits = 0;
  bool set(std::string_view v) {
    if (v.size() < 2 || v.size() > 4 || !all_digits(v)) return false;
    digits = static_cast<unsigned>(v.size());
    code = 0;
    for (unsigned i = 0; i < digits; ++i) {
      s[i] = v[i];
      code = code * 10 + static_cast<unsigned>(v[i] - '0');
    }
    s[digits] = '\0';
    return true;
  }
  std::string_view view() const { return {s, digits}; }
};

// AI (00)'s header is eight zero bits, so an SSCC of zeros in the +AIDC data would read as the
// zero padding after it: it is refused both ways.
constexpr const char *kZeroSscc = "is an SSCC of zeros, which +AIDC data cannot tell from its padding";
bool zero_sscc(const AiCode &code, std::string_view value) {
  return code.code == 0 && code.digits == 2 && value.find_first_not_of('0') == std::string_view::npos;
}

// ---- Bounded values and bits ----

struct Str {
  char s[PELTA_EPC_AI_VALUE_MAX];
  unsigned n = 0;
  void put(char c) {
    if (n + 1 < sizeof s) s[n++] = c;
  }
  void put(std::string_view v) {
    for (char c : v) put(c);
  }
  std::string_view view() const { return {s, n}; }
};

// Writes bits into the caller's PELTA_EPC_MAX_BYTES; bits past its end set over instead.
class BitWriter {
 public:
  explicit BitWriter(std::uint8_t *out) : out_(out) {}
  unsigned pos() const { return pos_; }
  bool over() const { return over_; }
  void put(unsigned n, std::uint64_t v) {
    for (unsigned i = n; i-- > 0; ++pos_) {
      if (pos_ >= 8 * PELTA_EPC_MAX_BYTES) {
        over_ = true;
        continue;
      }
      if ((v >> i) & 1u) out_[pos_ >> 3] = static_cast<std::uint8_t>(out_[pos_ >> 3] | (0x80u >> (pos_ & 7)));
    }
  }

 private:
  std::uint8_t *out_;
  unsigned pos_ = 0;
  bool over_ = false;
};

// The bits of the largest integer of n decimal digits: ceil(n log2 10).
unsigned integer_bits(unsigned n) { return static_cast<unsigned>((n * 3321928095ull + 999999999ull) / 1000000000ull); }

// bits (at most 320) read as one integer, written as exactly digits decimal digits into out;
// false when the integer has more digits.
bool take_decimal(Reader &r, unsigned bits, unsigned digits, Str &out) {
  std::uint32_t limb[10] = {};  // most significant first
  unsigned nl = (bits + 31) / 32;
  if (nl == 0) return digits == 0;
  limb[0] = static_cast<std::uint32_t>(r.take(bits - 32 * (nl - 1)));
  for (unsigned i = 1; i < nl; ++i) limb[i] = static_cast<std::uint32_t>(r.take(32));
  char tmp[PELTA_EPC_AI_VALUE_MAX];
  for (unsigned i = digits; i-- > 0;) {
    std::uint64_t rem = 0;
    for (unsigned l = 0; l < nl; ++l) {
      std::uint64_t cur = (rem << 32) | limb[l];
      limb[l] = static_cast<std::uint32_t>(cur / 10);
      rem = cur % 10;
    }
    tmp[i] = static_cast<char>('0' + rem);
  }
  for (unsigned l = 0; l < nl; ++l) {
    if (limb[l] != 0) return false;
  }
  out.put(std::string_view(tmp, digits));
  return true;
}

// The digits (at most 90, checked by the caller) as one integer of bits bits.
void put_decimal(BitWriter &w, unsigned bits, std::string_view digits) {
  std::uint32_t limb[10] = {};  // least significant first
  for (char c : digits) {
    std::uint64_t carry = static_cast<unsigned>(c - '0');
    for (std::uint32_t &l : limb) {
      std::uint64_t cur = std::uint64_t{l} * 10 + carry;
      l = static_cast<std::uint32_t>(cur);
      carry = cur >> 32;
    }
  }
  for (unsigned i = bits; i-- > 0;) w.put(1, (limb[i / 32] >> (i % 32)) & 1u);
}

// ---- Decoding the values ----

struct Ctx {
  const char *scheme;  // for the sentences
  const Error &err;
  int fail(int code, const char *what, const char *format, ...) const
#if defined(__MINGW32__) && !defined(__clang__)
      __attribute__((format(gnu_printf, 4, 5)))
#elif defined(__GNUC__)
      __attribute__((format(printf, 4, 5)))
#endif
  {
    char sentence[160];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(sentence, sizeof sentence, format, ap);
    va_end(ap);
    return err.fail(code, "%s: %s %s", scheme, what, sentence);
  }
  int short_of(const Reader &r, unsigned need, const char *what) const {
    return fail(PELTA_EPC_E_LENGTH, what, "needs %u bits, the UII has %u", r.pos() + need, r.limit());
  }
};

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kCode40[] = "\0ABCDEFGHIJKLMNOPQRSTUVWXYZ-.:0123456789";

int code40_index(char c) {
  for (int i = 1; i < 40; ++i) {
    if (kCode40[i] == c) return i;
  }
  return -1;
}

int b64_index(char c) {
  const char *p = c != '\0' ? std::strchr(kB64, c) : nullptr;
  return p != nullptr ? static_cast<int>(p - kB64) : -1;
}

unsigned days_in_month(unsigned yy, unsigned mm) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return mm == 2 && yy % 4 == 0 ? 29 : kDays[mm - 1];
}

void two(Str &out, unsigned v) {
  out.put(static_cast<char>('0' + v / 10));
  out.put(static_cast<char>('0' + v % 10));
}

// YYMMDD in 16 bits (7, 4, 5), then hh (5), mm (6) and ss (6) as asked for.
int take_date(Reader &r, unsigned parts, Str &out, const char *what, const Ctx &c) {
  static constexpr unsigned kWidth[] = {7, 4, 5, 5, 6, 6};
  unsigned need = 0;
  for (unsigned i = 0; i < parts; ++i) need += kWidth[i];
  if (!r.has(need)) return c.short_of(r, need, what);
  unsigned v[6] = {};
  for (unsigned i = 0; i < parts; ++i) v[i] = static_cast<unsigned>(r.take(kWidth[i]));
  bool ok = v[0] <= 99 && v[1] >= 1 && v[1] <= 12 && v[2] <= days_in_month(v[0], v[1]);
  if (parts > 3) ok = ok && v[3] <= 24;
  if (parts > 4) ok = ok && v[4] <= 59 && (v[3] < 24 || v[4] == 0);
  if (parts > 5) ok = ok && v[5] <= 59 && (v[3] < 24 || v[5] == 0);
  if (!ok) {
    char shown[20];
    std::snprintf(shown, sizeof shown, "%02u-%02u-%02u %02u:%02u:%02u", v[0] % 128, v[1] % 16, v[2] % 32, v[3] % 32,
                  v[4] % 64, v[5] % 64);
    static constexpr unsigned kShown[] = {0, 2, 5, 8, 11, 14, 17};
    return c.fail(PELTA_EPC_E_RANGE, what, "%.*s is not a plausible date (YY-MM-DD hh:mm:ss)", static_cast<int>(kShown[parts]),
                  shown);
  }
  for (unsigned i = 0; i < parts; ++i) two(out, v[i]);
  return PELTA_EPC_OK;
}

int take_varalnum(Reader &r, unsigned li_bits, unsigned max_chars, bool may_be_empty, Str &out, const char *what,
                  const Ctx &c) {
  if (!r.has(3 + li_bits)) return c.short_of(r, 3 + li_bits, what);
  unsigned method = static_cast<unsigned>(r.take(3));
  unsigned n = static_cast<unsigned>(r.take(li_bits));
  if ((n == 0 && !may_be_empty) || n > max_chars) {
    return c.fail(PELTA_EPC_E_RANGE, what, "has length %u, outside %u to %u characters", n, may_be_empty ? 0u : 1u,
                  max_chars);
  }
  auto need = [&](unsigned bits) { return r.has(bits) ? PELTA_EPC_OK : c.short_of(r, bits, what); };
  switch (method) {
    case 0: {  // numeric: one integer, left-padded to n digits
      unsigned bits = integer_bits(n);
      if (int rc = need(bits); rc != PELTA_EPC_OK) return rc;
      if (!take_decimal(r, bits, n, out)) return c.fail(PELTA_EPC_E_RANGE, what, "has a %u-bit value of more than its %u digits", bits, n);
      return PELTA_EPC_OK;
    }
    case 1:
    case 2: {  // hexadecimal, upper or lower case: 4 bits a character
      if (int rc = need(4 * n); rc != PELTA_EPC_OK) return rc;
      const char *digits = method == 1 ? "0123456789ABCDEF" : "0123456789abcdef";
      for (unsigned i = 0; i < n; ++i) out.put(digits[r.take(4)]);
      return PELTA_EPC_OK;
    }
    case 3: {  // file-safe URI-safe base 64: 6 bits a character
      if (int rc = need(6 * n); rc != PELTA_EPC_OK) return rc;
      for (unsigned i = 0; i < n; ++i) out.put(kB64[r.take(6)]);
      return PELTA_EPC_OK;
    }
    case 4: {  // 7-bit ASCII of the GS1 AI encodable set 82
      if (int rc = need(7 * n); rc != PELTA_EPC_OK) return rc;
      for (unsigned i = 0; i < n; ++i) {
        char ch = static_cast<char>(r.take(7));
        if (!in_set82(ch)) {
          return c.fail(PELTA_EPC_E_CHARACTER, what, "has %s at position %u, not in the GS1 AI encodable set 82",
                        CharName(ch).s, i + 1);
        }
        out.put(ch);
      }
      return PELTA_EPC_OK;
    }
    case 5: {  // URN Code 40: three characters in 16 bits, as 1600 i1 + 40 i2 + i3 + 1
      unsigned groups = (n + 2) / 3;
      if (int rc = need(16 * groups); rc != PELTA_EPC_OK) return rc;
      for (unsigned g = 0; g < groups; ++g) {
        unsigned r16 = static_cast<unsigned>(r.take(16));
        if (r16 == 0 || r16 > 64000) {
          return c.fail(PELTA_EPC_E_CHARACTER, what, "has URN Code 40 group value %u, outside 1 to 64000", r16);
        }
        unsigned v = r16 - 1;
        unsigned idx[3] = {v / 1600, (v / 40) % 40, v % 40};
        for (unsigned k = 0; k < 3; ++k) {
          unsigned pos = 3 * g + k;
          if (pos < n) {
            if (idx[k] == 0) return c.fail(PELTA_EPC_E_CHARACTER, what, "has a URN Code 40 pad character at position %u", pos + 1);
            out.put(kCode40[idx[k]]);
          } else if (idx[k] != 0) {
            return c.fail(PELTA_EPC_E_PADDING, what, "has a URN Code 40 pad after its %u characters that is not zero", n);
          }
        }
      }
      return PELTA_EPC_OK;
    }
    default:
      return c.fail(PELTA_EPC_E_CHARACTER, what, "has encoding indicator %u, which is reserved", method);
  }
}

int take_comp(Reader &r, const Comp &k, bool second, Str &out, const char *what, const Ctx &c) {
  switch (k.m) {
    case M::none:
      return PELTA_EPC_OK;
    case M::fixnum: {
      if (!r.has(4u * k.len)) return c.short_of(r, 4u * k.len, what);
      for (unsigned i = 0; i < k.len; ++i) {
        unsigned d = static_cast<unsigned>(r.take(4));
        if (d > 9) return c.fail(PELTA_EPC_E_CHARACTER, what, "has 4-bit value %u at digit %u, not a digit", d, i + 1);
        out.put(static_cast<char>('0' + d));
      }
      return PELTA_EPC_OK;
    }
    case M::fixbits:
      if (!r.has(k.bits)) return c.short_of(r, k.bits, what);
      if (!take_decimal(r, k.bits, k.len, out)) return c.fail(PELTA_EPC_E_RANGE, what, "has more than its %u digits", k.len);
      return PELTA_EPC_OK;
    case M::varalnum:
      // A second component may be empty (the serials of GRAI and GDTI, 0 to 16 and 0 to 17).
      return take_varalnum(r, k.bits, k.len, second, out, what, c);
    case M::varnum: {
      if (!r.has(k.bits)) return c.short_of(r, k.bits, what);
      unsigned n = static_cast<unsigned>(r.take(k.bits));
      if (n == 0 || n > k.len) return c.fail(PELTA_EPC_E_RANGE, what, "has length %u, outside 1 to %u digits", n, k.len);
      unsigned bits = integer_bits(n);
      if (!r.has(bits)) return c.short_of(r, bits, what);
      if (!take_decimal(r, bits, n, out)) return c.fail(PELTA_EPC_E_RANGE, what, "has a %u-bit value of more than its %u digits", bits, n);
      return PELTA_EPC_OK;
    }
    case M::delimited: {
      for (unsigned i = 0;; ++i) {
        if (!r.has(4)) return c.short_of(r, 4, what);
        unsigned d = static_cast<unsigned>(r.take(4));
        if (d == 0xF) break;
        if (d == 0xE) {
          if (int rc = take_varalnum(r, k.bits, k.len - i, false, out, what, c); rc != PELTA_EPC_OK) return rc;
          break;
        }
        if (d > 9) return c.fail(PELTA_EPC_E_CHARACTER, what, "has 4-bit value %u at digit %u, neither a digit nor an end", d, i + 1);
        if (i == k.len) return c.fail(PELTA_EPC_E_RANGE, what, "has more than %u digits (no terminator)", k.len);
        out.put(static_cast<char>('0' + d));
      }
      if (out.n == 0) return c.fail(PELTA_EPC_E_RANGE, what, "is empty");
      return PELTA_EPC_OK;
    }
    case M::date6:
      return take_date(r, 3, out, what, c);
    case M::datetime10:
      return take_date(r, 5, out, what, c);
    case M::daterange: {
      if (!r.has(1)) return c.short_of(r, 1, what);
      bool range = r.take(1) != 0;
      if (int rc = take_date(r, 3, out, what, c); rc != PELTA_EPC_OK) return rc;
      return range ? take_date(r, 3, out, what, c) : PELTA_EPC_OK;
    }
    case M::varprec: {
      if (!r.has(2)) return c.short_of(r, 2, what);
      static constexpr unsigned kParts[] = {4, 5, 6, 3};  // 00 hh, 01 hhmm, 10 hhmmss, 11 the date alone
      return take_date(r, kParts[r.take(2)], out, what, c);
    }
    case M::bit:
      if (!r.has(1)) return c.short_of(r, 1, what);
      out.put(r.take(1) != 0 ? '1' : '0');
      return PELTA_EPC_OK;
    case M::country:
      if (!r.has(12)) return c.short_of(r, 12, what);
      for (int i = 0; i < 2; ++i) {
        unsigned v = static_cast<unsigned>(r.take(6));
        if (v > 25) return c.fail(PELTA_EPC_E_CHARACTER, what, "has 6-bit value %u, not a letter A to Z", v);
        out.put(static_cast<char>('A' + v));
      }
      return PELTA_EPC_OK;
    case M::minus:
      if (!r.has(1)) return c.short_of(r, 1, what);
      if (r.take(1) != 0) out.put('-');
      return PELTA_EPC_OK;
    case M::sequence: {
      if (!r.has(8)) return c.short_of(r, 8, what);
      unsigned a = static_cast<unsigned>(r.take(4)), b = static_cast<unsigned>(r.take(4));
      if (a < 1 || a > 9 || b < 1 || b > 9) return c.fail(PELTA_EPC_E_RANGE, what, "is %u/%u, not two digits 1 to 9", a, b);
      out.put(static_cast<char>('0' + a));
      out.put('/');
      out.put(static_cast<char>('0' + b));
      return PELTA_EPC_OK;
    }
  }
  return PELTA_EPC_OK;
}

int check_key(const AiCode &ai, std::string_view v, const Ctx &c, const char *what) {
  unsigned n = check_digits_of(ai.code, ai.digits);
  if (n == 0 || v.size() < n) return PELTA_EPC_OK;
  char want = check_digit(v.substr(0, n - 1));
  if (v[n - 1] != want) {
    return c.fail(PELTA_EPC_E_CHECK_DIGIT, what, "%.*s has check digit %c where %c is due", static_cast<int>(n), v.data(),
                  v[n - 1], want);
  }
  return PELTA_EPC_OK;
}

// The CPI (8010) takes only the GS1 AI encodable set 39 (digits, A-Z, # - /).
int check_set39(const AiCode &ai, std::string_view v, const Ctx &c, const char *what) {
  if (!(ai.code == 8010 && ai.digits == 4)) return PELTA_EPC_OK;
  for (unsigned i = 0; i < v.size(); ++i) {
    if (!in_set39(v[i])) {
      return c.fail(PELTA_EPC_E_CHARACTER, what, "has %s at position %u, not in the GS1 AI encodable set 39",
                    CharName(v[i]).s, i + 1);
    }
  }
  return PELTA_EPC_OK;
}

// One AI's value (both components) from the bits.
int take_value(Reader &r, const AiCode &ai, const AiRow &row, Str &out, const char *what, const Ctx &c,
               bool may_be_empty = false) {
  if (int rc = take_comp(r, row.a, may_be_empty, out, what, c); rc != PELTA_EPC_OK) return rc;
  // The check digit ends the first component.
  if (int rc = check_key(ai, out.view(), c, what); rc != PELTA_EPC_OK) return rc;
  if (int rc = take_comp(r, row.b, true, out, what, c); rc != PELTA_EPC_OK) return rc;
  return check_set39(ai, out.view(), c, what);
}

// ---- Encoding the values ----

bool all_of(std::string_view v, bool (*in)(char)) {
  for (char ch : v) {
    if (!in(ch)) return false;
  }
  return true;
}
bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }
bool is_upper_hex(char ch) { return is_digit(ch) || (ch >= 'A' && ch <= 'F'); }
bool is_lower_hex(char ch) { return is_digit(ch) || (ch >= 'a' && ch <= 'f'); }
bool is_b64(char ch) { return b64_index(ch) >= 0; }
bool is_code40(char ch) { return code40_index(ch) >= 0; }

int put_varalnum(BitWriter &w, unsigned li_bits, unsigned max_chars, bool may_be_empty, std::string_view v,
                 const char *what, const Ctx &c) {
  unsigned n = static_cast<unsigned>(v.size());
  if ((n == 0 && !may_be_empty) || n > max_chars) {
    return c.fail(PELTA_EPC_E_RANGE, what, "has %u characters, outside %u to %u", n, may_be_empty ? 0u : 1u, max_chars);
  }
  for (unsigned i = 0; i < n; ++i) {
    if (!in_set82(v[i])) {
      return c.fail(PELTA_EPC_E_CHARACTER, what, "has %s at position %u, not in the GS1 AI encodable set 82",
                    CharName(v[i]).s, i + 1);
    }
  }
  // The method that takes the fewest bits among those that hold every character.
  unsigned best = 4, best_bits = 7 * n;
  auto consider = [&](unsigned method, bool holds, unsigned bits) {
    if (holds && bits < best_bits) {
      best = method;
      best_bits = bits;
    }
  };
  consider(3, all_of(v, is_b64), 6 * n);
  consider(5, all_of(v, is_code40), 16 * ((n + 2) / 3));
  consider(2, all_of(v, is_lower_hex), 4 * n);
  consider(1, all_of(v, is_upper_hex), 4 * n);
  consider(0, all_of(v, is_digit), integer_bits(n));
  w.put(3, best);
  w.put(li_bits, n);
  switch (best) {
    case 0: put_decimal(w, integer_bits(n), v); break;
    case 1: for (char ch : v) w.put(4, static_cast<unsigned>(is_digit(ch) ? ch - '0' : ch - 'A' + 10)); break;
    case 2: for (char ch : v) w.put(4, static_cast<unsigned>(is_digit(ch) ? ch - '0' : ch - 'a' + 10)); break;
    case 3: for (char ch : v) w.put(6, static_cast<unsigned>(b64_index(ch))); break;
    case 5:
      for (unsigned i = 0; i < n; i += 3) {
        unsigned idx[3] = {0, 0, 0};
        for (unsigned k = 0; k < 3 && i + k < n; ++k) idx[k] = static_cast<unsigned>(code40_index(v[i + k]));
        w.put(16, 1600u * idx[0] + 40u * idx[1] + idx[2] + 1u);
      }
      break;
    default: for (char ch : v) w.put(7, static_cast<unsigned char>(ch)); break;
  }
  return PELTA_EPC_OK;
}

int need_digits(std::string_view v, const char *what, const Ctx &c) {
  for (unsigned i = 0; i < v.size(); ++i) {
    if (!is_digit(v[i])) return c.fail(PELTA_EPC_E_CHARACTER, what, "has %s at position %u where a digit is due", CharName(v[i]).s, i + 1);
  }
  return PELTA_EPC_OK;
}

int put_date(BitWriter &w, std::string_view v, const char *what, const Ctx &c) {
  if (int rc = need_digits(v, what, c); rc != PELTA_EPC_OK) return rc;
  static constexpr unsigned kWidth[] = {7, 4, 5, 5, 6, 6};
  unsigned p[6] = {};
  unsigned parts = static_cast<unsigned>(v.size() / 2);
  for (unsigned i = 0; i < parts; ++i) p[i] = static_cast<unsigned>((v[2 * i] - '0') * 10 + (v[2 * i + 1] - '0'));
  bool ok = p[1] >= 1 && p[1] <= 12 && p[2] <= days_in_month(p[0], p[1]);
  if (parts > 3) ok = ok && p[3] <= 24;
  if (parts > 4) ok = ok && p[4] <= 59 && (p[3] < 24 || p[4] == 0);
  if (parts > 5) ok = ok && p[5] <= 59 && (p[3] < 24 || p[5] == 0);
  if (!ok) return c.fail(PELTA_EPC_E_RANGE, what, "'%.*s' is not a plausible date (YYMMDD...)", static_cast<int>(v.size()), v.data());
  for (unsigned i = 0; i < parts; ++i) w.put(kWidth[i], p[i]);
  return PELTA_EPC_OK;
}

// One component; v is the part of the value it takes (a fixed first component its digits).
int put_comp(BitWriter &w, const Comp &k, bool second, std::string_view v, const char *what, const Ctx &c) {
  auto length_is = [&](std::initializer_list<unsigned> ok) -> int {
    for (unsigned n : ok) {
      if (v.size() == n) return PELTA_EPC_OK;
    }
    return c.fail(PELTA_EPC_E_SYNTAX, what, "has %zu characters, which its format does not allow", v.size());
  };
  int rc = PELTA_EPC_OK;
  switch (k.m) {
    case M::none:
      return v.empty() ? PELTA_EPC_OK : c.fail(PELTA_EPC_E_SYNTAX, what, "is longer than its format allows");
    case M::fixnum:
      if ((rc = length_is({k.len})) != PELTA_EPC_OK || (rc = need_digits(v, what, c)) != PELTA_EPC_OK) return rc;
      for (char ch : v) w.put(4, static_cast<unsigned>(ch - '0'));
      return PELTA_EPC_OK;
    case M::fixbits:
      if ((rc = length_is({k.len})) != PELTA_EPC_OK || (rc = need_digits(v, what, c)) != PELTA_EPC_OK) return rc;
      put_decimal(w, k.bits, v);
      return PELTA_EPC_OK;
    case M::varalnum:
      return put_varalnum(w, k.bits, k.len, second, v, what, c);
    case M::varnum:
      if (v.empty() || v.size() > k.len) return c.fail(PELTA_EPC_E_RANGE, what, "has %zu digits, outside 1 to %u", v.size(), k.len);
      if ((rc = need_digits(v, what, c)) != PELTA_EPC_OK) return rc;
      w.put(k.bits, v.size());
      put_decimal(w, integer_bits(static_cast<unsigned>(v.size())), v);
      return PELTA_EPC_OK;
    case M::delimited: {
      if (v.empty() || v.size() > k.len) return c.fail(PELTA_EPC_E_RANGE, what, "has %zu characters, outside 1 to %u", v.size(), k.len);
      std::size_t d = 0;
      while (d < v.size() && is_digit(v[d])) w.put(4, static_cast<unsigned>(v[d++] - '0'));
      if (d == v.size()) {
        w.put(4, 0xF);
        return PELTA_EPC_OK;
      }
      w.put(4, 0xE);
      return put_varalnum(w, k.bits, static_cast<unsigned>(k.len - d), false, v.substr(d), what, c);
    }
    case M::date6:
      if ((rc = length_is({6})) != PELTA_EPC_OK) return rc;
      return put_date(w, v, what, c);
    case M::datetime10:
      if ((rc = length_is({10})) != PELTA_EPC_OK) return rc;
      return put_date(w, v, what, c);
    case M::daterange:
      if ((rc = length_is({6, 12})) != PELTA_EPC_OK) return rc;
      w.put(1, v.size() == 12);
      if ((rc = put_date(w, v.substr(0, 6), what, c)) != PELTA_EPC_OK) return rc;
      return v.size() == 12 ? put_date(w, v.substr(6), what, c) : PELTA_EPC_OK;
    case M::varprec:
      if ((rc = length_is({6, 8, 10, 12})) != PELTA_EPC_OK) return rc;
      w.put(2, v.size() == 6 ? 3u : v.size() == 8 ? 0u : v.size() == 10 ? 1u : 2u);
      return put_date(w, v, what, c);
    case M::bit:
      if (v != "0" && v != "1") return c.fail(PELTA_EPC_E_RANGE, what, "must be 0 or 1");
      w.put(1, v[0] == '1');
      return PELTA_EPC_OK;
    case M::country:
      if (v.size() != 2 || v[0] < 'A' || v[0] > 'Z' || v[1] < 'A' || v[1] > 'Z') {
        return c.fail(PELTA_EPC_E_CHARACTER, what, "must be two letters A to Z");
      }
      w.put(6, static_cast<unsigned>(v[0] - 'A'));
      w.put(6, static_cast<unsigned>(v[1] - 'A'));
      return PELTA_EPC_OK;
    case M::minus:
      if (!v.empty() && v != "-") return c.fail(PELTA_EPC_E_SYNTAX, what, "may end only in one '-'");
      w.put(1, !v.empty());
      return PELTA_EPC_OK;
    case M::sequence:
      if (v.size() != 3 || v[0] < '1' || v[0] > '9' || v[1] != '/' || v[2] < '1' || v[2] > '9') {
        return c.fail(PELTA_EPC_E_SYNTAX, what, "must be n/m with n and m 1 to 9");
      }
      w.put(4, static_cast<unsigned>(v[0] - '0'));
      w.put(4, static_cast<unsigned>(v[2] - '0'));
      return PELTA_EPC_OK;
  }
  return PELTA_EPC_OK;
}

int put_value(BitWriter &w, const AiCode &ai, const AiRow &row, std::string_view v, const char *what, const Ctx &c) {
  if (int rc = check_key(ai, v, c, what); rc != PELTA_EPC_OK) return rc;
  if (int rc = check_set39(ai, v, c, what); rc != PELTA_EPC_OK) return rc;
  std::string_view a = v, b;
  if (row.b.m != M::none) {
    // The first component of a two-part value has a fixed length.
    if (v.size() < row.a.len) {
      return c.fail(PELTA_EPC_E_SYNTAX, what, "has %zu characters, fewer than the %u of its first part", v.size(), row.a.len);
    }
    a = v.substr(0, row.a.len);
    b = v.substr(row.a.len);
  }
  if (int rc = put_comp(w, row.a, false, a, what, c); rc != PELTA_EPC_OK) return rc;
  if (row.b.m != M::none) return put_comp(w, row.b, true, b, what, c);
  return PELTA_EPC_OK;
}

// ---- The schemes ----

struct PlusAi {
  const char *ai;
  const char *name;   // the field of the first component (or of the whole value)
  const char *name2;  // the field of the second component, or null
};

struct PlusScheme {
  std::uint8_t header;
  pelta_epc_scheme id;
  const char *name;
  bool date;  // a prioritised date follows the filter (DSGTIN+)
  PlusAi ais[2];
};

// The headers are the BINARY prefixMatch of the TDT 2.x definition files; the AIs their encodedAI.
constexpr PlusScheme kPlus[] = {
    {0xF0, PELTA_EPC_CPI_PLUS, "cpi+", false, {{"8010", "cpi", nullptr}, {"8011", "serial", nullptr}}},
    {0xF1, PELTA_EPC_GRAI_PLUS, "grai+", false, {{"8003", "grai", "serial"}, {}}},
    {0xF2, PELTA_EPC_SGLN_PLUS, "sgln+", false, {{"414", "gln", nullptr}, {"254", "extension", nullptr}}},
    {0xF3, PELTA_EPC_ITIP_PLUS, "itip+", false, {{"8006", "itip", nullptr}, {"21", "serial", nullptr}}},
    {0xF4, PELTA_EPC_GSRN_PLUS, "gsrn+", false, {{"8018", "gsrn", nullptr}, {}}},
    {0xF5, PELTA_EPC_GSRNP_PLUS, "gsrnp+", false, {{"8017", "gsrnp", nullptr}, {}}},
    {0xF6, PELTA_EPC_GDTI_PLUS, "gdti+", false, {{"253", "gdti", "serial"}, {}}},
    {0xF7, PELTA_EPC_SGTIN_PLUS, "sgtin+", false, {{"01", "gtin", nullptr}, {"21", "serial", nullptr}}},
    {0xF8, PELTA_EPC_SGCN_PLUS, "sgcn+", false, {{"255", "gcn", "serial"}, {}}},
    {0xF9, PELTA_EPC_SSCC_PLUS, "sscc+", false, {{"00", "sscc", nullptr}, {}}},
    {0xFA, PELTA_EPC_GIAI_PLUS, "giai+", false, {{"8004", "giai", nullptr}, {}}},
    {0xFB, PELTA_EPC_DSGTIN_PLUS, "dsgtin+", true, {{"01", "gtin", nullptr}, {"21", "serial", nullptr}}},
};

const PlusScheme *plus_by_header(std::uint8_t header) {
  return header >= 0xF0 && header <= 0xFB ? &kPlus[header - 0xF0] : nullptr;
}

// The date types of the prioritised date (4 bits), with their AIs.
struct DateType {
  const char *ai;
  const char *name;
};
constexpr DateType kDateTypes[] = {
    {"11", "production_date"}, {"13", "packaging_date"},    {"15", "best_before_date"}, {"16", "sell_by_date"},
    {"17", "expiration_date"}, {"7006", "first_freeze_date"}, {"7007", "harvest_date"},
};

const AiRow &row_of(const char *ai, AiCode &code) {
  code.set(ai);
  return *find_row(code.code, code.digits);
}

// The AIs that a Digital Link writes in its path after a primary key, in their order.
const char *const *path_qualifiers(std::string_view key, unsigned &n) {
  static constexpr const char *kGtin[] = {"22", "10", "21"};
  static constexpr const char *kGln[] = {"254", "7040"};
  static constexpr const char *kGsrn[] = {"8019"};
  static constexpr const char *kCpi[] = {"8011"};
  n = 0;
  if (key == "01" || key == "8006") return n = 3, kGtin;
  if (key == "414") return n = 2, kGln;
  if (key == "8017" || key == "8018") return n = 1, kGsrn;
  if (key == "8010") return n = 1, kCpi;
  return nullptr;
}

struct AiValue {
  AiCode code;
  Str value;
};

// The texts of a '+' EPC: its AIs (the key first) and the +AIDC data, as element string and
// Digital Link (the key's qualifiers in the path, in their order; every other AI in the query).
int write_plus_texts(const AiValue *ais, unsigned n, unsigned want, pelta_epc_decoded &out, const Ctx &c) {
  if (want & PELTA_EPC_WANT_ELEMENT) {
    Text t(out.element_string, sizeof out.element_string);
    for (unsigned i = 0; i < n; ++i) {
      t.put('(');
      t.put(ais[i].code.view());
      t.put(')');
      t.put(ais[i].value.view());
    }
    if (!t.finish()) return c.fail(PELTA_EPC_E_LENGTH, "element string", "does not fit its %d bytes", PELTA_EPC_TEXT_MAX);
  }
  if (want & PELTA_EPC_WANT_DIGITAL_LINK) {
    Text t(out.digital_link, sizeof out.digital_link);
    t.put(std::string_view("https://id.gs1.org/"));
    t.put(ais[0].code.view());
    t.put('/');
    t.put_dl_escaped(ais[0].value.view());
    unsigned nq = 0;
    const char *const *q = path_qualifiers(ais[0].code.view(), nq);
    bool in_path[PELTA_EPC_MAX_AIS + 3] = {};
    for (unsigned k = 0; k < nq; ++k) {
      for (unsigned i = 1; i < n; ++i) {
        if (!in_path[i] && ais[i].code.view() == q[k]) {
          in_path[i] = true;
          t.put('/');
          t.put(ais[i].code.view());
          t.put('/');
          t.put_dl_escaped(ais[i].value.view());
          break;
        }
      }
    }
    char sep = '?';
    for (unsigned i = 1; i < n; ++i) {
      if (in_path[i]) continue;
      t.put(sep);
      sep = '&';
      t.put(ais[i].code.view());
      t.put('=');
      t.put_dl_escaped(ais[i].value.view());
    }
    if (!t.finish()) return c.fail(PELTA_EPC_E_LENGTH, "Digital Link", "does not fit its %d bytes", PELTA_EPC_TEXT_MAX);
  }
  return PELTA_EPC_OK;
}

void set_field(pelta_epc_decoded &out, const char *name, std::string_view v) {
  pelta_epc_field &f = out.fields[out.field_count++];
  f.name = name;
  std::size_t n = v.size() < sizeof f.value ? v.size() : sizeof f.value - 1;  // EPC values have at most 30
  std::memcpy(f.value, v.data(), n);
  f.value[n] = '\0';
}

}  // namespace

bool is_decoded_plus(std::uint8_t header) { return plus_by_header(header) != nullptr; }

int decode_plus(const std::uint8_t *bytes, std::size_t length, unsigned want, pelta_epc_decoded &out,
                unsigned &bits_used, const Error &err) {
  const PlusScheme *sp = plus_by_header(bytes[0]);
  if (sp == nullptr) return err.fail(PELTA_EPC_E_HEADER, "header 0x%02X is not a '+' scheme", bytes[0]);
  const PlusScheme &s = *sp;
  Ctx c{s.name, err};
  Reader r(bytes, length);
  if (!r.has(12)) return c.short_of(r, 12 - r.pos(), "the header, toggle bit and filter");
  r.take(8);
  bool aidc = r.take(1) != 0;
  out.scheme = s.id;
  out.scheme_name = s.name;
  out.filter = static_cast<int>(r.take(3));
  out.partition = -1;
  out.field_count = 0;
  out.aidc = aidc ? 1u : 0u;
  out.ai_count = 0;
  // The EPC's AIs, the prioritised date and the +AIDC data, in the order of the texts.
  AiValue ais[PELTA_EPC_MAX_AIS + 3];
  unsigned n = 0;
  const DateType *date_type = nullptr;
  AiValue date;
  if (s.date) {
    if (!r.has(4)) return c.short_of(r, 4, "the date type");
    unsigned t = static_cast<unsigned>(r.take(4));
    if (t >= sizeof kDateTypes / sizeof kDateTypes[0]) {
      return c.fail(PELTA_EPC_E_RANGE, "the date type", "%u is reserved (0 to 6 are defined)", t);
    }
    date_type = &kDateTypes[t];
    date.code.set(date_type->ai);
    if (int rc = take_date(r, 3, date.value, date_type->name, c); rc != PELTA_EPC_OK) return rc;
  }
  for (const PlusAi &pa : s.ais) {
    if (pa.ai == nullptr) break;
    AiValue &v = ais[n++];
    const AiRow &row = row_of(pa.ai, v.code);
    // SGLN+ carries its extension always, empty when the GLN stands alone.
    bool optional = s.id == PELTA_EPC_SGLN_PLUS && n == 2;
    if (int rc = take_value(r, v.code, row, v.value, pa.name, c, optional); rc != PELTA_EPC_OK) return rc;
    if (pa.name2 != nullptr) {
      set_field(out, pa.name, v.value.view().substr(0, row.a.len));
      set_field(out, pa.name2, v.value.view().substr(row.a.len));
    } else {
      set_field(out, pa.name, v.value.view());
    }
  }
  if (s.id == PELTA_EPC_SGLN_PLUS && ais[1].value.n == 0) {
    --n;  // SGLN+ with an empty extension: the GLN alone
    --out.field_count;
  }
  if (date_type != nullptr) {
    set_field(out, date_type->name, date.value.view());
    ais[n++] = date;
  }
  unsigned epc_bits = r.pos();
  if (aidc) {
    // AI after AI up to the end: fewer than 8 bits left, or only zeros, end the +AIDC data (an
    // AI header 00000000 would be an SSCC, and an SSCC of zeros is none).
    for (;;) {
      unsigned left = r.limit() - r.pos();
      if (left < 8) break;
      Reader peek = r;
      if (peek.zeros_to(r.limit())) break;
      unsigned h1 = static_cast<unsigned>(r.take(4)), h2 = static_cast<unsigned>(r.take(4));
      if (h1 > 9 || h2 > 9) {
        return c.fail(PELTA_EPC_E_HEADER, "the +AIDC data", "has header %X%X, a special header this version does not decode",
                      h1, h2);
      }
      unsigned digits = ai_length(h1 * 10 + h2);
      if (digits == 0) return c.fail(PELTA_EPC_E_HEADER, "the +AIDC data", "has AI header %u%u, which starts no AI", h1, h2);
      char code[5] = {static_cast<char>('0' + h1), static_cast<char>('0' + h2), 0, 0, 0};
      for (unsigned i = 2; i < digits; ++i) {
        if (!r.has(4)) return c.short_of(r, 4, "the +AIDC data's AI header");
        unsigned d = static_cast<unsigned>(r.take(4));
        if (d > 9) return c.fail(PELTA_EPC_E_HEADER, "the +AIDC data", "has AI header digit value %u", d);
        code[i] = static_cast<char>('0' + d);
      }
      if (out.ai_count == PELTA_EPC_MAX_AIS) {
        return c.fail(PELTA_EPC_E_LENGTH, "the +AIDC data", "holds more than %d AIs", PELTA_EPC_MAX_AIS);
      }
      AiValue &v = ais[n];
      v = AiValue{};
      v.code.set(std::string_view(code, digits));
      for (unsigned i = 0; i < n; ++i) {
        if (ais[i].code.view() == v.code.view()) {
          return c.fail(PELTA_EPC_E_SYNTAX, "the +AIDC data", "holds AI (%.4s) a second time", code);
        }
      }
      const AiRow *row = find_row(v.code.code, v.code.digits);
      char what[24];
      std::snprintf(what, sizeof what, "AI (%.4s)", code);
      if (row == nullptr) return c.fail(PELTA_EPC_E_HEADER, what, "has no binary encoding for +AIDC data");
      if (int rc = take_value(r, v.code, *row, v.value, what, c); rc != PELTA_EPC_OK) return rc;
      if (zero_sscc(v.code, v.value.view())) return c.fail(PELTA_EPC_E_SYNTAX, what, "%s", kZeroSscc);
      pelta_epc_ai &o = out.ais[out.ai_count++];
      std::memcpy(o.ai, code, sizeof o.ai);
      std::memcpy(o.value, v.value.s, v.value.n);
      o.value[v.value.n] = '\0';
      ++n;
    }
    bits_used = r.pos();
  } else {
    bits_used = epc_bits;
  }
  if (!r.zeros_to(r.limit())) {
    return c.fail(PELTA_EPC_E_PADDING, "the bits", "after its %u-bit encoding are not zero", bits_used);
  }
  return write_plus_texts(ais, n, want, out, c);
}

// ---- Encoding a text ----

namespace {

// The AIs of an element string ((01)...(21)...) or a Digital Link URI (path pairs after the
// primary key, then numeric query parameters), unescaped.
int split_ais(std::string_view text, AiValue *ais, unsigned &n, const Ctx &c) {
  n = 0;
  auto add = [&](std::string_view code, std::string_view value, bool escaped) -> int {
    if (n == PELTA_EPC_MAX_AIS + 3) return c.fail(PELTA_EPC_E_LENGTH, "the text", "holds more AIs than a UII can carry");
    AiValue &a = ais[n];
    a = AiValue{};
    if (!a.code.set(code)) {
      return c.fail(PELTA_EPC_E_SYNTAX, "the text", "has '%.*s' where an AI is due", static_cast<int>(code.size() > 8 ? 8 : code.size()),
                    code.data());
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      char ch = value[i];
      if (escaped && ch == '%') {
        auto hex = [](char h) {
          return h >= '0' && h <= '9' ? h - '0' : h >= 'A' && h <= 'F' ? h - 'A' + 10 : h >= 'a' && h <= 'f' ? h - 'a' + 10 : -1;
        };
        if (i + 2 >= value.size()) return c.fail(PELTA_EPC_E_ESCAPE, "the text", "has a '%%' escape cut short in AI (%s)", a.code.s);
        int hi = hex(value[i + 1]), lo = hex(value[i + 2]);
        if (hi < 0 || lo < 0) return c.fail(PELTA_EPC_E_ESCAPE, "the text", "has a malformed '%%' escape in AI (%s)", a.code.s);
        ch = static_cast<char>(hi * 16 + lo);
        i += 2;
      }
      if (a.value.n + 1 >= sizeof a.value.s) return c.fail(PELTA_EPC_E_RANGE, "the text", "has a value of AI (%s) longer than any AI's", a.code.s);
      a.value.put(ch);
    }
    ++n;
    return PELTA_EPC_OK;
  };
  if (!text.empty() && text[0] == '(') {
    std::size_t i = 0;
    while (i < text.size()) {
      if (text[i] != '(') return c.fail(PELTA_EPC_E_SYNTAX, "the element string", "has %s at offset %zu where '(' is due", CharName(text[i]).s, i);
      std::size_t close = text.find(')', i);
      if (close == std::string_view::npos) return c.fail(PELTA_EPC_E_SYNTAX, "the element string", "has an AI at offset %zu without ')'", i);
      std::string_view code = text.substr(i + 1, close - i - 1);
      std::size_t end = ai_value_end(text, close + 1);
      if (int rc = add(code, text.substr(close + 1, end - close - 1), false); rc != PELTA_EPC_OK) return rc;
      i = end;
    }
    return PELTA_EPC_OK;
  }
  std::size_t scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) {
    return c.fail(PELTA_EPC_E_SYNTAX, "the text", "is neither an element string ((01)...) nor a Digital Link URI (https://...)");
  }
  std::string_view rest = text.substr(scheme_end + 3);
  std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos || slash == 0) return c.fail(PELTA_EPC_E_SYNTAX, "the Digital Link URI", "has no host or no path");
  std::string_view path = rest.substr(slash), query;
  std::size_t hash = path.find('#');
  if (hash != std::string_view::npos) path = path.substr(0, hash);
  std::size_t qm = path.find('?');
  if (qm != std::string_view::npos) {
    query = path.substr(qm + 1);
    path = path.substr(0, qm);
  }
  std::string_view segs[32];
  unsigned ns = 0;
  while (!path.empty()) {
    path.remove_prefix(1);
    std::size_t next = path.find('/');
    if (ns == 32) return c.fail(PELTA_EPC_E_SYNTAX, "the Digital Link URI", "has too many path segments");
    segs[ns++] = path.substr(0, next);
    path = next == std::string_view::npos ? std::string_view() : path.substr(next);
  }
  // The primary key: the first segment pair whose AI is a key of a '+' scheme; before it a path
  // prefix of the host's own may stand.
  unsigned start = 0;
  auto is_key = [](std::string_view s) {
    for (const PlusScheme &p : kPlus) {
      if (s == p.ais[0].ai) return true;
    }
    return false;
  };
  while (start < ns && !is_key(segs[start])) ++start;
  if (start == ns) return c.fail(PELTA_EPC_E_SYNTAX, "the Digital Link URI", "holds no GS1 key that a '+' EPC carries");
  if ((ns - start) % 2 != 0) return c.fail(PELTA_EPC_E_SYNTAX, "the Digital Link URI", "has an AI in its path without a value");
  for (unsigned i = start; i < ns; i += 2) {
    if (int rc = add(segs[i], segs[i + 1], true); rc != PELTA_EPC_OK) return rc;
  }
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view kv = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    std::size_t eq = kv.find('=');
    std::string_view key = kv.substr(0, eq);
    if (key.size() < 2 || key.size() > 4 || !all_digits(key)) continue;  // not an AI: a parameter of the host's
    if (int rc = add(key, eq == std::string_view::npos ? std::string_view() : kv.substr(eq + 1), true); rc != PELTA_EPC_OK) return rc;
  }
  return PELTA_EPC_OK;
}

}  // namespace

int encode_plus(std::string_view text, pelta_epc_scheme scheme, int filter, pelta_epc_encoded &out, const Error &err) {
  Ctx c0{"'+' encoding", err};
  AiValue ais[PELTA_EPC_MAX_AIS + 3];
  unsigned n = 0;
  if (int rc = split_ais(text, ais, n, c0); rc != PELTA_EPC_OK) return rc;
  if (n == 0) return c0.fail(PELTA_EPC_E_SYNTAX, "the text", "holds no AI");
  const PlusScheme *s = nullptr;
  for (const PlusScheme &p : kPlus) {
    if (scheme == PELTA_EPC_UNKNOWN ? (!p.date && ais[0].code.view() == p.ais[0].ai) : p.id == scheme) s = &p;
  }
  if (s == nullptr) {
    if (scheme != PELTA_EPC_UNKNOWN) return c0.fail(PELTA_EPC_E_ARGUMENT, "the scheme", "%d is not a '+' scheme", static_cast<int>(scheme));
    return c0.fail(PELTA_EPC_E_SYNTAX, "the text", "starts with AI (%s), not a GS1 key that a '+' EPC carries", ais[0].code.s);
  }
  Ctx c{s->name, err};
  if (ais[0].code.view() != s->ais[0].ai) {
    return c.fail(PELTA_EPC_E_SYNTAX, "the text", "starts with AI (%s) where its key (%s) is due", ais[0].code.s, s->ais[0].ai);
  }
  if (filter < 0 || filter > 7) return c.fail(PELTA_EPC_E_RANGE, "the filter", "%d is out of range (0 to 7)", filter);
  bool used[PELTA_EPC_MAX_AIS + 3] = {};
  auto find = [&](std::string_view code) -> int {
    for (unsigned i = 0; i < n; ++i) {
      if (!used[i] && ais[i].code.view() == code) return static_cast<int>(i);
    }
    return -1;
  };
  for (unsigned i = 0; i < n; ++i) {
    for (unsigned j = 0; j < i; ++j) {
      if (ais[i].code.view() == ais[j].code.view()) return c.fail(PELTA_EPC_E_SYNTAX, "the text", "has AI (%s) twice", ais[i].code.s);
    }
  }
  std::memset(&out, 0, sizeof out);
  out.scheme_name = "";
  BitWriter w(out.epc);
  w.put(8, s->header);
  unsigned toggle_at = w.pos();
  w.put(1, 0);
  w.put(3, static_cast<unsigned>(filter));
  if (s->date) {
    int at = -1;
    unsigned t = 0;
    for (unsigned i = 1; i < n && at < 0; ++i) {
      for (unsigned k = 0; k < sizeof kDateTypes / sizeof kDateTypes[0]; ++k) {
        if (ais[i].code.view() == kDateTypes[k].ai && ais[i].value.n == 6) {
          at = static_cast<int>(i);
          t = k;
          break;
        }
      }
    }
    if (at < 0) return c.fail(PELTA_EPC_E_SYNTAX, "the text", "has no 6-digit date AI (11, 13, 15, 16, 17, 7006 or 7007) for the prioritised date");
    used[at] = true;
    w.put(4, t);
    if (int rc = put_date(w, ais[at].value.view(), kDateTypes[t].name, c); rc != PELTA_EPC_OK) return rc;
  }
  for (const PlusAi &pa : s->ais) {
    if (pa.ai == nullptr) break;
    int at = find(pa.ai);
    AiCode code;
    const AiRow &row = row_of(pa.ai, code);
    if (at < 0) {
      if (code.code == 254 && code.digits == 3) {
        w.put(8, 0);  // SGLN+ without an extension: an empty one
        continue;
      }
      return c.fail(PELTA_EPC_E_SYNTAX, "the text", "has no AI (%s) %s, which the EPC needs", pa.ai, pa.name);
    }
    used[at] = true;
    if (int rc = put_value(w, code, row, ais[at].value.view(), pa.name, c); rc != PELTA_EPC_OK) return rc;
  }
  bool aidc = false;
  for (unsigned i = 0; i < n; ++i) {
    if (used[i]) continue;
    char what[24];
    std::snprintf(what, sizeof what, "AI (%.4s)", ais[i].code.s);
    const AiRow *row = find_row(ais[i].code.code, ais[i].code.digits);
    if (row == nullptr) return c.fail(PELTA_EPC_E_SYNTAX, what, "has no binary encoding for +AIDC data");
    if (zero_sscc(ais[i].code, ais[i].value.view())) return c.fail(PELTA_EPC_E_SYNTAX, what, "%s", kZeroSscc);
    aidc = true;
    for (unsigned k = 0; k < ais[i].code.digits; ++k) w.put(4, static_cast<unsigned>(ais[i].code.s[k] - '0'));
    if (int rc = put_value(w, ais[i].code, *row, ais[i].value.view(), what, c); rc != PELTA_EPC_OK) return rc;
  }
  if (w.over()) {
    return c.fail(PELTA_EPC_E_LENGTH, "the encoding", "takes %u bits, more than the %d a PC word can announce", w.pos(),
                  8 * PELTA_EPC_MAX_BYTES);
  }
  if (aidc) out.epc[toggle_at / 8] = static_cast<std::uint8_t>(out.epc[toggle_at / 8] | (0x80u >> (toggle_at % 8)));
  out.scheme = s->id;
  out.scheme_name = s->name;
  out.bits = w.pos();
  return PELTA_EPC_OK;
}

}  // namespace pelta::epc
