// Text pieces of the EPC forms: bounded values, decimal numbers, the GS1 character sets, URI
// escapes, check digits and the error sentences.
#pragma once

#include <pelta/epc.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace pelta::epc {

// A field value with its length; never longer than its buffer (one byte kept for the zero).
struct Value {
  char s[PELTA_EPC_VALUE_MAX];
  std::uint8_t n = 0;
  std::string_view view() const { return {s, n}; }
  bool assign(std::string_view v);
  void clear() { n = 0; }
};

// An error with its code and its sentence; the sentence is written only when asked for.
struct Error {
  pelta_epc_error *out = nullptr;
  int fail(int code, const char *format, ...) const
#if defined(__MINGW32__) && !defined(__clang__)
      __attribute__((format(gnu_printf, 3, 4)))  // with __USE_MINGW_ANSI_STDIO: %zu and %llu
#elif defined(__GNUC__)  // clang too, which has no gnu_printf and checks the C99 forms on MinGW
      __attribute__((format(printf, 3, 4)))
#endif
      ;
};

// A bounded text being written: appends stop at the end and report it.
class Text {
 public:
  Text(char *buf, std::size_t cap) : buf_(buf), cap_(cap) {}
  void put(std::string_view v);
  void put(char c);
  // Appends v with the characters a URI must escape written as %HH.
  void put_escaped(std::string_view v);
  // Appends v with the characters a Digital Link path segment must escape written as %HH.
  void put_dl_escaped(std::string_view v);
  void put_uint(std::uint64_t v);
  // Appends the n bytes at src, of which R (>= n) may be read: one copy of a fixed size when the
  // buffer has room for all R, so that the short pieces of a URI cost no library call.
  template <std::size_t R> void put_piece(const char *src, std::size_t n) {
    if (!over_ && n <= R && n_ + R < cap_) {
      std::memcpy(buf_ + n_, src, R);
      n_ += n;
    } else {
      put(std::string_view(src, n));
    }
  }
  // Ends the text; false when it did not fit (the text is then cut to empty).
  bool finish();
  std::size_t size() const { return n_; }

 private:
  char *buf_;
  std::size_t cap_;
  std::size_t n_ = 0;
  bool over_ = false;
};

// Decimal digits of v, zero-padded to width digits (width 0: no padding); returns the length.
// out has room for 20 bytes: the digits are copied in pieces of a fixed size.
std::size_t format_uint(std::uint64_t v, unsigned width, char *out);
// Exactly width (1 to 16) digits of v, which is below 10^width; out has room for 20 bytes.
void format_fixed(std::uint64_t v, unsigned width, char *out);
// The value of a string of 1..19 decimal digits; false for anything else or an overflow.
bool parse_uint(std::string_view s, std::uint64_t &v);
bool all_digits(std::string_view s);
// Where the value of an element string's AI ends that starts at from: at the next '(' that opens an
// AI of 2 to 4 digits, or at the end of the text.
std::size_t ai_value_end(std::string_view text, std::size_t from);
extern const std::uint64_t kPow10[20];

// GS1 AI encodable character set 82 (the 7-bit string fields).
bool in_set82(char c);
// GS1 AI encodable character set 39 (component/part references): 0-9 A-Z # - /
bool in_set39(char c);
// The characters of the DoD UID constructs (6-bit): 0-9 A-Z - /
bool in_adi_set(char c);
// CAGE codes and DoDAAC: 0-9 and A-Z without I and O.
bool in_cage_set(char c);

// GS1 mod-10 check digit over the digits given (all but the check digit).
char check_digit(std::string_view digits);

// Undoes %HH escapes of a URI component into out; only characters of set 82 may be escaped.
// Characters that the URI must escape are refused when they appear unescaped.
int unescape(std::string_view in, Value &out, const char *what, const Error &err);
// Undoes the %HH escapes of a Digital Link path segment.
int dl_unescape(std::string_view in, Value &out, const char *what, const Error &err);

// Printable form of a character for an error sentence ("'x'" or "byte 0x1f").
struct CharName {
  char s[16];
  explicit CharName(char c);
};

}  // namespace pelta::epc
