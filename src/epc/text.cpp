#include "epc/text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace pelta::epc {

const std::uint64_t kPow10[20] = {1ull,
                                  10ull,
                                  100ull,
                                  1000ull,
                                  10000ull,
                                  100000ull,
                                  1000000ull,
                                  10000000ull,
                                  100000000ull,
                                  1000000000ull,
                                  10000000000ull,
                                  100000000000ull,
                                  1000000000000ull,
                                  10000000000000ull,
                                  100000000000000ull,
                                  1000000000000000ull,
                                  10000000000000000ull,
                                  100000000000000000ull,
                                  1000000000000000000ull,
                                  10000000000000000000ull};

bool Value::assign(std::string_view v) {
  if (v.size() >= sizeof s) {
    n = 0;
    return false;
  }
  if (!v.empty()) std::memcpy(s, v.data(), v.size());
  n = static_cast<std::uint8_t>(v.size());
  return true;
}

int Error::fail(int code, const char *format, ...) const {
  if (out != nullptr) {
    out->code = code;
    va_list args;
    va_start(args, format);
    std::vsnprintf(out->message, sizeof out->message, format, args);
    va_end(args);
  }
  return code;
}

void Text::put(std::string_view v) {
  if (over_ || n_ + v.size() >= cap_) {
    over_ = true;
    return;
  }
  if (!v.empty()) std::memcpy(buf_ + n_, v.data(), v.size());
  n_ += v.size();
}

void Text::put(char c) {
  if (over_ || n_ + 1 >= cap_) {
    over_ = true;
    return;
  }
  buf_[n_++] = c;
}

namespace {
constexpr char kHex[] = "0123456789ABCDEF";

// The characters of set 82 that the EPC URI writes as %HH, and '#' of set 39.
struct EscapeTable {
  bool e[256] = {};
  constexpr EscapeTable() {
    for (char c : {'"', '%', '&', '/', '<', '>', '?', '#'}) e[static_cast<unsigned char>(c)] = true;
  }
};
constexpr EscapeTable kEscape;
bool uri_must_escape(char c) { return kEscape.e[static_cast<unsigned char>(c)]; }

bool dl_unreserved(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int percent_decode(std::string_view in, Value &out, const char *what, const Error &err, bool uri_rules) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      int hi = i + 1 < in.size() ? hex_value(in[i + 1]) : -1;
      int lo = i + 2 < in.size() ? hex_value(in[i + 2]) : -1;
      if (hi < 0 || lo < 0) {
        return err.fail(PELTA_EPC_E_ESCAPE, "%s: '%%' at offset %zu is not followed by two hex digits", what, i);
      }
      c = static_cast<char>(hi * 16 + lo);
      if (!in_set82(c) && c != '#') {
        return err.fail(PELTA_EPC_E_ESCAPE, "%s: the escape %%%c%c is not a character of the GS1 set", what, in[i + 1],
                        in[i + 2]);
      }
      i += 2;
    } else if (uri_rules && uri_must_escape(c)) {
      return err.fail(PELTA_EPC_E_ESCAPE, "%s: '%c' must be written %%%c%c in a URI", what, c,
                      kHex[static_cast<unsigned char>(c) >> 4], kHex[static_cast<unsigned char>(c) & 15]);
    }
    if (out.n + 1u >= sizeof out.s) {
      return err.fail(PELTA_EPC_E_RANGE, "%s is too long", what);
    }
    out.s[out.n++] = c;
  }
  return PELTA_EPC_OK;
}
}  // namespace

void Text::put_escaped(std::string_view v) {
  bool plain = true;
  for (char c : v) plain &= !uri_must_escape(c);
  if (plain) {
    put(v);
    return;
  }
  for (char c : v) {
    if (uri_must_escape(c)) {
      put('%');
      put(kHex[static_cast<unsigned char>(c) >> 4]);
      put(kHex[static_cast<unsigned char>(c) & 15]);
    } else {
      put(c);
    }
  }
}

void Text::put_dl_escaped(std::string_view v) {
  for (char c : v) {
    if (dl_unreserved(c)) {
      put(c);
    } else {
      put('%');
      put(kHex[static_cast<unsigned char>(c) >> 4]);
      put(kHex[static_cast<unsigned char>(c) & 15]);
    }
  }
}

void Text::put_uint(std::uint64_t v) {
  char digits[24];
  put(std::string_view(digits, format_uint(v, 0, digits)));
}

bool Text::finish() {
  if (over_) {
    n_ = 0;
  }
  if (cap_ > 0) {
    buf_[n_] = '\0';
  }
  return !over_;
}

namespace {
// "00".."99": two digits a division.
struct DigitPairs {
  char d[200] = {};
  constexpr DigitPairs() {
    for (int i = 0; i < 100; ++i) {
      d[2 * i] = static_cast<char>('0' + i / 10);
      d[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr DigitPairs kPairs;
}  // namespace

namespace {
// Exactly n digits of v (zero-padded) ending just before end, two digits a 32-bit division.
inline void put_digits32(std::uint32_t v, char *end, unsigned n) {
  for (; n >= 2; n -= 2) {
    std::uint32_t q = v / 100;
    end -= 2;
    std::memcpy(end, kPairs.d + 2 * (v - q * 100), 2);
    v = q;
  }
  if (n != 0) *--end = static_cast<char>('0' + v % 10);
}
}  // namespace

namespace {
// The 16 digits of v < 10^16 into out, with a fixed count of steps: no branch depends on the value,
// so that fields of varying widths cost no mispredictions.
inline void digits16(std::uint64_t v, char *out) {
  auto hi = static_cast<std::uint32_t>(v / 100000000u);
  auto lo = static_cast<std::uint32_t>(v - std::uint64_t{hi} * 100000000u);
  for (int i = 3; i >= 0; --i) {
    std::uint32_t qh = hi / 100, ql = lo / 100;
    std::memcpy(out + 2 * i, kPairs.d + 2 * (hi - qh * 100), 2);
    std::memcpy(out + 8 + 2 * i, kPairs.d + 2 * (lo - ql * 100), 2);
    hi = qh;
    lo = ql;
  }
}

// Digits of v, from its bit length: 1233/4096 is just above log10(2).
inline unsigned digit_count(std::uint64_t v) {
  unsigned bits = 64u - static_cast<unsigned>(__builtin_clzll(v | 1u));
  unsigned n = (bits * 1233u) >> 12;
  n += v >= kPow10[n] ? 1u : 0u;
  return n == 0 ? 1u : n;
}

// The 8 digits of v < 10^8, as digits16 does.
inline void digits8(std::uint32_t v, char *out) {
  for (int i = 3; i >= 0; --i) {
    std::uint32_t q = v / 100;
    std::memcpy(out + 2 * i, kPairs.d + 2 * (v - q * 100), 2);
    v = q;
  }
}

// The last n (1 to 16) digits of v < 10^16 into out, which has room for 16 bytes: a copy of a
// fixed size, whose bytes after the n digits the caller's length leaves out.
inline void last_digits(std::uint64_t v, unsigned n, char *out) {
  char tmp[48];
  std::memset(tmp + 32, 0, 16);  // the bytes copied after the digits: zeros, not stack contents
  if (n <= 8) {
    digits8(static_cast<std::uint32_t>(v), tmp + 24);
  } else {
    digits16(v, tmp + 16);
  }
  std::memcpy(out, tmp + 32 - n, 16);
}

}  // namespace

void format_fixed(std::uint64_t v, unsigned width, char *out) {
  if (v >= kPow10[16] || width > 16) {
    format_uint(v, width, out);
    return;
  }
  last_digits(v, width, out);
}

std::size_t format_uint(std::uint64_t v, unsigned width, char *out) {
  unsigned n = digit_count(v);
  if (n < width) n = width;
  if (n <= 16) {
    last_digits(v, n, out);
    return n;
  }
  // Eight digits at a time in 32-bit arithmetic, from the right.
  char *end = out + n;
  unsigned left = n;
  while (left > 8) {
    std::uint64_t q = v / 100000000u;
    put_digits32(static_cast<std::uint32_t>(v - q * 100000000u), end, 8);
    end -= 8;
    left -= 8;
    v = q;
  }
  put_digits32(static_cast<std::uint32_t>(v), end, left);
  return n;
}

bool all_digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::size_t ai_value_end(std::string_view text, std::size_t from) {
  for (std::size_t end = from;; ++end) {
    end = text.find('(', end);
    if (end == std::string_view::npos) return text.size();
    std::size_t close = text.find(')', end);
    if (close != std::string_view::npos && close - end - 1 >= 2 && close - end - 1 <= 4 &&
        all_digits(text.substr(end + 1, close - end - 1))) {
      return end;
    }
  }
}

bool parse_uint(std::string_view s, std::uint64_t &v) {
  if (s.empty() || s.size() > 19 || !all_digits(s)) return false;
  v = 0;
  for (char c : s) {
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

bool in_set82(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  switch (c) {
    case '!': case '"': case '%': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
    case '-': case '.': case '/': case ':': case ';': case '<': case '=': case '>': case '?': case '_':
      return true;
    default:
      return false;
  }
}

bool in_set39(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '#' || c == '-' || c == '/';
}

bool in_adi_set(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '-' || c == '/'; }

bool in_cage_set(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z' && c != 'I' && c != 'O'); }

char check_digit(std::string_view digits) {
  // Weights 3 and 1 alternate from the rightmost digit, which weighs 3.
  unsigned sum = 0;
  unsigned weight = 3;
  for (std::size_t i = digits.size(); i-- > 0;) {
    sum += static_cast<unsigned>(digits[i] - '0') * weight;
    weight = 4 - weight;
  }
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

int unescape(std::string_view in, Value &out, const char *what, const Error &err) {
  return percent_decode(in, out, what, err, true);
}

int dl_unescape(std::string_view in, Value &out, const char *what, const Error &err) {
  return percent_decode(in, out, what, err, false);
}

CharName::CharName(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u >= 0x21 && u < 0x7F) {
    std::snprintf(s, sizeof s, "'%c'", c);
  } else {
    std::snprintf(s, sizeof s, "byte 0x%02x", u);
  }
}

}  // namespace pelta::epc
